/*
 * Drives DiagDisplay with diagnostic records, built by MakeRecord or given as raw 16-byte bodies,
 * and checks the grid cells, event line, lamps, capacity bars and log file that result. The
 * fixture wires one TerminalState, a recording UI, an EventLog writing into a temp directory and a
 * FakeCapacity window into the display, then builds the grid once. DiagUpdate reads state fields
 * such as paramVersion and controllerRevision, so tests set them before handing over the record.
 * The free helpers EventText, ModuleStateText, FormatMeasurement, DiagStringClick and
 * ReadLocaleSeparators are checked as plain functions over tables of cases. Module index s fills
 * the seven rows from 4 + 7 * s, after four summary rows.
 */
#include "diag/DiagDisplay.h"

#include <gtest/gtest.h>

#include "output/EventLog.h"
#include "tests/diag/DiagTestSupport.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/TempDir.h"

namespace talvena {
namespace {

using testing::FakeCapacity;
using testing::MakeRecord;
using testing::ReadFile;
using testing::RecordingUserInterface;
using testing::TempDir;

class DiagDisplayTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir, state and ui exist before log, and capacity
  // exists before display takes its address; the fixed clock gives every log line the same
  // timestamp, so only the texts differ.
  DiagDisplayTest() : log(state, ui, dir / "TALVENATERM.LOG"), display(state, ui, &log, &capacity) {
    log.now = [] { return std::string("01.01.2024 00:00:00 "); };
    display.InitDiagGrid();
  }
  // Last text of each log line (the status text written when it was replaced).
  std::vector<std::string> LoggedTexts() const {
    std::vector<std::string> out;
    const std::string text = ReadFile(dir / "TALVENATERM.LOG");
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      // A line without a tab gives npos, and npos + 1 wraps to 0, so the whole line is kept.
      out.push_back(line.substr(line.rfind('\t') + 1));
      start = end + 1;
    }
    return out;
  }
  // Column 0 holds the caption, 1 the value and 2 the unit, so the default reads the value.
  const std::string& Cell(int row, int col = 1) const { return display.cells[row][col]; }

  TempDir dir;
  TerminalState state;
  RecordingUserInterface ui;
  EventLog log;
  FakeCapacity capacity;
  DiagDisplay display;
};

TEST_F(DiagDisplayTest, InitialGridNumbersTheModulesAndCarriesTheUnits) {
  // Four summary rows, ten blocks of seven from row 4, and row 74, whose " #11" caption is the
  // stray that the first record removes, give 75 rows.
  EXPECT_EQ(display.rowCount, 75);
  EXPECT_EQ(Cell(0, 0), "Niedrigste Spannung");
  EXPECT_EQ(Cell(3, 0), "Modul mit der höchsten Spannung");
  EXPECT_EQ(Cell(4, 0), "Batteriemodul #1");
  EXPECT_EQ(Cell(4, 2), " ");
  EXPECT_EQ(Cell(67, 0), "Batteriemodul #10");
  EXPECT_EQ(Cell(73, 0), "Ladegerättemperatur");
  EXPECT_EQ(Cell(73, 2), "deg");
  EXPECT_EQ(Cell(74, 0), " #11");
  EXPECT_EQ(Cell(74, 2), "-");
  EXPECT_EQ(display.LampCaption(SDCDC), "DC/DC");
  EXPECT_EQ(display.LampCaption(SMotor), "Motor");
  EXPECT_EQ(display.errText, "");
  EXPECT_EQ(display.errColour, kRed);
  // The highlighted rows are the name rows 4 + 7 * k, and row 74 falls on that pattern too.
  for (int row : {4, 11, 67, 74}) EXPECT_TRUE(DiagRowHighlighted(row)) << row;
  for (int row : {0, 1, 2, 3, 5, 10, 12}) EXPECT_FALSE(DiagRowHighlighted(row)) << row;

  display.DiagUpdate(MakeRecord(0, 1));
  EXPECT_EQ(Cell(74, 0), "");  // the first record clears the stray number
}

