// talvena-bench-reconnect: how fast the terminal is back after its port went away and came
// back, and what the wait costs.
//
// A Terminal on the simulator's pseudo-terminal, linked at a path as talvena-sim --link does
// it, is driven as the main window drives it: a tick every 100 ms, and while the port is
// waited for, the keeper's descriptor watched with a look at least once a second. The
// simulator is stopped (the adapter pulled), left away for a while, and started again at
// the same link. Printed per run: how long until the loss was noticed, the processor share
// of the whole process while waiting, how long from the new link until the port was open
// again and until the status bar said "In Ordnung". Goal: back within 2 s, the wait below 1 %
// of a core. Prints figures only; it asserts nothing.

#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/BenchArgs.h"
#include "core/Clock.h"
#include "session/PortKeeper.h"
#include "session/Terminal.h"
#include "sim/ControllerSimulator.h"
#include "tests/support/RecordingUserInterface.h"

namespace {

using talvena::TickMs;

constexpr int64_t kTickMs = 100;
constexpr int64_t kLookMs = 1000;

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct Bench {
  talvena::testing::RecordingUserInterface ui;
  talvena::Terminal t{ui};
  talvena::PortKeeper keeper{t};
  std::unique_ptr<talvena::sim::ControllerSimulator> sim;
  std::string link;
  int64_t nextTick = 0;
  int64_t nextLook = 0;

  // As talvena-sim ends: the link goes with the pseudo-terminal, whose number another
  // program may get next.
  void StopSim() {
    sim->Stop();
    unlink(link.c_str());
  }

  bool StartSim() {
    if (sim) sim->Stop();
    talvena::sim::SimOptions options;
    options.wireTime = true;
    sim = std::make_unique<talvena::sim::ControllerSimulator>(options);
    if (!sim->Start()) return false;
    unlink(link.c_str());
    return symlink(sim->Path().c_str(), link.c_str()) == 0;
  }

  // One turn of the window's event loop: sleeps until the next tick, or until the keeper's
  // descriptor wakes it or its once-a-second look is due, and does what is due.
  void Turn() {
    const int64_t now = TickMs();
    int64_t due = nextTick;
    if (keeper.Waiting()) due = std::min(due, nextLook);
    pollfd pfd{keeper.Waiting() ? keeper.Descriptor() : -1, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(std::max<int64_t>(0, due - now)));
    if (keeper.Waiting() && (ready > 0 || TickMs() >= nextLook)) {
      keeper.Look();
      nextLook = TickMs() + kLookMs;
    }
    if (TickMs() >= nextTick) {
      keeper.CheckDevice();
      t.polling.TimerTimer();
      keeper.CheckDevice();
      nextTick += kTickMs;
      if (nextTick < TickMs()) nextTick = TickMs();
    }
  }

  // Turns until `done`, for at most `limitMs`; the milliseconds it took, or -1.
  template <typename Done>
  int64_t Until(Done done, int64_t limitMs) {
    const int64_t t0 = TickMs();
    while (!done()) {
      if (TickMs() - t0 > limitMs) return -1;
      Turn();
    }
    return TickMs() - t0;
  }

  bool Steady() const { return !ui.statusTexts.empty() && ui.statusTexts.back() == "\nIn Ordnung"; }
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = talvena::bench::ParseRuns(argc, argv, "talvena-bench-reconnect");
  if (runs < 0) return 2;
  const int64_t awayMs = runs == 1 ? 2000 : 5000;
  char scratch[] = "/tmp/talvena-bench-XXXXXX";  // the status changes are logged here
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
    std::fprintf(stderr, "talvena-bench-reconnect: no scratch directory\n");
    return 1;
  }
  Bench b;
  b.t.state.exeDir = std::string(TALVENA_BIN_DIR) + "/";
  b.t.state.startDir = std::string(scratch) + "/";
  b.ui.page = talvena::Page::Diagnostics;
  if (!b.t.parameters.LoadParameterDefinitions('7').Loaded()) {
    std::fprintf(stderr, "talvena-bench-reconnect: no definition files in %s\n", TALVENA_BIN_DIR);
    return 1;
  }
  b.t.diag.InitDiagGrid();
  b.link = std::string(scratch) + "/controller";
  if (!b.StartSim() || !b.keeper.Connect(b.link, talvena::PortOrigin::Start).Opened()) {
    std::fprintf(stderr, "talvena-bench-reconnect: no simulator\n");
    return 1;
  }
  b.nextTick = TickMs();
  if (b.Until([&] { return b.Steady(); }, 10000) < 0) {
    std::fprintf(stderr, "talvena-bench-reconnect: the controller does not answer\n");
    return 1;
  }

  std::printf("run  noticed_ms  wait_cpu_%%  reopened_ms  steady_ms   (away %lld ms)\n",
              static_cast<long long>(awayMs));
  for (int run = 1; run <= runs; ++run) {
    b.StopSim();
    const int64_t noticed = b.Until([&] { return b.keeper.Waiting(); }, 10000);
    // The wait itself, with no device anywhere.
    const double cpu0 = ProcessCpuMs();
    const int64_t wall0 = TickMs();
    while (TickMs() - wall0 < awayMs) b.Turn();
    const double waitCpu = 100.0 * (ProcessCpuMs() - cpu0) / static_cast<double>(TickMs() - wall0);

    if (!b.StartSim()) return 1;
    const int64_t t0 = TickMs();
    const int64_t reopened = b.Until([&] { return !b.keeper.Waiting(); }, 30000);
    const bool steady = reopened >= 0 && b.Until([&] { return b.Steady(); }, 30000) >= 0;
    std::printf("%3d  %10lld  %10.2f  %11lld  %9lld\n", run, static_cast<long long>(noticed),
                waitCpu, static_cast<long long>(reopened),
                static_cast<long long>(steady ? TickMs() - t0 : -1));
  }
  b.t.port.ClosePort();
  b.StopSim();
  return 0;
}
