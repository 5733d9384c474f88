// Two parameter sets side by side: each shown as the grid shows it, with its own
// multiplicator and name variant; the rows and statistics that differ marked; sets of
// different versions refused.

#include "session/SetComparison.h"

#include <gtest/gtest.h>

#include <map>

#include "params/DefaultImages.h"
#include "tests/support/DefinitionRows.h"

namespace talvena::testing {
namespace {

struct Change {
  int address;
  uint8_t value;
};

struct DifferenceCase {
  const char* what;
  std::vector<Change> changes;  // made to set B, the factory set of V5 otherwise
  // Differing rows with the value each side shows.
  std::map<int, std::pair<std::string, std::string>> rows;
  std::map<std::string, std::pair<std::string, std::string>> statistics;
};

void PrintTo(const DifferenceCase& c, std::ostream* os) {
  *os << c.what;
}

ComparedSet Factory(const char* label, int version = '7') {
  ComparedSet set;
  set.image = DefaultParameterImage(version);
  set.label = label;
  return set;
}

class Differences : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(Differences, MarkExactlyTheRowsThatReadDifferently) {
  const DifferenceCase& c = GetParam();
  ComparedSet a = Factory("a.par");
  ComparedSet b = Factory("history:7");
  for (const Change& change : c.changes)
    b.image[static_cast<size_t>(change.address)] = change.value;

