/*
 * Drives a TTrendWindow over a TrendChartModel filled with generated records, through its widgets,
 * mouse, wheel and keys, and checks what the chart shows. The checks cover the German texts, the
 * live view of the last ten minutes with its round-time ticks and event markers, pausing, zooming
 * and panning, and recordings written by TrendCsvWriter and opened again. The fixture builds the
 * window on its own live model and collects the window's messages through the showMessage hook. It
 * feeds records by adding them to the model and then calling LiveChanged; the tests call Redraw or
 * click a button before they read the axes.
 */
#include "trends/TTrendWindow.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/WidgetTestSupport.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/TrendCsvWriter.h"

namespace talvena {
namespace {

using testing::MakeRecord;
using testing::RunRecord;
using testing::TempDir;
using testing::Trend;

constexpr int64_t kStart = 1714521600000;
constexpr int64_t kMinute = 60 * 1000;

// Three modules for 15 minutes at 5 records a second, a warning in between.
std::vector<TrendRecord> FifteenMinutes() {
  std::vector<TrendRecord> records;
  // 4500 records, 15 min at five a second; records 2000 to 2099 carry event 7 of module 2, which
  // gives one marker where the event starts and one where it ends.
  for (int64_t k = 0; k < 15 * 60 * 5; ++k) {
    TrendRecord r = RunRecord(k, kStart, 3);
    if (k >= 2000 && k < 2100) {
      r.eventCode = 7;
      r.eventModule = 2;
      r.eventText = "Batteriespannung niedrig";
    }
    records.push_back(r);
  }
  return records;
}

// A module's line may be split over several series of its pool; this gathers all their points in
// order.
std::vector<QPointF> Points(const std::vector<QLineSeries*>& pool) {
  std::vector<QPointF> out;
  for (QLineSeries* s : pool)
    for (const QPointF& p : s->points()) out.push_back(p);
  return out;
}

class TTrendWindowTest : public ::testing::Test {
 protected:
  // Widgets need a QApplication, so the shared one exists before the first window is built.
  static void SetUpTestSuite() { testing::EnsureApplication(); }
  // live is declared before window, so it is built first and outlives the window that holds its
  // address.
  TTrendWindowTest() : window(&live) {
    window.showMessage = [this](const QString& text) { messages.push_back(text); };
    // A fixed size keeps the chart's layout, and so the pixel distances of the mouse checks, the
    // same on every run.
    window.resize(1000, 600);
  }
  void Feed(const std::vector<TrendRecord>& records) {
    for (const TrendRecord& r : records) live.Add(r);
    // Adding records to the model does not tell the window; LiveChanged does.
    window.LiveChanged();
  }
  // Paints the window as the screen would, markers included.
  QImage Render() {
    QImage image(window.size(), QImage::Format_ARGB32);
    window.render(&image);
    return image;
  }
  QCategoryAxis* TimeAxis() const {
    // The first horizontal axis must be a QCategoryAxis; qobject_cast gives null otherwise.
    return qobject_cast<QCategoryAxis*>(window.chartView->chart()->axes(Qt::Horizontal).at(0));
  }
  int64_t AxisMin() const { return static_cast<int64_t>(TimeAxis()->min()); }
  int64_t AxisMax() const { return static_cast<int64_t>(TimeAxis()->max()); }
  QValueAxis* ValueAxis() const {
    return qobject_cast<QValueAxis*>(window.chartView->chart()->axes(Qt::Vertical).at(0));
  }

