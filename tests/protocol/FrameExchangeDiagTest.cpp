// The receiver of the controller's own diagnostic frames.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tests/protocol/FrameExchangeTestSupport.h"

namespace talvena::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// A start byte and a body of `length` bytes 1, 2, 3, ...; `last` replaces the final byte
// (-1 keeps it, -2 puts the correct sum of a 17-byte body there).
Bytes Frame(uint8_t start, int length, int last = -1) {
  Bytes f = {start};
  for (int i = 1; i <= length; ++i) f.push_back(static_cast<uint8_t>(i * 11));
  if (last == -2) {
    f.back() = static_cast<uint8_t>(std::accumulate(f.begin(), f.end() - 1, 0));
  } else if (last >= 0) {
    f.back() = static_cast<uint8_t>(last);
  }
  return f;
}

Bytes Body(const Bytes& frame) {
  return Bytes(frame.begin() + 1, frame.end());
}

constexpr int64_t kMs = 1000;

class FrameExchangeDiagTest : public LineTest {
 protected:
  // Puts the bytes on the line, arrived by now, and runs the receiver once.
  bool Receive(const Bytes& bytes) {
    line.SendAt(line.NowUs(), bytes);
    events.bodiesRead = 0;
    return fx.ReceiveDiagFrames();
  }
  Bytes Record() const { return Bytes(fx.diagRecord, fx.diagRecord + fx.diagRecordLength); }
};

TEST_F(FrameExchangeDiagTest, BodyLengthAndCheckFollowVersionAndStartByte) {
  const struct {
    int version;
    Bytes frame;
    bool accepted;
  } kCases[] = {
      {'7', Frame(0x87, 16), true},
      {'7', Frame(0x87, 16, 0), false},  // a 16-byte body must not end in 0
      {'7', Frame(0x88, 17, -2), true},
      {'7', Frame(0x88, 17, 0x12), false},  // wrong sum
      {'4', Frame(0x88, 17, -2), true},
      {'4', Frame(0x87, 16, 1), true},
      {'3', Frame(0x87, 14, 0), true},  // 14 bytes carry no check
      {'3', Frame(0x88, 14, 0), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << char(c.version) << " start " << int(c.frame[0])
                                      << " length " << c.frame.size() - 1);
    state.paramVersion = c.version;
    fx.diagFrameReady = 0;
    fx.diagRecordLength = 0;
    const int64_t t0 = line.NowUs();
    EXPECT_EQ(Receive(c.frame), c.accepted);
    EXPECT_EQ(fx.diagFrameReady, c.accepted ? 1 : 0);
    EXPECT_EQ(events.bodiesRead, 1);  // told once a body was read, good or bad
    if (c.accepted) {
      EXPECT_EQ(Record(), Body(c.frame));
    }
    EXPECT_EQ(line.ReadByteNow(), kNoByte);
    EXPECT_EQ(line.NowUs(), t0);  // bytes that are there are taken without waiting
  }
}

TEST_F(FrameExchangeDiagTest, JunkBetweenFramesIsSkippedAndTheLastFrameWins) {
  state.paramVersion = '7';
  const Bytes first = Frame(0x87, 16);
  Bytes second = Frame(0x88, 17);
  second[1] = 0x33;
  second.back() = static_cast<uint8_t>(std::accumulate(second.begin(), second.end() - 1, 0));
  Bytes bytes = {0x01, 0x20, 0xFF};
  bytes.insert(bytes.end(), first.begin(), first.end());
  bytes.insert(bytes.end(), {0x86, 0x00});
  bytes.insert(bytes.end(), second.begin(), second.end());
  bytes.push_back(0x89);
  EXPECT_TRUE(Receive(bytes));
  EXPECT_EQ(fx.diagFrameReady, 1);
  EXPECT_EQ(Record(), Body(second));
  EXPECT_EQ(line.NowUs(), 6 * kMs);  // 1 ms for each of the six bytes skipped
}

