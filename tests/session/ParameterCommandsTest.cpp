// The command layer of the definitions and the parameter grid: what loading definitions
// shows, and what an edit in the grid shows beyond its cells (status text, beep, title), with
// the multiplicator and the grid refreshed after the cell count and the charger model.

#include <gtest/gtest.h>

#include "session/PortConnection.h"
#include "tests/session/SessionTestSupport.h"

namespace talvena::testing {
namespace {

std::string RowError(int line, int code) {
  return "\nFehler im \"SET-PAR\": #" + std::to_string(line) + ":" + std::to_string(code);
}

class ParameterCommandsTest : public SessionTest {
 protected:
  ParameterCommandsTest() { t.state.exeDir = programDir.Dir(); }

  // Writes the definition file of `version` from these plain lines (header first).
  std::string WriteDefinitions(const std::vector<std::string>& lines, int version) {
    const std::string stored = EncodeLines(lines);
    const std::string path = programDir.File(DefinitionFileName(version));
    WriteFile(path, stored.data(), stored.size());
    return path;
  }
  // The rows (header added) as the definitions in use, loaded by the terminal.
  DefinitionLoadOutcome Define(const std::vector<std::string>& rows, int version = '6') {
    std::vector<std::string> lines{HeaderLine(static_cast<int>(rows.size()))};
    lines.insert(lines.end(), rows.begin(), rows.end());
    WriteDefinitions(lines, version);
    t.state.paramVersion = version;
    return t.parameters.LoadParameterDefinitions(version);
  }
  int Value(int row) const {
    return t.definitions.GetParamValue(t.image.bytes, t.state.paramVersion, row);
  }
  void SetValue(int row, int value) {
    t.definitions.SetParamValue(t.image.bytes, t.state.paramVersion, row, value);
  }
  const std::string& Cell(int row) const { return t.grid.cells[static_cast<size_t>(row)][1]; }
  const std::string& Name(int row) const { return t.grid.cells[static_cast<size_t>(row)][0]; }
  std::string Status() const { return ui.panels.count(3) ? ui.panels.at(3) : "<none>"; }

  TempDir programDir;
};

// --- definitions -------------------------------------------------------------------------------

TEST_F(ParameterCommandsTest, DefinitionMessagesAreShownInOrderAndTheGridGetsItsRows) {
  const DefinitionLoadOutcome load =
      Define({"b1 0, 100, 1, 0;Gesperrt", "X1 0, 1, 1, 0;n", "B1 ;", "W2\t1.5, 8, 100, -3;A;B"});
  EXPECT_TRUE(load.Loaded());
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{RowError(3, 1), RowError(4, 11),
                                                         RowError(4, 2), RowError(4, 3)}));
  EXPECT_EQ(ui.messages[0].caption, "");
  EXPECT_EQ(t.definitions.rowCount, 4);
  EXPECT_EQ(t.grid.RowCount(), 4);
  EXPECT_EQ(Name(0), "Gesperrt");
  EXPECT_EQ(Name(3), "A");
  EXPECT_EQ(ui.Count("RepaintParameters"), 1);
  EXPECT_EQ(t.parameters.lastLoad->problems.size(), 4u);
  EXPECT_FALSE(ui.closed);
}

