/*
 * Keeps records that could not yet be stored in a spool file, one compact JSON object per line,
 * and later hands them to a store. RecordToJson and RecordFromJson convert the line format in both
 * directions. Append adds a batch under an exclusive flock and syncs it to disk. Deliver takes the
 * same lock and passes each readable line to the store callback in order until one fails. It moves
 * unreadable lines to a .beschaedigt file beside the spool and writes back only what was not
 * delivered. Both hold the lock for their whole work, so an Append waits while Deliver rewrites
 * the file.
 */
#include "history/HistorySpool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talvena::history {
namespace {

QString Q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QJsonValue& value) {
  return value.toString().toStdString();
}

// A time in seconds; JSON numbers are doubles, exact as integers up to 2^53.
std::optional<int64_t> Seconds(const QJsonValue& value) {
  // A value that is not a number, lies beyond ±2^53 or has a fraction is refused, e.g. 1.5 or
  // 1e20. The negated range test also refuses NaN and keeps the cast to int64_t defined.
  const double d = value.toDouble();
  if (!value.isDouble() || !(d >= -9007199254740992.0 && d <= 9007199254740992.0) ||
      d != static_cast<double>(static_cast<int64_t>(d)))
    return std::nullopt;
  return static_cast<int64_t>(d);
}

bool WriteAll(int fd, const char* data, size_t size, off_t offset, std::string& error) {
  while (size > 0) {
    // A negative offset means write at the file position, which is how appending is done;
    // otherwise pwrite writes at the offset, which advances along with data.
    const ssize_t n = offset < 0 ? write(fd, data, size) : pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns zero would loop forever, so it is reported as ENOSPC.
      error = std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

// Holds an exclusive flock on an open file for as long as it lives.
class LockedFile {
 public:
  // Mode 0644 applies only when the flags create the file. A failed flock closes the file and
  // leaves fd_ at -1, so callers only need to check fd().
  LockedFile(const std::string& path, int flags) : fd_(open(path.c_str(), flags, 0644)) {
    if (fd_ < 0) return;
    // LOCK_EX blocks until every other holder has closed the file; an interrupted wait is retried.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~LockedFile() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string RecordToJson(const Record& record) {
  QJsonObject o;
  if (const auto* set = std::get_if<StoredSet>(&record)) {
    o["type"] = "set";
    o["key"] = Q(set->key);
    o["serial"] = set->serial;
    o["version"] = set->versionCode;
    o["revision"] = set->revision;
    o["kind"] = KindName(set->kind);
    // Times are written as doubles, and Seconds reads them back only as whole values within ±2^53.
    o["time"] = static_cast<double>(set->time);
    o["user"] = set->user;
    o["level"] = set->level;
    o["host"] = Q(set->host);
    o["technician"] = Q(set->technician);
    // The 256 image bytes become 512 hex characters.
    o["image"] = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(set->image.data()), 256).toHex());
    o["checkOk"] = set->checkOk;
    o["outcome"] = Q(set->outcome);
    o["sha256"] = Q(set->sha256);
    // follows and the journal are written only when present. A missing follows reads back as
    // empty, so the absent case and the empty case round-trip alike.
    if (!set->follows.empty()) o["follows"] = Q(set->follows);
    if (set->journal) {
      QJsonArray rows;
      for (const JournalEntry& e : set->journal->entries)
        rows.append(QJsonArray{e.address, e.value, e.attempts, e.readBack, e.ok});
      o["journal"] = rows;
      o["journalOutcome"] = Q(set->journal->outcome);
    }
  } else {
    const auto& event = std::get<HistoryEvent>(record);
    o["type"] = "event";
    o["key"] = Q(event.key);
    o["time"] = static_cast<double>(event.time);
    o["serial"] = event.serial;
    o["user"] = event.user;
    // level is written only when known, and reading it back uses contains(), so an unknown level
    // stays distinct from 0.
    if (event.level) o["level"] = *event.level;
    o["text"] = Q(event.text);
    o["host"] = Q(event.host);
    o["technician"] = Q(event.technician);
    o["source"] = SourceName(event.source);
  }
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<Record> RecordFromJson(std::string_view line) {
  QJsonParseError error{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  const std::string type = S(o["type"]);
  const std::optional<int64_t> time = Seconds(o["time"]);
  // Both record types need a key and a time: a missing or empty key, or a time that Seconds
  // refuses, drops the line.
  if (!o["key"].isString() || S(o["key"]).empty() || !time) return std::nullopt;
  if (type == "set") {
    StoredSet set;
    set.key = S(o["key"]);
    // The other numbers are not checked: a missing or non-numeric field reads as 0, and a missing
    // flag reads as false.
    set.serial = o["serial"].toInt();
    set.versionCode = o["version"].toInt();
    set.revision = o["revision"].toInt();
    const std::optional<SetKind> kind = KindFromName(S(o["kind"]));
    const QByteArray image = QByteArray::fromHex(o["image"].toString().toLatin1());
    // The decoded image must be exactly 256 bytes before copy_n fills the fixed array.
    if (!kind || image.size() != 256) return std::nullopt;
    set.kind = *kind;
    set.time = *time;
    set.user = o["user"].toInt();
    set.level = o["level"].toInt();
    set.host = S(o["host"]);
    set.technician = S(o["technician"]);
    std::copy_n(image.constData(), 256, set.image.begin());
    set.checkOk = o["checkOk"].toBool();
    set.outcome = S(o["outcome"]);
    set.sha256 = S(o["sha256"]);
    set.follows = S(o["follows"]);
    if (o.contains("journal")) {
      WriteJournal journal;
      for (const QJsonValue& row : o["journal"].toArray()) {
        const QJsonArray r = row.toArray();
        // A journal row of any other length refuses the whole record; a journal value that is not
        // an array gives no entries.
        if (r.size() != 5) return std::nullopt;
        journal.entries.push_back(
            {r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt(), r[4].toBool()});
      }
      journal.outcome = S(o["journalOutcome"]);
      set.journal = std::move(journal);
    }
    return set;
  }
  if (type == "event") {
    HistoryEvent event;
    event.key = S(o["key"]);
    event.time = *time;
    event.serial = o["serial"].toInt();
    event.user = o["user"].toInt();
    if (o.contains("level")) event.level = o["level"].toInt();
    event.text = S(o["text"]);
    event.host = S(o["host"]);
    event.technician = S(o["technician"]);
    const std::optional<EventSource> source = SourceFromName(S(o["source"]));
    if (!source) return std::nullopt;
    event.source = *source;
    return event;
  }
  return std::nullopt;
}

bool HistorySpool::Append(const std::vector<Record>& records, std::string& error) const {
  // An empty batch does not touch the file.
  if (records.empty()) return true;
  std::string lines;
  // All lines are built before the lock is taken, so the lock is held only for the write.
  for (const Record& r : records) lines += RecordToJson(r) + "\n";
  LockedFile file(path_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC);
  if (file.fd() < 0) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The size before the write is the length a failed write is cut back to.
  fstat(file.fd(), &st);
  // fdatasync makes the lines durable before success is reported.
  if (!WriteAll(file.fd(), lines.data(), lines.size(), -1, error) || fdatasync(file.fd()) != 0) {
    // WriteAll fills in error itself; a failed fdatasync leaves error empty, so errno supplies the
    // text.
    if (error.empty()) error = std::strerror(errno);
    error = path_ + ": " + error;
    // No half line may stay behind for the next reader.
    if (ftruncate(file.fd(), st.st_size) != 0) {
    }
    return false;
  }
  return true;
}

bool HistorySpool::HasRecords() const {
  struct stat st {};
  // A missing file or an empty one means there is nothing to deliver.
  return stat(path_.c_str(), &st) == 0 && st.st_size > 0;
}

HistorySpool::Delivery HistorySpool::Deliver(
    const std::function<StoreStatus(const Record&)>& store) const {
  Delivery result;
  // The file is opened without O_CREAT, so a missing spool is not reported as an error; only other
  // open failures are.
  LockedFile file(path_, O_RDWR | O_CLOEXEC);
  if (file.fd() < 0) {
    if (errno != ENOENT) result.error = path_ + ": " + std::strerror(errno);
    return result;
  }
  std::string content;
  char buffer[65536];
  for (ssize_t n; (n = read(file.fd(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      // A read error returns before anything is stored, leaving the spool as it was.
      result.error = path_ + ": " + std::strerror(errno);
      return result;
    }
    content.append(buffer, static_cast<size_t>(n));
  }

  size_t pos = 0;
  std::string unreadable;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    // A last line without its line feed was cut off while being written: keep it aside.
    const bool whole = end != std::string::npos;
    if (!whole) end = content.size();
    const std::string_view line(content.data() + pos, end - pos);
    // A cut-off last line is never parsed, even when its text would parse, and it goes with the
    // unreadable lines.
    const std::optional<Record> record = whole ? RecordFromJson(line) : std::nullopt;
    if (!record) {
      // Empty lines are dropped; other unreadable ones, including a cut-off tail, are collected to
      // be moved aside.
      if (!line.empty()) unreadable.append(line).append("\n");
      pos = whole ? end + 1 : end;
      continue;
    }
    result.status = store(*record);
    // The first failed store stops delivery. pos still points at that line, so it and every line
    // after it stay in the spool for the next attempt.
    if (!result.status.ok()) break;
    ++result.delivered;
    pos = end + 1;
  }
  if (!unreadable.empty()) {
    // Opened for appending, so the unreadable lines from earlier deliveries are kept.
    const int bad =
        open((path_ + ".beschaedigt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    std::string error;
    if (bad < 0 || !WriteAll(bad, unreadable.data(), unreadable.size(), -1, error)) {
      // Keep them where they were rather than lose them.
      content.insert(pos, unreadable);
      result.error = path_ + ".beschaedigt: " + (bad < 0 ? std::strerror(errno) : error);
    }
    if (bad >= 0) close(bad);
  }

  // The rest is never longer than what the file held, so it is written over its start.
  const std::string rest = content.substr(std::min(pos, content.size()));
  // Counts the lines left: each line feed, plus one for a last line without one, e.g. a rest of
  // "a\nb" gives 2.
  result.remaining = static_cast<int>(std::count(rest.begin(), rest.end(), '\n'));
  if (!rest.empty() && rest.back() != '\n') ++result.remaining;
  std::string error;
  // The rest is written at offset 0 and the file is then cut to its length; an empty rest just
  // empties the file.
  if ((!rest.empty() && !WriteAll(file.fd(), rest.data(), rest.size(), 0, error)) ||
      ftruncate(file.fd(), static_cast<off_t>(rest.size())) != 0) {
    if (error.empty()) error = std::strerror(errno);
    result.error = path_ + ": " + error;
  }
  return result;
}

}  // namespace talvena::history
