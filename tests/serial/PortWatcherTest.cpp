// The port list follows plugged and pulled adapters: a made-up sysfs and /dev, events from a
// source the test drives, and the real inotify source on a folder of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/PortWatcher.h"
#include "tests/support/FakeDeviceSource.h"
#include "tests/support/TempDir.h"

namespace talvena {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Ports = std::vector<std::string>;

using FakeSource = testing::FakeDeviceSource;

class PortWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "sys/devices/usb");
    fs::create_directories(dir / "sys/tty");
    fs::create_directories(dir / "dev");
    roots = {dir / "sys/tty", dir / "dev"};
  }

  // An adapter as the kernel shows it: the sysfs entry first, then the node.
  void Plug(const std::string& name) const {
    fs::create_directories(dir / ("sys/tty/" + name));
    fs::create_directory_symlink(dir / "sys/devices/usb", dir / ("sys/tty/" + name + "/device"));
    std::ofstream(dir / ("dev/" + name)) << "";
  }
  // At removal the node goes first; the sysfs entry may still be there when we look.
  void PullNodeOnly(const std::string& name) const { fs::remove(dir / ("dev/" + name)); }

  testing::TempDir dir;
  PortWatcherRoots roots;
};

TEST_F(PortWatcherTest, EventsReadTheListAgainAndTellWhatCameAndWent) {
  Plug("ttyS0");
  auto owned = std::make_unique<FakeSource>();
  FakeSource* source = owned.get();
  PortWatcher watcher(std::move(owned), roots);
  EXPECT_EQ(watcher.Ports(), Ports{"ttyS0"});

  Plug("ttyUSB0");
  EXPECT_FALSE(watcher.Update()) << "no event, no look";
  source->Signal();
  std::optional<PortListChange> change = watcher.Update();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->ports, (Ports{"ttyS0", "ttyUSB0"}));
  EXPECT_EQ(change->added, Ports{"ttyUSB0"});
  EXPECT_EQ(change->removed, Ports{});

  source->Signal();
  EXPECT_FALSE(watcher.Update()) << "an event that changed nothing";

  PullNodeOnly("ttyUSB0");
  source->Signal();
  source->Signal();  // doubled events are one look
  change = watcher.Update();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->removed, Ports{"ttyUSB0"});
  EXPECT_EQ(watcher.Ports(), Ports{"ttyS0"});
}

TEST_F(PortWatcherTest, WaitWakesOnAnEventAndASourceWithoutDescriptorIsLookedAtOnceASecond) {
  for (const bool withDescriptor : {true, false}) {
    SCOPED_TRACE(withDescriptor ? "descriptor" : "no descriptor");
    const std::string name = withDescriptor ? "ttyACM0" : "ttyACM1";
    auto owned = std::make_unique<FakeSource>(withDescriptor);
    FakeSource* source = owned.get();
    PortWatcher watcher(std::move(owned), roots);
    std::thread plug([&] {
      std::this_thread::sleep_for(50ms);
      Plug(name);
      source->Signal();
    });
    const std::optional<PortListChange> change = watcher.Wait(20s);
    plug.join();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->added, Ports{name});
  }
  // Nothing happening: the wait ends at its time-out with nothing.
  PortWatcher quiet(std::make_unique<FakeSource>(), roots);
  EXPECT_FALSE(quiet.Wait(30ms));
}

bool Readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  return poll(&pfd, 1, 10000) == 1;
}

TEST_F(PortWatcherTest, TheInotifySourceSeesNodesAndTheByIdFolderWhenItAppears) {
  PortWatcher watcher(MakeInotifyDeviceSource(dir / "dev"), roots);
  ASSERT_GE(watcher.Descriptor(), 0);
  Plug("ttyUSB5");
  const std::optional<PortListChange> change = watcher.Wait(20s);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->added, Ports{"ttyUSB5"});

  // udev makes serial/ and by-id/ with the first adapter: each is watched once it is there.
  fs::create_directory(dir / "dev/serial");
  ASSERT_TRUE(Readable(watcher.Descriptor()));
  watcher.Update();
  fs::create_directory(dir / "dev/serial/by-id");
  ASSERT_TRUE(Readable(watcher.Descriptor()));
  watcher.Update();
  fs::create_symlink("../../ttyUSB5", dir / "dev/serial/by-id/usb-Maker_Adapter_1-if00-port0");
  EXPECT_TRUE(Readable(watcher.Descriptor()));
  EXPECT_FALSE(watcher.Update()) << "a new link alone changes no port";
}

}  // namespace
}  // namespace talvena
