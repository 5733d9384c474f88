// talvenactl history … and the external logger, run as the programs themselves in a working
// directory of their own, with the history there or on the private MariaDB server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "history/HistorySpool.h"
#include "history/HistoryStore.h"
#include "params/DefaultImages.h"
#include "params/ParFile.h"
#include "params/ParameterImage.h"
#include "tests/history/HistoryTestSupport.h"

namespace talvena::testing {
namespace {

// Every stored time is kT0 plus an offset, so expected timestamps differ by exactly those offsets;
// a.par at kT0 - 3600 prints one hour before b.par at kT0.
constexpr int64_t kT0 = 1797131045;  // 2026-12-13T03:04:05Z
const std::string kBin = std::string(TALVENA_BIN_DIR) + "/";

class HistoryCli : public ::testing::Test {
 protected:
  ProgramResult Run(const std::string& args) {
    // The program path is single-quoted, but args go in unquoted, so the shell splits them into
    // words.
    return RunInDirectory(dir_.Path(), "'" + kBin + "talvenactl' " + args);
  }

  // The external logger as the terminal starts it: argv[0] "m", then the words.
  ProgramResult Logger(const std::vector<std::string>& words) {
    std::vector<std::string> all = {"m"};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out = dir_ / ".stdout", err = dir_ / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Spawned directly, not through a shell, so each word arrives as one argument even with
    // blanks; the child starts in the test's directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.Path().c_str());
    // Standard output and error go to hidden files in the directory, read back after the child
    // exits.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const std::string program = kBin + "mysqltest.exe";
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the program cannot be spawned, the result stays default-constructed.
    if (rc != 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 when the logger did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }

  void WriteIni(const std::string& history) {
    // A minimal ini: a port section plus the given HISTORY lines.
    std::ofstream(dir_ / "TALVENATERM.ini") << "[COMM]\nPORT=COM1\n[HISTORY]\n" << history;
  }

  // A .par of the default version-7 set with the serial number and modification time given.
  std::string WritePar(const std::string& name, int serial, int64_t mtime, bool rightCheck = true) {
    ParameterImage image;
    image.bytes = DefaultParameterImage('7');
    // The serial number goes big-endian into bytes 0 and 1.
    image.bytes[0] = static_cast<uint8_t>(serial >> 8);
    image.bytes[1] = static_cast<uint8_t>(serial);
    image.imageVersion = '7';
    StoreBlockCheck(image);
    // Flips one bit in the byte after the parameter block so the stored check no longer matches;
    // such a file still imports, marked bad.
    if (!rightCheck) image.bytes[static_cast<size_t>(ParamBlockLength('7'))] ^= 0x40;
    const ParFileBytes file = EncodeParFile(image.bytes, SeededRandomBytes(serial));
    const std::string path = dir_ / name;
    WriteFile(path, file.data(), file.size());
    const timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    // Sets both access and modification time to mtime, and import takes the set's time from it.
    utimes(path.c_str(), times);
    return path;
  }

  DatabaseLocation LocalHistory() const {
    DatabaseLocation location;
    location.path = dir_ / "TALVENATERM.db";
    return location;
  }

  std::string Unreachable() const {
    // A socket path in the test directory where nothing listens, so connecting fails.
    return "mysql://service@localhost/talvena?socket=" + (dir_ / "kein.sock");
  }

  TempDir dir_;
};

TEST_F(HistoryCli, QueriesPrintOneRecordALine) {
  int64_t asLeftId = 0;
  {
    HistoryStore store(LocalHistory());
    StoredSet found = SampleSet(1234, SetKind::AsFound, kT0, 0x00);
    StoredSet before = SampleSet(1234, SetKind::BeforeWrite, kT0 + 60, 0x01);
    StoredSet left = SampleSet(1234, SetKind::AsLeft, kT0 + 61, 0x02);
    // Links the as-left set to the before-write set it follows.
    left.follows = before.key;
    left.checkOk = false;
    left.user = 3;
    left.level = 100;
    // Two journal entries, the second marked failed, plus an outcome text.
    left.journal = WriteJournal{{{5, 3, 1, 3, true}, {6, 200, 3, 199, false}}, "Schreibfehler"};
    // Serial 65535 prints as "unbekannt", as serial 0 does in the events.
    StoredSet unknown = SampleSet(65535, SetKind::File, kT0 - 86400, 0x03);
    unknown.versionCode = 0x36;
    // The tab inside the text comes out as \t, so the record stays one tab-separated line.
    HistoryEvent logged = SampleEvent(1234, kT0 + 61, "Parameters written: C:\\a.par\tzwei");
    logged.source = EventSource::Logger;
    // With no level, the events line shows "-".
    logged.level.reset();
    for (const Record& r : std::vector<Record>{found, before, left, unknown,
                                               SampleEvent(1234, kT0, "Parameters read"), logged,
                                               SampleEvent(0, kT0 + 5, "Parameter saved:x.par")})
      ASSERT_TRUE(store.Store(r).ok());
    std::vector<SetSummary> sets;
    ASSERT_TRUE(store.SetsOf(1234, sets).ok());
    // Newest first, so sets[0] is the as-left set; the expected lines assume its two predecessors
    // got the IDs just below it.
    asLeftId = sets[0].id;
  }
  const std::string sha0 = ImageSha256(SampleSet(1234, SetKind::AsFound, kT0, 0x00).image);
  const std::string sha2 = ImageSha256(SampleSet(1234, SetKind::AsFound, kT0, 0x02).image);

  struct Case {
    std::string args;
    std::string out;
  };
  // controllers lists serial, version code, first and last set time and set count; sets come
  // newest first with a 12-character hash prefix; events are ordered by time, not by ID, so event
  // 3 precedes event 2.
  const Case cases[] = {
      {"history controllers",
       "1234\t0x37\t2026-12-13T03:04:05Z\t2026-12-13T03:05:06Z\t3\n"
       "unbekannt\t0x36\t2026-12-12T03:04:05Z\t2026-12-12T03:04:05Z\t1\n"},
      {"history sets 1234",
       std::to_string(asLeftId) + "\t2026-12-13T03:05:06Z\tas-left\t3\t100\tbad\t" +
           sha2.substr(0, 12) + "\n" + std::to_string(asLeftId - 1) +
           "\t2026-12-13T03:05:05Z\tbefore-write\t100\t5\tok\t" +
           ImageSha256(SampleSet(1234, SetKind::AsFound, kT0, 1).image).substr(0, 12) + "\n" +
           std::to_string(asLeftId - 2) + "\t2026-12-13T03:04:05Z\tas-found\t100\t5\tok\t" +
           sha0.substr(0, 12) + "\n"},
      {"history journal " + std::to_string(asLeftId), "5\t3\t1\t3\tok\n6\t200\t3\t199\tbad\n"},
      {"history events",
       "1\t2026-12-13T03:04:05Z\t1234\t7\t100\tterminal\tParameters read\n"
       "3\t2026-12-13T03:04:10Z\tunbekannt\t7\t100\tterminal\tParameter saved:x.par\n"
       "2\t2026-12-13T03:05:06Z\t1234\t7\t-\tlogger\tParameters written: C:\\a.par\\tzwei\n"},
      {"history events --serial 0",
       "3\t2026-12-13T03:04:10Z\tunbekannt\t7\t100\tterminal\tParameter saved:x.par\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exit, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
  }
  // An unknown serial is no error: exit 0, empty output and a note on standard error.
  const ProgramResult none = Run("history sets 4321");
  EXPECT_EQ(none.exit, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "talvenactl: no sets stored for serial number 4321\n");
}

TEST_F(HistoryCli, RefusedInputSaysWhyAndExits1) {
  int64_t foundId = 0;
  {
    HistoryStore store(LocalHistory());
    ASSERT_TRUE(store.Store(SampleSet(1234, SetKind::AsFound, kT0)).ok());
    std::vector<SetSummary> sets;
    ASSERT_TRUE(store.SetsOf(1234, sets).ok());
    foundId = sets[0].id;
  }
  const std::pair<std::string, std::string> cases[] = {
      {"history", "history needs controllers, sets, show, journal, events, import or backup"},
      {"history list", "unknown history command 'list'"},
      {"history controllers 1234", "history controllers takes no arguments"},
      {"history sets", "history sets needs SERIAL"},
      {"history sets 65536", "'65536' is no serial number (0..65535)"},
      {"history sets -1", "'-1' is no serial number (0..65535)"},
      {"history sets 12a", "'12a' is no serial number (0..65535)"},
      {"history journal 0", "'0' is no set ID"},
      {"history journal 999", "no set 999 in the history"},
      {"history journal " + std::to_string(foundId),
       "set " + std::to_string(foundId) + " (as-found) has no write journal"},
      {"history events --serial x", "'x' is no serial number (0..65535)"},
      {"history events 1234", "history events takes only --serial N"},
      {"history import", "history import needs FILE.par …"},
      {"history import a.par --no-history", "history import with --no-history stores nothing"},
      {"history backup", "history backup needs FILE"},
      {"history controllers --database mysql://service@db",
       "DATABASE=mysql://service@db ungültig: Datenbankname fehlt (/DB)"},
  };
  // Each refusal exits 1 with nothing on standard output and one prefixed line on standard error.
  for (const auto& [args, message] : cases) {
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exit, 1) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_EQ(r.err, "talvenactl: " + message + "\n") << args;
  }
}

TEST_F(HistoryCli, ImportStoresParFilesAsSetsOfKindFileOnce) {
  WritePar("a.par", 1234, kT0 - 3600);
  WritePar("b.par", 1234, kT0, /*rightCheck=*/false);
  std::vector<uint8_t> junk(610, 0x42);
  WriteFile(dir_ / "kaputt.par", junk.data(), junk.size());
  junk.resize(700);
  WriteFile(dir_ / "gross.par", junk.data(), junk.size());

  // Good and bad files are mixed: each good file is stored and printed, each failure is reported,
  // and the exit is 1 because at least one failed.
  ProgramResult r = Run("history import a.par kaputt.par b.par fehlt.par gross.par");
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out,
            "a.par\t1234\t0x37\t2026-12-13T02:04:05Z\n"
            "b.par\t1234\t0x37\t2026-12-13T03:04:05Z\n");
  EXPECT_EQ(r.err,
            "talvenactl: kaputt.par: damaged parameter file (checks)\n"
            "talvenactl: fehlt.par: No such file or directory\n"
            "talvenactl: gross.par: größer als 610 Bytes\n");
  // The same files again are the same records.
  r = Run("history import a.par b.par");
  // Exit 0, and below there are still only two sets, so an already stored file is not stored
  // twice.
  EXPECT_EQ(r.exit, 0) << r.err;

