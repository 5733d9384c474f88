#pragma once
// One line of the chart over a run of any length, in bounded memory. Points fall into time
// buckets that keep their lowest and their highest point; when there are too many buckets
// their width doubles and neighbours merge. A spike therefore stays in the line at every
// width, however long the run. Breaks (a paused recording) split the line into segments.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace talvena {

struct TrendPoint {
  int64_t t = 0;  // ms
  double v = 0;
  bool operator==(const TrendPoint&) const = default;
};

// Consecutive points drawn as one line.
using TrendSegment = std::vector<TrendPoint>;

class DecimatedSeries {
 public:
  static constexpr size_t kDefaultMaxBuckets = 4096;
  // The narrowest bucket: the polling cycle shows at most one record per 100 ms tick.
  static constexpr int64_t kFirstWidthMs = 100;

  explicit DecimatedSeries(size_t maxBuckets = kDefaultMaxBuckets);

  // Adds a point. A point older than the last one is taken at the last one's time, so that
  // a clock set back cannot tangle the line.
  void Add(int64_t t, double v);
  // The next point starts a new segment.
  void Break();
  void Clear();

  bool empty() const { return buckets_.empty(); }
  size_t BucketCount() const { return buckets_.size(); }
  int64_t BucketWidthMs() const { return width_; }
  int64_t FirstTime() const;
  int64_t LastTime() const;
  std::optional<TrendPoint> Last() const;
  // Bytes held, for the memory figures.
  size_t MemoryBytes() const { return buckets_.capacity() * sizeof(Bucket); }

  // The line between t0 and t1, as segments, with at most the lowest and the highest point
  // of each of `slices` equal slices of that span (so that a redraw stays cheap at any
  // width), in time order. One point beyond each end is included, so that the line reaches
  // the edges of the view. `low`/`high` grow to the values of the points within the span.
  void Collect(int64_t t0, int64_t t1, int slices, std::vector<TrendSegment>& out, double& low,
               double& high) const;
  // Every point kept, as segments (tests, the whole line at full detail).
  std::vector<TrendSegment> Segments() const;

 private:
  struct Bucket {
    int64_t tMin;  // time of the lowest point
    int64_t tMax;  // time of the highest point
    double vMin;
    double vMax;
    bool breakBefore;  // a new segment starts here
    int64_t First() const { return tMin < tMax ? tMin : tMax; }
    int64_t Latest() const { return tMin < tMax ? tMax : tMin; }
  };
  void Merge(bool acrossBreaks);
  static void Absorb(Bucket& into, const Bucket& b);
  static void Emit(const Bucket& b, TrendSegment& segment);

  size_t maxBuckets_;
  int64_t width_ = kFirstWidthMs;
  std::vector<Bucket> buckets_;
  bool pendingBreak_ = false;
  int64_t lastT_ = 0;
};

}  // namespace talvena
