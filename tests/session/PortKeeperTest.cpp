// The port that looks after itself: the simulator stopped and a new one linked at the same
// path, as a pulled and replugged adapter behaves; a command cut short by it; a port that
// will not open, named at start or picked from the menu.

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "session/PortKeeper.h"
#include "tests/session/TerminalTestSupport.h"

namespace talvena::testing {
namespace {

using namespace std::chrono_literals;

// Waits that end as soon as the port is back: generous, for a loaded machine.
constexpr auto kGenerous = 20s;

class PortKeeperTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    keeper = std::make_unique<PortKeeper>(*t);
    link = dir_.File("controller");
    ui.page = Page::Diagnostics;
  }
  void TearDown() override {
    keeper.reset();
    TerminalTest::TearDown();
  }

  // A simulator whose pseudo-terminal is linked at `link`, as talvena-sim --link does it.
  void StartLinkedSim(sim::SimOptions options = Quiet()) {
    if (sim) sim->Stop();
    sim = std::make_unique<sim::ControllerSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(sim->Path().c_str(), link.c_str()), 0);
  }

  // As talvena-sim ends: the link goes with the pseudo-terminal, whose number another
  // program may get next.
  void StopLinkedSim() {
    sim->Stop();
    ::unlink(link.c_str());
  }

  // Ticks until the keeper has noticed that the device went away.
  bool TickUntilGone(int maxTicks = 20) {
    for (int i = 0; i < maxTicks; ++i) {
      if (keeper->CheckDevice()) return true;
      Tick();
    }
    return keeper->CheckDevice();
  }

  // Ticks until the status bar says "In Ordnung".
  bool TickUntilSteady(int maxTicks = 30) {
    for (int i = 0; i < maxTicks; ++i) {
      if (Tick().steady) return true;
      SleepMs(20);
    }
    return false;
  }

  std::unique_ptr<PortKeeper> keeper;
  std::string link;
};

TEST_F(PortKeeperTest, TheTerminalComesBackWhenItsPortIsLinkedAgain) {
  StartLinkedSim();
  ASSERT_TRUE(keeper->Connect(link, PortOrigin::Start).Opened());
  ASSERT_TRUE(TickUntilSteady());
  EXPECT_EQ(keeper->PortInUse(), link);

  StopLinkedSim();
  ASSERT_TRUE(TickUntilGone());
  EXPECT_EQ(ui.panels[3], "Getrennt – warte auf " + link);
  EXPECT_EQ(t->port.Descriptor(), -1);
  EXPECT_EQ(t->poll.controllerPresent, 0);
  EXPECT_TRUE(keeper->Waiting());
  // The menu keeps the port ticked while it is waited for.
  EXPECT_EQ(keeper->PortInUse(), link);
  // Waiting ticks leave the closed port alone, and nothing is noticed twice.
  EXPECT_FALSE(Tick().polled);
  EXPECT_FALSE(keeper->CheckDevice());
  EXPECT_FALSE(keeper->Look().has_value());

  // The controller comes back at the same path, with another version: it is searched anew.
  StartLinkedSim(Quiet('6'));
  const std::optional<OpenOutcome> back = keeper->Wait(kGenerous);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->Opened());
  EXPECT_FALSE(keeper->Waiting());
  EXPECT_EQ(ui.panels[0], link);
  EXPECT_EQ(ui.panels[3], "Angeschlossen");
  ASSERT_TRUE(Connect());
  EXPECT_EQ(t->state.paramVersion, '6');
  ASSERT_TRUE(TickUntilSteady());
  EXPECT_EQ(ui.panels[3], "\nIn Ordnung");
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PortKeeperTest, ACommandCutShortByTheLossFailsWithItsMessageAndThePortIsWaitedFor) {
  StartLinkedSim();
  ASSERT_TRUE(keeper->Connect(link, PortOrigin::Start).Opened());
  ASSERT_TRUE(Connect());
  Unlock(5);
  sim->ClearTranscript();
  std::thread stopper([this] {
    sim->WaitForReceived(60, 20000);
    StopLinkedSim();
  });
  const ReadOutcome read = t->controller.Readdatafromcontroller1Click();
  stopper.join();
  EXPECT_NE(read.result, ReadOutcome::Result::Ok);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().text, "\nFehler bei der Übertragung");
  // The command met the hang-up; the next look of the owner closes the port and waits.
  EXPECT_TRUE(keeper->CheckDevice());
  EXPECT_EQ(ui.panels[3], "Getrennt – warte auf " + link);

  StartLinkedSim();
  ASSERT_TRUE(keeper->Wait(kGenerous).has_value());
  ASSERT_TRUE(Connect());
}

