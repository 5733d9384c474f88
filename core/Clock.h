#pragma once
// Time for the protocol: the monotonic clock of the system, and a Clock interface through which
// the frame layer waits, so that tests can run it on virtual time.

#include <chrono>
#include <cstdint>

namespace talvena {

// Milliseconds since an arbitrary fixed point; never jumps with the wall clock.
int64_t TickMs();
// Microseconds on the same clock, for measurements.
int64_t TickUs();
// Sleeps at least `ms` milliseconds (0 or less returns at once); resumes after signals.
void SleepMs(int ms);
// Sleeps until TickMs() >= deadline.
void SleepUntilMs(int64_t deadline);

// A monotonic clock with sleeps. Everything that waits on the serial line waits on the line's
// clock, never on the system clock directly.
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic microseconds since an arbitrary fixed point.
  virtual int64_t NowUs() = 0;
  // Returns once `us` microseconds have passed on this clock; at once for us <= 0.
  virtual void SleepUs(int64_t us) = 0;

  int64_t NowMs() { return NowUs() / 1000; }
  void Sleep(std::chrono::microseconds d) { SleepUs(d.count()); }
};

// The steady clock of TickUs with real sleeps.
Clock& SystemClock();

}  // namespace talvena
