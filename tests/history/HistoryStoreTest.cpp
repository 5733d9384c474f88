// The store on both engines: what goes in comes back whole, in the right order, once.

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <filesystem>

#include "history/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"

namespace talvena::testing {
namespace {

constexpr int64_t kT0 = 1797131045;  // 2026-12-13T03:04:05Z

using StoreTest = EngineTest;
// Runs each TEST_P of the suite once per engine; EngineTest skips the MariaDB run when no server
// is available.
TALVENA_ON_BOTH_ENGINES(StoreTest);

TEST_P(StoreTest, AWriteWithItsJournalComesBackWhole) {
  HistoryStore store(location_);
  ASSERT_TRUE(store.Open().ok());
  // Opening a fresh location brings its schema up to the latest version.
  EXPECT_EQ(store.SchemaVersion(), HistoryStore::LatestSchemaVersion());

  // Different fill bytes give the three sets different images and digests.
  StoredSet found = SampleSet(1234, SetKind::AsFound, kT0, 0x21);
  StoredSet before = SampleSet(1234, SetKind::BeforeWrite, kT0 + 60, 0x22);
  StoredSet left = SampleSet(1234, SetKind::AsLeft, kT0 + 60, 0x23);
  // follows links the as-left set to the before-write set, and the read-back below checks that the
  // link survives.
  left.follows = before.key;
  left.checkOk = false;
  left.outcome = "Fehler beim Schreiben an Adresse 7";
  left.host = std::string(300, 'h');  // longer than the column: cut, not refused
  left.journal = WriteJournal{{{5, 3, 1, 3, true}, {6, 200, 3, 199, false}, {7, 0, 1, 0, true}},
                              "Schreibfehler an Adresse 6"};
  for (const StoredSet& s : {found, before, left}) ASSERT_TRUE(store.Store(s).ok()) << s.key;

  std::vector<SetSummary> sets;
  ASSERT_TRUE(store.SetsOf(1234, sets).ok());
  ASSERT_EQ(sets.size(), 3u);
  // Newest first; two sets of the same second in the order they were stored, newest first.
  EXPECT_EQ(sets[0].kind, SetKind::AsLeft);
  EXPECT_EQ(sets[1].kind, SetKind::BeforeWrite);
  EXPECT_EQ(sets[2].kind, SetKind::AsFound);
  EXPECT_FALSE(sets[0].checkOk);
  EXPECT_EQ(sets[2].time, kT0);
  EXPECT_EQ(sets[2].sha256, found.sha256);
  // 100 and 5 are the user and level that SampleSet gives every set.
  EXPECT_EQ(sets[2].user, 100);
  EXPECT_EQ(sets[2].level, 5);

  std::optional<StoredSet> back;
  // SetById looks a set up by the id from its summary; an ok status with an empty optional means
  // there is no such set.
  ASSERT_TRUE(store.SetById(sets[0].id, back).ok());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->key, left.key);
  EXPECT_EQ(back->follows, before.key);
  EXPECT_EQ(back->image, left.image);
  EXPECT_EQ(back->sha256, ImageSha256(left.image));
  EXPECT_EQ(back->technician, "Jürgen O'Neil");
  // The 300-character host comes back cut to its first 255 characters.
  EXPECT_EQ(back->host, std::string(255, 'h'));
  EXPECT_EQ(back->outcome, left.outcome);
  EXPECT_EQ(back->versionCode, 0x37);
  EXPECT_EQ(back->revision, 12);
  ASSERT_TRUE(back->journal.has_value());
  EXPECT_EQ(back->journal->outcome, "Schreibfehler an Adresse 6");
  ASSERT_EQ(back->journal->entries.size(), 3u);
  const JournalEntry& bad = back->journal->entries[1];
  EXPECT_EQ(bad.address, 6);
  EXPECT_EQ(bad.value, 200);
  EXPECT_EQ(bad.attempts, 3);
  EXPECT_EQ(bad.readBack, 199);
  EXPECT_FALSE(bad.ok);

  // A set stored without a journal comes back without one and with an empty follows, though back
  // still held the as-left set from the call before.
  ASSERT_TRUE(store.SetById(sets[2].id, back).ok());
  EXPECT_FALSE(back->journal.has_value());
  EXPECT_EQ(back->follows, "");
  // An id beyond every stored one is not an error: the call succeeds and empties back.
  ASSERT_TRUE(store.SetById(sets[0].id + 1000, back).ok());
  EXPECT_FALSE(back.has_value());

