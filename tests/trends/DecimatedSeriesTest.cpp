/*
 * Checks DecimatedSeries, which keeps a bounded number of time buckets of a stream of points. The
 * series is fed eight hours of noisy two-second values, or short runs split by Break. The points
 * it keeps, read through Segments or through a Collect view, are compared with extremes worked out
 * directly from the raw points. Every check goes through Add, Break, Segments, Collect,
 * BucketCount and BucketWidthMs only, so the buckets are judged from outside.
 */
#include "trends/DecimatedSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace talvena {
namespace {

constexpr int64_t kStart = 1714521600000;

// 8 hours of a module's values every 2 s: a slow wave, noise, and rare spikes both ways.
std::vector<TrendPoint> EightHours(uint32_t seed) {
  // A fixed seed for each call makes each series, and so each failure, repeatable.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 0.05);
  std::uniform_int_distribution<int> spike(0, 499);
  std::vector<TrendPoint> points;
  // 14400 points, eight hours divided by two seconds; the jitter added below is under 300 ms, less
  // than the 2000 ms step, so times strictly rise.
  for (int64_t k = 0; k < 8 * 3600 / 2; ++k) {
    double v = 12.5 + std::sin(k / 900.0) + noise(rng);
    // Each point has a 1 in 500 chance of a +40 spike and the same chance of a -30 one, far
    // outside the wave's 12.5 plus or minus about 1, so a bucket that drops its extremes fails
    // visibly.
    const int s = spike(rng);
    if (s == 0) v += 40;
    if (s == 1) v -= 30;
    points.push_back({kStart + 2000 * k + static_cast<int64_t>(rng() % 300), v});
  }
  return points;
}

// Joins the segments end to end and drops where the line breaks, for checks that only ask which
// points are kept.
std::vector<TrendPoint> Flatten(const std::vector<TrendSegment>& segments) {
  std::vector<TrendPoint> all;
  for (const TrendSegment& s : segments) all.insert(all.end(), s.begin(), s.end());
  return all;
}

TEST(DecimatedSeries, KeepsTheLowestAndHighestPointOfEveryBucket) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    for (size_t cap : {64u, 512u, 4096u}) {
      const std::vector<TrendPoint> raw = EightHours(seed);
      DecimatedSeries series(cap);
      for (const TrendPoint& p : raw) series.Add(p.t, p.v);
      // Each bucket may keep a low and a high point, hence the bound of 2 * cap on the kept points
      // below.
      ASSERT_LE(series.BucketCount(), cap);
      const std::vector<TrendPoint> kept = Flatten(series.Segments());
      EXPECT_LE(kept.size(), 2 * cap);
      EXPECT_TRUE(
          std::is_sorted(kept.begin(), kept.end(),
                         [](const TrendPoint& a, const TrendPoint& b) { return a.t < b.t; }));

      // For each bucket of the final width, its lowest and its highest raw point are kept,
      // exactly, time and value.
      const int64_t width = series.BucketWidthMs();
      // Slots are the absolute time divided by the width, so the series must align its buckets to
      // multiples of the width; try_emplace seeds a slot's low and high with its first point, and
      // the strict comparisons then keep the earliest of equal extremes.
      std::map<int64_t, std::pair<TrendPoint, TrendPoint>> extremes;
      for (const TrendPoint& p : raw) {
        auto [it, fresh] = extremes.try_emplace(p.t / width, p, p);
        if (!fresh && p.v < it->second.first.v) it->second.first = p;
        if (!fresh && p.v > it->second.second.v) it->second.second = p;
      }
      for (const auto& [slot, lowHigh] : extremes) {
        // std::find compares whole TrendPoints, so a kept point must match both time and value
        // exactly.
        EXPECT_NE(std::find(kept.begin(), kept.end(), lowHigh.first), kept.end())
            << "seed " << seed << " cap " << cap << " slot " << slot;
        EXPECT_NE(std::find(kept.begin(), kept.end(), lowHigh.second), kept.end())
            << "seed " << seed << " cap " << cap << " slot " << slot;
      }
    }
  }
}

