/*
 * Runs the start-up steps on one Terminal: its directories, the message lines, the version '7'
 * definitions and the command line's parameter file. A failing step closes the main window, and
 * the caller learns of it by false or by the window's state.
 */
#include "session/StartUp.h"

#include "diag/StatusReport.h"
#include "session/ProgramDirectory.h"
#include "session/Terminal.h"

namespace talvena {

void SetDirectories(Terminal& t, const std::string& exeDir) {
  t.state.exeDir = exeDir.empty() ? ProgramDirectory() : exeDir;
  t.state.startDir = WorkingDirectory();
}

bool LoadMessageFile(Terminal& t, const std::string& path) {
  const auto lines = ReadMessageFile(path);
  // An unreadable file leaves errorMessages as they were and start-up goes on.
  if (!lines) return true;
  // A file with the wrong line count still replaces errorMessages before the window closes.
  t.errorMessages = *lines;
  if (lines->size() == static_cast<size_t>(kMessageFileLines)) return true;
  t.ui.MessageBox("\nFinde keine Datei \"ERRORS.MSG\"", "", MsgButtons::Ok);
  t.ui.CloseMainWindow();
  return false;
}

bool LoadStartDefinitions(Terminal& t) {
  // Set before loading, so paramVersion is '7' even when the load fails.
  t.state.paramVersion = '7';
  if (t.parameters.LoadParameterDefinitions('7').Loaded()) return true;
  t.ui.CloseMainWindow();
  return false;
}

LoadOutcome OpenStartFile(Terminal& t, const std::string& path) {
  LoadOutcome outcome = t.files.LoadParameterFile(path);
  if (t.ui.MainWindowClosed()) return outcome;  // a damaged definition file has ended it
  if (t.image.paramsLoaded == 0) {
    t.ui.MessageBox(t.image.lastLoadError, "", MsgButtons::Ok);
    t.ui.CloseMainWindow();
    return outcome;
  }
  t.ui.ShowPage(Page::Parameters);
  // A page shown by the program fires no change handler; fill the values here.
  t.parameters.DiagTableChange();
  return outcome;
}

}  // namespace talvena
