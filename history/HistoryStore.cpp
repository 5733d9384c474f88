/*
 * Keeps the history of stored sets, their write journals, controller rows and events in an SQLite
 * file or on a MariaDB/MySQL server through Qt SQL, and each store has its own named connection.
 * Open runs Connect and then Migrate, which applies the numbered schema steps after the recorded
 * version; a damaged SQLite file found on the way is renamed by MoveAside and a new one is made.
 * Every public store and query runs through Guarded, which opens on demand, reconnects or moves a
 * damaged file aside, and tries up to three times. Store wraps StoreSet and StoreEvent in one
 * transaction, and both skip any record key already present.
 */
#include "history/HistoryStore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <filesystem>

namespace talvena::history {
namespace {

// Counts the stores made in this process so that each gets its own connection name. Qt SQL keeps
// connections in a global registry by name, and Close removes by name, so two stores sharing a
// name would drop each other's connection. It is atomic so that stores built on different threads
// still get distinct numbers.
std::atomic<int> connectionCounter{0};

// Marks a unique-key clash inside a store, which a second try resolves.
constexpr const char* kDuplicate = "duplicate key";

// One migration: the statements that bring the schema from version-1 to version.
// %ID% is the engine's auto-numbered key column, %OPTIONS% its table options.
struct Migration {
  // The schema version this step reaches. Steps must stay in rising order, because Migrate applies
  // them in list order and LatestSchemaVersion takes the last one's version.
  int version;
  // Run one after another inside one transaction; the first failing statement stops the step.
  std::vector<const char*> statements;
};

// Built once, on the first call. New steps go at the end with the next number. A database that has
// recorded a version never runs that step again, so a step changed later would not reach it.
const std::vector<Migration>& Migrations() {
  static const std::vector<Migration> migrations = {
      {1,
       {"CREATE TABLE IF NOT EXISTS controllers ("
        " serial INTEGER NOT NULL PRIMARY KEY,"
        " version_code INTEGER NOT NULL,"
        " revision INTEGER NOT NULL,"
        " first_seen BIGINT NOT NULL,"
        " last_seen BIGINT NOT NULL)%OPTIONS%",
        "CREATE TABLE IF NOT EXISTS sets ("
        " id %ID%,"
        " record_key VARCHAR(36) NOT NULL UNIQUE,"
        " serial INTEGER NOT NULL,"
        " version_code INTEGER NOT NULL,"
        " revision INTEGER NOT NULL,"
        " kind VARCHAR(16) NOT NULL,"
        " taken_at BIGINT NOT NULL,"
        " user_number INTEGER NOT NULL,"
        " access_level INTEGER NOT NULL,"
        " host VARCHAR(255) NOT NULL,"
        " technician VARCHAR(255) NOT NULL,"
        " image BLOB NOT NULL,"
        " check_ok INTEGER NOT NULL,"
        " outcome TEXT NOT NULL,"
        " sha256 CHAR(64) NOT NULL,"
        " follows_key VARCHAR(36),"
        " has_journal INTEGER NOT NULL,"
        " journal_outcome TEXT)%OPTIONS%",
        "CREATE INDEX IF NOT EXISTS sets_by_serial ON sets (serial, taken_at, id)",
        "CREATE INDEX IF NOT EXISTS sets_by_time ON sets (taken_at)",
        "CREATE TABLE IF NOT EXISTS journal ("
        " set_id BIGINT NOT NULL,"
        " seq INTEGER NOT NULL,"
        " address INTEGER NOT NULL,"
        " written_value INTEGER NOT NULL,"
        " attempts INTEGER NOT NULL,"
        " read_back INTEGER NOT NULL,"
        " ok INTEGER NOT NULL,"
        " PRIMARY KEY (set_id, seq))%OPTIONS%",
        "CREATE TABLE IF NOT EXISTS events ("
        " id %ID%,"
        " record_key VARCHAR(36) NOT NULL UNIQUE,"
        " logged_at BIGINT NOT NULL,"
        " serial INTEGER NOT NULL,"
        " user_number INTEGER NOT NULL,"
        " access_level INTEGER,"
        " event_text TEXT NOT NULL,"
        " host VARCHAR(255) NOT NULL,"
        " technician VARCHAR(255) NOT NULL,"
        " source VARCHAR(16) NOT NULL)%OPTIONS%",
        "CREATE INDEX IF NOT EXISTS events_by_serial ON events (serial, logged_at, id)",
        "CREATE INDEX IF NOT EXISTS events_by_time ON events (logged_at)"}},
  };
  return migrations;
}

// Fills the placeholders for the engine. For SQLite the id column becomes the auto-numbered row
// key; for the server it becomes an AUTO_INCREMENT BIGINT. Server tables get InnoDB, which the
// transactions in Store and Migrate need, and utf8mb4 so they hold full UTF-8.
QString Dialect(const char* statement, bool sqlite) {
  QString text = QString::fromUtf8(statement);
  text.replace("%ID%", sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                              : "BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY");
  text.replace("%OPTIONS%", sqlite ? "" : " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
  return text;
}

// Texts go in as valid UTF-8 (a server in strict mode refuses anything else), names cut
// to their column.
QString Text(const std::string& text, int limit = -1) {
  QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // A limit of -1 leaves the text whole. The limit counts QString units, so with 255 at most 255
  // units go in.
  if (limit >= 0 && value.size() > limit) value.truncate(limit);
  return value;
}

// Converts through QString; a NULL column becomes an empty string, which is how a NULL follows_key
// comes back as an empty follows.
std::string Std(const QVariant& value) {
  return value.toString().toStdString();
}

// Recognises a unique-key clash from the native code. SQLite codes are compared by their low byte,
// so an extended code matches like its primary code; the server's code is compared whole.
bool IsDuplicate(const QSqlError& error, bool sqlite) {
  const int code = error.nativeErrorCode().toInt();
  return sqlite ? (code & 0xff) == 19 : code == 1062;
}

// Maps a native error to a Failure, and any code not listed counts as Unreachable. Example: an
// SQLite extended code 261 masks to 261 & 0xff = 5, which gives Locked.
Failure Classify(const QSqlError& error, bool sqlite) {
  const int code = error.nativeErrorCode().toInt();
  if (sqlite) {
    switch (code & 0xff) {
      case 5:  // SQLITE_BUSY
      case 6:  // SQLITE_LOCKED
        return Failure::Locked;
      case 13:  // SQLITE_FULL
        return Failure::Full;
      case 11:  // SQLITE_CORRUPT
      case 26:  // SQLITE_NOTADB
        return Failure::Damaged;
      default:
        return Failure::Unreachable;
    }
  }
  switch (code) {
    case 1205:  // lock wait timeout
    case 1213:  // deadlock
      return Failure::Locked;
    case 1021:  // disk full
    case 1114:  // table full
      return Failure::Full;
    default:
      return Failure::Unreachable;
  }
}

// None has no text of its own and falls to the default text, like Unreachable.
const char* FailureText(Failure failure) {
  switch (failure) {
    case Failure::Locked:
      return "Datenbank gesperrt";
    case Failure::Full:
      return "Datenträger voll";
    case Failure::Damaged:
      return "Datenbank beschädigt";
    case Failure::Refused:
      return "Datenbank abgelehnt";
    default:
      return "Datenbank nicht erreichbar";
  }
}

// The time for a file name: 20261213T030405Z.
std::string FileStamp() {
  // Strips the separators from the ISO time so the stamp can stand in a file name, where Windows
  // does not allow colons.
  std::string text = IsoTime(NowUtc());
  std::erase_if(text, [](char c) { return c == '-' || c == ':'; });
  return text;
}

// Binds in order; the Qt SQL drivers take positional placeholders on both engines.
void Bind(QSqlQuery& query, std::initializer_list<QVariant> values) {
  // The values must come in the order of the ? placeholders in the prepared statement.
  for (const QVariant& v : values) query.addBindValue(v);
}

// Wraps 64-bit times and ids as qlonglong so the drivers bind them as 64-bit integers for the
// BIGINT columns.
QVariant Big(int64_t value) {
  return QVariant::fromValue(static_cast<qlonglong>(value));
}

}  // namespace

// Delegates with the default Options: a 2000 ms busy wait, a 3 s connect timeout and 10 s per
// statement.
HistoryStore::HistoryStore(DatabaseLocation location) : HistoryStore(std::move(location), {}) {}

HistoryStore::HistoryStore(DatabaseLocation location, Options options)
    : location_(std::move(location)),
      options_(options),
      connection_("talvena-history-" + std::to_string(++connectionCounter)) {}

HistoryStore::~HistoryStore() {
  // Closing removes the named connection from Qt's registry, so no connection outlives the store.
  Close();
}

QSqlDatabase HistoryStore::Db() const {
  // With false the registered connection is fetched without being opened; before Connect this is
  // an invalid handle.
  return QSqlDatabase::database(QString::fromStdString(connection_), false);
}

bool HistoryStore::IsOpen() const {
  return open_;
}

void HistoryStore::Close() {
  // Nothing to do when the connection was never added or was already removed, as on a second
  // Close.
  if (!QSqlDatabase::contains(QString::fromStdString(connection_))) return;
  {
    // The handle lives in its own scope because removeDatabase cannot cleanly drop a connection
    // while a QSqlDatabase copy of it still exists, so this copy must be destroyed first.
    QSqlDatabase db = Db();
    db.close();
  }
  QSqlDatabase::removeDatabase(QString::fromStdString(connection_));
  open_ = false;
}

std::string HistoryStore::TakeNotice() {
  // Returns the notice and leaves it empty, so each move aside is reported once.
  return std::exchange(notice_, {});
}

// Builds the status from a driver error: the Failure from Classify and a German message. For
// Unreachable and Damaged it adds the location and the database's own text, or the driver's text
// when the database gave none.
StoreStatus HistoryStore::Fail(const QSqlError& error) {
  StoreStatus status;
  status.failure = Classify(error, IsSqlite());
  std::string detail = error.databaseText().toStdString();
  if (detail.empty()) detail = error.driverText().toStdString();
  status.message = FailureText(status.failure);
  // A server that answers but refuses this user is no network trouble.
  if (!IsSqlite()) {
    // These server codes keep the Failure that Classify gave but replace the message with a
    // plainer one.
    const int code = error.nativeErrorCode().toInt();
    if (code == 1044 || code == 1045 || code == 1142 || code == 1143)
      status.message = "Zugriff auf die Datenbank verweigert";
    if (code == 1049) status.message = "Datenbank gibt es nicht";
  }
  // Example: a server that cannot be reached gives "Datenbank nicht erreichbar (<location>:
  // <server text>)".
  if (status.failure == Failure::Unreachable || status.failure == Failure::Damaged) {
    status.message += " (" + location_.Describe();
    if (!detail.empty()) status.message += ": " + detail;
    status.message += ")";
  }
  return status;
}

StoreStatus HistoryStore::Connect() {
  // Drops any earlier connection first, so Connect can be called again after a failure or from
  // MoveAside.
  Close();
  // Settings that cannot work give Refused with the location's own error, before any driver is
  // touched.
  if (!location_.Usable()) return {Failure::Refused, location_.error};
  const QString name = QString::fromStdString(connection_);
  if (IsSqlite()) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(QString::fromStdString(location_.path));
    // Lets a statement wait up to busyTimeoutMs for another program's lock before it fails.
    db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(options_.busyTimeoutMs));
    if (!db.open()) return Fail(db.lastError());
    // Opening is lazy in SQLite: the first read tells a damaged file or a missing directory.
    QSqlQuery probe(db);
    if (!probe.exec("SELECT COUNT(*) FROM sqlite_master")) return Fail(probe.lastError());
  } else {
    const PasswordResult password = ReadDatabasePassword(location_);
    // A password that cannot be read gives Refused, which Guarded returns at once instead of
    // trying again.
    if (!password.error.empty()) return {Failure::Refused, password.error};
    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
    db.setUserName(QString::fromStdString(location_.user));
    db.setPassword(QString::fromStdString(password.password));
    db.setDatabaseName(QString::fromStdString(location_.database));
    db.setHostName(QString::fromStdString(location_.host));
    db.setPort(location_.port);
    // The %2 placeholder appears twice, so the read timeout and the write timeout both get
    // readWriteTimeoutS; with the default that is 10 s each.
    QString options = QString(
                          "MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;"
                          "MYSQL_OPT_WRITE_TIMEOUT=%2")
                          .arg(options_.connectTimeoutS)
                          .arg(options_.readWriteTimeoutS);
    if (!location_.socket.empty())
      options += ";UNIX_SOCKET=" + QString::fromStdString(location_.socket);
    db.setConnectOptions(options);
    if (!db.open()) {
      StoreStatus status = Fail(db.lastError());
      // Forced to Unreachable whatever Classify made of the code, while the message from Fail,
      // including an access-denied text, stays.
      status.failure = Failure::Unreachable;
      return status;
    }
    // Makes the session exchange text as utf8mb4, matching the tables, so text prepared by Text()
    // arrives unchanged.
    QSqlQuery(db).exec("SET NAMES utf8mb4");
  }
  // Set only after every step has succeeded; Guarded reads it to decide whether to call Open.
  open_ = true;
  return {};
}

