// The guard around Write, Erase and Reset against the simulated controller: a write that
// stops part-way and the two ways out of it, and the questions of CONFIRM=1 with what they
// list, what they record and what a "Nein" leaves untouched.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "session/ServiceReport.h"
#include "session/SetSources.h"
#include "session/WriteSafety.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/session/TerminalTestSupport.h"

namespace talvena::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kBadCell = 20;  // inside the parameter block, after some addresses went out
constexpr const char* kRetryText = "\nFehler bei der Übertragung - bitte um Wiederholung";

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class WriteSafetyTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    safety_ = std::make_unique<WriteSafety>(*t);
    safety_->confirm = false;
    t->controller.guard = safety_.get();
  }
  void TearDown() override {
    t->controller.guard = nullptr;
    TerminalTest::TearDown();
  }

  void StartHistory() {
    location_.path = dir_ / "TALVENATERM.db";
    HistorySettings settings;
    settings.database = location_;
    settings.technician = "Petra Nowak";
    HistoryWriter::Options options;
    options.spoolPath = dir_ / "TALVENATERM.spool";
    options.retryInterval = 100ms;
    t->history.Start(settings, std::make_unique<HistoryWriter>(
                                   location_, [](const std::string&) {}, options));
  }
  void Connected(sim::SimOptions options = Quiet()) {
    StartSim(options);
    ASSERT_TRUE(Connect());
    sim->ClearTranscript();
    ui.messages.clear();
  }
  // The sets of the default controller, oldest first, and the events, once all is stored.
  std::vector<StoredSet> Sets() {
    EXPECT_EQ(t->history.Writer()->Flush(30s).neither, 0);
    return StoredSetsOf(location_, kDefaultSerialNumber);
  }
  std::vector<std::string> EventTexts() {
    EXPECT_EQ(t->history.Writer()->Flush(30s).neither, 0);
    HistoryStore store(location_);
    std::vector<EventRow> rows;
    EXPECT_TRUE(store.Events(std::nullopt, rows).ok());
    std::vector<std::string> out;
    for (const EventRow& r : rows) out.push_back(r.event.text);
    return out;
  }
  static bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // The messages that name the half-written set.
  std::vector<RecordingUserInterface::Message> IncompleteBoxes() const {
    std::vector<RecordingUserInterface::Message> out;
    for (const auto& m : ui.messages)
      if (m.text.find(kIncompleteSetText) != std::string::npos) out.push_back(m);
    return out;
  }

  DatabaseLocation location_;
  std::unique_ptr<WriteSafety> safety_;
};

// --- a write that stops part-way ------------------------------------------------------------

struct PartWayCase {
  const char* name;
  bool readFirst;                  // a Read before the edit, whose set the history holds
  std::vector<MsgAnswer> answers;  // to the boxes that name the half-written set, in order
  int mendAt;                      // the line mends while this box is shown (1-based; 0 never)
  enum class Ends { Written, PutBack, HalfWritten } ends;
  const char* putBackName;  // what the set put back is named
};

class PartWayWrite : public WriteSafetyTest, public ::testing::WithParamInterface<PartWayCase> {};

