/*
 * Converts diagnostic records to and from lines of the recording CSV. Writing fills one text per
 * Column and joins them with AppendCsvField in enum order. Reading streams text through a
 * CsvSplitter into ReadRecords: the first record goes to RecordParser::TakeHeader, which maps
 * column names to positions, and each later record goes to Parse, which turns it back into a
 * TrendRecord or counts it as damaged. The field parsers accept the forms the writer produces,
 * such as "0x" hex bytes, empty optional numbers and ISO times with an offset. ReadTrendCsv and
 * ReadTrendCsvText differ only in where the text comes from.
 */
#include "trends/TrendCsv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>

#include "core/Csv.h"
#include "core/Texts.h"
#include "diag/DiagDisplay.h"

namespace talvena {

namespace {

// Each enumerator indexes both kColumnNames and the fields array of FormatTrendCsvLine, and
// kColumnCount sizes both. The enum order is the written column order. TakeHeader demands every
// column, so a column added here makes files without it read as Foreign.
enum Column {
  kTime,
  kSerial,
  kVersion,
  kModule,
  kModuleCount,
  kMinVoltage,
  kMinVoltageModule,
  kMaxVoltage,
  kMaxVoltageModule,
  kLamps,
  kModuleType,
  kModuleState,
  kVoltage,
  kCurrent,
  kCharge,
  kConnectorTemperature1,
  kConnectorTemperature2,
  kBatteryTemperature,
  kChargerTemperature,
  kEventModule,
  kEventCode,
  kEventText,
  kRaw,
  kRevision,
  kControllerBytes,
  kColumnCount
};

// Keep these names in the order of the Column enum, since the writer and TakeHeader both index
// this array by Column.
const char* const kColumnNames[kColumnCount] = {
    "time",
    "serial",
    "version",
    "module",
    "module_count",
    "min_voltage_V",
    "min_voltage_module",
    "max_voltage_V",
    "max_voltage_module",
    "lamps",
    "module_type",
    "module_state",
    "voltage_V",
    "current_A",
    "charge_Ah",
    "connector_temperature1_degC",
    "connector_temperature2_degC",
    "battery_temperature_degC",
    "charger_temperature_degC",
    "event_module",
    "event_code",
    "event_text",
    "raw",
    "revision",
    "controller_bytes",
};

// A line longer than this is no line of a recording (ours are about 250 bytes).
constexpr size_t kMaxLineBytes = 64 * 1024;

// Upper-case digits, so HexByte(10) gives "0A" and the reader's base-16 ParseInt reads it back.
constexpr char kHex[] = "0123456789ABCDEF";

// Only the low eight bits are used: 0x1A3 gives "A3".
std::string HexByte(int b) {
  return {kHex[(b >> 4) & 0xF], kHex[b & 0xF]};
}

// A missing value becomes an empty field, which ParseOptionalNumber reads back as nullopt.
std::string Number(const std::optional<double>& value) {
  return value ? FormatMeasurement(*value) : std::string();
}

// --- reading fields ---------------------------------------------------------------------------

std::optional<int> ParseInt(std::string_view s, int min, int max, int base = 10) {
  // The whole text must be one number inside [min, max]. from_chars takes no sign '+', no spaces
  // and no "0x", so "12a", " 5" and, with max 255, "300" all give nullopt.
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < min || v > max)
    return std::nullopt;
  return v;
}

// Needs the "0x" or "0X" prefix plus at least one digit, the form the writer uses: "0x1F" gives
// 31, while "0x" and "1F" give nullopt.
std::optional<int> ParseHexByte(std::string_view s) {
  if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
  return ParseInt(s.substr(2), 0, 255, 16);
}

// No value of a record comes near this in display units; beyond it a field is damaged.
constexpr double kLargestValue = 1e6;

// false when the text is not a number of a record; an empty field is "no value".
bool ParseOptionalNumber(std::string_view s, std::optional<double>& out) {
  // The negated comparison also rejects NaN, and the limit rejects infinities as well as huge
  // values.
  out.reset();
  if (s.empty()) return true;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !(std::fabs(v) <= kLargestValue))
    return false;
  out = v;
  return true;
}

