#pragma once
// The time span the chart shows. It follows the newest records (the last 10 minutes) until
// the person pauses, zooms or pans; then it stays where it was put until told to follow
// again. All times in milliseconds.

#include <cstdint>
#include <vector>

namespace talvena {

class TrendView {
 public:
  static constexpr int64_t kFollowSpanMs = 10 * 60 * 1000;
  static constexpr int64_t kMinSpanMs = 10 * 1000;  // the narrowest zoom
  static constexpr int64_t kMaxSpanMs = int64_t{366} * 24 * 3600 * 1000;

  bool Following() const { return following_; }
  int64_t Start() const { return t0_; }
  int64_t End() const { return t1_; }
  int64_t Span() const { return t1_ - t0_; }

  // The data now reaches from `first` to `last`; a following view moves with it. Before the
  // first 10 minutes are full the view starts at the first record and fills to the right.
  void Update(int64_t first, int64_t last);
  void Follow(int64_t first, int64_t last);
  // Stops where it is.
  void Pause() { following_ = false; }
  // Narrower (factor < 1) or wider (factor > 1) around `center`, which keeps its place.
  void Zoom(double factor, int64_t center);
  // Moves by a share of the span: +0.25 a quarter later, −0.25 a quarter earlier.
  void Pan(double share);
  // The whole recording.
  void ShowAll(int64_t first, int64_t last);

 private:
  void Set(int64_t t0, int64_t t1);

  bool following_ = true;
  int64_t t0_ = 0;
  int64_t t1_ = kFollowSpanMs;
};

// Tick marks of the time axis at round clock times: at most `maxTicks` from t0 to t1, at an
// interval of 1, 2, 5, 10, 15 or 30 seconds or minutes, 1, 2, 3, 6 or 12 hours, or 1, 2 or 7
// days, on the local clock (`utcOffsetMs` ahead of UTC).
struct TimeTicks {
  int64_t intervalMs = 0;
  std::vector<int64_t> at;
  bool operator==(const TimeTicks&) const = default;
};
TimeTicks MakeTimeTicks(int64_t t0, int64_t t1, int64_t utcOffsetMs, int maxTicks = 8);

}  // namespace talvena