  TrendChartModel live;
  TTrendWindow window;
  std::vector<QString> messages;
};

TEST_F(TTrendWindowTest, GermanControlsAndTitle) {
  EXPECT_EQ(window.windowTitle(), "Diagramm");
  EXPECT_TRUE(window.windowFlags() & Qt::Window);
  QStringList items;
  for (int i = 0; i < window.quantityBox->count(); ++i) items << window.quantityBox->itemText(i);
  EXPECT_EQ(items,
            QStringList({"Spannung", "Strom", "Ah", "Batterietemperatur", "Ladegerättemperatur"}));
  EXPECT_EQ(window.spreadBox->text(), "Spannungsdifferenz");
  EXPECT_EQ(window.pauseButton->text(), "Anhalten");
  EXPECT_EQ(window.zoomInButton->text(), "Vergrößern");
  EXPECT_EQ(window.zoomOutButton->text(), "Verkleinern");
  EXPECT_EQ(window.wholeButton->text(), "Ganze Aufzeichnung");
  EXPECT_EQ(window.liveButton->text(), "Live-Anzeige");
  EXPECT_FALSE(window.liveButton->isEnabled());
  EXPECT_EQ(window.recordButton->text(), "Aufzeichnung starten");
  EXPECT_EQ(window.openButton->text(), "Aufzeichnung öffnen…");

  // The button does not switch itself: the first click, while not recording, asks for true, and
  // only SetRecording changes the text and what the next click asks for, here false.
  QSignalSpy requested(&window, &TTrendWindow::recordingRequested);
  QTest::mouseClick(window.recordButton, Qt::LeftButton);
  window.SetRecording(true);
  EXPECT_EQ(window.recordButton->text(), "Aufzeichnung stoppen");
  QTest::mouseClick(window.recordButton, Qt::LeftButton);
  ASSERT_EQ(requested.count(), 2);
  EXPECT_TRUE(requested.at(0).at(0).toBool());
  EXPECT_FALSE(requested.at(1).at(0).toBool());
}

TEST_F(TTrendWindowTest, LiveLinesFollowTheLastTenMinutes) {
  window.show();
  Feed(FifteenMinutes());
  window.Redraw();
  QApplication::processEvents();  // the legend lays itself out
  // Painting once lets the legend markers take their final visibility before they are checked.
  Render();

  // One line per module that reported, in the legend; the others stay empty and unlisted.
  for (int m = 1; m <= 3; ++m) {
    EXPECT_FALSE(Points(window.ModuleSeries(m)).empty()) << m;
    // The legend entry of a module belongs to the first series of its pool.
    const auto markers = window.chartView->chart()->legend()->markers(window.ModuleSeries(m)[0]);
    ASSERT_EQ(markers.size(), 1);
    EXPECT_TRUE(markers[0]->isVisible());
    EXPECT_EQ(markers[0]->label(), QString("Modul %1").arg(m));
  }
  // Module 4 never reported: its series exists but stays empty, and its legend marker stays
  // hidden.
  EXPECT_TRUE(Points(window.ModuleSeries(4)).empty());
  EXPECT_FALSE(
      window.chartView->chart()->legend()->markers(window.ModuleSeries(4)[0])[0]->isVisible());
  EXPECT_FALSE(Points(window.SpreadSeries()).empty());

  // The last ten minutes, up to the newest record; the points are the model's.
  EXPECT_TRUE(window.View().Following());
  EXPECT_EQ(AxisMax(), live.LastTime());
  EXPECT_EQ(AxisMin(), live.LastTime() - 10 * kMinute);
  // Ticks at round times, two minutes apart, labelled with the clock time.
  const QStringList labels = TimeAxis()->categoriesLabels();
  // Ten minutes at two-minute steps gives five round times in this view.
  ASSERT_EQ(labels.size(), 5);
  for (int i = 0; i < labels.size(); ++i) {
    // endValue of a category is the time in ms its label stands at, read back to check the label
    // against the clock.
    const auto at = static_cast<int64_t>(TimeAxis()->endValue(labels[i]));
    EXPECT_EQ(labels[i], QDateTime::fromMSecsSinceEpoch(at).toString("HH:mm"));
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(at).time().second(), 0);
    if (i > 0) {
      EXPECT_EQ(at - static_cast<int64_t>(TimeAxis()->endValue(labels[i - 1])), 2 * kMinute);
    }
  }
  EXPECT_EQ(ValueAxis()->titleText(), "Spannung (V)");
  const std::optional<TrendPoint> last = live.Line(1, Quantity::Voltage).Last();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(Points(window.ModuleSeries(1)).back(), QPointF(last->t, last->v));

  // The warning and its end are markers in the view, with their texts.
  ASSERT_EQ(window.LastFrame().markers.size(), 2u);
  // Marker texts name the module that reported the event, and the event's end reads as no event.
  EXPECT_EQ(window.LastFrame().markers[0]->text, "Batteriemodul #2:Batteriespannung niedrig");
  EXPECT_EQ(window.LastFrame().markers[1]->text, "kein Ereignis");

