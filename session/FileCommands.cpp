/*
 * Moves parameter sets between files, the image and the window. Both load paths clear paramsLoaded
 * and hand the decoded outcome to Adopt, the only place a load changes the image, version,
 * definitions and flags. OpenNamed and the conversion then call ShowParameters, which reads
 * paramsLoaded to show either the stored error or the grid. Saves go through SaveParameterFile,
 * which logs and tells the history only on success, and Save1Click clears the modified flag only
 * after that.
 */
#include "session/FileCommands.h"

#include "core/Texts.h"
#include "session/Terminal.h"

namespace talvena {

LoadOutcome FileCommands::LoadParameterFile(const std::string& fileName) {
  // Cleared before decoding, so a refused file reports 0 to ShowParameters even while an earlier
  // set is still in the image.
  t_.image.paramsLoaded = 0;
  return Adopt(ReadParameterFile(fileName));
}

LoadOutcome FileCommands::LoadParameterBytes(std::span<const uint8_t> file,
                                             const std::string& fileName) {
  t_.image.paramsLoaded = 0;
  return Adopt(DecodeParameterFile(file, fileName));
}

LoadOutcome FileCommands::Adopt(LoadOutcome outcome) {
  ParameterImage& image = t_.image;
  TerminalState& state = t_.state;
  if (!outcome.Accepted()) {
    // The image and its flags stay as they were.
    image.lastLoadError = outcome.message;
    return outcome;
  }
  image.bytes = outcome.image;
  state.paramVersion = outcome.version;
  image.serialNumber = outcome.serialNumber;
  // A failed or damaged definition file has said so (a damaged one closes the window); the
  // load itself is complete all the same and is logged as such.
  outcome.definitions = t_.parameters.LoadParameterDefinitions(state.paramVersion);
  // Runs after the new bytes, version and definitions are in place, so the recomputation sees the
  // set just adopted.
  t_.RecalcVoltageMultiplicator();
  image.imageVersion = state.paramVersion;
  image.paramsLoaded = 1;
  image.paramsModified = 0;
  if (outcome.oldLayout) t_.ui.MessageBox(kOldLayoutNotice);
  if (logEvents)
    t_.log.LogEvent("Parameter loaded:" + outcome.fileName, state.userNumber, image.serialNumber);
  t_.RefreshStatus();
  return outcome;
}

SaveOutcome FileCommands::SaveParameterFile(const std::string& fileName) {
  const SaveOutcome outcome = WriteParameterFile(fileName, t_.image.bytes, randomBytes);
  if (!outcome.saved) {
    t_.ui.MessageBox(outcome.message);
    return outcome;
  }
  if (logEvents)
    t_.log.LogEvent("Parameter saved:" + fileName, t_.state.userNumber, t_.image.SerialFromBytes());
  // Reached only after a successful write, so a failed save leaves no history record.
  t_.history.FileSaved(fileName);
  return outcome;
}

bool FileCommands::CheckLoadPar() {
  if (t_.image.paramsModified == 0) return true;
  return t_.ui.MessageBox("Neue Parameter lesen?", "Parameter wurden geändert!",
                          MsgButtons::YesNo) == MsgAnswer::Yes;
}

bool FileCommands::CheckSaveOnClose() {
  if (t_.image.paramsModified == 0) return true;
  switch (t_.ui.MessageBox("Parameter speichern?", "Parameter wurden geändert!",
                           MsgButtons::YesNoCancel)) {
    case MsgAnswer::Yes: {
      const std::optional<SaveOutcome> saved = Save1Click();
      return saved && saved->saved;
    }
    case MsgAnswer::No:
      return true;
    default:
      return false;
  }
}

void FileCommands::ShowParameters(int loaded, int rowCount) {
  UserInterface& ui = t_.ui;
  if (loaded == 0) {
    ui.MessageBox(t_.image.lastLoadError);
    return;
  }
  for (int r = 0; r < rowCount; ++r) t_.grid.ShowParameterValue(r);
  // The next Save dialog starts from the name just opened or converted.
  t_.state.saveDialogFileName = t_.state.openDialogFileName;
  ui.UpdateTitle();
  ui.ShowPage(Page::Parameters);
  ui.RepaintParameters();
  ui.FocusParameterGrid();
}

std::optional<LoadOutcome> FileCommands::Open1Click() {
  if (!CheckLoadPar()) return std::nullopt;
  UserInterface& ui = t_.ui;
  const std::optional<std::string> chosen = ui.RunOpenDialog(t_.state.openDialogFileName);
  if (!chosen) return std::nullopt;
  return OpenNamed(*chosen);
}

LoadOutcome FileCommands::OpenNamed(const std::string& name, std::span<const uint8_t> file) {
  UserInterface& ui = t_.ui;
  t_.state.openDialogFileName = name;
  t_.image.currentFileName = name;
  LoadOutcome outcome = file.empty() ? LoadParameterFile(name) : LoadParameterBytes(file, name);
  // The definition loader may have closed the window; then nothing more is shown.
  if (ui.MainWindowClosed()) return outcome;
  ui.UpdateControls();
  // Passes the flag Adopt left: after a refused file it is 0, so the stored error is shown instead
  // of the grid.
  ShowParameters(t_.image.paramsLoaded, t_.definitions.rowCount);
  t_.grid.FillParameterNames();
  ui.UpdateControls();
  return outcome;
}

std::optional<SaveOutcome> FileCommands::Save1Click() {
  UserInterface& ui = t_.ui;
  const std::optional<std::string> chosen = ui.RunSaveDialog(t_.state.saveDialogFileName);
  if (!chosen) return std::nullopt;
  t_.state.saveDialogFileName = *chosen;
  SaveOutcome outcome = SaveParameterFile(*chosen);
  ui.UpdateControls();
  // A set that did not reach the disk stays marked as modified, under its old name.
  if (outcome.saved) {
    t_.image.paramsModified = 0;
    t_.state.openDialogFileName = *chosen;
  }
  ui.UpdateTitle();
  return outcome;
}

ConvertOutcome FileCommands::Converttolastversion1Click() {
  ConvertOutcome outcome;
  TerminalState& state = t_.state;
  UserInterface& ui = t_.ui;
  // Below level 5 the default outcome, NotAllowed, comes back with nothing shown.
  if (state.AccessLevel < 5) return outcome;
  const int old = state.paramVersion;
  outcome.from = old;
  outcome.to = old + 1;
  // A set of '5' or above is not converted; a '4' set, for example, becomes '5'.
  if (old >= '5') {
    outcome.result = ConvertOutcome::Result::NotSupported;
    ui.MessageBox("Not supported");
    return outcome;
  }
  // The next version's definitions load before anything else changes, so their failure leaves the
  // version and the image untouched.
  outcome.definitions = t_.parameters.LoadParameterDefinitions(old + 1);
  if (!outcome.definitions->Loaded()) {
    outcome.result = ConvertOutcome::Result::DefinitionsMissing;
    ui.ShowStatusText(
        Format("\nDatei \"%s\" hat falsche Version", DefinitionFileName(old + 1).c_str()));
    return outcome;
  }
  // If the window closed meanwhile, the outcome returns with its result still NotAllowed and
  // nothing converted.
  if (ui.MainWindowClosed()) return outcome;
  outcome.result = ConvertOutcome::Result::Converted;
  state.paramVersion = old + 1;
  ui.UpdateTitle();
  // Defaults are filled for the old version, after the version was raised but before the
  // multiplicator and the grid are refreshed.
  FillConversionDefaults(t_.image.bytes, old);
  t_.RecalcVoltageMultiplicator();
  ShowParameters(t_.image.paramsLoaded, t_.definitions.rowCount);
  // The image's version byte now names the new version, and FileSaved reads this byte when a later
  // save is recorded.
  t_.image[kVersionByte] = static_cast<uint8_t>(old + 1);
  return outcome;
}

}  // namespace talvena
