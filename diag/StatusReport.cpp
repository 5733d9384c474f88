/*
 * Reads the statistics block of the 256-byte parameter image as big-endian fields and turns it
 * into the Status memo's lines or into named values; it also loads the message file line by line.
 * The start count is at offset 64 and the operating time at 68, and fifteen 16-bit counters start
 * at 72. The eight 12-byte history entries start at 115, and byte 114 names the first one.
 * BuildStatusReport and StatisticValues read the same offsets through the same helpers, so they
 * show the same numbers.
 */
#include "diag/StatusReport.h"

#include "core/AtomicFile.h"
#include "core/Texts.h"
#include "diag/DiagDisplay.h"
#include "params/ParameterImage.h"

namespace talvena {

uint32_t ImageWord(const ImageBytes& image, int offset) {
  // The check keeps both bytes inside the image, so offset 255 yields 0 rather than half a word.
  if (offset < 0 || offset + 1 >= static_cast<int>(image.size())) return 0;
  return (uint32_t{image[offset]} << 8) | image[offset + 1];
}

uint32_t ImageLong(const ImageBytes& image, int offset) {
  if (offset < 0 || offset + 3 >= static_cast<int>(image.size())) return 0;
  // Two words, high word first: bytes 01 02 03 04 give 0x01020304.
  return (ImageWord(image, offset) << 16) | ImageWord(image, offset + 2);
}

std::string FormatOperatingTime(uint32_t v) {
  // Worked example: 90061 s gives h = 25, which is 1 day and 1 hour, with 61 s left over, so the
  // text is "1d 01:01:01".
  const uint32_t h = v / 3600;
  const uint32_t days = h / 24;
  const uint32_t hours = h - 24 * days;
  const uint32_t rest = v - 3600 * h;
  const uint32_t minutes = rest / 60;
  const uint32_t seconds = rest - 60 * minutes;
  return Format("%ud %02u:%02u:%02u", days, hours, minutes, seconds);
}

std::string HistoryEventName(int code, int chargerMode, int controllerRevision) {
  std::string name;
  if (auto known = KnownEventName(code, chargerMode, controllerRevision))
    name = *known;
  else if (code == 20)
    name = "Batteriemodulfehler ";
  else
    name = "Unbekannter fehler";
  return PadRight(name, kReportNameWidth);
}

std::string CounterName(int i, int chargerMode, int controllerRevision) {
  // Counter i is the word at 72 + 2i, so counter 3 (code 20) is the word at 78.
  static const int kCodes[kCounterCount] = {17, 18, 19, 20, 21, 33, 34, 35,
                                            36, 37, 49, 50, 38, 39, 40};
  if (i < 0 || i >= kCounterCount) return PadRight("", kReportNameWidth);
  return HistoryEventName(kCodes[i], chargerMode, controllerRevision);
}

namespace {

// Counts are printed signed, as the controller's own tools show them.
long Signed32(uint32_t v) {
  // The bits are reinterpreted, so 0xFFFFFFFF prints as -1.
  return static_cast<long>(static_cast<int32_t>(v));
}

}  // namespace

std::vector<ErrorHistoryEntry> ErrorHistoryNewestFirst(const ImageBytes& image) {
  std::vector<ErrorHistoryEntry> entries;
  // Newest entry first; an index beyond the eight entries is taken modulo 8, so nothing
  // outside the history is read as an entry.
  int j = image[kHistoryIndexByte] % kHistoryEntries;
  for (int line = 0; line < kHistoryEntries; ++line) {
    const int e = kHistoryStart + kHistoryEntrySize * j;
    // Within an entry, starts are at +0, operating time at +4, the code at +8, the number word at
    // +9 and the module at +11; the last entry ends at byte 210.
    entries.push_back({image[e + 8], image[e + 11], ImageWord(image, e + 9),
                       ImageLong(image, e + 4), ImageLong(image, e)});
    // The walk wraps from 0 to 7, so index byte 3 gives entries 3, 2, 1, 0, 7, 6, 5, 4.
    j = (j == 0) ? kHistoryEntries - 1 : j - 1;
  }
  return entries;
}

std::vector<StatisticValue> StatisticValues(const ImageBytes& image, int chargerMode,
                                            int controllerRevision) {
  std::vector<StatisticValue> values;
  values.push_back({"Nummer der Starts", std::to_string(Signed32(ImageLong(image, 64)))});
  values.push_back({"Betriebszeit", FormatOperatingTime(ImageLong(image, 68))});
  for (int i = 0; i < kCounterCount; ++i)
    values.push_back({Trimmed(CounterName(i, chargerMode, controllerRevision)),
                      std::to_string(ImageWord(image, 72 + 2 * i))});
  int k = 0;
  for (const ErrorHistoryEntry& e : ErrorHistoryNewestFirst(image))
    values.push_back(
        {"Fehlerspeicher " + std::to_string(++k),
         Format("%s #%d, Nummer %u, Betriebszeit %s, Start %ld",
                Trimmed(HistoryEventName(e.code, chargerMode, controllerRevision)).c_str(),
                e.module, e.number, FormatOperatingTime(e.operatingTime).c_str(),
                Signed32(e.starts))});
  return values;
}

std::vector<std::string> BuildStatusReport(const ImageBytes& image, int serialNumber,
                                           int chargerMode, int controllerRevision) {
  std::vector<std::string> lines;
  lines.push_back("Kontrollernummer \t" + std::to_string(serialNumber));
  lines.push_back(Format("Nummer der Starts \t%ld", Signed32(ImageLong(image, 64))));
  lines.push_back("Betriebszeit \t\t" + FormatOperatingTime(ImageLong(image, 68)));
  lines.push_back("");
  lines.push_back("Fehler       \t\t\t\tNummer");
  for (int i = 0; i < kCounterCount; ++i)
    lines.push_back(CounterName(i, chargerMode, controllerRevision) + " " +
                    std::to_string(ImageWord(image, 72 + 2 * i)));
  lines.push_back("");
  lines.push_back("Fehler    \t\t\t\t  #  Nummer\tBei Betriebszeit Nummer der Starts");
  for (const ErrorHistoryEntry& e : ErrorHistoryNewestFirst(image))
    lines.push_back(HistoryEventName(e.code, chargerMode, controllerRevision) + ":" +
                    std::to_string(e.module) + " \t" + std::to_string(e.number) + "\t" +
                    FormatOperatingTime(e.operatingTime) + "\t\t" +
                    std::to_string(Signed32(e.starts)));
  return lines;
}

std::vector<std::string> BuildStatusReport(const ParameterImage& image, int chargerMode,
                                           int controllerRevision) {
  return BuildStatusReport(image.bytes, image.serialNumber, chargerMode, controllerRevision);
}

std::vector<std::string> SplitMessageLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;  // a line has begun and not yet ended
  // CR, LF and CR LF each end a line: "a\r\nb\n" gives a and b, while "a\n\nb" gives a, an empty
  // line and b.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      open = false;
      // The LF after a CR is skipped so that CR LF counts as one break, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += c;
      open = true;
    }
  }
  // Text after the last break becomes a line; a trailing break adds no empty line.
  if (open) lines.push_back(current);
  return lines;
}

std::optional<std::vector<std::string>> ReadMessageFile(const std::string& path) {
  std::string text;
  // Any failure of ReadWholeFile, including a file above kMaxMessageFileBytes, yields nullopt and
  // no lines at all.
  if (!ReadWholeFile(path, kMaxMessageFileBytes, text)) return std::nullopt;
  return SplitMessageLines(text);
}

}  // namespace talvena
