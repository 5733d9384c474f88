#include "session/HistoryReader.h"

namespace talvena {

history::HistoryStore* HistoryReader::Store(std::string* error) {
  if (store_ && store_->IsOpen()) return store_.get();
  const history::DatabaseLocation location = location_();
  if (!location.Usable()) {
    if (error) *error = "Verlauf nicht lesbar: " + location.error;
    return nullptr;
  }
  // A reader waits less for a lock than the writer does: the person is waiting.
  history::HistoryStore::Options options;
  options.busyTimeoutMs = 1000;
  store_ = std::make_unique<history::HistoryStore>(location, options);
  const history::StoreStatus opened = store_->Open();
  if (!opened.ok()) {
    if (error) *error = "Verlauf nicht lesbar: " + opened.message;
    store_.reset();
    return nullptr;
  }
  return store_.get();
}

}  // namespace talvena
