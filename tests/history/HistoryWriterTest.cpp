// The writer in trouble: a database that goes away, is locked, full, damaged or sits in a
// directory nobody may write. Nothing may be lost, and what waited arrives in order.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <filesystem>
#include <functional>
#include <mutex>

#include "core/Clock.h"
#include "history/HistoryWriter.h"
#include "tests/history/HistoryTestSupport.h"

namespace talvena::testing {
namespace {

// Every sample record carries this same time value, so records are told apart only by their text.
constexpr int64_t kT0 = 1797131045;
// Every failure status starts with this prefix, so the tests check the prefix and leave the rest,
// which names cause and place, to separate checks.
const std::string kNotStored = "Verlauf nicht gespeichert: ";

// The status texts a writer reported, in order.
class StatusLog {
 public:
  // The writer's worker may call this from its own thread, hence the lock. The lambda captures
  // this, so the log must outlive the writer, and every test declares it before the writer.
  HistoryWriter::StatusCallback Callback() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      texts_.push_back(text);
    };
  }
  // Hands back a copy taken under the lock, so a caller can iterate while the worker keeps
  // appending.
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  // A substring match over all texts so far, for checks whose exact wording depends on when the
  // failure hit.
  bool Any(const std::string& part) const {
    for (const std::string& t : Texts())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  // Mutable, so the const Texts() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Waits up to 30 s for a condition that the worker brings about in its own time.
bool WaitFor(const std::function<bool()>& condition) {
  // 1500 polls at 20 ms each give the 30 s.
  for (int i = 0; i < 1500; ++i) {
    if (condition()) return true;
    SleepMs(20);
  }
  // One last check after the final sleep, so a condition met during that sleep still counts.
  return condition();
}

// The event texts in the order the database got them.
std::vector<std::string> StoredTexts(const DatabaseLocation& location) {
  // Opens its own store on the location, apart from any writer.
  HistoryStore store(location);
  std::vector<EventRow> rows;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
  // void.
  EXPECT_TRUE(store.Events(std::nullopt, rows).ok());
  std::vector<std::string> texts;
  for (const EventRow& r : rows) texts.push_back(r.event.text);
  return texts;
}

// Both ends are included: Numbers(1, 3) gives "1", "2", "3", and Numbers(0, 60) gives 61 texts.
std::vector<std::string> Numbers(int from, int to) {
  std::vector<std::string> n;
  for (int i = from; i <= to; ++i) n.push_back(std::to_string(i));
  return n;
}

// A 100 ms retry and short timeouts let the writer give up on a locked or absent database quickly
// and retry often within WaitFor's 30 s.
HistoryWriter::Options Quick(const std::string& spool) {
  HistoryWriter::Options options;
  options.spoolPath = spool;
  options.retryInterval = std::chrono::milliseconds(100);
  options.store.busyTimeoutMs = 100;
  options.store.connectTimeoutS = 2;
  return options;
}

// Runs `body` in a child process (which may drop its privileges or limit its file size);
// the child's report is "" when all went well.
std::string InChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    // body runs only in the child, so setuid or a file-size limit never reaches the test process.
    const std::string report = body();
    if (write(pipeFds[1], report.data(), report.size()) < 0) _exit(3);
    // _exit skips the atexit handlers and static destructors copied from the parent, so the child
    // runs no cleanup that belongs to the test process.
    _exit(report.empty() ? 0 : 1);
  }
  // The parent closes its write end, so read returns 0 once the child exits and the loop below
  // ends.
  close(pipeFds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // For example, SIGXFSZ would land here if a child hit its file-size limit without ignoring the
  // signal.
  if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  // A non-zero exit with nothing written, such as exit code 3 after a failed write, still counts
  // as failure.
  if (WEXITSTATUS(status) != 0 && report.empty()) return "child failed";
  return report;
}

// gtest assertions in a forked child never reach the parent's results, so failures come back as
// the report text, for example "not held (flushed.neither == 2)".
#define CHILD_CHECK(condition, what)                                  \
  do {                                                                \
    if (!(condition)) return std::string(what) + " (" #condition ")"; \
  } while (0)

using WriterTest = EngineTest;
TALVENA_ON_BOTH_ENGINES(WriterTest);

TEST_P(WriterTest, StoresEverythingInTheOrderItCame) {
  StatusLog log;
  {
    HistoryWriter writer(location_, log.Callback(), Quick(dir_ / "TALVENATERM.spool"));
    for (int i = 1; i <= 30; ++i) {
      writer.Submit(SampleEvent(1234, kT0, std::to_string(i)));
      // Adds a set after events 10, 20 and 30, so 30 events plus 3 sets make the 33 stored
      // records.
      if (i % 10 == 0) writer.Submit(SampleSet(1234, SetKind::AsFound, kT0 + i));
    }
    const HistoryWriter::FlushResult flushed = writer.Flush(std::chrono::seconds(30));
    EXPECT_EQ(flushed.stored, 33);
    EXPECT_EQ(flushed.spooled, 0);
    EXPECT_EQ(flushed.neither, 0);
    EXPECT_EQ(writer.Status(), "");
  }
  // Only event texts are collected, so the three sets do not show here.
  EXPECT_EQ(StoredTexts(location_), Numbers(1, 30));
  // Nothing went wrong, so the callback was never called.
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "TALVENATERM.spool"));
}

