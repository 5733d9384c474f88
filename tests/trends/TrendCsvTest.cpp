/*
 * Tests the trend CSV format. The header and one known record are checked against fixed text. A
 * table of varied records is written with TrendCsvHeader and FormatTrendCsvLine and read back
 * through ReadTrendCsvText. Further tests cover how the reader handles other line endings, a byte
 * order mark, reordered columns, a cut-short last line, damaged lines and foreign input.
 * ReadTrendCsv is checked on paths that cannot be opened or are not regular files, and ISO time
 * formatting and parsing on both sides of a daylight-saving switch. Tests that touch local time
 * use the CentralEuropeanTime fixture, which pins TZ while they run.
 */
#include "trends/TrendCsv.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/TempDir.h"
#include "tests/trends/TrendTestSupport.h"

namespace talvena {
namespace {

using testing::Body;
using testing::MakeRecord;
using testing::TempDir;
using testing::Trend;

constexpr int64_t kMay1 = 1714521600000;  // 2024-05-01T00:00:00Z

// Central European time without the zone files: +01:00 in winter, +02:00 in summer.
class CentralEuropeanTime : public ::testing::Test {
 protected:
  // Saves whether TZ was set, and its value, before overriding it, so TearDown can bring back the
  // exact prior environment, including TZ being absent.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    if (old) oldTz_ = old;
    hadTz_ = old != nullptr;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // tzset makes the C library's local-time conversions pick up the new TZ at once rather than a
    // cached zone.
    tzset();
  }
  // Restores or removes TZ as it was found, then calls tzset again so later tests do not inherit
  // the test zone.
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string oldTz_;
  // Tells an unset TZ apart from one set to an empty string, which oldTz_ alone could not.
  bool hadTz_ = false;
};

// A warning from module 2 of 4 with a battery temperature below zero.
TrendRecord GoldenRecord() {
  DiagnosticRecord r = MakeRecord(1, 4);
  r.eventCode = 7;
  r.eventModule = 2;
  r.lampBits = 0x19;
  r.minVoltage = 190;
  r.minVoltageModule = 3;
  r.maxVoltage = 200;
  r.maxVoltageModule = 2;
  r.moduleState = 0x0E;
  r.moduleVoltage = 195;
  r.moduleCurrent = 40;
  r.moduleAhHigh = 0x0A;
  r.moduleAhLow = 0x40;
  r.temperatureRaw1 = 80;
  r.temperatureRaw2 = 30;
  RecordSource source;
  source.serial = 4711;
  source.revision = 25;
  source.voltageMultiplicator = 0.5;
  // Each pair is written as two hex bytes joined by a colon, with pairs separated by a space; this
  // gives "03:04 13:01" in the expected line.
  source.controllerBytes = {{0x03, 0x04}, {0x13, 0x01}};
  // The 250 ms past midnight UTC appear as the .250 fraction of the formatted time.
  return Trend(kMay1 + 250, r, source);
}

// Records of every kind the file must carry unchanged.
std::vector<TrendRecord> RecordTable() {
  // The golden record comes first; the odd record at the end is a modified copy of it.
  std::vector<TrendRecord> table{GoldenRecord()};
  RecordSource source;
  source.serial = 12;
  source.revision = 25;

  DiagnosticRecord r = MakeRecord(3, 4);  // the module error of this module: current "0"
  r.eventCode = 20;
  r.eventModule = 4;
  r.moduleCurrent = 1;
  r.maxVoltageModule = 1;
  table.push_back(Trend(kMay1 + 1000, r, source));

  r = MakeRecord(0, 4);  // the same error in a record of another module: no text
  r.eventCode = 20;
  r.eventModule = 4;
  r.moduleCurrent = 9;
  r.maxVoltageModule = 1;
  table.push_back(Trend(kMay1 + 1200, r, source));

  r = MakeRecord(2, 4);  // connector temperatures below zero; old firmware's sensor rule
  r.moduleType = 64;
  r.moduleAhLow = 40;
  r.moduleAhHigh = 50;
  r.temperatureRaw1 = 94;   // no reading
  r.temperatureRaw2 = 166;  // 199, a reading
  r.maxVoltageModule = 3;
  r.eventCode = 37;
  r.eventModule = 1;
  RecordSource old = source;
  old.revision = 10;
  table.push_back(Trend(kMay1 + 1400, r, old));

  RecordSource v3 = source;  // 14-byte body, no highest voltage
  v3.versionCode = '3';
  r = MakeRecord(0, 2);
  r.moduleVoltage = 100;
  const std::vector<uint8_t> body = Body(r);
  // Only 14 of the 16 body bytes are passed, so the record has no maxVoltage and its raw holds 14
  // bytes, as the round-trip test checks.
  table.push_back(MakeTrendRecord(kMay1 + 1600, v3, body.data(), 14));

  std::vector<uint8_t> checked = Body(MakeRecord(1, 2));  // 17 bytes with the check byte
  // The appended byte is the 8-bit sum of all body bytes, starting from 0x88. The cast wraps it
  // modulo 256 on every addition.
  uint8_t sum = 0x88;
  for (uint8_t b : checked) sum = static_cast<uint8_t>(sum + b);
  checked.push_back(sum);
  table.push_back(MakeTrendRecord(kMay1 + 1800, source, checked.data(), checked.size()));

  // Values and texts no live record gives, but a file may hold: a negative current, quotes,
  // commas and a line break inside a field, no serial.
  TrendRecord odd = table.front();
  // A fraction of 001 checks that leading zeros of the milliseconds survive writing and reading.
  odd.timeMs = kMay1 + 2001;
  odd.current = -12.5;
  odd.batteryTemperature = -40;
  odd.eventText = "Text, mit \"Anführungszeichen\"";
  odd.moduleState = "Phase 1\nzweite Zeile";
  odd.serial = -1;
  odd.revision = 0;
  odd.controllerBytes.clear();
  table.push_back(odd);
  return table;
}

// Builds a whole file text: the header once, then one formatted line per record, in order.
std::string CsvOf(const std::vector<TrendRecord>& records) {
  std::string text = TrendCsvHeader();
  for (const TrendRecord& r : records) text += FormatTrendCsvLine(r);
  return text;
}

// Collects every record the reader passes to the callback, in the order given. The outcome is
// copied out only when a pointer is passed.
std::vector<TrendRecord> ReadAll(std::string_view text, TrendCsvReadOutcome* outcome = nullptr) {
  std::vector<TrendRecord> out;
  const TrendCsvReadOutcome o =
      ReadTrendCsvText(text, [&out](TrendRecord&& r) { out.push_back(std::move(r)); });
  if (outcome) *outcome = o;
  return out;
}

TEST_F(CentralEuropeanTime, HeaderAndLineCarryTheDocumentedColumns) {
  EXPECT_EQ(TrendCsvHeader(),
            "time,serial,version,module,module_count,min_voltage_V,min_voltage_module,"
            "max_voltage_V,max_voltage_module,lamps,module_type,module_state,voltage_V,current_A,"
            "charge_Ah,connector_temperature1_degC,connector_temperature2_degC,"
            "battery_temperature_degC,charger_temperature_degC,event_module,event_code,"
            "event_text,raw,revision,controller_bytes\r\n");
  // The time is kMay1 + 250 in summer time, hence 02:00 local and +02:00. The two empty fields
  // after 20.50 are the connector temperatures, for which this record has no value; -25.00 is the
  // battery temperature.
  EXPECT_EQ(FormatTrendCsvLine(GoldenRecord()),
            "2024-05-01T02:00:00.250+02:00,4711,0x37,2,4,6.27,3,6.60,2,0x19,2,Laden 220V,6.44,"
            "10.00,20.50,,,-25.00,25.00,2,7,Batteriespannung niedrig,"
            "070219BE0341020EC3280A40501EC802,25,03:04 13:01\r\n");
}

TEST_F(CentralEuropeanTime, WrittenRecordsReadBackUnchanged) {
  const std::vector<TrendRecord> table = RecordTable();
  // The table covers what it should.
  EXPECT_EQ(table[1].current, 0.0);
  EXPECT_EQ(table[1].eventText, "Batteriemodulfehler :Zeitlimit beim Laden wurde überschritten");
  EXPECT_EQ(table[2].eventText, "");
  EXPECT_EQ(table[3].connectorTemperature1, -15.0);
  EXPECT_FALSE(table[3].current.has_value());
  EXPECT_FALSE(table[3].batteryTemperature.has_value());
  EXPECT_EQ(table[3].chargerTemperature, 199.0);
  EXPECT_FALSE(table[4].maxVoltage.has_value());
  EXPECT_EQ(table[4].raw.size(), 14u);
  EXPECT_EQ(table[5].raw.size(), 17u);

  TrendCsvReadOutcome outcome;
  const std::vector<TrendRecord> read = ReadAll(CsvOf(table), &outcome);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.Message(), "");
  ASSERT_EQ(read.size(), table.size());
  // Whole records are compared with operator==, so any lost or altered field fails and reports the
  // record index.
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(read[i], table[i]) << "record " << i;
}

