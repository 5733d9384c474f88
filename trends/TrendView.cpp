#include "trends/TrendView.h"

#include <algorithm>
#include <cmath>

namespace talvena {

void TrendView::Set(int64_t t0, int64_t t1) {
  const int64_t span = std::clamp<int64_t>(t1 - t0, kMinSpanMs, kMaxSpanMs);
  const int64_t middle = t0 + (t1 - t0) / 2;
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

}  // namespace talvena
