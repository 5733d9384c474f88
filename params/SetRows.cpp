/*
 * Lays a parameter set out through a private ParameterGrid and turns each grid row into a SetRow
 * with the shown name and cell, the bare value, unit, raw value, flags and limits. UnitOfName and
 * PlainValue strip what the grid adds to its text so that callers work on plain values.
 */
#include "params/SetRows.h"

#include "core/TerminalState.h"
#include "core/Texts.h"
#include "params/ParameterGrid.h"
#include "params/Scaling.h"

namespace talvena {

std::string UnitOfName(const std::string& name) {
  const size_t close = name.rfind(']');
  if (close == std::string::npos) return {};
  // The '[' is searched only before the last ']', so "Strom [A]" gives "A".
  const size_t open = name.rfind('[', close);
  if (open == std::string::npos) return {};
  return name.substr(open + 1, close - open - 1);
}

std::string PlainValue(const std::string& cell, bool numeric) {
  std::string value = Trimmed(cell);
  // Removes one pair of parentheses, the marking of a locked row, and the padding inside it.
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')')
    value = Trimmed(value.substr(1, value.size() - 2));
  if (numeric)
    for (char& c : value)
      if (c == ',') c = '.';
  return value;
}

std::vector<SetRow> ShowSetRows(const DefinitionTable& table, const ImageBytes& image,
                                int version) {
  // The grid model itself lays the set out: its own image, multiplicator and state, so that
  // nothing of the terminal's set is touched.
  ParameterImage own;
  own.bytes = image;
  own.imageVersion = version;
  TerminalState state;
  state.paramVersion = version;
  const VoltageScale scale = RecalcVoltageMultiplicator(table, image, version);
  ParameterGrid grid(table, own, scale, state);
  grid.SetRowCount(table.rowCount);
  grid.FillParameterNames();
  grid.ShowAllValues();

  std::vector<SetRow> rows;
  for (int r = 0; r < table.rowCount; ++r) {
    const ParameterDefinition& d = table.Row(r);
    SetRow row;
    row.row = r;
    row.name = grid.cells[static_cast<size_t>(r)][0];
    row.cell = grid.cells[static_cast<size_t>(r)][1];
    row.unit = UnitOfName(row.name);
    row.raw = table.GetParamUnadjusted(image, r);
    row.locked = d.Locked();
    row.placeholder = d.type == '-';
    row.chargerModel = r == ChargerModelRow(version);
    // The charger model row shows a name rather than a number, so its commas stay.
    row.value = PlainValue(row.cell, !row.chargerModel);
    const char type = d.UpperType();
    // Limits of 'V' and 'W' rows take the same multiplicator as their shown value, so a maximum of
    // 100 at 2.0 becomes 200.
    const double factor = (type == 'V' || type == 'W') ? scale.voltageMultiplicator : 1.0;
    row.minimum = static_cast<double>(d.minimum) * factor;
    row.maximum = static_cast<double>(d.maximum) * factor;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace talvena
