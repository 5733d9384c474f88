/*
 * Turns what the parameter grid and the definition loader report into what the person sees:
 * message boxes, status text, beeps, the title and repaints. A load replaces the Terminal's
 * definition table and is kept in lastLoad. An edit or a charger pick is done by the grid first;
 * only then does this layer show its outcome, recalculate the voltage multiplicator where it may
 * have changed, and refresh the grid through DiagTableChange. That order lets the refresh see the
 * new multiplicator.
 */
#include "session/ParameterCommands.h"

#include <cmath>

#include "session/Terminal.h"

namespace talvena {

DefinitionLoadOutcome ParameterCommands::LoadParameterDefinitions(int version) {
  // The loader receives the current table, and the table it returns is taken whether or not the
  // load succeeded.
  DefinitionLoadOutcome outcome = LoadDefinitionFile(t_.state.exeDir, version, t_.definitions);
  t_.definitions = outcome.table;
  // The messages come before the grid is touched or the window closes, in the order the outcome
  // lists them.
  for (const std::string& message : DefinitionMessages(outcome)) t_.ui.MessageBox(message);
  if (outcome.Loaded()) {
    t_.grid.SetRowCount(t_.definitions.rowCount);
    t_.grid.FillParameterNames();
    t_.ui.RepaintParameters();
  } else if (outcome.Damaged()) {
    // An outcome that is neither loaded nor damaged leaves the grid's rows and names as they were.
    t_.ui.CloseMainWindow();
  }
  lastLoad = outcome;
  return outcome;
}

void ParameterCommands::DiagTableChange() {
  if (t_.ui.ActivePage() == Page::Parameters) t_.grid.ShowAllValues();
  t_.grid.FillParameterNames();
  t_.ui.UpdateControls();
  t_.ui.RepaintParameters();
}

CommitOutcome ParameterCommands::CommitParameterEdit(int row, const std::string& text) {
  const CommitOutcome outcome = t_.grid.CommitParameterEdit(row, text);
  // A refused edit gets no status text, no title update and no repaint.
  if (outcome.result == CommitOutcome::Result::Refused) return outcome;
  UserInterface& ui = t_.ui;
  if (outcome.limit) {
    switch (*outcome.limit) {
      case CommitOutcome::Limit::Minimum:
        ui.ShowStatusText("Minimaler Wert eingestellt");
        ui.Beep();
        break;
      case CommitOutcome::Limit::Maximum:
        ui.ShowStatusText("Maximaler Wert eingestellt");
        ui.Beep();
        break;
      case CommitOutcome::Limit::None:
        ui.ShowStatusText("");
        break;
    }
  }
  // This comes after the limit text, so "Falsche Nummer" replaces any limit message.
  if (outcome.result == CommitOutcome::Result::Failed)
    ui.ShowStatusText("Falsche Nummer");
  else
    ui.UpdateTitle();
  ui.RepaintParameters();

  if (outcome.cellCount) {
    // The list of rows that were clamped replaces the earlier status text. Their names are joined
    // with ", ", for example "A, B".
    if (!outcome.limitedRows.empty()) {
      std::string names;
      for (int r : outcome.limitedRows) names += (names.empty() ? "" : ", ") + t_.grid.RowName(r);
      ui.ShowStatusText("Maximaler Wert eingestellt: " + names);
    }
    t_.RecalcVoltageMultiplicator();
    DiagTableChange();
  }
  return outcome;
}

ChargerPickOutcome ParameterCommands::CBChargerClick(int index) {
  const ChargerPickOutcome outcome = t_.grid.CBChargerClick(index);
  if (!outcome.stored) return outcome;
  t_.ui.UpdateTitle();
  t_.RecalcVoltageMultiplicator();
  const double m = t_.imageScale.voltageMultiplicator;
  // A multiplicator that is zero, infinite or NaN names the cell-count row from column 0 of the
  // grid. The name is empty when that row lies outside the grid.
  if (!std::isfinite(m) || m == 0.0) {
    const int cellRow = CellCountRow(t_.state.paramVersion);
    const std::string name = cellRow >= 0 && cellRow < t_.grid.RowCount()
                                 ? t_.grid.cells[static_cast<size_t>(cellRow)][0]
                                 : "";
    t_.ui.MessageBox("Falsche parameter " + name);
  }
  DiagTableChange();
  return outcome;
}

}  // namespace talvena
