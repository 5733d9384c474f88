#pragma once
// The terminal's guard around Write, Erase and Reset.
//
// With [HISTORY] CONFIRM=1 each of them first says what it will change on the controller
// and asks once (Ja/Nein): a Write the rows that change (the controller as the history's
// read found it → the image), an Erase the counters, starts and operating time it clears
// (from the statistics read just before), a Reset that the controller restarts. The answer
// goes into the service history as an event. CONFIRM=0 asks nothing.
//
// A Write that stopped after some addresses were written leaves a half-written set on the
// controller. That is said plainly, after the write's own message, with the two ways out in
// the same box: write the set again, or put back the set the controller held before (the
// before-write set, or the held read the history used in its place), loaded into the image
// as a file is and written by the ordinary Write.
//
// talvenactl cannot ask: it sets `answer` (its --yes) and `offerRepair` false; the lists and
// the sentence go to its message output all the same.

#include <optional>
#include <string>
#include <vector>

#include "session/ControllerCommands.h"
#include "session/HistoryRecorder.h"

namespace talvena {

struct Terminal;

// The sentence for a controller left with a half-written set.
extern const char* const kIncompleteSetText;

// A write that stopped after at least one address was sent: the controller's set is neither
// the old one nor the new one.
bool StoppedPartWay(const WriteOutcome& write);

// What a Write of the image will change on the controller `before`, one line per row
// ("Name: old → new"); nullopt when the two cannot be compared (the message in *why).
std::optional<std::vector<std::string>> WriteChanges(Terminal& t, const ControllerSnapshot& before,
                                                     std::string* why);
// What an Erase will clear on the controller `before` (its statistics), one line each.
std::vector<std::string> EraseChanges(Terminal& t, const ControllerSnapshot& before);

class WriteSafety : public CommandGuard {
 public:
  explicit WriteSafety(Terminal& t) : t_(t) {}

  // [HISTORY] CONFIRM; nullopt: read from the settings file in the start directory before
  // each command, so that a changed setting counts.
  std::optional<bool> confirm;
  // The answer given in advance (talvenactl's --yes); nullopt: the person is asked.
  std::optional<bool> answer;
  // Offer to write again or put back after a part-way write; talvenactl only says it.
  bool offerRepair = true;

  // Whether the commands ask first.
  bool Confirming() const;

  bool ConfirmWrite() override;
  bool ConfirmErase() override;
  bool ConfirmReset() override;
  WriteOutcome AfterWrite(const WriteOutcome& write) override;

 private:
  // Shows `question` and takes the answer; records it as an event headed `what`.
  bool Ask(const std::string& question, const std::string& what, int serial);
  // Loads the set to put back into the image as a file would be; false when refused.
  bool LoadRestorePoint();

  Terminal& t_;
  // The controller before the first write of a run of repairs, and the set about to be
  // written, taken between the history's read and the write.
  std::optional<ControllerSnapshot> writing_;
  std::optional<ControllerSnapshot> restorePoint_;
  bool repairing_ = false;
};

}  // namespace talvena
