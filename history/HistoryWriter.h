#pragma once
// Stores history records without ever making its caller wait: Submit() only queues, and one
// worker thread owns the database connection (Qt SQL connections belong to the thread that
// made them).
//
// What the database does not take (gone, locked, full, damaged) goes to the spool, and the
// spool is delivered first, in order, as soon as the database answers again. When the spool
// cannot be written either, the records wait in memory. Every change of that state is told
// through the status callback, once: "Verlauf nicht gespeichert: …" while records are not in
// the database, an empty text when all of them are again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "history/HistoryRecords.h"
#include "history/HistorySettings.h"
#include "history/HistorySpool.h"
#include "history/HistoryStore.h"

namespace talvena::history {

class HistoryWriter {
 public:
  struct Options {
    std::string spoolPath = "TALVENATERM.spool";
    // How long after a failure the database is tried again; the spool is also looked at
    // this often, for records other programs left there.
    std::chrono::milliseconds retryInterval{5000};
    HistoryStore::Options store;
  };
  // Called on the worker thread; must be safe to call from there.
  using StatusCallback = std::function<void(const std::string& text)>;

  HistoryWriter(DatabaseLocation location, StatusCallback status);
  HistoryWriter(DatabaseLocation location, StatusCallback status, Options options);
  // Stores or spools what is queued, then stops the worker. Records that could be neither
  // stored nor spooled are lost here, with a line on stderr.
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // Queues a record (sets get their key and SHA-256 here when missing). Never blocks on
  // the database.
  void Submit(Record record);

  struct FlushResult {
    int64_t stored = 0;   // in the database, since the writer started
    int64_t spooled = 0;  // written to the spool, since the writer started
    int64_t neither = 0;  // still only in memory
  };
  // Waits until every submitted record is stored or spooled, at most until `deadline`
  // from now; past it, what is left is spooled without asking the database again.
  FlushResult Flush(std::chrono::milliseconds deadline);

  // The current status text ("" when all is stored).
  std::string Status() const;

 private:
  void Run();
  void Cycle(std::deque<Record>& work, bool tryDatabase);
  void Report(const std::string& text);

  DatabaseLocation location_;
  StatusCallback callback_;
  Options options_;
  HistorySpool spool_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Record> queue_;  // submitted, not yet taken by the worker
  bool stop_ = false;
  bool giveUp_ = false;  // flush past its deadline: spool without trying the database
  bool busy_ = true;     // until the first round has looked at the spool
  int64_t held_ = 0;     // neither stored nor spooled
  int64_t stored_ = 0;
  int64_t spooled_ = 0;
  std::string status_;

  // Worker-only state.
  bool down_ = false;
  std::chrono::steady_clock::time_point nextTry_{};
  std::string failure_;
  std::unique_ptr<HistoryStore> store_;

  std::thread worker_;
};

}  // namespace talvena::history
