// The parameter grid model: names and values as shown, who may edit what, and committing
// typed values.

#include <gtest/gtest.h>

#include "tests/params/ParamsTestSupport.h"

namespace talvena::testing {
namespace {

class Grid : public ParamsTest {
 protected:
  void SetUp() override { ui.page = Page::Parameters; }
  const std::string& Name(int row) const { return params.grid.cells[row][0]; }
  const std::string& Value(int row) const { return params.grid.cells[row][1]; }
  void Show() {
    for (int r = 0; r < params.grid.RowCount(); ++r) params.grid.ShowParameterValue(r);
  }
  void Commit(int row, const std::string& text) { params.grid.CommitParameterEdit(row, text); }
  std::string Status() const { return ui.panels.count(3) ? ui.panels.at(3) : "<none>"; }
};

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
    const ParameterGrid& g = params.grid;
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
    params.image.bytes.fill(0);
    params.image.paramsModified = 0;
    ui.calls.clear();
    ui.panels.clear();
    Commit(c.row, "7");
    const std::string where = "level " + std::to_string(c.level) + " row " + std::to_string(c.row);
    EXPECT_EQ(params.GetParamUnadjusted(c.row), c.stored ? 7 : 0) << where;
    EXPECT_EQ(params.image[kEditMarkByte], c.stored ? 255 : 0) << where;
    EXPECT_EQ(params.image.paramsModified, c.stored ? 1 : 0) << where;
    EXPECT_EQ(ui.Count("UpdateTitle"), c.stored ? 1 : 0) << where;
    EXPECT_EQ(Status(), c.stored ? "" : "<none>") << where;
  }
  // The charger box writes into a row like any other; this set locks it.
  for (int level : {5, 100}) {
    state.AccessLevel = level;
    params.image.bytes.fill(0);
    params.image.paramsModified = 0;
    params.grid.CBChargerClick(3);
    EXPECT_EQ(params.ChargerModelIndex(), level >= 100 ? 3 : 0) << level;
    EXPECT_EQ(params.image.paramsModified, level >= 100 ? 1 : 0) << level;
  }
}

TEST_F(Grid, ValuesAreFormattedByTheRowsDigitAndLockedOnesInParentheses) {
  ASSERT_EQ(Define({"B1 0, 100, 10, 0;eins", "B2 0, 100, 10, 0;zwei", "B3 0, 100, 10, 0;drei",
                    "b3 0, 100, 10, 0;gesperrt", "-1 0, 0, 1, 0;reserve", "B9 0, 100, 10, 0;x"}),
            0);
  for (int r = 0; r < 6; ++r) params.image[r] = 123;
  params.grid.cells[4][1] = "alt";
  Show();
  EXPECT_EQ(Value(0), "12");
  EXPECT_EQ(Value(1), "12.30");
  EXPECT_EQ(Value(2), "12.3");
  EXPECT_EQ(Value(3), "(12.3)");
  EXPECT_EQ(Value(4), "");
  EXPECT_EQ(Value(5), "12");
  params.image[2] = 5;
  params.grid.ShowParameterValue(2);
  EXPECT_EQ(Value(2), "0.5 ");  // padded to four characters
}

TEST_F(Grid, ChargerModelRowShowsTheModelName) {
  ASSERT_EQ(Define({"s1 0, 65535, 1, 0;sn", "B1 0, 64, 1, 0;Ladegerät"}, '7'), 0);
  const std::pair<int, const char*> cases[] = {{64, "QUORA 90T4"}, {20, "?"}, {2, "TAL-B*24V/17A"}};
  for (auto [model, name] : cases) {
    params.image[2] = static_cast<uint8_t>(model);
    Show();
    EXPECT_EQ(Value(1), name);
    EXPECT_EQ(params.grid.chargerComboText, name);
  }
}

TEST_F(Grid, NameVariantFollowsRow18) {
  std::vector<std::string> rows(20, "B1 0, 1, 1, 0;einfach");
  rows[5] = "B1 0, 250, 1, 0;Strom Motor;Strom Ladeger\xE4t";
  for (int version : {'7', '5'}) {
    ASSERT_EQ(Define(rows, version), 0);
    params.image.bytes.fill(0);
    params.grid.FillParameterNames();
    EXPECT_EQ(Name(5), "Strom Motor");
    EXPECT_EQ(Name(4), "einfach");
    state.AccessLevel = 5;
    Commit(18, "1");  // the grid's own row 18 switches the names
    EXPECT_EQ(Name(5), "Strom Ladegerät") << char(version);
  }
}

