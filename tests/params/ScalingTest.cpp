// Display and raw values, temperatures, charger models, the voltage multiplicator and the
// rescaling after a cell-count change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "params/DefaultImages.h"
#include "tests/params/ParamsTestSupport.h"

namespace talvena::testing {
namespace {

// One-byte rows; under '7' row 0 is two bytes, so that row 3 (cells) lies at byte 4 and row 1
// (charger model) at byte 2. Under the other versions row r lies at byte r.
std::vector<std::string> NamedLayout(int version, const std::string& row = "B1 0, 255, 1, 0;x") {
  std::vector<std::string> rows(30, row);
  if (version == '7') rows[0] = "S1 0, 65535, 1, 0;sn";
  return rows;
}

using Scaling = ParamsTest;

TEST_F(Scaling, DisplayAndRawValuesByType) {
  struct Case {
    const char* row;
    double multiplicator;
    int raw;
    float shown;
    double typed;
    int stored;
  };
  const Case cases[] = {
      {"B1 0, 100, 10, 0;b", 1.0, 123, 12.3f, 12.34, 123},
      {"B1 0, 100, 10, 0;b", 1.0, 123, 12.3f, 12.36, 124},
      {"B1 -10, 100, 2, 20;offset", 1.0, 30, 5.0f, -10.0, 0},
      {"K1 1, 256, 1, 0;k", 1.0, 0, 256.0f, 256.0, 0},
      {"K1 1, 256, 1, 0;k", 1.0, 255, 255.0f, 255.0, 255},
      {"V2 0, 25, 10, 0;v", 2.0, 80, 16.0f, 8.0, 80},
      {"W2 0, 25, 100, 0;w", 1.0 / 3, 1245, 4.15f, 12.45, 1245},
      {"S1 0, 50000, 0.1, 0;s", 1.0, 200, 2000.0f, 2000.0, 200},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Define({c.row, "S1 0, 65535, 1, 0;second"}), 0);
    scale.voltageMultiplicator = c.multiplicator;
    SetRaw(0, c.raw);
    EXPECT_NEAR(Shown(0), c.shown, 1e-5) << c.row;
    EXPECT_EQ(ToRaw(0, c.typed), c.stored) << c.row;
  }
}

TEST_F(Scaling, RowsWithoutValueOrWithoutRawFormStoreNothing) {
  ASSERT_EQ(Define({"-1 0, 1, 1, 0;reserve", "Z1 0, 1, 1, 0;unknown", "B1 0, 1, 1, 0;b",
                    "T1 -20, 80, 1, 0;t"}),
            0);
  image[1] = 77;
  EXPECT_EQ(Shown(1), 0.0f);
  EXPECT_EQ(Convert(0, 1).kind, RawConversion::Nothing);
  EXPECT_EQ(Convert(1, 1).kind, RawConversion::Nothing);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
    EXPECT_EQ(Convert(2, bad).kind, RawConversion::Failed) << bad;
    EXPECT_EQ(Convert(3, bad).kind, RawConversion::Failed) << bad;
    EXPECT_FALSE(ToRaw(2, bad));
  }
}

TEST(Temperatures, RuleOfEachVersion) {
  for (int v = '3'; v <= '7'; ++v) {
    EXPECT_EQ(RawToTemperature(94, v), -99);
    EXPECT_EQ(RawToTemperature(166, v), 199);
  }
  EXPECT_EQ(RawToTemperature(122, '7'), 26);
  EXPECT_EQ(TemperatureToRaw(26, '7'), 122);
  EXPECT_EQ(TemperatureToRaw(27, '7'), 122);
  EXPECT_EQ(TemperatureToRaw(25, '6'), 122);  // truncation toward zero
  for (int v : {'3', '4', '5'}) {
    EXPECT_EQ(RawToTemperature(128, v), 38);
    EXPECT_EQ(TemperatureToRaw(38, v), 128);
    EXPECT_EQ(TemperatureToRaw(0, v), 109);
    EXPECT_EQ(TemperatureToRaw(60, v), 138);
    EXPECT_EQ(TemperatureToRaw(65, v), 140);
  }
  // Every byte of the new rule's range comes back unchanged.
  for (int b = 95; b <= 165; ++b) EXPECT_EQ(TemperatureToRaw(RawToTemperature(b, '6'), '6'), b);
  // Extreme degrees neither overflow nor leave the byte range of the old rule.
  EXPECT_EQ(TemperatureToRaw(std::numeric_limits<int>::min(), '7'), -1073741715);
  const int hot = TemperatureToRaw(std::numeric_limits<int>::max(), '3');
  EXPECT_GE(hot, 0);
  EXPECT_LE(hot, 256);
}