  std::optional<StoredSet> latest;
  // The latest set is the one listed first by SetsOf; for a serial that was never stored the call
  // succeeds with no value.
  ASSERT_TRUE(store.LatestSetOf(1234, latest).ok());
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->key, left.key);
  ASSERT_TRUE(store.LatestSetOf(4321, latest).ok());
  EXPECT_FALSE(latest.has_value());
}

TEST_P(StoreTest, ControllersKeepFirstAndLastSeenAndTheirSetCounts) {
  HistoryStore store(location_);
  // The later set is stored first, so first and last seen and the version must come from the times
  // of the sets, not from the order of storing.
  StoredSet late = SampleSet(1234, SetKind::AsFound, kT0 + 3600);
  StoredSet early = SampleSet(1234, SetKind::AsFound, kT0);
  early.versionCode = 0x36;
  early.revision = 9;
  StoredSet file = SampleSet(1234, SetKind::File, kT0 + 7200);
  file.revision = 0;  // a .par does not know the firmware revision
  // Unknown serial numbers are kept as they came, each on its own.
  for (const StoredSet& s : {late, early, file, SampleSet(0, SetKind::AsFound, kT0),
                             SampleSet(65535, SetKind::AsFound, kT0 + 1)})
    ASSERT_TRUE(store.Store(s).ok());

  std::vector<ControllerRow> rows;
  ASSERT_TRUE(store.Controllers(rows).ok());
  // Serials 0 and 65535 get a row each and 1234 sits between them, so the rows are ordered by
  // serial.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].serial, 0);
  EXPECT_EQ(rows[2].serial, 65535);
  const ControllerRow& c = rows[1];
  EXPECT_EQ(c.serial, 1234);
  // The file set counts too, and its time gives lastSeen.
  EXPECT_EQ(c.sets, 3);
  EXPECT_EQ(c.firstSeen, kT0);
  EXPECT_EQ(c.lastSeen, kT0 + 7200);
  EXPECT_EQ(c.versionCode, 0x37);  // from the newest set, not from the older one stored later
  EXPECT_EQ(c.revision, 12);       // the newest set without a revision keeps the known one
}

TEST_P(StoreTest, ARecordDeliveredTwiceIsStoredOnce) {
  HistoryStore store(location_);
  const StoredSet set = SampleSet(77, SetKind::AsFound, kT0);
  const HistoryEvent event = SampleEvent(77, kT0, "Parameters read");
  // Storing the same set and event again succeeds and adds nothing, since their keys are already
  // stored.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(store.Store(set).ok());
    ASSERT_TRUE(store.Store(event).ok());
  }
  // A second program delivering the same spool line meets the stored key too, also inside
  // a batch.
  HistoryStore other(location_);
  ASSERT_TRUE(other.Store(set).ok());
  // The batch mixes a set and an event that are already stored with the new set 78; the duplicates
  // must not make the batch fail, and 78 must still be stored.
  const std::vector<Record> batch = {set, SampleSet(78, SetKind::AsFound, kT0), event};
  ASSERT_TRUE(other.Store(std::span(batch)).ok());
  std::vector<SetSummary> sets;
  ASSERT_TRUE(store.SetsOf(77, sets).ok());
  EXPECT_EQ(sets.size(), 1u);
  std::vector<EventRow> events;
  // std::nullopt asks for the events of every controller.
  ASSERT_TRUE(store.Events(std::nullopt, events).ok());
  EXPECT_EQ(events.size(), 1u);
  std::vector<ControllerRow> rows;
  ASSERT_TRUE(store.Controllers(rows).ok());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sets, 1);
  EXPECT_EQ(rows[1].serial, 78);
}

TEST_P(StoreTest, EventsOldestFirstOptionallyByController) {
  HistoryStore store(location_);
  // The quote, semicolon and comment marker check that the text is stored as data and returned
  // exactly as given.
  HistoryEvent logger =
      SampleEvent(1234, kT0 + 5, "Parameters written: C:\\sets\\a'; DROP TABLE events;--");
  logger.source = EventSource::Logger;
  logger.level.reset();
  // The events are stored out of time order; the results come back sorted by time: serial 99 at
  // kT0, the logger event at +5, then the read at +10.
  ASSERT_TRUE(store.Store(SampleEvent(1234, kT0 + 10, "Parameters read")).ok());
  ASSERT_TRUE(store.Store(logger).ok());
  ASSERT_TRUE(store.Store(SampleEvent(99, kT0, "Parameter saved:x.par")).ok());

  std::vector<EventRow> all, one;
  ASSERT_TRUE(store.Events(std::nullopt, all).ok());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].event.serial, 99);
  EXPECT_EQ(all[1].event.text, logger.text);
  EXPECT_EQ(all[1].event.source, EventSource::Logger);
  EXPECT_FALSE(all[1].event.level.has_value());
  EXPECT_EQ(all[2].event.level, 100);
  EXPECT_EQ(all[2].event.technician, "Jürgen");
  // Given a serial, only that controller's events come back, still oldest first.
  ASSERT_TRUE(store.Events(1234, one).ok());
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].event.time, kT0 + 5);
  EXPECT_EQ(one[1].event.text, "Parameters read");
}

