// Definition files: line codec, header and row parser, table and accessors.

#include <gtest/gtest.h>

#include "tests/params/ParamsTestSupport.h"

namespace talvena::testing {
namespace {

const std::string kPath = "/opt/t/SET-PAR37.SFR";

std::string RowError(int line, int code) {
  return "\nFehler im \"SET-PAR\": #" + std::to_string(line) + ":" + std::to_string(code);
}

TEST(DefinitionCodec, EncodedLinesDecodeBackIncludingUmlauts) {
  std::string error;
  const auto stored = EncodeDefinitionSource(
      "# comment\n" + HeaderLine(1) + "\r\n\nB1 0, 1, 1, 0;Ladegerät\n", &error);
  ASSERT_TRUE(stored) << error;
  EXPECT_EQ(static_cast<uint8_t>((*stored)[0]), ('2' ^ kDefinitionLineKey));
  const auto lines = DecodeDefinitionFile(*stored, &error);
  ASSERT_TRUE(lines) << error;
  EXPECT_EQ(*lines, (std::vector<std::string>{HeaderLine(1), "B1 0, 1, 1, 0;Ladegerät"}));
}

TEST(DefinitionCodec, ReaderRefusesDamagedLines) {
  const std::string good = EncodeDefinitionLine("abc");
  struct Case {
    const char* what;
    std::string stored;
    size_t limit;
  };
  std::string badCheck = good;
  badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
  const Case cases[] = {
      {"wrong check byte", badCheck, 199},
      {"check byte missing", good.substr(0, good.size() - 1), 199},
      {"cut before the line feed", good.substr(0, 2), 199},
      {"empty data", "", 199},
      {"line feed beyond the limit", EncodeDefinitionLine(std::string(199, 'x')), 199},
      {"row line beyond its limit", EncodeDefinitionLine(std::string(299, 'x')), 299},
  };
  for (const Case& c : cases) {
    DefinitionLineReader reader(c.stored);
    EXPECT_FALSE(reader.Next(c.limit)) << c.what;
  }
  // The longest lines that still fit.
  const std::string longestHeader = EncodeDefinitionLine(std::string(198, 'x'));
  DefinitionLineReader header(longestHeader);
  EXPECT_EQ(header.Next(199).value_or("").size(), 198u);
  const std::string longestRow = EncodeDefinitionLine(std::string(298, 'x'));
  DefinitionLineReader row(longestRow);
  EXPECT_EQ(row.Next(299).value_or("").size(), 298u);
}

TEST(DefinitionCodec, EncoderRefusesWhatTheReaderCannotTake) {
  std::string error;
  EXPECT_FALSE(EncodeDefinitionSource(HeaderLine(1) + "\nB1 0, 1, 1, 0;Ω\n", &error));
  EXPECT_NE(error.find("line 2"), std::string::npos);
  EXPECT_FALSE(EncodeDefinitionSource(std::string(199, '1') + "\n", &error));
  EXPECT_FALSE(EncodeDefinitionSource("# only a comment\n", &error));
}

using DefinitionLoad = ParamsTest;

TEST_F(DefinitionLoad, RowsKeepTypeCaseFormatNumbersAndNameVariants) {
  ASSERT_EQ(Define({"b1 0, 100, 1, 0;Gesperrt", "W2\t1.5, 8, 100, -3;A;B"}), 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(params.rowCount, 2);
  const ParameterDefinition& b = params.rows[0];
  EXPECT_EQ(b.type, 'b');
  EXPECT_TRUE(b.Locked());
  EXPECT_EQ(b.format, '1');
  EXPECT_EQ(b.width, 1);
  EXPECT_EQ(b.text, "Gesperrt");
  const ParameterDefinition& w = params.rows[1];
  EXPECT_EQ(w.UpperType(), 'W');
  EXPECT_FALSE(w.Locked());
  EXPECT_EQ(w.width, 2);
  EXPECT_FLOAT_EQ(w.minimum, 1.5f);
  EXPECT_FLOAT_EQ(w.maximum, 8.0f);
  EXPECT_FLOAT_EQ(w.scale, 100.0f);
  EXPECT_FLOAT_EQ(w.offset, -3.0f);
  EXPECT_EQ(w.text, "A;B");
  // The grid got its rows and names, then a repaint.
  EXPECT_EQ(params.grid.RowCount(), 2);
  EXPECT_EQ(params.grid.cells[0][0], "Gesperrt");
  EXPECT_EQ(params.grid.cells[1][0], "A");
  EXPECT_EQ(ui.Count("RepaintParameters"), 1);
}

TEST_F(DefinitionLoad, PositionsFollowTheTypeLetters) {
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;a", "W1 0, 1, 1, 0;b", "-1 0, 1, 1, 0;c", "S1 0, 1, 1, 0;d"}),
            0);
  const int expected[] = {0, 1, 3, 4};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(params.rows[r].position, expected[r]) << r;
}

TEST_F(DefinitionLoad, RowErrorsAreReportedOneByOneAndLoadingGoesOn) {
  struct Case {
    std::string line;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"X1 0, 1, 1, 0;n", {1}},
      {"B1 0, 1;n", {2}},
      {"B1 0, 1, 0, 0;n", {3}},
      {"B1 0, 1, 1, 0 no name", {4}},
      {"B1 " + std::string(251, '0') + ";n", {4}},  // 256 characters or more: no ';'
      {"B4 0, 1, 1, 0;n", {8}},
      {"B1x0, 1, 1, 0;n", {9}},
      {"B1 ;", {11, 2}},
      {"", {11, 1, 8, 9, 4}},
  };
  for (const Case& c : cases) {
    // Numbers that a line does not supply keep the values of this row.
    ASSERT_EQ(Define({"B1 0, 1, 1, 0;erste", "B1 0, 1, 1, 0;vorher"}), 0);
    ui.messages.clear();
    ASSERT_EQ(Define({"B1 0, 1, 1, 0;erste", c.line, "S1 0, 9, 1, 0;letzte"}), 0) << c.line;
    std::vector<std::string> expected;
    for (int code : c.codes) expected.push_back(RowError(3, code));
    EXPECT_EQ(ui.MessageTexts(), expected) << c.line;
    EXPECT_EQ(params.rows[2].text, "letzte") << c.line;
  }
}

TEST_F(DefinitionLoad, BadThirdCharacterStillParsesFromTheFourth) {
  ASSERT_EQ(Define({"B1x2, 7, 10, 1;Name"}), 0);
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{RowError(2, 9)}));
  EXPECT_FLOAT_EQ(params.rows[0].minimum, 2.0f);
  EXPECT_FLOAT_EQ(params.rows[0].scale, 10.0f);
  EXPECT_EQ(params.rows[0].text, "Name");
}