TEST_F(DiagDisplayTest, EventLineTextColourAndLog) {
  struct Case {
    int code, eventModule, s, current;
    std::string line;  // expected ERRLabel after the record
    Rgb colour;
    std::string logged;
  };
  const std::string m4 = "Batteriemodul #4:";
  const std::string err = "Batteriemodulfehler :";
  // Code 20 with s 3 and eventModule 4 comes from the module the event names, so the module error
  // text chosen by moduleCurrent is appended: 1 and 13 add a text, 14 adds none; code 0 empties
  // the line but still logs "module:-".
  const Case cases[] = {
      {7, 2, 0, 0, "Batteriemodul #2:Batteriespannung niedrig", kOrange,
       "Batteriemodul #2:Batteriespannung niedrig"},
      {20, 4, 3, 1, m4 + err + "Zeitlimit beim Laden wurde überschritten", kRed,
       m4 + err + "Zeitlimit beim Laden wurde überschritten"},
      // The same event in a record of another module leaves the line as it was.
      {20, 4, 1, 1, m4 + err + "Zeitlimit beim Laden wurde überschritten", kRed, m4},
      {20, 4, 3, 13, m4 + err + "Ladestrom kann nicht richtig geregelt werden (Interner Fehler)",
       kRed, m4 + err + "Ladestrom kann nicht richtig geregelt werden (Interner Fehler)"},
      {20, 4, 3, 14, m4 + err, kRed, m4 + err},
      {0, 3, 0, 0, "", kOrange, "Batteriemodul #3:-"},
      {9, 1, 0, 0, "Batteriemodul #1:Warnung Interner", kOrange,
       "Batteriemodul #1:Warnung Interner"},
      {16, 1, 0, 0, "Batteriemodul #1:Unbekannter fehler", kRed,
       "Batteriemodul #1:Unbekannter fehler"},
  };
  std::vector<std::string> expectedLog;
  for (const Case& c : cases) {
    // Every record belongs to a set of four modules, so index 3 is the last module.
    DiagnosticRecord r = MakeRecord(c.s, 4);
    r.eventCode = c.code;
    r.eventModule = c.eventModule;
    r.moduleCurrent = c.current;
    display.DiagUpdate(r);
    EXPECT_EQ(display.errText, c.line) << c.code << "/" << c.s << "/" << c.current;
    EXPECT_EQ(display.errColour, c.colour) << c.code;
    expectedLog.push_back(c.logged);
  }
  // The first line of the run carries the first text; from then on each change writes the
  // line of the text it replaces, and the last one is still showing.
  expectedLog.insert(expectedLog.begin(), expectedLog.front());
  expectedLog.pop_back();
  EXPECT_EQ(LoggedTexts(), expectedLog);
  // The module-error record shows "0" as the current of its module.
  DiagnosticRecord r = MakeRecord(3, 4);
  r.eventCode = 20;
  r.eventModule = 4;
  r.moduleCurrent = 1;
  display.DiagUpdate(r);
  // Module index 3 starts at row 4 + 7 * 3 = 25, and offset 3 is the current row, so this checks
  // row 28.
  EXPECT_EQ(Cell(4 + 7 * 3 + 3), "0");
}

