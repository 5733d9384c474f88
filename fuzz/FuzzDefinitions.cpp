// Fuzz target: definition files. Decodes and parses any bytes as a definition file, then
// drives every accessor, the scaling and the grid over the table it produced with an image
// made of the same bytes. Nothing may crash or touch memory outside its buffers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/TerminalState.h"
#include "params/DefinitionCodec.h"
#include "params/DefinitionFile.h"
#include "params/ParameterGrid.h"
#include "params/Scaling.h"

using namespace talvena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  DecodeDefinitionFile(bytes, &error);

  TerminalState state;
  state.paramVersion = '3' + static_cast<int>(size % 5);
  state.AccessLevel = 100;
  const int version = state.paramVersion;
  const DefinitionLoadOutcome load =
      LoadDefinitionBytes(bytes, "fuzz.SFR", version, DefinitionTable{});
  DefinitionMessages(load);
  const DefinitionTable& table = load.table;
  if (size == 0) return 0;

  ParameterImage image;
  for (int i = 0; i < kImageSize; ++i) image[i] = data[static_cast<size_t>(i) % size];
  VoltageScale scale = RecalcVoltageMultiplicator(table, image.bytes, version);
  ParameterGrid grid(table, image, scale, state);
  grid.SetRowCount(table.rowCount);
  grid.FillParameterNames();
  for (int r = -1; r <= table.rowCount; ++r) {
    table.GetParamValue(image.bytes, version, r);
    table.SetParamValue(image.bytes, version, r, table.GetParamUnadjusted(image.bytes, r) + 1);
    table.SetParamUnadjusted(image.bytes, r, table.ParamAddress(version, r));
    ToDisplayValue(table, image.bytes, version, scale.voltageMultiplicator, r);
    if (table.RowExists(r)) {
      ConvertToRaw(table, version, r, table.Row(r).minimum);
      ConvertToRaw(table, version, r, table.Row(r).maximum);
    }
    grid.ShowParameterValue(r);
    grid.AcceptsTyping(r, 1);
    grid.DrawnLocked(r);
  }
  // A few edits with texts taken from the input.
  const std::string text(bytes.substr(0, 200));
  for (int r = 0; r < table.rowCount && r < 4; ++r) grid.CommitParameterEdit(r, text);
  grid.CommitParameterEdit(CellCountRow(version), text.substr(0, 3));
  grid.CBChargerClick(data[0]);
  NumCellChanged(table, image.bytes, version, data[0], data[size - 1]);
  scale = RecalcVoltageMultiplicator(table, image.bytes, version);
  grid.ShowAllValues();
  return 0;
}