TEST_P(PartWayWrite, IsSaidPlainlyAndMendedThroughTheOrdinaryWrite) {
  const PartWayCase& c = GetParam();
  StartHistory();
  sim::SimOptions options = Quiet();
  options.badCell = kBadCell;
  Connected(options);
  const Memory found = sim->Memory();
  Unlock(5);
  if (c.readFirst) {
    ASSERT_EQ(t->controller.Readdatafromcontroller1Click().result, ReadOutcome::Result::Ok);
    t->image[10] = static_cast<uint8_t>(t->image[10] + 3);
    t->image[kBadCell] = static_cast<uint8_t>(t->image[kBadCell] ^ 2);
    t->image.paramsModified = 1;
  } else {
    LoadSet('7', kDefaultSerialNumber);
  }
  const ImageBytes wanted = t->image.bytes;
  ui.messages.clear();

  // Each box naming the half-written set takes the next scripted answer; the put-back's own
  // question about the unsaved edits is answered Ja.
  int shown = 0;
  ui.onMessage = [&](const RecordingUserInterface::Message& m) {
    if (m.text.find(kIncompleteSetText) == std::string::npos) return;
    ++shown;
    ui.answers.clear();
    ui.answers.push_back(c.answers.at(static_cast<size_t>(shown - 1)));
    ui.answers.push_back(MsgAnswer::Yes);
    if (shown == c.mendAt) sim->SetBadCell(-1);
  };
  const WriteOutcome last = t->controller.Writedatatocontroller1Click();
  ui.onMessage = nullptr;

  // The write's own message first, then the sentence with the ways out in the same box.
  const auto boxes = IncompleteBoxes();
  ASSERT_EQ(boxes.size(), c.answers.size());
  ASSERT_GE(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, kRetryText);
  EXPECT_EQ(ui.messages[1].text.rfind(std::string("\n") + kIncompleteSetText + ".", 0), 0u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.buttons, MsgButtons::YesNoCancel);
    EXPECT_NE(box.text.find("Ja: die Parameter noch einmal schreiben"), std::string::npos);
    EXPECT_NE(box.text.find(std::string("Nein: den Satz von vorher zurückschreiben (") +
                            c.putBackName + ")"),
              std::string::npos)
        << box.text;
  }

  const Memory now = sim->Memory();
  switch (c.ends) {
    case PartWayCase::Ends::Written:
      EXPECT_EQ(last.result, WriteOutcome::Result::Verified);
      // The check byte is the Write's own.
      EXPECT_TRUE(BytesMatch(wanted, now, 0, 44, "wanted"));
      EXPECT_TRUE(ImageMatches(now, 0, 45));
      break;
    case PartWayCase::Ends::PutBack:
      EXPECT_EQ(last.result, WriteOutcome::Result::Verified);
      // The controller holds what it held before the first write, through a load as a file.
      EXPECT_TRUE(BytesMatch(found, now, 0, 45, "found"));
      EXPECT_TRUE(ImageMatches(found, 0, 45));
      EXPECT_EQ(t->state.openDialogFileName, c.putBackName);
      EXPECT_EQ(t->state.saveDialogFileName,
                "1234_" + LocalDate(NowUtc()) + "_" + c.putBackName + ".par");
      break;
    case PartWayCase::Ends::HalfWritten:
      EXPECT_EQ(last.result, WriteOutcome::Result::Failed);
      EXPECT_TRUE(BytesMatch(wanted, now, 0, kBadCell, "wanted"));
      EXPECT_TRUE(BytesMatch(found, now, kBadCell + 1, 45 - kBadCell - 1, "found"));
      break;
  }

  // The sets: the last as-left is what the controller holds; each failure is on record.
  const std::vector<StoredSet> sets = Sets();
  ASSERT_FALSE(sets.empty());
  const StoredSet& asLeft = sets.back();
  EXPECT_EQ(KindName(asLeft.kind), std::string("as-left"));
  // (The failed address is stored as it was before, not as its read-back found it.)
  EXPECT_TRUE(BytesMatch(asLeft.image, now, 0, kBadCell, "as-left"));
  EXPECT_TRUE(BytesMatch(asLeft.image, now, kBadCell + 1, 45 - kBadCell - 1, "as-left"));
  EXPECT_EQ(asLeft.checkOk, c.ends != PartWayCase::Ends::HalfWritten);
  const std::vector<std::string> events = EventTexts();
  EXPECT_EQ(std::count(events.begin(), events.end(), kIncompleteSetText),
            static_cast<long>(c.answers.size()));
}