// A refused header keeps the table and the program; a damaged line ends it.
TEST_F(ParameterCommandsTest, ARefusedHeaderIsReportedAndADamagedFileClosesTheWindow) {
  ASSERT_TRUE(Define({"B1 0, 1, 1, 0;a"}).Loaded());
  const std::string refused =
      WriteDefinitions({"1, 2, 3, 254, 5, 6, 0, 1", "B1 0, 1, 1, 0;n"}, '5');
  ui.messages.clear();
  EXPECT_EQ(t.parameters.LoadParameterDefinitions('5').status,
            DefinitionLoadOutcome::Status::WrongMarker);
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"\nFehler im \"" + refused + "\""}));
  EXPECT_FALSE(ui.closed);
  EXPECT_EQ(t.definitions.rowCount, 1);
  EXPECT_EQ(t.grid.RowCount(), 1);
  EXPECT_EQ(t.definitions.header.Pin1User(), 1);  // what was read stays

  std::string damaged;
  for (const char* l :
       {"21, 730519, 100, 255, 5206, 5, 0, 2", "B1 0, 1, 1, 0;a", "B1 0, 1, 1, 0;b"})
    damaged += EncodeDefinitionLine(l);
  damaged.back() = static_cast<char>(damaged.back() + 1);
  WriteFile(programDir.File("SET-PAR34.SFR"), damaged.data(), damaged.size());
  ui.messages.clear();
  EXPECT_TRUE(t.parameters.LoadParameterDefinitions('4').Damaged());
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"\nFehler im \"" + programDir.File("SET-PAR34.SFR") + "\""}));
  EXPECT_EQ(ui.Count("CloseMainWindow"), 1);
}

// --- an edit in the grid ----------------------------------------------------------------------

// What the person sees of a commit: the limit's status text and beep, "Falsche Nummer" for a
// failure, the title when the set was marked; a refused one shows nothing.
TEST_F(ParameterCommandsTest, ACommitShowsItsLimitFailureAndTitle) {
  ASSERT_TRUE(Define({"B3 0, 20, 10, 0;b", "K1 1, 256, 1, 0;k", "B1 3, 9, 1, 0;klein",
                      "W2 0, 8, 100, 0;spannung", "-1 1, 5, 1, 0;reserve", "b1 0, 9, 1, 0;gesperrt",
                      "B1 -1e30, 1e30, 1e30, 0;riesig"})
                  .Loaded());
  ui.page = Page::Parameters;
  struct Case {
    int level;
    int row;
    std::string typed;
    double multiplicator;
    std::vector<std::string> statusTexts;
    int beeps;
    int titles;
  };
  const Case cases[] = {
      {5, 0, "12,5", 1.0, {""}, 0, 1},
      {5, 0, "25", 1.0, {"Maximaler Wert eingestellt"}, 1, 1},
      {5, 1, "256", 1.0, {""}, 0, 1},
      {5, 2, "abc", 1.0, {"Minimaler Wert eingestellt"}, 1, 1},
      {5, 2, std::string(127, ' ') + "9", 1.0, {"Minimaler Wert eingestellt"}, 1, 1},
      {5, 3, "20", 2.0, {"Maximaler Wert eingestellt"}, 1, 1},  // 10 before the multiplicator
      {5, 4, "", 1.0, {"Minimaler Wert eingestellt"}, 1, 1},    // a placeholder is marked
      {5, 3, "5", 0.0, {"Falsche Nummer"}, 0, 0},               // no multiplicator to divide by
      {5, 3, "nan", 1.0, {"", "Falsche Nummer"}, 0, 0},
      {5, 6, "1", 1.0, {"", "Falsche Nummer"}, 0, 0},  // beyond the int range
      {4, 0, "7", 1.0, {}, 0, 0},                      // below level 5
      {99, 5, "7", 1.0, {}, 0, 0},                     // locked below 100
      {100, 5, "7", 1.0, {""}, 0, 1},
  };
  for (const Case& c : cases) {
    const std::string where = "row " + std::to_string(c.row) + " \"" + c.typed + "\"";
    t.state.AccessLevel = c.level;
    t.imageScale.voltageMultiplicator = c.multiplicator;
    ui.calls.clear();
    ui.statusTexts.clear();
    ui.beeps = 0;
    const CommitOutcome outcome = t.parameters.CommitParameterEdit(c.row, c.typed);
    EXPECT_EQ(ui.statusTexts, c.statusTexts) << where;
    EXPECT_EQ(ui.beeps, c.beeps) << where;
    EXPECT_EQ(ui.Count("UpdateTitle"), c.titles) << where;
    EXPECT_EQ(ui.Count("UpdateTitle"), outcome.Marked() ? 1 : 0) << where;
    EXPECT_EQ(ui.Count("RepaintParameters"),
              outcome.result == CommitOutcome::Result::Refused ? 0 : 1)
        << where;
  }
}