TEST_P(WriterTest, ADatabaseThatGoesAwayLosesNothing) {
  // A history on a share that disappears and comes back, or a server stopped and started.
  const DatabaseOutage outage = PrepareOutage(dir_, location_, server_);
  // Restarts the server when the scope ends, even after a failed ASSERT, so later tests find it
  // running again.
  struct Restore {
    std::function<void()> run;
    ~Restore() { run(); }
  } restore{[&] {
    if (server_) server_->Start();
  }};

  StatusLog log;
  const std::string spoolPath = dir_ / "TALVENATERM.spool";
  HistoryWriter writer(location_, log.Callback(), Quick(spoolPath));
  writer.Submit(SampleEvent(1, kT0, "1"));
  writer.Submit(SampleEvent(1, kT0, "2"));
  // ASSERT, so the outage below only starts once both records are in.
  ASSERT_EQ(writer.Flush(std::chrono::seconds(30)).stored, 2);

  outage.takeAway();
  for (int i = 3; i <= 5; ++i) writer.Submit(SampleEvent(1, kT0, std::to_string(i)));
  HistoryWriter::FlushResult flushed = writer.Flush(std::chrono::seconds(30));
  // The counts add up over the writer's whole life: the 2 stored before the outage are still
  // counted, and the 3 new records were spooled.
  EXPECT_EQ(flushed.stored, 2);
  EXPECT_EQ(flushed.spooled, 3);
  EXPECT_EQ(flushed.neither, 0);
  const std::string status = writer.Status();
  EXPECT_TRUE(status.starts_with(kNotStored + "Datenbank nicht erreichbar")) << status;
  EXPECT_TRUE(status.ends_with("; gesichert in " + spoolPath)) << status;
  // Another program (the external logger) spools its record meanwhile.
  std::string error;
  // A separate spool object appends "6" behind the 3 to 5 the writer spooled; "7" goes to the
  // writer afterwards, so 1 to 7 in order needs the file delivered in its own order before the
  // writer's own records.
  ASSERT_TRUE(HistorySpool(spoolPath).Append({SampleEvent(1, kT0, "6")}, error)) << error;
  writer.Submit(SampleEvent(1, kT0, "7"));

  outage.bringBack();
  // The worker's own retry brings the records in, not Flush.
  ASSERT_TRUE(WaitFor([&] { return writer.Status().empty(); })) << writer.Status();
  flushed = writer.Flush(std::chrono::seconds(30));
  EXPECT_EQ(flushed.neither, 0);
  EXPECT_EQ(StoredTexts(location_), Numbers(1, 7));
  EXPECT_FALSE(HistorySpool(spoolPath).HasRecords());
  // One text when it went wrong, one when all was stored again.
  const std::vector<std::string> texts = log.Texts();
  // Exactly two callbacks: repeated failed retries during the outage report nothing new, so the
  // text is sent only when it changes.
  ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0], status);
  EXPECT_EQ(texts[1], "");
}

