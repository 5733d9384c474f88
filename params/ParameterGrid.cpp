/*
 * Keeps the grid's text cells in step with the image and turns typed text back into raw values.
 * Names come from each row's definition text, with row 18 choosing between two ';' variants.
 * Values are shown by the row's format digit, the charger model by name. CommitParameterEdit
 * parses, scales, clamps and stores, then redraws the row and all names, as the edit may change
 * the selector.
 */
#include "params/ParameterGrid.h"

#include <cmath>
#include <cstdlib>

#include "core/Texts.h"

namespace talvena {
namespace {

// Typed text past 127 characters is dropped before parsing.
constexpr size_t kMaxCommitChars = 127;
constexpr int kQuora90T4Index = 64;

// 3.14159 shows as 3.14 for '2', 3.1 for '3' and 3 otherwise; the '-' flag left-aligns in four
// columns.
std::string FormatValue(char format, float x) {
  switch (format) {
    case '2':
      return Format("%-4.2f", static_cast<double>(x));
    case '3':
      return Format("%-4.1f", static_cast<double>(x));
    default:  // '1', and rows whose format digit was reported as wrong
      return Format("%.0f", static_cast<double>(x));
  }
}

// Low 8 bits of x truncated toward zero; -1 when x has no integer value.
int ModelIndexOf(float x) {
  // NaN, infinities and values at or beyond 2^31 in size would overflow the int cast; 300.7 gives
  // 300 & 0xFF = 44.
  if (!std::isfinite(x) || std::fabs(x) >= 2147483648.0f) return -1;
  return static_cast<int>(std::trunc(x)) & 0xFF;
}

bool UsableMultiplicator(double m) {
  return m != 0.0 && std::isfinite(m);
}

}  // namespace

ParameterGrid::ParameterGrid(const DefinitionTable& table, ParameterImage& image,
                             const VoltageScale& scale, const TerminalState& state)
    : table_(table), image_(image), scale_(scale), state_(state) {}

void ParameterGrid::SetRowCount(int rows) {
  cells.resize(static_cast<size_t>(rows < 0 ? 0 : rows));
}

std::string ParameterGrid::RowName(int row) const {
  // Rows in the grid give the shown name, that is the chosen variant; rows past it give the whole
  // definition text, and unknown rows an empty name.
  if (row >= 0 && row < RowCount()) return cells[static_cast<size_t>(row)][0];
  return table_.RowExists(row) ? table_.Row(row).text : std::string();
}

void ParameterGrid::FillParameterNames() {
  const int selector = table_.GetParamValue(image_.bytes, state_.paramVersion, kNameVariantRow);
  for (int r = 0; r < RowCount() && table_.RowExists(r); ++r) {
    const std::string& text = table_.Row(r).text;
    const size_t semi = text.find(';');
    std::string name = text;
    // Selector 0 takes the text before the first ';', any other value the text after it: 'A;B'
    // with selector 1 gives 'B'.
    if (semi != std::string::npos)
      name = selector == 0 ? text.substr(0, semi) : text.substr(semi + 1);
    cells[static_cast<size_t>(r)][0] = name;
  }
}

void ParameterGrid::ShowParameterValue(int row) {
  if (row < 0 || row >= RowCount() || !table_.RowExists(row)) return;
  const ParameterDefinition& d = table_.Row(row);
  std::string& cell = cells[static_cast<size_t>(row)][1];
  if (d.type == '-') {
    cell.clear();
    return;
  }
  const float x =
      ToDisplayValue(table_, image_.bytes, state_.paramVersion, scale_.voltageMultiplicator, row);
  std::string text = FormatValue(d.format, x);
  // On the charger model row the number becomes the model's name and is mirrored into the combo
  // box; a value with no integer gives '?'.
  if (row == ChargerModelRow(state_.paramVersion)) {
    const int index = ModelIndexOf(x);
    text = index < 0 ? "?" : ChargerModelName(index, state_.paramVersion);
    chargerComboText = text;
  }
  if (d.Locked()) text = "(" + text + ")";
  cell = text;
}

void ParameterGrid::ShowAllValues() {
  for (int r = 0; r < RowCount(); ++r) ShowParameterValue(r);
}

bool ParameterGrid::MayEdit(int row, int column) const {
  if (column != 1 || !table_.RowExists(row) || state_.AccessLevel < 5) return false;
  return !DrawnLocked(row);
}

bool ParameterGrid::AcceptsTyping(int row, int column) const {
  return MayEdit(row, column) && table_.Row(row).type != '-';
}

bool ParameterGrid::KeyBlocked(int row) const {
  return !MayEdit(row, 1);
}

bool ParameterGrid::EnterCommitsWithoutEditor(int row) const {
  return table_.RowExists(row) && table_.Row(row).type == '-';
}

bool ParameterGrid::DrawnLocked(int row) const {
  return table_.RowExists(row) && table_.Row(row).Locked() && state_.AccessLevel < 100;
}

void ParameterGrid::Mark() {
  image_[kEditMarkByte] = 255;
  image_.paramsModified = 1;
}

CommitOutcome ParameterGrid::CommitParameterEdit(int row, const std::string& text) {
  CommitOutcome out;
  out.row = row;
  if (row >= RowCount() || !MayEdit(row, 1)) return out;
  const int version = state_.paramVersion;
  const ParameterDefinition& d = table_.Row(row);
  out.oldRaw = table_.GetParamUnadjusted(image_.bytes, row);

  std::string input = text.substr(0, kMaxCommitChars);
  // The cell shows locked values in parentheses and the charger model by its name; taken
  // back unchanged they keep their value instead of turning into 0.
  double number = 0;
  bool known = false;
  if (row == ChargerModelRow(version)) {
    std::string name = Trimmed(input);
    if (name.size() >= 2 && name.front() == '(' && name.back() == ')')
      name = Trimmed(name.substr(1, name.size() - 2));
    for (int k = 0; k < kChargerModelCount && !known; ++k) {
      known = name == ChargerModelName(k, version);
      if (known) number = k;
    }
    if (!known && name == ChargerModelName(kQuora90T4Index, version)) {
      known = true;
      number = kQuora90T4Index;
    }
  }
  if (!known) {
    // One leading '(' is dropped and commas become points, so '(3,5)' parses as 3.5; strtod stops
    // at ')' and gives 0 when no number starts the text.
    const size_t first = input.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos && input[first] == '(') input.erase(first, 1);
    for (char& c : input)
      if (c == ',') c = '.';
    number = std::strtod(input.c_str(), nullptr);
  }