TEST_F(PortKeeperTest, APortThatWillNotOpenSaysWhyAndOnlyAMissingOneNamedAtStartIsWaitedFor) {
  const struct {
    PortOrigin origin;
    bool boxShown;
    bool waited;
  } kCases[] = {{PortOrigin::Start, false, true}, {PortOrigin::Picked, true, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.origin == PortOrigin::Start ? "start" : "picked");
    ui.messages.clear();
    ::unlink(link.c_str());
    const OpenOutcome out = keeper->Connect(link, c.origin);
    EXPECT_EQ(out.result, OpenOutcome::Result::Missing);
    // The status bar keeps its short text; the reason is in its tooltip.
    EXPECT_EQ(ui.panels[3], link + " nicht vorhanden oder besetzt");
    const std::string why = out.Explain().Text();
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ui.statusTip, why);
    ASSERT_EQ(ui.messages.size(), c.boxShown ? 1u : 0u);
    if (c.boxShown) {
      EXPECT_EQ(ui.messages.front().text, "\n" + why);
    }
    EXPECT_EQ(keeper->Waiting(), c.waited);
    // Not yet opened: no port is in use, so none is ticked.
    EXPECT_EQ(keeper->PortInUse(), "");
  }

  // A port named at start that appears later is taken up by itself.
  keeper->Connect(link, PortOrigin::Start);
  StartLinkedSim();
  const std::optional<OpenOutcome> opened = keeper->Wait(kGenerous);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(ui.panels[3], "Angeschlossen");
  EXPECT_TRUE(TickUntilSteady());
}

TEST_F(PortKeeperTest, PickingAnotherPortEndsTheWait) {
  StartLinkedSim();
  ASSERT_TRUE(keeper->Connect(link, PortOrigin::Start).Opened());
  StopLinkedSim();
  ASSERT_TRUE(TickUntilGone());
  ASSERT_TRUE(keeper->Waiting());

  sim::ControllerSimulator other(Quiet());
  ASSERT_TRUE(other.Start());
  EXPECT_TRUE(keeper->Connect(other.Path(), PortOrigin::Picked).Opened());
  EXPECT_FALSE(keeper->Waiting());
  EXPECT_EQ(keeper->PortInUse(), other.Path());
  t->port.ClosePort();
}

// /dev/pts/N goes to the next program that asks for a pseudo-terminal, a shell window as
// likely as a simulator: such a name is never waited for, only a link to it.
TEST_F(PortKeeperTest, APseudoTerminalNamedByItsNumberIsNotWaitedFor) {
  StartSim();
  const std::string path = sim->Path();
  t->port.ClosePort();
  ASSERT_TRUE(keeper->Connect(path, PortOrigin::Start).Opened());
  sim->Stop();
  ASSERT_TRUE(TickUntilGone());
  EXPECT_EQ(ui.panels[3], "Getrennt – " + path);
  EXPECT_FALSE(keeper->Waiting());
  EXPECT_EQ(t->port.Descriptor(), -1);

  // Missing at start: said, not waited for.
  keeper->Connect(path, PortOrigin::Start);
  EXPECT_FALSE(keeper->Waiting());
}

TEST(PortMenuEntries, ThePortInUseIsAlwaysThereAndTicked) {
  const std::vector<std::string> ports = {"ttyS0", "ttyUSB0", "ttyUSB1"};
  const struct {
    const char* inUse;
    std::vector<PortMenuEntry> entries;
  } kCases[] = {
      {"", {{"ttyS0", false}, {"ttyUSB0", false}, {"ttyUSB1", false}}},
      {"ttyUSB0", {{"ttyS0", false}, {"ttyUSB0", true}, {"ttyUSB1", false}}},
      // A path or an alias the list does not hold comes last.
      {"/dev/pts/3",
       {{"ttyS0", false}, {"ttyUSB0", false}, {"ttyUSB1", false}, {"/dev/pts/3", true}}},
      {"COM1", {{"ttyS0", false}, {"ttyUSB0", false}, {"ttyUSB1", false}, {"COM1", true}}},
  };
  for (const auto& c : kCases) EXPECT_EQ(PortMenuEntries(ports, c.inUse), c.entries) << c.inUse;
  EXPECT_EQ(PortMenuEntries({}, "ttyUSB0"), (std::vector<PortMenuEntry>{{"ttyUSB0", true}}));
}

}  // namespace
}  // namespace talvena::testing
