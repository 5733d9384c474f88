/*
 * Reads the system's monotonic clock in microseconds; the millisecond helpers are derived from it.
 * Every sleep goes through one process-wide SteadyClock, which waits until an absolute monotonic
 * deadline.
 */
#include "core/Clock.h"

#include <cerrno>
#include <ctime>

namespace talvena {

namespace {

class SteadyClock : public Clock {
 public:
  int64_t NowUs() override { return TickUs(); }
  void SleepUs(int64_t us) override {
    if (us <= 0) return;
    // An absolute deadline, so that a signal cannot stretch the sleep by restarting it.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += static_cast<time_t>(us / 1000000);
    ts.tv_nsec += static_cast<long>(us % 1000000) * 1000L;
    // Normalises the nanoseconds. For example, a start of 700,000,000 ns plus 1,500,000 us gives
    // 1,200,000,000 ns, so one more second is added and 200,000,000 ns remain.
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec += 1;
      ts.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
};

}  // namespace

int64_t TickUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t TickMs() {
  return TickUs() / 1000;
}

void SleepMs(int ms) {
  SystemClock().SleepUs(int64_t{ms} * 1000);
}

void SleepUntilMs(int64_t deadline) {
  const int64_t now = TickMs();
  if (deadline > now) SleepMs(static_cast<int>(deadline - now));
}

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace talvena
