#pragma once
// The log file "TALVENATERM.LOG" in the working directory, and the external logger that
// privileged users' events are handed to.

#include <functional>
#include <string>

#include "core/TerminalState.h"
#include "core/UserInterface.h"

namespace talvena {

class EventLog {
 public:
  // `logPath` is opened for every line; `now` gives the time stamp text and can be
  // replaced in tests.
  EventLog(const TerminalState& state, UserInterface& ui, std::string logPath = "TALVENATERM.LOG");

  // Writes one line per change of the status text, covering the period the previous text
  // was shown.
  void LogStatusChange(const std::string& text);
  // One line per event; at AccessLevel 100 and above the event also starts exeDir +
  // "mysqltest.exe".
  void LogEvent(const std::string& text, int user, int serial);

  std::function<std::string()> now;  // "dd.mm.yyyy hh:mm:ss " of the local time
  // Told every event with its line (the service history keeps them too); may be empty.
  std::function<void(const std::string& text, int user, int serial)> onEvent;

 private:
  const TerminalState& state_;
  UserInterface& ui_;
  std::string logPath_;
  std::string lastStatusText_;
  std::string lastStatusStamp_;
};

std::string ToForwardSlashes(std::string text);
// The local time as "dd.mm.yyyy hh:mm:ss " (with the trailing blank).
std::string CurrentStamp();

}  // namespace talvena