TEST_P(StoreTest, MigrationsRunOnceAndANewerSchemaIsLeftAlone) {
  {
    HistoryStore store(location_);
    // The first store creates the schema, and the second open must find it at the latest version
    // with the stored set still there.
    ASSERT_TRUE(store.Store(SampleSet(5, SetKind::AsFound, kT0)).ok());
  }
  {
    HistoryStore again(location_);
    ASSERT_TRUE(again.Open().ok());
    EXPECT_EQ(again.SchemaVersion(), HistoryStore::LatestSchemaVersion());
    std::vector<SetSummary> sets;
    ASSERT_TRUE(again.SetsOf(5, sets).ok());
    EXPECT_EQ(sets.size(), 1u);
  }
  // A later program has moved the schema on: this one stores nothing into it.
  const std::string newer = "INSERT INTO schema_version (version, applied_at) VALUES (" +
                            std::to_string(HistoryStore::LatestSchemaVersion() + 1) + ", 0)";
  // A version row one past the latest is written beside the store, through a separate Qt
  // connection for SQLite or through the server's SQL for MariaDB.
  if (IsSqlite()) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "migration-test");
    db.setDatabaseName(QString::fromStdString(location_.path));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(QSqlQuery(db).exec(QString::fromStdString(newer)));
    db.close();
  } else {
    ASSERT_TRUE(server_->Sql("USE " + location_.database + "; " + newer));
  }
  // Called after the block, once the db handle has gone, because Qt warns about removing a
  // connection that is still in use.
  QSqlDatabase::removeDatabase("migration-test");
  HistoryStore later(location_);
  // A schema newer than this program knows is refused with a message naming both versions.
  const StoreStatus status = later.Store(SampleSet(5, SetKind::AsFound, kT0 + 1));
  EXPECT_EQ(status.failure, Failure::Refused);
  EXPECT_EQ(status.message, "Datenbank hat Schema " +
                                std::to_string(HistoryStore::LatestSchemaVersion() + 1) +
                                ", dieses Programm kennt nur bis " +
                                std::to_string(HistoryStore::LatestSchemaVersion()));
}

TEST_P(StoreTest, BackupCopiesAnSqliteHistoryAndPointsAServerToItsDumpTool) {
  HistoryStore store(location_);
  ASSERT_TRUE(store.Store(SampleSet(5, SetKind::AsFound, kT0)).ok());
  // The fixture's temporary directory starts empty, so the first backup writes a new file.
  const std::string copy = dir_ / "backup.db";
  const StoreStatus status = store.Backup(copy);
  // A server history is not copied: the call is refused and the message names mariadb-dump.
  if (!IsSqlite()) {
    EXPECT_EQ(status.failure, Failure::Refused);
    EXPECT_NE(status.message.find("mariadb-dump"), std::string::npos) << status.message;
    return;
  }
  ASSERT_TRUE(status.ok()) << status.message;
  // A location with only a path set opens the copy as SQLite, the same way EngineTest sets up its
  // SQLite runs.
  DatabaseLocation copied;
  copied.path = copy;
  HistoryStore fromCopy(copied);
  std::vector<SetSummary> sets;
  ASSERT_TRUE(fromCopy.SetsOf(5, sets).ok());
  EXPECT_EQ(sets.size(), 1u);
  // An existing file is never written over.
  const StoreStatus again = store.Backup(copy);
  EXPECT_EQ(again.failure, Failure::Refused);
  // A second backup to the same path is refused, with a message naming that path.
  EXPECT_EQ(again.message, copy + " gibt es schon");
}

