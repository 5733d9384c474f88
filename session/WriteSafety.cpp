/*
 * Implements the CommandGuard hooks. Before Write, Erase and Reset it builds the list of changes
 * from the history's snapshot, asks, and logs the answer as an event. After a Write that stopped
 * part-way it offers to write again or to put the earlier set back. ConfirmWrite stores the
 * snapshot in writing_ first; AfterWrite copies it into restorePoint_ on the first failed write
 * and keeps it while repairing_ is set.
 */
#include "session/WriteSafety.h"

#include "params/ParFile.h"
#include "session/SetComparison.h"
#include "session/SetSources.h"
#include "session/Terminal.h"

namespace talvena {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  // Each line is preceded by a line break, so {"a","b"} gives "\na\nb", following the heading
  // directly.
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

ComparedSet ControllerSet(const Terminal& t, const ControllerSnapshot& s) {
  ComparedSet set;
  set.image = s.image;
  // The snapshot's version goes into the version byte, so the comparison uses the controller's
  // version.
  set.image[kVersionByte] = static_cast<uint8_t>(s.version);
  set.revision = t.state.controllerRevision;
  set.label = "TAL-VENA";
  return set;
}

std::string Change(const std::string& name, const std::string& from, const std::string& to) {
  return name + ": " + from + " → " + to;
}

}  // namespace

const char* const kIncompleteSetText = "Der Parametersatz im TAL-VENA ist unvollständig";

bool StoppedPartWay(const WriteOutcome& write) {
  return write.result == WriteOutcome::Result::Failed && !write.journal.empty();
}

std::optional<std::vector<std::string>> WriteChanges(Terminal& t, const ControllerSnapshot& before,
                                                     std::string* why) {
  const SourcedSet image = SetOfImage(t);
  if (!image.Loaded()) {
    *why = image.error;
    return std::nullopt;
  }
  // The image as the Write will send it: below level 100 with the controller's own serial
  // number, and with the check byte computed afresh.
  ParameterImage sent;
  sent.bytes = image.set.image;
  sent.imageVersion = t.image.imageVersion;
  if (t.state.AccessLevel < 100) {
    // Below level 100 bytes 0 and 1 come from the controller, so the serial number shows no change
    // there.
    sent.bytes[0] = before.image[0];
    sent.bytes[1] = before.image[1];
  }
  // The check byte is recomputed after the serial bytes are set, so it matches what is sent.
  StoreBlockCheck(sent);
  ComparedSet after = image.set;
  after.image = sent.bytes;
  // The image's version in the version byte, as ControllerSet does for the controller side.
  after.image[kVersionByte] = static_cast<uint8_t>(t.image.imageVersion);

  const SetComparison comparison = CompareSets(t.state.exeDir, ControllerSet(t, before), after);
  if (!comparison.Compared()) {
    *why = comparison.refusal;
    return std::nullopt;
  }
  std::vector<std::string> lines;
  // Only differing rows are listed, the controller side first, each as "Name: old → new".
  for (const ComparedRow& row : comparison.rows)
    if (row.differs)
      lines.push_back(Change(row.name, WithRawWhenAlike(row, true, ComparedValue(row, true)),
                             WithRawWhenAlike(row, false, ComparedValue(row, false))));
  return lines;
}

std::vector<std::string> EraseChanges(Terminal& t, const ControllerSnapshot& before) {
  const ComparedSet found = ControllerSet(t, before);
  ComparedSet erased = found;
  // Every counter byte is zeroed, so only statistics that are not already 0 show up.
  for (int i = 0; i < kCounterLength; ++i) erased.image[static_cast<size_t>(kCounterStart + i)] = 0;
  const SetComparison comparison = CompareSets(t.state.exeDir, found, erased);
  std::vector<std::string> lines;
  for (const ComparedStatistic& s : comparison.statistics)
    if (s.differs) lines.push_back(Change(s.name, s.a, s.b));
  return lines;
}

bool WriteSafety::Confirming() const {
  // An explicit confirm wins; otherwise the settings file is read again on every call.
  return confirm ? *confirm : ReadHistorySettings(t_.state.startDir).confirm;
}

bool WriteSafety::Ask(const std::string& question, const std::string& what, int serial) {
  bool yes = false;
  // With a preset answer the question is still shown and the preset is taken; the event gets "
  // bestätigt" or " nicht bestätigt".
  if (answer) {
    t_.ui.MessageBox(question);
    yes = *answer;
  } else {
    yes = t_.ui.MessageBox(question, {}, MsgButtons::YesNo) == MsgAnswer::Yes;
  }
  t_.history.EventLogged(what + (yes ? " bestätigt" : " nicht bestätigt"), t_.state.userNumber,
                         serial);
  return yes;
}