  // Other quantities, and the spread switched off.
  window.quantityBox->setCurrentIndex(static_cast<int>(Quantity::Current));
  // The combo's indexes follow the Quantity enumeration, so an enum value selects its item;
  // switching redraws at once, without a Redraw call.
  EXPECT_EQ(ValueAxis()->titleText(), "Strom (A)");
  const std::optional<TrendPoint> current = live.Line(1, Quantity::Current).Last();
  EXPECT_EQ(Points(window.ModuleSeries(1)).back(), QPointF(current->t, current->v));
  window.quantityBox->setCurrentIndex(static_cast<int>(Quantity::BatteryTemperature));
  EXPECT_EQ(ValueAxis()->titleText(), "Batterietemperatur (deg)");
  window.spreadBox->setChecked(false);
  // Unchecking the spread box empties the spread's series.
  EXPECT_TRUE(Points(window.SpreadSeries()).empty());
}

TEST_F(TTrendWindowTest, PauseZoomPanAndTheWholeRecording) {
  window.show();
  const std::vector<TrendRecord> records = FifteenMinutes();
  Feed(records);
  window.Redraw();

  QTest::mouseClick(window.pauseButton, Qt::LeftButton);
  // While following, the pause button pauses, and its text and the status line say so.
  EXPECT_EQ(window.pauseButton->text(), "Fortsetzen");
  EXPECT_TRUE(window.statusLabel->text().contains("angehalten"));
  const int64_t end = window.View().End();
  // A record that arrives while paused must not move the view's end.
  Feed({RunRecord(15 * 60 * 5, kStart, 3)});  // a record comes: the view stays
  window.Redraw();
  EXPECT_EQ(AxisMax(), end);

  QTest::mouseClick(window.zoomInButton, Qt::LeftButton);
  // The zoom buttons halve or double the span: 10 min to 5, then 5 to 10 to 20.
  EXPECT_EQ(window.View().Span(), 5 * kMinute);
  QTest::mouseClick(window.zoomOutButton, Qt::LeftButton);
  QTest::mouseClick(window.zoomOutButton, Qt::LeftButton);
  EXPECT_EQ(window.View().Span(), 20 * kMinute);

  // The wheel zooms in around the pointer, dragging pans, the keys do the same.
  QWidget* viewport = window.chartView->viewport();
  const QPoint middle = viewport->rect().center();
  // One wheel notch forward, angle delta 120, zooms in from 20 to 16 min, a factor of 0.8.
  QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  EXPECT_EQ(window.View().Span(), 16 * kMinute);
  const int64_t before = window.View().Start();
  // Dragging 200 px to the right moves the view to earlier times.
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, middle);
  QTest::mouseMove(viewport, middle + QPoint(200, 0));
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, middle + QPoint(200, 0));
  EXPECT_LT(window.View().Start(), before);  // dragged to the right: earlier times
  // The right arrow pans, and panning ends following.
  QTest::keyClick(window.chartView, Qt::Key_Right);
  EXPECT_FALSE(window.View().Following());

  // Ganze Aufzeichnung shows everything from the first to the last record, and both markers with
  // it.
  QTest::mouseClick(window.wholeButton, Qt::LeftButton);
  EXPECT_EQ(AxisMin(), live.FirstTime());
  EXPECT_EQ(AxisMax(), live.LastTime());
  EXPECT_EQ(window.LastFrame().markers.size(), 2u);

  // When not following, the pause button returns to the live view instead of pausing.
  QTest::mouseClick(window.pauseButton, Qt::LeftButton);  // follow again
  EXPECT_EQ(window.pauseButton->text(), "Anhalten");
  EXPECT_EQ(AxisMax(), live.LastTime());
  // Home jumps to the first record; End goes back to following the newest ones.
  QTest::keyClick(window.chartView, Qt::Key_Home);
  EXPECT_EQ(AxisMin(), live.FirstTime());
  QTest::keyClick(window.chartView, Qt::Key_End);
  EXPECT_TRUE(window.View().Following());
}

