/*
 * Computes the main window's command states and its grid, box and window geometry from plain
 * values, with no widget access.
 */
#include "app/WindowRules.h"

#include <cmath>

namespace talvena {

ControlsState ComputeControls(const ControlsInput& in) {
  const bool linked = in.portOpen && in.controllerPresent;
  ControlsState s;
  s.parametersTabVisible = in.paramsLoaded;
  s.readEnabled = linked;
  s.eraseEnabled = linked && in.accessLevel > 4;
  s.writeEnabled = linked && in.accessLevel > 0 && in.paramsLoaded && in.parametersPageActive;
  s.saveEnabled = in.paramsLoaded && in.accessLevel > 0;
  // paramVersion is compared as a character: '5' and above pass, and the default '7' does.
  s.chargerComboVisible = in.paramsLoaded && in.accessLevel > 4 && in.paramVersion > '4';
  s.statusTabVisible = linked && in.paramsLoaded;
  return s;
}

std::array<int, 3> DiagColumnWidths(int clientWidth) {
  const double w = clientWidth;
  // Example, width 200: column 0 gets 109, a is 70 and b is 20; b is raised to 25 and a becomes
  // 200 - 110 - 25 = 65, so the result is {109, 64, 24}.
  const int c0 = static_cast<int>(0.55 * w - 1);
  int a = static_cast<int>(0.35 * w);
  int b = static_cast<int>(0.1 * w);
  if (b < 25) {
    b = 25;
    a = static_cast<int>(w - 0.55 * w - 25);
  }
  return {c0, a - 1, b - 1};
}

std::array<int, 2> ParamColumnWidths(int clientWidth) {
  const double w = clientWidth;
  return {static_cast<int>(0.75 * w - 1), static_cast<int>(0.25 * w) - 1};
}

Box ChargerComboBox(int column0Width, int column1Width, int rowHeight, int chargerRow,
                    int firstVisibleRow) {
  // The top counts rows from the first visible one, each rowHeight + 1 high; example: row 5, first
  // visible 3, height 20 gives 21 * 2 + 2 = 44.
  return {column0Width + 2, (rowHeight + 1) * (chargerRow - firstVisibleRow) + 2, column1Width + 1,
          rowHeight + 1};
}

std::pair<int, int> CenteredPosition(int screenWidth, int screenHeight, int width, int height) {
  int left = (screenWidth - width) / 2;
  int top = (screenHeight - height) / 2;
  // A window larger than the screen is pinned to the top-left corner instead of a negative
  // position.
  return {left < 0 ? 0 : left, top < 0 ? 0 : top};
}

}  // namespace talvena