TEST(SqliteWriter, ALockedFileIsSpooledAndDeliveredWhenReleased) {
  TempDir dir;
  DatabaseLocation location;
  location.path = dir / "TALVENATERM.db";
  StatusLog log;
  HistoryWriter writer(location, log.Callback(), Quick(dir / "TALVENATERM.spool"));
  writer.Submit(SampleEvent(1, kT0, "1"));
  ASSERT_EQ(writer.Flush(std::chrono::seconds(30)).stored, 1);

  // Another program holds the file in the middle of a long write.
  {
    // A separately named Qt connection, so its lock does not come from the writer's own
    // connection.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "holder");
    other.setDatabaseName(QString::fromStdString(location.path));
    ASSERT_TRUE(other.open());
    QSqlQuery hold(other);
    // The exclusive transaction keeps the writer out; with busyTimeoutMs at 100 it gives up
    // quickly and spools.
    ASSERT_TRUE(hold.exec("BEGIN EXCLUSIVE"));
    writer.Submit(SampleEvent(1, kT0, "2"));
    writer.Submit(SampleEvent(1, kT0, "3"));
    const HistoryWriter::FlushResult flushed = writer.Flush(std::chrono::seconds(30));
    EXPECT_EQ(flushed.spooled, 2);
    EXPECT_EQ(writer.Status(),
              kNotStored + "Datenbank gesperrt; gesichert in " + (dir / "TALVENATERM.spool"));
    ASSERT_TRUE(hold.exec("COMMIT"));
    other.close();
  }
  // Runs only after the block has destroyed every handle on "holder", as Qt requires before
  // removing a connection.
  QSqlDatabase::removeDatabase("holder");
  ASSERT_TRUE(WaitFor([&] { return writer.Status().empty(); })) << writer.Status();
  EXPECT_EQ(StoredTexts(location), Numbers(1, 3));
}

TEST(SqliteWriter, TheStatusClearsWhenAnotherProgramDeliveredTheSpool) {
  TempDir dir;
  std::filesystem::create_directory(dir / "share");
  DatabaseLocation location;
  location.path = dir / "share/TALVENATERM.db";
  HistoryWriter::Options options = Quick(dir / "TALVENATERM.spool");
  options.retryInterval = std::chrono::milliseconds(200);
  HistoryWriter writer(location, nullptr, options);
  writer.Submit(SampleEvent(1, kT0, "1"));
  ASSERT_EQ(writer.Flush(std::chrono::seconds(30)).stored, 1);
  // The rename takes the database away from the writer's path.
  std::filesystem::rename(dir / "share", dir / "away");
  writer.Submit(SampleEvent(1, kT0, "2"));
  ASSERT_EQ(writer.Flush(std::chrono::seconds(30)).spooled, 1);
  ASSERT_TRUE(writer.Status().starts_with(kNotStored)) << writer.Status();

  // talvenactl, run elsewhere with the history where it now is, delivers the spool.
  DatabaseLocation moved;
  moved.path = dir / "away/TALVENATERM.db";
  HistoryStore other(moved);
  const HistorySpool::Delivery d =
      HistorySpool(dir / "TALVENATERM.spool").Deliver([&](const Record& r) {
        // Another store, at the new path, empties the spool, and the writer never reaches a
        // database itself.
        return other.Store(r);
      });
  ASSERT_EQ(d.delivered, 1);
  // The status still clears once the spool holds nothing.
  EXPECT_TRUE(WaitFor([&] { return writer.Status().empty(); })) << writer.Status();
  EXPECT_EQ(StoredTexts(moved), Numbers(1, 2));
}