// Reads unseparated pairs, "0AFF" giving {10, 255}. An odd length fails, and an empty text gives
// an empty vector and true.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
  out.clear();
  if (s.size() % 2 != 0) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    const std::optional<int> b = ParseInt(s.substr(i, 2), 0, 255, 16);
    if (!b) return false;
    out.push_back(static_cast<uint8_t>(*b));
  }
  return true;
}

// "AA:VV AA:VV ..." in hex.
bool ParseControllerBytes(std::string_view s, std::vector<ControllerByte>& out) {
  // "0A:FF 10:01" gives {(10,255),(16,1)}. Empty tokens from repeated or trailing spaces are
  // skipped, so an empty field gives an empty list.
  out.clear();
  while (!s.empty()) {
    const size_t space = s.find(' ');
    const std::string_view token = s.substr(0, space);
    s = space == std::string_view::npos ? std::string_view() : s.substr(space + 1);
    if (token.empty()) continue;
    if (token.size() != 5 || token[2] != ':') return false;
    const std::optional<int> address = ParseInt(token.substr(0, 2), 0, 255, 16);
    const std::optional<int> value = ParseInt(token.substr(3, 2), 0, 255, 16);
    if (!address || !value) return false;
    out.emplace_back(static_cast<uint8_t>(*address), static_cast<uint8_t>(*value));
  }
  return true;
}

// --- records ----------------------------------------------------------------------------------

class RecordParser {
 public:
  // false when the header is not that of a recording.
  bool TakeHeader(std::vector<std::string> names) {
    // Three leading bytes that the first name may carry are stripped, so the first column still
    // matches by name.
    if (!names.empty() && names[0].rfind("\xEF\xBB\xBF", 0) == 0) names[0].erase(0, 3);
    std::map<std::string, size_t> at;
    // emplace keeps the first position of a name that occurs twice; names of unknown columns are
    // kept but never looked up.
    for (size_t i = 0; i < names.size(); ++i) at.emplace(names[i], i);
    for (int c = 0; c < kColumnCount; ++c) {
      const auto it = at.find(kColumnNames[c]);
      if (it == at.end()) return false;
      index_[c] = it->second;
    }
    // Every data line must then have exactly this many fields.
    fieldCount_ = names.size();
    return true;
  }

