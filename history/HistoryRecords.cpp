/*
 * Small helpers behind the history records: the name tables that the spool's JSON uses for set
 * kinds and event sources in both directions, key and hash making through Qt, the current UTC time
 * and its ISO text, and the host and login names stored with each record. FinishSet ties a key and
 * a hash to a set before it is stored.
 */
#include "history/HistoryRecords.h"

#include <pwd.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QUuid>
#include <cstdlib>
#include <ctime>

namespace talvena::history {
namespace {

// Indexed by the SetKind value, so the order here must match the enum's order; KindFromName's loop
// bound of 6 relies on exactly these six names.
constexpr const char* kKindNames[] = {"as-found",     "before-write", "as-left",
                                      "before-erase", "after-erase",  "file"};

}  // namespace

const char* KindName(SetKind kind) {
  // The kind must be one of the six enumerators, because its value is used directly as the table
  // index.
  return kKindNames[static_cast<int>(kind)];
}

std::optional<SetKind> KindFromName(std::string_view name) {
  for (int i = 0; i < 6; ++i)
    if (name == kKindNames[i]) return static_cast<SetKind>(i);
  return std::nullopt;
}

const char* SourceName(EventSource source) {
  return source == EventSource::Logger ? "logger" : "terminal";
}

std::optional<EventSource> SourceFromName(std::string_view name) {
  if (name == "terminal") return EventSource::Terminal;
  if (name == "logger") return EventSource::Logger;
  return std::nullopt;
}

const std::string& RecordKey(const Record& record) {
  return std::visit([](const auto& r) -> const std::string& { return r.key; }, record);
}

std::string NewRecordKey() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string ImageSha256(const Image& image) {
  const QByteArray hash = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(image.data()), image.size()),
      QCryptographicHash::Sha256);
  return hash.toHex().toStdString();
}

void FinishSet(StoredSet& set) {
  // A key that is already set is kept, so links made through follows stay valid. The hash is
  // always recomputed from the current image.
  if (set.key.empty()) set.key = NewRecordKey();
  set.sha256 = ImageSha256(set.image);
}

int64_t NowUtc() {
  return static_cast<int64_t>(std::time(nullptr));
}

std::string IsoTime(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  // gmtime_r writes into the local tm, so concurrent callers never share a static buffer.
  gmtime_r(&t, &tm);
  char text[32];
  // The format always gives 20 characters, e.g. 1970-01-01T00:00:00Z for 0, which fits the 32-byte
  // buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string SerialText(int serial) {
  if (serial == 0 || serial == 65535) return "unbekannt";
  return std::to_string(serial);
}

std::string HostName() {
  char name[256] = {};
  // One byte is held back so that the zero-filled buffer stays terminated even when the name is
  // cut short.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string LoginName() {
  // The password database entry for the effective user comes first and USER is only the fallback.
  // An empty result means neither was found.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER")) return user;
  return {};
}

}  // namespace talvena::history
