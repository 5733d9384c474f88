// The service history as the terminal keeps it, against the simulated controller: what a
// Read, a Write and an Erase store, which reads the history adds to the line and which it
// does not, and a database that goes away in the middle of a session. On SQLite always, on
// a private MariaDB server when one is installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "session/PortConnection.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/session/TerminalTestSupport.h"

namespace talvena::testing {
namespace {

using namespace std::chrono_literals;

// The requests before the first raw command byte (the write prologue), where the snapshot
// read and the command's own reads of the serial number lie.
std::vector<Request> BeforePrologue(const std::vector<Request>& requests) {
  std::vector<Request> out;
  for (const Request& r : requests) {
    if (r.kind == Request::Raw) break;
    out.push_back(r);
  }
  return out;
}

// What a request is, without its time.
std::vector<std::array<int, 3>> Shape(const std::vector<Request>& requests) {
  std::vector<std::array<int, 3>> out;
  for (const Request& r : requests) out.push_back({r.kind, r.address, r.value});
  return out;
}

// The complete read of a '7' controller: the block with its check byte, the statistics.
const std::vector<int> kSnapshotReads = Concat(Range(0, 44), Range(64, 210));
const std::vector<int> kSerialReads = Range(0, 1);

class HistoryRecorderTest : public TerminalTest, public ::testing::WithParamInterface<Engine> {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    if (GetParam() == Engine::MariaDB) {
      server_ = MariaDbServer::Get();
      if (!server_) GTEST_SKIP() << MariaDbServer::Why();
      location_ = server_->NewDatabase();
    } else {
      location_.path = dir_ / "TALVENATERM.db";
    }
  }
  void TearDown() override {
    if (server_) server_->Start();
    TerminalTest::TearDown();
  }

  void StartHistory(bool snapshot = true) {
    HistorySettings settings;
    settings.database = location_;
    settings.technician = "Petra Nowak";
    settings.snapshot = snapshot;
    HistoryWriter::Options options;
    options.spoolPath = dir_ / "TALVENATERM.spool";
    options.retryInterval = 100ms;
    options.store.busyTimeoutMs = 100;
    options.store.connectTimeoutS = 2;
    t->history.Start(settings, std::make_unique<HistoryWriter>(
                                   location_,
                                   [this](const std::string& text) {
                                     std::lock_guard lock(statusMutex_);
                                     statusTexts_.push_back(text);
                                   },
                                   options));
  }
  std::vector<std::string> StatusTexts() {
    std::lock_guard lock(statusMutex_);
    return statusTexts_;
  }

  void Connected(sim::SimOptions options = Quiet()) {
    StartSim(options);
    ASSERT_TRUE(Connect());
    sim->ClearTranscript();
    ui.messages.clear();
  }

  // Waits until the writer has stored or spooled everything.
  HistoryWriter::FlushResult Flushed() {
    const HistoryWriter::FlushResult result = t->history.Writer()->Flush(30s);
    EXPECT_EQ(result.neither, 0);
    return result;
  }

  // The stored sets of a controller, oldest first, with their journals.
  std::vector<StoredSet> SetsOf(int serial) { return StoredSetsOf(location_, serial); }
  static std::vector<std::string> Kinds(const std::vector<StoredSet>& sets) {
    std::vector<std::string> out;
    for (const StoredSet& s : sets) out.push_back(KindName(s.kind));
    return out;
  }
  std::vector<HistoryEvent> Events() {
    HistoryStore store(location_);
    std::vector<EventRow> rows;
    EXPECT_TRUE(store.Events(std::nullopt, rows).ok());
    std::vector<HistoryEvent> out;
    for (const EventRow& r : rows) out.push_back(r.event);
    return out;
  }
  std::vector<std::string> EventTexts() {
    std::vector<std::string> out;
    for (const HistoryEvent& e : Events()) out.push_back(e.text);
    return out;
  }

  // The controller's memory over [start, start + count) against a stored image.
  static ::testing::AssertionResult Holds(const Image& image, const Memory& memory, int start,
                                          int count) {
    return BytesMatch(image, memory, start, count, "stored");
  }

