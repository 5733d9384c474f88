#include "params/ParameterFiles.h"

#include <algorithm>

#include "core/Texts.h"
#include "output/EventLog.h"
#include "core/AtomicFile.h"
#include "params/Parameters.h"

namespace talvena {
namespace {

// Where sets of versions '3'..'5' keep these values, in files and in the controller.
constexpr int kOldModeByte = 18;
constexpr int kOldCellCountByte = 23;
constexpr int kOldChargerModelByte = 25;

constexpr const char* kLengthError = "\nFalsche Dateilänge (nicht 610)";
constexpr const char* kReadError = "\nFehler beim Lesen aus der Datei";
constexpr const char* kCheckError = "\nFalsche Kontrollsumme der Parameterdatei";

}  // namespace

bool ReadParameterFileBytes(const std::string& fileName, ParFileBytes& file, std::string* error) {
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  std::string bytes;
  FileReadError why;
  if (!ReadWholeFile(fileName, kParFileSize, bytes, &why)) {
    switch (why.kind) {
      case FileReadError::TooLarge:
        return fail(kLengthError);
      case FileReadError::Read:
        return fail(kReadError);
      default:
        // Missing, no permission, a directory, a device or a pipe.
        return fail(Format("\nDatei \"%s\" kann nicht geöffnet werden:\n %s", fileName.c_str(),
                           why.Text().c_str()));
    }
  }
  if (bytes.size() != file.size()) return fail(kLengthError);
  std::copy(bytes.begin(), bytes.end(), file.begin());
  return true;
}

ParameterFiles::ParameterFiles(Parameters& params, TerminalState& state, UserInterface& ui,
                               EventLog& log, std::function<void()> refreshStatus)
    : params_(params),
      state_(state),
      ui_(ui),
      log_(log),
      refreshStatus_(std::move(refreshStatus)) {}

void ParameterFiles::LoadParameterFile(const std::string& fileName) {
  params_.image.paramsLoaded = 0;
  ParFileBytes file{};
  if (!ReadParameterFileBytes(fileName, file, &params_.image.lastLoadError)) return;
  LoadParameterBytes(file, fileName);
}

void ParameterFiles::LoadParameterBytes(std::span<const uint8_t> file,
                                        const std::string& fileName) {
  ParameterImage& image = params_.image;
  image.paramsLoaded = 0;
  // Decoded apart, so that a refused file leaves the image as it was.
  ImageBytes decoded;
  switch (DecodeParFile(file, decoded)) {
    case ParDecodeStatus::WrongLength:
      image.lastLoadError = kLengthError;
      return;
    case ParDecodeStatus::WrongChecks:
      image.lastLoadError = kCheckError;
      return;
    case ParDecodeStatus::Ok:
      break;
  }
  image.bytes = decoded;
  state_.paramVersion = image[kVersionByte];
  image.serialNumber = image.SerialFromBytes();

  // Files of the oldest layout carry no version; bytes 18, 23 and 25 tell the old sets apart.
  const bool oldLayout = image[kVersionByte] == 0;
  if (oldLayout) {
    int version = 0;
    if (image[kOldCellCountByte] == 0 && image[kOldChargerModelByte] == 0) {
      if (image[kOldModeByte] == 0) {
        image[kOldCellCountByte] = 4;
        image[kOldChargerModelByte] = 3;
        version = '3';
      } else {
        image[kOldCellCountByte] = 6;
        image[kOldChargerModelByte] = 0;
        version = '4';
      }
    }
    image[kVersionByte] = static_cast<uint8_t>(version);
    state_.paramVersion = version;
  }

  // A failed or damaged definition file has said so (a damaged one closes the window); the
  // load itself is complete all the same and is logged as such.
  params_.LoadParameterDefinitions(state_.paramVersion);
  params_.RecalcVoltageMultiplicator();
  image.imageVersion = state_.paramVersion;
  image.paramsLoaded = 1;
  image.paramsModified = 0;
  if (oldLayout) ui_.MessageBox(kOldLayoutNotice);
  if (logEvents)
    log_.LogEvent("Parameter loaded:" + fileName, state_.userNumber, image.serialNumber);
  if (refreshStatus_) refreshStatus_();
}

bool ParameterFiles::SaveParameterFile(const std::string& fileName) {
  const ParFileBytes file = EncodeParFile(params_.image.bytes, randomBytes);
  std::string error;
  if (!WriteFileAtomically(fileName, file, &error)) {
    ui_.MessageBox(Format("\nDatei kann nicht geöffnet werden: %s \n", fileName.c_str()) + " " +
                   error);
    return false;
  }
  if (logEvents)
    log_.LogEvent("Parameter saved:" + fileName, state_.userNumber,
                  params_.image.SerialFromBytes());
  return true;
}

bool ParameterFiles::CheckLoadPar() {
  if (params_.image.paramsModified == 0) return true;
  return ui_.MessageBox("Neue Parameter lesen?", "Parameter wurden geändert!", MsgButtons::YesNo) ==
         MsgAnswer::Yes;
}

bool ParameterFiles::CheckSaveOnClose() {
  if (params_.image.paramsModified == 0) return true;
  switch (ui_.MessageBox("Parameter speichern?", "Parameter wurden geändert!",
                         MsgButtons::YesNoCancel)) {
    case MsgAnswer::Yes:
      return Save1Click();
    case MsgAnswer::No:
      return true;
    default:
      return false;
  }
}

void ParameterFiles::ShowParameters(int loaded, int rowCount) {
  if (loaded == 0) {
    ui_.MessageBox(params_.image.lastLoadError);
    return;
  }
  for (int r = 0; r < rowCount; ++r) params_.grid.ShowParameterValue(r);
  state_.saveDialogFileName = state_.openDialogFileName;
  ui_.UpdateTitle();
  ui_.ShowPage(Page::Parameters);
  ui_.RepaintParameters();
  ui_.FocusParameterGrid();
}

void ParameterFiles::Open1Click() {
  if (!CheckLoadPar()) return;
  const std::optional<std::string> chosen = ui_.RunOpenDialog(state_.openDialogFileName);
  if (!chosen) return;
  state_.openDialogFileName = *chosen;
  params_.image.currentFileName = *chosen;
  LoadParameterFile(*chosen);
  if (ui_.MainWindowClosed()) return;
  ui_.UpdateControls();
  ShowParameters(params_.image.paramsLoaded, params_.rowCount);
  params_.grid.FillParameterNames();
  ui_.UpdateControls();
}

bool ParameterFiles::Save1Click() {
  const std::optional<std::string> chosen = ui_.RunSaveDialog(state_.saveDialogFileName);
  if (!chosen) return false;
  state_.saveDialogFileName = *chosen;
  const bool saved = SaveParameterFile(*chosen);
  ui_.UpdateControls();
  // A set that did not reach the disk stays marked as modified, under its old name.
  if (saved) {
    params_.image.paramsModified = 0;
    state_.openDialogFileName = *chosen;
  }
  ui_.UpdateTitle();
  return saved;
}

void ParameterFiles::Converttolastversion1Click() {
  if (state_.AccessLevel < 5) return;
  const int old = state_.paramVersion;
  if (old >= '5') {
    ui_.MessageBox("Not supported");
    return;
  }
  if (params_.LoadParameterDefinitions(old + 1) != 0) {
    ui_.ShowStatusText(
        Format("\nDatei \"%s\" hat falsche Version", DefinitionFileName(old + 1).c_str()));
    return;
  }
  if (ui_.MainWindowClosed()) return;
  state_.paramVersion = old + 1;
  ui_.UpdateTitle();

  ParameterImage& image = params_.image;
  auto fill = [&image](int index, int value) {
    if (image[index] == 0) image[index] = static_cast<uint8_t>(value);
  };
  auto fillTemperatures = [&fill] {
    fill(19, 109);
    fill(20, 138);
    fill(21, 140);
    fill(22, 140);
  };
  // The charger model goes where the model byte of these versions is read.
  if (old == '3') {
    fill(kOldCellCountByte, 4);
    fill(kOldChargerModelByte, 3);
    fillTemperatures();
  } else if (old == '4') {
    fillTemperatures();
    if (image[kOldModeByte] == 0) {
      fill(kOldCellCountByte, 4);
      fill(kOldChargerModelByte, 3);
    } else {
      fill(kOldCellCountByte, 6);
    }
  }
  params_.RecalcVoltageMultiplicator();
  ShowParameters(image.paramsLoaded, params_.rowCount);
  image[kVersionByte] = static_cast<uint8_t>(old + 1);
}

}  // namespace talvena
