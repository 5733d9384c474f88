#pragma once
// Model of the parameter grid ParString: names in column 0, values in display units in
// column 1, and the editing rules. The widget mirrors the cells and forwards keys here.

#include <array>
#include <string>
#include <vector>

namespace talvena {

class Parameters;
struct TerminalState;
class UserInterface;

class ParameterGrid {
 public:
  ParameterGrid(Parameters& params, TerminalState& state, UserInterface& ui);

  // cells[row][0] name, cells[row][1] value text as shown.
  std::vector<std::array<std::string, 2>> cells;
  // Text of the charger combo box's edit field.
  std::string chargerComboText;

  void SetRowCount(int rows);
  int RowCount() const { return static_cast<int>(cells.size()); }

  void FillParameterNames();
  void ShowParameterValue(int row);
  // Page change and common refresh: values (on the Parameters page), names, UpdateControls.
  void DiagTableChange();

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

  // Enter in the value column: converts, clamps, stores and redraws. `text` is what the
  // value cell holds. Refused without a trace where MayEdit says no.
  void CommitParameterEdit(int row, const std::string& text);
  // A model picked in the charger combo box: stored and marked like any other edit.
  void CBChargerClick(int index);

 private:
  Parameters& params_;
  TerminalState& state_;
  UserInterface& ui_;
};

}  // namespace talvena
