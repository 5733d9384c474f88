#include "protocol/PollingCycle.h"

#include "core/Texts.h"
#include "diag/DiagDisplay.h"
#include "params/Parameters.h"
#include "protocol/ControllerOps.h"
#include "protocol/FrameExchange.h"
#include "serial/Comm.h"

namespace talvena {

PollingCycle::PollingCycle(FrameExchange& link, SerialPort& port, TerminalState& state,
                           Parameters& params, ControllerOps& ops, DiagDisplay& diag,
                           UserInterface& ui)
    : link_(link), port_(port), state_(state), params_(params), ops_(ops), diag_(diag), ui_(ui) {}

int PollingCycle::PollController() {
  ui_.SetStatusPanel(1, silenceCount > 0 ? "x" : "o");
  link_.commErrors = 0;
  if (!link_.ReceiveDiagFrames()) return 0;  // a damaged frame ends the poll; it counts as answered

  link_.commErrors = 0;
  const int v = link_.RequestVersion();
  // A new code must be answered twice in a row.
  if (ConfirmVersionAnswer(lastVersionAnswer, link_.commErrors == 0, v) == 0) return 0;
  if (v >= '3' && v <= '7') return v;

  // An unsupported version confirmed twice: a third equal answer ends the program.
  const std::string text = Format(
      "Benutzen sie diese Software für %s: v%4.2f .. %4.2f.\nSoftware im TAL-VENA ist: v%4.2f",
      "TAL-VENA", 0.51, 0.55, v * 0.01);
  const int w = link_.RequestVersion();
  if (ConfirmVersionAnswer(lastVersionAnswer, link_.commErrors == 0, w) == 0) return 0;
  ui_.Beep();
  ui_.MessageBox(text, "Inkompatible Software");
  ui_.CloseMainWindow();
  return 0;
}

void PollingCycle::TimerTimer() {
  if (inTick_ || ui_.MainWindowClosed()) return;
  inTick_ = true;
  if (ui_.ActivePage() == Page::Diagnostics)
    DiagnosticsPageTick();
  else
    OtherPageTick();
  inTick_ = false;
}

bool PollingCycle::ReadUnlessCovered(int address, int pairStart) {
  if (address == pairStart || address == ((pairStart + 1) & 0xFF)) return true;
  return ops_.ReadImageRange(address, 1) == 0;
}

void PollingCycle::SetUpVersion(int v) {
  if (state_.paramVersion > '7') {
    port_.isOpen = 0;  // polling stops until a port is picked again
    ui_.MessageBox("V" + std::to_string(state_.paramVersion - 50) + " not supported, max V4");
  }
  handledVersion = state_.paramVersion;
  if (state_.paramVersion >= '6') state_.controllerRevision = link_.RequestRevision();
  if (params_.LoadParameterDefinitions(v) == 0) {
    state_.paramVersion = v;
    // The cell count and the mode bytes come from the controller itself, and so do the
    // charger model and the mode byte where those two reads miss them: the live values must
    // follow the controller's own set from the first record on, not an image left in memory.
    const int cellAddress = params_.ParamAddress(23);
    if (ops_.ReadImageRange(cellAddress, 2) == 0 &&
        ReadUnlessCovered(params_.ChargerModelAddress(), cellAddress))
      params_.RecalcVoltageMultiplicator();
    const int modeAddress = state_.paramVersion == '6' ? 26 : 19;
    if (ops_.ReadImageRange(modeAddress, 2) == 0 &&
        ReadUnlessCovered(params_.ParamAddress(kNameVariantRow), modeAddress)) {
      diag_.RefreshStatus();
      ui_.RepaintDiagnostics();
    }
  }
  if (ui_.MainWindowClosed()) return;
  ui_.UpdateTitle();
}

void PollingCycle::DiagnosticsPageTick() {
  if (port_.isOpen == 0) return;
  link_.commErrors = 0;
  statusCleared = 0;
  const int v = PollController();
  if (ui_.MainWindowClosed()) return;

  if (v != 0 && (handledVersion != state_.paramVersion ||
                 (state_.paramVersion >= '7' && state_.controllerRevision == 0))) {
    SetUpVersion(v);
    if (ui_.MainWindowClosed()) return;
  }

  if (link_.diagFrameReady != 0 && handledVersion == state_.paramVersion) {
    // DiagUpdate clears commErrors: a record shown counts as an answer.
    diag_.DiagUpdate(link_.diagRecord, static_cast<size_t>(link_.diagRecordLength));
    ui_.RepaintDiagnostics();
    link_.diagFrameReady = 0;
    ++recordsShown;
  }

  if (link_.commErrors != 0) {
    if (controllerPresent == 1 && silenceCount > kLostAfter) {
      ui_.ShowStatusText("\n>>> TAL-VENA meldet sich nicht <<<");
      controllerPresent = 0;
      state_.controllerRevision = 0;
      lastVersionAnswer = 0;
      handledVersion = 0;
      ui_.UpdateControls();
      ui_.UpdateTitle();
    }
    if (silenceCount < kMaxSilence) ++silenceCount;
    return;
  }
  if (controllerPresent == 0) {
    controllerPresent = 1;
    ui_.UpdateControls();
  }
  if (silenceCount > 0)
    --silenceCount;
  else
    ui_.ShowStatusText("\nIn Ordnung");
}

void PollingCycle::OtherPageTick() {
  if (port_.isOpen == 1) {
    PollController();
    if (ui_.MainWindowClosed()) return;
    if (link_.commErrors != 0) {
      if (controllerPresent == 1 && silenceCount > kLostAfter) {
        controllerPresent = 0;
        ui_.UpdateControls();
      }
      if (silenceCount < kMaxSilence) ++silenceCount;
    } else if (controllerPresent == 0) {
      controllerPresent = 1;
      ui_.UpdateControls();
    }
    // Also after a failed poll: on these pages an unanswered tick leaves the count as it was.
    if (silenceCount > 0) --silenceCount;

    ui_.SetTimerEnabled(false);
    const int r = link_.RequestRevision();
    if (r != state_.controllerRevision) {
      state_.controllerRevision = r;
      ui_.UpdateTitle();
    }
    ui_.SetTimerEnabled(true);
  }
  if (statusCleared == 0) {
    statusCleared = 1;
    ui_.ShowStatusText("");
  }
}

}  // namespace talvena
