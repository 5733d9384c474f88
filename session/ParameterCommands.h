#pragma once
// The command layer of the parameter definitions and the parameter grid: loading the
// definitions of a version with the loader's messages, the common refresh of the grid, and
// an edit committed in it, with what the person sees of each.

#include <optional>
#include <string>

#include "params/DefinitionFile.h"
#include "params/ParameterGrid.h"

namespace talvena {

struct Terminal;

class ParameterCommands {
 public:
  explicit ParameterCommands(Terminal& t) : t_(t) {}

  // Loads exeDir + DefinitionFileName(version) and takes the table; each problem and a
  // refusal is shown in a message box, in order. On success the grid gets its rows and
  // names. A damaged file closes the main window: the program cannot go on with it.
  // Loaded() is LoadParameterDefinitions' result 0.
  DefinitionLoadOutcome LoadParameterDefinitions(int version);
  // How the last load of definitions went, whoever asked for it; nullopt before the first.
  std::optional<DefinitionLoadOutcome> lastLoad;

  // DiagTableChange, the page-change handler and common refresh: the values (when the
  // Parameters page is active), the names, UpdateControls.
  void DiagTableChange();

  // Enter in the value column: the edit, then its status text and beep, the title, and after
  // the cell count the multiplicator and the whole grid.
  CommitOutcome CommitParameterEdit(int row, const std::string& text);
  // A model picked in the charger combo box.
  ChargerPickOutcome CBChargerClick(int index);

 private:
  Terminal& t_;
};

}  // namespace talvena
