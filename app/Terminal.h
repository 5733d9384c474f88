#pragma once
// Everything the main window owns apart from its widgets, wired together once. The window
// and talvenactl both hold one, so that a menu command and the matching talvenactl command
// run the same code.

#include <string>
#include <vector>

#include "core/TerminalState.h"
#include "core/UserInterface.h"
#include "diag/DiagDisplay.h"
#include "output/EventLog.h"
#include "params/ParameterFiles.h"
#include "params/Parameters.h"
#include "protocol/ControllerOps.h"
#include "protocol/FrameExchange.h"
#include "protocol/PollingCycle.h"
#include "serial/Comm.h"

namespace talvena {

class CapacityBars;

struct Terminal {
  // `capacity` may be null (no capacity window).
  Terminal(UserInterface& ui, CapacityBars* capacity);

  UserInterface& ui;
  TerminalState state;
  SerialPort port;
  FrameExchange link;
  EventLog log;
  Parameters params;
  DiagDisplay diag;
  ParameterFiles files;
  std::vector<std::string> statusReport;   // the lines of StatusMemo
  std::vector<std::string> errorMessages;  // the lines of ERRORS.MSG (txt_napake)
  ControllerOps ops;
  PollingCycle poll;
};

}  // namespace talvena
