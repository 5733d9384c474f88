// Why a port will not open: the errno table, the sentences, and the /proc scan against a
// child process that holds a pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/PortOpenFailure.h"
#include "sim/PseudoTerminal.h"
#include "tests/support/TempDir.h"

namespace talvena {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Substring test for the sentence checks; an empty part always counts as found.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each errno maps to a kind. EWOULDBLOCK is what a non-blocking flock gives when another process
// holds the lock, so it counts as Busy alongside EBUSY. 0 and unlisted codes such as EIO fall into
// Other.
TEST(PortOpenFailure, ErrnoTable) {
  struct Case {
    int error;
    PortOpenFailure::Kind kind;
  };
  const Case cases[] = {
      {EACCES, PortOpenFailure::Permission}, {EPERM, PortOpenFailure::Permission},
      {EBUSY, PortOpenFailure::Busy},        {EWOULDBLOCK, PortOpenFailure::Busy},
      {ENOENT, PortOpenFailure::Missing},    {ENODEV, PortOpenFailure::Missing},
      {ENXIO, PortOpenFailure::Missing},     {ENOTDIR, PortOpenFailure::Missing},
      {EIO, PortOpenFailure::Other},         {EINVAL, PortOpenFailure::Other},
      {0, PortOpenFailure::Other},
  };
  // strerror in the failure message names the errno whose kind did not match.
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyOpenError(c.error), c.kind) << std::strerror(c.error);
}

TEST(PortOpenFailure, SentencesNameTheRemedy) {
  // Builds a failure on /dev/ttyUSB0 of the given kind and lets each case set the other fields
  // through `fill`. The parameter is generic, so every case can pass its own lambda type.
  auto make = [](PortOpenFailure::Kind kind, auto&& fill) {
    PortOpenFailure f;
    f.kind = kind;
    f.device = "/dev/ttyUSB0";
    fill(f);
    return f;
  };
  // `has` lists parts the text must contain and `hasNot` parts it must not. This is how the cases
  // show that a user already in the group is not told to run usermod.
  struct Case {
    PortOpenFailure failure;
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
  };
  const Case cases[] = {
      {make(PortOpenFailure::Permission, [](PortOpenFailure& f) { f.group = "dialout"; }),
       {"Keine Berechtigung für /dev/ttyUSB0", "Gruppe dialout", "sudo usermod -aG dialout $USER",
        "ab- und wieder anmelden"},
       {}},
      // Added to the group after logging in: only a new login helps.
      {make(PortOpenFailure::Permission,
            [](PortOpenFailure& f) {
              f.group = "dialout";
              f.userInGroup = true;
            }),
       {"in der Gruppe dialout", "ab- und wieder anmelden"},
       {"usermod"}},
      {make(PortOpenFailure::Permission,
            [](PortOpenFailure& f) {
              // In the group and the session has it too: the text says so, and neither usermod nor
              // a new login is offered.
              f.group = "uucp";
              f.userInGroup = f.sessionHasGroup = true;
            }),
       {"obwohl der Benutzer in der Gruppe uucp ist"},
       {"usermod", "anmelden"}},
      {make(PortOpenFailure::Permission, [](PortOpenFailure& f) { f.group = "root"; }),
       {"Systemverwalter"},
       {"usermod"}},
      {make(PortOpenFailure::Busy, [](PortOpenFailure&) {}),
       {"/dev/ttyUSB0 wird von einem anderen Programm benutzt."},
       {}},
      {make(PortOpenFailure::Busy,
            [](PortOpenFailure& f) {
              // Two holders are named with their PIDs, joined by "und", in the order given.
              f.holders = {{10, "minicom"}, {11, "screen"}};
            }),
       {"/dev/ttyUSB0 wird von minicom (PID 10) und screen (PID 11) benutzt."},
       {}},
      {make(PortOpenFailure::ModemManager,
            [](PortOpenFailure& f) {
              f.holders = {{812, "ModemManager"}};
            }),
       {"ModemManager (PID 812) prüft /dev/ttyUSB0", "erneut versuchen", "ID_MM_DEVICE_IGNORE"},
       {}},
      {make(PortOpenFailure::Missing,
            [](PortOpenFailure& f) {
              // Present ports are listed comma-separated in the order stored in `present`.
              f.present = {"ttyS0", "ttyS1", "ttyUSB1"};
            }),
       {"/dev/ttyUSB0 ist nicht vorhanden. Vorhandene Schnittstellen: ttyS0, ttyS1, ttyUSB1."},
       {}},
      {make(PortOpenFailure::Missing, [](PortOpenFailure&) {}),
       {"Es gibt keine serielle Schnittstelle."},
       {}},
      {make(PortOpenFailure::Other, [](PortOpenFailure& f) { f.error = EIO; }),
       {"/dev/ttyUSB0 lässt sich nicht öffnen: ", std::strerror(EIO)},
       {}},
  };
  // Each failure's sentence is streamed on a failed check, so the wrong text is shown in full.
  for (const Case& c : cases) {
    const std::string text = c.failure.Text();
    for (const std::string& part : c.has) EXPECT_TRUE(Contains(text, part)) << text;
    for (const std::string& part : c.hasNot) EXPECT_FALSE(Contains(text, part)) << text;
  }
}