  // Fields that every written line carries must parse or the line is refused. Serial, revision,
  // max-voltage module and most numbers may be empty, and the texts are taken as they stand.
  std::optional<TrendRecord> Parse(const std::vector<std::string>& f) const {
    if (f.size() != fieldCount_) return std::nullopt;
    auto at = [&](Column c) -> std::string_view { return f[index_[c]]; };
    TrendRecord r;
    const std::optional<int64_t> time = ParseIsoTime(at(kTime));
    const std::optional<int> version = ParseHexByte(at(kVersion));
    const std::optional<int> module = ParseInt(at(kModule), 1, 16);
    const std::optional<int> count = ParseInt(at(kModuleCount), 0, 15);
    const std::optional<int> minModule = ParseInt(at(kMinVoltageModule), 0, 255);
    const std::optional<int> lamps = ParseHexByte(at(kLamps));
    const std::optional<int> type = ParseInt(at(kModuleType), 0, 255);
    const std::optional<int> eventModule = ParseInt(at(kEventModule), 0, 255);
    const std::optional<int> eventCode = ParseInt(at(kEventCode), 0, 255);
    if (!time || !version || !module || !count || !minModule || !lamps || !type || !eventModule ||
        !eventCode)
      return std::nullopt;
    r.timeMs = *time;
    r.versionCode = *version;
    r.module = *module;
    r.moduleCount = *count;
    r.minVoltageModule = *minModule;
    r.lamps = *lamps;
    r.moduleType = *type;
    r.eventModule = *eventModule;
    r.eventCode = *eventCode;

    // An empty serial leaves the default -1, which is what the writer puts out as an empty field.
    if (!at(kSerial).empty()) {
      const std::optional<int> serial = ParseInt(at(kSerial), 0, 0xFFFF);
      if (!serial) return std::nullopt;
      r.serial = *serial;
    }
    if (!at(kRevision).empty()) {
      const std::optional<int> revision = ParseInt(at(kRevision), 0, 255);
      if (!revision) return std::nullopt;
      r.revision = *revision;
    }
    // The optional is assigned first and then tested, so a non-empty field that does not parse
    // refuses the line.
    if (!at(kMaxVoltageModule).empty()) {
      r.maxVoltageModule = ParseInt(at(kMaxVoltageModule), 0, 255);
      if (!r.maxVoltageModule) return std::nullopt;
    }

    // minVoltage and voltage are required: ParseOptionalNumber accepts an empty field, so a
    // separate test on the result refuses one.
    std::optional<double> minVoltage, voltage;
    if (!ParseOptionalNumber(at(kMinVoltage), minVoltage) || !minVoltage ||
        !ParseOptionalNumber(at(kVoltage), voltage) || !voltage ||
        !ParseOptionalNumber(at(kMaxVoltage), r.maxVoltage) ||
        !ParseOptionalNumber(at(kCurrent), r.current) ||
        !ParseOptionalNumber(at(kCharge), r.charge) ||
        !ParseOptionalNumber(at(kConnectorTemperature1), r.connectorTemperature1) ||
        !ParseOptionalNumber(at(kConnectorTemperature2), r.connectorTemperature2) ||
        !ParseOptionalNumber(at(kBatteryTemperature), r.batteryTemperature) ||
        !ParseOptionalNumber(at(kChargerTemperature), r.chargerTemperature))
      return std::nullopt;
    r.minVoltage = *minVoltage;
    r.voltage = *voltage;
    r.moduleState = at(kModuleState);
    r.eventText = at(kEventText);

    // The bytes must be a whole body, and of the module the line names.
    if (!ParseHexBytes(at(kRaw), r.raw) ||
        (r.raw.size() != 14 && r.raw.size() != 16 && r.raw.size() != 17) ||
        (r.raw[5] & 0x0F) + 1 != r.module || (r.raw[5] >> 4) != r.moduleCount)
      return std::nullopt;
    if (!ParseControllerBytes(at(kControllerBytes), r.controllerBytes)) return std::nullopt;
    return r;
  }

 private:
  // Field position of each Column in the header; meaningful only after TakeHeader returned true.
  size_t index_[kColumnCount] = {};
  size_t fieldCount_ = 0;
};