TEST_F(TTrendWindowTest, ARecordingOpenedAgainShowsTheSameCurves) {
  TempDir dir;
  const std::string path = dir / "zwei-minuten.csv";
  std::vector<TrendRecord> records;
  // 600 records, two minutes at five a second, for ten modules, so every module line can be
  // compared.
  for (int64_t k = 0; k < 2 * 60 * 5; ++k) records.push_back(RunRecord(k, kStart, 10));
  TrendCsvWriter writer;
  ASSERT_TRUE(writer.Open(path, 0));
  for (const TrendRecord& r : records) writer.Append(r, r.timeMs - kStart);
  // Close must succeed for the file to be complete before the window reads it.
  ASSERT_TRUE(writer.Close());

  window.show();
  Feed(records);
  // The live lines are taken from the whole-recording view, the same span the opened file shows,
  // so the points can be compared one for one.
  QTest::mouseClick(window.wholeButton, Qt::LeftButton);
  std::array<std::vector<QPointF>, 10> liveLines;
  for (int m = 1; m <= 10; ++m) liveLines[m - 1] = Points(window.ModuleSeries(m));
  const std::vector<QPointF> liveSpread = Points(window.SpreadSeries());

  // "Aufzeichnung öffnen…" asks for the file and shows all of it.
  window.askOpenFile = [&path] { return QString::fromStdString(path); };
  QTest::mouseClick(window.openButton, Qt::LeftButton);
  EXPECT_TRUE(window.ShowingFile());
  EXPECT_EQ(window.windowTitle(), "Diagramm - zwei-minuten.csv");
  // The Live-Anzeige button is enabled only while a file is shown.
  EXPECT_TRUE(window.liveButton->isEnabled());
  EXPECT_TRUE(messages.empty());
  for (int m = 1; m <= 10; ++m) {
    EXPECT_FALSE(liveLines[m - 1].empty()) << m;
    // The points must be exactly equal, so writing to CSV and reading back changes nothing the
    // chart draws.
    EXPECT_EQ(Points(window.ModuleSeries(m)), liveLines[m - 1]) << m;
  }
  EXPECT_EQ(Points(window.SpreadSeries()), liveSpread);

  // Back to the live records.
  QTest::mouseClick(window.liveButton, Qt::LeftButton);
  EXPECT_FALSE(window.ShowingFile());
  EXPECT_EQ(window.windowTitle(), "Diagramm");
  EXPECT_TRUE(window.View().Following());
}

TEST_F(TTrendWindowTest, AFileThatIsNoRecordingIsRefusedWithAMessage) {
  TempDir dir;
  const std::string path = dir / "notiz.csv";
  // Eight bytes: a header and a row that are not in the recording's format.
  testing::WriteFile(path, "a,b\n1,2\n", 8);
  Feed({RunRecord(0)});
  // A refused file reports once through showMessage and leaves the window on the live records.
  EXPECT_FALSE(window.OpenRecording(QString::fromStdString(path)));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QString::fromStdString("\nDatei \"" + path +
                                                "\" ist keine Aufzeichnung der Diagnosedaten"));
  EXPECT_FALSE(window.ShowingFile());

  // A damaged line is skipped with a message; the rest shows.
  const std::string damaged = dir / "beschaedigt.csv";
  const std::string text = TrendCsvHeader() + FormatTrendCsvLine(RunRecord(0)) + "kaputt\r\n" +
                           FormatTrendCsvLine(RunRecord(1)) +
                           FormatTrendCsvLine(RunRecord(2)).substr(0, 50);
  testing::WriteFile(damaged, text.data(), text.size());
  EXPECT_TRUE(window.OpenRecording(QString::fromStdString(damaged)));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1],
            "\n1 beschädigte Zeile(n) übersprungen (die erste: Zeile 3)\nDie letzte "
            "Zeile ist unvollständig und fehlt");
  // Records 0 and 1 are shown; the damaged line and the cut record are not.
  EXPECT_EQ(window.Shown().RecordCount(), 2);
  EXPECT_TRUE(window.statusLabel->text().contains("letzte Zeile unvollständig"));
}

}  // namespace
}  // namespace talvena
