// The live records over time through a whole Terminal: what the Diagnostics page shows is what
// the chart draws and the recording writes, each record carries the controller it came from,
// leaving the page breaks the lines, and a disk that fills up stops the recording with a
// message and a file that reads whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/session/TerminalTestSupport.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/TrendCsv.h"

namespace talvena::testing {
namespace {

constexpr int64_t kStart = 1714521600000;  // 2024-05-01 00:00 UTC

class LiveTrendsTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    t->trends.wallClock = [this] { return kStart + now; };
    t->trends.monotonicClock = [this] { return now; };
    t->trends.recordingChanged = [this] { ++recordingChanges; };
  }

  // A record as the polling cycle hands it to the page, `ms` after the one before.
  void Show(const DiagnosticRecord& r, int ms = 200) {
    now += ms;
    const std::vector<uint8_t> body = Body(r);
    t->polling.RecordReady(body.data(), body.size());
  }

  std::vector<TrendRecord> ReadBack(const std::string& path, TrendCsvReadOutcome* outcome) {
    std::vector<TrendRecord> out;
    *outcome = ReadTrendCsv(path, [&out](TrendRecord&& r) { out.push_back(std::move(r)); });
    return out;
  }

  int64_t now = 0;
  int recordingChanges = 0;
};

// The page's texts of one record, to hold the chart and the file against.
struct PageTexts {
  std::string minVoltage, maxVoltage, voltage, current, charge, temperature1, temperature2;
  std::string eventLine;
};

