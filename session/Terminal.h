#pragma once
// Everything the terminal owns apart from its widgets, wired together once: the state, the
// subsystems, and the command layer both front ends run. The main window and talvenactl each
// hold one, so that a menu command and the matching talvenactl command take the same path.

#include <string>
#include <vector>

#include "core/TerminalState.h"
#include "core/UserInterface.h"
#include "diag/DiagDisplay.h"
#include "output/EventLog.h"
#include "params/DefinitionTable.h"
#include "params/ParameterGrid.h"
#include "params/ParameterImage.h"
#include "params/Scaling.h"
#include "protocol/ControllerMirror.h"
#include "protocol/ControllerOps.h"
#include "protocol/FrameExchange.h"
#include "protocol/PollingCycle.h"
#include "serial/Comm.h"
#include "session/ControllerCommands.h"
#include "session/FileCommands.h"
#include "session/FrameActivity.h"
#include "session/HistoryRecorder.h"
#include "session/LiveTrends.h"
#include "session/ParameterCommands.h"
#include "session/PollingPresenter.h"
#include "session/ProgressPanel.h"

namespace talvena {

class CapacityBars;

struct Terminal {
  // `capacity` may be null (no capacity window).
  explicit Terminal(UserInterface& ui, CapacityBars* capacity = nullptr);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // --- state and subsystems ----------------------------------------------------------------
  UserInterface& ui;
  TerminalState state;
  SerialPort port;
  FrameActivity frameActivity;
  FrameExchange link;
  EventLog log;
  DefinitionTable definitions;
  ParameterImage image;
  VoltageScale imageScale;  // the multiplicator the Parameters page shows the image with
  ControllerMirror mirror;  // the controller's memory as far as it was read or verified
  ParameterGrid grid;
  DiagDisplay diag;
  LiveTrends trends;  // the page's records over time: the chart and the recording
  std::vector<std::string> statusReport;   // the lines of StatusMemo
  std::vector<std::string> errorMessages;  // the lines of ERRORS.MSG (txt_napake)
  ProgressPanel progress;
  ControllerOps ops;
  HistoryRecorder history;  // records nothing until started

  // --- the command layer -------------------------------------------------------------------
  ParameterCommands parameters;
  FileCommands files;
  ControllerCommands controller;
  PollingPresenter polling;
  PollingCycle poll;

  // The multiplicators: the image's for the Parameters page; for the live display the
  // controller's own once the set-up or a read brought its bytes, else the image's too.
  void RecalcVoltageMultiplicator();
  // chargerMode and the lamp captions, from the controller's mode byte once it is known,
  // else from the image's.
  void RefreshStatus();
  // The Status page's report from the statistics in the image.
  void BuildStatusReport();
  // The controller answers, its version is confirmed and its definitions are loaded.
  bool ControllerConfirmed() const;
};

}  // namespace talvena