// Reads through the text piece by piece; `next` fills the buffer and returns its length,
// 0 at the end, -1 on a read failure.
template <typename NextPiece>
TrendCsvReadOutcome ReadRecords(NextPiece&& next, const std::function<void(TrendRecord&&)>& sink) {
  // The first record must be the header. If it is not, foreign is set, later records are ignored
  // and feeding stops. Afterwards every record is parsed, counted and handed to sink, or counted
  // as damaged.
  TrendCsvReadOutcome out;
  CsvSplitter splitter(kMaxLineBytes);
  RecordParser parser;
  bool haveHeader = false;
  bool foreign = false;
  // Only the first damaged line's number is kept; later ones only raise the count.
  auto damaged = [&out](int64_t line) {
    if (out.damagedLines++ == 0) out.firstDamagedLine = line;
  };
  auto onRecord = [&](CsvSplitter::Record&& rec) {
    if (foreign) return;
    if (!haveHeader) {
      // An overlong first line is refused as a header without being looked at.
      haveHeader = !rec.overlong && parser.TakeHeader(std::move(rec.fields));
      foreign = !haveHeader;
      return;
    }
    std::optional<TrendRecord> r;
    if (!rec.overlong) r = parser.Parse(rec.fields);
    if (!r) {
      damaged(rec.line);
      return;
    }
    ++out.records;
    sink(std::move(*r));
  };

  for (;;) {
    std::string_view piece;
    const int status = next(piece);
    if (status < 0) {
      out.status = TrendCsvReadOutcome::ReadFailed;
      // errno is read here because the piece source has just returned -1 straight after its failed
      // read.
      out.code = errno;
      return out;
    }
    if (status == 0) break;
    splitter.Feed(piece, onRecord);
    // Once the header is refused, the rest of the input is not read at all.
    if (foreign) break;
  }
  if (!foreign) {
    // Text after the last line end, such as the last line of an interrupted recording.
    if (std::optional<CsvSplitter::Record> last = splitter.TakeUnfinished()) {
      // Only a header or a line that reads as a whole counts; anything else was cut short.
      if (!haveHeader) {
        // A file holding only a header without a line end still counts as a recording.
        onRecord(std::move(*last));
      } else {
        std::optional<TrendRecord> r;
        if (!last->overlong) r = parser.Parse(last->fields);
        if (r) {
          ++out.records;
          sink(std::move(*r));
        } else {
          // A last line that does not parse is reported as cut short rather than counted as
          // damaged.
          out.truncatedLastLine = true;
        }
      }
    }
  }
  // Input without a single record, an empty file included, has no header and so is Foreign.
  if (foreign || !haveHeader) out.status = TrendCsvReadOutcome::Foreign;
  return out;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March so that the leap day ends a year. 1970-01-01: y=1969, era=4, yoe=369,
  // doy=306, doe=135080, then 4*146097+135080-719468=0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

// --- writing ----------------------------------------------------------------------------------

const std::vector<std::string>& TrendCsvColumns() {
  // Built once on first use and returned by reference from then on.
  static const std::vector<std::string> columns(kColumnNames, kColumnNames + kColumnCount);
  return columns;
}

std::string TrendCsvHeader() {
  std::string line;
  for (int c = 0; c < kColumnCount; ++c) {
    if (c > 0) line += ',';
    line += kColumnNames[c];
  }
  return line + "\r\n";
}

// Each field is stored under its Column, so the written order follows the enum whatever the order
// of these assignments.
std::string FormatTrendCsvLine(const TrendRecord& r) {
  std::string fields[kColumnCount];
  fields[kTime] = FormatIsoTime(r.timeMs);
  // A serial of -1 (unknown) becomes an empty field, and the reader leaves it at -1.
  fields[kSerial] = r.serial >= 0 ? std::to_string(r.serial) : "";
  fields[kVersion] = "0x" + HexByte(r.versionCode);
  fields[kModule] = std::to_string(r.module);
  fields[kModuleCount] = std::to_string(r.moduleCount);
  // minVoltage and voltage always get a number, since the reader refuses a line where they are
  // empty.
  fields[kMinVoltage] = FormatMeasurement(r.minVoltage);
  fields[kMinVoltageModule] = std::to_string(r.minVoltageModule);
  fields[kMaxVoltage] = Number(r.maxVoltage);
  fields[kMaxVoltageModule] = r.maxVoltageModule ? std::to_string(*r.maxVoltageModule) : "";
  fields[kLamps] = "0x" + HexByte(r.lamps);
  fields[kModuleType] = std::to_string(r.moduleType);
  fields[kModuleState] = r.moduleState;
  fields[kVoltage] = FormatMeasurement(r.voltage);
  fields[kCurrent] = Number(r.current);
  fields[kCharge] = Number(r.charge);
  fields[kConnectorTemperature1] = Number(r.connectorTemperature1);
  fields[kConnectorTemperature2] = Number(r.connectorTemperature2);
  fields[kBatteryTemperature] = Number(r.batteryTemperature);
  fields[kChargerTemperature] = Number(r.chargerTemperature);
  fields[kEventModule] = std::to_string(r.eventModule);
  fields[kEventCode] = std::to_string(r.eventCode);
  fields[kEventText] = r.eventText;
  // Unseparated upper-case pairs, e.g. {0x0A, 0xFF} gives "0AFF".
  for (uint8_t b : r.raw) fields[kRaw] += HexByte(b);
  fields[kRevision] = std::to_string(r.revision);
  // Space-separated "AA:VV" pairs, the form ParseControllerBytes reads.
  for (const auto& [address, value] : r.controllerBytes) {
    if (!fields[kControllerBytes].empty()) fields[kControllerBytes] += ' ';
    fields[kControllerBytes] += HexByte(address) + ":" + HexByte(value);
  }

  std::string line;
  // Sized for a typical line of about 250 bytes.
  line.reserve(256);
  for (int c = 0; c < kColumnCount; ++c) {
    if (c > 0) line += ',';
    AppendCsvField(line, fields[c]);
  }
  return line + "\r\n";
}

std::string FormatIsoTime(int64_t timeMs) {
  // Division truncates toward zero, so negative times are corrected: -1 ms gives seconds=0, ms=-1,
  // then seconds=-1, ms=999.
  int64_t seconds = timeMs / 1000;
  int64_t ms = timeMs % 1000;
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is seconds east of UTC: 7200 gives 120 minutes and "+02:00", -5400 gives -90 and
  // "-01:30".
  const long offset = local.tm_gmtoff / 60;
  const long absOffset = offset < 0 ? -offset : offset;
  return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms), offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
}

