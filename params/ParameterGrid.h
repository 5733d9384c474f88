#pragma once
// Model of the parameter grid ParString: names in column 0, values in display units in
// column 1, and the editing rules. The widget mirrors the cells and forwards keys here; what
// an edit shows beyond the cells (status text, beep, title) the caller takes from the
// outcome.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/TerminalState.h"
#include "params/DefinitionTable.h"
#include "params/ParameterImage.h"
#include "params/Scaling.h"

namespace talvena {

// What committing a typed value did.
struct CommitOutcome {
  enum class Result {
    Refused,     // the access rule says no: nothing changed
    Stored,      // the raw value is in the image, the set is marked
    MarkedOnly,  // a row without a value: the set is marked, nothing stored
    Failed,      // an arithmetic failure ("Falsche Nummer"): nothing changed
  };
  enum class Limit { None, Minimum, Maximum };
  Result result = Result::Refused;
  // How the number met the row's limits; nullopt when it never got that far (a failure of
  // the multiplicator before it).
  std::optional<Limit> limit;
  int row = -1;
  int oldRaw = 0;  // GetParamUnadjusted before and after
  int newRaw = 0;
  // The cell-count row was edited: the voltage multiplicator must follow it.
  bool cellCount = false;
  // Rows the cell-count rescaling had to limit to the largest value their field holds.
  std::vector<int> limitedRows;

  bool Marked() const { return result == Result::Stored || result == Result::MarkedOnly; }
};

// What picking a model in the charger combo box did.
struct ChargerPickOutcome {
  bool stored = false;  // false: the access rule says no
  int index = 0;
};

class ParameterGrid {
 public:
  // `scale` is the multiplicator of the image, by which its 'V' and 'W' values are shown.
  ParameterGrid(const DefinitionTable& table, ParameterImage& image, const VoltageScale& scale,
                const TerminalState& state);

  // cells[row][0] name, cells[row][1] value text as shown.
  std::vector<std::array<std::string, 2>> cells;
  // Text of the charger combo box's edit field.
  std::string chargerComboText;

  void SetRowCount(int rows);
  int RowCount() const { return static_cast<int>(cells.size()); }
  // The name column 0 shows for a row (the definition's text beyond the grid's rows).
  std::string RowName(int row) const;

  void FillParameterNames();
  void ShowParameterValue(int row);
  void ShowAllValues();

  // The one access rule for values: may the value of this cell change now? Only the value
  // column, from AccessLevel 5, and a locked row only from 100. Every way into a cell (keys,
  // mouse, editor, paste, the charger box) and the commit itself ask this.
  bool MayEdit(int row, int column) const;
  // ParStringKeyPress: may a typed character reach the value cell of this row? This is also
  // where the in-place editor may open: a placeholder row takes no text.
  bool AcceptsTyping(int row, int column) const;
  // ParStringKeyDown step 2: is a key in the value column of this row discarded?
  bool KeyBlocked(int row) const;
  // Enter on a value cell that holds no edit: true when it commits at once (a placeholder row
  // has no value), false when it opens the editor instead. Committing the shown text could
  // store a rounded or bracketed value the person never typed.
  bool EnterCommitsWithoutEditor(int row) const;
  // Drawn grey on the inactive-border colour (locked and AccessLevel below 100).
  bool DrawnLocked(int row) const;

  // Enter in the value column: converts, clamps, stores, marks and redraws the row and the
  // names; after the cell count, rescales the rows that depend on it ('6' and '7'). `text` is
  // what the value cell holds. Refused without a trace where MayEdit says no.
  CommitOutcome CommitParameterEdit(int row, const std::string& text);
  // A model picked in the charger combo box: stored and marked like any other edit.
  ChargerPickOutcome CBChargerClick(int index);

 private:
  void Mark();

  const DefinitionTable& table_;
  ParameterImage& image_;
  const VoltageScale& scale_;
  const TerminalState& state_;
};

}  // namespace talvena
