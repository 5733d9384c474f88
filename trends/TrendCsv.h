#pragma once
// The recording file: CSV after RFC 4180 (comma, '.' as decimal point, UTF-8, CRLF), one
// header line, one line per diagnostic record. The columns are listed in the README; a
// reader finds them by name, so a later version may add columns.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trends/TrendRecord.h"

namespace talvena {

// The column names in the order they are written.
const std::vector<std::string>& TrendCsvColumns();
// The header line, CRLF included.
std::string TrendCsvHeader();
// One record as a line, CRLF included.
std::string FormatTrendCsvLine(const TrendRecord& record);

// ISO-8601 local time with milliseconds and the offset: "2024-05-01T14:03:07.250+02:00".
std::string FormatIsoTime(int64_t timeMs);
// Milliseconds since 1970 UTC of such a time; "Z" and no offset (local time) are taken too.
std::optional<int64_t> ParseIsoTime(std::string_view text);

// What reading a recording found.
struct TrendCsvReadOutcome {
  enum Status {
    Ok,
    CannotOpen,  // the system refused the file (`code`)
    NotRegular,  // a device, a pipe, a directory
    Foreign,     // no header of a recording: another kind of file
    ReadFailed,  // the system failed while reading (`code`)
  };
  Status status = Ok;
  int code = 0;  // errno
  std::string path;
  int64_t records = 0;       // records handed on
  int64_t damagedLines = 0;  // lines skipped because they could not be read
  int64_t firstDamagedLine = 0;
  bool truncatedLastLine = false;  // a last line cut short (the recording was interrupted)

  bool ok() const { return status == Ok; }
  // German text for the person: why the file was refused, or what was skipped; empty when
  // everything was read.
  std::string Message() const;
};

// Reads a recording line by line and hands each record to `sink`; the file is never held in
// memory as a whole. A last line cut short is left out (noted in the outcome), a damaged line
// elsewhere is skipped and counted, a file without our header is refused.
TrendCsvReadOutcome ReadTrendCsv(const std::string& path,
                                 const std::function<void(TrendRecord&&)>& sink);
// The same on text in memory (fuzzing, tests).
TrendCsvReadOutcome ReadTrendCsvText(std::string_view text,
                                     const std::function<void(TrendRecord&&)>& sink);

}  // namespace talvena