// Any failure closes the connection, so open_ stays false and the next call starts over from
// Connect.
StoreStatus HistoryStore::Open() {
  StoreStatus status = Connect();
  // MoveAside ends with its own Connect, so its status replaces Connect's status.
  if (status.failure == Failure::Damaged) status = MoveAside();
  if (!status.ok()) {
    Close();
    return status;
  }
  status = Migrate();
  if (status.failure == Failure::Damaged) {
    status = MoveAside();
    if (status.ok()) status = Migrate();
  }
  if (!status.ok()) Close();
  return status;
}

StoreStatus HistoryStore::MoveAside() {
  Close();
  // A server cannot be moved aside; the status stays Damaged and Open and Guarded give up.
  if (!IsSqlite()) return {Failure::Damaged, "Datenbank beschädigt"};
  namespace fs = std::filesystem;
  std::string target = location_.path + ".beschaedigt-" + FileStamp();
  // Example: when the stamped name already exists it tries the name with "-2", then "-3",
  // restamping each time, until a free name is found.
  for (int n = 2; fs::exists(target); ++n)
    target = location_.path + ".beschaedigt-" + FileStamp() + "-" + std::to_string(n);
  std::error_code ec;
  // With the error_code form a failed rename returns Damaged with the reason instead of throwing.
  fs::rename(location_.path, target, ec);
  if (ec)
    return {Failure::Damaged,
            "Datenbank beschädigt (" + location_.path + "), nicht verschiebbar: " + ec.message()};
  // A journal left beside it belongs to the damaged file, never to the new one.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    // Each side file moves to the target name plus the same suffix, so it stays paired with the
    // damaged file.
    if (fs::exists(location_.path + suffix))
      fs::rename(location_.path + suffix, target + suffix, ec);
  }
  // Kept until TakeNotice; a second move before then overwrites it.
  notice_ = "Verlaufsdatenbank " + location_.path + " beschädigt, verschoben nach " + target +
            "; neue Datenbank angelegt";
  // Connecting at the old path creates a new, empty file; Open or Guarded then runs Migrate on it.
  return Connect();
}

