#include "core/Clock.h"

#include <cerrno>
#include <ctime>

namespace talvena {

int64_t TickUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t TickMs() {
  return TickUs() / 1000;
}

void SleepMs(int ms) {
  if (ms <= 0) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void SleepUntilMs(int64_t deadline) {
  const int64_t now = TickMs();
  if (deadline > now) SleepMs(static_cast<int>(deadline - now));
}

}  // namespace talvena