  DatabaseLocation location_;
  MariaDbServer* server_ = nullptr;
  std::mutex statusMutex_;
  std::vector<std::string> statusTexts_;
};

using HistoryOnBothEngines = HistoryRecorderTest;
TALVENA_ON_BOTH_ENGINES(HistoryOnBothEngines);

// --- the usual visit: read, edit, write, erase ---------------------------------------------

TEST_P(HistoryOnBothEngines, ReadEditWriteAndEraseLeaveTheSetsTheJournalAndTheEvents) {
  StartHistory();
  Connected();
  const Memory found = sim->Memory();
  t->state.userNumber = 100;
  Unlock(5);

  const ReadOutcome read = t->controller.Readdatafromcontroller1Click();
  ASSERT_EQ(read.result, ReadOutcome::Result::Ok);
  ASSERT_TRUE(t->history.HeldRead());

  // An edit, then the write: the read is held, so nothing is read before it but the
  // write's own serial number.
  t->image[10] = static_cast<uint8_t>(t->image[10] + 1);
  t->image.paramsModified = 1;
  sim->ClearTranscript();
  const WriteOutcome write = t->controller.Writedatatocontroller1Click();
  ASSERT_EQ(write.result, WriteOutcome::Result::Verified);
  EXPECT_TRUE(ReadsInOrder(BeforePrologue(Requests()), kSerialReads, 1));
  EXPECT_FALSE(t->history.HeldRead());
  const Memory written = sim->Memory();

  const EraseOutcome erase = t->controller.Eraseerrorcounters1Click();
  ASSERT_EQ(erase.result, EraseOutcome::Result::Erased);
  Flushed();

  const std::vector<StoredSet> sets = SetsOf(kDefaultSerialNumber);
  ASSERT_EQ(Kinds(sets),
            (std::vector<std::string>{"as-found", "as-left", "before-erase", "after-erase"}));
  const StoredSet& asFound = sets[0];
  const StoredSet& asLeft = sets[1];
  const StoredSet& beforeErase = sets[2];
  const StoredSet& afterErase = sets[3];
  for (const StoredSet& s : sets) {
    EXPECT_EQ(s.versionCode, '7');
    EXPECT_EQ(s.revision, 17);
    EXPECT_EQ(s.user, 100);
    EXPECT_EQ(s.level, 5);
    EXPECT_EQ(s.technician, "Petra Nowak");
    EXPECT_EQ(s.host, HostName());
    EXPECT_EQ(s.sha256, ImageSha256(s.image));
    EXPECT_EQ(s.image[255], '7');
  }

  // As found: both blocks as the controller held them.
  EXPECT_TRUE(Holds(asFound.image, found, 0, 45));
  EXPECT_TRUE(Holds(asFound.image, found, 64, 147));
  EXPECT_TRUE(asFound.checkOk);
  EXPECT_EQ(asFound.outcome, "");
  EXPECT_FALSE(asFound.journal);

  // As left: the image as verified, which is the controller's, with the journal per address.
  EXPECT_TRUE(Holds(asLeft.image, written, 0, 45));
  EXPECT_TRUE(BytesMatch(asLeft.image, t->image.bytes, 0, 45, "terminal"));
  EXPECT_TRUE(Holds(asLeft.image, found, 64, 147));
  EXPECT_TRUE(asLeft.checkOk);
  EXPECT_EQ(asLeft.follows, asFound.key);
  ASSERT_TRUE(asLeft.journal);
  EXPECT_EQ(asLeft.journal->outcome, "geschrieben und geprüft");
  ASSERT_EQ(asLeft.journal->entries.size(), 45u);
  for (int a = 0; a < 45; ++a) {
    const JournalEntry& e = asLeft.journal->entries[static_cast<size_t>(a)];
    EXPECT_EQ(e.address, a);
    EXPECT_EQ(e.value, written[static_cast<size_t>(a)]) << "address " << a;
    EXPECT_EQ(e.readBack, e.value) << "address " << a;
    EXPECT_GE(e.attempts, 1);
    EXPECT_TRUE(e.ok);
  }

  // The counters before the erase, and after it: zero, as read back.
  EXPECT_TRUE(Holds(beforeErase.image, written, 0, 45));
  EXPECT_TRUE(Holds(beforeErase.image, found, 64, 147));
  EXPECT_NE(beforeErase.image[70] | beforeErase.image[71], 0);  // the simulator's starts
  EXPECT_EQ(afterErase.follows, beforeErase.key);
  EXPECT_TRUE(Holds(afterErase.image, sim->Memory(), 0, 255));
  for (int a = 64; a <= 254; ++a) EXPECT_EQ(afterErase.image[static_cast<size_t>(a)], 0);
  EXPECT_EQ(afterErase.outcome, "");

  const std::vector<HistoryEvent> events = Events();
  ASSERT_EQ(EventTexts(), (std::vector<std::string>{"Parameters read", "Parameters written: "}));
  for (const HistoryEvent& e : events) {
    EXPECT_EQ(e.serial, kDefaultSerialNumber);
    EXPECT_EQ(e.user, 100);
    EXPECT_EQ(e.level, 5);
    EXPECT_EQ(e.source, EventSource::Terminal);
    EXPECT_EQ(e.technician, "Petra Nowak");
    EXPECT_EQ(e.host, HostName());
  }
  EXPECT_TRUE(StatusTexts().empty()) << ::testing::PrintToString(StatusTexts());
}

// --- the snapshot before a write ---------------------------------------------------------------

TEST_P(HistoryOnBothEngines, AWriteWithoutAHeldReadReadsTheControllerFirstIntoScratch) {
  StartHistory();
  Connected();
  const Memory before = sim->Memory();
  LoadSet('7', kDefaultSerialNumber);
  Unlock(5);
  const ImageBytes loaded = t->image.bytes;

  const WriteOutcome write = t->controller.Writedatatocontroller1Click();
  ASSERT_EQ(write.result, WriteOutcome::Result::Verified);
  const std::vector<Request> r = Requests();
  EXPECT_TRUE(ReadsInOrder(BeforePrologue(r), Concat(kSnapshotReads, kSerialReads), 2));
  // The image written is the one loaded: the snapshot went elsewhere. Only what the write
  // itself changes differs: the controller's serial number and the check byte.
  for (int a = 2; a < 256; ++a) {
    if (a != 44) {
      EXPECT_EQ(t->image[a], loaded[static_cast<size_t>(a)]) << "address " << a;
    }
  }
  Flushed();

  const std::vector<StoredSet> sets = SetsOf(kDefaultSerialNumber);
  ASSERT_EQ(Kinds(sets), (std::vector<std::string>{"before-write", "as-left"}));
  EXPECT_TRUE(Holds(sets[0].image, before, 0, 45));
  EXPECT_TRUE(Holds(sets[0].image, before, 64, 147));
  EXPECT_EQ(sets[0].outcome, "");
  EXPECT_EQ(sets[1].follows, sets[0].key);
  EXPECT_TRUE(Holds(sets[1].image, sim->Memory(), 0, 45));
}

// Each of these leaves no complete read standing: the next Write reads the controller first.
TEST_P(HistoryRecorderTest, AHeldReadStopsCountingAfterWritesErasesResetsAndReconnects) {
  StartHistory();
  Connected();
  Unlock(5);
  const struct {
    const char* what;
    std::function<void()> run;
    bool readAgain;
  } kCases[] = {
      {"nothing", [] {}, false},
      {"a write", [&] { t->controller.Writedatatocontroller1Click(); }, true},
      {"an erase", [&] { t->controller.Eraseerrorcounters1Click(); }, true},
      {"a reset", [&] { t->controller.Reser1Click(); }, true},
      {"the port opened again", [&] { ConnectPort(*t, sim->Path()); }, true},
      {"the controller lost",
       [&] {
         sim->SetSilent(true);
         ui.page = Page::Diagnostics;
         bool lost = false;
         for (int i = 0; i < 10 && !lost; ++i) lost = Tick().lost;
         EXPECT_TRUE(lost);
         sim->SetSilent(false);
       },
       true},
      // A write the controller refused wrote nothing: the read still stands.
      {"a refused write",
       [&] {
         const int version = t->image.imageVersion;
         t->image.imageVersion = '6';
         t->controller.Writedatatocontroller1Click();
         t->image.imageVersion = version;
       },
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Connect());
    ASSERT_EQ(t->controller.Readdatafromcontroller1Click().result, ReadOutcome::Result::Ok);
    c.run();
    ASSERT_TRUE(Connect());
    ui.page = Page::Parameters;
    sim->ClearTranscript();
    ASSERT_EQ(t->controller.Writedatatocontroller1Click().result, WriteOutcome::Result::Verified);
    const std::vector<int> expected =
        c.readAgain ? Concat(kSnapshotReads, kSerialReads) : kSerialReads;
    EXPECT_TRUE(ReadsInOrder(BeforePrologue(Requests()), expected, c.readAgain ? 2 : 1));
  }
}

// The Write and the Erase go over the line exactly as without the history, after the
// snapshot read (and before the statistics read back after an erase); with snapshots off
// nothing at all is added.
TEST_P(HistoryRecorderTest, TheSequencesStayAsTheyAreBesideTheHistorysReads) {
  enum class Mode { None, Snapshot, NoSnapshot };
  const auto run = [&](Mode mode, bool erase) {
    NewTerminal();
    if (mode != Mode::None) StartHistory(mode == Mode::Snapshot);
    Connected();
    LoadSet('7', kDefaultSerialNumber);
    Unlock(5);
    if (erase)
      t->controller.Eraseerrorcounters1Click();
    else
      t->controller.Writedatatocontroller1Click();
    return Requests();
  };
  const std::vector<int> statistics = Range(64, 210);
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "erase" : "write");
    // A transfer retried on a busy machine (00 00 00 beyond the sequence's own) adds
    // requests: the three runs are compared byte for byte when none of them needed one, and
    // they are tried again a few times before only the order of the reads is checked.
    std::vector<Request> plain, off, on;
    bool clean = false;
    for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
      plain = run(Mode::None, erase);
      off = run(Mode::NoSnapshot, erase);
      on = run(Mode::Snapshot, erase);
      const int wakeUps = CountKind(plain, Request::Zero);
      clean = CountKind(off, Request::Zero) == wakeUps &&
              CountKind(on, Request::Zero) == wakeUps + 1 + (erase ? 1 : 0);
    }
    const size_t prefix = 1 + kSnapshotReads.size();
    const size_t suffix = erase ? 1 + statistics.size() : 0;
    ASSERT_GE(on.size(), prefix + suffix);
    if (clean) {
      EXPECT_EQ(Shape(off), Shape(plain));
      const std::vector<Request> middle(on.begin() + static_cast<long>(prefix),
                                        on.end() - static_cast<long>(suffix));
      EXPECT_EQ(Shape(middle), Shape(plain));
      EXPECT_EQ(
          ReadAddresses(std::vector<Request>(on.begin(), on.begin() + static_cast<long>(prefix))),
          kSnapshotReads);
      if (erase) {
        EXPECT_EQ(
            ReadAddresses(std::vector<Request>(on.end() - static_cast<long>(suffix), on.end())),
            statistics);
      }
    } else {
      EXPECT_TRUE(ReadsInOrder(BeforePrologue(on), kSnapshotReads, -1));
      if (erase) {
        EXPECT_TRUE(ReadsInOrder(on, Concat(kSnapshotReads, statistics), -1));
      }
    }
  }
}