TEST(DecimatedSeries, AViewAtAnyWidthShowsTheExtremesOfWhatItCovers) {
  const std::vector<TrendPoint> raw = EightHours(7);
  DecimatedSeries series(2048);
  for (const TrendPoint& p : raw) series.Add(p.t, p.v);
  const std::vector<TrendPoint> kept = Flatten(series.Segments());

  std::mt19937 rng(11);
  const int64_t span = raw.back().t - raw.front().t;
  for (int view = 0; view < 200; ++view) {
    // t0 lands anywhere in the data and t1 at least 10 s later, possibly past the last point, so
    // some views reach beyond the data's end.
    const int64_t t0 = kStart + static_cast<int64_t>(rng() % span);
    const int64_t t1 = t0 + 10000 + static_cast<int64_t>(rng() % (span / 2));
    const int slices = 50 + static_cast<int>(rng() % 1500);
    std::vector<TrendSegment> out;
    double low = 1e300, high = -1e300;
    // low and high start at the widest values so Collect can only narrow them; they must equal the
    // extremes of kept points inside the view, not those of the extra points drawn beyond its
    // edges.
    series.Collect(t0, t1, slices, out, low, high);

    double keptLow = 1e300, keptHigh = -1e300, shownLow = 1e300, shownHigh = -1e300;
    for (const TrendPoint& p : kept)
      if (p.t >= t0 && p.t <= t1)
        keptLow = std::min(keptLow, p.v), keptHigh = std::max(keptHigh, p.v);
    const std::vector<TrendPoint> shown = Flatten(out);
    for (const TrendPoint& p : shown)
      if (p.t >= t0 && p.t <= t1)
        shownLow = std::min(shownLow, p.v), shownHigh = std::max(shownHigh, p.v);
    EXPECT_EQ(shownHigh, keptHigh) << t0 << ".." << t1 << " / " << slices;
    EXPECT_EQ(shownLow, keptLow) << t0 << ".." << t1 << " / " << slices;
    EXPECT_EQ(high, keptHigh);
    EXPECT_EQ(low, keptLow);
    // Two points a slice at most, and one beyond each end.
    EXPECT_LE(shown.size(), 2u * static_cast<size_t>(slices) + 6);
    // The line reaches both edges of the view when there is data beyond them.
    ASSERT_FALSE(shown.empty());
    // raw.front().t is kStart plus up to 299 ms of jitter, so most views start after the first
    // point and need a point drawn before t0.
    if (t0 > raw.front().t) {
      EXPECT_LT(shown.front().t, t0);
    }
    if (t1 < raw.back().t) {
      EXPECT_GT(shown.back().t, t1);
    }
  }
}

TEST(DecimatedSeries, BreaksSplitTheLineAtEveryWidth) {
  // With cap 16 the 1,319,800 ms of data give buckets of at least 82,488 ms, wider than each 60 s
  // gap, so a bucket spans a break; the three segments must survive that as well as at cap 4096.
  for (size_t cap : {16u, 4096u}) {
    DecimatedSeries series(cap);
    int64_t t = kStart;
    std::vector<std::pair<int64_t, int64_t>> runs;  // first and last time of each run
    for (int run = 0; run < 3; ++run) {
      if (run > 0) {
        series.Break();
        // t is already 200 ms past the run's last point here, so the gap between runs is 60.2 s.
        t += 60000;
      }
      runs.push_back({t, 0});
      for (int k = 0; k < 2000; ++k, t += 200) series.Add(t, (k % 50) * 0.1);
      runs.back().second = t - 200;
    }
    const std::vector<TrendSegment> segments = series.Segments();
    ASSERT_EQ(segments.size(), 3u) << cap;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_GE(segments[i].front().t, runs[i].first) << cap;
      EXPECT_LE(segments[i].back().t, runs[i].second) << cap;
    }
    // A view across both gaps draws three lines too.
    std::vector<TrendSegment> out;
    double low = 1e300, high = -1e300;
    series.Collect(runs[0].first, runs[2].second, 300, out, low, high);
    EXPECT_EQ(out.size(), 3u) << cap;
    // A view inside the first gap draws nothing across it.
    out.clear();
    // This 40.2 s view lies wholly inside the first gap; points drawn beyond its edges must not
    // join the two runs.
    series.Collect(runs[0].second + 10000, runs[1].first - 10000, 300, out, low, high);
    for (const TrendSegment& s : out)
      EXPECT_FALSE(s.front().t <= runs[0].second && s.back().t >= runs[1].first);
  }
}

TEST(DecimatedSeries, StaysBoundedWithMorePausesThanBuckets) {
  DecimatedSeries series(16);
  // A Break after each of the 5000 points would make 5000 one-point segments; the cap must still
  // bound the buckets, and the extremes 0 and 6 of k % 7 must survive the merging.
  for (int k = 0; k < 5000; ++k) {
    series.Add(kStart + k * 10000, k % 7);
    series.Break();
  }
  EXPECT_LE(series.BucketCount(), 16u);
  double low = 1e300, high = -1e300;
  for (const TrendPoint& p : Flatten(series.Segments()))
    low = std::min(low, p.v), high = std::max(high, p.v);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 6);
}

TEST(DecimatedSeries, AClockSetBackDoesNotTangleTheLine) {
  DecimatedSeries series;
  series.Add(kStart + 5000, 1);
  // The expected points show the late value pinned to the previous time, kStart + 5000, rather
  // than going back, so times never decrease along the line.
  series.Add(kStart + 1000, 2);  // the clock went back 4 s
  series.Add(kStart + 5500, 3);
  const std::vector<TrendPoint> kept = Flatten(series.Segments());
  EXPECT_EQ(kept,
            (std::vector<TrendPoint>{{kStart + 5000, 1}, {kStart + 5000, 2}, {kStart + 5500, 3}}));
}

}  // namespace
}  // namespace talvena
