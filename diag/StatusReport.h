#pragma once
// The Status page: the controller's statistics (starts, operating time, error counters and
// the last eight error events) from the statistics block of the parameter image, as the
// lines of the memo StatusMemo. And the message file "ERRORS.MSG".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvena {

struct ParameterImage;

using ImageBytes = std::array<uint8_t, 256>;

constexpr int kCounterCount = 15;
constexpr int kHistoryEntries = 8;
constexpr int kHistoryIndexByte = 114;
constexpr int kHistoryStart = 115;  // entry k at 115 + 12k
constexpr int kHistoryEntrySize = 12;
constexpr size_t kReportNameWidth = 41;

// Big-endian values of the image; offsets beyond the image read 0.
uint32_t ImageWord(const ImageBytes& image, int offset);
uint32_t ImageLong(const ImageBytes& image, int offset);

// "%dd %02d:%02d:%02d": days, hours, minutes, seconds.
std::string FormatOperatingTime(uint32_t seconds);

// Name of error counter i (0..14), padded to 41 characters.
std::string CounterName(int i, int chargerMode, int controllerRevision);
// Name of an event code in the error history, padded to 41 characters.
std::string HistoryEventName(int code, int chargerMode, int controllerRevision);

// One entry of the error history.
struct ErrorHistoryEntry {
  int code = 0;         // event code
  int module = 0;       // shown under "#"
  uint32_t number = 0;  // shown under "Nummer"
  uint32_t operatingTime = 0;
  uint32_t starts = 0;  // printed signed, like the start count
};
// The eight entries in the report's order: the one the history index names first, then
// backwards. An index above 7 is taken modulo 8.
std::vector<ErrorHistoryEntry> ErrorHistoryNewestFirst(const ImageBytes& image);

// The statistics as named values, for comparisons and the service report: "Nummer der
// Starts", "Betriebszeit", the fifteen counters by their names, and the eight history entries
// as "Fehlerspeicher 1" (the newest) to "Fehlerspeicher 8".
struct StatisticValue {
  std::string name;
  std::string value;
};
std::vector<StatisticValue> StatisticValues(const ImageBytes& image, int chargerMode,
                                            int controllerRevision);

// The memo's lines. A history index above 7 is taken modulo 8.
std::vector<std::string> BuildStatusReport(const ImageBytes& image, int serialNumber,
                                           int chargerMode, int controllerRevision);
// The same from the terminal's parameter image and its serialNumber.
std::vector<std::string> BuildStatusReport(const ParameterImage& image, int chargerMode,
                                           int controllerRevision);

// "ERRORS.MSG": exactly 47 lines, each ending in CR LF, LF or CR (a break after the last
// line starts no new one).
constexpr int kMessageFileLines = 47;
// A message file is a couple of kilobytes; a larger one is not loaded.
constexpr size_t kMaxMessageFileBytes = 1 << 20;
// The lines of a message file as stored (bytes, no decoding); nullopt when it cannot be
// loaded: missing, unreadable, not a regular file (a directory, a device, a pipe) or
// larger than kMaxMessageFileBytes.
std::optional<std::vector<std::string>> ReadMessageFile(const std::string& path);
// Splits text into lines by the rule above.
std::vector<std::string> SplitMessageLines(const std::string& text);

}  // namespace talvena