TEST(TrendCsvRead, LineEndingsByteOrderMarkAndColumnOrder) {
  const std::vector<TrendRecord> table = RecordTable();
  std::string lf = CsvOf(table);
  // Erasing one character at each found position removes the CR of every CRLF, leaving LF-only
  // line ends.
  for (size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);
  EXPECT_EQ(ReadAll(lf), table);
  // The three bytes are the UTF-8 byte order mark, which the reader must skip before the header.
  EXPECT_EQ(ReadAll("\xEF\xBB\xBF" + CsvOf(table)), table);
  EXPECT_EQ(ReadAll(CsvOf(table) + "\r\n\r\n"), table);  // blank lines at the end

  // Columns are found by name: another order and a column of a later version still read.
  const std::string header = TrendCsvHeader();
  const std::string line = FormatTrendCsvLine(table[0]);
  const size_t comma = header.find(',');
  const size_t lineComma = line.find(',');
  // Moves the time column from first to last. It takes the part after the first comma up to just
  // before the trailing CRLF (size - comma - 3 characters), then the first field, then an extra
  // comment column whose quoted value contains a comma.
  const std::string swapped = header.substr(comma + 1, header.size() - comma - 3) + "," +
                              header.substr(0, comma) + ",comment\r\n" +
                              line.substr(lineComma + 1, line.size() - lineComma - 3) + "," +
                              line.substr(0, lineComma) + ",\"a, b\"\r\n";
  // The reader must map fields by header name and ignore the unknown column.
  EXPECT_EQ(ReadAll(swapped), std::vector<TrendRecord>{table[0]});
}

