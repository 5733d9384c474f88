// Request frames on a scripted line on virtual time: echo check, answers, retries, pacing, the
// pauses and the two-reading rule, each to the microsecond.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "tests/protocol/FrameExchangeTestSupport.h"

namespace talvena::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Stamps = std::vector<ScriptedLine::Stamped>;

constexpr int64_t kMs = 1000;

Bytes Repeat(const Bytes& part, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

void SetFrame(FrameExchange& fx, const Bytes& frame) {
  std::copy(frame.begin(), frame.end(), fx.txFrame);
}

// The far end answers the readings of an address in turn from `answers` (the last one again
// once they run out); a negative answer is lost.
void AnswerReadings(ScriptedLine& line, std::map<int, std::vector<int>> answers) {
  line.peer.tamper = [answers, n = std::map<int, size_t>{}](PeerReply& r) mutable {
    if (r.kind != PeerReply::kAnswer || r.request != kReadRequest) return;
    const auto it = answers.find(r.address);
    if (it == answers.end()) return;
    const size_t k = std::min(n[r.address]++, it->second.size() - 1);
    r.lost = it->second[k] < 0;
    r.byte = static_cast<uint8_t>(it->second[k]);
  };
}

class FrameExchangeTest : public LineTest {};

TEST_F(FrameExchangeTest, EachRequestIsEchoedAndAnswered) {
  line.peer.memory[5] = 0x9C;

  SetFrame(fx, {kReadRequest, 5});
  EXPECT_EQ(fx.TransferFrame(2), 0x9C);
  EXPECT_EQ(fx.RequestVersion(), '7');
  EXPECT_EQ(line.NowUs(), 3 * kMs);  // the version request's 3 ms before its echo is read
  EXPECT_EQ(fx.RequestRevision(), 17);
  EXPECT_EQ(fx.commErrors, 0);

  // 'R' goes out exactly 60 ms after the version request ended.
  EXPECT_EQ(line.Written(), (Stamps{{0, 0x20}, {0, 0x05}, {0, 'V'}, {63 * kMs, 'R'}}));
  EXPECT_EQ(line.Sent(), (Bytes{0x20, 0x05, 0x9C, 'V', '7', 'R', 17}));
}

TEST_F(FrameExchangeTest, AWriteFrameCarriesAddressValueAndTheirXor) {
  state.controllerRevision = 20;
  SetFrame(fx, {kWriteRequest, 0x12, 0x34, 0x12 ^ 0x34});
  ASSERT_EQ(fx.txFrame[3], 0x26);
  EXPECT_EQ(fx.TransferFrame(4), 0x34);
  EXPECT_EQ(fx.commErrors, 0);
  EXPECT_EQ(line.peer.memory[0x12], 0x34);
  EXPECT_EQ(line.Received(), (Bytes{0x42, 0x12, 0x34, 0x26}));
}

// With an echo 1 ms after each byte: a paced frame puts its bytes exactly 60 ms apart (the
// echo is waiting when the pause ends), an unpaced one follows each echo at once.
TEST_F(FrameExchangeTest, WriteFramesArePacedUpToRevision14AndWhileItIsUnknown) {
  line.peer.echoDelayUs = 1 * kMs;
  const struct {
    int revision;
    Stamps bytes;
    int64_t end;
  } kCases[] = {
      {0, {{0, 0x42}, {60 * kMs, 0x30}, {120 * kMs, 0x07}, {180 * kMs, 0x37}}, 240 * kMs},
      {14, {{0, 0x42}, {60 * kMs, 0x30}, {120 * kMs, 0x07}, {180 * kMs, 0x37}}, 240 * kMs},
      {15, {{0, 0x42}, {1 * kMs, 0x30}, {2 * kMs, 0x07}, {3 * kMs, 0x37}}, 4 * kMs},
      {200, {{0, 0x42}, {1 * kMs, 0x30}, {2 * kMs, 0x07}, {3 * kMs, 0x37}}, 4 * kMs},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.revision);
    state.controllerRevision = c.revision;
    const int64_t t0 = line.NowUs();
    line.ClearTranscript();
    SetFrame(fx, {kWriteRequest, 0x30, 0x07, 0x30 ^ 0x07});
    EXPECT_EQ(fx.TransferFrame(4), 0x07);
    Stamps relative;
    for (const auto& [us, byte] : line.Written()) relative.emplace_back(us - t0, byte);
    EXPECT_EQ(relative, c.bytes);
    EXPECT_EQ(line.NowUs() - t0, c.end);
  }

  // Read frames are never paced; the two readings of an address are 1 ms apart.
  state.controllerRevision = 0;
  const int64_t t0 = line.NowUs();
  line.ClearTranscript();
  EXPECT_EQ(fx.ReadControllerByte(0x30), 0x07);
  const Stamps expected = {
      {t0, 0x20}, {t0 + 1 * kMs, 0x30}, {t0 + 3 * kMs, 0x20}, {t0 + 4 * kMs, 0x30}};
  EXPECT_EQ(line.Written(), expected);
  EXPECT_EQ(line.NowUs() - t0, 5 * kMs);
}