int HistoryStore::LatestSchemaVersion() {
  // The last entry's version, which is why the steps must stay in rising order.
  return Migrations().back().version;
}

int HistoryStore::SchemaVersion() {
  // Opens on demand; -1 means the store could not open or the version could not be read.
  if (!open_ && !Open().ok()) return -1;
  QSqlQuery query(Db());
  if (!query.exec("SELECT MAX(version) FROM schema_version") || !query.next()) return -1;
  return query.value(0).toInt();
}

StoreStatus HistoryStore::Migrate() {
  QSqlDatabase db = Db();
  QSqlError readError;
  // Reads the recorded version. It gives 0 for a table with no rows, and nullopt, with the error
  // kept in readError, when the table cannot be read, for example because it does not exist yet.
  auto current = [&]() -> std::optional<int> {
    QSqlQuery q(db);
    if (!q.exec("SELECT MAX(version) FROM schema_version") || !q.next()) {
      readError = q.lastError();
      return std::nullopt;
    }
    return q.value(0).isNull() ? 0 : q.value(0).toInt();
  };
  // A schema that is up to date needs no right to create tables: a server's administrator
  // may prepare it and give the terminals' user only the rights to read and add rows.
  std::optional<int> version = current();
  // The first read failed, so it creates the version table and reads again.
  if (!version) {
    QSqlQuery query(db);
    if (!query.exec(Dialect("CREATE TABLE IF NOT EXISTS schema_version ("
                            " version INTEGER NOT NULL PRIMARY KEY,"
                            " applied_at BIGINT NOT NULL)%OPTIONS%",
                            IsSqlite())))
      return Fail(query.lastError());
    version = current();
  }
  // Still unreadable after the create; it reports the error from the latest read.
  if (!version) return Fail(readError);
  // A schema newer than this program is Refused, never changed; for example version 2 against a
  // latest of 1.
  if (*version > LatestSchemaVersion())
    return {Failure::Refused, "Datenbank hat Schema " + std::to_string(*version) +
                                  ", dieses Programm kennt nur bis " +
                                  std::to_string(LatestSchemaVersion())};
  for (const Migration& m : Migrations()) {
    if (m.version <= *version) continue;
    // SQLite takes the whole step or nothing; a server commits each CREATE by itself, which
    // the IF NOT EXISTS in every step makes safe to repeat.
    QSqlQuery step(db);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so two programs migrating together wait
    // out the busy timeout instead of failing in the middle of a step.
    if (!step.exec(IsSqlite() ? "BEGIN IMMEDIATE" : "START TRANSACTION"))
      return Fail(step.lastError());
    bool ok = true;
    for (const char* statement : m.statements) {
      if (!step.exec(Dialect(statement, IsSqlite()))) {
        ok = false;
        break;
      }
    }
    if (ok) {
      // Records the step inside the same transaction, so on SQLite the tables and the version row
      // are committed together.
      ok = step.prepare("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)");
      Bind(step, {m.version, Big(NowUtc())});
      ok = ok && step.exec();
    }
    if (ok && step.exec("COMMIT")) continue;
    const QSqlError error = step.lastError();
    // Rolls back on a fresh query, since step still holds the failed statement.
    QSqlQuery(db).exec("ROLLBACK");
    // Another program may have taken the same step at the same moment.
    if (std::optional<int> now = current(); now && *now >= m.version) continue;
    return Fail(error);
  }
  return {};
}