  r = Run("history sets 1234");
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // Newest first, so b.par (kT0, bad check) precedes a.par.
  EXPECT_NE(lines[0].find("\t2026-12-13T03:04:05Z\tfile\t0\t0\tbad\t"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\t2026-12-13T02:04:05Z\tfile\t0\t0\tok\t"), std::string::npos)
      << lines[1];
  HistoryStore store(LocalHistory());
  std::optional<StoredSet> set;
  ASSERT_TRUE(store.LatestSetOf(1234, set).ok());
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->outcome, "Import aus b.par");
  // Byte 255 holds the image version character.
  EXPECT_EQ(set->image[255], '7');
}

TEST_F(HistoryCli, BackupCopiesTheHistoryAndNeverOverwrites) {
  WritePar("a.par", 1234, kT0);
  ASSERT_EQ(Run("history import a.par").exit, 0);
  ProgramResult r = Run("history backup kopie.db");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "kopie.db\n");
  // The copy works as a history of its own.
  r = Run("--database kopie.db history controllers");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("1234\t0x37\t")) << r.out;
  r = Run("history backup kopie.db");
  // An existing target is refused, not overwritten.
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, "talvenactl: kopie.db gibt es schon\n");
}

// Away means: the run still succeeds and spools; the next run that reaches the database
// delivers the spool before it answers.
TEST_F(HistoryCli, ADatabaseThatDoesNotAnswerGetsTheSpoolNextTime) {
  WriteIni("DATABASE=" + Unreachable() + "\n");
  WritePar("a.par", 1234, kT0);
  ProgramResult r = Run("history import a.par");
  // The import still succeeds, and its records go to the spool.
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(
      r.err.starts_with("talvenactl: Verlauf nicht gespeichert: Datenbank nicht erreichbar"))
      << r.err;
  EXPECT_TRUE(r.err.ends_with("; gesichert in TALVENATERM.spool\n")) << r.err;
  EXPECT_TRUE(HistorySpool(dir_ / "TALVENATERM.spool").HasRecords());

  r = Run("history controllers");
  // A query cannot be spooled, so it fails while the database is away.
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(r.err.starts_with("talvenactl: Datenbank nicht erreichbar (")) << r.err;

  // --database overrides the ini; the spooled import is delivered there before the answer, so the
  // controller shows up and the spool empties.
  r = Run("--database verlauf.db history controllers");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("1234\t0x37\t2026-12-13T03:04:05Z")) << r.out;
  EXPECT_FALSE(HistorySpool(dir_ / "TALVENATERM.spool").HasRecords());
}