  const SetComparison cmp = CompareSets(ShippedDirectory(), a, b);
  ASSERT_TRUE(cmp.Compared()) << cmp.refusal;
  EXPECT_EQ(cmp.version, '7');
  std::map<int, std::pair<std::string, std::string>> rows;
  for (const ComparedRow& r : cmp.rows)
    if (r.differs) rows[r.row] = {ComparedValue(r, true), ComparedValue(r, false)};
  EXPECT_EQ(rows, c.rows);
  std::map<std::string, std::pair<std::string, std::string>> statistics;
  for (const ComparedStatistic& s : cmp.statistics)
    if (s.differs) statistics[s.name] = {s.a, s.b};
  EXPECT_EQ(statistics, c.statistics);
  EXPECT_EQ(cmp.Same(), c.rows.empty() && c.statistics.empty());
}

// Factory V5 set: charger model 2 (24 V) with 6 cells, so the voltage rows show 1/3 of their
// 12 V values.
INSTANTIATE_TEST_SUITE_P(
    KindsOfDifference, Differences,
    ::testing::Values(
        DifferenceCase{"nothing", {}, {}, {}},
        DifferenceCase{"one byte", {{16, 90}}, {{14, {"80", "90"}}}, {}},
        // 480 minutes are 0x01E0: only the low byte changes.
        DifferenceCase{"two-byte value", {{23, 0xF0}}, {{20, {"480", "496"}}}, {}},
        // 1246 / 300 V rounds to the same 4.15: the stored values tell the two apart.
        DifferenceCase{
            "alike when rounded", {{8, 0xDE}}, {{6, {"4.15 (roh 1245)", "4.15 (roh 1246)"}}}, {}},
        // The V5 rule: 2 b - 218 degrees.
        DifferenceCase{"temperature", {{17, 111}}, {{15, {"0", "4"}}}, {}},
        // Another model changes its name and, through the multiplicator, every voltage.
        DifferenceCase{"charger model",
                       {{2, 3}},
                       {{1, {"TAL-B*24V/17A", "TAL-B 48V/9A"}},
                        {6, {"4.15", "8.30"}},
                        {7, {"4.00", "8.00"}},
                        {8, {"4.27", "8.53"}},
                        {9, {"4.30", "8.60"}},
                        {10, {"3.30", "6.60"}},
                        {11, {"3.00", "6.00"}},
                        {12, {"3.60", "7.20"}}},
                       {}},
        DifferenceCase{"locked row", {{3, 2}}, {{2, {"(1)", "(2)"}}}, {}},
        // The mode selects the other name of row 19; its value stays.
        DifferenceCase{"name variant", {{20, 0}}, {{18, {"1", "0"}}}, {}},
        DifferenceCase{"placeholder byte", {{38, 7}}, {{33, {"Byte 0x00", "Byte 0x07"}}}, {}},
        DifferenceCase{"statistics",
                       {{67, 5}, {73, 3}, {114, 1}, {127 + 8, 17}},
                       {},
                       {{"Nummer der Starts", {"0", "5"}},
                        {"Modul meldet sich nicht", {"0", "3"}},
                        {"Fehlerspeicher 1",
                         {"- #0, Nummer 0, Betriebszeit 0d 00:00:00, Start 0",
                          "Modul meldet sich nicht #0, Nummer 0, Betriebszeit 0d 00:00:00, "
                          "Start 0"}}}}),
    [](const ::testing::TestParamInfo<DifferenceCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST(SetComparison, NamesOfAnotherVariantAreShownSideBySide) {
  ComparedSet a = Factory("A");
  ComparedSet b = Factory("B");
  b.image[20] = 0;  // mode 0: row 19 is the motor's current limit
  const SetComparison cmp = CompareSets(ShippedDirectory(), a, b);
  ASSERT_TRUE(cmp.Compared());
  EXPECT_EQ(cmp.rows[19].name, "Strombegrenzung Ladegerät [A] / Strombegrenzung Motor [A]");
  EXPECT_FALSE(cmp.rows[19].differs);
}

TEST(SetComparison, SetsOfDifferentVersionsAreRefused) {
  const SetComparison cmp =
      CompareSets(ShippedDirectory(), Factory("a.par"), Factory("history:3", '6'));
  EXPECT_FALSE(cmp.Compared());
  EXPECT_EQ(cmp.refusal,
            "Die Parametersätze haben verschiedene Versionen (a.par: V5, history:3: V4) und "
            "lassen sich nicht vergleichen.");
  EXPECT_TRUE(cmp.rows.empty());
}

TEST(SetComparison, AVersionWithoutDefinitionsIsRefused) {
  ComparedSet a = Factory("A");
  ComparedSet b = Factory("B");
  a.image[kVersionByte] = b.image[kVersionByte] = 0;
  const SetComparison cmp = CompareSets(ShippedDirectory(), a, b);
  EXPECT_FALSE(cmp.Compared());
  EXPECT_EQ(cmp.refusal.rfind("Für die Version 0x00 gibt es keine Parameterdefinitionen", 0), 0u)
      << cmp.refusal;
}

TEST(SetComparison, OlderVersionsHaveNoStatisticsAndTheirOwnTemperatureRule) {
  ComparedSet a = Factory("A", '5');
  ComparedSet b = Factory("B", '5');
  b.image[67] = 9;  // beyond the V3 block: no statistics to compare
  const SetComparison cmp = CompareSets(ShippedDirectory(), a, b);
  ASSERT_TRUE(cmp.Compared());
  EXPECT_TRUE(cmp.statistics.empty());
  EXPECT_TRUE(cmp.Same());
}

TEST(SetComparison, TheTextForCopyAndPrintMarksWhatDiffers) {
  ComparedSet a = Factory("a.par");
  ComparedSet b = Factory("port:ttyUSB0");
  b.image[16] = 90;  // without a new check byte: B's is wrong now
  const SetComparison cmp = CompareSets(ShippedDirectory(), a, b);
  const std::vector<std::string> lines = ComparisonLines(cmp, "a.par", "port:ttyUSB0", true);
  const std::string row = std::string("* Max. Entladestrom [A]") + std::string(29, ' ') + "80" +
                          std::string(18, ' ') + "90";
  EXPECT_EQ(lines, (std::vector<std::string>{"A: a.par", "B: port:ttyUSB0 (Kontrollsumme falsch)",
                                             "", row, "", "Statistik"}));
  EXPECT_EQ(ComparisonLines(cmp, "a.par", "b", false).size(), 3 + 38 + 2 + 25u);
}

}  // namespace
}  // namespace talvena::testing
