#pragma once
// The 100 ms connection and polling cycle: collects the diagnostic frames, confirms the
// controller's software version, sets the terminal up for it, and notices when the
// controller goes silent or comes back. What happens it tells through PollEvents and, per
// tick, as a TickOutcome.

#include <cstdint>
#include <vector>

#include "core/TerminalState.h"
#include "protocol/ControllerMirror.h"
#include "protocol/PollEvents.h"

namespace talvena {

class ControllerOps;
class FrameExchange;
class SerialPort;
struct DefinitionTable;

// What one tick did.
struct TickOutcome {
  bool polled = false;             // the port was usable and the controller was asked
  bool answered = false;           // it answered (or sent a frame)
  int confirmedVersion = 0;        // the supported version confirmed this tick, or 0
  bool found = false;              // it answers again
  bool lost = false;               // it was declared lost
  bool steady = false;             // answered, with no unanswered polls left to count down
  bool setUp = false;              // the set-up for the version ran
  bool definitionsFailed = false;  // the set-up's definitions did not load
  bool refused = false;            // the set in use names a version above '7': polling stopped
  bool incompatible = false;       // the program must end
  bool recordShown = false;        // a record went to the Diagnostics page
  std::vector<uint8_t> record;     // its body
};

class PollingCycle {
 public:
  // The set-up reads the controller's bytes into `mirror`; `definitions` gives their places.
  PollingCycle(FrameExchange& link, SerialPort& port, TerminalState& state,
               const DefinitionTable& definitions, ControllerOps& ops, ControllerMirror& mirror,
               PollEvents& events);

  // One timer tick; what it does depends on the page showing. A tick that arrives while
  // another one is still running (a message box inside a tick runs a nested message loop)
  // returns at once.
  TickOutcome TimerTimer(bool diagnosticsPage);
  // One poll: frames, then the version request. The confirmed, supported version code, or 0.
  int PollController();
  // The port was closed under the cycle because its device went away: the controller is
  // gone with it, and a port opened again is searched as at start.
  void PortClosed();

  int silenceCount = 0;       // unanswered ticks, 0..10
  int controllerPresent = 0;  // the controller answers the version request
  int handledVersion = 0;     // paramVersion of the last set-up; 0 after the controller was lost
  int lastVersionAnswer = 0;  // a version code counts when two answers in a row agree
  int statusCleared = 0;      // panel 3 cleared once per visit of another page
  int recordsShown = 0;       // diagnostic records handed to the live display so far

  static constexpr int kMaxSilence = 10;
  static constexpr int kLostAfter = 2;  // lost when the count is above this on an unanswered tick

 private:
  void DiagnosticsPageTick(TickOutcome& out);
  void OtherPageTick(TickOutcome& out);
  void SetUpVersion(int v, TickOutcome& out);
  // Reads controller addresses into the mirror; true when all were confirmed.
  bool ReadIntoMirror(int start, int count);
  // Reads one controller byte into the mirror unless the two-byte read from pairStart brought
  // it already. true when the mirror holds the controller's byte.
  bool ReadUnlessCovered(int address, int pairStart);

  FrameExchange& link_;
  SerialPort& port_;
  TerminalState& state_;
  const DefinitionTable& definitions_;
  ControllerOps& ops_;
  ControllerMirror& mirror_;
  PollEvents& events_;
  bool inTick_ = false;
  bool incompatible_ = false;
};

}  // namespace talvena
