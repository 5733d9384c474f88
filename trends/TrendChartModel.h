#pragma once
// What the chart window draws, as plain data: per battery module and quantity a line, the
// spread between the highest and the lowest module voltage, and a marker at every change of
// the controller's event. Lines break where the recording paused. Memory stays bounded over
// runs of any length (see DecimatedSeries).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trends/DecimatedSeries.h"
#include "trends/TrendRecord.h"

namespace talvena {

struct EventMarker {
  enum Kind { Cleared, Warning, Error };
  int64_t t = 0;
  int code = 0;
  int module = 0;    // the module the event concerns (1-based)
  std::string text;  // "Batteriemodul #2:Batteriespannung niedrig"; "kein Ereignis" when cleared
  Kind kind() const { return code == 0 ? Cleared : code < 16 ? Warning : Error; }
  bool operator==(const EventMarker&) const = default;
};

// The lines and markers of one view, ready to draw.
struct TrendFrame {
  std::array<std::vector<TrendSegment>, 10> modules;  // index: module − 1
  std::vector<TrendSegment> spread;
  // Value ranges of the points inside the view; low > high when there are none.
  double low = 0, high = -1;
  double spreadLow = 0, spreadHigh = -1;
  std::vector<const EventMarker*> markers;  // inside the view, in time order
};

class TrendChartModel {
 public:
  static constexpr int kModules = 10;
  // Records further apart than this leave a gap in the lines: the recording was paused or
  // the controller was away.
  static constexpr int64_t kGapMs = 5000;
  // Beyond this many event changes, further ones are counted but not kept.
  static constexpr size_t kMaxMarkers = 20000;

  explicit TrendChartModel(size_t maxBucketsPerLine = DecimatedSeries::kDefaultMaxBuckets);

  // Takes one record. Records outside the ten modules are left out, as the page leaves them.
  void Add(const TrendRecord& record);
  // The recording paused (another page is showing): every line breaks here.
  void Pause();
  void Clear();

  bool empty() const { return records_ == 0; }
  int64_t RecordCount() const { return records_; }
  int64_t FirstTime() const { return firstTime_; }
  int64_t LastTime() const { return lastTime_; }
  // Whether module m (1-based) has sent a record.
  bool HasModule(int m) const;

  const DecimatedSeries& Line(int module, Quantity q) const;  // module 1-based
  const DecimatedSeries& Spread() const { return spread_; }
  const std::vector<EventMarker>& Markers() const { return markers_; }
  size_t DroppedMarkers() const { return droppedMarkers_; }

  // The view from t0 to t1 at `slices` slices (about the plot's width in pixels).
  TrendFrame Collect(Quantity q, int64_t t0, int64_t t1, int slices) const;

  // Bytes held by the lines and markers, for the memory figures.
  size_t MemoryBytes() const;

 private:
  void Mark(const TrendRecord& r);
  void BreakAll();

  std::array<std::array<DecimatedSeries, kQuantityCount>, kModules> lines_;
  DecimatedSeries spread_;
  std::array<std::optional<double>, kModules> lastVoltage_{};
  std::vector<EventMarker> markers_;
  size_t droppedMarkers_ = 0;
  std::optional<std::pair<int, int>> lastEvent_;  // code, module
  bool markerTextPending_ = false;
  int64_t records_ = 0;
  int64_t firstTime_ = 0;
  int64_t lastTime_ = 0;
};

}  // namespace talvena