TEST(SqliteWriter, WhatAnEarlierRunSpooledGoesInFirst) {
  TempDir dir;
  DatabaseLocation location;
  location.path = dir / "TALVENATERM.db";
  std::string error;
  ASSERT_TRUE(HistorySpool(dir / "TALVENATERM.spool")
                  .Append({SampleEvent(1, kT0, "1"), SampleEvent(1, kT0, "2")}, error));
  StatusLog log;
  {
    HistoryWriter writer(location, log.Callback(), Quick(dir / "TALVENATERM.spool"));
    writer.Submit(SampleEvent(1, kT0, "3"));
    // 2 records from the spool plus 1 submitted give 3.
    EXPECT_EQ(writer.Flush(std::chrono::seconds(30)).stored, 3);
  }
  // The spooled 1 and 2 come before the new 3.
  EXPECT_EQ(StoredTexts(location), Numbers(1, 3));
  EXPECT_TRUE(log.Texts().empty());
}

TEST(SqliteWriter, ADamagedFileIsReportedAndANewOneTakesTheRecords) {
  TempDir dir;
  DatabaseLocation location;
  location.path = dir / "TALVENATERM.db";
  // 8192 filler bytes that do not make a valid database.
  std::ofstream(location.path) << std::string(8192, '\x5A');
  StatusLog log;
  {
    HistoryWriter writer(location, log.Callback(), Quick(dir / "TALVENATERM.spool"));
    writer.Submit(SampleEvent(1, kT0, "1"));
    // The record still goes in, into a new file at the same path.
    EXPECT_EQ(writer.Flush(std::chrono::seconds(30)).stored, 1);
  }
  const std::vector<std::string> texts = log.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(
      texts[0].starts_with("Verlaufsdatenbank " + location.path + " beschädigt, verschoben nach "))
      << texts[0];
  // Only the new record is there; whatever was in the damaged file is not.
  EXPECT_EQ(StoredTexts(location), Numbers(1, 1));
}

