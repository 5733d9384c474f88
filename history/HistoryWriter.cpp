#include "history/HistoryWriter.h"

#include <QSqlDatabase>
#include <cstdio>
#include <vector>

namespace talvena::history {
namespace {

const std::string kNotStored = "Verlauf nicht gespeichert: ";
// What Flush adds to its deadline for spooling what the database did not take in time.
constexpr std::chrono::seconds kSpoolGrace{2};

}  // namespace

HistoryWriter::HistoryWriter(DatabaseLocation location, StatusCallback status)
    : HistoryWriter(std::move(location), std::move(status), Options{}) {}

HistoryWriter::HistoryWriter(DatabaseLocation location, StatusCallback status, Options options)
    : location_(std::move(location)),
      callback_(std::move(status)),
      options_(std::move(options)),
      spool_(options_.spoolPath) {
  // Qt keeps a loaded SQL driver plugin, and the per-thread data of the thread that loaded
  // it, for the whole process: load it here, on the thread that outlives the worker.
  {
    const QString probe = "talvena-history-driver";
    QSqlDatabase::addDatabase(
        location_.engine == DatabaseLocation::Engine::SQLite ? "QSQLITE" : "QMYSQL", probe);
    QSqlDatabase::removeDatabase(probe);
  }
  worker_ = std::thread([this] { Run(); });
}

HistoryWriter::~HistoryWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void HistoryWriter::Submit(Record record) {
  if (auto* set = std::get_if<StoredSet>(&record)) {
    if (set->key.empty()) set->key = NewRecordKey();
    if (set->sha256.empty()) set->sha256 = ImageSha256(set->image);
  } else {
    auto& event = std::get<HistoryEvent>(record);
    if (event.key.empty()) event.key = NewRecordKey();
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(record));
  }
  wake_.notify_one();
}

std::string HistoryWriter::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

HistoryWriter::FlushResult HistoryWriter::Flush(std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  const auto settled = [this] { return queue_.empty() && !busy_ && held_ == 0; };
  if (!idle_.wait_for(lock, deadline, settled)) {
    giveUp_ = true;
    wake_.notify_all();
    idle_.wait_for(lock, kSpoolGrace, [this] { return queue_.empty() && !busy_; });
    giveUp_ = false;
  }
  FlushResult result;
  result.stored = stored_;
  result.spooled = spooled_;
  result.neither = static_cast<int64_t>(queue_.size()) + held_;
  return result;
}

void HistoryWriter::Report(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    if (text == status_) return;
    // All stored again only clears a failure, not a notice about a file moved aside.
    if (text.empty() && !status_.starts_with(kNotStored)) return;
    status_ = text;
  }
  if (callback_) callback_(text);
}

void HistoryWriter::Run() {
  store_ = std::make_unique<HistoryStore>(location_, options_.store);
  std::deque<Record> work;  // taken from the queue, oldest first
  bool first = true;
  for (;;) {
    bool stopping = false;
    bool tryDatabase = false;
    {
      std::unique_lock lock(mutex_);
      // The first round delivers what an earlier run left in the spool.
      if (!first)
        wake_.wait_for(lock, options_.retryInterval,
                       [this] { return stop_ || giveUp_ || !queue_.empty(); });
      first = false;
      while (!queue_.empty()) {
        work.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      stopping = stop_;
      busy_ = true;
      tryDatabase = !giveUp_ && (!down_ || std::chrono::steady_clock::now() >= nextTry_);
      if (giveUp_ && !down_) failure_ = "Datenbank antwortet nicht rechtzeitig";
    }
    Cycle(work, tryDatabase);
    {
      std::lock_guard lock(mutex_);
      held_ = static_cast<int64_t>(work.size());
      busy_ = false;
    }
    idle_.notify_all();
    if (stopping) break;
  }
  if (!work.empty())
    std::fprintf(stderr, "%s%zu Einträge verloren (%s)\n", kNotStored.c_str(), work.size(),
                 failure_.c_str());
  store_.reset();
}

void HistoryWriter::Cycle(std::deque<Record>& work, bool tryDatabase) {
  const auto markDown = [this](const std::string& why) {
    down_ = true;
    failure_ = why;
    nextTry_ = std::chrono::steady_clock::now() + options_.retryInterval;
  };
  bool reached = false;
  if (tryDatabase && (!work.empty() || spool_.HasRecords())) {
    reached = true;
    // Older records first: whatever waits in the spool, then the new ones.
    if (spool_.HasRecords()) {
      const HistorySpool::Delivery d =
          spool_.Deliver([this](const Record& r) { return store_->Store(r); });
      {
        std::lock_guard lock(mutex_);
        stored_ += d.delivered;
      }
      if (!d.status.ok()) {
        reached = false;
        markDown(d.status.message);
      } else if (!d.error.empty() && spool_.HasRecords()) {
        reached = false;
        markDown(d.error);
      }
    }
    while (reached && !work.empty()) {
      const StoreStatus status = store_->Store(work.front());
      if (!status.ok()) {
        reached = false;
        markDown(status.message);
        break;
      }
      work.pop_front();
      std::lock_guard lock(mutex_);
      ++stored_;
    }
    if (reached) down_ = false;
    if (const std::string notice = store_->TakeNotice(); !notice.empty()) Report(notice);
  }

  std::string spoolError;
  if (!work.empty() && !reached) {
    const std::vector<Record> records(work.begin(), work.end());
    if (spool_.Append(records, spoolError)) {
      std::lock_guard lock(mutex_);
      spooled_ += static_cast<int64_t>(records.size());
      work.clear();
    }
  }
  // The text tells what is not in the database: nothing once another program has delivered
  // the spool, even while this one has not reached the database again.
  const bool spooled = spool_.HasRecords();
  if (!work.empty()) {
    Report(kNotStored + failure_ + "; " + spoolError + ", " + std::to_string(work.size()) +
           " Einträge warten im Speicher");
  } else if (spooled && (down_ || !tryDatabase)) {
    Report(kNotStored + failure_ + "; gesichert in " + spool_.Path());
  } else if (!spooled) {
    Report("");
  }
}

}  // namespace talvena::history