TEST_F(Grid, CommitConvertsClampsStoresAndMarks) {
  ASSERT_EQ(Define({"B3 0, 20, 10, 0;b", "K1 1, 256, 1, 0;k", "B1 3, 9, 1, 0;klein"}), 0);
  state.AccessLevel = 5;
  struct Case {
    int row;
    std::string typed;
    int raw;
    std::string shown;
    std::string status;
    int beeps;
  };
  const Case cases[] = {
      {0, "12,5", 125, "12.5", "", 0},
      {0, "  7.25xyz", 73, "7.3 ", "", 0},
      {0, "25", 200, "20.0", "Maximaler Wert eingestellt", 1},
      {1, "256", 0, "256", "", 0},
      {1, "255", 255, "255", "", 0},
      {2, "abc", 3, "3", "Minimaler Wert eingestellt", 1},
      {2, std::string(127, ' ') + "9", 3, "3", "Minimaler Wert eingestellt", 1},  // cut at 127
      {2, "0x8", 8, "8", "", 0},
  };
  for (const Case& c : cases) {
    ui.beeps = 0;
    ui.calls.clear();
    params.image[kEditMarkByte] = 0;
    params.image.paramsModified = 0;
    Commit(c.row, c.typed);
    EXPECT_EQ(Raw(c.row), c.raw) << c.typed;
    EXPECT_EQ(Value(c.row), c.shown) << c.typed;
    EXPECT_EQ(Status(), c.status) << c.typed;
    EXPECT_EQ(ui.beeps, c.beeps) << c.typed;
    EXPECT_EQ(params.image[kEditMarkByte], 255);
    EXPECT_EQ(params.image.paramsModified, 1);
    EXPECT_EQ(ui.Count("UpdateTitle"), 1);
  }
}

TEST_F(Grid, VoltageRowsCompareTheLimitsBeforeTheMultiplicator) {
  ASSERT_EQ(Define({"W2 0, 8, 100, 0;spannung"}), 0);
  state.AccessLevel = 5;
  params.voltageMultiplicator = 2.0;
  Commit(0, "20");
  EXPECT_EQ(Raw(0), 800);
  EXPECT_EQ(Value(0), "16.00");
  EXPECT_EQ(Status(), "Maximaler Wert eingestellt");
}

TEST_F(Grid, ArithmeticFailuresChangeNothing) {
  ASSERT_EQ(Define({"V2 -1e30, 1e30, 10, 0;v", "B1 -1e30, 1e30, 1e30, 0;riesig",
                    "T1 -1e30, 1e30, 1, 0;t"}),
            0);
  state.AccessLevel = 5;
  params.image[0] = 42;
  params.image[1] = 43;
  params.image[2] = 122;
  struct Case {
    int row;
    const char* typed;
    double multiplicator;
  };
  const Case cases[] = {
      {0, "5", 0.0},     // division by a multiplicator of 0
      {0, "nan", 1.0},   // no number at all
      {0, "inf", 1.0},   //
      {1, "1", 1.0},     // beyond the int range
      {2, "1e20", 1.0},  // degrees beyond the int range
  };
  for (const Case& c : cases) {
    params.voltageMultiplicator = c.multiplicator;
    params.image.paramsModified = 0;
    params.image[kEditMarkByte] = 0;
    ui.calls.clear();
    Commit(c.row, c.typed);
    EXPECT_EQ(Status(), "Falsche Nummer") << c.typed;
    EXPECT_EQ(params.image[kEditMarkByte], 0) << c.typed;
    EXPECT_EQ(params.image.paramsModified, 0) << c.typed;
    EXPECT_EQ(ui.Count("UpdateTitle"), 0) << c.typed;
  }
  EXPECT_EQ(params.image[0], 42);
  EXPECT_EQ(params.image[1], 43);
  EXPECT_EQ(params.image[2], 122);
}

TEST_F(Grid, EnterOnAPlaceholderMarksButStoresNothing) {
  ASSERT_EQ(Define({"-1 1, 5, 1, 0;reserve"}), 0);
  state.AccessLevel = 5;
  params.image[0] = 9;
  Commit(0, "");
  EXPECT_EQ(params.image[0], 9);
  EXPECT_EQ(params.image[kEditMarkByte], 255);
  EXPECT_EQ(params.image.paramsModified, 1);
  EXPECT_EQ(Status(), "Minimaler Wert eingestellt");
  EXPECT_EQ(Value(0), "");
}

