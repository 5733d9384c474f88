// Display values and raw values, temperatures, charger models and the voltage multiplicator.

#include <cmath>
#include <span>
#include <string>

#include "params/Parameters.h"

namespace talvena {
namespace {

struct ChargerModel {
  const char* name;
  int voltage;
};

constexpr ChargerModel kChargerModels[kChargerModelCount] = {
    {"QUORA  90V", 72},    {"QUORA  30V", 24},    {"TAL-B*24V/17A", 24}, {"TAL-B 48V/9A", 48},
    {"TAL-A*12V/25A", 12}, {"TAL-B 36V/12A", 36}, {"TAL-C 48V/18A", 48}, {"TAL-C 36V/24A", 36},
    {"TAL-C 24V/35A", 24}, {"TAL-D 24V/8A", 24},  {"TAL-D 24V/10A", 24}, {"TAL-D 24V/10A-Li", 12},
    {"TAL-D 12V/10A", 12}, {"TAL-D 12V/20A", 12},
};
constexpr int kQuora90T4 = 64;

bool NewTemperatureRule(int version) {
  return version >= '6';
}

// trunc(x) as an int, or nullopt when x is NaN, infinite or outside the int range.
std::optional<int> TruncToInt(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const double t = std::trunc(x);
  if (t < -2147483648.0 || t >= 2147483648.0) return std::nullopt;
  return static_cast<int>(t);
}

}  // namespace

// --- temperatures ----------------------------------------------------------------------------

int RawToTemperature(int b, int version) {
  if (b < 95) return -99;
  if (b > 165) return 199;
  if (NewTemperatureRule(version)) return 2 * b - 218;
  const auto r = static_cast<float>(b * 2200.0 / (256 - b));
  const auto t = static_cast<float>(std::sqrt(static_cast<double>(r) * 26.596 - 11471) - 179.25);
  return static_cast<int>(std::trunc(static_cast<double>(t) + 0.5));
}

int TemperatureToRaw(int degrees, int version) {
  if (NewTemperatureRule(version))
    return static_cast<int>((static_cast<int64_t>(degrees) - 26) / 2 + 122);
  const double x = static_cast<double>(degrees) - 25;
  const auto r = static_cast<float>(2000 * (1 + 0.00764 * x + 0.0000166 * x * x));
  const auto y = static_cast<float>(static_cast<double>(r) / (static_cast<double>(r) + 2210) * 256);
  return static_cast<int>(std::trunc(static_cast<double>(y) + 0.5));
}

// --- charger models --------------------------------------------------------------------------

std::string ChargerModelName(int index, int version) {
  if (index == kQuora90T4) return "QUORA 90T4";
  if (index < 0 || index >= kChargerModelCount) return "?";
  if (index == 1 && (version == '3' || version == '4')) return "TAL-B-24V";
  return kChargerModels[index].name;
}

int ChargerModelVoltage(int index) {
  if (index < 0 || index >= kChargerModelCount) return 0;
  return kChargerModels[index].voltage;
}

int Parameters::ChargerModelAddress() const {
  switch (state.paramVersion) {
    case '7':
      return 2;
    case '6':
      return 24;
    default:
      return 25;
  }
}

int Parameters::ChargerModelIndex() const {
  return image.bytes[static_cast<size_t>(ChargerModelAddress())];
}

void Parameters::RecalcVoltageMultiplicator() {
  chargerModel = ChargerModelIndex();
  double cells = GetParamValue(CellCountRow(state.paramVersion));
  if (state.paramVersion == '4') cells = chargerModel == 0 ? 6 : 4;
  if (chargerModel >= kChargerModelCount) {
    chargerModel = 0;
    cells = 6;
  }
  if (cells == 0) cells = 4;
  voltageMultiplicator = (ChargerModelVoltage(chargerModel) * (1.0 / 12)) / cells;
}

void Parameters::NumCellChanged(int oldCells, int newCells) {
  // A count of 0 has nothing to scale from, and scaling to it would zero every voltage for
  // good (the multiplicator takes it as 4 cells anyway); a count that stays scales nothing.
  if (oldCells == 0 || newCells == 0 || oldCells == newCells) return;
  static constexpr int kRows7[] = {6, 7, 8, 9, 10, 11, 12};
  static constexpr int kRows6[] = {10, 11, 12, 13, 14, 15, 2};
  std::span<const int> list;
  if (state.paramVersion == '7') list = kRows7;
  if (state.paramVersion == '6') list = kRows6;
  const double ratio = static_cast<double>(newCells) / oldCells;
  std::string limited;
  for (int row : list) {
    if (!RowExists(row)) continue;
    // The multiplicator changes by the inverse ratio, so a value its field holds keeps what
    // it shows, even beyond the row's limits. Only one the field cannot hold is limited, to
    // the largest value it holds, instead of wrapping around.
    const int fieldMax = rows[static_cast<size_t>(row)].width == 2 ? 0xFFFF : 0xFF;
    const double scaled = std::trunc(GetParamValue(row) * ratio + 0.5);
    if (scaled <= fieldMax) {
      SetParamValue(row, static_cast<int>(scaled));
      continue;
    }
    SetParamValue(row, fieldMax);
    // The name as the grid shows it.
    const std::string& name = row < grid.RowCount() ? grid.cells[static_cast<size_t>(row)][0]
                                                    : rows[static_cast<size_t>(row)].text;
    limited += (limited.empty() ? "" : ", ") + name;
  }
  if (!limited.empty()) ui.ShowStatusText("Maximaler Wert eingestellt: " + limited);
}

// --- scaling ---------------------------------------------------------------------------------

float Parameters::ToDisplayValue(int row) const {
  if (!RowExists(row)) return 0.0f;
  const ParameterDefinition& d = rows[static_cast<size_t>(row)];
  const int raw = GetParamUnadjusted(row);
  switch (d.UpperType()) {
    case 'B':
    case 'S':
      return (static_cast<float>(raw) - d.offset) / d.scale;
    case 'V':
    case 'W': {
      const float units = (static_cast<float>(raw) - d.offset) / d.scale;
      return static_cast<float>(static_cast<double>(units) * voltageMultiplicator);
    }
    case 'K':
      return (static_cast<float>(raw == 0 ? 256 : raw) - d.offset) / d.scale;
    case 'T':
      return static_cast<float>(RawToTemperature(raw & 0xFF, state.paramVersion));
    default:
      return 0.0f;
  }
}

Parameters::RawConversion Parameters::ConvertToRaw(int row, double value) const {
  RawConversion out;
  if (!RowExists(row)) return out;
  const ParameterDefinition& d = rows[static_cast<size_t>(row)];
  const char type = d.UpperType();
  if (type == 'B' || type == 'S' || type == 'V' || type == 'W' || type == 'K') {
    const std::optional<int> r = TruncToInt(value * d.scale + d.offset + 0.5);
    if (!r) {
      out.kind = RawConversion::Failed;
      return out;
    }
    out.kind = RawConversion::Stored;
    out.raw = (type == 'K' && *r == 256) ? 0 : *r;
  } else if (type == 'T') {
    const std::optional<int> degrees = TruncToInt(value);
    if (!degrees) {
      out.kind = RawConversion::Failed;
      return out;
    }
    out.kind = RawConversion::Stored;
    out.raw = TemperatureToRaw(*degrees, state.paramVersion) & 0xFF;
  }
  return out;
}

std::optional<int> Parameters::ToRawValue(int row, double value) const {
  const RawConversion c = ConvertToRaw(row, value);
  if (c.kind != RawConversion::Stored) return std::nullopt;
  return c.raw;
}

}  // namespace talvena
