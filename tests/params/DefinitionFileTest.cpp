// Definition files: line codec, header and row parser, the loader's messages, table and
// accessors.

#include <gtest/gtest.h>

#include "tests/params/ParamsTestSupport.h"

namespace talvena::testing {
namespace {

// The path expected in messages about the whole file.
const std::string kFile = "/opt/t/SET-PAR37.SFR";

std::string RowError(int line, int code) {
  return "\nFehler im \"SET-PAR\": #" + std::to_string(line) + ":" + std::to_string(code);
}

// Comment lines, empty lines and the CR are dropped on encoding, and each stored byte is XORed
// with kDefinitionLineKey, as the first byte shows.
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
  // Flipping the lowest bit of the check byte is enough for the reader to refuse the line.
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
    // The limit counts the line feed too: a line of n characters needs a limit of at least n + 1,
    // so 199 characters fail under 199 while 198 pass.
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
  // 199 characters plus the line feed exceed the header limit of 199, and a file of comments only
  // has no header at all.
  EXPECT_FALSE(EncodeDefinitionSource(std::string(199, '1') + "\n", &error));
  EXPECT_FALSE(EncodeDefinitionSource("# only a comment\n", &error));
}

using DefinitionLoad = ParamsTest;

TEST_F(DefinitionLoad, RowsKeepTypeCaseFormatNumbersAndNameVariants) {
  // A tab may stand for the blank after the format digit; everything after the first ';' is the
  // text, later ';' included.
  ASSERT_EQ(Define({"b1 0, 100, 1, 0;Gesperrt", "W2\t1.5, 8, 100, -3;A;B"}), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(table.rowCount, 2);
  const ParameterDefinition& b = table.rows[0];
  EXPECT_EQ(b.type, 'b');
  // The lowercase 'b' is kept as the type and makes the row locked; the digit after the type sets
  // the width.
  EXPECT_TRUE(b.Locked());
  EXPECT_EQ(b.format, '1');
  EXPECT_EQ(b.width, 1);
  EXPECT_EQ(b.text, "Gesperrt");
  const ParameterDefinition& w = table.rows[1];
  EXPECT_EQ(w.UpperType(), 'W');
  EXPECT_FALSE(w.Locked());
  EXPECT_EQ(w.width, 2);
  EXPECT_FLOAT_EQ(w.minimum, 1.5f);
  EXPECT_FLOAT_EQ(w.maximum, 8.0f);
  EXPECT_FLOAT_EQ(w.scale, 100.0f);
  EXPECT_FLOAT_EQ(w.offset, -3.0f);
  EXPECT_EQ(w.text, "A;B");
  // The grid got its rows and names.
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.cells[0][0], "Gesperrt");
  // The grid shows only the part of the text before a second ';'.
  EXPECT_EQ(grid.cells[1][0], "A");
  EXPECT_EQ(loaded.version, '6');
  EXPECT_EQ(table.version, '6');
}

// Positions add up by type letter, whatever the digit: B and '-' take one byte, W two, so the rows
// sit at 0, 1, 3 and 4.
TEST_F(DefinitionLoad, PositionsFollowTheTypeLetters) {
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;a", "W1 0, 1, 1, 0;b", "-1 0, 1, 1, 0;c", "S1 0, 1, 1, 0;d"}),
            0);
  const int expected[] = {0, 1, 3, 4};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(table.rows[r].position, expected[r]) << r;
}

TEST_F(DefinitionLoad, RowErrorsAreReportedOneByOneAndLoadingGoesOn) {
  struct Case {
    std::string line;
    std::vector<int> codes;
  };
  // Codes come in the order the parser finds them; an empty line yields five of them.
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
    ASSERT_EQ(Define({"B1 0, 1, 1, 0;erste", c.line, "S1 0, 9, 1, 0;letzte"}), 0) << c.line;
    std::vector<std::string> expected;
    std::vector<DefinitionProblem> problems;
    for (int code : c.codes) {
      expected.push_back(RowError(3, code));
      problems.push_back({3, code});
    }
    EXPECT_EQ(loaded.problems, problems) << c.line;
    EXPECT_EQ(Messages(), expected) << c.line;
    // The row after the bad one is still read, so an error never stops the load.
    EXPECT_EQ(table.rows[2].text, "letzte") << c.line;
  }
}

