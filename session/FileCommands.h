#pragma once
// The command layer of parameter files: Open, Save, the questions before unsaved edits are
// replaced or the window closes, and the conversion to the next parameter version. Each
// shows and logs what it did, and returns what happened.

#include <optional>
#include <span>
#include <string>

#include "params/ParameterFiles.h"

namespace talvena {

struct Terminal;

// "Convert to last version".
struct ConvertOutcome {
  enum class Result {
    NotAllowed,          // below access level 5: nothing happens
    NotSupported,        // from '5' on
    DefinitionsMissing,  // the next version's definitions did not load: nothing changed
    Converted,
  };
  Result result = Result::NotAllowed;
  int from = 0;
  int to = 0;
  std::optional<DefinitionLoadOutcome> definitions;
};

class FileCommands {
 public:
  explicit FileCommands(Terminal& t) : t_(t) {}

  // LoadParameterFile: decodes a file into the image, loads the definitions of its version,
  // recomputes the multiplicator, logs and relabels the lamps. A refused file leaves the image
  // and its flags as they were, paramsLoaded 0 and lastLoadError set; nothing is shown but
  // the notice of the oldest layout and the definition loader's messages.
  LoadOutcome LoadParameterFile(const std::string& fileName);
  // The same on a file's bytes already in memory.
  LoadOutcome LoadParameterBytes(std::span<const uint8_t> file, const std::string& fileName);
  // Writes the image to a new file, completely or not at all; a failure is shown (with the
  // system's error text) and not logged.
  SaveOutcome SaveParameterFile(const std::string& fileName);

  // True when the image may be replaced: nothing edited, or the person agreed.
  bool CheckLoadPar();
  // True when the window may close: nothing edited, the person saved the set through Save
  // ("Ja"), or let it go ("Nein"). "Abbrechen", a cancelled or failed save keep it open.
  bool CheckSaveOnClose();
  // After a load or conversion: the error message, or the filled grid on its page.
  void ShowParameters(int loaded, int rowCount);

  // nullopt when the person kept the edits or cancelled the dialog.
  std::optional<LoadOutcome> Open1Click();
  // What Open does once a name is chosen: the set loaded under that name, from the file or
  // from the bytes of one when `file` is given, and shown. The title, the log and a later
  // Write name it by `name`.
  LoadOutcome OpenNamed(const std::string& name, std::span<const uint8_t> file = {});
  // nullopt when the dialog was cancelled.
  std::optional<SaveOutcome> Save1Click();
  ConvertOutcome Converttolastversion1Click();

  // Source of the mask and filler bytes; tests put a seeded generator here.
  RandomBytes randomBytes = SystemRandomBytes;
  // Loads and saves are logged; talvenactl's read-only commands switch this off.
  bool logEvents = true;

 private:
  LoadOutcome Adopt(LoadOutcome outcome);

  Terminal& t_;
};

}  // namespace talvena
