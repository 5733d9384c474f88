// [HISTORY] settings: where the history goes, and where its password may come from.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "history/HistoryRecords.h"
#include "history/HistorySettings.h"
#include "tests/support/TempDir.h"

namespace talvena::testing {
namespace {

using namespace talvena::history;
using Engine = DatabaseLocation::Engine;

// Each row gives an input text and every field the parser must fill, so a server field left over
// on an SQLite row, or a missing default on a server row, fails the comparison.
TEST(HistorySettings, DatabaseUrlsThatAreUnderstood) {
  struct Case {
    const char* text;
    Engine engine;
    const char* path;
    const char* user;
    const char* host;
    int port;
    const char* database;
    const char* socket;
  };
  // The rows cover an empty setting falling back to the default file name, surrounding spaces
  // trimmed from a path, port 3306 whenever a URL names none, a port and a socket taken from the
  // URL, and both the mysql and mariadb schemes choosing the MariaDB engine.
  const Case cases[] = {
      {"", Engine::SQLite, "TALVENATERM.db", "", "", 3306, "", ""},
      {"  verlauf/werkstatt.db ", Engine::SQLite, "verlauf/werkstatt.db", "", "", 3306, "", ""},
      {"/srv/talvena/history.db", Engine::SQLite, "/srv/talvena/history.db", "", "", 3306, "", ""},
      {"mysql://service@db.example.org/talvena", Engine::MariaDB, "TALVENATERM.db", "service",
       "db.example.org", 3306, "talvena", ""},
      {"mysql://service@10.0.0.5:3307/talvena", Engine::MariaDB, "TALVENATERM.db", "service",
       "10.0.0.5", 3307, "talvena", ""},
      {"mysql://service@localhost/talvena?socket=/run/mysqld/mysqld.sock", Engine::MariaDB,
       "TALVENATERM.db", "service", "localhost", 3306, "talvena", "/run/mysqld/mysqld.sock"},
      {"mariadb://service@db/talvena", Engine::MariaDB, "TALVENATERM.db", "service", "db", 3306,
       "talvena", ""},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags every failure inside the loop with the input text; without it a failure
    // names only the field that differed.
    SCOPED_TRACE(c.text);
    const DatabaseLocation l = ParseDatabaseUrl(c.text);
    // Streaming l.error shows the parser's own reason when a case expected to be usable is
    // refused.
    EXPECT_TRUE(l.Usable()) << l.error;
    EXPECT_EQ(l.engine, c.engine);
    EXPECT_EQ(l.path, c.path);
    EXPECT_EQ(l.user, c.user);
    EXPECT_EQ(l.host, c.host);
    EXPECT_EQ(l.port, c.port);
    EXPECT_EQ(l.database, c.database);
    EXPECT_EQ(l.socket, c.socket);
  }
}

// Each refused text must produce an error containing " ungültig: " and a fragment of its reason,
// so the test pins the reason without fixing the full wording.
TEST(HistorySettings, DatabaseUrlsThatAreRefusedSayWhy) {
  // The port rows cover zero, a value above 65535 and a non-numeric port; the last two rows refuse
  // a query other than socket, and a socket with a host other than localhost.
  const std::map<std::string, std::string> cases = {
      {"mysql://db.example.org/talvena", "Benutzer fehlt"},
      {"mysql://@db/talvena", "Benutzer fehlt"},
      {"mysql://service:geheim@db/talvena", "Kennwort gehört nicht in die Adresse"},
      {"mysql://service@db", "Datenbankname fehlt"},
      {"mysql://service@db/", "Datenbankname fehlt"},
      {"mysql://service@db:0/talvena", "Port"},
      {"mysql://service@db:70000/talvena", "Port"},
      {"mysql://service@db:x/talvena", "Port"},
      {"mysql://service@/talvena", "Rechnername fehlt"},
      {"mysql://service@db/talvena?port=1", "?socket="},
      {"mysql://service@db.example.org/talvena?socket=/tmp/s", "nur mit localhost"},
  };
  for (const auto& [text, why] : cases) {
    const DatabaseLocation l = ParseDatabaseUrl(text);
    EXPECT_FALSE(l.Usable()) << text;
    EXPECT_NE(l.error.find(" ungültig: "), std::string::npos) << l.error;
    // The password written into a refused URL must not reappear in the error text, so showing the
    // message never repeats it.
    EXPECT_EQ(l.error.find("geheim"), std::string::npos) << l.error;
    EXPECT_NE(l.error.find(why), std::string::npos) << text << ": " << l.error;
  }
}

// A lookup that answers every key with an empty string yields the defaults: the SQLite default
// file, the login name as technician, snapshots on and confirmation off.
TEST(HistorySettings, DefaultsAndGivenValues) {
  const HistorySettings defaults = ParseHistorySettings([](const std::string&) { return ""; });
  EXPECT_EQ(defaults.database.engine, Engine::SQLite);
  EXPECT_EQ(defaults.database.path, "TALVENATERM.db");
  // The non-empty check keeps the comparison above from passing only because LoginName() itself
  // returned an empty string.
  EXPECT_EQ(defaults.technician, LoginName());
  EXPECT_FALSE(defaults.technician.empty());
  EXPECT_TRUE(defaults.snapshot);
  EXPECT_FALSE(defaults.confirm);

  // The values carry surrounding spaces to show the parser trims the password file and the
  // technician name, and "0" and "1" turn snapshot off and confirmation on.
  const std::map<std::string, std::string> ini = {
      {"DATABASE", "mysql://service@localhost/talvena?socket=/run/s.sock"},
      {"PASSWORDFILE", " /etc/talvena/pw "},
      {"TECHNICIAN", "  Petra Nowak "},
      {"SNAPSHOT", "0"},
      {"CONFIRM", "1"}};
  // Keys missing from the map are answered with an empty string, which is how an unset setting
  // reaches the parser.
  const HistorySettings given = ParseHistorySettings([&](const std::string& key) {
    const auto it = ini.find(key);
    return it == ini.end() ? std::string() : it->second;
  });
  EXPECT_EQ(given.database.engine, Engine::MariaDB);
  EXPECT_EQ(given.database.socket, "/run/s.sock");
  EXPECT_EQ(given.database.passwordFile, "/etc/talvena/pw");
  EXPECT_EQ(given.technician, "Petra Nowak");
  EXPECT_FALSE(given.snapshot);
  EXPECT_TRUE(given.confirm);
}

// Fixture that clears TALVENA_DB_PASSWORD before and after each test, so a value left by another
// test or by the shell cannot decide the result.
class Password : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("TALVENA_DB_PASSWORD"); }
  void TearDown() override { unsetenv("TALVENA_DB_PASSWORD"); }
  // The file is created first and its mode set afterwards with chmod, so it ends up with exactly
  // the given mode whatever the umask; every call overwrites the same file, pw.
  std::string WritePasswordFile(const std::string& content, mode_t mode) {
    const std::string path = dir_ / "pw";
    std::ofstream(path) << content;
    chmod(path.c_str(), mode);
    return path;
  }
  TempDir dir_;
};

