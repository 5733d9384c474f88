#pragma once
// A parameter set's rows as the Parameters page shows them, away from the page: each set with
// its own definitions, multiplicator and name variant. Comparisons, exports and the service
// report take their values from here, so that they read exactly as the grid does.

#include <string>
#include <vector>

#include "params/DefinitionTable.h"
#include "params/ParameterImage.h"

namespace talvena {

struct SetRow {
  int row = 0;
  std::string name;   // column 0: the variant row 18 selects
  std::string cell;   // column 1 as the grid shows it (padding, parentheses of a locked row)
  std::string value;  // the value alone: no padding or parentheses, '.' as the decimal
                      // point; empty for a placeholder
  std::string unit;   // from the name's brackets ("V" of "... [V]"); empty when none
  int raw = 0;        // GetParamUnadjusted
  bool locked = false;
  bool placeholder = false;  // a '-' row: a byte without a value
  bool chargerModel = false;
  // The row's limits in the units of `value` ('V' and 'W' rows multiplied like the value).
  double minimum = 0;
  double maximum = 0;
};

// The rows of `image`, a set of parameter version `version`, under `table` (the definitions
// of that version).
std::vector<SetRow> ShowSetRows(const DefinitionTable& table, const ImageBytes& image, int version);

// "V" of "Ladespannung [V]": the text inside the last brackets of a name; empty without.
std::string UnitOfName(const std::string& name);

// The value of a grid cell without its padding and parentheses, with '.' as the decimal
// point whatever the locale printed.
std::string PlainValue(const std::string& cell, bool numeric);

}  // namespace talvena
