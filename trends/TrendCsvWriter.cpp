/*
 * Buffers recording lines in memory and writes them to the file from Flush, called on open for the
 * header, by Append when the buffer is full, and by Tick and Close. Flush keeps committed_ and
 * linesWritten_ counting only whole lines that reached the file. On a write failure it cuts the
 * file back to committed_ and calls Stop, which records the failure, drops the buffer and closes
 * the file, so later calls return false. RecordingFailure::Message turns such a failure into text
 * for the person.
 */
#include "trends/TrendCsvWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/Texts.h"
#include "trends/TrendCsv.h"

namespace talvena {

std::string RecordingFailure::Message() const {
  std::string reason;
  // Open returns its text directly; the other kinds pick a reason, which the start or stop text
  // below wraps.
  switch (kind) {
    case None:
      return {};
    case Open:
      return Format(
          "\nAufzeichnung kann nicht gestartet werden:\nDatei \"%s\" kann nicht "
          "geöffnet werden:\n %s",
          path.c_str(), std::strerror(code));
    case DiskFull:
      reason = "Der Datenträger ist voll.";
      break;
    case TooLarge:
      reason = "Die Datei darf nicht weiter wachsen.";
      break;
    case Write:
      reason = Format("Fehler beim Schreiben:\n %s", std::strerror(code));
      break;
  }
  if (atStart)
    return Format("\nAufzeichnung kann nicht gestartet werden:\nDatei \"%s\": ", path.c_str()) +
           reason;
  return "\nAufzeichnung gestoppt: " + reason +
         Format("\nDie Datei \"%s\" ist bis zur letzten vollständigen Zeile erhalten.",
                path.c_str());
}

TrendCsvWriter::~TrendCsvWriter() {
  Close();
}

bool TrendCsvWriter::Open(const std::string& path, int64_t nowMs) {
  // Closing first lets a writer be reopened on another path, flushing the old file.
  Close();
  // A file-size limit must stop the recording with a message, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  path_ = path;
  failure_ = {};
  buffer_.clear();
  bufferLines_ = 0;
  committed_ = 0;
  linesWritten_ = 0;
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd_ < 0) {
    failure_ = {RecordingFailure::Open, errno, path};
    return false;
  }
  // The header goes out at once: a place that takes no file is known before the first record.
  buffer_ = TrendCsvHeader();
  bufferLines_ = 1;
  if (Flush(nowMs)) return true;
  // Flush has already set failure_ through Stop; this only marks that the recording never began.
  failure_.atStart = true;
  return false;
}

bool TrendCsvWriter::Append(const TrendRecord& record, int64_t nowMs) {
  if (fd_ < 0) return false;
  buffer_ += FormatTrendCsvLine(record);
  ++bufferLines_;
  // A full buffer is written at once, even if less than a second has passed.
  if (buffer_.size() >= kMaxBufferBytes) return Flush(nowMs);
  return Tick(nowMs);
}

bool TrendCsvWriter::Tick(int64_t nowMs) {
  if (fd_ < 0) return false;
  // Nothing is written until kFlushIntervalMs have passed on the caller's clock since the last
  // Flush.
  if (nowMs - lastFlushMs_ < kFlushIntervalMs) return true;
  return Flush(nowMs);
}

bool TrendCsvWriter::Close() {
  if (fd_ < 0) return failure_.kind == RecordingFailure::None;
  // Passing lastFlushMs_ leaves the flush time unchanged. A failing Flush has already closed the
  // file through Stop, hence the check of fd_.
  const bool ok = Flush(lastFlushMs_);
  if (fd_ >= 0) {
    fdatasync(fd_);
    close(fd_);
    fd_ = -1;
  }
  return ok;
}

bool TrendCsvWriter::Flush(int64_t nowMs) {
  lastFlushMs_ = nowMs;
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes is treated as EIO.
      const int error = n < 0 ? errno : EIO;
      // Cut the file back to the last line that reached it whole.
      const std::string_view written(buffer_.data(), done);
      const size_t lastEnd = written.rfind('\n');
      // If 300 of 400 bytes went out and the last '\n' among them is at index 249, keep is 250:
      // the partial line after it is cut off.
      const size_t keep = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
      linesWritten_ += std::count(written.begin(), written.begin() + static_cast<long>(keep), '\n');
      committed_ += static_cast<off_t>(keep);
      // Fails on a removed medium or a device; nothing more can be done there.
      [[maybe_unused]] const int cut = ftruncate(fd_, committed_);
      Stop(error);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  committed_ += static_cast<off_t>(buffer_.size());
  linesWritten_ += bufferLines_;
  buffer_.clear();
  bufferLines_ = 0;
  return true;
}

void TrendCsvWriter::Stop(int error) {
  RecordingFailure::Kind kind = RecordingFailure::Write;
  // ENOSPC and EDQUOT count as DiskFull, EFBIG as TooLarge, anything else as Write.
  if (error == ENOSPC || error == EDQUOT) kind = RecordingFailure::DiskFull;
  if (error == EFBIG) kind = RecordingFailure::TooLarge;
  failure_ = {kind, error, path_};
  buffer_.clear();
  bufferLines_ = 0;
  close(fd_);
  fd_ = -1;
}

}  // namespace talvena
