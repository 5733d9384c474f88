/*
 * Drives the TCapacity window through its designed layout of ten labelled bars, opening from a
 * diagnostics-grid click, clamped bar values, and resizing to the module count. Through
 * DiagDisplay it also checks that the bars follow live records. One window per test is opened,
 * closed and reopened, so the tag and caption carried between calls are checked along the way.
 */
#include "diag/TCapacity.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/WidgetTestSupport.h"

#include "tests/diag/DiagTestSupport.h"
#include "tests/support/RecordingUserInterface.h"

namespace talvena {
namespace {

using testing::MakeRecord;
using testing::RecordingUserInterface;

class TCapacityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApplication(); }
  std::vector<int> Values() const {
    std::vector<int> v;
    // Bar values in order, bar[0] first.
    for (QProgressBar* b : window.bar) v.push_back(b->value());
    return v;
  }
  TCapacity window;
};

TEST_F(TCapacityTest, DesignedLayout) {
  EXPECT_EQ(window.windowTitle(), "Capacity");
  EXPECT_TRUE(window.windowFlags() & Qt::Tool);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window.size(), QSize(211, 249));
  EXPECT_FALSE(window.isVisible());
  for (int n = 1; n <= 10; ++n) {
    QProgressBar* b = window.bar[n - 1];
    EXPECT_EQ(b->objectName(), QString("PB%1").arg(n));
    // Bars stand 24 px apart but are 25 px high, so neighbours overlap by one pixel.
    EXPECT_EQ(b->geometry(), QRect(24, 24 * (n - 1), 180, 25));
    EXPECT_EQ(b->minimum(), 0);
    EXPECT_EQ(b->maximum(), 255);
    EXPECT_EQ(b->value(), 20);
    QLabel* l = window.label[n - 1];
    EXPECT_EQ(l->text(), QString("#%1").arg(n));
    EXPECT_EQ(l->pos(), QPoint(4, 5 + 24 * (n - 1)));
  }
}

TEST_F(TCapacityTest, ClickOpensWithCaptionPositionAndEmptyBars) {
  window.Open(DiagStringClick(6, 0, 100, 50, 750));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.Tag(), 2);
  EXPECT_EQ(window.windowTitle(), "Spannung");
  EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(630, 80));
  // Opening clears every bar.
  EXPECT_EQ(Values(), std::vector<int>(10, 0));

  // SetBar's index is zero-based, so SetBar(3, …) sets bar[3]; 300 becomes 255 and -5 becomes 0.
  window.SetBar(3, 300);  // limited by the bar
  window.SetBar(4, -5);
  window.SetBar(10, 7);  // no such bar
  EXPECT_EQ(window.bar[3]->value(), 255);
  EXPECT_EQ(window.bar[4]->value(), 0);

  window.Open(DiagStringClick(5, 0, 100, 50, 750));  // "Status" row: caption stays
  EXPECT_EQ(window.Tag(), 1);
  EXPECT_EQ(window.windowTitle(), "Spannung");
  // Reopening clears the bars again, even when the caption is kept.
  EXPECT_EQ(window.bar[3]->value(), 0);

  window.close();  // hidden, not destroyed
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.Tag(), 1);
}

TEST_F(TCapacityTest, ChargerNumShowsTheFirstModulesAndSizesTheWindow) {
  window.ChargerNum(3);  // hidden: nothing changes
  EXPECT_EQ(window.height(), 249);

  window.Show(10, 10);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The outer height grows 24 px per module from 29 px for none: 29 + 3 × 24 = 101 and 29 + 10 ×
  // 24 = 269.
  for (const auto& [count, height] : {std::pair{3, 101}, std::pair{10, 269}, std::pair{0, 29}}) {
    window.ChargerNum(count);
    EXPECT_EQ(window.frameGeometry().height(), height) << count;
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(window.bar[i]->isVisible(), i < count) << count << " " << i;
      EXPECT_EQ(window.label[i]->isVisible(), i < count) << count << " " << i;
    }
  }
  window.ChargerNum(15);  // beyond the ten bars: all of them, nothing more
  EXPECT_EQ(window.frameGeometry().height(), 269);
}

TEST_F(TCapacityTest, BarsFollowTheRecordsOfTheLiveDisplay) {
  TerminalState state;
  RecordingUserInterface ui;
  DiagDisplay display(state, ui, nullptr, &window);
  display.InitDiagGrid();
  window.Open(DiagStringClick(4 + 7 * 2 + 2, 0, 0, 0, 800));  // "Spannung" of module 3
  // Four records for modules 0..3 carry voltages 100..103; each value lands in its module's bar,
  // and the window ends up sized for four modules.
  for (int s = 0; s < 4; ++s) {
    DiagnosticRecord r = MakeRecord(s, 4);
    r.moduleVoltage = 100 + s;
    display.DiagUpdate(r);
  }
  EXPECT_EQ(Values(), (std::vector<int>{100, 101, 102, 103, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(window.frameGeometry().height(), TCapacity::OuterHeight(4));
  EXPECT_FALSE(window.bar[4]->isVisible());
}

}  // namespace
}  // namespace talvena