TEST_F(DefinitionLoad, BadThirdCharacterStillParsesFromTheFourth) {
  // The third character should be a blank; with 'x' the row gets code 9, but numbers are still
  // read from the fourth character on.
  ASSERT_EQ(Define({"B1x2, 7, 10, 1;Name"}), 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{RowError(2, 9)}));
  EXPECT_FLOAT_EQ(table.rows[0].minimum, 2.0f);
  EXPECT_FLOAT_EQ(table.rows[0].scale, 10.0f);
  EXPECT_EQ(table.rows[0].text, "Name");
}

TEST_F(DefinitionLoad, RowWithoutSemicolonKeepsThePreviousNumbersAndText) {
  ASSERT_EQ(Define({"B1 1, 2, 3, 4;alt"}), 0);
  // Without ';' the type and format change, but the numbers given (scale 9 here) and the text are
  // not taken: the row keeps 3 and "alt".
  ASSERT_EQ(Define({"T2 9, 9, 9, 9"}), 0);
  const ParameterDefinition& d = table.rows[0];
  EXPECT_EQ(d.type, 'T');
  EXPECT_EQ(d.format, '2');
  EXPECT_FLOAT_EQ(d.scale, 3.0f);
  EXPECT_EQ(d.text, "alt");
}

TEST_F(DefinitionLoad, NamesAreDecodedFromWindows1252UpToTheLongestLine) {
  // 255 characters is the longest line that has a name at all.
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;" + std::string(239, 'a') + "\xE4\x80"}), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(table.rows[0].text, std::string(239, 'a') + "ä€");
}

TEST_F(DefinitionLoad, HeaderWithSevenIntegersKeepsThePreviousRowCount) {
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;a", "B1 0, 1, 1, 0;b"}), 0);
  const std::string stored = EncodeLines(
      {"7, 1, 2, 255, 3, 4, 0", "B1 0, 5, 1, 0;x", "B1 0, 6, 1, 0;y", "B1 0, 7, 1, 0;not read"});
  EXPECT_EQ(Load(stored), 0);
  EXPECT_EQ(loaded.problems, (std::vector<DefinitionProblem>{{1, 0}}));
  EXPECT_EQ(Messages(), (std::vector<std::string>{RowError(1, 0)}));
  EXPECT_EQ(table.header.Pin1User(), 7);
  EXPECT_EQ(table.header.RowCount(), 2);
  EXPECT_EQ(table.rowCount, 2);
  EXPECT_EQ(table.rows[1].text, "y");
}

TEST_F(DefinitionLoad, RowCountZeroLoadsAnEmptyTable) {
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;a"}), 0);
  // Define({}) writes a header with row count 0, which empties table and grid, and Value of any
  // row then reads 0.
  EXPECT_EQ(Define({}), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(table.rowCount, 0);
  EXPECT_EQ(grid.RowCount(), 0);
  EXPECT_EQ(Value(0), 0);
}

TEST_F(DefinitionLoad, RefusedHeadersTouchNeitherTableNorGrid) {
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;a"}), 0);
  for (const std::string header :
       {"1, 2, 3, 254, 5, 6, 0, 1", "1, 2, 3, 255, 5, 6, 0, 51", "1, 2, 3, 255, 5, 6, 0, -1"}) {
    EXPECT_EQ(Load(EncodeLines({header, "B1 0, 1, 1, 0;neu"})), 1);
    EXPECT_EQ(loaded.status, DefinitionLoadOutcome::Status::WrongMarker);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"\nFehler im \"" + kFile + "\""}));
    EXPECT_FALSE(loaded.Damaged());  // the program goes on
    EXPECT_EQ(table.rowCount, 1);
    EXPECT_EQ(table.rows[0].text, "a");
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(table.header.Pin1User(), 1);  // what was read stays
  }
}

