// talvena-bench-ops: how close the Tools commands come to the wire.
//
// Runs the terminal's own commands through a Terminal against the simulator with 19200-baud
// wire time: a full read of a '7' controller (parameters and statistics), a write of a '7'
// set at revision 17 (no pacing), and an erase of the counters with a quarter of them not
// zero. Each is printed beside its bound: the bytes that went over the line (both ways, from
// the simulator's transcript) times 10 bits / 19200, plus the fixed pauses the commands
// prescribe. Prints figures only; it asserts nothing.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/BenchArgs.h"
#include "bench/BenchLine.h"
#include "core/Clock.h"
#include "params/DefaultImages.h"
#include "session/Terminal.h"
#include "sim/ControllerSimulator.h"
#include "tests/support/RecordingUserInterface.h"

namespace {

using talvena::Terminal;
using talvena::sim::ControllerSimulator;

constexpr double kByteTimeMs = 10.0 * 1000.0 / 19200.0;
constexpr double kWakeUpMs = 64;
constexpr double kBetweenReadingsMs = 1;  // the two readings of an address
constexpr double kProgressMs = 1;         // every fourth address of a block
constexpr double kWritePauseMs = 2;       // before every write request and read-back
constexpr double kOncePacingMs = 3;       // the version request's pacing

// Pauses of one ReadControllerBlock over `count` addresses.
double BlockPausesMs(int count) {
  return count * kBetweenReadingsMs + (count + 3) / 4 * kProgressMs;
}

struct Figures {
  double elapsedMs = 0;
  double boundMs = 0;
  size_t lineBytes = 0;
  bool ok = false;
};

struct Bench {
  talvena::testing::RecordingUserInterface ui;
  Terminal t{ui, nullptr};
  ControllerSimulator* sim = nullptr;

  // Times one command; the bound is the bytes on the line plus `pausesMs`.
  Figures Time(const std::function<void()>& command, double pausesMs) {
    ui.messages.clear();
    const talvena::bench::LineFigures line = talvena::bench::TimeOnLine(*sim, command);
    Figures f;
    f.elapsedMs = line.elapsedMs;
    f.lineBytes = line.lineBytes;
    f.boundMs = f.lineBytes * kByteTimeMs + pausesMs;
    f.ok = ui.messages.empty();
    return f;
  }
};

void Print(const char* name, int run, const Figures& f, const char* verdict) {
  std::printf("%-6s %-4d %11.1f %10.1f %7.3f %10zu  %s\n", name, run, f.elapsedMs, f.boundMs,
              f.elapsedMs / f.boundMs, f.lineBytes, f.ok ? verdict : "FAILED (message shown)");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = talvena::bench::ParseRuns(argc, argv, "talvena-bench-ops");
  if (runs < 0) return 2;
  talvena::bench::WireRig rig("talvena-bench-ops");
  if (!rig.Ready()) return 1;
  ControllerSimulator& sim = rig.Sim();
  Bench b;
  b.sim = &sim;
  Terminal& t = b.t;
  if (!rig.Connect(t)) return 1;

  std::printf(
      "'7' controller, revision 17, 19200 baud wire time; bound = line bytes x 10 bits"
      " / 19200 + fixed pauses\n");
  std::printf("%-6s %-4s %11s %10s %7s %10s  %s\n", "op", "run", "elapsed ms", "bound ms", "ratio",
              "line bytes", "result");
  double best[3] = {0, 0, 0};
  for (int run = 1; run <= runs; ++run) {
    // Read: wake-up, 45 parameter bytes, 147 statistics bytes.
    const Figures read = b.Time([&] { t.controller.Readdatafromcontroller1Click(); },
                                kWakeUpMs + BlockPausesMs(45) + BlockPausesMs(147));
    const auto memory = sim.Memory();
    const bool same = std::memcmp(t.image.bytes.data(), memory.data(), 45) == 0 &&
                      std::memcmp(t.image.bytes.data() + 64, memory.data() + 64, 147) == 0;
    Print("read", run, read, same ? "ok" : "WRONG BYTES");

    // Write: wake-up, version, the serial number, 45 bytes each written and read back, and
    // the check of address 0 before the epilogue.
    t.image.bytes = talvena::DefaultParameterImage('7');
    t.image.imageVersion = '7';
    t.image.paramsLoaded = 1;
    t.image[9] = static_cast<uint8_t>(t.image[9] + run);
    b.ui.page = talvena::Page::Parameters;
    const Figures write = b.Time([&] { t.controller.Writedatatocontroller1Click(); },
                                 kWakeUpMs + kOncePacingMs + BlockPausesMs(2) + 45 * kWritePauseMs +
                                     kWritePauseMs + kBetweenReadingsMs);
    const bool written = std::memcmp(sim.Memory().data() + 2, t.image.bytes.data() + 2, 43) == 0;
    Print("write", run, write, written ? "ok" : "WRONG BYTES");

    // Erase: a quarter of the 191 counter bytes not zero.
    auto m = sim.Memory();
    int nonZero = 0;
    for (int a = 64; a <= 254; ++a) {
      m[static_cast<size_t>(a)] = (a % 4 == 0) ? 0x5A : 0;
      nonZero += a % 4 == 0;
    }
    sim.SetMemory(m);
    const Figures erase = b.Time([&] { t.controller.Eraseerrorcounters1Click(); },
                                 kWakeUpMs + BlockPausesMs(2) + 191 * kBetweenReadingsMs +
                                     nonZero * (2 * kWritePauseMs + kBetweenReadingsMs) +
                                     kWritePauseMs + kBetweenReadingsMs);
    bool erased = true;
    for (int a = 64; a <= 254; ++a) erased = erased && sim.MemoryByte(a) == 0;
    Print("erase", run, erase, erased ? "ok" : "NOT ERASED");

    const Figures* all[3] = {&read, &write, &erase};
    for (int k = 0; k < 3; ++k) {
      const double ratio = all[k]->elapsedMs / all[k]->boundMs;
      if (run == 1 || ratio < best[k]) best[k] = ratio;
    }
    b.ui.page = talvena::Page::Diagnostics;
  }
  std::printf("best ratios: read %.3f, write %.3f, erase %.3f (goal: within 1.3)\n", best[0],
              best[1], best[2]);
  t.port.ClosePort();
  return 0;
}