// Accepts fixed positions "YYYY-MM-DDTHH:MM:SS" (or a space instead of 'T'), an optional fraction,
// then nothing, "Z", or an offset.
std::optional<int64_t> ParseIsoTime(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') ||
      s[13] != ':' || s[16] != ':')
    return std::nullopt;
  const std::optional<int> year = ParseInt(s.substr(0, 4), 1970, 9999);
  const std::optional<int> month = ParseInt(s.substr(5, 2), 1, 12);
  const std::optional<int> day = ParseInt(s.substr(8, 2), 1, 31);
  const std::optional<int> hour = ParseInt(s.substr(11, 2), 0, 23);
  const std::optional<int> minute = ParseInt(s.substr(14, 2), 0, 59);
  // A second of 60 is allowed for a leap second.
  const std::optional<int> second = ParseInt(s.substr(17, 2), 0, 60);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  s.remove_prefix(19);

  int ms = 0;
  // digits counts the '.' as well. ".25" gives frac "25", 25 scaled to 250 ms. ".1234" uses "123",
  // and the extra digit is skipped.
  if (!s.empty() && s[0] == '.') {
    size_t digits = 1;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    if (digits == 1) return std::nullopt;
    const std::string_view frac = s.substr(1, std::min<size_t>(digits - 1, 3));
    // frac holds one to three digits, so this parse cannot fail.
    ms = *ParseInt(frac, 0, 999);
    for (size_t i = frac.size(); i < 3; ++i) ms *= 10;
    s.remove_prefix(digits);
  }

  // The wall time read as if it were UTC; an offset is subtracted from it below.
  const int64_t wallMs =
      ((DaysFromCivil(*year, *month, *day) * 24 + *hour) * 60 + *minute) * 60000 +
      int64_t{*second} * 1000 + ms;
  // No offset: mktime resolves the local time, and tm_isdst = -1 leaves daylight saving time for
  // it to decide.
  if (s.empty()) {
    // No offset: the local time of this machine.
    tm local{};
    local.tm_year = *year - 1900;
    local.tm_mon = *month - 1;
    local.tm_mday = *day;
    local.tm_hour = *hour;
    local.tm_min = *minute;
    local.tm_sec = *second;
    local.tm_isdst = -1;
    const time_t t = mktime(&local);
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    return int64_t{t} * 1000 + ms;
  }
  if (s == "Z") return wallMs;
  // The offset may be "+HH:MM" or "+HHMM"; any other length leaves oh empty and fails.
  if (s[0] != '+' && s[0] != '-') return std::nullopt;
  const int sign = s[0] == '-' ? -1 : 1;
  s.remove_prefix(1);
  std::optional<int> oh, om;
  if (s.size() == 5 && s[2] == ':') {
    oh = ParseInt(s.substr(0, 2), 0, 23);
    om = ParseInt(s.substr(3, 2), 0, 59);
  } else if (s.size() == 4) {
    oh = ParseInt(s.substr(0, 2), 0, 23);
    om = ParseInt(s.substr(2, 2), 0, 59);
  }
  if (!oh || !om) return std::nullopt;
  // "14:00+02:00" gives wallMs - 120*60000, that is 12:00 UTC.
  return wallMs - sign * (int64_t{*oh} * 60 + *om) * 60000;
}