TEST_F(DefinitionLoad, RowWithoutSemicolonKeepsThePreviousNumbersAndText) {
  ASSERT_EQ(Define({"B1 1, 2, 3, 4;alt"}), 0);
  ASSERT_EQ(Define({"T2 9, 9, 9, 9"}), 0);
  const ParameterDefinition& d = params.rows[0];
  EXPECT_EQ(d.type, 'T');
  EXPECT_EQ(d.format, '2');
  EXPECT_FLOAT_EQ(d.scale, 3.0f);
  EXPECT_EQ(d.text, "alt");
}

TEST_F(DefinitionLoad, NamesAreDecodedFromWindows1252UpToTheLongestLine) {
  // 255 characters is the longest line that has a name at all.
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;" + std::string(239, 'a') + "\xE4\x80"}), 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(params.rows[0].text, std::string(239, 'a') + "ä€");
}

TEST_F(DefinitionLoad, HeaderWithSevenIntegersKeepsThePreviousRowCount) {
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;a", "B1 0, 1, 1, 0;b"}), 0);
  ui.messages.clear();
  const std::string stored = EncodeLines(
      {"7, 1, 2, 255, 3, 4, 0", "B1 0, 5, 1, 0;x", "B1 0, 6, 1, 0;y", "B1 0, 7, 1, 0;not read"});
  EXPECT_EQ(params.LoadParameterDefinitionsFromBytes(stored, kPath), 0);
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{RowError(1, 0)}));
  EXPECT_EQ(params.header.Pin1User(), 7);
  EXPECT_EQ(params.header.RowCount(), 2);
  EXPECT_EQ(params.rowCount, 2);
  EXPECT_EQ(params.rows[1].text, "y");
}

