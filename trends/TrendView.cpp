/*
 * Keeps the chart's visible time window and computes its axis ticks. Zoom, Pan and ShowAll stop
 * following and build a candidate window, which Set clamps to the allowed span around the
 * requested middle. Update moves the window only while following. MakeTimeTicks picks the smallest
 * interval from a fixed table that gives fewer than maxTicks steps, then lists the round local
 * times inside the window.
 */
#include "trends/TrendView.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace talvena {

void TrendView::Set(int64_t t0, int64_t t1) {
  const int64_t span = std::clamp<int64_t>(t1 - t0, kMinSpanMs, kMaxSpanMs);
  const int64_t middle = t0 + (t1 - t0) / 2;
  // A clamped span is recentred on the requested middle: asking for 5000–7000 gives middle 6000
  // and, with the 10 s minimum, 1000–11000.
  t0_ = t1 - t0 == span ? t0 : middle - span / 2;
  t1_ = t0_ + span;
}

void TrendView::Update(int64_t first, int64_t last) {
  if (!following_) return;
  if (last - first < kFollowSpanMs)
    Set(first, first + kFollowSpanMs);
  else
    Set(last - kFollowSpanMs, last);
}

void TrendView::Follow(int64_t first, int64_t last) {
  following_ = true;
  Update(first, last);
}

void TrendView::Zoom(double factor, int64_t center) {
  following_ = false;
  const double f = std::clamp(factor, 0.01, 100.0);
  const auto t0 = static_cast<int64_t>(std::llround(center - (center - t0_) * f));
  const auto t1 = static_cast<int64_t>(std::llround(center + (t1_ - center) * f));
  const int64_t span = std::clamp<int64_t>(t1 - t0, kMinSpanMs, kMaxSpanMs);
  if (t1 - t0 == span) {
    Set(t0, t1);
  } else {
    // Limited: keep the center where it is on the screen.
    const double share = t1_ > t0_ ? static_cast<double>(center - t0_) / (t1_ - t0_) : 0.5;
    // The center keeps its fraction of the window: at a quarter of the old window with a 10 s
    // span, the start is center minus 2.5 s.
    const auto start = static_cast<int64_t>(std::llround(center - share * span));
    Set(start, start + span);
  }
}

void TrendView::Pan(double share) {
  following_ = false;
  const auto shift = static_cast<int64_t>(std::llround(share * Span()));
  Set(t0_ + shift, t1_ + shift);
}

void TrendView::ShowAll(int64_t first, int64_t last) {
  following_ = false;
  Set(first, std::max(last, first + 1));
}

TimeTicks MakeTimeTicks(int64_t t0, int64_t t1, int64_t utcOffsetMs, int maxTicks) {
  constexpr int64_t s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
  static constexpr int64_t kIntervals[] = {s,     2 * s, 5 * s,  10 * s, 15 * s, 30 * s, m,
                                           2 * m, 5 * m, 10 * m, 15 * m, 30 * m, h,      2 * h,
                                           3 * h, 6 * h, 12 * h, d,      2 * d,  7 * d};
  TimeTicks ticks;
  if (t1 <= t0 || maxTicks < 1) return ticks;
  // If no interval is wide enough, 7 days is used and the tick count can exceed maxTicks.
  ticks.intervalMs = kIntervals[std::size(kIntervals) - 1];
  for (int64_t interval : kIntervals) {
    // For a one-hour window and maxTicks 8, 5 minutes gives 12 steps and 10 minutes gives 6, so 10
    // minutes is chosen.
    if ((t1 - t0) / interval < maxTicks) {
      ticks.intervalMs = interval;
      break;
    }
  }
  // The first round time at or after t0 on the local clock.
  const int64_t local = t0 + utcOffsetMs;
  int64_t first = local / ticks.intervalMs * ticks.intervalMs;
  // Division truncates toward zero, so for positive times the result can fall before local and is
  // moved up one interval.
  if (first < local) first += ticks.intervalMs;
  for (int64_t t = first - utcOffsetMs; t <= t1; t += ticks.intervalMs) ticks.at.push_back(t);
  return ticks;
}

}  // namespace talvena