TEST_F(ParameterCommandsTest, CellCountEditRescalesUnderVersion7AndRecomputesUnderEvery) {
  ASSERT_TRUE(Define(NamedRows('7'), '7').Loaded());
  ui.page = Page::Parameters;
  t.state.AccessLevel = 5;
  t.image[2] = 2;  // TAL-B*24V/17A
  t.image[4] = 6;
  for (int r = 6; r <= 12; ++r) SetValue(r, 120);
  SetValue(13, 120);
  t.RecalcVoltageMultiplicator();
  t.grid.ShowAllValues();
  const std::string shownBefore = Cell(6);
  ui.calls.clear();
  t.parameters.CommitParameterEdit(3, "4");
  for (int r = 6; r <= 12; ++r) EXPECT_EQ(Value(r), 80) << r;
  EXPECT_EQ(Value(13), 120);
  EXPECT_DOUBLE_EQ(t.imageScale.voltageMultiplicator, 24.0 / 12 / 4);
  EXPECT_DOUBLE_EQ(t.diag.scale.voltageMultiplicator, 24.0 / 12 / 4);  // nothing else known
  EXPECT_EQ(Cell(6), shownBefore);                                     // the same volts per cell
  EXPECT_EQ(ui.Count("UpdateControls"), 1);

  ASSERT_TRUE(Define(NamedRows('5'), '5').Loaded());
  t.image.bytes.fill(0);
  t.image[25] = 2;
  t.image[23] = 6;
  for (int r = 6; r <= 15; ++r) SetValue(r, 120);
  t.parameters.CommitParameterEdit(23, "3");
  EXPECT_EQ(t.image[23], 3);
  for (int r = 6; r <= 15; ++r) EXPECT_EQ(Value(r), 120) << r;
  EXPECT_DOUBLE_EQ(t.imageScale.voltageMultiplicator, 24.0 / 12 / 3);
}

// Rows the rescaling had to hold at the largest value their field holds are named in the
// status bar, as the grid names them.
TEST_F(ParameterCommandsTest, RowsHeldAtTheirFieldsLargestValueAreNamed) {
  std::vector<std::string> rows = NamedRows('7');
  rows[6] = "W2 5, 25, 100, 0;zwei Bytes";
  rows[7] = "V2 5, 25, 10, 0;ein Byte";
  rows[8] = "V2 5, 25, 10, 0;noch ein Byte";
  ASSERT_TRUE(Define(rows, '7').Loaded());
  t.state.AccessLevel = 5;
  SetValue(1, 2);
  SetValue(CellCountRow('7'), 2);
  SetValue(6, 1245);
  SetValue(7, 90);
  SetValue(8, 100);
  ui.statusTexts.clear();
  const CommitOutcome outcome = t.parameters.CommitParameterEdit(3, "6");
  EXPECT_EQ(outcome.limitedRows, (std::vector<int>{7, 8}));
  EXPECT_EQ(ui.statusTexts,
            (std::vector<std::string>{"", "Maximaler Wert eingestellt: ein Byte, noch ein Byte"}));
  EXPECT_EQ(Value(6), 3735);
  EXPECT_EQ(Value(7), 255);
}