TEST_F(LiveTrendsTest, TheChartAndTheRecordingGetWhatThePageShows) {
  const std::string path = dir_ / "rec.csv";
  ASSERT_TRUE(t->trends.StartRecording(path));
  EXPECT_EQ(recordingChanges, 1);

  struct Case {
    int version, revision;
    double multiplicator;  // the live display's when the record comes
    int chargerMode;
    int s, type, voltage, current, ahHigh, ahLow, raw1, raw2, event, eventModule;
  };
  const Case cases[] = {
      {'7', 25, 0.5, 1, 0, 2, 195, 40, 10, 64, 40, 30, 0, 0},     // below zero
      {'7', 25, 1.0, 1, 1, 2, 255, 255, 255, 255, 255, 0, 7, 2},  // no reading, -55
      {'7', 10, 1.0, 1, 2, 64, 200, 9, 50, 40, 94, 166, 0, 0},    // connector module
      {'7', 17, 1.0, 1, 1, 2, 180, 1, 3, 3, 130, 120, 20, 2},     // module error: "0"
      {'6', 25, 2.0, 0, 0, 1, 100, 12, 0, 128, 90, 60, 34, 3},    // event text by mode
      {'6', 25, 2.0, 1, 0, 1, 100, 12, 0, 128, 90, 60, 34, 3},    // the other mode
      // The oldest controllers show type 0 at the 72 V scale: the page's summary still has
      // the multiplicator the record came with, its module voltage and later records 1.0.
      {'4', 0, 0.5, 0, 2, 0, 128, 8, 0, 1, 130, 140, 37, 1},
      {'4', 0, -1, 0, 1, 2, 128, 8, 0, 1, 130, 140, 0, 0},     // -1: as the page left it
      {'3', 0, 1.0, 0, 1, 3, 222, 100, 7, 7, 130, 130, 0, 0},  // no highest voltage
  };
  std::vector<PageTexts> shown;
  for (const Case& c : cases) {
    t->state.paramVersion = c.version;
    t->state.controllerRevision = c.revision;
    t->state.chargerMode = c.chargerMode;
    if (c.multiplicator > 0) t->diag.scale.voltageMultiplicator = c.multiplicator;
    DiagnosticRecord r = MakeRecord(c.s, 3);
    r.moduleType = static_cast<uint8_t>(c.type);
    r.moduleVoltage = static_cast<uint8_t>(c.voltage);
    r.minVoltage = 100;
    r.maxVoltage = 230;
    r.maxVoltageModule = 1;
    r.moduleCurrent = static_cast<uint8_t>(c.current);
    r.moduleAhHigh = static_cast<uint8_t>(c.ahHigh);
    r.moduleAhLow = static_cast<uint8_t>(c.ahLow);
    r.temperatureRaw1 = static_cast<uint8_t>(c.raw1);
    r.temperatureRaw2 = static_cast<uint8_t>(c.raw2);
    r.eventCode = static_cast<uint8_t>(c.event);
    r.eventModule = static_cast<uint8_t>(c.eventModule);
    Show(r);

    const auto& cells = t->diag.cells;
    const int row = 4 + 7 * c.s;
    auto number = [](const std::string& cell) {
      return cell == "- " || cell == "-" ? std::string() : cell == "0" ? "0.00" : cell;
    };
    PageTexts p{number(cells[0][1]),       number(cells[2][1]),
                cells[row + 2][1],         number(cells[row + 3][1]),
                number(cells[row + 4][1]), number(cells[row + 5][1]),
                number(cells[row + 6][1]), t->diag.errText};
    if (c.type == kConnectorModuleType) p.current = p.charge = "";  // rows of temperatures
    shown.push_back(p);

    // The chart: the point of this record on every line.
    const std::string what = std::to_string(c.version) + "/" + std::to_string(c.type);
    const TrendChartModel& chart = t->trends.Model();
    auto drawn = [&](Quantity q) {
      const std::optional<TrendPoint> point = chart.Line(c.s + 1, q).Last();
      return point && point->t == kStart + now ? FormatMeasurement(point->v) : std::string();
    };
    EXPECT_EQ(drawn(Quantity::Voltage), p.voltage) << what;
    EXPECT_EQ(drawn(Quantity::Current), p.current) << what;
    EXPECT_EQ(drawn(Quantity::Charge), p.charge) << what;
    EXPECT_EQ(drawn(Quantity::BatteryTemperature), p.temperature1) << what;
    EXPECT_EQ(drawn(Quantity::ChargerTemperature), p.temperature2) << what;
  }
  ASSERT_TRUE(t->trends.StopRecording());
  EXPECT_EQ(recordingChanges, 2);
  EXPECT_FALSE(t->trends.Recording());
  EXPECT_EQ(t->trends.RecordedCount(), static_cast<int64_t>(std::size(cases)));

  // The file: the same numbers and the event line's text, record by record.
  TrendCsvReadOutcome outcome;
  const std::vector<TrendRecord> records = ReadBack(path, &outcome);
  ASSERT_TRUE(outcome.ok()) << outcome.Message();
  ASSERT_EQ(records.size(), shown.size());
  auto text = [](const std::optional<double>& v) { return v ? FormatMeasurement(*v) : ""; };
  for (size_t i = 0; i < records.size(); ++i) {
    const TrendRecord& r = records[i];
    const PageTexts& p = shown[i];
    EXPECT_EQ(FormatMeasurement(r.minVoltage), p.minVoltage) << i;
    EXPECT_EQ(text(r.maxVoltage), p.maxVoltage) << i;
    EXPECT_EQ(FormatMeasurement(r.voltage), p.voltage) << i;
    EXPECT_EQ(text(r.current), p.current) << i;
    EXPECT_EQ(text(r.charge), p.charge) << i;
    EXPECT_EQ(text(r.batteryTemperature), p.temperature1) << i;
    EXPECT_EQ(text(r.chargerTemperature), p.temperature2) << i;
    // The page keeps its event line when the text is empty; a record's own text is never so.
    if (r.eventCode != 0) {
      EXPECT_EQ(r.EventLine(), p.eventLine) << i;
    }
    EXPECT_EQ(r.timeMs, kStart + 200 * static_cast<int64_t>(i + 1)) << i;
  }
  EXPECT_EQ(records[4].eventText, "Spannung zu niedrig - ECO");
  EXPECT_EQ(records[5].eventText, "Spannung zu niedrig für Regler");
}

TEST_F(LiveTrendsTest, RecordsCarryTheControllerTheyCameFrom) {
  // Nothing known of the controller yet: no serial, and the set in memory's bytes.
  t->image.bytes[2] = 5;
  t->image.bytes[4] = 6;
  t->image.bytes[20] = 1;
  RecordSource source = t->trends.Source();
  EXPECT_EQ(source.serial, -1);
  EXPECT_EQ(source.versionCode, '7');
  const std::vector<ControllerByte> imageBytes{{2, 5}, {4, 6}, {20, 1}};
  EXPECT_EQ(source.controllerBytes, imageBytes);

  // The set-up read the serial number, the charger model, the cell count and the mode from
  // the controller: those are what the records were scaled by.
  t->mirror.Take(0, {0x12, 0x34, 3});
  t->mirror.Take(4, {4});
  t->mirror.Take(19, {0, 0});
  t->RecalcVoltageMultiplicator();
  t->RefreshStatus();
  t->state.controllerRevision = 25;
  source = t->trends.Source();
  EXPECT_EQ(source.serial, 0x1234);
  EXPECT_EQ(source.revision, 25);
  const std::vector<ControllerByte> controllerBytes{{2, 3}, {4, 4}, {20, 0}};
  EXPECT_EQ(source.controllerBytes, controllerBytes);
  EXPECT_DOUBLE_EQ(source.voltageMultiplicator, t->diag.scale.voltageMultiplicator);
  EXPECT_NE(t->diag.scale, t->imageScale);
  EXPECT_EQ(source.chargerMode, t->state.chargerMode);

  Show(MakeRecord(0, 1));
  const std::optional<TrendPoint> voltage = t->trends.Model().Line(1, Quantity::Voltage).Last();
  ASSERT_TRUE(voltage);
  EXPECT_EQ(voltage->t, kStart + 200);
}

