// The controller operations on a scripted line on virtual time: the fixed pauses of the
// sequences (after the wake-up byte, before write requests and read-backs, around the reset),
// each to the microsecond, with what each step returns. The whole commands against the
// simulator are tested in tests/session.

#include "protocol/ControllerOps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol/FrameExchangeTestSupport.h"

namespace talvena::testing {
namespace {

using Stamps = std::vector<ScriptedLine::Stamped>;

constexpr int64_t kMs = 1000;

// The progress panel and the timer, as calls in order.
class RecordingProgress : public OperationProgress {
 public:
  std::vector<std::string> calls;
  void Show(int maximum, const std::string& caption) override {
    calls.push_back("Show " + std::to_string(maximum) + " " + caption);
  }
  void Position(int position) override { calls.push_back("Position " + std::to_string(position)); }
  void Hide() override { calls.push_back("Hide"); }
  void PauseTimer(bool paused) override { calls.push_back(paused ? "TimerOff" : "TimerOn"); }
};

class ControllerOpsLineTest : public LineTest {
 protected:
  // Revision 17: write frames go out unpaced, so that only the sequences' own pauses show.
  ControllerOpsLineTest() { state.controllerRevision = 17; }

  RecordingProgress progress;
  ControllerOps ops{fx, progress};
};

TEST_F(ControllerOpsLineTest, AReadStarts64MsAfterTheWakeUpByteWithTheTimerHeld) {
  for (int a = 0; a <= 30; ++a) line.peer.memory[static_cast<size_t>(a)] = static_cast<uint8_t>(a);
  ops.WakeUp();
  EXPECT_EQ(line.NowUs(), 64 * kMs);
  const RangeRead block = ops.ReadParameterBlock('3');
  EXPECT_TRUE(block.ok);
  EXPECT_EQ(block.start, 0);
  EXPECT_EQ(block.count, 31);
  ASSERT_EQ(block.bytes.size(), 31u);
  EXPECT_EQ(block.bytes[30], 30);
  const Stamps written = line.Written();
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(written[0], (ScriptedLine::Stamped{0, 0x00}));
  EXPECT_EQ(written[1], (ScriptedLine::Stamped{64 * kMs, 0x20}));
  EXPECT_EQ(written[2], (ScriptedLine::Stamped{64 * kMs, 0x00}));
  EXPECT_EQ(progress.calls,
            (std::vector<std::string>{"TimerOff", "Show 31 Lesen", "Hide", "TimerOn"}));
  EXPECT_EQ(events.blockPosition, 28);
}

TEST_F(ControllerOpsLineTest, TheResetSendsItsTwoBytesAt10And12Ms) {
  EXPECT_TRUE(ops.Reset().sent);
  EXPECT_EQ(line.Written(), (Stamps{{10 * kMs, 0x08}, {12 * kMs, 0x88}}));
  EXPECT_EQ(line.NowUs(), 12 * kMs);
  EXPECT_TRUE(line.Sent().empty());  // nothing is awaited
}

// Each byte of a run is written, then read back 2 ms after the write's answer.
TEST_F(ControllerOpsLineTest, AWrittenByteIsReadBack2MsAfterItsWrite) {
  ImageBytes image{};
  image[40] = 0x11;
  image[41] = 0x22;
  const RangeWrite run = ops.WriteImageRange(image, 40, 2, "Schreiben");
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.journal,
            (std::vector<WriteStep>{{40, 0x11, 1, 0x11, true}, {41, 0x22, 1, 0x22, true}}));
  EXPECT_EQ(line.Written(), (Stamps{{0, 0x42},
                                    {0, 40},
                                    {0, 0x11},
                                    {0, 40 ^ 0x11},
                                    {2 * kMs, 0x20},
                                    {2 * kMs, 40},
                                    {2 * kMs, 0x42},
                                    {2 * kMs, 41},
                                    {2 * kMs, 0x22},
                                    {2 * kMs, 41 ^ 0x22},
                                    {4 * kMs, 0x20},
                                    {4 * kMs, 41}}));
  EXPECT_EQ(line.peer.memory[40], 0x11);
  EXPECT_EQ(line.peer.memory[41], 0x22);
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"Show 2 Schreiben", "Position 0", "Hide"}));
}

