// The receiver of the controller's own diagnostic frames.

#include <gtest/gtest.h>

#include <chrono>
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

class FrameExchangeDiagTest : public ScriptedPeerTest {
 protected:
  // Puts the bytes on the line, lets them arrive, and runs the receiver once.
  bool Receive(const Bytes& line) {
    pty.WriteMaster(line);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    t.ui.SetStatusPanel(1, "x");
    return t.fx.ReceiveDiagFrames();
  }
  Bytes Record() const { return Bytes(t.fx.diagRecord, t.fx.diagRecord + t.fx.diagRecordLength); }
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
    t.state.paramVersion = c.version;
    t.fx.diagFrameReady = 0;
    t.fx.diagRecordLength = 0;
    EXPECT_EQ(Receive(c.frame), c.accepted);
    EXPECT_EQ(t.fx.diagFrameReady, c.accepted ? 1 : 0);
    EXPECT_EQ(t.ui.panels[1], "");  // emptied once a body was read, good or bad
    if (c.accepted) {
      EXPECT_EQ(Record(), Body(c.frame));
    }
    EXPECT_EQ(t.port.ReadByteNow(), kNoByte);
  }
}

TEST_F(FrameExchangeDiagTest, JunkBetweenFramesIsSkippedAndTheLastFrameWins) {
  t.state.paramVersion = '7';
  const Bytes first = Frame(0x87, 16);
  Bytes second = Frame(0x88, 17);
  second[1] = 0x33;
  second.back() = static_cast<uint8_t>(std::accumulate(second.begin(), second.end() - 1, 0));
  Bytes line = {0x01, 0x20, 0xFF};
  line.insert(line.end(), first.begin(), first.end());
  line.insert(line.end(), {0x86, 0x00});
  line.insert(line.end(), second.begin(), second.end());
  line.push_back(0x89);
  EXPECT_TRUE(Receive(line));
  EXPECT_EQ(t.fx.diagFrameReady, 1);
  EXPECT_EQ(Record(), Body(second));
}

TEST_F(FrameExchangeDiagTest, AnEmptyLineLeavesEverythingAlone) {
  EXPECT_TRUE(Receive({}));
  EXPECT_EQ(t.fx.diagFrameReady, 0);
  EXPECT_EQ(t.ui.panels[1], "x");
}

TEST_F(FrameExchangeDiagTest, AFrameCutShortAbandonsThePollAndKeepsTheLastGoodRecord) {
  t.state.paramVersion = '7';
  const Bytes good = Frame(0x87, 16);
  ASSERT_TRUE(Receive(good));
  Bytes cut = Frame(0x87, 16);
  cut.resize(9);
  const int64_t t0 = TickUs();
  EXPECT_FALSE(Receive(cut));
  EXPECT_GE(TickUs() - t0, 50000);  // the missing byte was waited for
  EXPECT_EQ(t.ui.panels[1], "x");   // no complete body was read
  EXPECT_EQ(t.fx.diagFrameReady, 1);
  EXPECT_EQ(Record(), Body(good));

  // A bad frame after a good one in the same poll: the good record stays announced and intact.
  t.fx.diagFrameReady = 0;
  Bytes line = good;
  const Bytes bad = Frame(0x88, 17, 0x01);
  line.insert(line.end(), bad.begin(), bad.end());
  EXPECT_FALSE(Receive(line));
  EXPECT_EQ(t.fx.diagFrameReady, 1);
  EXPECT_EQ(Record(), Body(good));
}

TEST_F(FrameExchangeDiagTest, ALineThatNeverFallsSilentDoesNotHoldTheReceiverForGood) {
  RunPeer([this] {
    const int64_t end = TickUs() + 6000000;
    while (!stop && TickUs() < end) {
      pty.WriteMaster({0x55, 0x01, 0x02});  // junk, faster than it is skipped
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t t0 = TickUs();
  t.fx.ReceiveDiagFrames();
  EXPECT_LT(TickUs() - t0, 5000000);
  StopPeer();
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
