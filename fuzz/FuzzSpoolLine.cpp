// Fuzz target: a line of the history spool and a DATABASE= setting. A line that is taken
// must come back the same through another write and read; nothing may crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "history/HistorySettings.h"
#include "history/HistorySpool.h"

using namespace talvena::history;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseDatabaseUrl(std::string(text)).Describe();
  const std::optional<Record> record = RecordFromJson(text);
  if (!record) return 0;
  const std::string line = RecordToJson(*record);
  const std::optional<Record> again = RecordFromJson(line);
  if (!again || RecordToJson(*again) != line) std::abort();
  return 0;
}
