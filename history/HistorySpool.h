#pragma once
// TALVENATERM.spool: history records that could not be stored yet, one JSON object a line,
// oldest first. The terminal, talvenactl and the external logger share it; every access
// holds an exclusive flock on the file, so lines stay whole and a record is delivered by
// one program only. A line that cannot be read back is moved to "<spool>.beschaedigt"
// rather than dropped.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryRecords.h"
#include "history/HistoryStore.h"

namespace talvena::history {

// One line of the spool, without the line feed.
std::string RecordToJson(const Record& record);
std::optional<Record> RecordFromJson(std::string_view line);

class HistorySpool {
 public:
  explicit HistorySpool(std::string path = "TALVENATERM.spool") : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // Appends the records in order, all of them or none. False, with the reason in `error`,
  // when the file cannot take them (a full disk, a read-only directory).
  bool Append(const std::vector<Record>& records, std::string& error) const;

  struct Delivery {
    int delivered = 0;   // stored and taken off the spool
    int remaining = 0;   // still spooled
    StoreStatus status;  // why delivery stopped; ok when the spool was emptied
    std::string error;   // trouble with the spool file itself
  };
  // Hands the spooled records to `store` in order until one is refused; the delivered ones
  // leave the spool, the rest stay for the next try.
  Delivery Deliver(const std::function<StoreStatus(const Record&)>& store) const;

  // True when the file holds anything.
  bool HasRecords() const;

 private:
  std::string path_;
};

}  // namespace talvena::history
