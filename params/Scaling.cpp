/*
 * Converts parameter bytes between raw and display form and works out the voltage multiplicator
 * from the charger model byte and the cell-count row. RecalcVoltageMultiplicator yields the factor
 * that ToDisplayValue applies to 'V' and 'W' rows; ConvertToRaw goes back from a value already
 * divided by it. Temperatures follow one of two rules chosen by the parameter version, and
 * NumCellChanged rescales the cell-dependent rows so that their shown values stay put when the
 * cell count, and with it the multiplicator, changes.
 */
#include "params/Scaling.h"

#include <cmath>
#include <cstdint>
#include <span>

namespace talvena {
namespace {

struct ChargerModel {
  const char* name;
  int voltage;
};

// Indexed by the charger model byte; exactly kChargerModelCount entries, so 13 is the last index
// ChargerModelVoltage and ChargerModelName look up here.
constexpr ChargerModel kChargerModels[kChargerModelCount] = {
    {"QUORA  90V", 72},    {"QUORA  30V", 24},    {"TAL-B*24V/17A", 24}, {"TAL-B 48V/9A", 48},
    {"TAL-A*12V/25A", 12}, {"TAL-B 36V/12A", 36}, {"TAL-C 48V/18A", 48}, {"TAL-C 36V/24A", 36},
    {"TAL-C 24V/35A", 24}, {"TAL-D 24V/8A", 24},  {"TAL-D 24V/10A", 24}, {"TAL-D 24V/10A-Li", 12},
    {"TAL-D 12V/10A", 12}, {"TAL-D 12V/20A", 12},
};
// A model byte beyond the table that still has a name of its own; ChargerModelVoltage gives it 0
// and RecalcVoltageMultiplicator treats it as model 0.
constexpr int kQuora90T4 = 64;

// Versions '6' and above use the linear rule, earlier versions the curve in RawToTemperature and
// TemperatureToRaw.
bool NewTemperatureRule(int version) {
  return version >= '6';
}

// trunc(x) as an int, or nullopt when x is NaN, infinite or outside the int range.
std::optional<int> TruncToInt(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const double t = std::trunc(x);
  // The range test is on the truncated value, so 2147483647.9 still passes as 2147483647.
  if (t < -2147483648.0 || t >= 2147483648.0) return std::nullopt;
  return static_cast<int>(t);
}

}  // namespace

// --- temperatures ----------------------------------------------------------------------------

int RawToTemperature(int b, int version) {
  // Raw bytes outside 95..165 read as the fixed values -99 and 199 under both rules.
  if (b < 95) return -99;
  if (b > 165) return 199;
  // Linear rule: b = 122 gives 2 * 122 - 218 = 26 degrees.
  if (NewTemperatureRule(version)) return 2 * b - 218;
  const auto r = static_cast<float>(b * 2200.0 / (256 - b));
  const auto t = static_cast<float>(std::sqrt(static_cast<double>(r) * 26.596 - 11471) - 179.25);
  // Adding 0.5 before truncating rounds to the nearest whole degree.
  return static_cast<int>(std::trunc(static_cast<double>(t) + 0.5));
}

int TemperatureToRaw(int degrees, int version) {
  // Inverse of the linear rule, 26 degrees giving 122; the int64 keeps degrees - 26 from
  // overflowing, and the division truncates, so 27 degrees also gives 122.
  if (NewTemperatureRule(version))
    return static_cast<int>((static_cast<int64_t>(degrees) - 26) / 2 + 122);
  const double x = static_cast<double>(degrees) - 25;
  const auto r = static_cast<float>(2000 * (1 + 0.00764 * x + 0.0000166 * x * x));
  const auto y = static_cast<float>(static_cast<double>(r) / (static_cast<double>(r) + 2210) * 256);
  return static_cast<int>(std::trunc(static_cast<double>(y) + 0.5));
}

// --- charger models --------------------------------------------------------------------------

std::string ChargerModelName(int index, int version) {
  // Checked before the range test, since 64 lies beyond the list.
  if (index == kQuora90T4) return "QUORA 90T4";
  if (index < 0 || index >= kChargerModelCount) return "?";
  // Under versions '3' and '4' entry 1 carries a different name.
  if (index == 1 && (version == '3' || version == '4')) return "TAL-B-24V";
  return kChargerModels[index].name;
}

int ChargerModelVoltage(int index) {
  if (index < 0 || index >= kChargerModelCount) return 0;
  return kChargerModels[index].voltage;
}

int ChargerModelAddress(int version) {
  switch (version) {
    case '7':
      return 2;
    case '6':
      return 24;
    default:
      return 25;
  }
}

int ChargerModelIndex(const ImageBytes& image, int version) {
  return image[static_cast<size_t>(ChargerModelAddress(version))];
}

// --- the voltage multiplicator -----------------------------------------------------------------

VoltageScale RecalcVoltageMultiplicator(const DefinitionTable& table, const ImageBytes& image,
                                        int version) {
  VoltageScale s;
  s.chargerModel = ChargerModelIndex(image, version);
  double cells = table.GetParamValue(image, version, CellCountRow(version));
  // Version '4' ignores the cell-count row: 6 cells for model 0, 4 for every other model.
  if (version == '4') cells = s.chargerModel == 0 ? 6 : 4;
  // Comes after the '4' override, so a model beyond the list resets to model 0 with 6 cells under
  // any version.
  if (s.chargerModel >= kChargerModelCount) {
    s.chargerModel = 0;
    cells = 6;
  }
  if (cells == 0) cells = 4;
  // Example: model 3 (48 V) with 4 cells gives 48 / 12 / 4 = 1.0.
  s.voltageMultiplicator = (ChargerModelVoltage(s.chargerModel) * (1.0 / 12)) / cells;
  return s;
}

bool ScaleBytesKnown(const DefinitionTable& table, const std::bitset<kImageSize>& known,
                     int version) {
  // Under '4' the cell count follows from the model alone, so only the model byte has to be known.
  return known[static_cast<size_t>(ChargerModelAddress(version))] &&
         (version == '4' || table.Covers(known, version, CellCountRow(version)));
}

// --- values ------------------------------------------------------------------------------------

float ToDisplayValue(const DefinitionTable& table, const ImageBytes& image, int version,
                     double multiplicator, int row) {
  if (!table.RowExists(row)) return 0.0f;
  const ParameterDefinition& d = table.Row(row);
  const int raw = table.GetParamUnadjusted(image, row);
  switch (d.UpperType()) {
    case 'B':
    case 'S':
      // Example: raw 136 with offset 0 and scale 10 shows 13.6.
      return (static_cast<float>(raw) - d.offset) / d.scale;
    case 'V':
    case 'W': {
      const float units = (static_cast<float>(raw) - d.offset) / d.scale;
      return static_cast<float>(static_cast<double>(units) * multiplicator);
    }
    case 'K':
      // A raw 0 stands for 256 in 'K' rows; ConvertToRaw maps 256 back to 0.
      return (static_cast<float>(raw == 0 ? 256 : raw) - d.offset) / d.scale;
    case 'T':
      // Only the low byte enters the temperature rule.
      return static_cast<float>(RawToTemperature(raw & 0xFF, version));
    default:
      return 0.0f;
  }
}

RawConversion ConvertToRaw(const DefinitionTable& table, int version, int row, double value) {
  RawConversion out;
  // A row outside the table, a '-' row and an unknown type letter all leave the kind at Nothing.
  if (!table.RowExists(row)) return out;
  const ParameterDefinition& d = table.Row(row);
  const char type = d.UpperType();
  if (type == 'B' || type == 'S' || type == 'V' || type == 'W' || type == 'K') {
    // Adding 0.5 and truncating rounds: 13.56 with scale 10 and offset 0 gives 136.1, raw 136.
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
    // Masked to a byte, since the linear rule can go outside 0..255 for extreme degrees.
    out.raw = TemperatureToRaw(*degrees, version) & 0xFF;
  }
  return out;
}

std::optional<int> ToRawValue(const DefinitionTable& table, int version, int row, double value) {
  const RawConversion c = ConvertToRaw(table, version, row, value);
  if (c.kind != RawConversion::Stored) return std::nullopt;
  return c.raw;
}

std::vector<int> NumCellChanged(const DefinitionTable& table, ImageBytes& image, int version,
                                int oldCells, int newCells) {
  std::vector<int> limited;
  // A count of 0 has nothing to scale from, and scaling to it would zero every voltage for
  // good (the multiplicator takes it as 4 cells anyway); a count that stays scales nothing.
  if (oldCells == 0 || newCells == 0 || oldCells == newCells) return limited;
  // Cell-dependent rows by version; any other version leaves the span empty and nothing is
  // rescaled.
  static constexpr int kRows7[] = {6, 7, 8, 9, 10, 11, 12};
  static constexpr int kRows6[] = {10, 11, 12, 13, 14, 15, 2};
  std::span<const int> list;
  if (version == '7') list = kRows7;
  if (version == '6') list = kRows6;
  // Example: 4 cells to 6 gives 1.5; a one-byte value 100 becomes 150, while 200 would become 300,
  // is set to 255 and is reported.
  const double ratio = static_cast<double>(newCells) / oldCells;
  for (int row : list) {
    if (!table.RowExists(row)) continue;
    // The multiplicator changes by the inverse ratio, so a value its field holds keeps what
    // it shows, even beyond the row's limits. Only one the field cannot hold is limited, to
    // the largest value it holds, instead of wrapping around.
    const int fieldMax = table.Row(row).width == 2 ? 0xFFFF : 0xFF;
    const double scaled = std::trunc(table.GetParamValue(image, version, row) * ratio + 0.5);
    if (scaled <= fieldMax) {
      table.SetParamValue(image, version, row, static_cast<int>(scaled));
      continue;
    }
    table.SetParamValue(image, version, row, fieldMax);
    limited.push_back(row);
  }
  return limited;
}

}  // namespace talvena