TEST_F(Scaling, TemperatureRowsUseTheRuleOfTheVersionInUse) {
  ASSERT_EQ(Define({"T1 -20, 80, 1, 0;t"}, '7'), 0);
  image[0] = 122;
  EXPECT_EQ(Shown(0), 26.0f);
  EXPECT_EQ(ToRaw(0, 27.9), 122);
  ASSERT_EQ(Define({"T1 -20, 80, 1, 0;t"}, '4'), 0);
  image[0] = 128;
  EXPECT_EQ(Shown(0), 38.0f);
  EXPECT_EQ(ToRaw(0, 38), 128);
}

TEST(ChargerModels, Names) {
  EXPECT_EQ(ChargerModelName(0, '7'), "QUORA  90V");
  EXPECT_EQ(ChargerModelName(1, '5'), "QUORA  30V");
  EXPECT_EQ(ChargerModelName(1, '3'), "TAL-B-24V");
  EXPECT_EQ(ChargerModelName(1, '4'), "TAL-B-24V");
  EXPECT_EQ(ChargerModelName(13, '7'), "TAL-D 12V/20A");
  EXPECT_EQ(ChargerModelName(14, '7'), "?");
  EXPECT_EQ(ChargerModelName(20, '7'), "?");
  EXPECT_EQ(ChargerModelName(64, '3'), "QUORA 90T4");
  EXPECT_EQ(ChargerModelName(-1, '7'), "?");
  EXPECT_EQ(ChargerModelVoltage(0), 72);
  EXPECT_EQ(ChargerModelVoltage(11), 12);
}

TEST_F(Scaling, VoltageMultiplicatorFromModelAndCells) {
  struct Case {
    int version;
    int model;
    int cells;
    double expected;
    int usedModel;
  };
  const Case cases[] = {
      {'7', 2, 6, 24.0 / 12 / 6, 2}, {'7', 0, 6, 1.0, 0},
      {'7', 64, 2, 1.0, 0},          {'7', 20, 2, 1.0, 0},
      {'7', 3, 0, 1.0, 3},           {'6', 2, 6, 24.0 / 12 / 6, 2},
      {'5', 6, 4, 1.0, 6},           {'3', 12, 2, 0.5, 12},
      {'4', 0, 2, 1.0, 0},  // '4' ignores the cell count: model 0 has 6 cells ...
      {'4', 2, 6, 0.5, 2},  // ... every other model 4
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Define(NamedLayout(c.version), c.version), 0);
    SetValue(ChargerModelRow(c.version), c.model);
    SetValue(CellCountRow(c.version), c.cells);
    EXPECT_EQ(ChargerModelIndex(image.bytes, c.version), c.model);
    Recalc();
    EXPECT_DOUBLE_EQ(scale.voltageMultiplicator, c.expected) << char(c.version) << c.model;
    EXPECT_EQ(scale.chargerModel, c.usedModel);
  }
  // The model bytes the multiplicator reads.
  const std::pair<int, int> modelByte[] = {{'7', 2}, {'6', 24}, {'5', 25}, {'3', 25}};
  for (auto [version, byte] : modelByte) {
    ASSERT_EQ(Define(NamedLayout(version), version), 0);
    image.bytes.fill(0);
    image[byte] = 9;
    EXPECT_EQ(ChargerModelIndex(image.bytes, version), 9) << char(version);
    EXPECT_EQ(ChargerModelAddress(version), byte);
  }
}

TEST_F(Scaling, CellCountChangeRescalesTheVoltagesOfVersions6And7) {
  const std::vector<int> rows7{6, 7, 8, 9, 10, 11, 12};
  const std::vector<int> rows6{10, 11, 12, 13, 14, 15, 2};
  for (int version : {'7', '6', '5'}) {
    ASSERT_EQ(Define(NamedLayout(version), version), 0);
    for (int r = 1; r < 30; ++r) SetValue(r, 100);
    EXPECT_TRUE(CellsChanged(6, 4).empty());
    const std::vector<int>& scaled = version == '7'   ? rows7
                                     : version == '6' ? rows6
                                                      : std::vector<int>{};
    for (int r = 1; r < 30; ++r) {
      const bool inList = std::find(scaled.begin(), scaled.end(), r) != scaled.end();
      EXPECT_EQ(Value(r), inList ? 67 : 100) << char(version) << " row " << r;
    }
  }
}

