// talvenactl history …: the service history for scripts. One record a line, fields joined
// by tabs, no header; times as ISO-8601 UTC, version codes as 0x37.
//
// The history is the one [HISTORY] of TALVENATERM.ini in the working directory names, or
// --database URL. A run that reaches the database delivers what earlier runs, the terminal
// or the external logger left in TALVENATERM.spool before it does anything else.

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QUuid>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/Cli.h"
#include "core/AtomicFile.h"
#include "core/Texts.h"
#include "history/HistoryRecords.h"
#include "history/HistorySettings.h"
#include "history/HistorySpool.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "params/ParFile.h"
#include "params/ParameterImage.h"
#include "session/HistoryRecorder.h"
#include "session/SetSources.h"

namespace talvena::cli {
namespace {

using namespace talvena::history;

// The path is relative, so every run in one working directory shares one spool. Both
// QuerySession::Open and Import's writer use it.
constexpr const char* kSpoolPath = "TALVENATERM.spool";
// How long a run waits for a slow database before it spools what is left.
constexpr std::chrono::seconds kFlushDeadline{15};

// Returns 1, so callers can end with return Refuse(...).
int Refuse(const std::string& problem) {
  std::fprintf(stderr, "talvenactl: %s\n", problem.c_str());
  return 1;
}

// Reads an unsigned decimal in [low, high]. A leading sign is refused before strtoll, which would
// accept one. Trailing text, overflow (errno ERANGE) and values outside the range give nullopt,
// e.g. "65536" when high is 65535.
std::optional<int64_t> ParseNumber(const std::string& text, int64_t low, int64_t high) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || value < low || value > high) return std::nullopt;
  return value;
}

// Two hex digits after 0x: 55 gives 0x37.
std::string VersionCode(int code) {
  return Format("0x%02x", code);
}