// An attempt that fails ends with 00 00 00, 32 ms and a flush; the next one starts 100 ms
// later; four attempts in all.
TEST_F(FrameExchangeTest, FourAttemptsEachEndedBy000AndSpacedBy32And100Ms) {
  const struct {
    const char* name;
    int lostAttempts;  // attempts that get no reply at all
    int result;
    int commErrorsAfter;
    int64_t end;
  } kCases[] = {
      {"silent", 4, 0, 6, 628 * kMs},  // 4 x (50 ms byte wait + 32 ms) + 3 x 100 ms
      {"fourth attempt answered", 3, 0x11, 5, 546 * kMs},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedLine fresh;
    fresh.peer.memory[5] = 0x11;
    fresh.peer.tamper = [&c](PeerReply& r) { r.lost = r.frame < c.lostAttempts; };
    FrameExchange link(fresh, state, events);
    link.commErrors = 5;  // a running count: raised, not reset
    SetFrame(link, {kReadRequest, 0x05});
    EXPECT_EQ(link.TransferFrame(2), c.result);
    EXPECT_EQ(link.commErrors, c.commErrorsAfter);
    EXPECT_EQ(fresh.NowUs(), c.end);

    Stamps expected;
    for (int a = 0; a < 4; ++a) {
      const int64_t start = a * 182 * kMs;
      expected.emplace_back(start, 0x20);
      if (a < c.lostAttempts) {
        // The missing echo is waited for 50 ms; then the three zero bytes.
        for (int z = 0; z < 3; ++z) expected.emplace_back(start + 50 * kMs, 0x00);
      } else {
        expected.emplace_back(start, 0x05);
      }
    }
    EXPECT_EQ(fresh.Written(), expected);
  }
}

TEST_F(FrameExchangeTest, AControllerThatEchoesButNeverAnswers) {
  line.peer.tamper = [](PeerReply& r) { r.lost = r.kind == PeerReply::kAnswer; };
  fx.commErrors = 0;
  SetFrame(fx, {kReadRequest, 0x05});
  EXPECT_EQ(fx.TransferFrame(2), 0);
  EXPECT_EQ(fx.commErrors, 1);
  EXPECT_EQ(line.Received(), Repeat({0x20, 0x05, 0x00, 0x00, 0x00}, 4));
  EXPECT_EQ(line.NowUs(), 628 * kMs);

  // The version request makes one attempt only, and sets the count to 1: 'V', its echo read
  // after 3 ms, 100 ms of answer window, 00 00 00 and 32 ms.
  line.ClearTranscript();
  const int64_t t0 = line.NowUs();
  fx.commErrors = 3;
  EXPECT_EQ(fx.RequestVersion(), 0);
  EXPECT_EQ(fx.commErrors, 1);
  const Stamps expected = {
      {t0, 'V'}, {t0 + 103 * kMs, 0}, {t0 + 103 * kMs, 0}, {t0 + 103 * kMs, 0}};
  EXPECT_EQ(line.Written(), expected);
  EXPECT_EQ(line.NowUs() - t0, 135 * kMs);
}

// The version request's answer window: the first 50 ms byte wait, then more of them until
// 100 ms have passed since the echo was read (at 3 ms).
TEST_F(FrameExchangeTest, TheVersionAnswerIsTakenWithin100MsOfTheEcho) {
  const struct {
    int64_t afterEcho;  // when the answer arrives, counted from the reading of the echo
    bool taken;
  } kCases[] = {{0, true},         {30 * kMs, true},       {50 * kMs, true},  {80 * kMs, true},
                {100 * kMs, true}, {100 * kMs + 1, false}, {400 * kMs, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.afterEcho);
    ScriptedLine fresh;
    fresh.peer.tamper = [&c](PeerReply& r) {
      if (r.kind == PeerReply::kAnswer) r.delayUs = 3 * kMs + c.afterEcho;
    };
    FrameExchange link(fresh, state, events);
    EXPECT_EQ(link.RequestVersion(), c.taken ? '7' : 0);
    EXPECT_EQ(link.commErrors, c.taken ? 0 : 1);
    if (c.taken) {
      EXPECT_EQ(fresh.NowUs(), 3 * kMs + c.afterEcho);
      EXPECT_EQ(fresh.Received(), Bytes{'V'});
    } else {
      EXPECT_EQ(fresh.Written(),
                (Stamps{{0, 'V'}, {103 * kMs, 0}, {103 * kMs, 0}, {103 * kMs, 0}}));
    }
  }
}

