#include "core/TerminalState.h"
#include "core/AtomicFile.h"
#include "params/CollectingUserInterface.h"
#include "params/DefinitionCodec.h"
#include "params/Parameters.h"

namespace talvena {

DefinitionCheck CheckDefinitionFile(std::string_view stored, const std::string& path) {
  TerminalState state;
  CollectingUserInterface ui;
  Parameters params(state, ui);
  DefinitionCheck check;
  check.loaded = params.LoadParameterDefinitionsFromBytes(stored, path) == 0;
  check.messages = std::move(ui.messages);
  return check;
}

bool WriteCheckedDefinitionFile(std::string_view source, const std::string& outPath,
                                std::vector<std::string>* problems) {
  std::string error;
  const std::optional<std::string> stored = EncodeDefinitionSource(source, &error);
  if (!stored) {
    problems->push_back(error);
    return false;
  }
  DefinitionCheck check = CheckDefinitionFile(*stored, outPath);
  if (!check.loaded || !check.messages.empty()) {
    *problems = std::move(check.messages);
    if (problems->empty()) problems->push_back("does not load");
    return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(stored->data());
  if (!WriteFileAtomically(outPath, {bytes, stored->size()}, &error)) {
    problems->push_back(outPath + ": " + error);
    return false;
  }
  return true;
}

}  // namespace talvena
