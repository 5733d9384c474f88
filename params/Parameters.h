#pragma once
// The parameters subsystem object: definition table and header, the parameter image,
// value scaling with the voltage multiplicator, and the model of the parameter grid.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/TerminalState.h"
#include "core/UserInterface.h"
#include "params/ParameterDefinitions.h"
#include "params/ParameterGrid.h"
#include "params/ParameterImage.h"

namespace talvena {

class Parameters {
 public:
  Parameters(TerminalState& state, UserInterface& ui);

  // --- definitions -------------------------------------------------------------------------
  DefinitionHeader header;
  std::array<ParameterDefinition, kMaxParameterRows> rows{};
  int rowCount = 0;
  // Version whose file the table was last loaded from without failure; 0 before that.
  int definitionsVersion = 0;

  // Loads exeDir + DefinitionFileName(version). 0 on success, 1 on failure (the message was
  // shown). A damaged line shows its message and closes the main window.
  int LoadParameterDefinitions(int version);
  // The same on the stored bytes of a definition file; `path` names it in the messages.
  int LoadParameterDefinitionsFromBytes(std::string_view stored, const std::string& path);
  bool RowExists(int row) const { return row >= 0 && row < rowCount; }

  // Accessors by row number. Unadjusted: the stored position. Adjusted (GetParamValue,
  // SetParamValue, ParamAddress): one byte further on for rows other than 0 under '3'..'5',
  // except the named rows (18, CellCountRow, ChargerModelRow): they use their stored
  // positions, which the definition files set to bytes 18, 23 and 25, where sets of those
  // versions keep them.
  // A row outside the table, or a position outside the image, reads 0 and writes nothing.
  int GetParamUnadjusted(int row) const;
  void SetParamUnadjusted(int row, int value);
  int GetParamValue(int row) const;
  void SetParamValue(int row, int value);
  int ParamAddress(int row) const;

  // --- image -------------------------------------------------------------------------------
  ParameterImage image;

  // --- scaling -----------------------------------------------------------------------------
  double voltageMultiplicator = 1.0;
  int chargerModel = 0;

  float ToDisplayValue(int row) const;
  // nullopt for '-' rows and unknown type letters (nothing is stored), and when the value
  // has no raw form (NaN, infinite, beyond the int range).
  std::optional<int> ToRawValue(int row, double value) const;
  struct RawConversion {
    enum Kind { Stored, Nothing, Failed } kind = Nothing;
    int raw = 0;
  };
  // ToRawValue with the reason when there is no raw value: `Nothing` for rows without a
  // value, `Failed` for an arithmetic failure.
  RawConversion ConvertToRaw(int row, double value) const;
  // Image byte of the charger model: 2 under '7', 24 under '6', 25 under '3'..'5'.
  int ChargerModelAddress() const;
  int ChargerModelIndex() const;
  void RecalcVoltageMultiplicator();
  void NumCellChanged(int oldCells, int newCells);

  // --- grid --------------------------------------------------------------------------------
  ParameterGrid grid;

  TerminalState& state;
  UserInterface& ui;

 private:
  int AdjustedPosition(int row) const;
  int ReadAt(int position, int width) const;
  void WriteAt(int position, int width, int value);
  void ParseRow(int row, std::string line, int32_t& position);
  void ReportRowError(int line, int code);
  int DamagedFile(const std::string& path);
};

// Temperature rule of 'T' parameters and of the live display, by parameter version.
int RawToTemperature(int b, int version);
int TemperatureToRaw(int degrees, int version);

constexpr int kChargerModelCount = 14;
// Name of a charger model index 0..255 ("QUORA 90T4" for 64, "?" beyond the list).
std::string ChargerModelName(int index, int version);
// Nominal voltage of list entry 0..13.
int ChargerModelVoltage(int index);

}  // namespace talvena