template <class Run>
StoreStatus HistoryStore::Guarded(Run run) {
  // Runs `run` up to three times, and `run` sets its bool to ask for another attempt. Three paths
  // loop: an SQLite file moved aside and migrated, a single reconnect to a server that had been
  // open, and a retry that run requests. When all three attempts loop, it gives up as Locked.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Taken before Open, so the reconnect below is only tried for a connection that was already
    // open, not for one that was just made.
    const bool wasOpen = open_;
    if (!open_) {
      StoreStatus opened = Open();
      if (!opened.ok()) return opened;
    }
    bool retry = false;
    StoreStatus status = run(retry);
    if (status.ok()) return status;
    // A damaged SQLite file is moved aside, the new file is migrated, and run is tried again on
    // it.
    if (status.failure == Failure::Damaged && IsSqlite()) {
      StoreStatus moved = MoveAside();
      if (!moved.ok()) return moved;
      moved = Migrate();
      if (!moved.ok()) return moved;
      continue;
    }
    // A server drops a connection that sat idle too long: one new connection is worth a try.
    if (!retry && wasOpen && !IsSqlite() && status.failure == Failure::Unreachable) {
      // Example: the first attempt, with wasOpen true, fails as Unreachable, so the store closes
      // and loops. The second attempt reopens with wasOpen false, so a second failure is returned.
      Close();
      retry = true;
    }
    if (retry) continue;
    // A server connection may be half gone: the next call connects anew.
    if (!IsSqlite() || status.failure == Failure::Unreachable) Close();
    return status;
  }
  // Reached only when every attempt asked to loop, for example after three key clashes in a row.
  return {Failure::Locked, "Datenbank gesperrt"};
}

