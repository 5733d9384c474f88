#include "core/TerminalState.h"
#include "params/CollectingUserInterface.h"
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

}  // namespace talvena
