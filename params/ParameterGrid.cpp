#include "params/ParameterGrid.h"

#include <cmath>
#include <cstdlib>

#include "core/Texts.h"
#include "params/Parameters.h"

namespace talvena {
namespace {

constexpr size_t kMaxCommitChars = 127;
constexpr int kQuora90T4Index = 64;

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
  if (!std::isfinite(x) || std::fabs(x) >= 2147483648.0f) return -1;
  return static_cast<int>(std::trunc(x)) & 0xFF;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

ParameterGrid::ParameterGrid(Parameters& params, TerminalState& state, UserInterface& ui)
    : params_(params), state_(state), ui_(ui) {}

void ParameterGrid::SetRowCount(int rows) {
  cells.resize(static_cast<size_t>(rows < 0 ? 0 : rows));
}

void ParameterGrid::FillParameterNames() {
  const int selector = params_.GetParamValue(kNameVariantRow);
  for (int r = 0; r < RowCount() && params_.RowExists(r); ++r) {
    const std::string& text = params_.rows[static_cast<size_t>(r)].text;
    const size_t semi = text.find(';');
    std::string name = text;
    if (semi != std::string::npos)
      name = selector == 0 ? text.substr(0, semi) : text.substr(semi + 1);
    cells[static_cast<size_t>(r)][0] = name;
  }
}

void ParameterGrid::ShowParameterValue(int row) {
  if (row < 0 || row >= RowCount() || !params_.RowExists(row)) return;
  const ParameterDefinition& d = params_.rows[static_cast<size_t>(row)];
  std::string& cell = cells[static_cast<size_t>(row)][1];
  if (d.type == '-') {
    cell.clear();
    return;
  }
  const float x = params_.ToDisplayValue(row);
  std::string text = FormatValue(d.format, x);
  if (row == ChargerModelRow(state_.paramVersion)) {
    const int index = ModelIndexOf(x);
    text = index < 0 ? "?" : ChargerModelName(index, state_.paramVersion);
    chargerComboText = text;
  }
  if (d.Locked()) text = "(" + text + ")";
  cell = text;
}

void ParameterGrid::DiagTableChange() {
  if (ui_.ActivePage() == Page::Parameters)
    for (int r = 0; r < RowCount(); ++r) ShowParameterValue(r);
  FillParameterNames();
  ui_.UpdateControls();
  ui_.RepaintParameters();
}

bool ParameterGrid::MayEdit(int row, int column) const {
  if (column != 1 || !params_.RowExists(row) || state_.AccessLevel < 5) return false;
  return !DrawnLocked(row);
}

bool ParameterGrid::AcceptsTyping(int row, int column) const {
  return MayEdit(row, column) && params_.rows[static_cast<size_t>(row)].type != '-';
}

bool ParameterGrid::KeyBlocked(int row) const {
  return !MayEdit(row, 1);
}

bool ParameterGrid::EnterCommitsWithoutEditor(int row) const {
  return params_.RowExists(row) && params_.rows[static_cast<size_t>(row)].type == '-';
}

bool ParameterGrid::DrawnLocked(int row) const {
  return params_.RowExists(row) && params_.rows[static_cast<size_t>(row)].Locked() &&
         state_.AccessLevel < 100;
}

void ParameterGrid::CommitParameterEdit(int row, const std::string& text) {
  if (row >= RowCount() || !MayEdit(row, 1)) return;
  const ParameterDefinition& d = params_.rows[static_cast<size_t>(row)];
  const int oldRaw = params_.GetParamUnadjusted(row);

  std::string input = text.substr(0, kMaxCommitChars);
  // The cell shows locked values in parentheses and the charger model by its name; taken
  // back unchanged they keep their value instead of turning into 0.
  double number = 0;
  bool known = false;
  if (row == ChargerModelRow(state_.paramVersion)) {
    std::string name = Trimmed(input);
    if (name.size() >= 2 && name.front() == '(' && name.back() == ')')
      name = Trimmed(name.substr(1, name.size() - 2));
    for (int k = 0; k < kChargerModelCount && !known; ++k) {
      known = name == ChargerModelName(k, state_.paramVersion);
      if (known) number = k;
    }
    if (!known && name == ChargerModelName(kQuora90T4Index, state_.paramVersion)) {
      known = true;
      number = kQuora90T4Index;
    }
  }
  if (!known) {
    const size_t first = input.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos && input[first] == '(') input.erase(first, 1);
    for (char& c : input)
      if (c == ',') c = '.';
    number = std::strtod(input.c_str(), nullptr);
  }

  bool failed = false;
  const char type = d.UpperType();
  if (type == 'V' || type == 'W') {
    if (params_.voltageMultiplicator == 0.0 || !std::isfinite(params_.voltageMultiplicator))
      failed = true;
    else
      number /= params_.voltageMultiplicator;
  }
  Parameters::RawConversion raw;
  if (!failed) {
    if (number < d.minimum) {
      number = d.minimum;
      ui_.ShowStatusText("Minimaler Wert eingestellt");
      ui_.Beep();
    } else if (number > d.maximum) {
      number = d.maximum;
      ui_.ShowStatusText("Maximaler Wert eingestellt");
      ui_.Beep();
    } else {
      ui_.ShowStatusText("");
    }
    // Converted before anything is marked, so that a failure leaves the set untouched.
    raw = params_.ConvertToRaw(row, number);
    failed = raw.kind == Parameters::RawConversion::Failed;
  }
  if (failed) {
    ui_.ShowStatusText("Falsche Nummer");
  } else {
    params_.image[kEditMarkByte] = 255;
    params_.image.paramsModified = 1;
    ui_.UpdateTitle();
    if (raw.kind == Parameters::RawConversion::Stored) params_.SetParamUnadjusted(row, raw.raw);
  }

  ShowParameterValue(row);
  FillParameterNames();
  ui_.RepaintParameters();

  if (row == CellCountRow(state_.paramVersion)) {
    if (state_.paramVersion == '6' || state_.paramVersion == '7')
      params_.NumCellChanged(oldRaw, params_.GetParamUnadjusted(row));
    params_.RecalcVoltageMultiplicator();
    DiagTableChange();
  }
}

void ParameterGrid::CBChargerClick(int index) {
  const int row = ChargerModelRow(state_.paramVersion);
  if (!MayEdit(row, 1)) return;
  params_.SetParamValue(row, index);
  // A new model is an edit like any other: without the mark, opening another set or closing
  // the window would drop it without a question.
  params_.image[kEditMarkByte] = 255;
  params_.image.paramsModified = 1;
  ui_.UpdateTitle();
  params_.RecalcVoltageMultiplicator();
  if (!std::isfinite(params_.voltageMultiplicator) || params_.voltageMultiplicator == 0.0) {
    const int cellRow = CellCountRow(state_.paramVersion);
    const std::string name =
        cellRow >= 0 && cellRow < RowCount() ? cells[static_cast<size_t>(cellRow)][0] : "";
    ui_.MessageBox("Falsche parameter " + name);
  }
  DiagTableChange();
}

}  // namespace talvena
