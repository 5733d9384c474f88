#pragma once
// Parameter files (*.par) on disk: reading one into a set, with the upgrade of the oldest
// layout, writing a set to one completely or not at all, and the defaults that the
// conversion to the next version fills in. Nothing here shows or logs anything; the outcomes
// carry the texts the caller shows.

#include <optional>
#include <span>
#include <string>

#include "params/DefinitionFile.h"
#include "params/ParFile.h"

namespace talvena {

// Shown after a file of the oldest layout was loaded and upgraded: a notice, not a fault.
constexpr const char* kOldLayoutNotice =
    "Parameter Version ist alt. Bitte überprüfen Sie die Parameter.";

struct LoadOutcome {
  enum class Result { Accepted, Refused };
  enum class Reason { None, CannotOpen, WrongLength, ShortRead, WrongChecks };
  Result result = Result::Refused;
  Reason reason = Reason::None;
  // The text of a refusal, as lastLoadError holds it ("\nFalsche Dateilänge (nicht 610)", ...).
  std::string message;
  std::string fileName;
  // An accepted set: its bytes (upgraded when it was of the oldest layout), its version code
  // (byte 255; 0 for an old file whose marker bytes name none) and serial number.
  ImageBytes image{};
  int version = 0;
  int serialNumber = 0;
  bool oldLayout = false;  // upgraded from the oldest layout: the notice is due
  // How the definitions of its version loaded, once the caller has loaded them.
  std::optional<DefinitionLoadOutcome> definitions;

  bool Accepted() const { return result == Result::Accepted; }
};

// Reads the 610 bytes of a parameter file. On failure returns false with the message of
// the failed load in *error (cannot open, not a regular file, wrong length, short read).
bool ReadParameterFileBytes(const std::string& fileName, ParFileBytes& file, std::string* error);

// Reads and decodes a parameter file.
LoadOutcome ReadParameterFile(const std::string& fileName);
// The same on a file's bytes already in memory.
LoadOutcome DecodeParameterFile(std::span<const uint8_t> file, const std::string& fileName);

struct SaveOutcome {
  bool saved = false;
  std::string fileName;
  std::string error;  // the system's error text of a failure
  // The text shown for a failure: "\nDatei kann nicht geöffnet werden: NAME \n ERROR".
  std::string message;
};
// Writes `image` to a new file, completely or not at all, with mask and filler from `random`.
SaveOutcome WriteParameterFile(const std::string& fileName, const ImageBytes& image,
                               const RandomBytes& random);

// The defaults the conversion from `oldVersion` ('3' or '4') to the next version fills in,
// each only where the byte is 0.
void FillConversionDefaults(ImageBytes& image, int oldVersion);

}  // namespace talvena
