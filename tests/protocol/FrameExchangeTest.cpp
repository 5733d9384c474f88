// Request frames: echo check, answers, retries, pacing and the two-reading rule.

#include <gtest/gtest.h>

#include <vector>

#include "tests/protocol/FrameExchangeTestSupport.h"

namespace talvena::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(const Bytes& part, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

class FrameExchangeTest : public SimulatorTest {};

TEST_F(FrameExchangeTest, EachRequestIsEchoedAndAnswered) {
  StartSim();
  sim->SetMemoryByte(5, 0x9C);
  FrameExchange& fx = t.fx;

  fx.txFrame[0] = kReadRequest;
  fx.txFrame[1] = 5;
  EXPECT_EQ(fx.TransferFrame(2), 0x9C);
  EXPECT_EQ(fx.RequestVersion(), '7');
  const int64_t t0 = TickUs();
  EXPECT_EQ(fx.RequestRevision(), 17);
  EXPECT_GE(TickUs() - t0, 60000);  // the fixed pause before 'R'
  EXPECT_EQ(fx.commErrors, 0);

  EXPECT_EQ(sim->Received(), (Bytes{0x20, 0x05, 'V', 'R'}));
  EXPECT_EQ(sim->Sent(), (Bytes{0x20, 0x05, 0x9C, 'V', '7', 'R', 17}));
}

TEST_F(FrameExchangeTest, AWriteFrameStoresTheValueAndIsAnsweredWithIt) {
  StartSim();
  t.state.controllerRevision = 20;
  FrameExchange& fx = t.fx;
  const uint8_t frame[] = {kWriteRequest, 0x12, 0x34, 0x12 ^ 0x34};
  ASSERT_EQ(frame[3], 0x26);
  std::copy(std::begin(frame), std::end(frame), fx.txFrame);
  EXPECT_EQ(fx.TransferFrame(4), 0x34);
  EXPECT_EQ(fx.commErrors, 0);
  EXPECT_EQ(sim->MemoryByte(0x12), 0x34);
  EXPECT_EQ(sim->Received(), (Bytes{0x42, 0x12, 0x34, 0x26}));

  // A wrong check byte stores nothing and is answered with something other than the value.
  fx.txFrame[2] = 0x56;
  EXPECT_NE(fx.TransferFrame(4), 0x56);
  EXPECT_EQ(sim->MemoryByte(0x12), 0x34);
}

TEST_F(FrameExchangeTest, WriteFramesArePacedUpToRevision14AndWhileItIsUnknown) {
  StartSim();
  FrameExchange& fx = t.fx;
  const struct {
    int revision;
    bool paced;
  } kCases[] = {{0, true}, {14, true}, {15, false}, {200, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.revision);
    t.state.controllerRevision = c.revision;
    sim->ClearTranscript();
    const Bytes frame = {kWriteRequest, 0x30, 0x07, 0x30 ^ 0x07};
    std::copy(frame.begin(), frame.end(), fx.txFrame);
    const int64_t t0 = TickUs();
    EXPECT_EQ(fx.TransferFrame(4), 0x07);
    const int64_t elapsed = TickUs() - t0;
    const auto transcript = sim->Transcript();
    std::vector<int64_t> arrivals;
    for (const auto& w : transcript)
      if (w.fromTerminal) arrivals.push_back(w.us);
    ASSERT_EQ(arrivals.size(), 4u);
    if (c.paced) {
      // 60 ms after every byte. The stamps are taken when the simulator reads a byte and one
      // may lag a few tens of ms on a loaded machine, so the span of the frame is checked.
      EXPECT_GE(arrivals.back() - arrivals.front(), 150000);
      EXPECT_GE(elapsed, 240000);
    } else {
      EXPECT_LT(elapsed, 240000);  // what the pacing alone would take
    }
  }
  // Read frames are never paced.
  t.state.controllerRevision = 0;
  const int64_t t0 = TickUs();
  EXPECT_EQ(fx.ReadControllerByte(0x30), 0x07);
  EXPECT_LT(TickUs() - t0, 120000);
}

TEST_F(FrameExchangeTest, ASilentLineCostsFourAttemptsAndOneError) {
  StartSim();
  sim->SetSilent(true);
  FrameExchange& fx = t.fx;
  fx.commErrors = 5;  // a running count: raised, not reset
  fx.txFrame[0] = kReadRequest;
  fx.txFrame[1] = 0x05;
  const int64_t t0 = TickUs();
  EXPECT_EQ(fx.TransferFrame(2), 0);
  const int64_t elapsed = TickUs() - t0;
  EXPECT_EQ(fx.commErrors, 6);
  // Each attempt ends at the missing first echo and is followed by 00 00 00.
  EXPECT_EQ(sim->Received(), Repeat({0x20, 0x00, 0x00, 0x00}, 4));
  // 4 x (50 ms echo wait + 32 ms pause) + 3 x 100 ms between attempts
  EXPECT_GE(elapsed, 628000);
}

TEST_F(FrameExchangeTest, AControllerThatEchoesButNeverAnswers) {
  StartSim();
  sim->SetEchoOnly(true);
  FrameExchange& fx = t.fx;
  fx.commErrors = 0;
  fx.txFrame[0] = kReadRequest;
  fx.txFrame[1] = 0x05;
  EXPECT_EQ(fx.TransferFrame(2), 0);
  EXPECT_EQ(fx.commErrors, 1);
  EXPECT_EQ(sim->Received(), Repeat({0x20, 0x05, 0x00, 0x00, 0x00}, 4));

  // The version request makes one attempt only, and sets the count to 1.
  sim->ClearTranscript();
  fx.commErrors = 3;
  EXPECT_EQ(fx.RequestVersion(), 0);
  EXPECT_EQ(fx.commErrors, 1);
  EXPECT_EQ(sim->Received(), (Bytes{'V', 0x00, 0x00, 0x00}));
}

TEST_F(FrameExchangeTest, ALateVersionAnswerIsTakenWithinAbout100Ms) {
  StartSim();
  FrameExchange& fx = t.fx;
  sim->SetVersionDelayMs(80);  // misses the first 50 ms byte wait
  fx.commErrors = 0;
  EXPECT_EQ(fx.RequestVersion(), '7');
  EXPECT_EQ(fx.commErrors, 0);

  sim->SetVersionDelayMs(400);
  fx.commErrors = 0;
  EXPECT_EQ(fx.RequestVersion(), 0);
  EXPECT_EQ(fx.commErrors, 1);
}

TEST_F(FrameExchangeTest, ABlockReadWrapsAfterAddress255AndReadsEachAddressTwice) {
  StartSim();
  for (int a = 0; a < 256; ++a) sim->SetMemoryByte(a, static_cast<uint8_t>(a * 7 + 1));
  FrameExchange& fx = t.fx;
  uint8_t dest[10] = {};
  EXPECT_EQ(fx.ReadControllerBlock(dest, 250, 10), kBlockRead);
  EXPECT_EQ(fx.blockIndex, 10);
  Bytes expectedFrames;
  for (int i = 0; i < 10; ++i) {
    const int a = (250 + i) % 256;
    EXPECT_EQ(dest[i], static_cast<uint8_t>(a * 7 + 1)) << a;
    expectedFrames.insert(expectedFrames.end(),
                          {0x20, static_cast<uint8_t>(a), 0x20, static_cast<uint8_t>(a)});
  }
  EXPECT_EQ(sim->Received(), expectedFrames);
  EXPECT_EQ(t.ui.progressPosition, 8);  // the bar moves at every fourth address

  // Addresses 0x00 and 0x08 inside a frame are data, not the controller's command bytes.
  EXPECT_EQ(fx.ReadControllerByte(0x00), 1);
  EXPECT_EQ(fx.ReadControllerByte(0x08), 57);
  EXPECT_EQ(fx.commErrors, 0);
}

class FrameExchangePeerTest : public ScriptedPeerTest {};

TEST_F(FrameExchangePeerTest, AWrongSecondEchoEndsTheAttemptAtOnceAndTheNextStartsOver) {
  int64_t wrongEchoAt = 0, resetAt = 0;
  RunPeer([&] {
    // Attempt 1: the address comes back wrong and no answer follows.
    received.push_back(Next());
    pty.WriteMaster(0x20);
    received.push_back(Next());
    pty.WriteMaster(0x06);
    wrongEchoAt = TickUs();
    received.push_back(Next());
    resetAt = TickUs();
    received.push_back(Next());
    received.push_back(Next());
    // Attempt 2 goes through.
    received.push_back(Next());
    pty.WriteMaster(0x20);
    received.push_back(Next());
    pty.WriteMaster(0x05);
    pty.WriteMaster(0x77);
  });
  t.fx.txFrame[0] = kReadRequest;
  t.fx.txFrame[1] = 0x05;
  t.fx.commErrors = 0;
  EXPECT_EQ(t.fx.TransferFrame(2), 0x77);
  StopPeer();
  EXPECT_EQ(t.fx.commErrors, 0);
  EXPECT_EQ(received, (std::vector<int>{0x20, 0x05, 0x00, 0x00, 0x00, 0x20, 0x05}));
  // Waiting for an answer first would take the 50 ms byte wait.
  EXPECT_LT(resetAt - wrongEchoAt, 45000);
}

TEST_F(FrameExchangePeerTest, TwoDifferentReadingsStopTheBlock) {
  // Address 7 reads 5 twice; address 8 reads 9, then 10.
  ServeReads([](int a, int n) { return a == 7 ? 5 : (n == 0 ? 9 : 10); });
  uint8_t dest[4] = {};
  t.fx.commErrors = 0;
  EXPECT_EQ(t.fx.ReadControllerBlock(dest, 7, 4), kBlockMismatch);
  EXPECT_EQ(t.fx.blockIndex, 1);
  EXPECT_EQ(dest[0], 5);
  EXPECT_EQ(dest[1], 9);  // the first reading
  EXPECT_EQ(dest[2], 0);  // never read

  t.fx.commErrors = 0;
  EXPECT_EQ(t.fx.ReadControllerByte(8), 10);  // readings 3 and 4: 10, 10
  EXPECT_EQ(t.fx.commErrors, 0);
  StopPeer();
}

TEST_F(FrameExchangePeerTest, ReadControllerByteReportsDifferingReadings) {
  ServeReads([](int, int n) { return n == 0 ? 0x31 : 0x32; });
  t.fx.commErrors = 0;
  EXPECT_EQ(t.fx.ReadControllerByte(3), 0x31);
  EXPECT_EQ(t.fx.commErrors, 2);
  StopPeer();
}

TEST_F(FrameExchangePeerTest, AFailedSecondReadingOfAZeroFailsTheBlock) {
  // Address 2 answers 0 once and then falls silent.
  ServeReads([](int a, int n) { return a != 2 ? 0x44 : (n == 0 ? 0 : -1); });
  uint8_t dest[3] = {};
  t.fx.commErrors = 0;
  EXPECT_EQ(t.fx.ReadControllerBlock(dest, 1, 3), kBlockFailed);
  EXPECT_EQ(t.fx.blockIndex, 1);
  EXPECT_EQ(dest[0], 0x44);
  EXPECT_EQ(t.fx.commErrors, 1);
  StopPeer();
}

}  // namespace
}  // namespace talvena::testing