TEST(TrendCsvRead, ALastLineCutShortIsLeftOutAndNoted) {
  const std::vector<TrendRecord> table = RecordTable();
  const std::string whole = CsvOf({table[0], table[1], table[2]});
  // rfind starts before the final CRLF, so it finds the LF ending the second line; lastStart is
  // the first byte of the third line.
  const size_t lastStart = whole.rfind('\n', whole.size() - 2) + 1;
  struct Case {
    size_t length;
    size_t records;
    bool truncated;
  };
  const Case cases[] = {
      {whole.size(), 3, false},
      {whole.size() - 1, 3, false},  // only the LF missing: the line is whole
      {whole.size() - 2, 3, false},  // CRLF missing
      {whole.size() - 3, 2, true},   // a byte of the last field gone
      {lastStart + 10, 2, true},     // cut inside the time
      {lastStart + 40, 2, true},
      {lastStart, 2, false},  // cut exactly after a line
  };
  for (const Case& c : cases) {
    TrendCsvReadOutcome outcome;
    const std::vector<TrendRecord> read = ReadAll(whole.substr(0, c.length), &outcome);
    // A cut last line is only noted. ok() stays true and no line counts as damaged.
    EXPECT_TRUE(outcome.ok()) << c.length;
    EXPECT_EQ(read.size(), c.records) << c.length;
    EXPECT_EQ(outcome.truncatedLastLine, c.truncated) << c.length;
    EXPECT_EQ(outcome.damagedLines, 0) << c.length;
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], table[i]);
  }
  TrendCsvReadOutcome outcome;
  ReadAll(whole.substr(0, lastStart + 10), &outcome);
  // The note is reported in Message as its own line.
  EXPECT_EQ(outcome.Message(), "\nDie letzte Zeile ist unvollständig und fehlt");
}