TEST(PortOpenFailure, MissingListsThePortsThereAndABadNameSaysSo) {
  TempDir dir;
  // Two ports backed by a device, one console without.
  fs::create_directories(dir / "devices/usb");
  // Only entries with a `device` link count as ports, so tty1 must not appear in `present`.
  for (const auto& [name, device] :
       {std::pair{"ttyUSB3", true}, std::pair{"ttyACM0", true}, std::pair{"tty1", false}}) {
    // `entry` is a std::string, which is why the link name is built by string concatenation.
    const std::string entry = dir / ("tty/" + std::string(name));
    fs::create_directories(entry);
    if (device) fs::create_directory_symlink(dir / "devices/usb", entry + "/device");
  }
  // The second root is the made-up tty tree. `present` comes back sorted (ttyACM0 before ttyUSB3,
  // though created later), and `device` keeps the path exactly as given.
  const PortOpenFailure missing =
      ExplainPortOpenFailure(dir / "ttyUSB0", ENOENT, {"/proc", dir / "tty"});
  EXPECT_EQ(missing.kind, PortOpenFailure::Missing);
  EXPECT_EQ(missing.present, (std::vector<std::string>{"ttyACM0", "ttyUSB3"}));
  EXPECT_EQ(missing.device, dir / "ttyUSB0");

  // An empty name, or one too long for the system, is BadName whatever the errno; the empty name
  // with ENOENT is not reported as Missing.
  EXPECT_EQ(ExplainPortOpenFailure("", ENOENT).kind, PortOpenFailure::BadName);
  EXPECT_EQ(ExplainPortOpenFailure("/" + std::string(300, 'x'), ENAMETOOLONG).kind,
            PortOpenFailure::BadName);
}

TEST(PortOpenFailure, PermissionNamesTheGroupThatOwnsTheDevice) {
  // The node is made by this test process, so it belongs to a group the process already has.
  TempDir dir;
  std::ofstream(dir / "node") << "";
  const PortOpenFailure f = ExplainPortOpenFailure(dir / "node", EACCES);
  EXPECT_EQ(f.kind, PortOpenFailure::Permission);
  EXPECT_FALSE(f.group.empty());
  // The file was made with this process's group, which the session has by definition.
  EXPECT_TRUE(f.sessionHasGroup);
}

// A child that opens `device`, takes its advisory lock as a port object does, and sleeps
// under the program name `program`.
class HoldingChild {
 public:
  HoldingChild(const std::string& device, const std::string& program) {
    // The child's exclusive flock is tied to its open file, which has no O_CLOEXEC. So the lock
    // stays held across execl, and `program` then runs "60", sleeping a minute.
    pid_ = fork();
    // In the child, _exit (codes 3 for a failed open or lock, 4 for a failed exec) leaves before
    // any of the parent's test machinery runs again.
    if (pid_ == 0) {
      const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(3);
      execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
      _exit(4);
    }
  }
  ~HoldingChild() {
    // pid_ stays -1 when fork failed, so there is nothing to kill or reap.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  int pid() const { return pid_; }

  // Waits until the child runs under its new name with the device open.
  bool Ready(const std::string& name) const {
    // Polls /proc/<pid>/comm up to 500 times at 10 ms, about 5 s. comm changes only after exec,
    // and exec follows the open and the lock, so a match means the device is held.
    for (int i = 0; i < 500; ++i) {
      std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
      std::string got;
      if (std::getline(comm, got) && got == name) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

TEST(PortOpenFailure, ProcScanFindsTheChildHoldingAPty) {
  sim::PseudoTerminal pty;
  std::string error;
  ASSERT_TRUE(pty.Open(&error)) << error;
  TempDir dir;
  // The same pty under a link, as a /dev/serial/by-id name would be.
  fs::create_symlink(pty.slavePath(), dir / "by-id-link");

  // A path nobody has open gives an empty list.
  EXPECT_TRUE(FindPortHolders(dir / "nobody-has-this").empty());
  {
    HoldingChild child(pty.slavePath(), "/bin/sleep");
    ASSERT_TRUE(child.Ready("sleep"));
    // Asked through the link, the scan must still match the child, which opened the pty's own
    // path.
    const std::vector<PortHolder> holders = FindPortHolders(dir / "by-id-link");
    bool seen = false;
    // Other processes may hold the same pty too, so the child is only looked for among the
    // holders.
    for (const PortHolder& h : holders)
      seen = seen || (h.pid == child.pid() && h.program == "sleep");
    EXPECT_TRUE(seen);

    // The open of a second port object fails on the lock, and the reason names the child.
    const int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    // errno is saved before close, which may overwrite it.
    const int lockError = errno;
    close(fd);
    const PortOpenFailure busy = ExplainPortOpenFailure(dir / "by-id-link", lockError);
    EXPECT_EQ(busy.kind, PortOpenFailure::Busy);
    EXPECT_TRUE(Contains(busy.Text(), "sleep (PID " + std::to_string(child.pid()) + ")"))
        << busy.Text();
  }
  {
    // ModemManager probing a new adapter is told apart by the holder's name.
    fs::create_symlink("/bin/sleep", dir / "ModemManager");
    // Executed through a link named ModemManager, the child's comm reads ModemManager although it
    // runs sleep.
    HoldingChild child(pty.slavePath(), dir / "ModemManager");
    ASSERT_TRUE(child.Ready("ModemManager"));
    // EBUSY with a holder of that name yields the ModemManager kind rather than Busy.
    const PortOpenFailure f = ExplainPortOpenFailure(pty.slavePath(), EBUSY);
    EXPECT_EQ(f.kind, PortOpenFailure::ModemManager);
    EXPECT_TRUE(Contains(f.Text(), "ModemManager (PID " + std::to_string(child.pid()) + ")"))
        << f.Text();
  }
}

}  // namespace
}  // namespace talvena
