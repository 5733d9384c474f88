// Fuzz target: parameter files. Loads any bytes as a .par file the way Open does (with the
// shipped definition files), then shows and converts what was accepted.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/TerminalState.h"
#include "output/EventLog.h"
#include "params/CollectingUserInterface.h"
#include "params/ParFile.h"
#include "params/ParameterFiles.h"
#include "params/Parameters.h"

using namespace talvena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  ImageBytes image{};
  DecodeParFile(file, image);

  TerminalState state;
  state.exeDir = TALVENA_BIN_DIR "/";
  state.AccessLevel = 5;
  CollectingUserInterface ui;
  Parameters params(state, ui);
  EventLog log(state, ui, "/dev/null");
  ParameterFiles files(params, state, ui, log, nullptr);
  files.logEvents = false;

  files.LoadParameterBytes(file, "fuzz.par");
  files.ShowParameters(params.image.paramsLoaded, params.rowCount);
  params.grid.FillParameterNames();
  files.Converttolastversion1Click();
  files.Converttolastversion1Click();
  StoreBlockCheck(params.image);
  BlockCheckValid(params.image);
  return 0;
}