// The terminal closes its window on a damaged file (tests/session).
TEST_F(DefinitionLoad, DamagedLineGivesOneMessageAndEndsTheLoad) {
  // Raising the last stored byte breaks the check byte of the last row, and the second file
  // promises three rows but holds two.
  std::string badLastRow = EncodeLines({HeaderLine(2), "B1 0, 1, 1, 0;a", "B1 0, 1, 1, 0;b"});
  badLastRow.back() = static_cast<char>(badLastRow.back() + 1);
  const std::string missingRow = EncodeLines({HeaderLine(3), "B1 0, 1, 1, 0;a", "B1 0, 1, 1, 0;b"});
  for (const std::string& stored : {badLastRow, missingRow}) {
    // Even on a fresh table, a damaged file gives one message, status Damaged and no rows.
    const DefinitionLoadOutcome load = LoadDefinitionBytes(stored, kFile, '6', DefinitionTable{});
    EXPECT_EQ(load.status, DefinitionLoadOutcome::Status::Damaged);
    EXPECT_TRUE(load.Damaged());
    EXPECT_EQ(DefinitionMessages(load),
              (std::vector<std::string>{"\nFehler im \"" + kFile + "\""}));
    EXPECT_EQ(load.table.rowCount, 0);  // the rows of a damaged file are never the table's
  }
}