// One field of a line: tabs and line breaks in a text would split the record.
std::string Field(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// The store for a query, with the spool delivered first; nullopt after the message.
class QuerySession {
 public:
  // The store is built from the database setting of the arguments; it is not opened until Open.
  explicit QuerySession(const Args& args) : store_(HistorySettingsOf(args).database) {}

  // Opens the store, then hands every spooled record to it before the query runs. A failed
  // delivery is only reported, with the count left in the spool, and Open still returns true, so
  // the query runs on what the store holds.
  bool Open() {
    const StoreStatus opened = store_.Open();
    if (!opened.ok()) return Failed(opened);
    const HistorySpool spool(kSpoolPath);
    if (spool.HasRecords()) {
      const HistorySpool::Delivery d =
          spool.Deliver([this](const Record& r) { return store_.Store(r); });
      if (!d.status.ok())
        std::fprintf(stderr, "talvenactl: %d spooled records wait in %s: %s\n", d.remaining,
                     kSpoolPath, d.status.message.c_str());
      if (!d.error.empty()) std::fprintf(stderr, "talvenactl: %s\n", d.error.c_str());
    }
    Notice();
    return true;
  }
  // Passes a query's status through: true when it is ok, otherwise the message is printed and
  // false returned. Any notice from the store is printed first in both cases.
  bool Check(const StoreStatus& status) {
    Notice();
    return status.ok() || Failed(status);
  }
  HistoryStore& Store() { return store_; }

 private:
  // The notice goes out before the failure message, so the failure ends the stderr output.
  bool Failed(const StoreStatus& status) {
    Notice();
    std::fprintf(stderr, "talvenactl: %s\n", status.message.c_str());
    return false;
  }
  // Prints the notice the store hands over, if any; an empty text means there is nothing to say.
  void Notice() {
    if (const std::string notice = store_.TakeNotice(); !notice.empty())
      std::fprintf(stderr, "talvenactl: %s\n", notice.c_str());
  }
  HistoryStore store_;
};

// One line per controller: serial, version code, first and last time seen, and the number of sets.
int Controllers(const Args& args) {
  if (args.positional.size() != 1) return Refuse("history controllers takes no arguments");
  QuerySession session(args);
  std::vector<ControllerRow> rows;
  if (!session.Open() || !session.Check(session.Store().Controllers(rows))) return 1;
  for (const ControllerRow& c : rows) {
    std::printf("%s\t%s\t%s\t%s\t%lld\n", SerialText(c.serial).c_str(),
                VersionCode(c.versionCode).c_str(), IsoTime(c.firstSeen).c_str(),
                IsoTime(c.lastSeen).c_str(), static_cast<long long>(c.sets));
  }
  return 0;
}

// The serial is checked before the store is opened, so a bad argument never reaches the database.
// Finding no sets is not a failure: a note goes to stderr and the exit is 0.
int Sets(const Args& args) {
  if (args.positional.size() != 2) return Refuse("history sets needs SERIAL");
  const std::optional<int64_t> serial = ParseNumber(args.positional[1], 0, 65535);
  if (!serial) return Refuse("'" + args.positional[1] + "' is no serial number (0..65535)");
  QuerySession session(args);
  std::vector<SetSummary> sets;
  if (!session.Open() || !session.Check(session.Store().SetsOf(static_cast<int>(*serial), sets)))
    return 1;
  if (sets.empty())
    std::fprintf(stderr, "talvenactl: no sets stored for serial number %s\n",
                 args.positional[1].c_str());
  for (const SetSummary& s : sets) {
    // Fields: set ID, time, kind, user, level, ok or bad from the block check, and the first 12
    // characters of sha256.
    std::printf("%lld\t%s\t%s\t%d\t%d\t%s\t%s\n", static_cast<long long>(s.id),
                IsoTime(s.time).c_str(), KindName(s.kind), s.user, s.level,
                s.checkOk ? "ok" : "bad", s.sha256.substr(0, 12).c_str());
  }
  return 0;
}

// The set whose ID the command names; false after the reason was printed.
bool NamedSet(const Args& args, const std::string& usage, std::optional<StoredSet>& set) {
  auto refused = [](const std::string& why) {
    Refuse(why);
    return false;
  };
  if (args.positional.size() != 2) return refused(usage);
  const std::optional<int64_t> id = ParseNumber(args.positional[1], 1, INT64_MAX);
  if (!id) return refused("'" + args.positional[1] + "' is no set ID");
  QuerySession session(args);
  if (!session.Open() || !session.Check(session.Store().SetById(*id, set))) return false;
  // A query that succeeds but finds nothing leaves set empty, and that is reported as a missing
  // ID.
  if (!set) return refused("no set " + args.positional[1] + " in the history");
  return true;
}

// Only sets stored with a write journal have one, and the refusal names the kind of the others.
// Each entry is printed as address, value, attempts, read-back value, and ok or bad.
int Journal(const Args& args) {
  std::optional<StoredSet> set;
  if (!NamedSet(args, "history journal needs ID", set)) return 1;
  if (!set->journal)
    return Refuse("set " + args.positional[1] + " (" + KindName(set->kind) +
                  ") has no write journal");
  for (const JournalEntry& e : set->journal->entries)
    std::printf("%d\t%d\t%d\t%d\t%s\n", e.address, e.value, e.attempts, e.readBack,
                e.ok ? "ok" : "bad");
  return 0;
}

// The only allowed word is the command itself, since --serial is an option. Without it, serial
// stays nullopt and Events is asked without a serial filter.
int Events(const Args& args) {
  if (args.positional.size() != 1) return Refuse("history events takes only --serial N");
  std::optional<int> serial;
  if (args.Has("--serial")) {
    const std::optional<int64_t> n = ParseNumber(args.Get("--serial"), 0, 65535);
    if (!n) return Refuse("'" + args.Get("--serial") + "' is no serial number (0..65535)");
    serial = static_cast<int>(*n);
  }
  QuerySession session(args);
  std::vector<EventRow> rows;
  if (!session.Open() || !session.Check(session.Store().Events(serial, rows))) return 1;
  for (const EventRow& r : rows) {
    const HistoryEvent& e = r.event;
    // A missing level prints as "-", and the free text goes through Field so it cannot split the
    // record.
    std::printf("%lld\t%s\t%s\t%d\t%s\t%s\t%s\n", static_cast<long long>(r.id),
                IsoTime(e.time).c_str(), SerialText(e.serial).c_str(), e.user,
                e.level ? std::to_string(*e.level).c_str() : "-", SourceName(e.source),
                Field(e.text).c_str());
  }
  return 0;
}

// The same file imported twice is one record: its key follows from its content and time.
std::string ImportKey(const ImageBytes& image, int64_t time) {
  static const QUuid kNamespace("6f1c2a52-8a0e-4c55-9d0c-3b1f0e7d2a10");
  QByteArray data(reinterpret_cast<const char*>(image.data()),
                  static_cast<qsizetype>(image.size()));
  data += QByteArray::number(static_cast<qlonglong>(time));
  return QUuid::createUuidV5(kNamespace, data).toString(QUuid::WithoutBraces).toStdString();
}

// Prints a stored set through PrintSetRows, as text unless --format says otherwise, and always to
// stdout because the output path is empty.
int Show(const Args& args) {
  std::optional<StoredSet> set;
  if (!NamedSet(args, "history show needs ID", set)) return 1;
  return PrintSetRows(StoredAsCompared(*set).image, args.Get("--format", "text"), "");
}

// Each FILE is read, decoded and turned into a StoredSet; a bad file is counted and skipped so the
// others still go in. All good sets are then submitted and flushed together. A line is printed for
// each imported file even when the flush lost records. Exit 0 needs both no failed file and a
// flush that kept everything.
int Import(const Args& args) {
  if (args.positional.size() < 2) return Refuse("history import needs FILE.par …");
  // Refused before any file is read.
  if (args.Has("--no-history")) return Refuse("history import with --no-history stores nothing");
  const HistorySettings settings = HistorySettingsOf(args);
  int failures = 0;
  std::vector<StoredSet> sets;
  std::vector<std::string> paths;
  for (size_t i = 1; i < args.positional.size(); ++i) {
    const std::string& path = args.positional[i];
    std::string bytes;
    struct stat st {};
    FileReadError why;
    // The read is capped at the size of a parameter file, and stat supplies the modification time
    // that becomes the set's time.
    if (!ReadWholeFile(path, kParFileSize, bytes, &why) || stat(path.c_str(), &st) != 0) {
      std::fprintf(stderr, "talvenactl: %s: %s\n", path.c_str(), why.Text().c_str());
      ++failures;
      continue;
    }
    ImageBytes image{};
    // WrongLength gets its own wording; every other status that is not Ok is called damaged.
    const ParDecodeStatus decoded = DecodeParFile(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), image);
    if (decoded != ParDecodeStatus::Ok) {
      std::fprintf(stderr, "talvenactl: %s: %s\n", path.c_str(),
                   decoded == ParDecodeStatus::WrongLength ? "not a parameter file (length)"
                                                           : "damaged parameter file (checks)");
      ++failures;
      continue;
    }
    // A ParameterImage is filled only to reuse its serial reading and block check on the decoded
    // bytes.
    ParameterImage checked;
    checked.bytes = image;
    checked.imageVersion = image[kVersionByte];
    StoredSet set;
    // The file's mtime, not the time of the import, is the set's time, and it also feeds
    // ImportKey.
    set.time = static_cast<int64_t>(st.st_mtime);
    set.key = ImportKey(image, set.time);
    set.kind = SetKind::File;
    set.serial = checked.SerialFromBytes();
    set.versionCode = image[kVersionByte];
    set.host = HostName();
    set.technician = settings.technician;
    std::copy(image.begin(), image.end(), set.image.begin());
    // A failed block check does not stop the import: the set is stored with checkOk false and
    // shows as bad in history sets.
    set.checkOk = BlockCheckValid(checked);
    set.outcome = "Import aus " + path;
    FinishSet(set);
    sets.push_back(std::move(set));
    paths.push_back(path);
  }

  // With the spool path set, records the database does not take can go to the spool, which the
  // next run that reaches the database delivers.
  HistoryWriter::Options options;
  options.spoolPath = kSpoolPath;
  HistoryWriter writer(settings.database, PrintHistoryStatus, options);
  for (const StoredSet& s : sets) writer.Submit(s);
  const bool kept = FlushHistory(writer);
  // paths and sets were pushed together, so index i names the file of set i.
  for (size_t i = 0; i < sets.size(); ++i) {
    const StoredSet& s = sets[i];
    std::printf("%s\t%s\t%s\t%s\n", Field(paths[i]).c_str(), SerialText(s.serial).c_str(),
                VersionCode(s.versionCode).c_str(), IsoTime(s.time).c_str());
  }
  return kept && failures == 0 ? 0 : 1;
}

