// Faults end to end: a noisy line, a controller that stops in the middle of a transfer, and
// one that comes back. Whatever happens, the terminal ends with the controller's exact data
// or says that it failed; it never changes the serial number below level 100, and it waits
// for a dead line by sleeping.

#include <gtest/gtest.h>

#include <thread>

#include "tests/session/TerminalTestSupport.h"

namespace talvena::testing {
namespace {

constexpr int kSerial = 1234;

int SerialOf(const Memory& m) {
  return m[0] * 256 + m[1];
}

class FaultTest : public TerminalTest {
 protected:
  // A set to write: the factory set with changed values and a serial number of its own.
  void LoadSet() {
    ParameterImage& image = t->image;
    image.bytes = DefaultParameterImage('7');
    image[0] = 0x10;
    image[1] = 0xE1;
    image[9] = static_cast<uint8_t>(image[9] + 1);
    image[30] = static_cast<uint8_t>(image[30] + 2);
    image.imageVersion = '7';
    image.paramsLoaded = 1;
    ui.page = Page::Parameters;
  }

  // The write's promise: the controller holds the image (with its own serial number), or a
  // message said that it failed; the serial number survives either way.
  void ExpectWriteOutcome(const Memory& after) {
    EXPECT_EQ(SerialOf(after), kSerial);
    if (!ui.messages.empty()) return;
    ParameterImage expected = t->image;
    expected[0] = kSerial >> 8;
    expected[1] = kSerial & 0xFF;
    StoreBlockCheck(expected);
    for (int a = 0; a <= 44; ++a)
      EXPECT_EQ(after[static_cast<size_t>(a)], expected[a]) << "address " << a;
  }

