#pragma once
// The text that Print and Copy All make of a page. Built from what the page's widgets
// show (their models), never from the controller or the parameter image.

#include <string>
#include <vector>

namespace talvena {

// Column widths of the row text of a grid.
constexpr size_t kDiagPrintWidth = 40;
constexpr size_t kParamPrintWidth = 55;
constexpr size_t kDiagCopyWidth = 47;
constexpr size_t kParamCopyWidth = 52;

// One line per grid row: column 0 filled with blanks to `width` characters (never cut),
// then the other columns directly, without separators.
std::vector<std::string> GridRowLines(const std::vector<std::vector<std::string>>& rows,
                                      size_t width);
// Lines joined with CR LF, as the clipboard receives them.
std::string JoinCrLf(const std::vector<std::string>& lines);

}  // namespace talvena
