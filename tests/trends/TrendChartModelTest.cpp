/*
 * Tests TrendChartModel and TrendView. Each record goes both to the chart, through Trend with the
 * page's scaling, and to the diagnostics page DiagDisplay. The chart's newest point for each
 * quantity, formatted the way the page formats numbers, must read the same as the page's cell.
 * Further tests cover event markers and their texts, lines broken by Pause or by long silence,
 * records for modules beyond ten, the view's following, zooming and panning, and the choice of
 * round clock times for axis ticks.
 */
#include "trends/TrendChartModel.h"

#include <gtest/gtest.h>

#include "diag/DiagDisplay.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/TrendView.h"

namespace talvena {
namespace {

using testing::MakeRecord;
using testing::RecordingUserInterface;
using testing::RunRecord;
using testing::Trend;

constexpr int64_t kStart = 1714521600000;

// The page's text of a chart value: what the chart draws must read the same.
std::string AsShown(const std::optional<TrendPoint>& p) {
  // Formatting with the page's own FormatMeasurement makes the comparison text against text, so
  // rounding is judged as the page shows it.
  return p ? FormatMeasurement(p->v) : "no point";
}

TEST(TrendChartModel, DrawsTheValuesTheDiagnosticsPageShows) {
  TerminalState state;
  RecordingUserInterface ui;
  DiagDisplay page(state, ui, nullptr, nullptr);
  page.InitDiagGrid();
  TrendChartModel chart;

  struct Case {
    int version, revision;
    double multiplicator;
    int s, n, type, voltage, current, ahHigh, ahLow, raw1, raw2, event, eventModule;
  };
  // version is a character code, compared against '4' below; s is the module's slot, shown as
  // module s + 1.
  const Case cases[] = {
      {'7', 25, 0.5, 0, 3, 2, 195, 40, 10, 64, 80, 30, 0, 0},     // temperature below zero
      {'7', 25, 1.0, 1, 3, 2, 255, 255, 255, 255, 255, 0, 7, 2},  // no reading, -55
      {'7', 10, 1.0, 2, 3, 64, 200, 9, 50, 40, 94, 166, 0, 0},    // connector module
      {'7', 17, 1.0, 1, 3, 2, 180, 1, 3, 3, 130, 120, 20, 2},     // module error: "0"
      {'6', 25, 2.0, 0, 3, 1, 100, 12, 0, 128, 90, 60, 20, 3},    // swapped temperatures
      {'4', 0, 0.5, 2, 3, 0, 128, 8, 0, 1, 130, 140, 37, 1},      // 72 V scale of type 0
      {'3', 0, 1.0, 1, 2, 3, 222, 100, 7, 7, 130, 130, 0, 0},     // no highest voltage
  };
  int64_t t = kStart;
  for (const Case& c : cases) {
    state.paramVersion = c.version;
    state.controllerRevision = c.revision;
    page.scale.voltageMultiplicator = c.multiplicator;
    DiagnosticRecord r = MakeRecord(c.s, c.n);
    r.moduleType = c.type;
    r.moduleVoltage = c.voltage;
    // The highest and lowest voltages and their module stay fixed for every case; only the
    // module's own values change.
    r.minVoltage = 100;
    r.maxVoltage = 230;
    r.maxVoltageModule = 1;
    r.moduleCurrent = c.current;
    r.moduleAhHigh = c.ahHigh;
    r.moduleAhLow = c.ahLow;
    r.temperatureRaw1 = c.raw1;
    r.temperatureRaw2 = c.raw2;
    r.eventCode = c.event;
    r.eventModule = c.eventModule;

    // The trends take the record with what the page scales it by, before the page shows it.
    RecordSource source;
    source.versionCode = state.paramVersion;
    source.revision = state.controllerRevision;
    source.voltageMultiplicator = page.scale.voltageMultiplicator;
    // Each case gets its own time, 200 ms after the last, which drawn() uses to tell this record's
    // point from an older one.
    t += 200;
    chart.Add(Trend(t, r, source));
    page.DiagUpdate(r);

    // Each module has a block of seven rows from row 4: voltage at row + 2, current at + 3, charge
    // at + 4, and the two temperatures at + 5 and + 6; for s = 2 the block starts at row 18.
    const int row = 4 + 7 * c.s;
    const int module = c.s + 1;
    const std::string what = std::to_string(c.version) + "/" + std::to_string(c.type);
    auto drawn = [&](Quantity q) -> std::string {
      const std::optional<TrendPoint> p = chart.Line(module, q).Last();
      return p && p->t == t ? AsShown(p) : "no point";
    };
    EXPECT_EQ(drawn(Quantity::Voltage), page.cells[row + 2][1]) << what;
    // A connector module's current row holds a temperature, so the chart draws neither current nor
    // charge for it.
    if (c.type == kConnectorModuleType) {
      EXPECT_EQ(drawn(Quantity::Current), "no point") << what;  // the row holds a temperature
      EXPECT_EQ(drawn(Quantity::Charge), "no point") << what;
    } else {
      // The page writes a bare "0" where the chart's formatting gives "0.00", so that one cell is
      // translated before comparing.
      const std::string current = page.cells[row + 3][1] == "0" ? "0.00" : page.cells[row + 3][1];
      EXPECT_EQ(drawn(Quantity::Current), current) << what;
      EXPECT_EQ(drawn(Quantity::Charge), page.cells[row + 4][1]) << what;
    }
    auto temperature = [&](int r5) {
      const std::string& cell = page.cells[r5][1];
      // A cell of "- " means no reading, and the chart must then have no point at this time.
      return cell == "- " ? std::string("no point") : cell;
    };
    EXPECT_EQ(drawn(Quantity::BatteryTemperature), temperature(row + 5)) << what;
    EXPECT_EQ(drawn(Quantity::ChargerTemperature), temperature(row + 6)) << what;
    if (c.version >= '4') {
      // From '4' on, the spread is the difference between the values in rows 2 and 0 of the page.
      const double spread = std::strtod(page.cells[2][1].c_str(), nullptr) -
                            std::strtod(page.cells[0][1].c_str(), nullptr);
      EXPECT_EQ(AsShown(chart.Spread().Last()), FormatMeasurement(spread)) << what;
    }
  }
  // Before '4' the spread comes from the modules' own last voltages: module 2 shows 14.66,
  // module 1 last showed 13.20.
  EXPECT_EQ(AsShown(chart.Spread().Last()), "1.46");
}

TEST(TrendChartModel, MarksEveryChangeOfTheEventWithItsText) {
  TrendChartModel chart;
  RecordSource source;
  struct Step {
    int s, event, eventModule;
  };
  const Step steps[] = {
      {0, 0, 1},   // a quiet start: no marker
      {1, 7, 2},   // warning
      {2, 7, 2},   // unchanged
      {0, 20, 4},  // a module error, reported in a record of another module: text follows
      {1, 20, 4}, {3, 20, 4},  // the record of module 4 brings the text
      {0, 20, 4}, {0, 0, 1},   // cleared
  };
  int64_t t = kStart;
  // Times run from kStart + 200 to kStart + 1600, one step each, so the warning falls at 400, the
  // module error at 800 and the clearing at 1600.
  for (const Step& step : steps) {
    DiagnosticRecord r = MakeRecord(step.s, 4);
    r.eventCode = step.event;
    r.eventModule = step.eventModule;
    r.moduleCurrent = 1;  // module error 2 when it concerns the module
    r.maxVoltageModule = 1;
    chart.Add(Trend(t += 200, r, source));
  }
  // The error marker keeps the time of its first record, 800, though its full text only comes with
  // module 4's own record at 1200; a repeated code and module makes no new marker.
  const std::vector<EventMarker> expected = {
      {kStart + 400, 7, 2, "Batteriemodul #2:Batteriespannung niedrig"},
      {kStart + 800, 20, 4,
       "Batteriemodul #4:Batteriemodulfehler :Zeitlimit beim Laden wurde überschritten"},
      {kStart + 1600, 0, 1, "kein Ereignis"},
  };
  EXPECT_EQ(chart.Markers(), expected);
  EXPECT_EQ(chart.Markers()[0].kind(), EventMarker::Warning);
  EXPECT_EQ(chart.Markers()[1].kind(), EventMarker::Error);
  EXPECT_EQ(chart.Markers()[2].kind(), EventMarker::Cleared);

  // A view shows the markers inside it.
  const TrendFrame frame = chart.Collect(Quantity::Voltage, kStart + 500, kStart + 2000, 100);
  ASSERT_EQ(frame.markers.size(), 2u);
  EXPECT_EQ(frame.markers[0]->code, 20);
}

TEST(TrendChartModel, LinesBreakWhereTheRecordingPaused) {
  TrendChartModel chart;
  int64_t k = 0;
  for (; k < 50; ++k) chart.Add(RunRecord(k, kStart, 2));
  // Pause breaks every line, however short the time before the next record.
  chart.Pause();  // another page: even a short pause shows
  for (; k < 100; ++k) chart.Add(RunRecord(k, kStart + 1000, 2));
  // Nothing for longer than the gap: the controller was away.
  for (; k < 150; ++k) chart.Add(RunRecord(k, kStart + 1000 + TrendChartModel::kGapMs + 1, 2));
  // Two breaks, one from Pause and one from silence longer than kGapMs, give three segments for
  // each module, each quantity and the spread.
  for (int m : {1, 2}) {
    for (int q = 0; q < kQuantityCount; ++q)
      EXPECT_EQ(chart.Line(m, static_cast<Quantity>(q)).Segments().size(), 3u) << m << " " << q;
  }
  EXPECT_EQ(chart.Spread().Segments().size(), 3u);
  const TrendFrame frame =
      chart.Collect(Quantity::Voltage, chart.FirstTime(), chart.LastTime(), 500);
  // frame.modules counts from 0, so modules[0] is module 1 and modules[2] is module 3, which never
  // reported.
  EXPECT_EQ(frame.modules[0].size(), 3u);
  EXPECT_EQ(frame.spread.size(), 3u);
  EXPECT_TRUE(frame.modules[2].empty());
  EXPECT_TRUE(chart.HasModule(2));
  EXPECT_FALSE(chart.HasModule(3));
  EXPECT_EQ(chart.RecordCount(), 150);
}

TEST(TrendChartModel, RecordsOutsideTheTenModulesAreLeftOutAsOnThePage) {
  TrendChartModel chart;
  RecordSource source;
  // Each record names a slot or a count beyond the ten modules; none may reach a line, a marker or
  // the spread, even with event 7 set.
  for (const DiagnosticRecord& r : {MakeRecord(10, 3), MakeRecord(15, 15), MakeRecord(0, 11)}) {
    DiagnosticRecord rec = r;
    rec.eventCode = 7;
    rec.maxVoltageModule = 1;
    chart.Add(Trend(kStart, rec, source));
  }
  EXPECT_TRUE(chart.empty());
  EXPECT_TRUE(chart.Markers().empty());
  EXPECT_TRUE(chart.Spread().empty());
}

TEST(TrendView, FollowsTheLastTenMinutesUntilPausedZoomedOrPanned) {
  constexpr int64_t kMin = 60 * 1000;
  TrendView view;
  // With less than ten minutes of data the view starts at the first record and reaches ten minutes
  // past it.
  view.Update(kStart, kStart + 3 * kMin);  // not yet ten minutes: fills from the left
  EXPECT_EQ(view.Start(), kStart);
  EXPECT_EQ(view.End(), kStart + 10 * kMin);
  // Once there is more data, the view ends at the last record: 25 min of data shows 15 to 25 min.
  view.Update(kStart, kStart + 25 * kMin);
  EXPECT_EQ(view.Start(), kStart + 15 * kMin);
  EXPECT_EQ(view.End(), kStart + 25 * kMin);
  EXPECT_TRUE(view.Following());

  view.Pause();
  view.Update(kStart, kStart + 26 * kMin);
  EXPECT_EQ(view.End(), kStart + 25 * kMin);  // stays

  // Zoom keeps the anchor at the same fraction of the view: 20 min is the middle of 15 to 25, so
  // halving the span to 5 min gives 17:30 to 22:30.
  view.Zoom(0.5, kStart + 20 * kMin);  // around the middle: keeps it there
  EXPECT_EQ(view.Start(), kStart + 17 * kMin + 30 * 1000);
  EXPECT_EQ(view.End(), kStart + 22 * kMin + 30 * 1000);
  // Anchored at the left edge, the start stays and only the span halves, to 150 s.
  view.Zoom(0.5, kStart + 17 * kMin + 30 * 1000);  // around the left edge
  EXPECT_EQ(view.Start(), kStart + 17 * kMin + 30 * 1000);
  EXPECT_EQ(view.Span(), 150 * 1000);
  // Halving around the middle until it stops keeps the centre at 18:45 in the test's minutes; End
  // at 18:50 then means the span settled at 10 s, and Pan(-1.0) moves the view back by that whole
  // span.
  for (int i = 0; i < 20; ++i) view.Zoom(0.5, view.Start() + view.Span() / 2);
  EXPECT_EQ(view.Span(), TrendView::kMinSpanMs);
  EXPECT_EQ(view.End(), kStart + 18 * kMin + 50 * 1000);  // still around 18:45
  view.Pan(-1.0);
  EXPECT_EQ(view.End(), kStart + 18 * kMin + 40 * 1000);

  view.ShowAll(kStart, kStart + 8 * 60 * kMin);
  EXPECT_EQ(view.Start(), kStart);
  EXPECT_EQ(view.End(), kStart + 8 * 60 * kMin);
  EXPECT_FALSE(view.Following());

  // Follow turns following back on and shows the last ten minutes of the given range.
  view.Follow(kStart, kStart + 8 * 60 * kMin);
  EXPECT_TRUE(view.Following());
  EXPECT_EQ(view.Start(), kStart + 8 * 60 * kMin - 10 * kMin);
}

TEST(TrendView, TimeTicksFallOnRoundClockTimes) {
  constexpr int64_t s = 1000, m = 60 * s, h = 60 * m;
  constexpr int64_t kTwoHours = 2 * h;  // a zone two hours ahead of UTC
  struct Case {
    int64_t t0, t1, offset;
    int64_t interval;
    std::vector<int64_t> at;
  };
  // kStart + 7 s rounds up to a first tick at 10 s, and kStart + 299.8 s to the next two-minute
  // tick at kStart + 6 min.
  const Case cases[] = {
      {kStart + 7 * s,
       kStart + 37 * s,
       0,
       5 * s,
       {kStart + 10 * s, kStart + 15 * s, kStart + 20 * s, kStart + 25 * s, kStart + 30 * s,
        kStart + 35 * s}},
      {kStart + 299800,
       kStart + 899800,
       0,
       2 * m,
       {kStart + 6 * m, kStart + 8 * m, kStart + 10 * m, kStart + 12 * m, kStart + 14 * m}},
      {kStart - 30 * m,
       kStart + 8 * h,
       0,
       2 * h,
       {kStart, kStart + 2 * h, kStart + 4 * h, kStart + 6 * h, kStart + 8 * h}},
      // Three-hour ticks fall on the local clock's hours 0, 3, 6, ...
      {kStart + 30 * m,
       kStart + 20 * h,
       kTwoHours,
       3 * h,
       {kStart + 1 * h, kStart + 4 * h, kStart + 7 * h, kStart + 10 * h, kStart + 13 * h,
        kStart + 16 * h, kStart + 19 * h}},
      // India: half an hour off the UTC hour.
      {kStart,
       kStart + 50 * m,
       5 * h + 30 * m,
       10 * m,
       {kStart, kStart + 10 * m, kStart + 20 * m, kStart + 30 * m, kStart + 40 * m,
        kStart + 50 * m}},
  };
  // In these cases a 30 s span gives 5 s ticks, 10 min gives 2 min, 8.5 h gives 2 h, 19.5 h gives
  // 3 h and 50 min gives 10 min; ticks are multiples of the interval in local time, offset being
  // the zone's lead over UTC in ms, and a tick on either end of the range is included.
  for (const Case& c : cases) {
    const TimeTicks ticks = MakeTimeTicks(c.t0, c.t1, c.offset);
    EXPECT_EQ(ticks.intervalMs, c.interval) << c.t0 << ".." << c.t1;
    EXPECT_EQ(ticks.at, c.at) << c.t0 << ".." << c.t1;
  }
  // An empty range gets no ticks.
  EXPECT_TRUE(MakeTimeTicks(kStart, kStart, 0).at.empty());
}

}  // namespace
}  // namespace talvena