const PartWayCase kPartWayCases[] = {
    {"WriteAgain", true, {MsgAnswer::Yes}, 1, PartWayCase::Ends::Written, "as-found"},
    {"PutBackTheHeldRead", true, {MsgAnswer::No}, 1, PartWayCase::Ends::PutBack, "as-found"},
    {"PutBackTheBeforeWriteSet",
     false,
     {MsgAnswer::No},
     1,
     PartWayCase::Ends::PutBack,
     "before-write"},
    // A second failure still offers the set from before the first write, not the half one.
    {"AgainFailsThenPutBack",
     false,
     {MsgAnswer::Yes, MsgAnswer::No},
     2,
     PartWayCase::Ends::PutBack,
     "before-write"},
    {"LeaveIt", true, {MsgAnswer::Cancel}, 0, PartWayCase::Ends::HalfWritten, "as-found"},
};
INSTANTIATE_TEST_SUITE_P(Choices, PartWayWrite, ::testing::ValuesIn(kPartWayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteSafetyTest, WithoutASetFromBeforeOnlyWritingAgainIsOffered) {
  // No history: nothing is known of the controller before the write.
  sim::SimOptions options = Quiet();
  options.badCell = kBadCell;
  Connected(options);
  Unlock(5);
  LoadSet('7', kDefaultSerialNumber);
  ui.answers = {MsgAnswer::No};
  EXPECT_EQ(t->controller.Writedatatocontroller1Click().result, WriteOutcome::Result::Failed);
  const auto boxes = IncompleteBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(boxes[0].text.find("zurückschreiben"), std::string::npos);
  EXPECT_NE(boxes[0].text.find("Nein: den TAL-VENA so lassen"), std::string::npos);
}

TEST_F(WriteSafetyTest, AWriteRefusedBeforeAnyByteWentOutIsNoPartWayWrite) {
  StartHistory();
  Connected();
  Unlock(5);
  LoadSet('6', kDefaultSerialNumber);
  EXPECT_EQ(t->controller.Writedatatocontroller1Click().result,
            WriteOutcome::Result::VersionMismatch);
  EXPECT_TRUE(IncompleteBoxes().empty());
}

TEST_F(WriteSafetyTest, WithoutQuestionsThePartWayWriteIsOnlySaid) {
  // As talvenactl runs it: the sentence, no choice, nothing written after it.
  StartHistory();
  sim::SimOptions options = Quiet();
  options.badCell = kBadCell;
  Connected(options);
  safety_->offerRepair = false;
  Unlock(5);
  LoadSet('7', kDefaultSerialNumber);
  EXPECT_EQ(t->controller.Writedatatocontroller1Click().result, WriteOutcome::Result::Failed);
  const auto boxes = IncompleteBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
  EXPECT_EQ(boxes[0].text, std::string("\n") + kIncompleteSetText + ".");
}

// --- CONFIRM=1 -----------------------------------------------------------------------------------

TEST_F(WriteSafetyTest, BeforeAWriteTheRowsThatChangeAreListedAndTheAnswerRecorded) {
  StartHistory();
  Connected();
  safety_->confirm = true;
  Unlock(5);
  const Memory found = sim->Memory();
  // No read before: the history reads the controller. The image has another serial number,
  // which the write keeps from the controller at level 5, so it is no change.
  LoadSet('7', 999);

  for (const MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
    SCOPED_TRACE(answer == MsgAnswer::Yes ? "Ja" : "Nein");
    ui.messages.clear();
    ui.answers = {answer};
    const WriteOutcome out = t->controller.Writedatatocontroller1Click();
    ASSERT_EQ(ui.messages.size(), 1u);
    const auto& box = ui.messages[0];
    EXPECT_EQ(box.buttons, MsgButtons::YesNo);
    EXPECT_EQ(box.text.rfind("\nBeim Schreiben ändert sich im TAL-VENA:\n", 0), 0u) << box.text;
    EXPECT_EQ(Count(box.text, " → "), 2) << box.text;
    EXPECT_NE(box.text.find("Parameter schreiben?"), std::string::npos);
    if (answer == MsgAnswer::No) {
      EXPECT_EQ(out.result, WriteOutcome::Result::Declined);
      EXPECT_EQ(sim->Memory(), found);
    } else {
      EXPECT_EQ(out.result, WriteOutcome::Result::Verified);
      EXPECT_TRUE(ImageMatches(sim->Memory(), 0, 45));
    }
  }
  const std::vector<std::string> events = EventTexts();
  EXPECT_TRUE(Has(events, "Schreiben nicht bestätigt"));
  EXPECT_TRUE(Has(events, "Schreiben bestätigt"));

  // Written: the held read is gone, the next write reads again and sees no change.
  ui.messages.clear();
  ui.answers = {MsgAnswer::No};
  t->controller.Writedatatocontroller1Click();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(
      ui.messages[0].text.rfind("\nBeim Schreiben ändert sich im TAL-VENA kein Parameter.", 0), 0u);
}

TEST_F(WriteSafetyTest, BeforeAnEraseTheCountersThatAreClearedAreListed) {
  StartHistory();
  Connected();
  safety_->confirm = true;
  Unlock(5);
  const Memory found = sim->Memory();

  ui.answers = {MsgAnswer::No};
  EXPECT_EQ(t->controller.Eraseerrorcounters1Click().result, EraseOutcome::Result::Declined);
  EXPECT_TRUE(BytesMatch(found, sim->Memory(), 64, 191, "found"));
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string listed = ui.messages[0].text;
  EXPECT_EQ(listed.rfind("\nDas Löschen setzt im TAL-VENA auf 0:\n", 0), 0u) << listed;
  // Every counter the simulator holds, the starts and the operating time among them.
  const std::vector<std::string> expected = EraseChanges(*t, *t->history.Before());
  EXPECT_GE(expected.size(), 3u);
  for (const std::string& line : expected) EXPECT_NE(listed.find(line), std::string::npos) << line;
  EXPECT_EQ(Count(listed, " → "), static_cast<int>(expected.size()));

  ui.messages.clear();
  ui.answers = {MsgAnswer::Yes};
  EXPECT_EQ(t->controller.Eraseerrorcounters1Click().result, EraseOutcome::Result::Erased);
  for (int a = 64; a <= 254; ++a) EXPECT_EQ(sim->Memory()[static_cast<size_t>(a)], 0);
  const std::vector<std::string> events = EventTexts();
  EXPECT_TRUE(Has(events, "Löschen nicht bestätigt"));
  EXPECT_TRUE(Has(events, "Löschen bestätigt"));
}

TEST_F(WriteSafetyTest, BeforeAResetTheRestartIsSaidAndANeinSendsNothing) {
  StartHistory();
  Connected();
  safety_->confirm = true;
  ui.answers = {MsgAnswer::No};
  const ResetOutcome declined = t->controller.Reser1Click();
  EXPECT_TRUE(declined.declined);
  EXPECT_FALSE(declined.sent);
  EXPECT_TRUE(Requests().empty());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "\nDer TAL-VENA startet neu.\n\nReset ausführen?");

  ui.answers = {MsgAnswer::Yes};
  EXPECT_TRUE(t->controller.Reser1Click().sent);
  EXPECT_FALSE(Requests().empty());
  const std::vector<std::string> events = EventTexts();
  EXPECT_TRUE(Has(events, "Reset nicht bestätigt"));
  EXPECT_TRUE(Has(events, "Reset bestätigt"));
}

