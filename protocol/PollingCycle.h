#pragma once
// The 100 ms connection and polling cycle: collects the diagnostic frames, confirms the
// controller's software version, sets the terminal up for it, and notices when the
// controller goes silent or comes back.

#include "core/TerminalState.h"
#include "core/UserInterface.h"

namespace talvena {

class ControllerOps;
class DiagDisplay;
class FrameExchange;
class Parameters;
class SerialPort;

class PollingCycle {
 public:
  PollingCycle(FrameExchange& link, SerialPort& port, TerminalState& state, Parameters& params,
               ControllerOps& ops, DiagDisplay& diag, UserInterface& ui);

  // One timer tick; what it does depends on the active page. A tick that arrives while
  // another one is still running (a message box inside a tick runs a nested message loop)
  // returns at once.
  void TimerTimer();
  // One poll: frames, then the version request. The confirmed, supported version code, or 0.
  int PollController();

  int silenceCount = 0;       // unanswered ticks, 0..10
  int controllerPresent = 0;  // the controller answers the version request
  int handledVersion = 0;     // paramVersion of the last set-up; 0 after the controller was lost
  int lastVersionAnswer = 0;  // a version code counts when two answers in a row agree
  int statusCleared = 0;      // panel 3 cleared once per visit of another page
  int recordsShown = 0;       // diagnostic records handed to the live display so far

  static constexpr int kMaxSilence = 10;
  static constexpr int kLostAfter = 2;  // lost when the count is above this on an unanswered tick

 private:
  void DiagnosticsPageTick();
  void OtherPageTick();
  void SetUpVersion(int v);
  // Reads one controller byte into the image unless the two-byte read from pairStart brought
  // it already. true when the image holds the controller's byte.
  bool ReadUnlessCovered(int address, int pairStart);

  FrameExchange& link_;
  SerialPort& port_;
  TerminalState& state_;
  Parameters& params_;
  ControllerOps& ops_;
  DiagDisplay& diag_;
  UserInterface& ui_;
  bool inTick_ = false;
};

}  // namespace talvena
