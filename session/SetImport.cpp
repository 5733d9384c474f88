#include "session/SetTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include "core/Texts.h"
#include "params/Scaling.h"
#include "session/Terminal.h"

namespace talvena {
namespace {

std::optional<int> WholeNumber(const std::string& text) {
  const std::string t = Trimmed(text);
  if (t.empty()) return std::nullopt;
  int value = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

// The number a value cell holds: '.' or ',' as the decimal point, parentheses around it
// allowed (the grid shows a locked row so). nullopt when it is no number as a whole.
std::optional<double> ValueNumber(const std::string& text) {
  std::string t = PlainValue(text, true);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// The model index a value of the charger model row names: a model's name or a raw value.
std::optional<int> ChargerIndex(const std::string& text, int version) {
  const std::string name = PlainValue(text, false);
  for (int k = 0; k < 256; ++k)
    if (ChargerModelName(k, version) == name && name != "?") return k;
  const std::optional<int> raw = WholeNumber(name);
  if (raw && *raw >= 0 && *raw <= 255) return raw;
  return std::nullopt;
}

bool NameMatches(const std::string& given, const std::string& definitionText) {
  const std::string name = Trimmed(given);
  const size_t semi = definitionText.find(';');
  if (semi == std::string::npos) return name == Trimmed(definitionText);
  return name == Trimmed(definitionText.substr(0, semi)) ||
         name == Trimmed(definitionText.substr(semi + 1));
}

}  // namespace

TableImport ImportSetTable(Terminal& t, const TableRead& table, bool everyRowNeeded) {
  TableImport out;
  const int version = t.state.paramVersion;
  const DefinitionTable& defs = t.definitions;
  auto problem = [&out](const TableRow& r, const std::string& text) {
    out.problems.push_back(Format("line %d, row %s: ", r.line, r.row.c_str()) + text);
  };

  // Which table row gives which parameter row; each parameter row once.
  std::map<int, const TableRow*> byRow;
  for (const TableRow& r : table.rows) {
    const std::optional<int> row = WholeNumber(r.row);
    if (!row || !defs.RowExists(*row)) {
      problem(r, Format("no parameter row (rows 0..%d)", defs.rowCount - 1));
      continue;
    }
    if (!NameMatches(r.name, defs.Row(*row).text)) {
      problem(r, "the name \"" + r.name + "\" is not that of row " + std::to_string(*row) + " (\"" +
                     defs.Row(*row).text + "\")");
      continue;
    }
    if (!byRow.emplace(*row, &r).second) problem(r, "given twice");
  }
  if (everyRowNeeded)
    for (int row = 0; row < defs.rowCount; ++row)
      if (defs.Row(row).type != '-' && byRow.count(row) == 0)
        out.problems.push_back(Format("row %d (%s) is missing", row, defs.Row(row).text.c_str()));

  // Every value must read as one before anything is stored.
  std::map<int, std::string> typed;  // row -> the text to commit
  for (const auto& [row, r] : byRow) {
    if (defs.Row(row).type == '-') {
      if (!Trimmed(r->value).empty()) problem(*r, "the row holds no value");
    } else if (row == ChargerModelRow(version)) {
      if (const std::optional<int> index = ChargerIndex(r->value, version))
        typed[row] = std::to_string(*index);
      else
        problem(*r, "\"" + r->value + "\" is no charger model");
    } else if (ValueNumber(r->value)) {
      typed[row] = PlainValue(r->value, true);
    } else {
      problem(*r, "\"" + r->value + "\" is no number");
    }
  }
  if (!out.problems.empty()) return out;

  // The rows the others' values depend on go first: the charger model and the cell count
  // set the multiplicator, and the cell count rescales rows the table may give as well.
  std::vector<int> order;
  for (int first : {ChargerModelRow(version), CellCountRow(version), kNameVariantRow})
    if (typed.count(first) && std::find(order.begin(), order.end(), first) == order.end())
      order.push_back(first);
  for (const auto& [row, text] : typed)
    if (std::find(order.begin(), order.end(), row) == order.end()) order.push_back(row);

  for (int row : order) {
    const TableRow& r = *byRow[row];
    const ParameterDefinition& d = defs.Row(row);
    t.grid.ShowParameterValue(row);
    const bool charger = row == ChargerModelRow(version);
    // A value the row holds already is not typed: a locked row may stand as it is.
    const bool unchanged =
        charger ? std::to_string(defs.GetParamUnadjusted(t.image.bytes, row)) == typed[row]
                : ValueNumber(t.grid.cells[static_cast<size_t>(row)][1]) == ValueNumber(typed[row]);
    if (unchanged) continue;
    if (!t.grid.MayEdit(row, 1)) {
      problem(r, d.Locked() ? "the row is locked; changing it needs access level 100"
                            : "this access level may not change values");
      continue;
    }
    const CommitOutcome c = t.parameters.CommitParameterEdit(row, typed[row]);
    if (charger) t.RecalcVoltageMultiplicator();
    if (!c.Marked()) {
      problem(r, "\"" + r.value + "\" could not be stored");
      continue;
    }
    if (c.limit && *c.limit != CommitOutcome::Limit::None)
      out.limited.push_back({row, t.grid.RowName(row), Trimmed(r.value),
                             PlainValue(t.grid.cells[static_cast<size_t>(row)][1], true)});
    // Rows the cell count rescaled beyond their field; those the table gives come later.
    for (int rescaled : c.limitedRows) {
      if (byRow.count(rescaled)) continue;
      t.grid.ShowParameterValue(rescaled);
      out.limited.push_back({rescaled, t.grid.RowName(rescaled), "",
                             PlainValue(t.grid.cells[static_cast<size_t>(rescaled)][1], true)});
    }
  }
  t.grid.ShowAllValues();
  return out;
}

}  // namespace talvena