TEST_F(HistoryCli, RecordsNeitherStoredNorSpooledAreCountedAndFail) {
  WritePar("a.par", 1234, kT0);
  WritePar("b.par", 1235, kT0);
  // With a read-only working directory, neither the local history nor the spool can be created.
  chmod(dir_.Path().c_str(), 0555);
  // As root every directory is writable: run as nobody.
  const ProgramResult r =
      RunInDirectory(dir_.Path(), "setpriv --reuid=65534 --regid=65534 --clear-groups '" + kBin +
                                      "talvenactl' history import a.par b.par");
  // Gives write access back so the temporary directory can be removed.
  chmod(dir_.Path().c_str(), 0700);
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("2 Einträge warten im Speicher"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("talvenactl: 2 history records neither stored nor spooled\n"),
            std::string::npos)
      << r.err;
}

TEST_F(HistoryCli, APasswordFileOthersMayReadIsRefused) {
  std::ofstream(dir_ / "pw") << "geheim\n";
  chmod((dir_ / "pw").c_str(), 0644);
  WriteIni("DATABASE=" + Unreachable() + "\nPASSWORDFILE=pw\n");
  const ProgramResult r = Run("history controllers");
  // Refused before any connection is tried, with exit 1.
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err,
            "talvenactl: Kennwortdatei pw ist für andere lesbar; sie wird nicht benutzt "
            "(chmod 600 pw)\n");
}

