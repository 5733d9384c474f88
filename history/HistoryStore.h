#pragma once
// The history database on Qt SQL: SQLite by default, MariaDB/MySQL as a shared server. One
// schema for both, created and upgraded by numbered migrations; every multi-row store in a
// transaction; every value a bound parameter.
//
// Synchronous, and like every Qt SQL connection bound to the thread that opened it: the
// terminal uses it through HistoryWriter's worker thread, talvenactl directly.
//
// A damaged SQLite file is never written over: it is renamed to
// "<name>.beschaedigt-<UTC time>" (with its journal) and a new one is made; TakeNotice()
// then tells where it went.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "history/HistoryRecords.h"
#include "history/HistorySettings.h"

class QSqlDatabase;
class QSqlError;

namespace talvena::history {

enum class Failure {
  None,
  Unreachable,  // cannot connect, cannot create or write the file
  Locked,       // another program holds the database
  Full,         // disk or database full
  Damaged,      // not a database or corrupt
  Refused,      // settings unusable, schema newer than this program, nothing to answer
};

struct StoreStatus {
  Failure failure = Failure::None;
  std::string message;  // German, short, for the status text
  bool ok() const { return failure == Failure::None; }
};

class HistoryStore {
 public:
  struct Options {
    int busyTimeoutMs = 2000;    // SQLite: how long to wait for another program's lock
    int connectTimeoutS = 3;     // server: connecting
    int readWriteTimeoutS = 10;  // server: one statement
  };

  explicit HistoryStore(DatabaseLocation location);
  HistoryStore(DatabaseLocation location, Options options);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Connects and brings the schema up to date. Store and the queries open on demand.
  StoreStatus Open();
  void Close();
  bool IsOpen() const;
  const DatabaseLocation& Location() const { return location_; }

  // Stores a set (with its journal and its controller row) or an event in one transaction.
  // A record whose key is stored already counts as stored.
  StoreStatus Store(const Record& record);
  // Stores all of them in one transaction, or none.
  StoreStatus Store(std::span<const Record> records);

  StoreStatus Controllers(std::vector<ControllerRow>& out);
  // Newest first.
  StoreStatus SetsOf(int serial, std::vector<SetSummary>& out);
  // With its journal; empty when there is no such set.
  StoreStatus SetById(int64_t id, std::optional<StoredSet>& out);
  StoreStatus LatestSetOf(int serial, std::optional<StoredSet>& out);
  // Oldest first; all serial numbers when `serial` is empty.
  StoreStatus Events(std::optional<int> serial, std::vector<EventRow>& out);
  // A consistent copy of an SQLite history into a new file.
  StoreStatus Backup(const std::string& path);

  int SchemaVersion();
  static int LatestSchemaVersion();

  // The message about a damaged file moved aside since the last call; empty when none.
  std::string TakeNotice();

 private:
  bool IsSqlite() const { return location_.engine == DatabaseLocation::Engine::SQLite; }
  QSqlDatabase Db() const;
  StoreStatus Connect();
  StoreStatus Migrate();
  StoreStatus Fail(const QSqlError& error);
  StoreStatus MoveAside();
  StoreStatus StoreSet(const StoredSet& set);
  StoreStatus StoreEvent(const HistoryEvent& event);
  template <class Run>
  StoreStatus Guarded(Run run);
  StoreStatus LoadSet(const char* where, int64_t value, std::optional<StoredSet>& out);

  DatabaseLocation location_;
  Options options_;
  std::string connection_;
  bool open_ = false;
  std::string notice_;
};

}  // namespace talvena::history