// --- what else is stored ------------------------------------------------------------------

TEST_P(HistoryRecorderTest, FailedAndRefusedWritesAreStoredWithTheirOutcome) {
  StartHistory();
  sim::SimOptions options = Quiet();
  options.badCell = 20;  // takes the byte written, keeps it with bit 0 inverted
  Connected(options);
  const Memory before = sim->Memory();
  Unlock(5);

  // Refused: the set is for another version. Nothing is written; the controller stays as
  // the snapshot found it.
  LoadSet('6', kDefaultSerialNumber);
  ASSERT_EQ(t->controller.Writedatatocontroller1Click().result,
            WriteOutcome::Result::VersionMismatch);
  // Failed: the write stops at the bad cell, which leaves the controller partly written.
  LoadSet('7', kDefaultSerialNumber);
  const WriteOutcome failed = t->controller.Writedatatocontroller1Click();
  ASSERT_EQ(failed.result, WriteOutcome::Result::Failed);
  ASSERT_EQ(failed.failedAddress, 20);
  Flushed();

  const std::vector<StoredSet> sets = SetsOf(kDefaultSerialNumber);
  ASSERT_EQ(Kinds(sets), (std::vector<std::string>{"before-write", "as-left", "as-left"}));
  const StoredSet& refused = sets[1];
  EXPECT_EQ(refused.follows, sets[0].key);
  EXPECT_EQ(refused.outcome, "nicht geschrieben: Gerät V5, Parameter V4");
  EXPECT_EQ(refused.image, sets[0].image);
  ASSERT_TRUE(refused.journal);
  EXPECT_TRUE(refused.journal->entries.empty());

  // The refused write wrote nothing, so the first snapshot still stands for the second.
  const StoredSet& partly = sets[2];
  EXPECT_EQ(partly.follows, sets[0].key);
  EXPECT_EQ(partly.outcome, "Übertragungsfehler an Adresse 20: teilweise geschrieben");
  ASSERT_TRUE(partly.journal);
  EXPECT_EQ(partly.journal->outcome, partly.outcome);
  ASSERT_EQ(partly.journal->entries.size(), 21u);
  const JournalEntry& bad = partly.journal->entries.back();
  EXPECT_EQ(bad.address, 20);
  EXPECT_EQ(bad.value, t->image[20]);
  EXPECT_EQ(bad.readBack, t->image[20] ^ 1);
  EXPECT_FALSE(bad.ok);
  // What was verified is stored as written, the rest as the controller held it.
  EXPECT_TRUE(Holds(partly.image, sim->Memory(), 0, 20));
  EXPECT_TRUE(Holds(partly.image, before, 20, 25));
  EXPECT_FALSE(partly.checkOk);
}

