#pragma once
// While the controller is lost, the Diagnostics page still holds its last record: values and
// lamp colours that would look live. The mark says that they are not, and since when nothing
// has come; the first record afterwards makes them live again.

#include <chrono>
#include <string>

#include "diag/DiagDisplay.h"

namespace talvena {

class StaleMark {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // A record was shown at `at`: the values are live.
  void RecordShown(TimePoint at);
  // The controller was lost (or its port went away). Values that were shown are stale from
  // here on; a page that never showed a record has nothing to mark.
  void ControllerLost();

  bool Stale() const { return stale_; }
  // The event line while stale: "Keine Daten seit 14:03:07", with the date when the last
  // record came on another day than `now`.
  std::string EventLine(TimePoint now) const;

 private:
  bool shown_ = false;
  bool stale_ = false;
  TimePoint lastRecord_{};
};

// A lamp colour as drawn while the values are stale: its grey of the same brightness,
// washed out towards the panel, so that no colour reads as a live state.
Rgb Greyed(Rgb colour);

}  // namespace talvena
