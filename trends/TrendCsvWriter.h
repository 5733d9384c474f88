#pragma once
// Writes a recording as it happens. Lines are gathered in memory and handed to the system
// once a second, so that a slow medium costs the polling cycle one write a second at most.
// When the disk fills up or the medium goes away, the recording stops by itself and the file
// is cut back to its last complete line, so that it always reads as a whole.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "trends/TrendRecord.h"

namespace talvena {

// Why a recording could not start or stopped by itself.
struct RecordingFailure {
  enum Kind {
    None,
    Open,      // the file could not be created (`code`)
    DiskFull,  // no space left on the medium (ENOSPC, EDQUOT)
    TooLarge,  // the file may not grow further (EFBIG: a file-size limit, the file system's)
    Write,     // any other write failure, e.g. a medium that was removed (`code`)
  };
  Kind kind = None;
  int code = 0;  // errno
  std::string path;
  bool atStart = false;  // the header could not be written: the recording never began

  // German text for the person; empty for None.
  std::string Message() const;
};

class TrendCsvWriter {
 public:
  static constexpr int64_t kFlushIntervalMs = 1000;
  // Written at once when the buffer grows this large, whatever the time.
  static constexpr size_t kMaxBufferBytes = 256 * 1024;

  TrendCsvWriter() = default;
  ~TrendCsvWriter();
  TrendCsvWriter(const TrendCsvWriter&) = delete;
  TrendCsvWriter& operator=(const TrendCsvWriter&) = delete;

  // Creates (or empties) the file and writes the header line. `nowMs` is any monotonic
  // millisecond clock; the same clock drives Append and Tick. false with Failure() set.
  bool Open(const std::string& path, int64_t nowMs);
  // Adds one line; writes what has gathered once a second has passed since the last write.
  // false once the recording has stopped (see Failure()).
  bool Append(const TrendRecord& record, int64_t nowMs);
  // For the caller's timer: writes what has gathered if the second has passed.
  bool Tick(int64_t nowMs);
  // Writes what has gathered and closes the file; false when that last write failed.
  bool Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // Lines (header included) that reached the system complete.
  int64_t LinesWritten() const { return linesWritten_; }
  const RecordingFailure& Failure() const { return failure_; }

 private:
  bool Flush(int64_t nowMs);
  void Stop(int error);

  int fd_ = -1;
  std::string path_;
  std::string buffer_;
  int64_t bufferLines_ = 0;
  off_t committed_ = 0;  // bytes of complete lines in the file
  int64_t linesWritten_ = 0;
  int64_t lastFlushMs_ = 0;
  RecordingFailure failure_;
};

}  // namespace talvena