StoreStatus HistoryStore::Store(const Record& record) {
  // Wraps the record in a one-element span, so single and batch stores take the same transaction
  // path.
  return Store(std::span(&record, 1));
}

StoreStatus HistoryStore::Store(std::span<const Record> records) {
  // After a rollback none of the batch is stored, so a retry runs the whole batch again from its
  // first record.
  return Guarded([&](bool& retry) {
    QSqlDatabase db = Db();
    QSqlQuery tx(db);
    if (!tx.exec(IsSqlite() ? "BEGIN IMMEDIATE" : "START TRANSACTION")) return Fail(tx.lastError());
    StoreStatus status;
    for (const Record& record : records) {
      // Anything that is not a StoredSet is read as a HistoryEvent.
      status = std::holds_alternative<StoredSet>(record)
                   ? StoreSet(std::get<StoredSet>(record))
                   : StoreEvent(std::get<HistoryEvent>(record));
      // The first record that is refused stops the batch, and its status decides the outcome.
      if (!status.ok()) break;
    }
    if (status.ok()) {
      if (tx.exec("COMMIT")) return status;
      // A failed COMMIT is treated like a refused record and rolled back below.
      status = Fail(tx.lastError());
    }
    QSqlQuery(db).exec("ROLLBACK");
    // Two programs adding the same controller or record at once: a new try sees the row.
    if (status.message == kDuplicate) {
      retry = true;
      // The message is replaced, so if the retries run out the caller sees "Datenbank gesperrt",
      // not the marker.
      status = {Failure::Locked, "Datenbank gesperrt"};
    }
    return status;
  });
}