// A model picked in the box is an edit: marked like a typed value, so that opening another
// set asks first.
TEST_F(ParameterCommandsTest, ChargerComboWritesTheModelAndMarksTheSet) {
  t.state.AccessLevel = 5;
  for (int version : {'7', '6', '5'}) {
    ASSERT_TRUE(Define(NamedRows(version), version).Loaded());
    t.image.bytes.fill(0);
    t.image.paramsModified = 0;
    SetValue(CellCountRow(version), 4);
    ui.calls.clear();
    EXPECT_TRUE(t.parameters.CBChargerClick(3).stored);
    EXPECT_EQ(ChargerModelIndex(t.image.bytes, version), 3) << char(version);
    EXPECT_EQ(t.imageScale.chargerModel, 3);
    EXPECT_DOUBLE_EQ(t.imageScale.voltageMultiplicator, 48.0 / 12 / 4);
    EXPECT_EQ(t.image.paramsModified, 1);
    EXPECT_EQ(t.image[kEditMarkByte], 255);
    EXPECT_EQ(ui.Count("UpdateTitle"), 1);
    EXPECT_EQ(ui.Count("UpdateControls"), 1);
    EXPECT_TRUE(ui.messages.empty());
  }
}

TEST_F(ParameterCommandsTest, PageChangeFillsValuesOnlyOnTheParametersPage) {
  ASSERT_TRUE(Define({"B1 0, 9, 1, 0;a"}).Loaded());
  t.image[0] = 7;
  ui.page = Page::Diagnostics;
  ui.calls.clear();
  t.parameters.DiagTableChange();
  EXPECT_EQ(Cell(0), "");
  EXPECT_EQ(Name(0), "a");
  EXPECT_EQ(ui.Count("UpdateControls"), 1);
  EXPECT_EQ(ui.Count("RepaintParameters"), 1);
  ui.page = Page::Parameters;
  t.parameters.DiagTableChange();
  EXPECT_EQ(Cell(0), "7");
}

// --- the live display and the set in memory -----------------------------------------------------

// Before the controller's bytes are known the live display follows the image; once the
// controller's model, cell count and mode are known it follows them, while the Parameters
// page keeps the image's multiplicator. The image itself is never touched.
TEST_F(ParameterCommandsTest, TheLiveDisplayFollowsTheControllersBytesOnceKnown) {
  ASSERT_TRUE(Define(NamedRows('6'), '6').Loaded());  // '6': model at 24, cells 23, mode 18
  t.image[24] = 2;
  t.image[23] = 6;
  t.image[18] = 1;
  const ImageBytes image = t.image.bytes;
  t.RecalcVoltageMultiplicator();
  t.RefreshStatus();
  EXPECT_DOUBLE_EQ(t.imageScale.voltageMultiplicator, 24.0 / 12 / 6);
  EXPECT_EQ(t.diag.scale, t.imageScale);
  EXPECT_EQ(t.state.chargerMode, 1);

  t.mirror.Set(24, 4);  // the model alone is not enough
  t.RecalcVoltageMultiplicator();
  EXPECT_EQ(t.diag.scale, t.imageScale);

  t.mirror.Set(23, 3);
  t.mirror.Set(18, 0);
  t.RecalcVoltageMultiplicator();
  t.RefreshStatus();
  EXPECT_DOUBLE_EQ(t.diag.scale.voltageMultiplicator, 12.0 / 12 / 3);
  EXPECT_EQ(t.diag.scale.chargerModel, 4);
  EXPECT_DOUBLE_EQ(t.imageScale.voltageMultiplicator, 24.0 / 12 / 6);
  EXPECT_EQ(t.imageScale.chargerModel, 2);
  EXPECT_EQ(t.state.chargerMode, 0);
  EXPECT_EQ(t.diag.LampCaption(SDCDC), "Motor");
  EXPECT_EQ(t.diag.LampCaption(SMotor), "ECO");
  EXPECT_EQ(t.image.bytes, image);

  // A port picked anew may lead to another controller: back to the image.
  ConnectPort(t, dir.File("nothing"));
  t.RecalcVoltageMultiplicator();
  t.RefreshStatus();
  EXPECT_EQ(t.diag.scale, t.imageScale);
  EXPECT_EQ(t.state.chargerMode, 1);
}

}  // namespace
}  // namespace talvena::testing