TEST_P(HistoryRecorderTest, TheCountersBeforeAnEraseAreReadFreshAndTheBlockTakenFromTheRead) {
  StartHistory();
  Connected();
  Unlock(5);
  ASSERT_EQ(t->controller.Readdatafromcontroller1Click().result, ReadOutcome::Result::Ok);
  const Memory atRead = sim->Memory();
  // The controller counted on after the read.
  const auto counted = static_cast<uint8_t>(atRead[71] + 5);
  sim->SetMemoryByte(71, counted);
  sim->ClearTranscript();

  ASSERT_EQ(t->controller.Eraseerrorcounters1Click().result, EraseOutcome::Result::Erased);
  EXPECT_TRUE(ReadsInOrder(BeforePrologue(Requests()), Concat(Range(64, 210), kSerialReads), 2));
  Flushed();

  const std::vector<StoredSet> sets = SetsOf(kDefaultSerialNumber);
  ASSERT_EQ(Kinds(sets), (std::vector<std::string>{"as-found", "before-erase", "after-erase"}));
  EXPECT_EQ(sets[1].image[71], counted);
  EXPECT_TRUE(Holds(sets[1].image, atRead, 0, 45));
  EXPECT_EQ(sets[2].follows, sets[1].key);
  for (int a = 64; a <= 210; ++a) EXPECT_EQ(sets[2].image[static_cast<size_t>(a)], 0);
}

