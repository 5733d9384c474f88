#pragma once
// The parser of definition files: the stored bytes of a file and the table in use give the
// new table, the problems found on the way and whether the file could be taken. It shows
// nothing; the caller reports the problems.

#include <string_view>
#include <vector>

#include "params/DefinitionTable.h"

namespace talvena {

// A format error of one line: its line number (1 = header) and the code.
//   0 header with fewer than eight integers   1 type letter not in the list
//   2 fewer than four numbers before the ';'  3 scale is 0
//   4 no ';' (or a line of 256 or more)       8 format digit not '1'..'3'
//   9 third character not a blank or tab      11 line shorter than 5 characters
struct DefinitionProblem {
  int line = 0;
  int code = 0;
  bool operator==(const DefinitionProblem&) const = default;
};

enum class DefinitionStatus {
  Loaded,       // the rows are the table's (with whatever problems were reported)
  WrongMarker,  // header marker not 255, or a row count outside 0..50: rows untouched
  Damaged,      // a line failed its check, or the file ended before the last row
};

struct DefinitionParse {
  DefinitionStatus status = DefinitionStatus::Loaded;
  // The previous table with what the file changed: header fields the header line supplied
  // (always), rows parsed before a damaged line, and the row count only when Loaded.
  DefinitionTable table;
  std::vector<DefinitionProblem> problems;  // in the order they were found
};

DefinitionParse ParseDefinitionFile(std::string_view stored, const DefinitionTable& previous);

}  // namespace talvena