// With no password file named, the password comes from TALVENA_DB_PASSWORD; while the variable is
// unset the password is empty.
TEST_F(Password, ComesFromTheEnvironmentWhenNoFileIsNamed) {
  DatabaseLocation l = ParseDatabaseUrl("mysql://u@h/d");
  EXPECT_EQ(ReadDatabasePassword(l).password, "");
  setenv("TALVENA_DB_PASSWORD", "aus-der-umgebung", 1);
  const PasswordResult r = ReadDatabasePassword(l);
  EXPECT_EQ(r.password, "aus-der-umgebung");
  EXPECT_EQ(r.error, "");
}

// Both the file and the environment are set, and the file wins; modes 0600 and 0400 are both
// accepted, and only the first line comes back, with its CR LF removed and its inner spaces kept.
TEST_F(Password, AFileOnlyItsOwnerReadsGivesItsFirstLine) {
  setenv("TALVENA_DB_PASSWORD", "nicht-diese", 1);
  DatabaseLocation l = ParseDatabaseUrl("mysql://u@h/d");
  for (mode_t mode : {0600, 0400}) {
    l.passwordFile = WritePasswordFile("s3cr3t mit Leerzeichen\r\nzweite Zeile\n", mode);
    const PasswordResult r = ReadDatabasePassword(l);
    EXPECT_EQ(r.error, "") << std::oct << mode;
    EXPECT_EQ(r.password, "s3cr3t mit Leerzeichen") << std::oct << mode;
  }
}

// Each mode here gives group or others some access, 0620 only group write, and each is refused
// with the same message, naming the file and the chmod that would make it usable.
TEST_F(Password, AFileOthersMayReadIsRefused) {
  DatabaseLocation l = ParseDatabaseUrl("mysql://u@h/d");
  for (mode_t mode : {0644, 0640, 0604, 0620}) {
    l.passwordFile = WritePasswordFile("s3cr3t\n", mode);
    const PasswordResult r = ReadDatabasePassword(l);
    EXPECT_EQ(r.password, "") << std::oct << mode;
    EXPECT_EQ(r.error, "Kennwortdatei " + l.passwordFile +
                           " ist für andere lesbar; sie wird nicht benutzt (chmod 600 " +
                           l.passwordFile + ")")
        << std::oct << mode;
  }
  // A named file that does not exist gives an empty password and an error naming its path.
  l.passwordFile = dir_ / "fehlt";
  const PasswordResult missing = ReadDatabasePassword(l);
  EXPECT_EQ(missing.password, "");
  EXPECT_NE(missing.error.find("Kennwortdatei " + l.passwordFile + " nicht lesbar"),
            std::string::npos)
      << missing.error;
}

// 0 and 65535 both count as unknown serials; every SetKind must survive KindName followed by
// KindFromName, while a name written differently, as "as_found", is not recognized.
TEST(HistoryRecords, TimesSerialsAndKindsAsPeopleReadThem) {
  EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(IsoTime(1797131045), "2026-12-13T03:04:05Z");
  EXPECT_EQ(SerialText(0), "unbekannt");
  EXPECT_EQ(SerialText(65535), "unbekannt");
  EXPECT_EQ(SerialText(1234), "1234");
  for (SetKind k : {SetKind::AsFound, SetKind::BeforeWrite, SetKind::AsLeft, SetKind::BeforeErase,
                    SetKind::AfterErase, SetKind::File})
    EXPECT_EQ(KindFromName(KindName(k)), k);
  EXPECT_EQ(KindFromName("as_found"), std::nullopt);
  // Two fresh keys must differ, and every key has 36 characters.
  EXPECT_NE(NewRecordKey(), NewRecordKey());
  EXPECT_EQ(NewRecordKey().size(), 36u);
  // Empty braces value-initialize the image, so every byte is zero.
  Image zero{};
  // SHA-256 of 256 zero bytes.
  EXPECT_EQ(ImageSha256(zero), "5341e6b2646979a70e57653007a1f310169421ec9bdd9f1a5648f75ade005af1");
}

}  // namespace
}  // namespace talvena::testing
