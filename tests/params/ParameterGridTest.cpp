// The parameter grid model: names and values as shown, who may edit what, and committing
// typed values, with what each commit did. What the person sees of a commit beyond the cells
// (status text, beep, title) is tested with the command layer in tests/session.

#include <gtest/gtest.h>

#include "tests/params/ParamsTestSupport.h"

namespace talvena::testing {
namespace {

// Column 0 of each grid row holds the name, and column 1 holds the value text.
class Grid : public ParamsTest {
 protected:
  const std::string& Name(int row) const { return grid.cells[row][0]; }
  const std::string& Cell(int row) const { return grid.cells[row][1]; }
  void Show() { grid.ShowAllValues(); }
  CommitOutcome Commit(int row, const std::string& text) {
    return grid.CommitParameterEdit(row, text);
  }
};

using Result = CommitOutcome::Result;
using Limit = CommitOutcome::Limit;

// The lowercase type letter marks a locked row, and "-1" marks a placeholder. Free rows take
// typing from level 5, locked rows only at 100, and placeholders never. Key blocking and the
// locked drawing fall away at those same levels.
TEST_F(Grid, WhoMayTypeMoveAndEdit) {
  ASSERT_EQ(Define({"B1 0, 9, 1, 0;frei", "b1 0, 9, 1, 0;gesperrt", "-1 0, 0, 1, 0;reserve"}), 0);
  struct Case {
    int level;
    bool typeFree, typeLocked, typeReserve;
    bool blockFree, blockLocked;
    bool drawnLocked;
  };
  const Case cases[] = {
      {0, false, false, false, true, true, true},
      {5, true, false, false, false, true, true},
      {99, true, false, false, false, true, true},
      {100, true, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    state.AccessLevel = c.level;
    // Going through a const reference, only the query methods can be called, so no check can
    // change the grid.
    const ParameterGrid& g = grid;
    EXPECT_EQ(g.AcceptsTyping(0, 1), c.typeFree) << c.level;
    EXPECT_EQ(g.AcceptsTyping(1, 1), c.typeLocked) << c.level;
    EXPECT_EQ(g.AcceptsTyping(2, 1), c.typeReserve) << c.level;
    EXPECT_FALSE(g.AcceptsTyping(0, 0));  // the name column takes nothing
    EXPECT_FALSE(g.MayEdit(0, 0));
    EXPECT_EQ(g.MayEdit(2, 1), c.level >= 5) << c.level;  // Enter still marks a placeholder
    EXPECT_EQ(g.KeyBlocked(0), c.blockFree) << c.level;
    EXPECT_EQ(g.KeyBlocked(1), c.blockLocked) << c.level;
    EXPECT_FALSE(g.DrawnLocked(0));
    EXPECT_EQ(g.DrawnLocked(1), c.drawnLocked) << c.level;
  }
}

// However a commit is reached, it stores only what the access rule allows, and a refused one
// leaves no trace: no value, no edit mark, no title change, no status text.
TEST_F(Grid, CommitsAndModelChoicesFollowTheAccessRule) {
  // Version '7': row 0 two bytes, row 1 the charger model (locked here), row 3 the cells.
  ASSERT_EQ(Define({"s1 0, 65535, 1, 0;sn", "b1 0, 64, 1, 0;Modell", "B1 0, 255, 1, 0;frei",
                    "B1 1, 10, 1, 0;Zellen", "b1 0, 255, 1, 0;gesperrt"},
                   '7'),
            0);
  // Row 2 is free and needs level 5. Rows 0 (the two-byte serial) and 4 are locked and need level
  // 100. Level 4 is refused even on the free row.
  struct Case {
    int level;
    int row;
    bool stored;
  };
  const Case cases[] = {
      {0, 2, false},  {4, 2, false},  {5, 2, true},  {5, 4, false},
      {99, 4, false}, {100, 4, true}, {5, 0, false}, {100, 0, true},
  };
  for (const Case& c : cases) {
    state.AccessLevel = c.level;
    // Zeroing the bytes and the modified flag before each commit lets a refused commit be told
    // apart by leaving everything at 0.
    image.bytes.fill(0);
    image.paramsModified = 0;
    const CommitOutcome outcome = Commit(c.row, "7");
    const std::string where = "level " + std::to_string(c.level) + " row " + std::to_string(c.row);
    EXPECT_EQ(Raw(c.row), c.stored ? 7 : 0) << where;
    EXPECT_EQ(image[kEditMarkByte], c.stored ? 255 : 0) << where;
    EXPECT_EQ(image.paramsModified, c.stored ? 1 : 0) << where;
    EXPECT_EQ(outcome.result, c.stored ? Result::Stored : Result::Refused) << where;
    EXPECT_EQ(outcome.Marked(), c.stored) << where;
    // A stored commit reports Limit::None. A refused one reports no limit at all, because no value
    // was checked.
    EXPECT_EQ(outcome.limit, c.stored ? std::optional(Limit::None) : std::nullopt) << where;
  }
  // The charger box writes into a row like any other; this set locks it.
  for (int level : {5, 100}) {
    state.AccessLevel = level;
    image.bytes.fill(0);
    image.paramsModified = 0;
    EXPECT_EQ(grid.CBChargerClick(3).stored, level >= 100) << level;
    EXPECT_EQ(ChargerModelIndex(image.bytes, '7'), level >= 100 ? 3 : 0) << level;
    EXPECT_EQ(image.paramsModified, level >= 100 ? 1 : 0) << level;
  }
}

// The digit after the type letter picks the format. With raw 123 and a scale of 10 the value is
// 12.3: digits 1 and 9 show "12", 2 shows "12.30", and 3 shows "12.3". Locked rows are shown in
// parentheses, and placeholders show nothing.
TEST_F(Grid, ValuesAreFormattedByTheRowsDigitAndLockedOnesInParentheses) {
  ASSERT_EQ(Define({"B1 0, 100, 10, 0;eins", "B2 0, 100, 10, 0;zwei", "B3 0, 100, 10, 0;drei",
                    "b3 0, 100, 10, 0;gesperrt", "-1 0, 0, 1, 0;reserve", "B9 0, 100, 10, 0;x"}),
            0);
  // Under the default version '6', each of these one-byte rows sits at the byte with its own row
  // number.
  for (int r = 0; r < 6; ++r) image[r] = 123;
  // Showing the values must clear the stale text in the placeholder cell.
  grid.cells[4][1] = "alt";
  Show();
  EXPECT_EQ(Cell(0), "12");
  EXPECT_EQ(Cell(1), "12.30");
  EXPECT_EQ(Cell(2), "12.3");
  EXPECT_EQ(Cell(3), "(12.3)");
  EXPECT_EQ(Cell(4), "");
  EXPECT_EQ(Cell(5), "12");
  image[2] = 5;
  grid.ShowParameterValue(2);
  // Raw 5 gives 0.5, and the short text is padded to four characters with a trailing space.
  EXPECT_EQ(Cell(2), "0.5 ");  // padded to four characters
}

// Under '7', row 0 takes two bytes, so the model row 1 reads byte 2. An index with no known model
// (20) shows "?". The combo box text follows the cell.
TEST_F(Grid, ChargerModelRowShowsTheModelName) {
  ASSERT_EQ(Define({"s1 0, 65535, 1, 0;sn", "B1 0, 64, 1, 0;Ladegerät"}, '7'), 0);
  const std::pair<int, const char*> cases[] = {{64, "QUORA 90T4"}, {20, "?"}, {2, "TAL-B*24V/17A"}};
  for (auto [model, name] : cases) {
    image[2] = static_cast<uint8_t>(model);
    Show();
    EXPECT_EQ(Cell(1), name);
    EXPECT_EQ(grid.chargerComboText, name);
  }
}

// Row 5 carries two names after its limits. Storing 1 in row 18 switches the grid to the second
// name, under both versions; other rows keep their single name.
TEST_F(Grid, NameVariantFollowsRow18) {
  std::vector<std::string> rows(20, "B1 0, 1, 1, 0;einfach");
  rows[5] = "B1 0, 250, 1, 0;Strom Motor;Strom Ladeger\xE4t";
  for (int version : {'7', '5'}) {
    ASSERT_EQ(Define(rows, version), 0);
    image.bytes.fill(0);
    grid.FillParameterNames();
    EXPECT_EQ(Name(5), "Strom Motor");
    EXPECT_EQ(Name(4), "einfach");
    state.AccessLevel = 5;
    Commit(18, "1");  // the grid's own row 18 switches the names
    EXPECT_EQ(Name(5), "Strom Ladegerät") << char(version);
  }
}

// Commits here show the parsing and clamping. "12,5" takes the comma as a decimal point. "
// 7.25xyz" skips the leading spaces and the trailing text, so 72.5 rounds to raw 73. 25 is clamped
// to the maximum of 20, giving raw 200. For the K row, 256 is stored as raw 0 and still shown as
// 256. Text that reads as no number is clamped up to the minimum of 3, and "0x8" is read as 8.
TEST_F(Grid, CommitConvertsClampsStoresAndMarks) {
  ASSERT_EQ(Define({"B3 0, 20, 10, 0;b", "K1 1, 256, 1, 0;k", "B1 3, 9, 1, 0;klein"}), 0);
  state.AccessLevel = 5;
  struct Case {
    int row;
    std::string typed;
    int raw;
    std::string shown;
    Limit limit;
  };
  const Case cases[] = {
      {0, "12,5", 125, "12.5", Limit::None},
      {0, "  7.25xyz", 73, "7.3 ", Limit::None},
      {0, "25", 200, "20.0", Limit::Maximum},
      {1, "256", 0, "256", Limit::None},
      {1, "255", 255, "255", Limit::None},
      {2, "abc", 3, "3", Limit::Minimum},
      {2, std::string(127, ' ') + "9", 3, "3", Limit::Minimum},  // cut at 127
      {2, "0x8", 8, "8", Limit::None},
  };
  for (const Case& c : cases) {
    // Clearing the mark and the flag each time proves that every case sets them again.
    image[kEditMarkByte] = 0;
    image.paramsModified = 0;
    const CommitOutcome outcome = Commit(c.row, c.typed);
    EXPECT_EQ(Raw(c.row), c.raw) << c.typed;
    EXPECT_EQ(Cell(c.row), c.shown) << c.typed;
    EXPECT_EQ(outcome.limit, c.limit) << c.typed;
    EXPECT_EQ(outcome.result, Result::Stored) << c.typed;
    EXPECT_EQ(outcome.newRaw, c.raw) << c.typed;
    EXPECT_EQ(image[kEditMarkByte], 255);
    EXPECT_EQ(image.paramsModified, 1);
  }
}

// The typed 20 is clamped to the maximum of 8. That gives raw 8 × 100 = 800, which is shown as 8 ×
// 2 = 16.00.
TEST_F(Grid, VoltageRowsCompareTheLimitsBeforeTheMultiplicator) {
  ASSERT_EQ(Define({"W2 0, 8, 100, 0;spannung"}), 0);
  state.AccessLevel = 5;
  scale.voltageMultiplicator = 2.0;
  EXPECT_EQ(Commit(0, "20").limit, Limit::Maximum);
  EXPECT_EQ(Raw(0), 800);
  EXPECT_EQ(Cell(0), "16.00");
}

// When a commit fails, the result is Failed and nothing else changes: no value, no edit mark, no
// modified flag.
TEST_F(Grid, ArithmeticFailuresChangeNothing) {
  ASSERT_EQ(Define({"V2 -1e30, 1e30, 10, 0;v", "B1 -1e30, 1e30, 1e30, 0;riesig",
                    "T1 -1e30, 1e30, 1, 0;t"}),
            0);
  state.AccessLevel = 5;
  image[0] = 42;
  image[1] = 43;
  image[2] = 122;
  struct Case {
    int row;
    const char* typed;
    double multiplicator;
    std::optional<Limit> limit;  // the limit check comes before the conversion
  };
  const Case cases[] = {
      {0, "5", 0.0, std::nullopt},      // division by a multiplicator of 0
      {0, "nan", 1.0, Limit::None},     // no number at all
      {0, "inf", 1.0, Limit::Maximum},  // clamped, but still too large to store
      {1, "1", 1.0, Limit::None},       // beyond the int range
      {2, "1e20", 1.0, Limit::None},    // degrees beyond the int range
  };
  for (const Case& c : cases) {
    scale.voltageMultiplicator = c.multiplicator;
    image.paramsModified = 0;
    image[kEditMarkByte] = 0;
    const CommitOutcome outcome = Commit(c.row, c.typed);
    EXPECT_EQ(outcome.result, Result::Failed) << c.typed;
    EXPECT_FALSE(outcome.Marked()) << c.typed;
    EXPECT_EQ(outcome.limit, c.limit) << c.typed;
    EXPECT_EQ(image[kEditMarkByte], 0) << c.typed;
    EXPECT_EQ(image.paramsModified, 0) << c.typed;
  }
  // The bytes of all three rows still hold their values from before the failed commits.
  EXPECT_EQ(image[0], 42);
  EXPECT_EQ(image[1], 43);
  EXPECT_EQ(image[2], 122);
}

// Enter with empty text on a placeholder sets the edit mark and the modified flag but writes no
// value. Its limit is reported against the row's minimum of 1.
TEST_F(Grid, EnterOnAPlaceholderMarksButStoresNothing) {
  ASSERT_EQ(Define({"-1 1, 5, 1, 0;reserve"}), 0);
  state.AccessLevel = 5;
  image[0] = 9;
  const CommitOutcome outcome = Commit(0, "");
  EXPECT_EQ(outcome.result, Result::MarkedOnly);
  EXPECT_EQ(image[0], 9);
  EXPECT_EQ(image[kEditMarkByte], 255);
  EXPECT_EQ(image.paramsModified, 1);
  EXPECT_EQ(outcome.limit, Limit::Minimum);
  EXPECT_EQ(Cell(0), "");
}

// The serial number is stored high byte first: 0x04D2 is 1234. Committing the unchanged cell text,
// the parenthesised "(1234)" or the model name, keeps the stored values. Committing a model name
// stores that model's index, here 6.
TEST_F(Grid, UnchangedCellTextKeepsLockedValuesAndTheChargerModel) {
  ASSERT_EQ(Define({"s1 0, 65535, 1, 0;Seriennummer", "B1 0, 64, 1, 0;Ladegerät"}, '7'), 0);
  state.AccessLevel = 100;
  image[0] = 0x04;
  image[1] = 0xD2;
  image[2] = 64;
  Show();
  ASSERT_EQ(Cell(0), "(1234)");
  Commit(0, Cell(0));
  EXPECT_EQ(Raw(0), 1234);
  Commit(1, Cell(1));
  EXPECT_EQ(image[2], 64);
  Commit(1, "TAL-C 48V/18A");
  EXPECT_EQ(image[2], 6);
}

// The cell count: rescaled rows under '6' and '7'; the multiplicator that follows is the
// command layer's (tests/session).
TEST_F(Grid, CellCountEditRescalesUnderVersions6And7) {
  // Under '7', the cells are row 3 at byte 4. Going from 6 cells to 4 rescales rows 6 to 12 by
  // 4/6, so 120 becomes 80. Row 13 is outside that range and keeps 120.
  ASSERT_EQ(Define(NamedRows('7'), '7'), 0);
  state.AccessLevel = 5;
  image[2] = 2;  // TAL-B*24V/17A
  image[4] = 6;
  for (int r = 6; r <= 12; ++r) SetValue(r, 120);
  SetValue(13, 120);
  const CommitOutcome seven = Commit(3, "4");
  EXPECT_TRUE(seven.cellCount);
  EXPECT_EQ(seven.oldRaw, 6);
  EXPECT_EQ(seven.newRaw, 4);
  EXPECT_TRUE(seven.limitedRows.empty());
  for (int r = 6; r <= 12; ++r) EXPECT_EQ(Value(r), 80) << r;
  EXPECT_EQ(Value(13), 120);

  // Under '5', row 23 is still a cell-count commit, but no row is rescaled. A commit to an
  // ordinary row such as 2 does not count as one.
  ASSERT_EQ(Define(NamedRows('5'), '5'), 0);
  image.bytes.fill(0);
  image[25] = 2;
  image[23] = 6;
  for (int r = 6; r <= 15; ++r) SetValue(r, 120);
  const CommitOutcome five = Commit(23, "3");
  EXPECT_TRUE(five.cellCount);
  EXPECT_EQ(image[23], 3);
  for (int r = 6; r <= 15; ++r) EXPECT_EQ(Value(r), 120) << r;
  EXPECT_FALSE(Commit(2, "3").cellCount);
}

}  // namespace
}  // namespace talvena::testing