TEST_F(WriteSafetyTest, WithConfirmOffNothingIsAsked) {
  StartHistory();
  Connected();
  Unlock(5);
  // Not set here: read from the settings file, which has no CONFIRM.
  safety_->confirm.reset();
  ui.answers = {MsgAnswer::No, MsgAnswer::No, MsgAnswer::No};
  LoadSet('7', kDefaultSerialNumber);
  EXPECT_EQ(t->controller.Writedatatocontroller1Click().result, WriteOutcome::Result::Verified);
  EXPECT_EQ(t->controller.Eraseerrorcounters1Click().result, EraseOutcome::Result::Erased);
  EXPECT_TRUE(t->controller.Reser1Click().sent);
  EXPECT_TRUE(ui.messages.empty());
  for (const std::string& e : EventTexts()) EXPECT_EQ(e.find("bestätigt"), std::string::npos) << e;

  // CONFIRM=1 in the settings file counts from the next command on.
  const std::string ini = "[HISTORY]\nCONFIRM=1\n";
  WriteFile(dir_ / "TALVENATERM.ini", ini.data(), ini.size());
  ui.answers = {MsgAnswer::No};
  EXPECT_TRUE(t->controller.Reser1Click().declined);
}

// --- a visit end to end ----------------------------------------------------------------------

