// The main window's rules: enabling, column widths, centring.

#include <gtest/gtest.h>

#include "app/WindowRules.h"

namespace talvena {
namespace {

// Checks the pure functions behind the main window's layout against fixed inputs and expected
// results. ComputeControls is checked over six combinations of link, loaded parameters, access
// level, page and version. The diagnostic and parameter column widths are checked, as is the
// charger combo box placed from them. CenteredPosition is checked for truncation and clamping.
TEST(ControlsRules, EnablingFollowsLinkParamsLevelAndPage) {
  struct Case {
    ControlsInput in;
    ControlsState out;
  };
  ControlsInput none;
  ControlsInput linked{true, true, false, 0, false, '7'};
  ControlsInput portOnly{true, false, true, 100, true, '7'};
  ControlsInput service{true, true, true, 5, false, '7'};
  ControlsInput writer{true, true, true, 1, true, '7'};
  ControlsInput v4{false, false, true, 5, true, '4'};
  // Each row pairs one input with all seven expected flags, in the order of ControlsState's fields
  // as compared below.
  const Case cases[] = {
      {none, {false, false, false, false, false, false, false}},
      {linked, {false, true, false, false, false, false, false}},
      {portOnly, {true, false, false, false, true, true, false}},
      {service, {true, true, true, false, true, true, true}},
      {writer, {true, true, false, true, true, false, true}},
      {v4, {true, false, false, false, true, false, false}},
  };
  for (const auto& c : cases) {
    const ControlsState s = ComputeControls(c.in);
    EXPECT_EQ(s.parametersTabVisible, c.out.parametersTabVisible);
    EXPECT_EQ(s.readEnabled, c.out.readEnabled);
    EXPECT_EQ(s.eraseEnabled, c.out.eraseEnabled);
    EXPECT_EQ(s.writeEnabled, c.out.writeEnabled);
    EXPECT_EQ(s.saveEnabled, c.out.saveEnabled);
    EXPECT_EQ(s.chargerComboVisible, c.out.chargerComboVisible);
    EXPECT_EQ(s.statusTabVisible, c.out.statusTabVisible);
  }
}

TEST(GridColumns, DiagnosticsWidthsIncludingTheNarrowCase) {
  // At 200 the three widths add up to 196, and at 700 to 696: four pixels less than the given
  // width in both cases.
  EXPECT_EQ(DiagColumnWidths(200), (std::array<int, 3>{109, 63, 24}));
  EXPECT_EQ(DiagColumnWidths(700),
            (std::array<int, 3>{384, 243, 69}));  // 0.35 x 700 lies just below 245
  // 524 + 174 = 698 leaves two pixels of the 700.
  EXPECT_EQ(ParamColumnWidths(700), (std::array<int, 2>{524, 174}));
  // Uses the two parameter widths just computed, so the box lines up with the grid's columns.
  const Box b = ChargerComboBox(524, 174, 22, 25, 3);
  // Expected two pixels right of the first column's width, and one pixel wider than the second
  // column.
  EXPECT_EQ(b.left, 526);
  EXPECT_EQ(b.top, 23 * 22 + 2);
  EXPECT_EQ(b.width, 175);
  EXPECT_EQ(b.height, 23);
}

TEST(Centring, TruncatesAndNeverGoesNegative) {
  // (1280 − 750) / 2 = 265 and (1024 − 700) / 2 = 162.
  EXPECT_EQ(CenteredPosition(1280, 1024, 750, 700), std::make_pair(265, 162));
  // One more pixel gives 265.5 and 162.5, which truncate to the same position.
  EXPECT_EQ(CenteredPosition(1281, 1025, 750, 700), std::make_pair(265, 162));
  // 640 − 750 and 480 − 700 are negative, so both coordinates clamp to 0.
  EXPECT_EQ(CenteredPosition(640, 480, 750, 700), std::make_pair(0, 0));
}

}  // namespace
}  // namespace talvena