TEST_F(Grid, UnchangedCellTextKeepsLockedValuesAndTheChargerModel) {
  ASSERT_EQ(Define({"s1 0, 65535, 1, 0;Seriennummer", "B1 0, 64, 1, 0;Ladegerät"}, '7'), 0);
  state.AccessLevel = 100;
  params.image[0] = 0x04;
  params.image[1] = 0xD2;
  params.image[2] = 64;
  Show();
  ASSERT_EQ(Value(0), "(1234)");
  Commit(0, Value(0));
  EXPECT_EQ(Raw(0), 1234);
  Commit(1, Value(1));
  EXPECT_EQ(params.image[2], 64);
  Commit(1, "TAL-C 48V/18A");
  EXPECT_EQ(params.image[2], 6);
}

// Rows 0..29 of one byte (row 0 two bytes under '7'), so that the named rows exist.
std::vector<std::string> NamedRows(int version) {
  std::vector<std::string> rows(30, "B1 0, 255, 1, 0;x");
  for (int r = 6; r <= 15; ++r) rows[r] = "V2 0, 25, 10, 0;spannung";
  rows[2] = "V2 0, 25, 10, 0;spannung";
  if (version == '7') rows[0] = "s1 0, 65535, 1, 0;sn";
  rows[CellCountRow(version)] = "B1 1, 10, 1, 0;Anzahl Zellen";
  return rows;
}

TEST_F(Grid, CellCountEditRescalesUnderVersion7AndRecomputesUnderEvery) {
  ASSERT_EQ(Define(NamedRows('7'), '7'), 0);
  state.AccessLevel = 5;
  params.image[2] = 2;  // TAL-B*24V/17A
  params.image[4] = 6;
  for (int r = 6; r <= 12; ++r) params.SetParamValue(r, 120);
  params.SetParamValue(13, 120);
  params.RecalcVoltageMultiplicator();
  Show();
  const std::string shownBefore = Value(6);
  ui.calls.clear();
  Commit(3, "4");
  for (int r = 6; r <= 12; ++r) EXPECT_EQ(params.GetParamValue(r), 80) << r;
  EXPECT_EQ(params.GetParamValue(13), 120);
  EXPECT_DOUBLE_EQ(params.voltageMultiplicator, 24.0 / 12 / 4);
  EXPECT_EQ(Value(6), shownBefore);  // the same volts per cell
  EXPECT_EQ(ui.Count("UpdateControls"), 1);

  ASSERT_EQ(Define(NamedRows('5'), '5'), 0);
  params.image.bytes.fill(0);
  params.image[25] = 2;
  params.image[23] = 6;
  for (int r = 6; r <= 15; ++r) params.SetParamValue(r, 120);
  Commit(23, "3");
  EXPECT_EQ(params.image[23], 3);
  for (int r = 6; r <= 15; ++r) EXPECT_EQ(params.GetParamValue(r), 120) << r;
  EXPECT_DOUBLE_EQ(params.voltageMultiplicator, 24.0 / 12 / 3);
}

// A model picked in the box is an edit: marked like a typed value, so that opening another
// set asks first.
TEST_F(Grid, ChargerComboWritesTheModelAndMarksTheSet) {
  state.AccessLevel = 5;
  for (int version : {'7', '6', '5'}) {
    ASSERT_EQ(Define(NamedRows(version), version), 0);
    params.image.bytes.fill(0);
    params.image.paramsModified = 0;
    params.SetParamValue(CellCountRow(version), 4);
    ui.calls.clear();
    params.grid.CBChargerClick(3);
    EXPECT_EQ(params.ChargerModelIndex(), 3) << char(version);
    EXPECT_EQ(params.chargerModel, 3);
    EXPECT_DOUBLE_EQ(params.voltageMultiplicator, 48.0 / 12 / 4);
    EXPECT_EQ(params.image.paramsModified, 1);
    EXPECT_EQ(params.image[kEditMarkByte], 255);
    EXPECT_EQ(ui.Count("UpdateTitle"), 1);
    EXPECT_EQ(ui.Count("UpdateControls"), 1);
    EXPECT_TRUE(ui.messages.empty());
  }
}

TEST_F(Grid, PageChangeFillsValuesOnlyOnTheParametersPage) {
  ASSERT_EQ(Define({"B1 0, 9, 1, 0;a"}), 0);
  params.image[0] = 7;
  ui.page = Page::Diagnostics;
  params.grid.DiagTableChange();
  EXPECT_EQ(Value(0), "");
  EXPECT_EQ(Name(0), "a");
  EXPECT_EQ(ui.Count("UpdateControls"), 1);
  ui.page = Page::Parameters;
  params.grid.DiagTableChange();
  EXPECT_EQ(Value(0), "7");
}

}  // namespace
}  // namespace talvena::testing