// --- reading ----------------------------------------------------------------------------------

std::string TrendCsvReadOutcome::Message() const {
  // CannotOpen and ReadFailed share one text, with the system's reason taken from code.
  switch (status) {
    case CannotOpen:
    case ReadFailed:
      return Format("\nDatei \"%s\" kann nicht gelesen werden:\n %s", path.c_str(),
                    std::strerror(code));
    case NotRegular:
      return Format("\nDatei \"%s\" ist keine gewöhnliche Datei", path.c_str());
    case Foreign:
      return Format("\nDatei \"%s\" ist keine Aufzeichnung der Diagnosedaten", path.c_str());
    case Ok:
      break;
  }
  std::string text;
  // For Ok the text only lists what was skipped, and it stays empty when nothing was.
  if (damagedLines > 0)
    text += Format("\n%lld beschädigte Zeile(n) übersprungen (die erste: Zeile %lld)",
                   static_cast<long long>(damagedLines), static_cast<long long>(firstDamagedLine));
  if (truncatedLastLine) text += "\nDie letzte Zeile ist unvollständig und fehlt";
  return text;
}

TrendCsvReadOutcome ReadTrendCsvText(std::string_view text,
                                     const std::function<void(TrendRecord&&)>& sink) {
  // The whole text is handed out as one piece on the first call, then 0. An empty text ends at
  // once and so reads as Foreign.
  bool given = false;
  return ReadRecords(
      [&](std::string_view& piece) {
        if (given) return 0;
        given = true;
        piece = text;
        return text.empty() ? 0 : 1;
      },
      sink);
}

TrendCsvReadOutcome ReadTrendCsv(const std::string& path,
                                 const std::function<void(TrendRecord&&)>& sink) {
  TrendCsvReadOutcome out;
  out.path = path;
  // Non-blocking, so that a pipe without a writer cannot hold the program; refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.status = TrendCsvReadOutcome::CannotOpen;
    out.code = errno;
    return out;
  }
  struct stat st {};
  // A failing fstat is reported as NotRegular too, with code left 0.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    out.status = TrendCsvReadOutcome::NotRegular;
    return out;
  }
  // One buffer for all reads: each piece handed on is valid only until the next call overwrites
  // it.
  std::string buffer(64 * 1024, '\0');
  out = ReadRecords(
      [&](std::string_view& piece) {
        for (;;) {
          const ssize_t n = read(fd, buffer.data(), buffer.size());
          // A read interrupted by a signal is repeated. Otherwise 0 means end and a negative count
          // becomes -1, with errno left for ReadRecords.
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return static_cast<int>(n);
          piece = std::string_view(buffer.data(), static_cast<size_t>(n));
          return 1;
        }
      },
      sink);
  close(fd);
  // The outcome was replaced by the one ReadRecords built, so the path is set again.
  out.path = path;
  return out;
}

}  // namespace talvena