TEST_P(HistoryRecorderTest, ALevel100WriteOfAnotherSerialIsStoredUnderTheNewOneLinked) {
  StartHistory();
  Connected();
  Unlock(100);
  LoadSet('7', 4321);
  const WriteOutcome write = t->controller.Writedatatocontroller1Click();
  ASSERT_EQ(write.result, WriteOutcome::Result::Verified);
  ASSERT_EQ(sim->MemoryByte(0) * 256 + sim->MemoryByte(1), 4321);
  Flushed();

  const std::vector<StoredSet> old = SetsOf(kDefaultSerialNumber);
  const std::vector<StoredSet> now = SetsOf(4321);
  ASSERT_EQ(Kinds(old), std::vector<std::string>{"before-write"});
  ASSERT_EQ(Kinds(now), std::vector<std::string>{"as-left"});
  EXPECT_EQ(now[0].follows, old[0].key);
  EXPECT_EQ(now[0].serial, 4321);
}

TEST_P(HistoryRecorderTest, WithSnapshotsOffTheWriteAndEraseAreStoredWithoutReads) {
  StartHistory(false);
  Connected();
  Unlock(5);
  LoadSet('7', kDefaultSerialNumber);
  ASSERT_EQ(t->controller.Writedatatocontroller1Click().result, WriteOutcome::Result::Verified);
  ASSERT_EQ(t->controller.Eraseerrorcounters1Click().result, EraseOutcome::Result::Erased);
  Flushed();

  const std::vector<StoredSet> sets = SetsOf(kDefaultSerialNumber);
  ASSERT_EQ(Kinds(sets), (std::vector<std::string>{"as-left", "after-erase"}));
  EXPECT_EQ(sets[0].follows, "");
  EXPECT_TRUE(Holds(sets[0].image, sim->Memory(), 0, 45));
  // What the erase itself read back as 0.
  for (int a = 64; a <= 254; ++a) EXPECT_EQ(sets[1].image[static_cast<size_t>(a)], 0);
  EXPECT_EQ(sets[1].serial, kDefaultSerialNumber);
}