  bool failed = false;
  const char type = d.UpperType();
  // With multiplicator 2.0, typing 24 on a 'V' or 'W' row gives 12, which is then checked against
  // the limits; a zero or non-finite multiplicator fails instead.
  if (type == 'V' || type == 'W') {
    if (!UsableMultiplicator(scale_.voltageMultiplicator))
      failed = true;
    else
      number /= scale_.voltageMultiplicator;
  }
  RawConversion raw;
  if (!failed) {
    // Out-of-range numbers are clamped, not refused: with limits 0..100, 150 becomes 100 and is
    // reported as Maximum.
    if (number < d.minimum) {
      number = d.minimum;
      out.limit = CommitOutcome::Limit::Minimum;
    } else if (number > d.maximum) {
      number = d.maximum;
      out.limit = CommitOutcome::Limit::Maximum;
    } else {
      out.limit = CommitOutcome::Limit::None;
    }
    // Converted before anything is marked, so that a failure leaves the set untouched.
    raw = ConvertToRaw(table_, version, row, number);
    failed = raw.kind == RawConversion::Failed;
  }
  if (failed) {
    out.result = CommitOutcome::Result::Failed;
  } else {
    Mark();
    // A conversion that is neither Stored nor Failed still marks the set but writes no value.
    if (raw.kind == RawConversion::Stored) {
      table_.SetParamUnadjusted(image_.bytes, row, raw.raw);
      out.result = CommitOutcome::Result::Stored;
    } else {
      out.result = CommitOutcome::Result::MarkedOnly;
    }
  }

  // Redrawn on failure too, so the cell shows the value held rather than the rejected text.
  ShowParameterValue(row);
  FillParameterNames();
  out.newRaw = table_.GetParamUnadjusted(image_.bytes, row);

  // Only versions '6' and '7' rescale dependent rows; for others the caller just sees cellCount.
  if (row == CellCountRow(version)) {
    out.cellCount = true;
    if (version == '6' || version == '7')
      out.limitedRows = NumCellChanged(table_, image_.bytes, version, out.oldRaw, out.newRaw);
  }
  return out;
}

ChargerPickOutcome ParameterGrid::CBChargerClick(int index) {
  ChargerPickOutcome out;
  out.index = index;
  const int row = ChargerModelRow(state_.paramVersion);
  if (!MayEdit(row, 1)) return out;
  // The index is written as the row's value without the parsing, scaling and clamping of
  // CommitParameterEdit.
  table_.SetParamValue(image_.bytes, state_.paramVersion, row, index);
  // A new model is an edit like any other: without the mark, opening another set or closing
  // the window would drop it without a question.
  Mark();
  out.stored = true;
  return out;
}

}  // namespace talvena