StoreStatus HistoryStore::StoreSet(const StoredSet& set) {
  QSqlDatabase db = Db();
  QSqlQuery query(db);
  // A unique-key clash on this query becomes the kDuplicate marker that Store retries; any other
  // error goes through Fail.
  auto failed = [&]() {
    if (IsDuplicate(query.lastError(), IsSqlite())) return StoreStatus{Failure::Locked, kDuplicate};
    return Fail(query.lastError());
  };
  query.prepare("SELECT id FROM sets WHERE record_key = ?");
  query.addBindValue(Text(set.key));
  if (!query.exec()) return failed();
  // A key that is already stored counts as success, so delivering a spooled record a second time
  // does no harm.
  if (query.next()) return {};  // delivered before

  query.prepare(
      "INSERT INTO sets (record_key, serial, version_code, revision, kind, taken_at,"
      " user_number, access_level, host, technician, image, check_ok, outcome, sha256,"
      " follows_key, has_journal, journal_outcome)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // Computes the hash from the image when the set carries none.
  const std::string sha = set.sha256.empty() ? ImageSha256(set.image) : set.sha256;
  // Exactly 256 image bytes are bound. An empty follows and a missing journal are bound as
  // QString-typed NULLs.
  Bind(query,
       {Text(set.key), set.serial, set.versionCode, set.revision, QString(KindName(set.kind)),
        Big(set.time), set.user, set.level, Text(set.host, 255), Text(set.technician, 255),
        QByteArray(reinterpret_cast<const char*>(set.image.data()), 256), set.checkOk ? 1 : 0,
        Text(set.outcome), Text(sha),
        set.follows.empty() ? QVariant(QMetaType(QMetaType::QString)) : Text(set.follows),
        set.journal ? 1 : 0,
        set.journal ? QVariant(Text(set.journal->outcome))
                    : QVariant(QMetaType(QMetaType::QString))});
  if (!query.exec()) return failed();
  // The new row's id, which ties the journal rows to their set.
  const qlonglong id = query.lastInsertId().toLongLong();

  // Many rows a statement: one round trip to a server for a whole write, not one an address.
  if (set.journal) {
    const std::vector<JournalEntry>& entries = set.journal->entries;
    // Example: 150 entries give statements of 64, 64 and 22 rows, and the last one is prepared
    // with its own shorter SQL.
    constexpr size_t kRowsPerStatement = 64;
    QSqlQuery rows(db);
    for (size_t first = 0; first < entries.size(); first += kRowsPerStatement) {
      const size_t count = std::min(kRowsPerStatement, entries.size() - first);
      QString sql =
          "INSERT INTO journal (set_id, seq, address, written_value, attempts, read_back, ok)"
          " VALUES ";
      for (size_t i = 0; i < count; ++i) sql += i == 0 ? "(?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?)";
      rows.prepare(sql);
      for (size_t i = first; i < first + count; ++i) {
        const JournalEntry& e = entries[i];
        // seq is the entry's index in the whole journal, not within the chunk, so LoadSet's ORDER
        // BY seq gives back the original order.
        Bind(rows,
             {id, static_cast<int>(i), e.address, e.value, e.attempts, e.readBack, e.ok ? 1 : 0});
      }
      if (!rows.exec()) return Fail(rows.lastError());
    }
  }

  query.prepare("SELECT first_seen, last_seen FROM controllers WHERE serial = ?");
  query.addBindValue(set.serial);
  if (!query.exec()) return failed();
  // The first set of this serial: its time becomes both first_seen and last_seen.
  if (!query.next()) {
    query.prepare(
        "INSERT INTO controllers (serial, version_code, revision, first_seen, last_seen)"
        " VALUES (?, ?, ?, ?, ?)");
    Bind(query, {set.serial, set.versionCode, set.revision, Big(set.time), Big(set.time)});
    if (!query.exec()) return failed();
    return {};
  }
  const int64_t first = query.value(0).toLongLong();
  const int64_t last = query.value(1).toLongLong();
  // The newest set tells the controller's version; a .par file does not know the revision.
  if (set.time >= last) {
    query.prepare(
        "UPDATE controllers SET first_seen = ?, last_seen = ?, version_code = ?,"
        " revision = CASE WHEN ? = 0 THEN revision ELSE ? END WHERE serial = ?");
    // The revision is bound twice, once for the CASE test and once as the value, so a revision of
    // 0 keeps the stored one.
    Bind(query, {Big(std::min(first, set.time)), Big(set.time), set.versionCode, set.revision,
                 set.revision, set.serial});
  } else {
    query.prepare("UPDATE controllers SET first_seen = ? WHERE serial = ?");
    Bind(query, {Big(std::min(first, set.time)), set.serial});
  }
  if (!query.exec()) return failed();
  return {};
}

// Follows StoreSet without the journal and controller steps: it skips a known key and otherwise
// inserts, and a clash on the insert becomes the kDuplicate marker.
StoreStatus HistoryStore::StoreEvent(const HistoryEvent& event) {
  QSqlQuery query(Db());
  query.prepare("SELECT id FROM events WHERE record_key = ?");
  query.addBindValue(Text(event.key));
  // Here a failed lookup goes through Fail, not through the marker.
  if (!query.exec()) return Fail(query.lastError());
  if (query.next()) return {};
  query.prepare(
      "INSERT INTO events (record_key, logged_at, serial, user_number, access_level,"
      " event_text, host, technician, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  Bind(query, {Text(event.key), Big(event.time), event.serial, event.user,
               event.level ? QVariant(*event.level) : QVariant(QMetaType(QMetaType::Int)),
               Text(event.text), Text(event.host, 255), Text(event.technician, 255),
               QString(SourceName(event.source))});
  if (!query.exec()) {
    if (IsDuplicate(query.lastError(), IsSqlite())) return {Failure::Locked, kDuplicate};
    return Fail(query.lastError());
  }
  return {};
}

