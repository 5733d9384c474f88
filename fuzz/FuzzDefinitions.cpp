// Fuzz target: definition files. Decodes and loads any bytes as a definition file, then
// drives every accessor, the scaling and the grid over the table it produced with an image
// made of the same bytes. Nothing may crash or touch memory outside its buffers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/TerminalState.h"
#include "params/CollectingUserInterface.h"
#include "params/DefinitionCodec.h"
#include "params/Parameters.h"

using namespace talvena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  DecodeDefinitionFile(bytes, &error);

  TerminalState state;
  state.paramVersion = '3' + static_cast<int>(size % 5);
  state.AccessLevel = 100;
  CollectingUserInterface ui;
  Parameters params(state, ui);
  params.LoadParameterDefinitionsFromBytes(bytes, "fuzz.SFR");
  if (size == 0) return 0;

  for (int i = 0; i < kImageSize; ++i) params.image[i] = data[static_cast<size_t>(i) % size];
  params.RecalcVoltageMultiplicator();
  params.grid.FillParameterNames();
  for (int r = -1; r <= params.rowCount; ++r) {
    params.GetParamValue(r);
    params.SetParamValue(r, params.GetParamUnadjusted(r) + 1);
    params.SetParamUnadjusted(r, params.ParamAddress(r));
    params.ToDisplayValue(r);
    if (params.RowExists(r)) {
      const ParameterDefinition& d = params.rows[static_cast<size_t>(r)];
      params.ConvertToRaw(r, d.minimum);
      params.ConvertToRaw(r, d.maximum);
    }
    params.grid.ShowParameterValue(r);
    params.grid.AcceptsTyping(r, 1);
    params.grid.DrawnLocked(r);
  }
  // A few edits with texts taken from the input.
  const std::string text(bytes.substr(0, 200));
  for (int r = 0; r < params.rowCount && r < 4; ++r) params.grid.CommitParameterEdit(r, text);
  params.grid.CommitParameterEdit(CellCountRow(state.paramVersion), text.substr(0, 3));
  params.grid.CBChargerClick(data[0]);
  params.NumCellChanged(data[0], data[size - 1]);
  params.grid.DiagTableChange();
  return 0;
}
