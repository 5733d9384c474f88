#pragma once
// Fixture of the polling-cycle, controller-command and fault tests: a whole Terminal, as the
// main window holds it, with a recording user interface and its port on the simulator's
// pseudo-terminal. Each test runs in a working directory of its own, where the log goes.

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "params/DefaultImages.h"
#include "session/DisplayTexts.h"
#include "session/Terminal.h"
#include "sim/ControllerSimulator.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/TempDir.h"

namespace talvena::testing {

using Bytes = std::vector<uint8_t>;
using Memory = std::array<uint8_t, 256>;

// One request as the controller saw it, split by the controller's own grammar. Only frames
// sent without a failed attempt split cleanly; the fault tests do not parse.
struct Request {
  enum Kind { Read, Write, Version, Revision, Zero, Raw, Other } kind = Other;
  int address = 0;
  int value = 0;
  int check = 0;
  int64_t us = 0;  // time stamp of the first byte
};

inline std::vector<Request> ParseRequests(
    const std::vector<sim::ControllerSimulator::WireByte>& w) {
  std::vector<uint8_t> bytes;
  std::vector<int64_t> stamps;
  for (const auto& b : w)
    if (b.fromTerminal) {
      bytes.push_back(b.byte);
      stamps.push_back(b.us);
    }
  std::vector<Request> out;
  for (size_t i = 0; i < bytes.size();) {
    Request r;
    r.us = stamps[i];
    const uint8_t b = bytes[i];
    auto at = [&](size_t k) { return i + k < bytes.size() ? int{bytes[i + k]} : -1; };
    size_t length = 1;
    if (b == 0x20) {
      r.kind = Request::Read;
      r.address = at(1);
      length = 2;
    } else if (b == 0x42) {
      r.kind = Request::Write;
      r.address = at(1);
      r.value = at(2);
      r.check = at(3);
      length = 4;
    } else if (b == 0x56) {
      r.kind = Request::Version;
    } else if (b == 0x52) {
      r.kind = Request::Revision;
    } else if (b == 0x00) {
      r.kind = Request::Zero;
    } else if (b == 0x08) {
      r.kind = Request::Raw;
      r.value = at(1);
      length = 2;
    }
    out.push_back(r);
    i += length;
  }
  return out;
}

// The addresses first..last, each `times` times in a row, as a read of a range asks for them.
inline std::vector<int> Range(int first, int last, int times = 2) {
  std::vector<int> out;
  for (int a = first; a <= last; ++a)
    for (int k = 0; k < times; ++k) out.push_back(a);
  return out;
}

inline std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::vector<int> ReadAddresses(const std::vector<Request>& requests) {
  std::vector<int> out;
  for (const Request& r : requests)
    if (r.kind == Request::Read) out.push_back(r.address);
  return out;
}

inline int CountKind(const std::vector<Request>& requests, Request::Kind kind) {
  int n = 0;
  for (const Request& r : requests) n += r.kind == kind;
  return n;
}

// The read requests are `expected`, exactly when no transfer was retried. A transfer retried
// because the machine stalled past an echo's 50 ms (00 00 00 after the failed attempt, beyond
// the `wakeUps` the sequence sends itself) is the protocol working; then `expected` must still
// come in order.
inline ::testing::AssertionResult ReadsInOrder(const std::vector<Request>& requests,
                                               const std::vector<int>& expected, int wakeUps = 0) {
  const std::vector<int> got = ReadAddresses(requests);
  if (CountKind(requests, Request::Zero) <= wakeUps) {
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << ::testing::PrintToString(got) << " instead of " << ::testing::PrintToString(expected);
  }
  size_t k = 0;
  for (size_t i = 0; i < got.size() && k < expected.size(); ++i) k += got[i] == expected[k];
  if (k == expected.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "after a retry, the reads " << ::testing::PrintToString(got) << " do not hold "
         << ::testing::PrintToString(expected) << " in order";
}

// CPU time of the whole process (the simulator's thread included), milliseconds.
inline double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Dir().empty());
    cwd_ = std::make_unique<ScopedWorkingDir>(dir_.Dir());
    NewTerminal();
  }
  // A terminal as just started: the '7' definitions, the empty grid, nothing known.
  void NewTerminal() {
    if (t) t->port.ClosePort();
    t = std::make_unique<Terminal>(ui, nullptr);
    t->state.exeDir = std::string(TALVENA_BIN_DIR) + "/";
    t->state.startDir = dir_.Dir();
    t->log.now = [] { return std::string("01.02.2024 10:00:00 "); };
    // As at start-up: the '7' definitions, the empty grid.
    t->state.paramVersion = '7';
    ASSERT_TRUE(t->parameters.LoadParameterDefinitions('7').Loaded());
    t->diag.InitDiagGrid();
  }
  void TearDown() override {
    t->port.ClosePort();
    if (sim) sim->Stop();
  }

  static sim::SimOptions Quiet(int version = '7') {
    sim::SimOptions o;
    o.versionCode = version;
    o.frames = false;
    return o;
  }

  // Starts a simulator and opens its port, as picking the port in the Options menu does.
  void StartSim(sim::SimOptions options = Quiet()) {
    if (sim) sim->Stop();
    sim = std::make_unique<sim::ControllerSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
    ASSERT_EQ(t->port.OpenPort(sim->Path(), 19200, 8, 0, 0), kOpenConfigured);
  }

  TickOutcome Tick(int n = 1) {
    TickOutcome last;
    for (int i = 0; i < n; ++i) last = t->polling.TimerTimer();
    return last;
  }

  // Ticks on the Diagnostics page until the set-up for the controller's version is done.
  bool Connect(int maxTicks = 8) {
    const Page page = ui.page;
    ui.page = Page::Diagnostics;
    for (int i = 0; i < maxTicks; ++i) {
      Tick();
      if (t->ControllerConfirmed()) {
        ui.page = page;
        return true;
      }
    }
    ui.page = page;
    return false;
  }

  std::string Title() const {
    return BuildTitle(t->state.paramVersion, t->state.controllerRevision, t->image.paramsLoaded,
                      t->state.openDialogFileName, t->image.paramsModified);
  }
  std::string LogText() const { return ReadFile(dir_ / "TALVENATERM.LOG"); }
  // What the controller received, once the last bytes sent have arrived.
  std::vector<Request> Requests() const {
    size_t seen = sim->Received().size();
    for (int i = 0; i < 100; ++i) {
      SleepMs(10);
      const size_t now = sim->Received().size();
      if (now == seen) break;
      seen = now;
    }
    return ParseRequests(sim->Transcript());
  }
  void Unlock(int level) { t->state.AccessLevel = level; }

  // A set ready for writing, as after opening a file: the factory set of the version with
  // some values changed and a serial number of its own.
  void LoadSet(int version, int serial) {
    ParameterImage& image = t->image;
    image.bytes = DefaultParameterImage(version);
    image[0] = static_cast<uint8_t>(serial >> 8);
    image[1] = static_cast<uint8_t>(serial);
    image[10] = static_cast<uint8_t>(image[10] + 3);
    image[20] = static_cast<uint8_t>(image[20] ^ 1);
    image.imageVersion = version;
    image.paramsLoaded = 1;
    image.currentFileName = "set.par";
    ui.page = Page::Parameters;
  }

  // The controller's memory over [start, start + count) against the terminal's image.
  ::testing::AssertionResult ImageMatches(const Memory& memory, int start, int count) const {
    return BytesMatch(t->image.bytes, memory, start, count, "image");
  }
  // The same against what the terminal knows of the controller's memory.
  ::testing::AssertionResult MirrorMatches(const Memory& memory, int start, int count) const {
    for (int i = start; i < start + count; ++i)
      if (!t->mirror.known[static_cast<size_t>(i)])
        return ::testing::AssertionFailure() << "address " << i << " is not known";
    return BytesMatch(t->mirror.bytes, memory, start, count, "mirror");
  }
  static ::testing::AssertionResult BytesMatch(const ImageBytes& bytes, const Memory& memory,
                                               int start, int count, const char* what) {
    for (int i = start; i < start + count; ++i)
      if (bytes[static_cast<size_t>(i)] != memory[static_cast<size_t>(i)])
        return ::testing::AssertionFailure()
               << "address " << i << ": " << what << " " << int{bytes[static_cast<size_t>(i)]}
               << ", controller " << int{memory[static_cast<size_t>(i)]};
    return ::testing::AssertionSuccess();
  }

  TempDir dir_;
  std::unique_ptr<ScopedWorkingDir> cwd_;
  RecordingUserInterface ui;
  std::unique_ptr<Terminal> t;
  std::unique_ptr<sim::ControllerSimulator> sim;
};

}  // namespace talvena::testing