// Backup runs after Open has delivered the spool, so records delivered there are in the store when
// it is copied. The target path is echoed on success.
int Backup(const Args& args) {
  if (args.positional.size() != 2) return Refuse("history backup needs FILE");
  QuerySession session(args);
  if (!session.Open() || !session.Check(session.Store().Backup(args.positional[1]))) return 1;
  std::printf("%s\n", args.positional[1].c_str());
  return 0;
}

}  // namespace

// When --database is given, its value is passed to ReadHistorySettings as the database; otherwise
// nullopt is passed. The first argument is always empty.
HistorySettings HistorySettingsOf(const Args& args) {
  return ReadHistorySettings({}, args.Has("--database")
                                     ? std::optional<std::string>(args.Get("--database"))
                                     : std::nullopt);
}

// Empty status texts are dropped, so the writer can report without forcing a line.
void PrintHistoryStatus(const std::string& text) {
  if (!text.empty()) std::fprintf(stderr, "talvenactl: %s\n", text.c_str());
}

// Waits at most kFlushDeadline. Only records that were neither stored nor spooled make the result
// false.
bool FlushHistory(HistoryWriter& writer) {
  const HistoryWriter::FlushResult result = writer.Flush(kFlushDeadline);
  if (result.neither == 0) return true;
  std::fprintf(stderr, "talvenactl: %lld history records neither stored nor spooled\n",
               static_cast<long long>(result.neither));
  return false;
}

// True only when the store opened, spool delivery included, and the query returned true; the query
// prints its own reasons.
bool QueryHistory(const Args& args, const std::function<bool(HistoryStore&)>& query) {
  QuerySession session(args);
  return session.Open() && query(session.Store());
}

// The first word is matched exactly against the table, in table order. The table is static, so it
// is built once.
int CmdHistory(const Args& args) {
  struct Entry {
    const char* name;
    int (*run)(const Args&);
  };
  static const Entry kCommands[] = {{"controllers", Controllers},
                                    {"sets", Sets},
                                    {"journal", Journal},
                                    {"events", Events},
                                    {"show", Show},
                                    {"import", Import},
                                    {"backup", Backup}};
  if (args.positional.empty())
    return Refuse("history needs controllers, sets, show, journal, events, import or backup");
  for (const Entry& e : kCommands)
    if (args.positional[0] == e.name) return e.run(args);
  return Refuse("unknown history command '" + args.positional[0] + "'");
}

}  // namespace talvena::cli
