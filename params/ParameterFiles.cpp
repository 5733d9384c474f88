/*
 * Reads parameter files into a LoadOutcome, writes a set through EncodeParFile and an atomic
 * write, and fills the defaults of a version conversion. ReadParameterFile gets the raw bytes,
 * turns the error text back into a refusal reason and passes the bytes to DecodeParameterFile.
 * DecodeParameterFile checks them and upgrades a set of the oldest layout in place. Failures
 * travel as reason and message in the outcome.
 */
#include "params/ParameterFiles.h"

#include <algorithm>

#include "core/AtomicFile.h"
#include "core/Texts.h"

namespace talvena {
namespace {

// Where sets of versions '3'..'5' keep these values, in files and in the controller.
constexpr int kOldModeByte = 18;
constexpr int kOldCellCountByte = 23;
constexpr int kOldChargerModelByte = 25;

constexpr const char* kLengthError = "\nFalsche Dateilänge (nicht 610)";
constexpr const char* kReadError = "\nFehler beim Lesen aus der Datei";
constexpr const char* kCheckError = "\nFalsche Kontrollsumme der Parameterdatei";

// Result keeps its default Refused; image, version and serial stay zero.
LoadOutcome Refused(const std::string& fileName, LoadOutcome::Reason reason, std::string text) {
  LoadOutcome out;
  out.fileName = fileName;
  out.reason = reason;
  out.message = std::move(text);
  return out;
}

}  // namespace

bool ReadParameterFileBytes(const std::string& fileName, ParFileBytes& file, std::string* error) {
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  std::string bytes;
  FileReadError why;
  // TooLarge and a size other than 610 below both give kLengthError, which ReadParameterFile maps
  // back to WrongLength.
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

LoadOutcome ReadParameterFile(const std::string& fileName) {
  ParFileBytes file{};
  std::string error;
  if (!ReadParameterFileBytes(fileName, file, &error)) {
    // The reason is recovered by comparing texts, so the three messages must stay distinct; any
    // other text becomes CannotOpen.
    const LoadOutcome::Reason reason = error == kLengthError ? LoadOutcome::Reason::WrongLength
                                       : error == kReadError ? LoadOutcome::Reason::ShortRead
                                                             : LoadOutcome::Reason::CannotOpen;
    return Refused(fileName, reason, error);
  }
  return DecodeParameterFile(file, fileName);
}

LoadOutcome DecodeParameterFile(std::span<const uint8_t> file, const std::string& fileName) {
  LoadOutcome out;
  out.fileName = fileName;
  switch (DecodeParFile(file, out.image)) {
    case ParDecodeStatus::WrongLength:
      return Refused(fileName, LoadOutcome::Reason::WrongLength, kLengthError);
    case ParDecodeStatus::WrongChecks:
      return Refused(fileName, LoadOutcome::Reason::WrongChecks, kCheckError);
    case ParDecodeStatus::Ok:
      break;
  }
  ImageBytes& image = out.image;
  out.result = LoadOutcome::Result::Accepted;
  out.version = image[kVersionByte];
  // High byte first: bytes 0x12, 0x34 give serial 4660.
  out.serialNumber = image[0] * 256 + image[1];

  // Files of the oldest layout carry no version; bytes 18, 23 and 25 tell the old sets apart.
  out.oldLayout = image[kVersionByte] == 0;
  if (out.oldLayout) {
    int version = 0;
    // A version is guessed from byte 18 only when bytes 23 and 25 are both 0. A 0 there means '3'
    // with cell count 4 and model 3; anything else means '4' with 6 and model 0.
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
    // The guess goes into byte 255; it stays 0 when the marker bytes were not both 0.
    image[kVersionByte] = static_cast<uint8_t>(version);
    out.version = version;
  }
  return out;
}

SaveOutcome WriteParameterFile(const std::string& fileName, const ImageBytes& image,
                               const RandomBytes& random) {
  SaveOutcome out;
  out.fileName = fileName;
  const ParFileBytes file = EncodeParFile(image, random);
  out.saved = WriteFileAtomically(fileName, file, &out.error);
  if (!out.saved)
    out.message =
        Format("\nDatei kann nicht geöffnet werden: %s \n", fileName.c_str()) + " " + out.error;
  return out;
}

// Any other oldVersion leaves the image as it is; only a byte that is 0 takes its default, so a
// set value is never overwritten.
void FillConversionDefaults(ImageBytes& image, int oldVersion) {
  auto fill = [&image](int index, int value) {
    if (image[static_cast<size_t>(index)] == 0)
      image[static_cast<size_t>(index)] = static_cast<uint8_t>(value);
  };
  auto fillTemperatures = [&fill] {
    fill(19, 109);
    fill(20, 138);
    fill(21, 140);
    fill(22, 140);
  };
  // The charger model goes where the model byte of these versions is read.
  if (oldVersion == '3') {
    fill(kOldCellCountByte, 4);
    fill(kOldChargerModelByte, 3);
    fillTemperatures();
  } else if (oldVersion == '4') {
    fillTemperatures();
    // Version '4' decides by byte 18 as the decoder does: 0 gets 4 cells and model 3, anything
    // else 6 cells with the model byte left alone.
    if (image[kOldModeByte] == 0) {
      fill(kOldCellCountByte, 4);
      fill(kOldChargerModelByte, 3);
    } else {
      fill(kOldCellCountByte, 6);
    }
  }
}

}  // namespace talvena