// A rescaled value that its field holds keeps the value shown, even beyond the row's limits;
// one that it cannot hold is held at the field's largest value, and the status bar names the
// row. No count of 0, and no count that stays, rescales anything.
TEST_F(Scaling, CellCountChangeKeepsTheShownValueWhereTheFieldHoldsIt) {
  std::vector<std::string> layout = NamedLayout('7');
  layout[6] = "W2 5, 25, 100, 0;two bytes";
  layout[7] = "V2 5, 25, 10, 0;one byte";
  ASSERT_EQ(Define(layout, '7'), 0);
  SetValue(1, 2);  // a 24 V charger
  const struct {
    int row, raw, oldCells, newCells, after;
    bool limited;
  } kCases[] = {
      {6, 1245, 2, 6, 3735, false},   // beyond the row's maximum of 2500, held by the field
      {6, 30000, 1, 3, 65535, true},  // 90000 is not
      {6, 3000, 6, 6, 3000, false},   // the count stays: nothing moves, even beyond the limits
      {7, 85, 1, 3, 255, false},      // just held
      {7, 90, 2, 6, 255, true},       // 270 is not
      {7, 100, 4, 6, 150, false},
      {7, 60, 10, 1, 6, false},  // below the row's minimum of 50, held by the field
      {7, 200, 0, 6, 200, false},
      {7, 200, 6, 0, 200, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " raw " << c.raw << " cells "
                                      << c.oldCells << " -> " << c.newCells);
    SetValue(c.row, c.raw);
    SetValue(CellCountRow('7'), c.oldCells);
    Recalc();
    const float shownBefore = Shown(c.row);

    const std::vector<int> limited = CellsChanged(c.oldCells, c.newCells);
    SetValue(CellCountRow('7'), c.newCells);
    Recalc();
    EXPECT_EQ(Value(c.row), c.after);
    if (c.limited) {
      EXPECT_EQ(limited, std::vector<int>{c.row});
      EXPECT_EQ(grid.RowName(c.row), grid.cells[c.row][0]);  // the name the status text gives
    } else {
      EXPECT_TRUE(limited.empty());
      if (c.oldCells != 0 && c.newCells != 0) {
        EXPECT_NEAR(Shown(c.row), shownBefore, shownBefore * 1e-2);
      }
    }
  }
}

// The shipped set of '7' (6 cells, a 24 V charger) under other counts.
TEST_F(Scaling, CellCountChangesOfTheShippedSet) {
  state.paramVersion = '7';
  ASSERT_EQ(Take(LoadDefinitionFile(ShippedDirectory(), '7', table)), 0);
  std::vector<int> limited;
  auto changeCells = [this, &limited](int from, int to) {
    image.bytes = DefaultParameterImage('7');
    SetValue(CellCountRow('7'), from);
    Recalc();
    std::vector<float> shown;
    for (int row = 6; row <= 12; ++row) shown.push_back(Shown(row));
    limited = CellsChanged(from, to);
    SetValue(CellCountRow('7'), to);
    Recalc();
    return shown;
  };
  // Every row keeps its shown value, to half a raw step.
  for (int to : {2, 10}) {
    const std::vector<float> shown = changeCells(6, to);
    for (int row = 6; row <= 12; ++row) {
      const ParameterDefinition& d = table.Row(row);
      EXPECT_NEAR(Shown(row), shown[static_cast<size_t>(row - 6)],
                  0.5 / d.scale * scale.voltageMultiplicator + 1e-4)
          << "6 -> " << to << " cells, row " << row;
    }
    EXPECT_TRUE(limited.empty());
  }
  EXPECT_EQ(Value(6), 2075);  // 1245 * 10 / 6

  // From 2 cells to 6: the two-byte row triples and shows what it showed; the one-byte rows
  // would need more than a byte and are held at 255, by name.
  const std::vector<float> shown = changeCells(2, 6);
  EXPECT_EQ(Value(6), 3735);
  EXPECT_NEAR(Shown(6), shown[0], 1e-4);
  for (int row = 7; row <= 12; ++row) EXPECT_EQ(Value(row), 255) << row;
  EXPECT_EQ(limited, (std::vector<int>{7, 8, 9, 10, 11, 12}));
}

}  // namespace
}  // namespace talvena::testing