TEST_F(DefinitionLoad, LinesBeyondTheRowCountAreIgnored) {
  // Rows beyond the header's count are never read, so neither the garbage line nor the trailing
  // bytes give a message.
  const std::string stored =
      EncodeLines({HeaderLine(1), "B1 0, 1, 1, 0;a", "garbage that is not a row"}) + "\x01\x02";
  EXPECT_EQ(Load(stored), 0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DefinitionLoad, FilesComeFromTheProgramDirectory) {
  TempDir dir;
  const std::string exeDir = dir.Path() + "/";
  const std::string stored = EncodeLines({HeaderLine(1), "B1 0, 1, 1, 0;aus Datei"});
  WriteFile(dir.File("SET-PAR36.SFR"), stored.data(), stored.size());
  // The file name comes from the version character: '6' reads SET-PAR36.SFR from exeDir; Take
  // gives 0 on success and 1 on failure.
  EXPECT_EQ(Take(LoadDefinitionFile(exeDir, '6', table)), 0);
  EXPECT_EQ(loaded.path, exeDir + "SET-PAR36.SFR");
  EXPECT_EQ(table.rows[0].text, "aus Datei");
  EXPECT_EQ(table.version, '6');
  std::vector<std::string> messages;
  // '5' finds no file and '8' gets WrongVersion; neither changes table or version.
  EXPECT_EQ(Take(LoadDefinitionFile(exeDir, '5', table)), 1);
  EXPECT_EQ(loaded.status, DefinitionLoadOutcome::Status::Missing);
  messages = Messages();
  EXPECT_EQ(Take(LoadDefinitionFile(exeDir, '8', table)), 1);
  EXPECT_EQ(loaded.status, DefinitionLoadOutcome::Status::WrongVersion);
  messages.push_back(Messages().at(0));
  EXPECT_EQ(messages,
            (std::vector<std::string>{"\nFinde keine Datei \"" + exeDir + "SET-PAR35.SFR\"",
                                      "\nDatei \"\" hat falsche Version"}));
  EXPECT_EQ(table.version, '6');
  EXPECT_EQ(table.rows[0].text, "aus Datei");
}

TEST(DefinitionNames, FileNamesAndNamedRows) {
  // Characters '3' to '7' give "SET-PAR3" plus the character plus ".SFR"; '2' gives an empty name.
  EXPECT_EQ(DefinitionFileName('3'), "SET-PAR33.SFR");
  EXPECT_EQ(DefinitionFileName('7'), "SET-PAR37.SFR");
  EXPECT_EQ(DefinitionFileName('2'), "");
  EXPECT_EQ(CellCountRow('7'), 3);
  EXPECT_EQ(CellCountRow('5'), 23);
  EXPECT_EQ(ChargerModelRow('7'), 1);
  EXPECT_EQ(ChargerModelRow('6'), 24);
  EXPECT_EQ(ChargerModelRow('3'), 25);
  // Under '7' rows 1, 23 and 24 become 2, 3 and 1, while 18 and 5 keep their numbers; under '6'
  // every row keeps its number.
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
  // 26 one-byte rows at positions 0..25, so the S row takes bytes 26 and 27.
  std::vector<std::string> rows(26, "B1 0, 255, 1, 0;n");
  rows.push_back("S1 0, 65535, 1, 0;zwei");
  return rows;
}

TEST_F(Accessors, WidthsAndByteOrder) {
  ASSERT_EQ(Define(OldLayoutRows(), '6'), 0);
  // Two-byte values are stored high byte first.
  SetRaw(26, 0x1234);
  EXPECT_EQ(image[26], 0x12);
  EXPECT_EQ(image[27], 0x34);
  EXPECT_EQ(Raw(26), 0x1234);
  // A one-byte row keeps only the low 8 bits, so 0x1FF stores 0xFF.
  SetRaw(3, 0x1FF);  // low 8 bits
  EXPECT_EQ(image[3], 0xFF);
}

TEST_F(Accessors, OldVersionsShiftOrdinaryRowsButNotTheNamedOnes) {
  ASSERT_EQ(Define(OldLayoutRows(), '5'), 0);
  // Byte i holds 100 + i, so each read shows which byte it came from.
  for (int i = 0; i < 30; ++i) image[i] = static_cast<uint8_t>(100 + i);
  EXPECT_EQ(Value(0), 100);
  // Under '5' rows 1 and 2 read one byte further on, while rows 0, 18, 23 and 25 read their own
  // position.
  EXPECT_EQ(Value(1), 102);  // the byte after row 1's position
  EXPECT_EQ(Value(18), 118);
  EXPECT_EQ(Value(23), 123);
  EXPECT_EQ(Value(25), 125);
  EXPECT_EQ(Address(23), 23);
  EXPECT_EQ(Address(2), 3);
  SetValue(ChargerModelRow('5'), 3);
  SetValue(CellCountRow('5'), 4);
  EXPECT_EQ(image[25], 3);
  EXPECT_EQ(image[23], 4);
  // Byte 24 still holds 100 + 24, so the two writes touched only 25 and 23.
  EXPECT_EQ(image[24], 124);

  state.paramVersion = '6';
  // Under '6' the shift is gone, and the two-byte row combines bytes 126 and 127 high byte first.
  EXPECT_EQ(Value(1), 101);
  EXPECT_EQ(Value(26), (126 << 8) | 127);
}

TEST_F(Accessors, ParamAddressOfRow23UnderVersion7IsRow3) {
  std::vector<std::string> rows{"S1 0, 1, 1, 0;sn", "B1 0, 1, 1, 0;a", "S1 0, 1, 1, 0;b",
                                "B1 0, 1, 1, 0;cells"};
  for (int i = 4; i < 24; ++i) rows.push_back("B1 0, 1, 1, 0;x");
  ASSERT_EQ(Define(rows, '7'), 0);
  // Row 23 maps to row 3, which sits at 5 after the two-byte row 0, row 1 and the two-byte row 2;
  // row 22 keeps its own position, 6 + 18 = 24.
  EXPECT_EQ(Address(23), 5);
  EXPECT_EQ(Address(22), 24);
}

TEST_F(Accessors, RowsAndPositionsOutsideTheTableOrImageReadZeroAndWriteNothing) {
  std::vector<std::string> rows(50, "S1 0, 1, 1, 0;x");  // positions 0..98
  ASSERT_EQ(Define(rows), 0);
  image.bytes.fill(0x55);
  const auto before = image.bytes;
  // Rows below 0 or at or beyond the row count read 0 and write nothing, which the unchanged image
  // proves.
  for (int row : {-1, 50, 1000}) {
    EXPECT_EQ(Value(row), 0);
    EXPECT_EQ(Raw(row), 0);
    EXPECT_EQ(Address(row), 0);
    SetValue(row, 1);
    SetRaw(row, 1);
  }
  ASSERT_EQ(Define({"B1 0, 1, 1, 0;a"}), 0);  // rows 1..49 keep old contents but are gone
  // After the reload, row 1 is beyond rowCount, even though the rows array still holds its old
  // entry.
  EXPECT_EQ(Value(1), 0);
  SetValue(1, 9);
  EXPECT_EQ(image.bytes, before);
  // A position at the end of the image: a one-byte row at 255 works, a two-byte one not.
  table.rows[0].position = 255;
  // A one-byte row at 255 reads the last byte, but a two-byte row there would run past the end, so
  // it reads 0 and writes nothing; position -1 writes nothing either.
  EXPECT_EQ(Value(0), 0x55);
  table.rows[0].width = 2;
  EXPECT_EQ(Value(0), 0);
  SetValue(0, 0);
  table.rows[0].position = -1;
  SetRaw(0, 0);
  EXPECT_EQ(image.bytes, before);
}

}  // namespace
}  // namespace talvena::testing
