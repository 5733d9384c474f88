// The frame exchange against the controller simulator: its memory image, its own frames,
// its command bytes and its fault modes, all seen through the terminal's side.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "params/DefaultImages.h"
#include "tests/protocol/FrameExchangeTestSupport.h"

namespace talvena::testing {
namespace {

using Bytes = std::vector<uint8_t>;

int BigEndian(const uint8_t* p, int width) {
  int v = 0;
  for (int i = 0; i < width; ++i) v = v * 256 + p[i];
  return v;
}

class FrameExchangeSimulatorTest : public SimulatorTest {
 protected:
  sim::SimOptions Options(int version) {
    sim::SimOptions o = NoFrames();
    o.versionCode = version;
    return o;
  }
};

TEST_F(FrameExchangeSimulatorTest, EachRequestIsEchoedAndAnswered) {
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

TEST_F(FrameExchangeSimulatorTest, AWriteFrameStoresTheValueAndIsAnsweredWithIt) {
  StartSim();
  t.state.controllerRevision = 20;
  FrameExchange& fx = t.fx;
  const uint8_t frame[] = {kWriteRequest, 0x12, 0x34, 0x12 ^ 0x34};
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

TEST_F(FrameExchangeSimulatorTest, TheImageIsValidForEveryVersion) {
  const struct {
    int version, length, cells, cellCount, charger, model;
  } kCases[] = {{'3', 30, 23, 4, 25, 3},
                {'5', 30, 23, 4, 25, 3},
                {'6', 37, 23, 6, 24, 2},
                {'7', 44, 4, 6, 2, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(char(c.version));
    StartSim(Options(c.version));
    uint8_t image[256] = {};
    ASSERT_EQ(t.fx.ReadControllerBlock(image, 0, c.length + 1), kBlockRead);
    EXPECT_EQ(BigEndian(image, 2), 1234);
    uint8_t check = 0xAC;
    for (int i = 0; i < c.length; ++i) check ^= image[i];
    EXPECT_EQ(image[c.length], check);
    EXPECT_EQ(image[c.cells], c.cellCount);
    EXPECT_EQ(image[c.charger], c.model);
    // The terminal's factory set of that version.
    const auto factory = DefaultParameterImage(c.version);
    for (int i = 0; i <= c.length; ++i) EXPECT_EQ(image[i], factory[i]) << "byte " << i;
    t.port.ClosePort();
    sim->Stop();
  }
}

TEST_F(FrameExchangeSimulatorTest, StatisticsOfVersion7AndAWrongCheckByteOnRequest) {
  sim::SimOptions o = Options('7');
  o.wrongCheck = true;
  StartSim(o);
  uint8_t image[256] = {};
  ASSERT_EQ(t.fx.ReadControllerBlock(image + 64, 64, 147), kBlockRead);
  EXPECT_EQ(BigEndian(image + 64, 4), 1523);     // starts
  EXPECT_EQ(BigEndian(image + 68, 4), 3645000);  // operating seconds
  EXPECT_EQ(BigEndian(image + 72, 2), 3);        // first error counter
  EXPECT_EQ(image[114], 2);                      // history index
  EXPECT_EQ(BigEndian(image + 115, 4), 1490);    // first history entry: starts
  EXPECT_EQ(image[115 + 8], 17);                 // its event code

  ASSERT_EQ(t.fx.ReadControllerBlock(image, 0, 45), kBlockRead);
  uint8_t check = 0xAC;
  for (int i = 0; i < 44; ++i) check ^= image[i];
  EXPECT_NE(image[44], check);
  EXPECT_EQ(sim::DefaultControllerMemory('7', true)[44], image[44]);
}

TEST_F(FrameExchangeSimulatorTest, ItsFramesPassTheReceiverForEveryBodyLength) {
  for (int version : {'3', '4', '7'}) {
    SCOPED_TRACE(char(version));
    sim::SimOptions o;
    o.versionCode = version;
    o.frameMs = 5;
    o.modules = 3;
    StartSim(o);
    t.state.paramVersion = version;
    const std::set<int> expectedLengths = version < '4' ? std::set<int>{14} : std::set<int>{16, 17};
    std::set<int> slots, types, lengths;
    // Polled often, so that most polls find a single frame and every kind shows up.
    const int64_t end = TickUs() + 3000000;
    while (TickUs() < end && (slots.size() < 3 || lengths != expectedLengths)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      t.fx.diagFrameReady = 0;
      ASSERT_TRUE(t.fx.ReceiveDiagFrames());
      if (!t.fx.diagFrameReady) continue;
      const uint8_t* r = t.fx.diagRecord;
      EXPECT_EQ(r[5] >> 4, 3);  // number of modules
      slots.insert(r[5] & 0x0F);
      types.insert(r[6]);
      lengths.insert(t.fx.diagRecordLength);
      EXPECT_GE(r[4], 1);  // modules are numbered from 1
      EXPECT_LE(r[4], 3);
    }
    EXPECT_EQ(slots, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(types.count(64), 1u);  // one module with connector sensors
    EXPECT_EQ(lengths, expectedLengths);
    t.port.ClosePort();
    sim->Stop();
  }
}

TEST_F(FrameExchangeSimulatorTest, CommandBytesAreNeitherEchoedNorAnswered) {
  StartSim();
  for (uint8_t b : {kWakeUpByte, kCommandPrefix, kWritePrologue, kCommandPrefix, kWriteEpilogue,
                    kCommandPrefix, kEraseEpilogue})
    t.port.WriteByte(b);
  ASSERT_TRUE(sim->WaitForReceived(7, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(sim->Sent().empty());

  // An unfinished frame is forgotten after a while, so a request afterwards starts clean.
  t.port.WriteByte(kReadRequest);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  t.port.FlushInput();
  sim->ClearTranscript();
  sim->SetMemoryByte(5, 0x66);
  EXPECT_EQ(t.fx.ReadControllerByte(5), 0x66);
  EXPECT_EQ(t.fx.commErrors, 0);
  EXPECT_EQ(sim->Received(), (Bytes{0x20, 0x05, 0x20, 0x05}));

  // Addresses 0x00 and 0x08 inside a frame are data, not the controller's command bytes.
  sim->SetMemoryByte(0x00, 1);
  sim->SetMemoryByte(0x08, 57);
  EXPECT_EQ(t.fx.ReadControllerByte(0x00), 1);
  EXPECT_EQ(t.fx.ReadControllerByte(0x08), 57);
  EXPECT_EQ(t.fx.commErrors, 0);
}

TEST_F(FrameExchangeSimulatorTest, CablePulledPluggedBackAndControllerGone) {
  StartSim();
  t.fx.commErrors = 0;
  EXPECT_EQ(t.fx.RequestVersion(), '7');
  sim->SetSilent(true);
  EXPECT_EQ(t.fx.RequestVersion(), 0);
  EXPECT_EQ(t.fx.commErrors, 1);
  sim->SetSilent(false);
  t.fx.commErrors = 0;
  EXPECT_EQ(t.fx.RequestVersion(), '7');
  EXPECT_EQ(t.fx.commErrors, 0);

  sim->Stop();  // the terminal's side hangs up
  EXPECT_EQ(t.port.ReadByteWait(), kNoByte);
  EXPECT_EQ(t.port.WriteByte(0x56), kWriteFailed);
  EXPECT_EQ(t.fx.RequestVersion(), 0);
  EXPECT_EQ(t.fx.commErrors, 1);
}

TEST_F(FrameExchangeSimulatorTest, CorruptedAndDroppedBytes) {
  for (const bool corrupt : {true, false}) {
    SCOPED_TRACE(corrupt ? "corrupt" : "drop");
    sim::SimOptions o = NoFrames();
    (corrupt ? o.corruptRate : o.dropRate) = 1.0;
    StartSim(o);
    t.fx.commErrors = 0;
    EXPECT_EQ(t.fx.RequestVersion(), 0);
    EXPECT_EQ(t.fx.commErrors, 1);
    t.port.ClosePort();
    sim->Stop();
  }

  // A line that loses one byte in ten still gives correct data, through the retries.
  sim::SimOptions o = NoFrames();
  o.dropRate = 0.1;
  o.seed = 4;
  StartSim(o);
  uint8_t image[8] = {};
  t.fx.commErrors = 0;
  EXPECT_EQ(t.fx.ReadControllerBlock(image, 0, 8), kBlockRead);
  const auto memory = sim->Memory();
  EXPECT_EQ(Bytes(image, image + 8), Bytes(memory.begin(), memory.begin() + 8));
  const Bytes received = sim->Received();
  EXPECT_GT(received.size(), 32u) << "no byte was lost: pick another seed";
}

TEST_F(FrameExchangeSimulatorTest, WireTimeMakesEveryByteTakeItsTime) {
  sim::SimOptions o = NoFrames();
  o.wireTime = true;
  StartSim(o);
  const int64_t t0 = TickUs();
  EXPECT_EQ(t.fx.ReadControllerByte(1), 0xD2);
  // Two transfers of five byte times at 19200 baud, and 1 ms between them.
  EXPECT_GE(TickUs() - t0, 2 * 5 * 520 + 1000);
  EXPECT_EQ(t.fx.commErrors, 0);
}

}  // namespace
}  // namespace talvena::testing