  // The read's promise: a set that was taken equals the controller's memory, and so do the
  // statistics when no message came.
  void ExpectReadOutcome(const Memory& memory) {
    if (t->image.paramsLoaded == 1) {
      EXPECT_TRUE(ImageMatches(memory, 0, 45));
    }
    if (ui.messages.empty()) {
      EXPECT_EQ(t->image.paramsLoaded, 1);
      EXPECT_TRUE(ImageMatches(memory, 64, 147));
    }
  }
};

// --- a noisy line ----------------------------------------------------------------------------

struct Noise {
  bool corrupt;
  uint32_t seed;
};

class NoisyLineTest : public FaultTest, public ::testing::WithParamInterface<Noise> {};

TEST_P(NoisyLineTest, ReadWriteAndEraseEndWithTheExactDataOrAMessage) {
  sim::SimOptions o;  // with diagnostic frames, as in service
  o.frameMs = 200;
  (GetParam().corrupt ? o.corruptRate : o.dropRate) = 0.01;
  o.seed = GetParam().seed;
  StartSim(o);
  ASSERT_TRUE(Connect(30));

  // Read.
  const Memory memory = sim->Memory();
  ui.messages.clear();
  t->controller.Readdatafromcontroller1Click();
  ExpectReadOutcome(memory);
  ASSERT_EQ(sim->Memory(), memory);

  // Write, below level 100.
  LoadSet();
  Unlock(5);
  ui.messages.clear();
  t->controller.Writedatatocontroller1Click();
  ExpectWriteOutcome(sim->Memory());

  // Erase.
  ui.messages.clear();
  t->controller.Eraseerrorcounters1Click();
  const Memory after = sim->Memory();
  EXPECT_EQ(SerialOf(after), kSerial);
  if (ui.messages.empty()) {
    for (int a = 64; a <= 254; ++a) EXPECT_EQ(after[static_cast<size_t>(a)], 0) << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, NoisyLineTest,
                         ::testing::Values(Noise{false, 11}, Noise{false, 12}, Noise{false, 13},
                                           Noise{true, 21}, Noise{true, 22}, Noise{true, 23}),
                         [](const auto& info) {
                           return std::string(info.param.corrupt ? "Corrupt" : "Drop") +
                                  std::to_string(info.param.seed);
                         });

// --- the controller stops in the middle of a command ------------------------------------------

enum class Op { Read, Write, Erase };

struct Stop {
  Op op;
  size_t afterBytes;  // received by the controller since the command began
};

std::string StopName(const ::testing::TestParamInfo<Stop>& info) {
  static const char* const kNames[] = {"Read", "Write", "Erase"};
  return std::string(kNames[static_cast<int>(info.param.op)]) + "After" +
         std::to_string(info.param.afterBytes);
}

class StoppedControllerTest : public FaultTest, public ::testing::WithParamInterface<Stop> {};

TEST_P(StoppedControllerTest, TheCommandReportsTheFailureAndSleepsThroughIt) {
  StartSim(Quiet('7'));
  ASSERT_TRUE(Connect());
  if (GetParam().op == Op::Write) LoadSet();
  Unlock(5);
  ui.messages.clear();
  const Memory before = sim->Memory();

  sim->ClearTranscript();
  std::thread stopper([this] {
    sim->WaitForReceived(GetParam().afterBytes, 20000);
    sim->Stop();  // the line hangs up
  });
  const double cpu0 = ProcessCpuMs();
  const int64_t wall0 = TickUs();
  switch (GetParam().op) {
    case Op::Read:
      t->controller.Readdatafromcontroller1Click();
      break;
    case Op::Write:
      t->controller.Writedatatocontroller1Click();
      break;
    case Op::Erase:
      t->controller.Eraseerrorcounters1Click();
      break;
  }
  const double wallMs = (TickUs() - wall0) / 1000.0;
  const double cpuMs = ProcessCpuMs() - cpu0;
  stopper.join();

  EXPECT_FALSE(ui.messages.empty()) << "a command cut short must say so";
  const Memory after = sim->Memory();
  EXPECT_EQ(SerialOf(after), kSerial);
  if (GetParam().op == Op::Read) ExpectReadOutcome(before);
  // Waiting for a dead line costs time, not processor: a generous bound against spinning.
  EXPECT_LT(cpuMs, 0.25 * wallMs + 100) << "wall " << wallMs << " ms";
  EXPECT_FALSE(ui.progressVisible);
}

INSTANTIATE_TEST_SUITE_P(Points, StoppedControllerTest,
                         ::testing::Values(Stop{Op::Read, 60}, Stop{Op::Read, 400},
                                           Stop{Op::Write, 30}, Stop{Op::Write, 200},
                                           Stop{Op::Erase, 300}),
                         StopName);

// --- the controller comes back -----------------------------------------------------------------

TEST_F(FaultTest, AControllerThatHungUpIsFoundAgainOnANewPort) {
  StartSim(Quiet('7'));
  ASSERT_TRUE(Connect());
  sim->Stop();

  const double cpu0 = ProcessCpuMs();
  const int64_t wall0 = TickUs();
  Tick(5);
  const double wallMs = (TickUs() - wall0) / 1000.0;
  EXPECT_LT(ProcessCpuMs() - cpu0, 0.25 * wallMs + 100) << "wall " << wallMs << " ms";
  EXPECT_EQ(t->poll.controllerPresent, 0);
  EXPECT_EQ(ui.statusTexts.back(), "\n>>> TAL-VENA meldet sich nicht <<<");

  // A new controller appears on another port, which the person picks.
  sim::SimOptions o = Quiet('6');
  StartSim(o);
  ASSERT_TRUE(Connect());
  EXPECT_EQ(t->state.paramVersion, '6');
  ui.messages.clear();
  t->controller.Readdatafromcontroller1Click();
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(t->image.paramsLoaded, 1);
  EXPECT_TRUE(ImageMatches(sim->Memory(), 0, 38));
  EXPECT_TRUE(ImageMatches(sim->Memory(), 64, 147));
}

}  // namespace
}  // namespace talvena::testing