// TransferFrameOnce waits 3 ms before reading each echo, and 3 ms more after each byte of a
// frame longer than two bytes.
TEST_F(FrameExchangeTest, TheSingleAttemptTransferPacesItsBytes) {
  const struct {
    Bytes frame;
    int answer;
    Stamps bytes;
    int64_t end;
  } kCases[] = {
      {{kVersionRequest}, '7', {{0, 'V'}}, 3 * kMs},
      {{kWriteRequest, 0x12, 0x34, 0x26},
       0x34,
       {{0, 0x42}, {6 * kMs, 0x12}, {12 * kMs, 0x34}, {18 * kMs, 0x26}},
       24 * kMs},
  };
  for (const auto& c : kCases) {
    ScriptedLine fresh;
    FrameExchange link(fresh, state, events);
    SetFrame(link, c.frame);
    EXPECT_EQ(link.TransferFrameOnce(static_cast<int>(c.frame.size())), c.answer);
    EXPECT_EQ(fresh.Written(), c.bytes);
    EXPECT_EQ(fresh.NowUs(), c.end);
  }
}

// A block reads each address twice, 1 ms apart, and pauses 1 ms more at every fourth address,
// where the bar moves.
TEST_F(FrameExchangeTest, ABlockReadWrapsAfterAddress255AndReadsEachAddressTwice) {
  for (int a = 0; a < 256; ++a)
    line.peer.memory[static_cast<size_t>(a)] = static_cast<uint8_t>(a * 7 + 1);
  uint8_t dest[10] = {};
  EXPECT_EQ(fx.ReadControllerBlock(dest, 250, 10), kBlockRead);
  EXPECT_EQ(fx.blockIndex, 10);
  Stamps expected;
  int64_t t = 0;
  for (int i = 0; i < 10; ++i) {
    const int a = (250 + i) % 256;
    EXPECT_EQ(dest[i], static_cast<uint8_t>(a * 7 + 1)) << a;
    expected.insert(expected.end(), {{t, 0x20}, {t, a}, {t + kMs, 0x20}, {t + kMs, a}});
    t += i % 4 == 0 ? 2 * kMs : kMs;
  }
  EXPECT_EQ(line.Written(), expected);
  EXPECT_EQ(line.NowUs(), 13 * kMs);
  EXPECT_EQ(events.blockPosition, 8);  // the bar moves at every fourth address
}

TEST_F(FrameExchangeTest, AWrongSecondEchoEndsTheAttemptAtOnceAndTheNextStartsOver) {
  line.peer.echoDelayUs = 1 * kMs;
  line.peer.memory[5] = 0x77;
  // Attempt 1: the address comes back wrong.
  line.peer.tamper = [](PeerReply& r) {
    if (r.frame == 0 && r.kind == PeerReply::kEcho && r.position == 1) r.byte = 0x06;
  };
  SetFrame(fx, {kReadRequest, 0x05});
  fx.commErrors = 0;
  EXPECT_EQ(fx.TransferFrame(2), 0x77);
  EXPECT_EQ(fx.commErrors, 0);
  // The zero bytes follow the wrong echo at once, without waiting for an answer; the second
  // attempt starts again with 0x20, 32 + 100 ms later.
  const Stamps expected = {{0, 0x20},    {1 * kMs, 0x05},   {2 * kMs, 0},     {2 * kMs, 0},
                           {2 * kMs, 0}, {134 * kMs, 0x20}, {135 * kMs, 0x05}};
  EXPECT_EQ(line.Written(), expected);
}

TEST_F(FrameExchangeTest, TwoDifferentReadingsStopTheBlock) {
  // Address 7 reads 5 twice; address 8 reads 9, then 10.
  AnswerReadings(line, {{7, {5}}, {8, {9, 10}}});
  uint8_t dest[4] = {};
  fx.commErrors = 0;
  EXPECT_EQ(fx.ReadControllerBlock(dest, 7, 4), kBlockMismatch);
  EXPECT_EQ(fx.blockIndex, 1);
  EXPECT_EQ(dest[0], 5);
  EXPECT_EQ(dest[1], 9);  // the first reading
  EXPECT_EQ(dest[2], 0);  // never read
  EXPECT_EQ(line.Received(), (Bytes{0x20, 7, 0x20, 7, 0x20, 8, 0x20, 8}));

  fx.commErrors = 0;
  EXPECT_EQ(fx.ReadControllerByte(8), 10);  // readings 3 and 4: 10, 10
  EXPECT_EQ(fx.commErrors, 0);
}

TEST_F(FrameExchangeTest, ReadControllerByteReportsDifferingReadings) {
  AnswerReadings(line, {{3, {0x31, 0x32}}});
  fx.commErrors = 0;
  EXPECT_EQ(fx.ReadControllerByte(3), 0x31);
  EXPECT_EQ(fx.commErrors, 2);
}

TEST_F(FrameExchangeTest, AFailedSecondReadingOfAZeroFailsTheBlock) {
  // Address 2 answers 0 once and then falls silent; the others answer 0x44.
  line.peer.memory.fill(0x44);
  AnswerReadings(line, {{2, {0, -1}}});
  uint8_t dest[3] = {};
  fx.commErrors = 0;
  EXPECT_EQ(fx.ReadControllerBlock(dest, 1, 3), kBlockFailed);
  EXPECT_EQ(fx.blockIndex, 1);
  EXPECT_EQ(dest[0], 0x44);
  EXPECT_EQ(fx.commErrors, 1);
}

}  // namespace
}  // namespace talvena::testing