TEST_F(DefinitionLoad, RowCountZeroLoadsAnEmptyTable) {
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;a"}), 0);
  EXPECT_EQ(Define({}), 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(params.rowCount, 0);
  EXPECT_EQ(params.grid.RowCount(), 0);
  EXPECT_EQ(params.GetParamValue(0), 0);
}

TEST_F(DefinitionLoad, RefusedHeadersTouchNeitherTableNorGrid) {
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;a"}), 0);
  for (const std::string header :
       {"1, 2, 3, 254, 5, 6, 0, 1", "1, 2, 3, 255, 5, 6, 0, 51", "1, 2, 3, 255, 5, 6, 0, -1"}) {
    ui.messages.clear();
    EXPECT_EQ(
        params.LoadParameterDefinitionsFromBytes(EncodeLines({header, "B1 0, 1, 1, 0;neu"}), kPath),
        1);
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"\nFehler im \"" + kPath + "\""}));
    EXPECT_FALSE(ui.closed);
    EXPECT_EQ(params.rowCount, 1);
    EXPECT_EQ(params.rows[0].text, "a");
    EXPECT_EQ(params.grid.RowCount(), 1);
    EXPECT_EQ(params.header.Pin1User(), 1);  // what was read stays
  }
}

TEST_F(DefinitionLoad, DamagedLineShowsOneMessageAndClosesTheWindow) {
  std::string badLastRow = EncodeLines({HeaderLine(2), "B1 0, 1, 1, 0;a", "B1 0, 1, 1, 0;b"});
  badLastRow.back() = static_cast<char>(badLastRow.back() + 1);
  const std::string missingRow = EncodeLines({HeaderLine(3), "B1 0, 1, 1, 0;a", "B1 0, 1, 1, 0;b"});
  for (const std::string& stored : {badLastRow, missingRow}) {
    testing::RecordingUserInterface fresh;
    Parameters p(state, fresh);
    EXPECT_EQ(p.LoadParameterDefinitionsFromBytes(stored, kPath), 1);
    EXPECT_EQ(fresh.MessageTexts(), (std::vector<std::string>{"\nFehler im \"" + kPath + "\""}));
    EXPECT_EQ(fresh.Count("CloseMainWindow"), 1);
  }
}

TEST_F(DefinitionLoad, LinesBeyondTheRowCountAreIgnored) {
  const std::string stored =
      EncodeLines({HeaderLine(1), "B1 0, 1, 1, 0;a", "garbage that is not a row"}) + "\x01\x02";
  EXPECT_EQ(params.LoadParameterDefinitionsFromBytes(stored, kPath), 0);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DefinitionLoad, FilesComeFromTheProgramDirectory) {
  TempDir dir;
  state.exeDir = dir.Path() + "/";
  const std::string stored = EncodeLines({HeaderLine(1), "B1 0, 1, 1, 0;aus Datei"});
  WriteFile(dir.File("SET-PAR36.SFR"), stored.data(), stored.size());
  EXPECT_EQ(params.LoadParameterDefinitions('6'), 0);
  EXPECT_EQ(params.rows[0].text, "aus Datei");
  EXPECT_EQ(params.definitionsVersion, '6');
  EXPECT_EQ(params.LoadParameterDefinitions('5'), 1);
  EXPECT_EQ(params.LoadParameterDefinitions('8'), 1);
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"\nFinde keine Datei \"" + state.exeDir + "SET-PAR35.SFR\"",
                                      "\nDatei \"\" hat falsche Version"}));
  EXPECT_EQ(params.definitionsVersion, '6');
}

TEST(DefinitionNames, FileNamesAndNamedRows) {
  EXPECT_EQ(DefinitionFileName('3'), "SET-PAR33.SFR");
  EXPECT_EQ(DefinitionFileName('7'), "SET-PAR37.SFR");
  EXPECT_EQ(DefinitionFileName('2'), "");
  EXPECT_EQ(CellCountRow('7'), 3);
  EXPECT_EQ(CellCountRow('5'), 23);
  EXPECT_EQ(ChargerModelRow('7'), 1);
  EXPECT_EQ(ChargerModelRow('6'), 24);
  EXPECT_EQ(ChargerModelRow('3'), 25);
  const int from[] = {1, 18, 23, 24, 5};
  const int to7[] = {2, 18, 3, 1, 5};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(MapParamRow(from[i], '7'), to7[i]);
    EXPECT_EQ(MapParamRow(from[i], '6'), from[i]);
  }
}

