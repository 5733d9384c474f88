#pragma once
// The service report of one visit to one controller, from the service history: who, where
// and when; the set as found and as left with the rows changed between them; how the writes
// went; the statistics as found before an erase; the events logged; the SHA-256 of every set
// it names; remarks and a line to sign on. The menu's dialog and talvenactl report-visit
// build the same document. It holds no PIN.
//
// A visit is a range of local days, "YYYY-MM-DD"; by default the latest day on which sets of
// the controller were stored.

#include <cstdint>
#include <optional>
#include <string>

#include "history/HistoryStore.h"
#include "output/ReportDocument.h"

namespace talvena {

struct ReportRequest {
  int serial = 0;
  std::string from;  // "YYYY-MM-DD", local; empty: the latest day with sets of the controller
  std::string to;    // empty: the same day as `from`
  std::string remark;
  std::string exeDir;  // where the definition files are
  int64_t now = 0;     // when the report is made, seconds since 1970 UTC
};

struct ServiceReport {
  ReportDocument document;
  std::string error;  // German, why there is no report; empty when there is one
  std::string from;   // the visit's days as taken
  std::string to;
  bool Made() const { return error.empty(); }
};

ServiceReport BuildServiceReport(history::HistoryStore& store, const ReportRequest& request);

// The local date of a time, "2026-12-13".
std::string LocalDate(int64_t utc);
// The local date and time, "13.12.2026 14:03:07", as the log writes it.
std::string LocalDateTime(int64_t utc);
// The first second of a local day "YYYY-MM-DD"; nullopt when it is no such date.
std::optional<int64_t> LocalDayStart(const std::string& date);
// The latest local day on which sets of `serial` were stored; nullopt when there are none
// (or the store failed, with its message in *error).
std::optional<std::string> LatestVisitDay(history::HistoryStore& store, int serial,
                                          std::string* error);

}  // namespace talvena
