#pragma once
// ConnectPort: opening the controller's port with its line settings, and what the status bar
// says about it.

#include <string>

#include "serial/PortOpenFailure.h"

namespace talvena {

struct Terminal;

struct OpenOutcome {
  enum class Result {
    Opened,        // open and configured
    Unconfigured,  // open, but the device refused the line settings: nothing is polled
    Permission,    // the account may not open the device
    Busy,          // another program holds it
    Missing,       // no such device
    Other,         // any other failure (systemError tells which)
  };
  Result result = Result::Other;
  std::string name;
  int systemError = 0;  // errno of a failed open, 0 when none is known

  // The port is open (OpenPort's results 1 and 0): "Angeschlossen", and its menu entry checked.
  bool Opened() const { return result == Result::Opened || result == Result::Unconfigured; }
  // Status panel 3: "Angeschlossen", or the name followed by " nicht vorhanden oder besetzt".
  std::string StatusText() const;
  // The reason of a failure in the system's words ("Permission denied", ...); empty when
  // opened or unknown.
  std::string SystemErrorText() const;
  // The reason of a failure as a technician can act on it (the device's group, the program
  // that holds it, the ports there are). Looks at the system: once per failure.
  PortOpenFailure Explain() const;
};

// Opens the named port at 19200 8N1, keeping the errno of a failure. A port opened anew may
// lead to another controller: what was known of the controller's memory is dropped.
OpenOutcome OpenTerminalPort(Terminal& t, const std::string& name);

// Puts the name into status panel 0, opens it (OpenTerminalPort) and puts the outcome into
// panel 3.
OpenOutcome ConnectPort(Terminal& t, const std::string& name);

}  // namespace talvena