StoreStatus HistoryStore::Controllers(std::vector<ControllerRow>& out) {
  // The query ignores the retry flag; Guarded still opens on demand, reconnects once and moves a
  // damaged file aside.
  return Guarded([&](bool&) {
    // Cleared inside each attempt, so a repeated attempt does not add the rows twice.
    out.clear();
    QSqlQuery query(Db());
    // The sixth column counts each controller's sets through a subquery.
    if (!query.exec("SELECT c.serial, c.version_code, c.revision, c.first_seen, c.last_seen,"
                    " (SELECT COUNT(*) FROM sets s WHERE s.serial = c.serial)"
                    " FROM controllers c ORDER BY c.serial"))
      return Fail(query.lastError());
    while (query.next()) {
      out.push_back({query.value(0).toInt(), query.value(1).toInt(), query.value(2).toInt(),
                     query.value(3).toLongLong(), query.value(4).toLongLong(),
                     query.value(5).toLongLong()});
    }
    return StoreStatus{};
  });
}

StoreStatus HistoryStore::SetsOf(int serial, std::vector<SetSummary>& out) {
  return Guarded([&](bool&) {
    out.clear();
    QSqlQuery query(Db());
    query.prepare(
        "SELECT id, taken_at, kind, user_number, access_level, check_ok, sha256 FROM sets"
        " WHERE serial = ? ORDER BY taken_at DESC, id DESC");
    query.addBindValue(serial);
    if (!query.exec()) return Fail(query.lastError());
    while (query.next()) {
      SetSummary s;
      s.id = query.value(0).toLongLong();
      s.time = query.value(1).toLongLong();
      // An unknown kind name falls back to SetKind::File instead of failing the query.
      s.kind = KindFromName(Std(query.value(2))).value_or(SetKind::File);
      s.user = query.value(3).toInt();
      s.level = query.value(4).toInt();
      s.checkOk = query.value(5).toInt() != 0;
      s.sha256 = Std(query.value(6));
      out.push_back(std::move(s));
    }
    return StoreStatus{};
  });
}

