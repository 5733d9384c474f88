// Fuzz target: a set's rows as CSV or JSON, as par import reads them. Nothing may crash, and
// the names and values of a CSV table that is taken come back the same through writing and
// reading again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/SetTable.h"

using namespace talvena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadSetTable(text, TableFormat::Json);
  const TableRead csv = ReadSetTable(text, TableFormat::Csv);
  if (!csv.error.empty()) return 0;
  std::vector<SetRow> rows;
  for (const TableRow& r : csv.rows) {
    SetRow row;
    row.name = r.name;
    row.value = r.value;
    rows.push_back(row);
  }
  const TableRead again = ReadSetTable(WriteSetTable(rows, TableFormat::Csv), TableFormat::Csv);
  if (!again.error.empty() || again.rows.size() != csv.rows.size()) std::abort();
  for (size_t i = 0; i < rows.size(); ++i)
    if (again.rows[i].name != rows[i].name || again.rows[i].value != rows[i].value) std::abort();
  return 0;
}
