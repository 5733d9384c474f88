#pragma once
// Shared pieces of the parameters tests: definitions built in memory, and the definition
// table, image, multiplicator and grid model as the terminal holds them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/TerminalState.h"
#include "params/DefinitionCodec.h"
#include "params/DefinitionFile.h"
#include "params/ParFile.h"
#include "params/ParameterGrid.h"
#include "params/Scaling.h"
#include "tests/support/DefinitionRows.h"
#include "tests/support/TempDir.h"

namespace talvena::testing {

// The image of a .par file on disk; a failed expectation when the file does not decode.
inline ImageBytes DecodedParFile(const std::string& path) {
  const std::string bytes = ReadFile(path);
  ImageBytes image{};
  EXPECT_EQ(DecodeParFile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, image),
            ParDecodeStatus::Ok);
  return image;
}

class ParamsTest : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "/opt/t/SET-PAR37.SFR";

  TerminalState state;
  DefinitionTable table;
  ParameterImage image;
  VoltageScale scale;
  ParameterGrid grid{table, image, scale, state};
  DefinitionLoadOutcome loaded;  // the last load

  // Takes a load as the terminal does: the table, and on success the grid's rows and names.
  // 0 when it loaded (LoadParameterDefinitions' result).
  int Take(DefinitionLoadOutcome outcome) {
    loaded = std::move(outcome);
    table = loaded.table;
    if (loaded.Loaded()) {
      grid.SetRowCount(table.rowCount);
      grid.FillParameterNames();
    }
    return loaded.Loaded() ? 0 : 1;
  }
  // Loads the stored bytes of a definition file for `version` (the one in use).
  int Load(const std::string& stored, int version = '6') {
    return Take(LoadDefinitionBytes(stored, kPath, version, table));
  }
  // Loads the rows (header added) as the definitions in use. Version '6' by default, whose
  // charger model row (24) the short tables do not reach.
  int Define(const std::vector<std::string>& rows, int version = '6') {
    std::vector<std::string> lines{HeaderLine(static_cast<int>(rows.size()))};
    lines.insert(lines.end(), rows.begin(), rows.end());
    state.paramVersion = version;
    return Load(EncodeLines(lines), version);
  }
  // What the loader reports of the last load, in order.
  std::vector<std::string> Messages() const { return DefinitionMessages(loaded); }

  int Raw(int row) const { return table.GetParamUnadjusted(image.bytes, row); }
  void SetRaw(int row, int value) { table.SetParamUnadjusted(image.bytes, row, value); }
  int Value(int row) const { return table.GetParamValue(image.bytes, state.paramVersion, row); }
  void SetValue(int row, int value) {
    table.SetParamValue(image.bytes, state.paramVersion, row, value);
  }
  int Address(int row) const { return table.ParamAddress(state.paramVersion, row); }
  void Recalc() { scale = RecalcVoltageMultiplicator(table, image.bytes, state.paramVersion); }
  float Shown(int row) const {
    return ToDisplayValue(table, image.bytes, state.paramVersion, scale.voltageMultiplicator, row);
  }
  RawConversion Convert(int row, double value) const {
    return ConvertToRaw(table, state.paramVersion, row, value);
  }
  std::optional<int> ToRaw(int row, double value) const {
    return ToRawValue(table, state.paramVersion, row, value);
  }
  std::vector<int> CellsChanged(int oldCells, int newCells) {
    return NumCellChanged(table, image.bytes, state.paramVersion, oldCells, newCells);
  }
};

}  // namespace talvena::testing