// Every event the log file gets, at every level, and a saved file as a set of its own.
TEST_P(HistoryRecorderTest, EventsAtEveryLevelAndSavedFiles) {
  StartHistory();
  Connected();
  const struct {
    int user;
    int level;
  } kCases[] = {{0, 0}, {21, 100}};
  for (const auto& c : kCases) {
    t->state.userNumber = c.user;
    Unlock(c.level);
    t->controller.Readdatafromcontroller1Click();
  }
  t->image[10] = static_cast<uint8_t>(t->image[10] + 1);
  ASSERT_TRUE(t->files.SaveParameterFile(dir_ / "kunde.par").saved);
  Flushed();

  const std::vector<HistoryEvent> events = Events();
  ASSERT_EQ(EventTexts(), (std::vector<std::string>{"Parameters read", "Parameters read",
                                                    "Parameter saved:" + dir_ / "kunde.par"}));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].user, kCases[i].user);
    EXPECT_EQ(events[i].level, kCases[i].level);
    EXPECT_EQ(events[i].serial, kDefaultSerialNumber);
  }
  const std::vector<StoredSet> sets = SetsOf(kDefaultSerialNumber);
  ASSERT_EQ(Kinds(sets), (std::vector<std::string>{"as-found", "as-found", "file"}));
  EXPECT_EQ(sets[2].image, t->image.bytes);
  EXPECT_FALSE(sets[2].checkOk);  // edited after the read: the next write sets the check byte
  EXPECT_EQ(sets[2].outcome, "Gespeichert als " + dir_ / "kunde.par");
  EXPECT_EQ(sets[2].level, 100);
}

// --- never in the way, never lost -------------------------------------------------------------

TEST_P(HistoryOnBothEngines, ADatabasePulledAwayDuringASessionLosesNothing) {
  const DatabaseOutage outage = PrepareOutage(dir_, location_, server_);
  StartHistory();
  Connected();
  Unlock(5);
  ASSERT_EQ(t->controller.Readdatafromcontroller1Click().result, ReadOutcome::Result::Ok);
  ASSERT_EQ(Flushed().stored, 2);

  outage.takeAway();
  t->image[10] = static_cast<uint8_t>(t->image[10] + 1);
  // The commands go on as if nothing had happened.
  ASSERT_EQ(t->controller.Writedatatocontroller1Click().result, WriteOutcome::Result::Verified);
  ASSERT_EQ(t->controller.Eraseerrorcounters1Click().result, EraseOutcome::Result::Erased);
  ASSERT_EQ(t->controller.Readdatafromcontroller1Click().result, ReadOutcome::Result::Ok);
  const HistoryWriter::FlushResult away = Flushed();
  EXPECT_EQ(away.stored, 2);
  EXPECT_EQ(away.spooled, 6);
  const std::string status = t->history.Writer()->Status();
  EXPECT_TRUE(status.starts_with("Verlauf nicht gespeichert: ")) << status;
  // The outage itself never stops anyone with a message box. (A transfer retried on a busy
  // machine may show its own message; that is the line's business, not the history's.)
  for (const std::string& text : ui.MessageTexts()) {
    EXPECT_EQ(text.find("Verlauf"), std::string::npos) << text;
    EXPECT_EQ(text.find("Datenbank"), std::string::npos) << text;
  }

  outage.bringBack();
  for (int i = 0; i < 1500 && !t->history.Writer()->Status().empty(); ++i) SleepMs(20);
  EXPECT_EQ(t->history.Writer()->Status(), "");
  Flushed();
  EXPECT_EQ(
      Kinds(SetsOf(kDefaultSerialNumber)),
      (std::vector<std::string>{"as-found", "as-left", "before-erase", "after-erase", "as-found"}));
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"Parameters read",
                                                    "Parameters written: ", "Parameters read"}));
  EXPECT_FALSE(HistorySpool(dir_ / "TALVENATERM.spool").HasRecords());
  const std::vector<std::string> texts = StatusTexts();
  // The text follows the reason (the file first read-only, then gone) and clears once.
  ASSERT_GE(texts.size(), 2u) << ::testing::PrintToString(texts);
  for (size_t i = 0; i + 1 < texts.size(); ++i)
    EXPECT_TRUE(texts[i].starts_with("Verlauf nicht gespeichert: ")) << texts[i];
  EXPECT_NE(std::find(texts.begin(), texts.end(), status), texts.end());
  EXPECT_EQ(texts.back(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, HistoryRecorderTest, ::testing::Values(Engine::SQLite),
                         EngineName);

}  // namespace
}  // namespace talvena::testing
