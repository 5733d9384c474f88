/*
 * Feeds records into one DecimatedSeries per module and quantity, a spread series and an
 * event-marker list, and cuts one view out of them. Add checks the module number, breaks every
 * line after a gap, stores each value the record carries, derives the spread and passes the record
 * to Mark, which keeps one marker per change of the (code, module) pair. Collect asks each
 * module's line of one quantity, and the spread, for the view and picks the markers inside it.
 */
#include "trends/TrendChartModel.h"

#include <algorithm>

namespace talvena {

TrendChartModel::TrendChartModel(size_t maxBucketsPerLine) : spread_(maxBucketsPerLine) {
  for (auto& module : lines_)
    for (auto& line : module) line = DecimatedSeries(maxBucketsPerLine);
}

void TrendChartModel::Clear() {
  for (auto& module : lines_)
    for (auto& line : module) line.Clear();
  spread_.Clear();
  lastVoltage_ = {};
  markers_.clear();
  droppedMarkers_ = 0;
  lastEvent_.reset();
  markerTextPending_ = false;
  records_ = 0;
  firstTime_ = lastTime_ = 0;
}

bool TrendChartModel::HasModule(int m) const {
  // A module counts as present once its line of the first quantity holds a point.
  return m >= 1 && m <= kModules && !lines_[m - 1][0].empty();
}

const DecimatedSeries& TrendChartModel::Line(int module, Quantity q) const {
  // Out-of-range modules are clamped: 0 reads module 1, 12 reads module 10.
  return lines_[std::clamp(module, 1, kModules) - 1][static_cast<size_t>(q)];
}

void TrendChartModel::BreakAll() {
  for (auto& module : lines_)
    for (auto& line : module) line.Break();
  spread_.Break();
}

void TrendChartModel::Pause() {
  BreakAll();
}

void TrendChartModel::Add(const TrendRecord& r) {
  if (r.module < 1 || r.module > kModules || r.moduleCount > kModules) return;
  // Records at 10:00:00 and 10:00:06 are 6000 ms apart, over kGapMs, so every line breaks before
  // the second.
  if (records_ > 0 && r.timeMs - lastTime_ > kGapMs) BreakAll();
  if (records_ == 0) firstTime_ = r.timeMs;
  // lastTime_ never moves back when the clock is set back.
  lastTime_ = std::max(lastTime_, r.timeMs);
  ++records_;

  auto& module = lines_[static_cast<size_t>(r.module - 1)];
  for (int q = 0; q < kQuantityCount; ++q)
    if (const std::optional<double> v = r.Value(static_cast<Quantity>(q)))
      module[static_cast<size_t>(q)].Add(r.timeMs, *v);

  // The spread as the page's summary rows give it; before version '4' they lack the highest
  // voltage, and the modules' last voltages stand in.
  lastVoltage_[static_cast<size_t>(r.module - 1)] = r.voltage;
  std::optional<double> spread;
  if (r.maxVoltage) {
    spread = *r.maxVoltage - r.minVoltage;
  } else {
    std::optional<double> low, high;
    // Only the first moduleCount modules' last known voltages count; last voltages of 52.1 V and
    // 51.8 V give a spread of 0.3 V.
    for (int m = 0; m < std::min(r.moduleCount, kModules); ++m) {
      const std::optional<double>& v = lastVoltage_[static_cast<size_t>(m)];
      if (!v) continue;
      low = low ? std::min(*low, *v) : *v;
      high = high ? std::max(*high, *v) : *v;
    }
    // A spread needs moduleCount ≥ 2; with only one voltage known so far, high equals low and the
    // spread is 0.
    if (low && r.moduleCount >= 2) spread = *high - *low;
  }
  if (spread) spread_.Add(r.timeMs, ShownValue(*spread));

  Mark(r);
}

void TrendChartModel::Mark(const TrendRecord& r) {
  const std::pair<int, int> event{r.eventCode, r.eventModule};
  // The text of a module error comes with the record of that module; until then the marker
  // carries the event line's prefix only.
  auto text = [&r] { return r.eventCode == 0 ? std::string("kein Ereignis") : r.EventLine(); };
  // The same (code, module) pair as before adds no marker; it only fills in a text still pending.
  if (lastEvent_ == event) {
    if (markerTextPending_ && !r.eventText.empty() && !markers_.empty()) {
      markers_.back().text = text();
      markerTextPending_ = false;
    }
    return;
  }
  const bool first = !lastEvent_;
  lastEvent_ = event;
  markerTextPending_ = false;
  if (first && r.eventCode == 0) return;  // a quiet start is no change
  if (markers_.size() >= kMaxMarkers) {
    ++droppedMarkers_;
    return;
  }
  // Kept in time order even when the clock was set back.
  const int64_t t = markers_.empty() ? r.timeMs : std::max(r.timeMs, markers_.back().t);
  markers_.push_back({t, r.eventCode, r.eventModule, text()});
  markerTextPending_ = r.eventText.empty();
}

TrendFrame TrendChartModel::Collect(Quantity q, int64_t t0, int64_t t1, int slices) const {
  TrendFrame frame;
  // If no line has a point in the view the sentinels stay crossed, and the frame keeps its low >
  // high defaults.
  double low = 1e300, high = -1e300;
  for (int m = 0; m < kModules; ++m)
    lines_[static_cast<size_t>(m)][static_cast<size_t>(q)].Collect(
        t0, t1, slices, frame.modules[static_cast<size_t>(m)], low, high);
  if (low <= high) frame.low = low, frame.high = high;
  low = 1e300, high = -1e300;
  spread_.Collect(t0, t1, slices, frame.spread, low, high);
  if (low <= high) frame.spreadLow = low, frame.spreadHigh = high;

  // The binary search relies on markers_ being in time order, which Mark keeps; markers from t0 to
  // t1 inclusive are taken.
  auto first = std::lower_bound(markers_.begin(), markers_.end(), t0,
                                [](const EventMarker& m, int64_t t) { return m.t < t; });
  for (auto it = first; it != markers_.end() && it->t <= t1; ++it) frame.markers.push_back(&*it);
  return frame;
}

size_t TrendChartModel::MemoryBytes() const {
  size_t bytes = spread_.MemoryBytes();
  for (const auto& module : lines_)
    for (const auto& line : module) bytes += line.MemoryBytes();
  for (const EventMarker& m : markers_) bytes += sizeof m + m.text.capacity();
  return bytes;
}

}  // namespace talvena