TEST(MariaDBStore, AUserWithDataRightsOnlyStoresIntoAPreparedSchema) {
  MariaDbServer* server = MariaDbServer::Get();
  if (!server) GTEST_SKIP() << MariaDbServer::Why();
  // Opening once as the database's owner creates the schema before the limited user exists.
  const DatabaseLocation owner = server->NewDatabase();
  {
    HistoryStore store(owner);
    ASSERT_TRUE(store.Open().ok());
  }
  // The terminal user gets only SELECT, INSERT and UPDATE, so its Store must succeed without
  // creating or changing any tables.
  ASSERT_TRUE(
      server->Sql("CREATE USER 'terminal'@'localhost' IDENTIFIED BY 'nur-daten';"
                  " GRANT SELECT, INSERT, UPDATE ON " +
                  owner.database + ".* TO 'terminal'@'localhost';"));
  DatabaseLocation terminal = owner;
  terminal.user = "terminal";
  // Clearing passwordFile makes the password come from TALVENA_DB_PASSWORD, which is set on the
  // next line.
  terminal.passwordFile.clear();
  setenv("TALVENA_DB_PASSWORD", "nur-daten", 1);
  HistoryStore store(terminal);
  const StoreStatus status = store.Store(SampleSet(5, SetKind::AsFound, kT0));
  // Unset right after the store, so the password cannot leak into the checks below or into other
  // tests.
  unsetenv("TALVENA_DB_PASSWORD");
  EXPECT_TRUE(status.ok()) << status.message;
  std::vector<SetSummary> sets;
  ASSERT_TRUE(store.SetsOf(5, sets).ok());
  EXPECT_EQ(sets.size(), 1u);

  // A wrong password or a database that is not there says so.
  setenv("TALVENA_DB_PASSWORD", "falsch", 1);
  HistoryStore wrong(terminal);
  StoreStatus refused = wrong.Open();
  // The message must start with the refusal and the URL of the user who was refused.
  EXPECT_TRUE(
      refused.message.starts_with("Zugriff auf die Datenbank verweigert (mysql://terminal@"))
      << refused.message;
  unsetenv("TALVENA_DB_PASSWORD");
  DatabaseLocation missing = owner;
  missing.database = "gibtsnicht";
  HistoryStore none(missing);
  refused = none.Open();
  // A database that does not exist may be reported as access denied or as missing, so both
  // messages are accepted.
  EXPECT_TRUE(refused.message.starts_with("Zugriff auf die Datenbank verweigert") ||
              refused.message.starts_with("Datenbank gibt es nicht"))
      << refused.message;
}

TEST(SqliteStore, ADamagedFileIsMovedAsideAndANewOneMade) {
  struct Case {
    const char* name;
    void (*damage)(const std::string& path);
  };
  const Case cases[] = {
      {"not a database",
       [](const std::string& path) {
         // Replaces the whole file with plain text.
         std::ofstream(path, std::ios::trunc) << "kein SQLite, sondern Text\n"
                                              << std::string(5000, 'x');
       }},
      {"a page overwritten",
       [](const std::string& path) {
         // Overwrites the 4096 bytes that start at offset 4096 and leaves the start of the file as
         // it was.
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4096);
         const std::string junk(4096, '\xA5');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DatabaseLocation location;
    location.path = dir / "TALVENATERM.db";
    {
      HistoryStore store(location);
      ASSERT_TRUE(store.Store(SampleSet(5, SetKind::AsFound, kT0)).ok());
    }
    c.damage(location.path);
    // The damaged bytes are kept so the moved-aside file can be compared with them.
    const std::string damaged = ReadFile(location.path);

    HistoryStore store(location);
    // The store succeeds despite the damage, because the damaged file is moved aside and a new one
    // created.
    const StoreStatus status = store.Store(SampleSet(6, SetKind::AsFound, kT0));
    ASSERT_TRUE(status.ok()) << status.message;
    const std::string notice = store.TakeNotice();
    const std::string prefix = "Verlaufsdatenbank " + location.path +
                               " beschädigt, verschoben nach " + location.path + ".beschaedigt-";
    ASSERT_TRUE(notice.starts_with(prefix)) << notice;
    EXPECT_TRUE(notice.ends_with("; neue Datenbank angelegt")) << notice;
    // The moved path is cut out between "nach " and the first ';', since the test does not fix the
    // suffix after ".beschaedigt-".
    const std::string moved =
        notice.substr(notice.find("nach ") + 5, notice.find(';') - notice.find("nach ") - 5);
    // The moved file holds exactly the damaged bytes.
    EXPECT_EQ(ReadFile(moved), damaged);
    std::vector<ControllerRow> rows;
    ASSERT_TRUE(store.Controllers(rows).ok());
    // The new database holds only set 6; set 5 stayed in the moved file.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].serial, 6);
    // TakeNotice hands a notice over once, so a second call returns an empty string.
    EXPECT_EQ(store.TakeNotice(), "");
  }
}

}  // namespace
}  // namespace talvena::testing