// --- accessors -------------------------------------------------------------------------------

using Accessors = ParamsTest;

// 26 one-byte rows, then a two-byte row at 26..27.
std::vector<std::string> OldLayoutRows() {
  std::vector<std::string> rows(26, "B1 0, 255, 1, 0;n");
  rows.push_back("S1 0, 65535, 1, 0;zwei");
  return rows;
}

TEST_F(Accessors, WidthsAndByteOrder) {
  ASSERT_EQ(Define(OldLayoutRows(), '6'), 0);
  params.SetParamUnadjusted(26, 0x1234);
  EXPECT_EQ(params.image[26], 0x12);
  EXPECT_EQ(params.image[27], 0x34);
  EXPECT_EQ(Raw(26), 0x1234);
  params.SetParamUnadjusted(3, 0x1FF);  // low 8 bits
  EXPECT_EQ(params.image[3], 0xFF);
}

TEST_F(Accessors, OldVersionsShiftOrdinaryRowsButNotTheNamedOnes) {
  ASSERT_EQ(Define(OldLayoutRows(), '5'), 0);
  for (int i = 0; i < 30; ++i) params.image[i] = static_cast<uint8_t>(100 + i);
  EXPECT_EQ(params.GetParamValue(0), 100);
  EXPECT_EQ(params.GetParamValue(1), 102);  // the byte after row 1's position
  EXPECT_EQ(params.GetParamValue(18), 118);
  EXPECT_EQ(params.GetParamValue(23), 123);
  EXPECT_EQ(params.GetParamValue(25), 125);
  EXPECT_EQ(params.ParamAddress(23), 23);
  EXPECT_EQ(params.ParamAddress(2), 3);
  params.SetParamValue(ChargerModelRow('5'), 3);
  params.SetParamValue(CellCountRow('5'), 4);
  EXPECT_EQ(params.image[25], 3);
  EXPECT_EQ(params.image[23], 4);
  EXPECT_EQ(params.image[24], 124);

  state.paramVersion = '6';
  EXPECT_EQ(params.GetParamValue(1), 101);
  EXPECT_EQ(params.GetParamValue(26), (126 << 8) | 127);
}

TEST_F(Accessors, ParamAddressOfRow23UnderVersion7IsRow3) {
  std::vector<std::string> rows{"S1 0, 1, 1, 0;sn", "B1 0, 1, 1, 0;a", "S1 0, 1, 1, 0;b",
                                "B1 0, 1, 1, 0;cells"};
  for (int i = 4; i < 24; ++i) rows.push_back("B1 0, 1, 1, 0;x");
  ASSERT_EQ(Define(rows, '7'), 0);
  EXPECT_EQ(params.ParamAddress(23), 5);
  EXPECT_EQ(params.ParamAddress(22), 24);
}

TEST_F(Accessors, RowsAndPositionsOutsideTheTableOrImageReadZeroAndWriteNothing) {
  std::vector<std::string> rows(50, "S1 0, 1, 1, 0;x");  // positions 0..98
  ASSERT_EQ(Define(rows), 0);
  params.image.bytes.fill(0x55);
  const auto before = params.image.bytes;
  for (int row : {-1, 50, 1000}) {
    EXPECT_EQ(params.GetParamValue(row), 0);
    EXPECT_EQ(params.GetParamUnadjusted(row), 0);
    EXPECT_EQ(params.ParamAddress(row), 0);
    params.SetParamValue(row, 1);
    params.SetParamUnadjusted(row, 1);
  }
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;a"}), 0);  // rows 1..49 keep old contents but are gone
  EXPECT_EQ(params.GetParamValue(1), 0);
  params.SetParamValue(1, 9);
  EXPECT_EQ(params.image.bytes, before);
  // A position at the end of the image: a one-byte row at 255 works, a two-byte one not.
  params.rows[0].position = 255;
  EXPECT_EQ(params.GetParamValue(0), 0x55);
  params.rows[0].width = 2;
  EXPECT_EQ(params.GetParamValue(0), 0);
  params.SetParamValue(0, 0);
  params.rows[0].position = -1;
  params.SetParamUnadjusted(0, 0);
  EXPECT_EQ(params.image.bytes, before);
}

}  // namespace
}  // namespace talvena::testing
