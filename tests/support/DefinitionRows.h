#pragma once
// Definition files made in memory for tests, and where the shipped ones lie.

#include <string>
#include <vector>

#include "params/DefinitionCodec.h"
#include "params/ParameterDefinitions.h"

namespace talvena::testing {

// The header line of the shipped files with `rows` rows.
inline std::string HeaderLine(int rows) {
  return "21, 730519, 100, 255, 5206, 5, 0, " + std::to_string(rows);
}

// Stored bytes of a definition file made of these plain lines (header first).
inline std::string EncodeLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += EncodeDefinitionLine(l);
  return out;
}

// Rows 0..29 of one byte (row 0 two bytes under '7'), so that the named rows exist: voltages
// at 2 and 6..15, the cell count at its row.
inline std::vector<std::string> NamedRows(int version) {
  std::vector<std::string> rows(30, "B1 0, 255, 1, 0;x");
  for (int r = 6; r <= 15; ++r) rows[r] = "V2 0, 25, 10, 0;spannung";
  rows[2] = "V2 0, 25, 10, 0;spannung";
  if (version == '7') rows[0] = "s1 0, 65535, 1, 0;sn";
  rows[static_cast<size_t>(CellCountRow(version))] = "B1 1, 10, 1, 0;Anzahl Zellen";
  return rows;
}

// The build's program directory, where the shipped definition files lie.
inline std::string ShippedDirectory() {
  return std::string(TALVENA_BIN_DIR) + "/";
}

}  // namespace talvena::testing