// A run closes by reading address 0 again, 2 ms after the last read-back; the epilogue follows
// at once.
TEST_F(ControllerOpsLineTest, AWriteRunChecksAddressZero2MsAfterItsLastReadBack) {
  ImageBytes image{};
  for (int a = 0; a <= 44; ++a) image[static_cast<size_t>(a)] = static_cast<uint8_t>(a + 1);
  line.peer.memory = image;
  WriteOutcome out;
  ops.WriteParameterBlock(image, '7', out);
  EXPECT_EQ(out.result, WriteOutcome::Result::Verified);
  EXPECT_EQ(out.journal.size(), 45u);
  EXPECT_FALSE(out.addressZeroRewritten);
  const Stamps w = line.Written();
  ASSERT_GE(w.size(), 12u);
  EXPECT_EQ(w[0], (ScriptedLine::Stamped{0, 0x08}));
  EXPECT_EQ(w[1], (ScriptedLine::Stamped{0, 0x89}));
  const size_t n = w.size();
  const int64_t t = w[n - 6].first;  // the check of address 0
  EXPECT_EQ((Stamps(w.begin() + static_cast<long>(n) - 8, w.end())), (Stamps{{t - 2 * kMs, 0x20},
                                                                             {t - 2 * kMs, 44},
                                                                             {t, 0x20},
                                                                             {t, 0x00},
                                                                             {t + kMs, 0x20},
                                                                             {t + kMs, 0x00},
                                                                             {t + kMs, 0x08},
                                                                             {t + kMs, 0x88}}));
}

// A counter that is not 0 is written 2 ms after its second reading and read again 2 ms after
// the write; one that reads 0 is left alone.
TEST_F(ControllerOpsLineTest, ACounterIsWrittenAndReadAgain2MsApart) {
  line.peer.memory[64] = 5;
  line.peer.memory[65] = 0;
  const RangeClear cleared = ops.ClearControllerRange(64, 2);
  EXPECT_EQ(cleared.retries, 0);
  EXPECT_FALSE(cleared.budgetSpent);
  EXPECT_EQ(line.peer.memory[64], 0);
  EXPECT_EQ(line.Written(), (Stamps{{0, 0x20},
                                    {0, 64},
                                    {1 * kMs, 0x20},
                                    {1 * kMs, 64},
                                    {3 * kMs, 0x42},
                                    {3 * kMs, 64},
                                    {3 * kMs, 0},
                                    {3 * kMs, 64},
                                    {5 * kMs, 0x20},
                                    {5 * kMs, 64},
                                    {6 * kMs, 0x20},
                                    {6 * kMs, 64},
                                    {6 * kMs, 0x20},
                                    {6 * kMs, 65},
                                    {7 * kMs, 0x20},
                                    {7 * kMs, 65}}));
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"Show 2 Löschen", "Position 0", "Hide"}));
}

// After an erase, address 0 is read 2 ms on; a high byte that is not the set's is written back.
TEST_F(ControllerOpsLineTest, TheSerialGuardReadsAddressZero2MsOnAndWritesItBack) {
  line.peer.memory[0] = 0x04;
  const SerialGuard kept = ops.GuardSerialHighByte(0x04);
  EXPECT_FALSE(kept.rewritten);
  EXPECT_EQ(kept.highByteRead, 0x04);
  EXPECT_EQ(line.Written(), (Stamps{{2 * kMs, 0x20}, {2 * kMs, 0}, {3 * kMs, 0x20}, {3 * kMs, 0}}));

  line.ClearTranscript();
  line.peer.memory[0] = 0x00;
  const int64_t t = line.NowUs();
  const SerialGuard rewritten = ops.GuardSerialHighByte(0x04);
  EXPECT_TRUE(rewritten.rewritten);
  EXPECT_EQ(rewritten.highByteRead, 0x00);
  EXPECT_TRUE(rewritten.write.ok);
  EXPECT_EQ(line.peer.memory[0], 0x04);
  const Stamps w = line.Written();
  ASSERT_EQ(w.size(), 10u);
  EXPECT_EQ(w[0].first, t + 2 * kMs);  // the reading
  EXPECT_EQ(w[4], (ScriptedLine::Stamped{t + 3 * kMs, 0x42}));
  EXPECT_EQ(w[8], (ScriptedLine::Stamped{t + 5 * kMs, 0x20}));  // its read-back
}

}  // namespace
}  // namespace talvena::testing