TEST_F(HistoryCli, TheLoggerStoresItsEventBesideTheTerminals) {
  ProgramResult r = Logger({"TAL-VENA", "1234", "7", "Parameters written: C:/sets/a.par"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(ReadFile(dir_ / "talvena-events.log")
                .find("\tTAL-VENA\t1234\t7\tParameters written: C:/sets/a.par\n"),
            std::string::npos);
  HistoryStore store(LocalHistory());
  std::vector<EventRow> events;
  ASSERT_TRUE(store.Events(std::nullopt, events).ok());
  ASSERT_EQ(events.size(), 1u);
  const HistoryEvent& e = events[0].event;
  EXPECT_EQ(e.source, EventSource::Logger);
  EXPECT_EQ(e.serial, 1234);
  EXPECT_EQ(e.user, 7);
  EXPECT_FALSE(e.level.has_value());
  EXPECT_EQ(e.text, "Parameters written: C:/sets/a.par");
  // The logger fills in technician and host from the local account and machine.
  EXPECT_EQ(e.technician, LoginName());
  EXPECT_EQ(e.host, HostName());
  // Stored with the current time, within a minute.
  EXPECT_LE(std::abs(e.time - NowUtc()), 60);
}

TEST_F(HistoryCli, TheLoggerSpoolsWhenTheDatabaseIsAway) {
  WriteIni("DATABASE=" + Unreachable() + "\nTECHNICIAN=Petra\n");
  // A command line cut at 259 characters loses its closing quote: the words come apart.
  ProgramResult r = Logger({"TAL-VENA", "77", "3", "Parameter", "loaded:/x.par"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("mysqltest.exe: Verlauf nicht gespeichert: ")) << r.err;
  // The log keeps the split words as separate tab-separated fields.
  EXPECT_NE(ReadFile(dir_ / "talvena-events.log").find("\t77\t3\tParameter\tloaded:/x.par\n"),
            std::string::npos);
  r = Run("--database TALVENATERM.db history events");
  EXPECT_EQ(r.exit, 0) << r.err;
  // The stored event joins the split words with one space.
  EXPECT_TRUE(r.out.ends_with("\t77\t3\t-\tlogger\tParameter loaded:/x.par\n")) << r.out;
}

TEST_F(HistoryCli, TheIniCanNameAMariaDBServer) {
  MariaDbServer* server = MariaDbServer::Get();
  if (!server) GTEST_SKIP() << MariaDbServer::Why();
  const DatabaseLocation db = server->NewDatabase();
  // The ini names the server and its password file.
  WriteIni("DATABASE=" + db.Describe() + "\nPASSWORDFILE=" + db.passwordFile + "\n");
  WritePar("a.par", 1234, kT0);
  ProgramResult r = Run("history import a.par");
  EXPECT_EQ(r.exit, 0) << r.err;
  // The logger reaches the same server.
  EXPECT_EQ(Logger({"TAL-VENA", "1234", "7", "Parameters read"}).exit, 0);
  r = Run("history controllers");
  EXPECT_EQ(r.out, "1234\t0x37\t2026-12-13T03:04:05Z\t2026-12-13T03:04:05Z\t1\n") << r.err;
  r = Run("history events --serial 1234");
  EXPECT_TRUE(r.out.ends_with("\t1234\t7\t-\tlogger\tParameters read\n")) << r.out;
  r = Run("history backup kopie.db");
  EXPECT_EQ(r.exit, 1);
  // Backup of a server history exits 1 here with a message naming mariadb-dump.
  EXPECT_NE(r.err.find("mariadb-dump"), std::string::npos) << r.err;
  // No local history file is created, because every record went to the server.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "TALVENATERM.db"));
}

}  // namespace
}  // namespace talvena::testing
