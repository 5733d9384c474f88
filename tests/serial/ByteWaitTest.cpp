// The byte wait that every line shares, on virtual time: how long a silent line is waited for,
// which late bytes are still taken, and a line that hung up.

#include <gtest/gtest.h>

#include <limits>

#include "serial/ByteLine.h"
#include "tests/support/ScriptedLine.h"

namespace talvena::testing {
namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

TEST(ByteWait, ABytePendingByTheDeadlineIsTakenWhenItArrives) {
  const struct {
    int64_t arrival;  // after the call; kNever: a silent line
    int result;
    int64_t returnedAt;
  } kCases[] = {
      {kNever, kNoByte, 50 * kMs},  // never earlier than 50 ms
      {0, 0xA5, 0},
      {45 * kMs, 0xA5, 45 * kMs},
      {49 * kMs, 0xA5, 49 * kMs},
      {50 * kMs, 0xA5, 50 * kMs},  // right at the deadline: the last read takes it
      {50 * kMs + 1, kNoByte, 50 * kMs},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arrival);
    ScriptedLine line;
    line.clock().SleepUs(7 * kMs);  // the wait counts from the call, not from 0
    const int64_t t0 = line.NowUs();
    if (c.arrival != kNever) line.SendAt(t0 + c.arrival, {0xA5});
    EXPECT_EQ(line.ReadByteWait(), c.result);
    EXPECT_EQ(line.NowUs() - t0, c.returnedAt);
    EXPECT_EQ(line.Pending(), c.result == kNoByte && c.arrival != kNever ? 1u : 0u);
  }
}

// A line that can no longer deliver (the device hung up) takes what is still pending at once,
// and otherwise costs the same 50 ms as a silent one, slept out.
TEST(ByteWait, AHungUpLineIsSleptOut) {
  const auto hungUp = [](int64_t) { return false; };
  ScriptedLine line;
  EXPECT_EQ(WaitForByte(line, ByteLine::kByteWait, hungUp), kNoByte);
  EXPECT_EQ(line.NowUs(), 50 * kMs);

  line.SendAt(line.NowUs(), {0x17});
  const auto pendingNow = [&line](int64_t) {
    line.SendAt(line.NowUs(), {0x18});  // arrives while the wait notices the hang-up
    return false;
  };
  EXPECT_EQ(WaitForByte(line, ByteLine::kByteWait, hungUp), 0x17);
  EXPECT_EQ(WaitForByte(line, ByteLine::kByteWait, pendingNow), 0x18);
  EXPECT_EQ(line.NowUs(), 50 * kMs);
}

}  // namespace
}  // namespace talvena::testing
