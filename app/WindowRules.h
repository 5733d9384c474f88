#pragma once
// The main window's rules in plain code: which commands are available, the column layout of
// the two grids and of the charger box, and centring.

#include <array>
#include <utility>

namespace talvena {

struct ControlsInput {
  bool portOpen = false;           // isOpen of the serial port
  bool controllerPresent = false;  // the controller answers
  bool paramsLoaded = false;
  int accessLevel = 0;
  bool parametersPageActive = false;
  int paramVersion = '7';
};

struct ControlsState {
  bool parametersTabVisible = false;
  bool readEnabled = false;   // Read data from controller, ToolButton4
  bool eraseEnabled = false;  // the three erase commands
  bool writeEnabled = false;  // Write data to controller, ToolButton5
  bool saveEnabled = false;   // Save, ToolButton2
  bool chargerComboVisible = false;
  bool statusTabVisible = false;
};

ControlsState ComputeControls(const ControlsInput& in);

// Column widths of DiagString for its client width.
std::array<int, 3> DiagColumnWidths(int clientWidth);
// Column widths of ParString for its client width.
std::array<int, 2> ParamColumnWidths(int clientWidth);

struct Box {
  int left = 0, top = 0, width = 0, height = 0;
};
// CBCharger over the value cell of the charger-model row.
Box ChargerComboBox(int column0Width, int column1Width, int rowHeight, int chargerRow,
                    int firstVisibleRow);

// Top-left corner that centres a window on the screen (never negative).
std::pair<int, int> CenteredPosition(int screenWidth, int screenHeight, int width, int height);

}  // namespace talvena
