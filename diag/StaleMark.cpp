/*
 * Keeps whether the page's last record is stale and when it came, and turns lamp colours into a
 * washed-out grey for the stale state.
 */
#include "diag/StaleMark.h"

#include <ctime>

namespace talvena {

void StaleMark::RecordShown(TimePoint at) {
  shown_ = true;
  stale_ = false;
  lastRecord_ = at;
}

void StaleMark::ControllerLost() {
  stale_ = shown_;
}

std::string StaleMark::EventLine(TimePoint now) const {
  const std::time_t last = std::chrono::system_clock::to_time_t(lastRecord_);
  const std::time_t today = std::chrono::system_clock::to_time_t(now);
  std::tm at{}, day{};
  localtime_r(&last, &at);
  localtime_r(&today, &day);
  // The date is added only when the record's local year and day of year differ from those of now.
  const bool sameDay = at.tm_year == day.tm_year && at.tm_yday == day.tm_yday;
  char text[32];
  std::strftime(text, sizeof text, sameDay ? "%H:%M:%S" : "%d.%m.%Y %H:%M:%S", &at);
  return std::string("Keine Daten seit ") + text;
}

Rgb Greyed(Rgb c) {
  // Luma (ITU-R BT.601), then halfway to the light grey of the panel.
  const int luma = (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
  // For pure red, luma is 76, so the grey is (76 + 212) / 2 = 144.
  const auto washed = static_cast<uint8_t>((luma + 212) / 2);
  return {washed, washed, washed};
}

}  // namespace talvena
