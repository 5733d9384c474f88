// Waiting for a port to come back: the simulator's link made anew to a new pseudo-terminal,
// a by-id link whose folders do not exist yet, and no spin on a device that will not open.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "serial/PortReturnWatch.h"
#include "sim/PseudoTerminal.h"
#include "tests/support/TempDir.h"

namespace talvena {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Replaces `link` in one step, as the simulator places its link.
void Relink(const std::string& target, const fs::path& link) {
  const fs::path temp = link.string() + ".new";
  fs::create_symlink(target, temp);
  fs::rename(temp, link);
}

bool Readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  return poll(&pfd, 1, 10000) == 1;
}

TEST(PortReturnWatch, ALinkMadeAnewToANewPseudoTerminalIsReady) {
  testing::TempDir dir;
  const fs::path link = dir / "controller";
  auto first = std::make_unique<sim::PseudoTerminal>();
  ASSERT_TRUE(first->Open());
  Relink(first->slavePath(), link);

  PortReturnWatch watch(link);
  EXPECT_EQ(watch.DevicePath(), link.string());
  EXPECT_EQ(watch.Check(), PortReturnWatch::Ready);
  first.reset();  // the simulator stopped: the link points nowhere
  EXPECT_EQ(watch.Check(), PortReturnWatch::Absent);

  sim::PseudoTerminal second;
  ASSERT_TRUE(second.Open());
  std::thread restart([&] {
    std::this_thread::sleep_for(100ms);
    Relink(second.slavePath(), link);
  });
  const PortReturnWatch::State state = watch.Wait(20s);
  restart.join();
  EXPECT_EQ(state, PortReturnWatch::Ready);
}

TEST(PortReturnWatch, AByIdLinkIsWatchedThroughFoldersThatAppearLater) {
  testing::TempDir dir;
  const fs::path byId = dir / "serial/by-id/usb-Maker_Adapter_7-if00-port0";
  PortReturnWatch watch(byId);
  EXPECT_EQ(watch.Check(), PortReturnWatch::Absent);

  // Each step wakes the watch through inotify, not the once-a-second look.
  std::ofstream(dir / "ttyUSB3") << "";
  ASSERT_TRUE(Readable(watch.Descriptor()));
  EXPECT_EQ(watch.Check(), PortReturnWatch::Absent);
  fs::create_directories(dir / "serial");
  ASSERT_TRUE(Readable(watch.Descriptor()));
  EXPECT_EQ(watch.Check(), PortReturnWatch::Absent);
  fs::create_directories(dir / "serial/by-id");
  ASSERT_TRUE(Readable(watch.Descriptor()));
  EXPECT_EQ(watch.Check(), PortReturnWatch::Absent);
  fs::create_symlink("../../ttyUSB3", byId);
  ASSERT_TRUE(Readable(watch.Descriptor()));
  EXPECT_EQ(watch.Check(), PortReturnWatch::Ready);
}

TEST(PortReturnWatch, ADeviceThatStaysThereIsReadyAtMostOnceASecond) {
  // An owner whose open keeps failing (the device is held by another program) and who asks
  // again at once gets Held, not a spin of Ready and failed opens.
  testing::TempDir dir;
  std::ofstream(dir / "ttyUSB0") << "";
  PortReturnWatch watch(dir / "ttyUSB0");
  int ready = 0;
  const auto end = std::chrono::steady_clock::now() + 2500ms;
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    if (watch.Wait(std::chrono::ceil<std::chrono::milliseconds>(end - now)) ==
        PortReturnWatch::Ready)
      ++ready;
  }
  EXPECT_GE(ready, 1);
  EXPECT_LE(ready, 3) << "once at the start and once per second after it";
  EXPECT_EQ(PortReturnWatch(dir / "ttyUSB0").Check(), PortReturnWatch::Ready);
  EXPECT_EQ(PortReturnWatch("").Check(), PortReturnWatch::Absent);
}

}  // namespace
}  // namespace talvena