TEST(TrendCsvRead, DamagedLinesAreSkippedAndCounted) {
  const std::vector<TrendRecord> table = RecordTable();
  const std::string good = FormatTrendCsvLine(table[0]);
  // Each damaged line differs from the golden line by one replacement.
  auto damage = [&good](const std::string& from, const std::string& to) {
    std::string line = good;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  const std::string damaged[] = {
      damage("070219BE", "ZZ0219BE"),          // raw not hex
      damage("070219BE", "0702"),              // raw too short
      damage("070219BE0341", "070219BE0331"),  // raw of another module than the line names
      damage("2024-05-01T", "2024-13-01T"),    // no date
      damage(",6.44,", ",6,44,"),              // a field too many
      damage(",6.44,", ",abc,"),               // not a number
      damage(",6.44,", ",1e300,"),             // no value of a record
      damage(",6.44,", ",nan,"),
      damage(",0x37,", ",55,"),          // version not 0xNN
      damage("03:04 13:01", "03-04"),    // controller bytes
      std::string(70000, 'x') + "\r\n",  // no line of ours
  };
  for (const std::string& bad : damaged) {
    TrendCsvReadOutcome outcome;
    const std::vector<TrendRecord> read =
        ReadAll(TrendCsvHeader() + good + bad + FormatTrendCsvLine(table[1]), &outcome);
    EXPECT_TRUE(outcome.ok()) << bad;
    EXPECT_EQ(read, (std::vector<TrendRecord>{table[0], table[1]})) << bad;
    EXPECT_EQ(outcome.damagedLines, 1) << bad;
    EXPECT_EQ(outcome.firstDamagedLine, 3) << bad;
    EXPECT_EQ(outcome.Message(), "\n1 beschädigte Zeile(n) übersprungen (die erste: Zeile 3)");
  }
}

TEST(TrendCsvRead, ForeignFilesAreRefused) {
  // An arbitrary 610-byte sequence with no CSV header at its start.
  std::string parLike(610, '\0');
  for (size_t i = 0; i < parLike.size(); ++i) parLike[i] = static_cast<char>(i * 37 + 11);
  std::string noRaw = TrendCsvHeader();
  // The five characters ",raw," become a single comma, dropping the raw column. Such a file is
  // refused even though its data line is valid.
  noRaw.replace(noRaw.find(",raw,"), 5, ",", 1);
  const std::string foreign[] = {
      "",
      "\r\n",
      "a,b,c\r\n1,2,3\r\n",
      parLike,
      std::string(100000, 'x'),
      noRaw + FormatTrendCsvLine(RecordTable()[0]),
      TrendCsvHeader().substr(0, 12),  // a header cut short
  };
  for (const std::string& text : foreign) {
    size_t records = 0;
    const TrendCsvReadOutcome outcome = ReadTrendCsvText(text, [&](TrendRecord&&) { ++records; });
    // Every input is refused as Foreign, and no record reaches the callback.
    EXPECT_EQ(outcome.status, TrendCsvReadOutcome::Foreign) << text.substr(0, 20);
    EXPECT_EQ(records, 0u);
  }
  TrendCsvReadOutcome outcome;
  // Message is built from status and path alone here, with no read.
  outcome.status = TrendCsvReadOutcome::Foreign;
  outcome.path = "/tmp/x.csv";
  EXPECT_EQ(outcome.Message(), "\nDatei \"/tmp/x.csv\" ist keine Aufzeichnung der Diagnosedaten");
}

TEST(TrendCsvRead, FilesTheSystemRefusesOrThatAreNoFiles) {
  TempDir dir;
  auto status = [](const std::string& path) {
    return ReadTrendCsv(path, [](TrendRecord&&) {}).status;
  };
  EXPECT_EQ(status(dir / "missing.csv"), TrendCsvReadOutcome::CannotOpen);
  // The directory and the FIFO both exist, yet they are refused as NotRegular rather than
  // CannotOpen.
  EXPECT_EQ(status(dir.Path()), TrendCsvReadOutcome::NotRegular);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(status(dir / "pipe"), TrendCsvReadOutcome::NotRegular);  // and does not hang

  const TrendCsvReadOutcome missing = ReadTrendCsv(dir / "missing.csv", [](TrendRecord&&) {});
  // The system's error text follows a line break and a space.
  EXPECT_EQ(missing.Message(), "\nDatei \"" + dir / "missing.csv" +
                                   "\" kann nicht gelesen werden:\n No such file or directory");

  // A file read in pieces gives what the text gives.
  const std::string text = CsvOf(RecordTable());
  // Reading the written file must give the same records as reading the text directly.
  testing::WriteFile(dir / "rec.csv", text.data(), text.size());
  std::vector<TrendRecord> read;
  EXPECT_TRUE(ReadTrendCsv(dir / "rec.csv", [&](TrendRecord&& r) { read.push_back(r); }).ok());
  EXPECT_EQ(read, RecordTable());
}

TEST_F(CentralEuropeanTime, IsoTimesWithOffsetAndMilliseconds) {
  struct Case {
    int64_t ms;
    std::string text;
  };
  const Case cases[] = {
      {kMay1 + 250, "2024-05-01T02:00:00.250+02:00"},        // summer
      {1705307400000 + 7, "2024-01-15T09:30:00.007+01:00"},  // winter
      {1711846799999, "2024-03-31T01:59:59.999+01:00"},      // before the switch
      {1711846800000, "2024-03-31T03:00:00.000+02:00"},      // after it
  };
  // Each case must round-trip: formatting gives the text, and parsing that text gives the
  // milliseconds back.
  for (const Case& c : cases) {
    EXPECT_EQ(FormatIsoTime(c.ms), c.text);
    EXPECT_EQ(ParseIsoTime(c.text), c.ms) << c.text;
  }
  // These are inputs the formatter never writes but the parser accepts: Z, fewer fraction digits,
  // or more (".123456" gives 123 ms), a negative half-hour offset, an offset without a colon, a
  // space in place of T, and no offset at all.
  const std::pair<std::string, int64_t> other[] = {
      {"2024-05-01T00:00:00Z", kMay1},
      {"2024-05-01T00:00:00.5Z", kMay1 + 500},
      {"2024-05-01T00:00:00.123456Z", kMay1 + 123},
      {"2024-04-30T19:30:00-04:30", kMay1},
      {"2024-05-01T02:00:00+0200", kMay1},
      {"2024-05-01 02:00:00.000+02:00", kMay1},
      {"2024-05-01T02:00:00", kMay1},  // no offset: this machine's local time
  };
  for (const auto& [text, ms] : other) EXPECT_EQ(ParseIsoTime(text), ms) << text;
  // These are rejected: a date alone, month 13, hour 24, a dot without digits, a one-digit offset
  // hour, trailing text, and a non-digit in the year.
  for (const char* bad :
       {"", "2024-05-01", "2024-13-01T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T00:00:00.Z",
        "2024-05-01T00:00:00+2:00", "2024-05-01T00:00:00 junk", "x024-05-01T00:00:00Z"})
    EXPECT_FALSE(ParseIsoTime(bad).has_value()) << bad;
}

}  // namespace
}  // namespace talvena
