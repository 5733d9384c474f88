#pragma once
// The service history as the windows read it (Verlauf, Vergleichen, Servicebericht): one
// connection on the GUI thread, beside the writer's own, opened on first use and kept while
// a window needs it. Reading is the person's own command, like opening a file; storing never
// waits for it.

#include <functional>
#include <memory>
#include <string>

#include "history/HistorySettings.h"
#include "history/HistoryStore.h"

namespace talvena {

class HistoryReader {
 public:
  // `location` is asked each time the store is opened, so that a changed setting counts.
  explicit HistoryReader(std::function<history::DatabaseLocation()> location)
      : location_(std::move(location)) {}

  // The open store, or null with the reason (German) in *error.
  history::HistoryStore* Store(std::string* error);
  // Closes the connection; the next Store() opens it again.
  void Close() { store_.reset(); }

 private:
  std::function<history::DatabaseLocation()> location_;
  std::unique_ptr<history::HistoryStore> store_;
};

}  // namespace talvena
