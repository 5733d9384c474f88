#include "trends/DecimatedSeries.h"

#include <algorithm>

namespace talvena {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

DecimatedSeries::DecimatedSeries(size_t maxBuckets)
    : maxBuckets_(std::max<size_t>(maxBuckets, 4)) {}

void DecimatedSeries::Clear() {
  buckets_.clear();
  width_ = kFirstWidthMs;
  pendingBreak_ = false;
  lastT_ = 0;
}

void DecimatedSeries::Break() {
  if (!buckets_.empty()) pendingBreak_ = true;
}

int64_t DecimatedSeries::FirstTime() const {
  return buckets_.empty() ? 0 : buckets_.front().First();
}

int64_t DecimatedSeries::LastTime() const {
  return buckets_.empty() ? 0 : buckets_.back().Latest();
}

std::optional<TrendPoint> DecimatedSeries::Last() const {
  if (buckets_.empty()) return std::nullopt;
  const Bucket& b = buckets_.back();
  return b.tMin < b.tMax ? TrendPoint{b.tMax, b.vMax} : TrendPoint{b.tMin, b.vMin};
}

void DecimatedSeries::Add(int64_t t, double v) {
  if (!buckets_.empty() && t < lastT_) t = lastT_;
  lastT_ = t;
  if (!buckets_.empty() && !pendingBreak_ &&
      FloorDiv(t, width_) == FloorDiv(buckets_.back().First(), width_)) {
    Absorb(buckets_.back(), Bucket{t, t, v, v, false});
    return;
  }
  // Past half the bound the vector grows straight to it, not to twice the bound.
  if (buckets_.size() == buckets_.capacity() && buckets_.size() >= maxBuckets_ / 2)
    buckets_.reserve(maxBuckets_ + 1);
  buckets_.push_back(Bucket{t, t, v, v, pendingBreak_});
  pendingBreak_ = false;
  if (buckets_.size() > maxBuckets_) {
    // Down to three quarters, so that the next merge is a while away.
    const size_t target = maxBuckets_ * 3 / 4;
    // Breaks keep buckets apart. Where there are so many that they alone would exceed the
    // bound (a run paused more often than it has buckets), the shortest gaps give way, first
    // at the present width.
    auto tooManyBreaks = [&] {
      return static_cast<size_t>(std::count_if(buckets_.begin(), buckets_.end(),
                                               [](const Bucket& b) { return b.breakBefore; })) >=
             target / 2;
    };
    if (tooManyBreaks()) Merge(true);
    while (buckets_.size() > target) {
      width_ *= 2;
      Merge(tooManyBreaks());
    }
  }
}

void DecimatedSeries::Absorb(Bucket& into, const Bucket& b) {
  if (b.vMin < into.vMin) {
    into.vMin = b.vMin;
    into.tMin = b.tMin;
  }
  if (b.vMax > into.vMax) {
    into.vMax = b.vMax;
    into.tMax = b.tMax;
  }
}

void DecimatedSeries::Merge(bool acrossBreaks) {
  size_t out = 0;
  for (size_t i = 0; i < buckets_.size(); ++i) {
    const Bucket& b = buckets_[i];
    if (out > 0 && (acrossBreaks || !b.breakBefore) &&
        FloorDiv(buckets_[out - 1].First(), width_) == FloorDiv(b.First(), width_)) {
      Absorb(buckets_[out - 1], b);
    } else {
      buckets_[out++] = b;
    }
  }
  buckets_.resize(out);
}

void DecimatedSeries::Emit(const Bucket& b, TrendSegment& segment) {
  if (b.tMin == b.tMax && b.vMin == b.vMax) {
    segment.push_back({b.tMin, b.vMin});
  } else if (b.tMin <= b.tMax) {
    segment.push_back({b.tMin, b.vMin});
    segment.push_back({b.tMax, b.vMax});
  } else {
    segment.push_back({b.tMax, b.vMax});
    segment.push_back({b.tMin, b.vMin});
  }
}

std::vector<TrendSegment> DecimatedSeries::Segments() const {
  std::vector<TrendSegment> out;
  for (const Bucket& b : buckets_) {
    if (out.empty() || b.breakBefore) out.emplace_back();
    Emit(b, out.back());
  }
  return out;
}

void DecimatedSeries::Collect(int64_t t0, int64_t t1, int slices, std::vector<TrendSegment>& out,
                              double& low, double& high) const {
  if (buckets_.empty() || t1 < t0) return;
  // Buckets lie in time order and do not overlap, so both ends are found by bisection.
  auto begin = std::lower_bound(buckets_.begin(), buckets_.end(), t0,
                                [](const Bucket& b, int64_t t) { return b.Latest() < t; });
  auto end = std::upper_bound(buckets_.begin(), buckets_.end(), t1,
                              [](int64_t t, const Bucket& b) { return t < b.First(); });
  // One bucket beyond each end, unless a break separates it from the view.
  if (begin != buckets_.begin() && (begin == buckets_.end() || !begin->breakBefore)) --begin;
  if (end != buckets_.end() && !end->breakBefore) ++end;
  if (begin >= end) return;

  const int64_t slotWidth = std::max<int64_t>(1, (t1 - t0) / std::max(slices, 1));
  auto inView = [&](int64_t t) { return t >= t0 && t <= t1; };
  auto widen = [&](const Bucket& b) {
    if (inView(b.tMin)) low = std::min(low, b.vMin), high = std::max(high, b.vMin);
    if (inView(b.tMax)) low = std::min(low, b.vMax), high = std::max(high, b.vMax);
  };

  bool open = false;  // a group is gathering
  Bucket group{};
  int64_t groupSlot = 0;
  out.emplace_back();
  for (auto it = begin; it != end; ++it) {
    widen(*it);
    // The buckets beyond the ends stay groups of their own, so that the line reaches out.
    const int64_t slot = it->Latest() < t0  ? INT64_MIN
                         : it->First() > t1 ? INT64_MAX
                                            : FloorDiv(it->First() - t0, slotWidth);
    const bool breakHere = it != begin && it->breakBefore;
    if (open && (breakHere || slot != groupSlot)) {
      Emit(group, out.back());
      open = false;
    }
    if (breakHere && !out.back().empty()) out.emplace_back();
    if (open) {
      Absorb(group, *it);
    } else {
      group = *it;
      groupSlot = slot;
      open = true;
    }
  }
  if (open) Emit(group, out.back());
  if (out.back().empty()) out.pop_back();
}

}  // namespace talvena
