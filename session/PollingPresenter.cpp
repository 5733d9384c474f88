/*
 * Implements the polling cycle's PollEvents callbacks on the Terminal's user interface. TimerTimer
 * advances the cycle by one step and tells it whether the Diagnostics page is showing; the cycle
 * then calls back into the methods here. Each callback maps to the status panel, the status text,
 * the title, the enabled controls, a message box, the live display or the timer. Once the main
 * window is closed, ticks do nothing and Ended reports true.
 */
#include "session/PollingPresenter.h"

#include "core/Texts.h"
#include "session/Terminal.h"

namespace talvena {

TickOutcome PollingPresenter::TimerTimer() {
  // After the window has closed, the cycle is not stepped and an empty TickOutcome is returned.
  if (t_.ui.MainWindowClosed()) return {};
  return t_.poll.TimerTimer(t_.ui.ActivePage() == Page::Diagnostics);
}

void PollingPresenter::ActivityMark(bool silent) {
  // Status panel 1 shows "x" for a silent tick and "o" otherwise.
  t_.ui.SetStatusPanel(1, silent ? "x" : "o");
}

void PollingPresenter::ControllerFound() {
  t_.ui.UpdateControls();
}

void PollingPresenter::ControllerLost(bool announced) {
  // The history is told of every loss. The status text and the title change only for an announced
  // loss.
  t_.history.ConnectionChanged();
  if (announced) t_.ui.ShowStatusText(kControllerLostText);
  t_.ui.UpdateControls();
  if (announced) t_.ui.UpdateTitle();
}

void PollingPresenter::Steady() {
  t_.ui.ShowStatusText(kSteadyText);
}

void PollingPresenter::RevisionChanged() {
  t_.ui.UpdateTitle();
}

void PollingPresenter::DiagnosticsPageLeft() {
  t_.ui.ShowStatusText("");
  // The recording file stays open; only the chart's lines break.
  t_.trends.Pause();
}

void PollingPresenter::VersionRefused(int paramVersion) {
  t_.ui.MessageBox("V" + std::to_string(paramVersion - 50) + " not supported, max V4");
}

bool PollingPresenter::DefinitionsNeeded(int version) {
  // Returns whether the definitions loaded, so a failed or damaged load is reported back to the
  // cycle as false.
  return t_.parameters.LoadParameterDefinitions(version).Loaded();
}

void PollingPresenter::ScaleBytesRead() {
  t_.RecalcVoltageMultiplicator();
}

void PollingPresenter::ModeBytesRead() {
  t_.RefreshStatus();
}

void PollingPresenter::VersionSetUp() {
  t_.ui.UpdateTitle();
}

void PollingPresenter::IncompatibleSoftware(int version) {
  const std::string text = Format(
      "Benutzen sie diese Software für %s: v%4.2f .. %4.2f.\nSoftware im TAL-VENA ist: v%4.2f",
      "TAL-VENA", 0.51, 0.55, version * 0.01);
  t_.ui.Beep();
  t_.ui.MessageBox(text, "Inkompatible Software");
  // After the window closes, TimerTimer and Ended stop the cycle from going on.
  t_.ui.CloseMainWindow();
}

void PollingPresenter::RecordReady(const uint8_t* body, size_t length) {
  // Taken before the page shows the record: showing it may change the multiplicator.
  const RecordSource source = t_.trends.Source();
  t_.diag.DiagUpdate(body, length);
  t_.ui.RepaintDiagnostics();
  // The record goes to the chart and the file only after the display shows it, but with the source
  // taken before the display ran.
  t_.trends.Take(source, body, length);
}

void PollingPresenter::PauseTimer(bool paused) {
  t_.ui.SetTimerEnabled(!paused);
}

bool PollingPresenter::Ended() const {
  return t_.ui.MainWindowClosed();
}

}  // namespace talvena
