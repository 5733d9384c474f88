// Fuzz target: parameter files. Decodes any bytes as a .par file the way Open does (with the
// shipped definition files), then shows and converts what was accepted.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/TerminalState.h"
#include "params/DefinitionFile.h"
#include "params/ParameterFiles.h"
#include "params/ParameterGrid.h"
#include "params/Scaling.h"

using namespace talvena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LoadOutcome load = DecodeParameterFile(std::span<const uint8_t>(data, size), "fuzz.par");
  if (!load.Accepted()) return 0;

  TerminalState state;
  state.AccessLevel = 5;
  state.paramVersion = load.version;
  ParameterImage image;
  image.bytes = load.image;
  image.imageVersion = load.version;
  image.paramsLoaded = 1;
  DefinitionTable table = LoadDefinitionFile(TALVENA_BIN_DIR "/", load.version, {}).table;
  VoltageScale scale = RecalcVoltageMultiplicator(table, image.bytes, state.paramVersion);
  ParameterGrid grid(table, image, scale, state);
  grid.SetRowCount(table.rowCount);
  grid.ShowAllValues();
  grid.FillParameterNames();
  // Converted twice, as far as the versions go.
  for (int step = 0; step < 2 && state.paramVersion >= '3' && state.paramVersion < '5'; ++step) {
    FillConversionDefaults(image.bytes, state.paramVersion);
    ++state.paramVersion;
    table = LoadDefinitionFile(TALVENA_BIN_DIR "/", state.paramVersion, table).table;
    scale = RecalcVoltageMultiplicator(table, image.bytes, state.paramVersion);
    grid.SetRowCount(table.rowCount);
    grid.ShowAllValues();
  }
  StoreBlockCheck(image);
  BlockCheckValid(image);
  return 0;
}
