// The five definition files shipped beside the programs and the default images that the
// simulator plays: they load cleanly and agree with the fixed facts of each version.

#include <gtest/gtest.h>

#include "params/DefaultImages.h"
#include "params/DefinitionCheck.h"
#include "tests/params/ParamsTestSupport.h"

namespace talvena::testing {
namespace {

// Fixture run once per version character, '3' to '7'; each test starts with that version's shipped
// definition file loaded into table.
class Shipped : public ParamsTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // The version goes into state before the load, and a nonzero result from Take stops the test
    // here, so every body can rely on a loaded table.
    state.paramVersion = GetParam();
    ASSERT_EQ(Take(LoadDefinitionFile(ShippedDirectory(), GetParam(), table)), 0);
  }
  const ParameterDefinition& Row(int r) const { return table.Row(r); }
};

TEST_P(Shipped, LoadsWithoutAnyMessage) {
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(loaded.problems.empty());
  // The stored file text is checked again under the name "x", so both the loader and the checker
  // must accept the same bytes without a message.
  const std::string stored = ReadFile(ShippedDirectory() + DefinitionFileName(GetParam()));
  const DefinitionCheck check = CheckDefinitionFile(stored, "x");
  EXPECT_TRUE(check.loaded);
  EXPECT_TRUE(check.messages.empty());
}

TEST_P(Shipped, RowsFillTheParameterBlockExactly) {
  const int version = GetParam();
  ASSERT_GT(table.rowCount, 20);
  const ParameterDefinition& last = Row(table.rowCount - 1);
  // Rows are taken in ascending position, so the last row's end must equal the block length; a gap
  // or overrun at the tail shows up here.
  EXPECT_EQ(last.position + last.width, ParamBlockLength(version));
  for (int r = 0; r < table.rowCount; ++r) {
    EXPECT_NE(std::string("1 2 3").find(Row(r).format), std::string::npos) << r;
    EXPECT_NE(Row(r).scale, 0.0f) << r;
    EXPECT_LE(Row(r).minimum, Row(r).maximum) << r;
    EXPECT_FALSE(Row(r).text.empty()) << r;
  }
}

TEST_P(Shipped, SerialNumberRowsAreLocked) {
  int covered = 0;
  // The loop stops at the first row at position 2 or beyond, so only rows over bytes 0 and 1 are
  // checked; their widths must add to exactly 2, e.g. one row of width 2 or two of width 1.
  for (int r = 0; r < table.rowCount && Row(r).position < 2; ++r) {
    EXPECT_TRUE(Row(r).Locked()) << r;
    EXPECT_NE(Row(r).text.find("Seriennummer"), std::string::npos);
    covered += Row(r).width;
  }
  EXPECT_EQ(covered, 2);
}