// Read, change two values, write: the controller differs from its as-found set in exactly those
// two rows. The as-found set loaded from the history and written back leaves the controller as
// it was found, and the new as-left set is the as-found set.
TEST_F(WriteSafetyTest, AStoredSetPutsBackExactlyWhatAWriteChanged) {
  StartHistory();
  Connected();
  Unlock(5);
  const Memory found = sim->Memory();
  ASSERT_EQ(t->controller.Readdatafromcontroller1Click().result, ReadOutcome::Result::Ok);
  t->image[16] = 90;  // "Max. Entladestrom [A]" 80 → 90
  t->image[10] = static_cast<uint8_t>(t->image[10] + 3);
  t->image.paramsModified = 1;
  ASSERT_EQ(t->controller.Writedatatocontroller1Click().result, WriteOutcome::Result::Verified);
  std::vector<StoredSet> sets = Sets();
  ASSERT_FALSE(sets.empty());
  ASSERT_EQ(sets.front().kind, SetKind::AsFound);
  const StoredSet asFound = sets.front();

  // talvenactl needs the port to itself.
  const auto diff = [&] {
    t->port.ClosePort();
    const ProgramResult r = RunInDirectory(
        dir_.Path(), "'" + std::string(TALVENA_BIN_DIR) + "/talvenactl' diff port:" + sim->Path() +
                         " history:" + std::to_string(asFound.id));
    EXPECT_EQ(t->port.OpenPort(sim->Path(), 19200, 8, 0, 0), kOpenConfigured);
    return r;
  };
  const ProgramResult changed = diff();
  EXPECT_EQ(changed.exit, 1) << changed.err;
  const std::vector<std::string> rows = SplitLines(changed.out);
  ASSERT_EQ(rows.size(), 2u) << changed.out;
  EXPECT_TRUE(rows[0].starts_with("14\tMax. Entladestrom [A]\t90\t80") ||
              rows[1].starts_with("14\tMax. Entladestrom [A]\t90\t80"))
      << changed.out;

  // "In das Bild laden", then the ordinary Write; the edits are let go.
  ui.answers = {MsgAnswer::Yes};
  HistoryStore store(location_);
  const std::optional<LoadOutcome> loaded = OpenStoredSet(*t, store, asFound.id);
  ASSERT_TRUE(loaded && loaded->Accepted());
  EXPECT_EQ(t->image.currentFileName, "history:" + std::to_string(asFound.id));
  // Save proposes a file name, not "history:ID".
  EXPECT_EQ(t->state.saveDialogFileName, "1234_" + LocalDate(asFound.time) + "_as-found.par");
  ASSERT_EQ(t->controller.Writedatatocontroller1Click().result, WriteOutcome::Result::Verified);
  EXPECT_EQ(sim->Memory(), found);
  sets = Sets();
  ASSERT_EQ(sets.back().kind, SetKind::AsLeft);
  EXPECT_EQ(sets.back().image, asFound.image);
  EXPECT_EQ(sets.back().sha256, asFound.sha256);

  const ProgramResult same = diff();
  EXPECT_EQ(same.exit, 0) << same.out << same.err;
}

}  // namespace
}  // namespace talvena::testing
