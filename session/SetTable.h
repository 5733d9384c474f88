#pragma once
// A parameter set as named rows, for spreadsheets and production lines. CSV after RFC 4180
// (comma, '.' as the decimal point, UTF-8, CRLF, one header line) with the columns
// row,name,value,unit,raw,min,max,locked; JSON: an array of objects with the same keys.
// Values are in display units as the Parameters page shows them (a charger model by its
// name), limits in the same units, `raw` the stored value.
//
// Reading back keys on `row`, checks `name` against that row's name (either variant of a
// two-variant name) and takes `value`; the other columns are there for the reader. Writing
// and reading the text need nothing of the terminal (SetTable.cpp); taking the rows into a
// terminal's image is SetImport.cpp.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/SetRows.h"

namespace talvena {

struct Terminal;

enum class TableFormat { Csv, Json };
// "csv" or "json".
std::optional<TableFormat> TableFormatFromName(std::string_view name);

std::string WriteSetTable(const std::vector<SetRow>& rows, TableFormat format);

// One row of a table as read.
struct TableRow {
  int line = 0;  // where it stands: CSV line, or the element of the JSON array, from 1
  std::string row;
  std::string name;
  std::string value;
};
struct TableRead {
  std::vector<TableRow> rows;
  std::string error;  // why the text is no table of a set; empty when it is
};
TableRead ReadSetTable(std::string_view text, TableFormat format);

// What taking a table into the terminal's image did.
struct TableImport {
  struct Limited {
    int row = 0;
    std::string name;
    std::string given;   // the value in the table
    std::string stored;  // the value as the grid shows it now
  };
  std::vector<std::string> problems;  // rows not understood or refused; the set is not whole
  std::vector<Limited> limited;       // values limited to their row's limits
  bool Understood() const { return problems.empty(); }
};
// Commits the table's values into the image of `t` as typed into the grid, under the access
// rules of its level: the charger model and the cell count first (the values of 'V' and 'W'
// rows depend on them), then the name variant, then the rest in row order. A locked row may
// change only at level 100; its value may stand unchanged at any level. With
// `everyRowNeeded`, a row of the definitions that holds a value and is missing from the table
// is a problem.
TableImport ImportSetTable(Terminal& t, const TableRead& table, bool everyRowNeeded);

}  // namespace talvena