TEST_P(Shipped, NamedRowsLieOnTheirBytes) {
  const int version = GetParam();
  // Version '7' keeps the cell count at byte 4 and the charger model at byte 2, '6' at 23 and 24,
  // the others at 23 and 25.
  const int cellsByte = version == '7' ? 4 : 23;
  const int modelByte = version == '7' ? 2 : version == '6' ? 24 : 25;
  const int cellRow = CellCountRow(version);
  const int modelRow = ChargerModelRow(version);
  ASSERT_LT(std::max({cellRow, modelRow, kNameVariantRow}), table.rowCount);
  // The grid (stored position) and the named-row logic (adjusted position) meet the same byte.
  EXPECT_EQ(Row(cellRow).position, cellsByte);
  EXPECT_EQ(Address(cellRow), cellsByte);
  // Row 23 must resolve to the cell byte in every version, even where the cell count is a
  // different row.
  EXPECT_EQ(Address(23), cellsByte);
  EXPECT_EQ(Row(modelRow).position, modelByte);
  EXPECT_EQ(Address(modelRow), modelByte);
  EXPECT_EQ(ChargerModelAddress(version), modelByte);
  EXPECT_EQ(Address(kNameVariantRow), Row(kNameVariantRow).position);
  EXPECT_EQ(Row(cellRow).text, "Anzahl Zellen");
  EXPECT_EQ(Row(modelRow).text, "Ladegerät");
  EXPECT_FALSE(Row(cellRow).Locked());
  EXPECT_FALSE(Row(modelRow).Locked());
  EXPECT_EQ(Row(kNameVariantRow).UpperType(), 'B');
  EXPECT_FLOAT_EQ(Row(kNameVariantRow).maximum, 1.0f);
  const int modeByte = version == '7' ? 20 : 18;  // '7': within the two bytes read at 19
  EXPECT_EQ(Row(kNameVariantRow).position, modeByte);

  // Rows rescaled with the cell count are voltages that scale in proportion.
  std::vector<int> rescaled;
  // Versions other than '6' and '7' get no list, so the loop below checks nothing for them.
  if (version == '7') rescaled = {6, 7, 8, 9, 10, 11, 12};
  if (version == '6') rescaled = {10, 11, 12, 13, 14, 15, 2};
  for (int r : rescaled) {
    EXPECT_TRUE(Row(r).UpperType() == 'V' || Row(r).UpperType() == 'W') << r;
    EXPECT_EQ(Row(r).offset, 0.0f) << r;
  }
  int variants = 0;
  // Counts rows whose text holds a ';'; each version needs at least one.
  for (int r = 0; r < table.rowCount; ++r) variants += Row(r).text.find(';') != std::string::npos;
  EXPECT_GE(variants, 1);
}

TEST_P(Shipped, PinEntriesAreTheSameInEveryFile) {
  const DefinitionHeader& h = table.header;
  EXPECT_EQ(h.Pin1User(), 21);
  EXPECT_EQ(h.Pin1(), 730519);
  EXPECT_EQ(h.Pin1Level(), 100);
  EXPECT_EQ(h.Pin2User(), 255);
  EXPECT_EQ(h.Pin2(), 5206);
  EXPECT_EQ(h.Pin2Level(), 5);
}

TEST_P(Shipped, DefaultImageLiesWithinTheLimits) {
  const int version = GetParam();
  image.bytes = DefaultParameterImage(version);
  image.imageVersion = version;
  // The default image must pass as a real block: a valid check, serial 1234 in its first bytes and
  // the version character in byte 255.
  EXPECT_TRUE(BlockCheckValid(image));
  EXPECT_EQ(image.SerialFromBytes(), 1234);
  EXPECT_EQ(image[255], version);
  Recalc();
  for (int r = 0; r < table.rowCount; ++r) {
    const ParameterDefinition& d = Row(r);
    // Rows of type '-' carry no range, only a raw value of 0.
    if (d.type == '-') {
      EXPECT_EQ(Raw(r), 0) << r;
      continue;
    }
    double value = Shown(r);
    // Voltage rows are shown multiplied by the cell-derived multiplicator, so dividing brings them
    // back into the definition's range; the 1e-4 slack absorbs float rounding.
    if (d.UpperType() == 'V' || d.UpperType() == 'W') value /= scale.voltageMultiplicator;
    EXPECT_GE(value, d.minimum - 1e-4) << char(version) << " row " << r << " " << d.text;
    EXPECT_LE(value, d.maximum + 1e-4) << char(version) << " row " << r << " " << d.text;
  }
  if (version == '7') {
    EXPECT_EQ(image[2], 2);
    EXPECT_EQ(image[4], 6);
    // Bytes 2 and 4 hold 2 and 6, and Recalc must derive 24.0 / 12 / 6, a third.
    EXPECT_DOUBLE_EQ(scale.voltageMultiplicator, 24.0 / 12 / 6);
  }
  EXPECT_NE(Value(CellCountRow(version)), 0);
}

// The name generator turns each version character into a test name such as "V3".
INSTANTIATE_TEST_SUITE_P(Versions, Shipped, ::testing::Values('3', '4', '5', '6', '7'),
                         [](const auto& info) { return std::string("V") + char(info.param); });

// A version with no default image yields an image of all zero bytes.
TEST(DefaultImages, UnknownVersionsGiveZeros) {
  const auto image = DefaultParameterImage('8');
  for (uint8_t b : image) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace talvena::testing