TEST(EventTexts, ChoicesByModeAndRevision) {
  struct Case {
    int code, mode, revision;
    std::string text;
  };
  // Codes 33 and 34 change their text with the mode, 35 changes between revisions 19 and 20, and
  // each code tried from 51 up gives "Unbekannter fehler".
  const Case cases[] = {
      {33, 1, 0, "Spannung zu hoch"},
      {33, 0, 0, "Spannung zu niedrig für Regler"},
      {34, 1, 0, "Spannung zu niedrig für Regler"},
      {34, 0, 0, "Spannung zu niedrig - ECO"},
      {35, 0, 19, "Absolut Ah Fehler"},
      {35, 0, 20, "Temperature Power-platine Sicherung"},
      {15, 0, 0, "Warnung Interner"},
      {38, 0, 0, "Batterietemperatur zu niedrig "},
      {50, 0, 0, "Parameter CRC Fehler"},
      {51, 0, 0, "Unbekannter fehler"},
      {255, 0, 0, "Unbekannter fehler"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EventText(c.code, c.mode, c.revision, std::nullopt), c.text) << c.code;
  EXPECT_EQ(ModuleErrorText(0), "");
  EXPECT_EQ(ModuleErrorText(15), "");
}

TEST(ModuleState, FlagsToText) {
  const std::pair<int, std::string> cases[] = {
      {0x0E, "Laden 220V"},
      {0x04, "Phase 5 220V"},
      {0x1A, "Modul meldet sich nicht"},
      {0x0B, "0"},
      {0x09, "Standby"},
      {0x00, "Phase 1"},
      {0x07, "Phase 8 220V"},
      {0x2A, "Laden"},
  };
  for (const auto& [f, text] : cases) EXPECT_EQ(ModuleStateText(f), text) << f;
}

TEST(FormatMeasurement, FourSignificantDigitsTwoDecimals) {
  const std::pair<double, std::string> cases[] = {
      {27.3, "27.30"},     {123.456, "123.50"}, {511.9921875, "512.00"},
      {-26, "-26.00"},     {0, "0.00"},         {16.9 * 255 / 256, "16.83"},
      {0.005, "0.01"},     {0.0049, "0.00"},    {-0.001, "0.00"},
      {0.125, "0.13"},     {1.0625, "1.06"},    {9.9996, "10.00"},
      {999.95, "1000.00"}, {1234.5, "1235.00"}, {9999.4, "9999.00"},
      {12345, "1.235E4"},  {9999.5, "1E4"},
  };
  // Values are rounded to four significant digits, then printed with two decimals: 123.456 becomes
  // 123.5 and then "123.50"; with five integer digits the exponent form appears, so 12345 gives
  // "1.235E4" and 9999.5, which rounds to 10000, gives "1E4".
  for (const auto& [v, text] : cases) EXPECT_EQ(FormatMeasurement(v), text) << v;
  // The German separators use ',' for the decimal point and '.' between thousands, so 1234.5
  // becomes "1.235,00".
  const NumberSeparators german{',', "."};
  EXPECT_EQ(FormatMeasurement(16.9 * 255 / 256, german), "16,83");
  EXPECT_EQ(FormatMeasurement(1234.5, german), "1.235,00");
  EXPECT_EQ(FormatMeasurement(-26, german), "-26,00");
}

TEST_F(DiagDisplayTest, MeasuredValuesOfAModule) {
  display.scale.voltageMultiplicator = 1.0;
  DiagnosticRecord r = MakeRecord(1, 2);
  r.minVoltage = 255;
  r.minVoltageModule = 2;
  r.maxVoltage = 128;
  r.maxVoltageModule = 1;
  r.moduleVoltage = 255;
  r.moduleCurrent = 255;
  r.moduleAhHigh = 0xFF;
  r.moduleAhLow = 0xFF;
  r.moduleState = 0x0E;
  r.moduleType = 6;
  display.DiagUpdate(r);
  // Module index 1 starts at row 4 + 7 = 11.
  const int row = 4 + 7;
  // Voltages are raw * 16.9 / 256 * multiplicator: minVoltage 255 gives 16.83 and maxVoltage 128
  // gives 8.45, while cells 1 and 3 show the module numbers.
  EXPECT_EQ(Cell(0), "16.83");
  EXPECT_EQ(Cell(1), "2");
  EXPECT_EQ(Cell(2), "8.45");
  EXPECT_EQ(Cell(3), "1");
  EXPECT_EQ(Cell(row), "TAL-C 48V/18A");
  EXPECT_EQ(Cell(row + 1), "Laden 220V");
  EXPECT_EQ(Cell(row + 2), "16.83");
  EXPECT_EQ(Cell(row + 3), "63.75");
  // Ampere-hours are (high * 256 + low) / 128, so 0xFFFF gives 511.99, shown as "512.00" after
  // four-digit rounding.
  EXPECT_EQ(Cell(row + 4), "512.00");

  display.scale.voltageMultiplicator = 0.5;
  state.paramVersion = '3';  // no highest voltage before '4'
  r.moduleType = 2;
  display.DiagUpdate(r);
  // Halving the multiplicator halves the summary voltage, 16.83 * 0.5 ≈ 8.42, and version '3' puts
  // "-" in the highest-voltage rows.
  EXPECT_EQ(Cell(0), "8.42");
  EXPECT_EQ(Cell(2), "-");
  EXPECT_EQ(Cell(3), "-");
}

// Offset 10 is the high byte of the ampere-hours, offset 11 the low byte: with unequal bytes a
// swap shows.
TEST_F(DiagDisplayTest, AmpereHoursTakeOffset10AsTheHighByte) {
  const struct {
    uint8_t high, low;
    const char* shown;
  } kCases[] = {
      {0x01, 0x40, "2.50"},   // swapped: 128.00
      {0x00, 0x80, "1.00"},   // swapped: 256.00
      {0x12, 0x34, "36.41"},  // swapped: 104.10
  };
  for (const auto& c : kCases) {
    // Module 2 of 2, type 2.
    const uint8_t body[16] = {0, 0, 0, 0, 0, 0x21, 2, 0, 0, 0, c.high, c.low, 130, 130, 0, 1};
    display.DiagUpdate(body, sizeof body);
    // Module index 1 starts at row 11 and offset 4 is the Ah row; 0x0140 = 320, and 320 / 128 =
    // 2.50.
    EXPECT_EQ(Cell(11 + 4), c.shown) << int{c.high} << " " << int{c.low};
  }
}

TEST_F(DiagDisplayTest, TemperaturesByRevision) {
  struct Case {
    int revision, version, raw1, raw2;
    std::string t1, t2;  // rows r + 5 and r + 6 for module type 2
  };
  // At revision 25 each temperature is raw - 55, and raw 255 shows as "- ", meaning no reading:
  // raw 80 gives 25.00 and raw 0 gives -55.00; the older revision uses another conversion, fixed
  // here only by the expected strings.
  const Case cases[] = {
      {25, '7', 0, 255, "- ", "-55.00"},  // from 20 on: T1 from offset 13, T2 from 12
      {25, '7', 55, 80, "25.00", "0.00"},    {10, '7', 94, 166, "- ", "199.00"},
      {10, '7', 122, 130, "26.00", "42.00"}, {0, '3', 128, 200, "38.00", "199.00"},
  };
  for (const Case& c : cases) {
    state.controllerRevision = c.revision;
    state.paramVersion = c.version;
    DiagnosticRecord r = MakeRecord(0, 1);
    r.temperatureRaw1 = c.raw1;
    r.temperatureRaw2 = c.raw2;
    display.DiagUpdate(r);
    // Rows 9 and 10 are offsets 5 and 6 of module index 0, whose block starts at row 4.
    EXPECT_EQ(Cell(9), c.t1) << c.revision << " " << c.raw1;
    EXPECT_EQ(Cell(10), c.t2) << c.revision << " " << c.raw2;
  }
  // Module types below 2 swap the rows from version '5' on.
  state.controllerRevision = 25;
  DiagnosticRecord r = MakeRecord(0, 1);
  r.moduleType = 1;
  r.temperatureRaw1 = 0;
  r.temperatureRaw2 = 255;
  state.paramVersion = '5';
  display.DiagUpdate(r);
  // With type 1 and version '5' the same raw bytes land the other way round: -55.00 in row 9 and
  // "- " in row 10.
  EXPECT_EQ(Cell(9), "-55.00");
  EXPECT_EQ(Cell(10), "- ");
}

TEST_F(DiagDisplayTest, RowCountFollowsTheModuleCountAndVersion) {
  for (const auto& [version, rows] : {std::pair{'3', 23}, std::pair{'4', 25}}) {
    // The grid is rebuilt on each pass, so the second version starts from empty cells and not from
    // the rows of the first.
    display.InitDiagGrid();
    state.paramVersion = version;
    DiagnosticRecord r = MakeRecord(2, 3);
    r.moduleVoltage = 128;
    display.DiagUpdate(r);
    // Three modules at version '4' give 4 + 7 * 3 = 25 rows.
    EXPECT_EQ(display.rowCount, rows);
    EXPECT_NE(Cell(18), "");  // module index 2 writes rows 18..24
    // This is the voltage row at offset 2 of block 2: 128 * 16.9 / 256 = 8.45, times the current
    // multiplicator.
    EXPECT_EQ(Cell(20), FormatMeasurement(128 * 16.9 / 256 * display.scale.voltageMultiplicator));
    EXPECT_EQ(Cell(11), "");  // other blocks untouched
    EXPECT_EQ(Cell(25), "");
    EXPECT_EQ(display.VisibleRows().size(), static_cast<size_t>(rows));
  }
}

TEST_F(DiagDisplayTest, ConnectorModuleRelabelsItsRowsUntilTheGridIsReset) {
  state.paramVersion = '5';
  state.controllerRevision = 25;
  DiagnosticRecord r = MakeRecord(1, 2);
  r.moduleType = 64;
  r.moduleAhLow = 80;   // first connector temperature 25
  r.moduleAhHigh = 55;  // second 0
  // Type 64 turns the Ah bytes into two connector temperatures of raw - 55 each (low 80 gives
  // 25.00, high 55 gives 0.00), and offsets 3 and 4 get the connector captions and "deg" units.
  display.DiagUpdate(r);
  const int row = 11;
  EXPECT_EQ(Cell(row), "QUORA 90T4");
  EXPECT_EQ(Cell(row + 3, 0), "Batteriekonnektortemperatur #1");
  EXPECT_EQ(Cell(row + 3), "25.00");
  EXPECT_EQ(Cell(row + 3, 2), "deg");
  EXPECT_EQ(Cell(row + 4, 0), "Batteriekonnektortemperatur #2");
  EXPECT_EQ(Cell(row + 4), "0.00");
  EXPECT_EQ(Cell(row + 4, 2), "deg");
  EXPECT_EQ(Cell(row + 5, 0), "Batterietemperatur #1");
  EXPECT_EQ(Cell(row + 6, 0), "Batterietemperatur #2");

  r.moduleType = 2;  // Strom and Ah come back; the temperature names stay
  display.DiagUpdate(r);
  EXPECT_EQ(Cell(row + 3, 0), "Strom");
  EXPECT_EQ(Cell(row + 4, 2), "Ah");
  EXPECT_EQ(Cell(row + 6, 0), "Batterietemperatur #2");
  // Only rebuilding the grid brings back the charger temperature caption at offset 6.
  display.InitDiagGrid();
  EXPECT_EQ(Cell(row + 6, 0), "Ladegerättemperatur");

  state.paramVersion = '4';  // up to '4' the temperature rows keep their names
  r.moduleType = 64;
  display.DiagUpdate(r);
  EXPECT_EQ(Cell(row + 5, 0), "Batterietemperatur");
  EXPECT_EQ(Cell(row + 3, 0), "Batteriekonnektortemperatur #1");
}

TEST_F(DiagDisplayTest, LampsFromBitsAndVisibilityByVersion) {
  DiagnosticRecord r = MakeRecord(0, 1);
  r.lampBits = 0x7F;
  state.paramVersion = '6';
  display.DiagUpdate(r);
  EXPECT_EQ(display.lamps[SDCDC].colour, kGreen);
  EXPECT_EQ(display.lamps[SMotor].colour, kGreen);
  EXPECT_EQ(display.lamps[SStart].colour, kGreen);
  EXPECT_EQ(display.lamps[S220V].colour, kGreen);
  // At version '6' the 220V lamp is coloured from its bit yet stays hidden, like ECO, R4 and
  // Warning.
  EXPECT_FALSE(display.lamps[S220V].visible);
  for (Lamp l : {SECO, SR4, SWarning}) {
    EXPECT_FALSE(display.lamps[l].visible) << l;
    EXPECT_EQ(display.lamps[l].colour, kLampWhite) << l;  // not painted while hidden
  }
  state.paramVersion = '7';
  r.lampBits = 0x70;
  display.DiagUpdate(r);
  // Lamps whose bits are cleared do not all take the same colour: DC/DC and Motor turn red, while
  // Start and 220V turn silver.
  EXPECT_EQ(display.lamps[SDCDC].colour, kRed);
  EXPECT_EQ(display.lamps[SMotor].colour, kRed);
  EXPECT_EQ(display.lamps[SStart].colour, kSilver);
  EXPECT_EQ(display.lamps[S220V].colour, kSilver);
  EXPECT_TRUE(display.lamps[SECO].visible);
  EXPECT_EQ(display.lamps[SECO].colour, kLightBlue);
  EXPECT_EQ(display.lamps[SR4].colour, kGreen);
  EXPECT_EQ(display.lamps[SWarning].colour, kLightBlue);
}

TEST_F(DiagDisplayTest, RecordsOutsideTheTenModulesAreIgnored) {
  // Each record has an index of 10 or more or a count above ten, so the grid, event line, log,
  // capacity window and repaint count must all stay as they were.
  for (const DiagnosticRecord& r : {MakeRecord(10, 3), MakeRecord(15, 15), MakeRecord(0, 11)}) {
    DiagnosticRecord rec = r;
    rec.eventCode = 7;
    rec.minVoltage = 200;
    display.DiagUpdate(rec);  // not shown (that it counts as an answer: tests/session)
  }
  EXPECT_EQ(display.rowCount, 75);
  EXPECT_EQ(Cell(0), "");
  EXPECT_EQ(Cell(74, 0), " #11");
  EXPECT_EQ(display.errText, "");
  EXPECT_TRUE(capacity.counts.empty());
  EXPECT_TRUE(capacity.bars.empty());
  EXPECT_EQ(ReadFile(dir / "TALVENATERM.LOG"), "");
  EXPECT_EQ(ui.Count("RepaintDiagnostics"), 0);
}

TEST_F(DiagDisplayTest, VoltageMultiplicatorFallsBackForTypeZeroOfOldControllers) {
  for (const auto& [version, type, expected] :
       {std::tuple{'4', 0, 1.0}, std::tuple{'4', 2, 0.5}, std::tuple{'5', 0, 0.5}}) {
    display.scale.voltageMultiplicator = 0.5;
    state.paramVersion = version;
    DiagnosticRecord r = MakeRecord(0, 1);
    r.moduleType = type;
    r.minVoltage = 128;
    r.moduleVoltage = 128;
    display.DiagUpdate(r);
    EXPECT_EQ(display.scale.voltageMultiplicator, expected) << version << " " << type;
    // The summary rows come before the change, the module's voltage after it.
    EXPECT_EQ(Cell(0), "4.23");
    // The module voltage uses the value the record leaves behind: 8.45 * 1.0 for the first pair
    // and 4.23 for the other two.
    EXPECT_EQ(Cell(6), FormatMeasurement(128 * 16.9 / 256 * expected));
  }
}

TEST_F(DiagDisplayTest, CapacityBarsFollowTheSelectedKind) {
  state.controllerRevision = 25;
  struct Case {
    int tag;
    int type, current, ahHigh, ahLow, raw1, raw2;
    int expected;  // -1: bar not set
  };
  // The tag picks what module index 2's bar shows: 2 the voltage byte; 3 the current, or the first
  // connector byte for type 64; 4 the Ah, with 1 Ah as 100 and 326 raw (2.55 Ah) at 255, or the
  // second connector byte; 5 and 6 the temperature plus 55; 0 and negative tags nothing.
  const Case cases[] = {
      {2, 2, 0, 0, 0, 0, 0, 200},     // voltage byte (set below)
      {3, 2, 77, 0, 0, 0, 0, 77},     // raw current
      {3, 64, 77, 10, 99, 0, 0, 99},  // first connector temperature byte
      {4, 2, 0, 0, 128, 0, 0, 100},   // 1 Ah
      {4, 2, 0, 1, 70, 0, 0, 255},    // 326 raw: full
      {4, 64, 0, 42, 0, 0, 0, 42},    // second connector temperature byte
      {5, 2, 0, 0, 0, 0, 0, 0},       // T1 = -55: empty
      {5, 2, 0, 0, 0, 0, 55, 55},     // T1 = 0
      {5, 2, 0, 0, 0, 0, 255, 55},    // no reading counts as 0
      {6, 2, 0, 0, 0, 130, 0, 130},   // T2 = 75
      {0, 2, 0, 0, 0, 0, 0, -1},      // name row: no bar
      {-3, 2, 0, 0, 0, 0, 0, -1},     // summary row
  };
  for (const Case& c : cases) {
    capacity.bars.clear();
    capacity.tag = c.tag;
    DiagnosticRecord r = MakeRecord(2, 3);
    r.moduleVoltage = 200;
    r.moduleType = c.type;
    r.moduleCurrent = c.current;
    r.moduleAhHigh = c.ahHigh;
    r.moduleAhLow = c.ahLow;
    r.temperatureRaw1 = c.raw1;
    r.temperatureRaw2 = c.raw2;
    display.DiagUpdate(r);
    if (c.expected < 0) {
      EXPECT_TRUE(capacity.bars.empty()) << c.tag;
    } else {
      ASSERT_EQ(capacity.bars.size(), 1u) << c.tag;
      EXPECT_EQ(capacity.bars[2], c.expected) << c.tag << " " << c.type;
    }
  }
  // ChargerNum last reported three modules, and the last repainted bar was that of module index 2.
  EXPECT_EQ(capacity.counts.back(), 3);
  EXPECT_EQ(capacity.repainted.back(), 2);

  // The current of a module reporting its module error is not a current.
  capacity.bars.clear();
  capacity.tag = 3;
  DiagnosticRecord r = MakeRecord(2, 3);
  r.eventCode = 20;
  r.eventModule = 3;
  r.moduleCurrent = 5;
  display.DiagUpdate(r);
  EXPECT_TRUE(capacity.bars.empty());

  capacity.shown = false;  // a hidden window gets nothing
  capacity.tag = 2;
  display.DiagUpdate(MakeRecord(2, 3));
  EXPECT_TRUE(capacity.bars.empty());
}

TEST(DiagDisplayWithoutWindow, RunsWithoutLogOrCapacityWindow) {
  TerminalState state;
  RecordingUserInterface ui;
  DiagDisplay display(state, ui, nullptr, nullptr);
  display.InitDiagGrid();
  DiagnosticRecord r = MakeRecord(9, 10);
  r.eventCode = 17;
  r.eventModule = 10;
  display.DiagUpdate(r);
  EXPECT_EQ(display.errText, "Batteriemodul #10:Modul meldet sich nicht");
  // Ten modules give 4 + 7 * 10 = 74 rows; with no log and no capacity window the grid, the event
  // line and one repaint still happen.
  EXPECT_EQ(display.rowCount, 74);
  EXPECT_EQ(ui.Count("RepaintDiagnostics"), 1);
}

TEST_F(DiagDisplayTest, RefreshStatusSetsChargerModeAndCaptions) {
  // The value of the mode parameter (row 18) is the caller's: the controller's own once it is
  // known, else the image's (tests/session).
  struct Case {
    int version, value, mode;
    std::string dcdc, motor;
  };
  const Case cases[] = {
      {'7', 0, 1, "Ladegerät", "Motor"},
      {'6', 0, 0, "Motor", "ECO"},
      {'6', 1, 1, "Ladegerät", "Motor"},
  };
  for (const Case& c : cases) {
    state.paramVersion = c.version;
    // Version '7' sets charger mode 1 whatever the value; at '6' the value becomes the mode, and
    // mode 0 renames DC/DC to Motor and Motor to ECO.
    display.RefreshStatus(c.value);
    EXPECT_EQ(state.chargerMode, c.mode) << c.version << c.value;
    EXPECT_EQ(display.LampCaption(SDCDC), c.dcdc);
    EXPECT_EQ(display.LampCaption(SMotor), c.motor);
  }
}

TEST(DiagStringClick, SelectorCaptionAndPosition) {
  struct Case {
    int row, chargerModel, tag;
    std::optional<std::string> caption;
  };
  // The tag is the row's offset in its module block, (row - 4) mod 7, and the four summary rows
  // give -4 to -1; captions come only from offset 2 on, and at offset 6 the charger model decides
  // between the battery and the charger temperature.
  const Case cases[] = {
      {0, 0, -4, std::nullopt},
      {3, 0, -1, std::nullopt},
      {4, 0, 0, std::nullopt},
      {5, 0, 1, std::nullopt},
      {6, 0, 2, "Spannung"},
      {14, 0, 3, "Batteriekonnektortemperatur"},
      {15, 0, 4, "Batteriekonnektortemperatur"},
      {16, 0, 5, "Batterietemperatur"},
      {17, 1, 6, "Batterietemperatur"},
      {73, 2, 6, "Ladegerättemperatur"},
  };
  for (const Case& c : cases) {
    const CapacityClick click = DiagStringClick(c.row, c.chargerModel, 100, 50, 750);
    EXPECT_EQ(click.tag, c.tag) << c.row;
    EXPECT_EQ(click.caption, c.caption) << c.row;
    EXPECT_EQ(click.left, 630);
    EXPECT_EQ(click.top, 80);
  }
}

TEST(LocaleSeparators, ReadFromTheEnvironmentWithoutTouchingTheCLocale) {
  const NumberSeparators sep = ReadLocaleSeparators();
  EXPECT_TRUE(sep.decimal == '.' || sep.decimal == ',');
  // Formatting with plain snprintf afterwards must still give '.', showing that reading the
  // separators left the C locale as it was.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  EXPECT_STREQ(buf, "1.5");
}

}  // namespace
}  // namespace talvena
