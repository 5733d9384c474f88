#pragma once
// The File menu commands on parameter sets: Open, Save, the question before unsaved edits
// are replaced, and the conversion of an image to the next parameter version.

#include <functional>
#include <span>
#include <string>

#include "core/TerminalState.h"
#include "core/UserInterface.h"
#include "params/ParFile.h"

namespace talvena {

class EventLog;
class Parameters;

// Shown after a file of the oldest layout was loaded and upgraded: a notice, not a fault.
constexpr const char* kOldLayoutNotice =
    "Parameter Version ist alt. Bitte überprüfen Sie die Parameter.";

// Reads the 610 bytes of a parameter file. On failure returns false with the message of
// the failed load in *error (cannot open, not a regular file, wrong length, short read).
bool ReadParameterFileBytes(const std::string& fileName, ParFileBytes& file, std::string* error);

class ParameterFiles {
 public:
  // `refreshStatus` relabels the status lamps after a load (may be empty).
  ParameterFiles(Parameters& params, TerminalState& state, UserInterface& ui, EventLog& log,
                 std::function<void()> refreshStatus);

  // Decodes a file into the image. Success: image.paramsLoaded = 1. Failure: paramsLoaded =
  // 0 and image.lastLoadError holds the message; the image itself and the other flags stay
  // as they were. Shows no message except the notice for the oldest layout.
  void LoadParameterFile(const std::string& fileName);
  // The same on a file's bytes already in memory.
  void LoadParameterBytes(std::span<const uint8_t> file, const std::string& fileName);
  // Writes the image to a new file, completely or not at all. On failure shows the message
  // (with the system's error text), logs nothing and returns false.
  bool SaveParameterFile(const std::string& fileName);
  // True when the image may be replaced: nothing edited, or the person agreed.
  bool CheckLoadPar();
  // True when the window may close: nothing edited, the person saved the set through Save
  // ("Ja"), or let it go ("Nein"). "Abbrechen", a cancelled or failed save keep it open.
  bool CheckSaveOnClose();
  // After a load or conversion: the error message, or the filled grid on its page.
  void ShowParameters(int loaded, int rowCount);

  void Open1Click();
  // True when the set reached the file.
  bool Save1Click();
  void Converttolastversion1Click();

  // Source of the mask and filler bytes; tests put a seeded generator here.
  RandomBytes randomBytes = SystemRandomBytes;
  // Loads and saves are logged; talvenactl's read-only commands switch this off.
  bool logEvents = true;

 private:
  Parameters& params_;
  TerminalState& state_;
  UserInterface& ui_;
  EventLog& log_;
  std::function<void()> refreshStatus_;
};

}  // namespace talvena