// `where` is pasted into the SQL and must be a fixed clause with one ? placeholder, because only
// the value is bound. Only the first row is read, and `out` stays empty with an ok status when no
// row matches.
StoreStatus HistoryStore::LoadSet(const char* where, int64_t value, std::optional<StoredSet>& out) {
  return Guarded([&](bool&) {
    out.reset();
    QSqlDatabase db = Db();
    QSqlQuery query(db);
    query.prepare(QString("SELECT id, record_key, serial, version_code, revision, kind, taken_at,"
                          " user_number, access_level, host, technician, image, check_ok, outcome,"
                          " sha256, follows_key, has_journal, journal_outcome FROM sets %1")
                      .arg(where));
    query.addBindValue(Big(value));
    if (!query.exec()) return Fail(query.lastError());
    if (!query.next()) return StoreStatus{};
    StoredSet s;
    s.id = query.value(0).toLongLong();
    s.key = Std(query.value(1));
    s.serial = query.value(2).toInt();
    s.versionCode = query.value(3).toInt();
    s.revision = query.value(4).toInt();
    s.kind = KindFromName(Std(query.value(5))).value_or(SetKind::File);
    s.time = query.value(6).toLongLong();
    s.user = query.value(7).toInt();
    s.level = query.value(8).toInt();
    s.host = Std(query.value(9));
    s.technician = Std(query.value(10));
    const QByteArray image = query.value(11).toByteArray();
    // Copies at most 256 bytes, so a shorter blob fills only the front of the image.
    std::copy_n(image.constData(), std::min<qsizetype>(image.size(), 256), s.image.begin());
    s.checkOk = query.value(12).toInt() != 0;
    s.outcome = Std(query.value(13));
    s.sha256 = Std(query.value(14));
    s.follows = Std(query.value(15));
    // The has_journal column, not the number of rows, decides whether there is a journal, so a
    // journal with no entries still comes back as present.
    if (query.value(16).toInt() != 0) {
      WriteJournal journal;
      journal.outcome = Std(query.value(17));
      QSqlQuery rows(db);
      rows.prepare(
          "SELECT address, written_value, attempts, read_back, ok FROM journal"
          " WHERE set_id = ? ORDER BY seq");
      rows.addBindValue(Big(s.id));
      if (!rows.exec()) return Fail(rows.lastError());
      while (rows.next()) {
        journal.entries.push_back({rows.value(0).toInt(), rows.value(1).toInt(),
                                   rows.value(2).toInt(), rows.value(3).toInt(),
                                   rows.value(4).toInt() != 0});
      }
      s.journal = std::move(journal);
    }
    out = std::move(s);
    return StoreStatus{};
  });
}

StoreStatus HistoryStore::SetById(int64_t id, std::optional<StoredSet>& out) {
  return LoadSet("WHERE id = ?", id, out);
}

StoreStatus HistoryStore::LatestSetOf(int serial, std::optional<StoredSet>& out) {
  return LoadSet("WHERE serial = ? ORDER BY taken_at DESC, id DESC LIMIT 1", serial, out);
}

StoreStatus HistoryStore::Events(std::optional<int> serial, std::vector<EventRow>& out) {
  return Guarded([&](bool&) {
    out.clear();
    QSqlQuery query(Db());
    const QString columns =
        "SELECT id, record_key, logged_at, serial, user_number, access_level, event_text, host,"
        " technician, source FROM events";
    if (serial) {
      query.prepare(columns + " WHERE serial = ? ORDER BY logged_at, id");
      query.addBindValue(*serial);
    } else {
      query.prepare(columns + " ORDER BY logged_at, id");
    }
    if (!query.exec()) return Fail(query.lastError());
    while (query.next()) {
      EventRow row;
      row.id = query.value(0).toLongLong();
      HistoryEvent& e = row.event;
      e.key = Std(query.value(1));
      e.time = query.value(2).toLongLong();
      e.serial = query.value(3).toInt();
      e.user = query.value(4).toInt();
      // A NULL level leaves the optional empty.
      if (!query.value(5).isNull()) e.level = query.value(5).toInt();
      e.text = Std(query.value(6));
      e.host = Std(query.value(7));
      e.technician = Std(query.value(8));
      // An unknown source name falls back to EventSource::Terminal.
      e.source = SourceFromName(Std(query.value(9))).value_or(EventSource::Terminal);
      out.push_back(std::move(row));
    }
    return StoreStatus{};
  });
}

StoreStatus HistoryStore::Backup(const std::string& path) {
  // A server database is Refused, with a hint to use mariadb-dump instead.
  if (!IsSqlite())
    return {Failure::Refused, "Sicherung eines Datenbankservers mit mariadb-dump (mariadb-dump " +
                                  location_.database + " > DATEI.sql)"};
  // Refuses to write over an existing file.
  if (std::filesystem::exists(path)) return {Failure::Refused, path + " gibt es schon"};
  return Guarded([&](bool&) {
    QSqlQuery query(Db());
    // VACUUM INTO writes a consistent copy of the open database into the new file in one
    // statement.
    query.prepare("VACUUM INTO ?");
    query.addBindValue(QString::fromStdString(path));
    if (!query.exec()) {
      StoreStatus status = Fail(query.lastError());
      // The copy's trouble is not the history's: never move the history aside for it.
      if (status.failure == Failure::Damaged) status.failure = Failure::Unreachable;
      // The message is rebuilt with the target path and the database's own text.
      status.message = "Sicherung nach " + path +
                       " fehlgeschlagen: " + query.lastError().databaseText().toStdString();
      return status;
    }
    return StoreStatus{};
  });
}

}  // namespace talvena::history