// A history in a directory the user may not write: with a spool elsewhere the records wait
// there; with the spool in the same directory they wait in memory and Flush says how many.
TEST(SqliteWriter, AReadOnlyDirectoryLosesNothing) {
  struct Case {
    const char* name;
    bool databaseExists;
    bool spoolWritable;
  };
  for (const Case c : {Case{"existing history, spool elsewhere", true, true},
                       Case{"new history, spool beside it", false, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string locked = dir / "ro";
    std::filesystem::create_directory(locked);
    DatabaseLocation location;
    location.path = locked + "/TALVENATERM.db";
    if (c.databaseExists) {
      HistoryStore store(location);
      ASSERT_TRUE(store.Store(SampleEvent(1, kT0, "0")).ok());
    }
    // In the second case the spool directory is the read-only one itself.
    const std::string spoolDir = c.spoolWritable ? dir / "rw" : locked;
    std::filesystem::create_directory(spoolDir);
    chmod(dir.Path().c_str(), 0755);
    chmod(spoolDir.c_str(), 0777);
    // Runs after the 0777 above, so in the second case the shared directory ends up 0555.
    chmod(locked.c_str(), 0555);
    if (c.databaseExists) chmod(location.path.c_str(), 0644);
    const std::string spoolPath = spoolDir + "/TALVENATERM.spool";

    const std::string report = InChild([&]() -> std::string {
      // Tests run as root, who may write anywhere: become nobody.
      CHILD_CHECK(setgid(65534) == 0 && setuid(65534) == 0, "cannot drop root");
      StatusLog log;
      HistoryWriter writer(location, log.Callback(), Quick(spoolPath));
      writer.Submit(SampleEvent(1, kT0, "1"));
      writer.Submit(SampleSet(1, SetKind::AsFound, kT0));
      // One second is enough, since nothing can be stored.
      const HistoryWriter::FlushResult flushed = writer.Flush(std::chrono::seconds(1));
      const std::string status = writer.Status();
      CHILD_CHECK(flushed.stored == 0, "stored into a read-only directory");
      CHILD_CHECK(status.starts_with(kNotStored + "Datenbank nicht erreichbar"), status);
      if (c.spoolWritable) {
        // 2 records: the event and the set.
        CHILD_CHECK(flushed.spooled == 2 && flushed.neither == 0, "not spooled");
        CHILD_CHECK(status.ends_with("; gesichert in " + spoolPath), status);
      } else {
        CHILD_CHECK(flushed.neither == 2, "not held");
        // The operating system's error text is part of the status, together with the count of
        // records held.
        CHILD_CHECK(
            status.find("Permission denied, 2 Einträge warten im Speicher") != std::string::npos,
            status);
      }
      return "";
    });
    EXPECT_EQ(report, "");
    if (c.spoolWritable) {
      // Back with rights, the next run delivers what the refused one spooled.
      chmod(locked.c_str(), 0755);
      HistoryWriter writer(location, nullptr, Quick(spoolPath));
      EXPECT_EQ(writer.Flush(std::chrono::seconds(30)).neither, 0);
      EXPECT_FALSE(HistorySpool(spoolPath).HasRecords());
      // "0" was stored before the refused run and "1" came from the spool; the set is not among
      // the event texts.
      EXPECT_EQ(StoredTexts(location), Numbers(0, 1));
    }
  }
}

// A full disk takes neither the database nor the spool: the records wait in memory and go
// in, all of them and in order, once there is room again.
TEST(SqliteWriter, AFullDiskKeepsTheRecordsInMemoryUntilThereIsRoom) {
  TempDir dir;
  DatabaseLocation location;
  location.path = dir / "TALVENATERM.db";
  {
    HistoryStore store(location);
    // Stores a record first, so the file exists and has a size for the limit.
    ASSERT_TRUE(store.Store(SampleEvent(1, kT0, "0")).ok());
  }
  const std::string spoolPath = dir / "TALVENATERM.spool";
  const std::string report = InChild([&]() -> std::string {
    // With the signal ignored, a write past the limit fails with an error instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    const auto size = static_cast<rlim_t>(std::filesystem::file_size(location.path));
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Kept so the limit can be raised again, since an unprivileged process may raise its soft
    // limit only up to the hard one.
    const rlim_t hard = limit.rlim_max;
    limit.rlim_cur = size;  // no file may grow past the history's present size
    CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");

    StatusLog log;
    HistoryWriter writer(location, log.Callback(), Quick(spoolPath));
    for (int i = 1; i <= 60; ++i)
      writer.Submit(SampleEvent(1, kT0, std::to_string(i) + " " + std::string(2000, 'v')));
    CHILD_CHECK(WaitFor([&] { return log.Any("Einträge warten im Speicher"); }),
                "never said the records wait in memory: " + writer.Status());
    CHILD_CHECK(writer.Status().starts_with(kNotStored), writer.Status());
    // The flush is short on purpose; while the limit holds, some records must still be waiting.
    CHILD_CHECK(writer.Flush(std::chrono::milliseconds(300)).neither > 0, "nothing held");

    limit.rlim_cur = hard;
    CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit back");
    CHILD_CHECK(WaitFor([&] { return writer.Status().empty(); }), writer.Status());
    const HistoryWriter::FlushResult flushed = writer.Flush(std::chrono::seconds(30));
    CHILD_CHECK(flushed.neither == 0, "still held");
    return "";
  });
  ASSERT_EQ(report, "");
  std::vector<std::string> texts = StoredTexts(location);
  // Cuts each text at its first blank, leaving only its number.
  for (std::string& t : texts) t = t.substr(0, t.find(' '));
  // All 61 numbers, 0 to 60, arrive in order.
  EXPECT_EQ(texts, Numbers(0, 60));
  EXPECT_FALSE(HistorySpool(spoolPath).HasRecords());
}

}  // namespace
}  // namespace talvena::testing
