#pragma once
// Display values and raw values of the parameters, the temperature rule, the charger models
// and the voltage multiplicator that 'V' and 'W' values are shown multiplied by.

#include <optional>
#include <string>
#include <vector>

#include "params/DefinitionTable.h"

namespace talvena {

// --- temperatures ----------------------------------------------------------------------------
// The rule of 'T' parameters and of the live display, by parameter version.
int RawToTemperature(int b, int version);
int TemperatureToRaw(int degrees, int version);

// --- charger models --------------------------------------------------------------------------
constexpr int kChargerModelCount = 14;
// Name of a charger model index 0..255 ("QUORA 90T4" for 64, "?" beyond the list).
std::string ChargerModelName(int index, int version);
// Nominal voltage of list entry 0..13.
int ChargerModelVoltage(int index);
// Image byte of the charger model: 2 under '7', 24 under '6', 25 under '3'..'5'.
int ChargerModelAddress(int version);
int ChargerModelIndex(const ImageBytes& image, int version);

// --- the voltage multiplicator -----------------------------------------------------------------
struct VoltageScale {
  int chargerModel = 0;  // the model index the multiplicator was computed for
  double voltageMultiplicator = 1.0;
  bool operator==(const VoltageScale&) const = default;
};
// The charger model and the multiplicator of the set in `image`: nominal voltage / 12 per
// cell of the cell-count parameter ('4': 6 cells for model 0, else 4; a model beyond the list
// counts as model 0 with 6 cells; 0 cells count as 4).
VoltageScale RecalcVoltageMultiplicator(const DefinitionTable& table, const ImageBytes& image,
                                        int version);
// The image bytes RecalcVoltageMultiplicator reads are all in `known`.
bool ScaleBytesKnown(const DefinitionTable& table, const std::bitset<kImageSize>& known,
                     int version);

// --- values ------------------------------------------------------------------------------------
// The value of a row in display units, from its raw value (GetParamUnadjusted); 'V' and 'W'
// are multiplied by `multiplicator`. 0 for rows without a value.
float ToDisplayValue(const DefinitionTable& table, const ImageBytes& image, int version,
                     double multiplicator, int row);

struct RawConversion {
  enum Kind { Stored, Nothing, Failed } kind = Nothing;
  int raw = 0;
};
// The raw value of a display value that was already divided by the multiplicator where that
// applies and clamped to the row's limits. `Nothing` for '-' rows and unknown type letters
// (nothing is stored), `Failed` when the value has no raw form (NaN, infinite, beyond the
// int range).
RawConversion ConvertToRaw(const DefinitionTable& table, int version, int row, double value);
// The same without the reason: nullopt when nothing is stored.
std::optional<int> ToRawValue(const DefinitionTable& table, int version, int row, double value);

// Rescales the cell-dependent rows after the cell count changed from `oldCells` to
// `newCells` ('7': rows 6..12; '6': rows 10..15 and 2; other versions none), so that each
// keeps the value it shows. Returns the rows whose field cannot hold the rescaled value and
// that were limited to the largest value it holds.
std::vector<int> NumCellChanged(const DefinitionTable& table, ImageBytes& image, int version,
                                int oldCells, int newCells);

}  // namespace talvena