TEST_F(LiveTrendsTest, LeavingTheDiagnosticsPageBreaksTheLinesAndTheRecordingWaits) {
  ASSERT_TRUE(t->trends.StartRecording(dir_ / "rec.csv"));
  Show(MakeRecord(0, 1));
  Show(MakeRecord(0, 1));
  ui.page = Page::Status;
  Tick();  // the first tick on another page
  ui.page = Page::Diagnostics;
  Show(MakeRecord(0, 1), 300);
  Show(MakeRecord(0, 1));
  const std::vector<TrendSegment> segments =
      t->trends.Model().Line(1, Quantity::Voltage).Segments();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].size(), 2u);
  EXPECT_EQ(segments[1].size(), 2u);
  EXPECT_TRUE(t->trends.Recording());
  ASSERT_TRUE(t->trends.StopRecording());
  EXPECT_EQ(t->trends.RecordedCount(), 4);
}

TEST_F(LiveTrendsTest, AFullDiskStopsTheRecordingWithAMessageAndAWholeFile) {
  const std::string path = dir_ / "rec.csv";
  const std::string header = TrendCsvHeader();
  std::vector<TrendRecord> appended;
  {
    // Room for the header and six lines: the records come five a second, the file grows
    // once a second.
    const std::vector<uint8_t> body = Body(MakeRecord(0, 4));
    const size_t line =
        FormatTrendCsvLine(MakeTrendRecord(kStart, t->trends.Source(), body.data(), body.size()))
            .size();
    FileSizeLimit limit(header.size() + 6 * line);
    ASSERT_TRUE(limit.ok());
    ASSERT_TRUE(t->trends.StartRecording(path));
    for (int k = 0; k < 20 && t->trends.Recording(); ++k) {
      Show(MakeRecord(k % 4, 4));
      if (k == 3) {
        EXPECT_EQ(ReadFile(path), header);  // not yet a second
        now += 300;
        t->trends.Tick();  // the timer, with no record coming
        EXPECT_EQ(SplitLines(ReadFile(path)).size(), 5u);
      }
    }
  }
  EXPECT_FALSE(t->trends.Recording());
  EXPECT_EQ(recordingChanges, 2);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "\nAufzeichnung gestoppt: Die Datei darf nicht weiter wachsen.\nDie Datei \"" + path +
                "\" ist bis zur letzten vollständigen Zeile erhalten.");

  // The file reads whole up to its last line; the chart kept every record.
  TrendCsvReadOutcome outcome;
  const std::vector<TrendRecord> records = ReadBack(path, &outcome);
  ASSERT_TRUE(outcome.ok());
  EXPECT_FALSE(outcome.truncatedLastLine);
  EXPECT_EQ(outcome.damagedLines, 0);
  EXPECT_GE(records.size(), 4u);
  EXPECT_EQ(static_cast<int64_t>(records.size()), t->trends.RecordedCount());
  const int64_t charted = t->trends.Model().RecordCount();
  EXPECT_GT(charted, static_cast<int64_t>(records.size()));
  Show(MakeRecord(0, 4));
  EXPECT_EQ(t->trends.Model().RecordCount(), charted + 1);
  EXPECT_EQ(ui.messages.size(), 1u);

  // A place that takes no file: the recording does not start.
  EXPECT_FALSE(t->trends.StartRecording(dir_ / "missing/rec.csv"));
  EXPECT_FALSE(t->trends.Recording());
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text.rfind("\nAufzeichnung kann nicht gestartet werden:", 0), 0u);
}

TEST(ProposedRecordingName, DateAndTimeOfTheLocalClock) {
  const char* tz = std::getenv("TZ");
  const std::string old = tz ? tz : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(ProposedRecordingName(kStart + 7 * 1000), "Aufzeichnung_2024-05-01_02-00-07.csv");
  if (tz)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace talvena::testing
