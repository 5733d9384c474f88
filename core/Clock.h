#pragma once
// Millisecond tick and plain sleeps, on the monotonic clock.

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

}  // namespace talvena
