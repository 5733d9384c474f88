#pragma once
// The [HISTORY] section of TALVENATERM.ini and what it means:
//   DATABASE=      empty or a file path: SQLite (default "TALVENATERM.db" in the working
//                  directory); mysql://USER@HOST[:PORT]/DB or
//                  mysql://USER@localhost/DB?socket=PATH: a MariaDB/MySQL server
//   PASSWORDFILE=  file holding the server password (must not be readable by group or
//                  others); otherwise the password comes from TALVENA_DB_PASSWORD, never
//                  from the ini itself
//   TECHNICIAN=    stored with every set and event (default the login name)
//   SNAPSHOT=      1: read the controller before a write or an erase if needed (default 1)
//   CONFIRM=       1: show what a write, erase or reset will change and ask (default 0)
// The ini is read by the caller: the section's keys come in through a lookup.

#include <functional>
#include <string>

namespace talvena::history {

struct DatabaseLocation {
  enum class Engine { SQLite, MariaDB };
  Engine engine = Engine::SQLite;
  std::string path = "TALVENATERM.db";       // SQLite
  std::string user, host, database, socket;  // MariaDB
  int port = 3306;
  std::string passwordFile;  // checked when the password is needed
  std::string error;         // what was wrong with the setting; empty when usable

  bool Usable() const { return error.empty(); }
  // How the location reads in messages, never with a password.
  std::string Describe() const;
};

// Value of a [HISTORY] key; empty when missing.
using KeyLookup = std::function<std::string(const std::string& key)>;

struct HistorySettings {
  DatabaseLocation database;
  std::string technician;
  bool snapshot = true;
  bool confirm = false;
};

// DATABASE= or talvenactl's --database: "" means the default SQLite file.
DatabaseLocation ParseDatabaseUrl(const std::string& text);
HistorySettings ParseHistorySettings(const KeyLookup& lookup);

struct PasswordResult {
  std::string password;
  std::string error;  // German, for the status text; empty when fine
};
// The server password: from the password file when one is named (refused when group or
// others may read it), otherwise from TALVENA_DB_PASSWORD, otherwise empty.
PasswordResult ReadDatabasePassword(const DatabaseLocation& location);

}  // namespace talvena::history
