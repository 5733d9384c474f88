#pragma once
// What the service history keeps: parameter sets with their write journals, events and the
// controllers they came from. Plain values; the store, the spool and the writer move them.
//
// Every set and event carries a key made by the program that recorded it, so that a link
// from one set to another survives the spool and a record delivered twice is stored once.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvena::history {

using Image = std::array<uint8_t, 256>;

enum class SetKind { AsFound, BeforeWrite, AsLeft, BeforeErase, AfterErase, File };

// "as-found", "before-write", "as-left", "before-erase", "after-erase", "file".
const char* KindName(SetKind kind);
std::optional<SetKind> KindFromName(std::string_view name);

// One written address of a write.
struct JournalEntry {
  int address = 0;
  int value = 0;     // the byte sent
  int attempts = 0;  // how often it was sent
  int readBack = 0;  // the byte read back last
  bool ok = false;   // read back equal to the value
};

struct WriteJournal {
  std::vector<JournalEntry> entries;
  std::string outcome;  // what the write as a whole came to
};

struct StoredSet {
  int64_t id = 0;   // the store's number, once stored; 0 before
  std::string key;  // unique, made by NewRecordKey()
  int serial = 0;   // as the controller reported it; 0 and 65535 mean unknown
  int versionCode = 0;
  int revision = 0;
  SetKind kind = SetKind::AsFound;
  int64_t time = 0;  // seconds since 1970 UTC
  int user = 0;
  int level = 0;
  std::string host;
  std::string technician;
  Image image{};
  bool checkOk = false;  // block check byte right
  std::string outcome;   // the operation's outcome; empty when it succeeded
  std::string sha256;    // of the image, lower-case hex; filled in by FinishSet()
  std::string follows;   // key of the set this one follows (an as-left its before-write)
  std::optional<WriteJournal> journal;
};

enum class EventSource { Terminal, Logger };
const char* SourceName(EventSource source);  // "terminal", "logger"
std::optional<EventSource> SourceFromName(std::string_view name);

struct HistoryEvent {
  std::string key;
  int64_t time = 0;
  int serial = 0;
  int user = 0;
  std::optional<int> level;  // the external logger is not told the level
  std::string text;
  std::string host;
  std::string technician;
  EventSource source = EventSource::Terminal;
};

using Record = std::variant<StoredSet, HistoryEvent>;
const std::string& RecordKey(const Record& record);

// A controller as the history knows it, with the number of its stored sets.
struct ControllerRow {
  int serial = 0;
  int versionCode = 0;
  int revision = 0;
  int64_t firstSeen = 0;
  int64_t lastSeen = 0;
  int64_t sets = 0;
};

// One line of a controller's set list.
struct SetSummary {
  int64_t id = 0;
  int64_t time = 0;
  SetKind kind = SetKind::AsFound;
  int user = 0;
  int level = 0;
  bool checkOk = false;
  std::string sha256;
};

struct EventRow {
  int64_t id = 0;
  HistoryEvent event;
};

// A new random key (a UUID as 36 characters).
std::string NewRecordKey();
// Lower-case hex SHA-256 of the 256 image bytes.
std::string ImageSha256(const Image& image);
// Fills in what follows from the rest: the key when empty and the image's SHA-256.
void FinishSet(StoredSet& set);
// The current time in seconds since 1970 UTC.
int64_t NowUtc();
// "2026-12-13T03:04:05Z".
std::string IsoTime(int64_t time);
// The serial number as people read it: "unbekannt" for 0 and 65535.
std::string SerialText(int serial);
// The machine's host name; the login name of the user running us.
std::string HostName();
std::string LoginName();

}  // namespace talvena::history