TEST_F(FrameExchangeDiagTest, AnEmptyLineLeavesEverythingAlone) {
  EXPECT_TRUE(Receive({}));
  EXPECT_EQ(fx.diagFrameReady, 0);
  EXPECT_EQ(events.bodiesRead, 0);
  EXPECT_EQ(line.NowUs(), 0);
}

TEST_F(FrameExchangeDiagTest, AFrameCutShortAbandonsThePollAndKeepsTheLastGoodRecord) {
  state.paramVersion = '7';
  const Bytes good = Frame(0x87, 16);
  ASSERT_TRUE(Receive(good));
  Bytes cut = Frame(0x87, 16);
  cut.resize(9);
  const int64_t t0 = line.NowUs();
  EXPECT_FALSE(Receive(cut));
  EXPECT_EQ(line.NowUs() - t0, 50 * kMs);  // the missing byte was waited for, 50 ms
  EXPECT_EQ(events.bodiesRead, 0);         // no complete body was read
  EXPECT_EQ(fx.diagFrameReady, 1);
  EXPECT_EQ(Record(), Body(good));

  // A bad frame after a good one in the same poll: the good record stays announced and intact.
  fx.diagFrameReady = 0;
  Bytes bytes = good;
  const Bytes bad = Frame(0x88, 17, 0x01);
  bytes.insert(bytes.end(), bad.begin(), bad.end());
  EXPECT_FALSE(Receive(bytes));
  EXPECT_EQ(fx.diagFrameReady, 1);
  EXPECT_EQ(Record(), Body(good));
}

// Each body byte gets the 50 ms byte wait of its own.
TEST_F(FrameExchangeDiagTest, ABodyByteIsWaitedFor50Ms) {
  state.paramVersion = '7';
  const Bytes frame = Frame(0x87, 16);
  for (const int64_t late : {50 * kMs, 50 * kMs + 1}) {
    SCOPED_TRACE(late);
    ScriptedLine fresh;
    FrameExchange link(fresh, state, events);
    fresh.SendAt(0, Bytes(frame.begin(), frame.begin() + 9));
    fresh.SendAt(late, Bytes(frame.begin() + 9, frame.end()));
    const bool taken = late <= 50 * kMs;
    EXPECT_EQ(link.ReceiveDiagFrames(), taken);
    EXPECT_EQ(link.diagFrameReady, taken ? 1 : 0);
    EXPECT_EQ(fresh.NowUs(), 50 * kMs);
  }
}

// Noise that arrives faster than it is skipped: the receiver stops after 1024 bytes, each
// skipped with its 1 ms pause.
TEST_F(FrameExchangeDiagTest, ALineThatNeverFallsSilentDoesNotHoldTheReceiverForGood) {
  for (int i = 0; i < 3000; ++i) line.SendAt(i * kMs / 2, {0x55});
  EXPECT_TRUE(fx.ReceiveDiagFrames());
  EXPECT_EQ(line.NowUs(), FrameExchange::kMaxReceiveBytes * kMs);
  EXPECT_EQ(line.Pending(), 3000u - FrameExchange::kMaxReceiveBytes);
}

TEST(DiagFrameRules, LengthsAndChecks) {
  EXPECT_EQ(FrameExchange::DiagBodyLength('3', 0x87), 14);
  EXPECT_EQ(FrameExchange::DiagBodyLength('3', 0x88), 14);
  EXPECT_EQ(FrameExchange::DiagBodyLength('4', 0x87), 16);
  EXPECT_EQ(FrameExchange::DiagBodyLength('7', 0x88), 17);
  uint8_t body[17] = {};
  body[16] = 0x88;  // 0x88 + sixteen zeros
  EXPECT_TRUE(FrameExchange::DiagBodyValid(body, 17));
  body[3] = 0xF0;
  body[16] = static_cast<uint8_t>(0x88 + 0xF0);  // wraps modulo 256
  EXPECT_TRUE(FrameExchange::DiagBodyValid(body, 17));
  body[16] = 0x88;
  EXPECT_FALSE(FrameExchange::DiagBodyValid(body, 17));
}

}  // namespace
}  // namespace talvena::testing