bool WriteSafety::ConfirmWrite() {
  // Taken before any early return, so even without confirmation AfterWrite has the controller's
  // prior set.
  writing_ = t_.history.Before();
  // A repair write asks nothing; the person chose it in AfterWrite's box.
  if (!Confirming() || repairing_) return true;
  const std::optional<ControllerSnapshot>& before = writing_;
  std::string text;
  if (!before || !before->complete) {
    text = "\nWas sich im TAL-VENA ändert, ist nicht bekannt: er wurde vorher nicht ganz gelesen.";
  } else if (before->version != t_.image.imageVersion) {
    // The Write refuses another version with its own message and changes nothing.
    return true;
  } else {
    std::string why;
    const std::optional<std::vector<std::string>> lines = WriteChanges(t_, *before, &why);
    if (!lines)
      text = "\nWas sich im TAL-VENA ändert, ist nicht bekannt: " + why;
    else if (lines->empty())
      text = "\nBeim Schreiben ändert sich im TAL-VENA kein Parameter.";
    else
      text = "\nBeim Schreiben ändert sich im TAL-VENA:\n" + Joined(*lines);
  }
  // The snapshot's serial when there is one, else the image's.
  const int serial = before ? before->serial : t_.image.SerialFromBytes();
  return Ask(text + "\n\nParameter schreiben?", "Schreiben", serial);
}

bool WriteSafety::ConfirmErase() {
  if (!Confirming()) return true;
  // Erase reads the snapshot but does not store it; only a Write can be repaired.
  const std::optional<ControllerSnapshot>& before = t_.history.Before();
  std::string text;
  if (!before || !before->complete) {
    text =
        "\nWelche Zähler gelöscht werden, ist nicht bekannt: die Statistik wurde vorher nicht "
        "gelesen.";
  } else {
    const std::vector<std::string> lines = EraseChanges(t_, *before);
    text = lines.empty() ? "\nDas Löschen ändert im TAL-VENA keinen Zähler."
                         : "\nDas Löschen setzt im TAL-VENA auf 0:\n" + Joined(lines);
  }
  const int serial = before ? before->serial : t_.image.SerialFromBytes();
  return Ask(text + "\n\nFehlerinformationen löschen?", "Löschen", serial);
}

bool WriteSafety::ConfirmReset() {
  if (!Confirming()) return true;
  return Ask("\nDer TAL-VENA startet neu.\n\nReset ausführen?", "Reset",
             t_.image.SerialFromBytes());
}

bool WriteSafety::LoadRestorePoint() {
  if (!t_.files.CheckLoadPar()) return false;
  // As a file of that set: the one load path there is, with its checks and upgrades.
  const ParFileBytes file = EncodeParFile(restorePoint_->image, t_.files.randomBytes);
  const LoadOutcome load = t_.files.OpenNamed(history::KindName(restorePoint_->kind), file);
  // Both the outcome and paramsLoaded must show a loaded set, else nothing is written.
  if (!load.Accepted() || t_.image.paramsLoaded != 1) return false;
  t_.state.saveDialogFileName =
      StoredSetFileName(restorePoint_->serial, history::NowUtc(), restorePoint_->kind);
  return true;
}

WriteOutcome WriteSafety::AfterWrite(const WriteOutcome& write) {
  if (!StoppedPartWay(write)) return write;
  // A call while repairing_ is set has first false, so it neither replaces restorePoint_ nor
  // clears the repair state.
  const bool first = !repairing_;
  // A run of repairs puts back what the controller held before the first of its writes.
  if (first) restorePoint_ = writing_;
  const int serial = restorePoint_ ? restorePoint_->serial : write.serialNumber;
  t_.history.EventLogged(kIncompleteSetText, t_.state.userNumber, serial);

  const std::string sentence = std::string("\n") + kIncompleteSetText + ".";
  WriteOutcome last = write;
  if (!offerRepair) {
    t_.ui.MessageBox(sentence);
  } else {
    // Putting back needs a snapshot that was read completely; without one, No means leaving the
    // controller as it is.
    const bool canPutBack = restorePoint_ && restorePoint_->complete;
    std::string text = sentence + "\n\nJa: die Parameter noch einmal schreiben";
    if (canPutBack)
      text += "\nNein: den Satz von vorher zurückschreiben (" +
              std::string(history::KindName(restorePoint_->kind)) +
              ")\nAbbrechen: den TAL-VENA so lassen";
    else
      text += "\nNein: den TAL-VENA so lassen";
    const MsgAnswer choice =
        t_.ui.MessageBox(text, {}, canPutBack ? MsgButtons::YesNoCancel : MsgButtons::YesNo);
    const bool again = choice == MsgAnswer::Yes;
    // Cancel, or No when putting back is not offered, leaves the controller as it is.
    const bool putBack = canPutBack && choice == MsgAnswer::No;
    if (again || putBack) {
      repairing_ = true;
      // If loading the restore point fails, nothing is written and the failed write's outcome is
      // returned.
      if (again || LoadRestorePoint()) {
        t_.history.EventLogged(again ? "Noch einmal schreiben" : "Satz von vorher zurückschreiben",
                               t_.state.userNumber, serial);
        last = t_.controller.Writedatatocontroller1Click();
      }
    }
  }
  // Only the outermost call clears the repair state, after any repair write has returned.
  if (first) {
    repairing_ = false;
    restorePoint_.reset();
  }
  return last;
}

}  // namespace talvena
