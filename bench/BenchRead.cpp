// talvena-bench-read: how close a parameter and statistics read comes to the wire.
//
// Reads the 45 parameter bytes (0..44) and the 147 statistics bytes (64..210) of a version '7'
// controller with ReadControllerBlock, against the simulator with 19200-baud wire time, and
// prints the elapsed time, the bound the wire and the fixed pauses set, their ratio and the CPU
// time used. Prints figures only; it asserts nothing.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/BenchArgs.h"
#include "core/Clock.h"
#include "core/TerminalState.h"
#include "protocol/FrameExchange.h"
#include "serial/Comm.h"
#include "sim/ControllerSimulator.h"
#include "tests/support/RecordingFrameEvents.h"

namespace {

constexpr double kByteTimeMs = 10.0 * 1000.0 / 19200.0;

struct Block {
  int start, count;
};
constexpr Block kBlocks[] = {{0, 45}, {64, 147}};

double CpuMs(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

// Per address: two transfers of 5 byte times (2 sent, 2 echoes, 1 answer) and the 1 ms pause
// between them; every fourth address of a block adds the 1 ms progress pause.
double WireBoundMs() {
  double bound = 0;
  for (const Block& b : kBlocks) {
    bound += b.count * (2 * 5 * kByteTimeMs + 1.0);
    bound += (b.count + 3) / 4 * 1.0;
  }
  return bound;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = talvena::bench::ParseRuns(argc, argv, "talvena-bench-read");
  if (runs < 0) return 2;

  talvena::sim::SimOptions options;
  options.wireTime = true;
  options.frames = false;
  talvena::sim::ControllerSimulator sim(options);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "talvena-bench-read: %s\n", error.c_str());
    return 1;
  }
  talvena::SerialPort port;
  if (port.OpenPort(sim.Path(), 19200, 8, talvena::kParityNone, talvena::kOneStopBit) != 1) {
    std::fprintf(stderr, "talvena-bench-read: cannot open %s\n", sim.Path().c_str());
    return 1;
  }
  talvena::TerminalState state;
  talvena::testing::RecordingFrameEvents events;
  talvena::FrameExchange fx(port, state, events);

  const double bound = WireBoundMs();
  std::printf("reading 45 + 147 bytes, each address twice, 19200 baud wire time\n");
  std::printf("%-5s %12s %12s %8s %14s %14s %s\n", "run", "elapsed ms", "bound ms", "ratio",
              "cpu term. ms", "cpu total ms", "result");
  double best = 0;
  for (int run = 1; run <= runs; ++run) {
    uint8_t image[256] = {};
    const double threadCpu0 = CpuMs(RUSAGE_THREAD);
    const double selfCpu0 = CpuMs(RUSAGE_SELF);
    const int64_t t0 = talvena::TickUs();
    bool ok = true;
    for (const Block& b : kBlocks) {
      fx.commErrors = 0;
      ok = ok && fx.ReadControllerBlock(image + b.start, b.start, b.count) == talvena::kBlockRead;
    }
    const double elapsed = (talvena::TickUs() - t0) / 1000.0;
    const double threadCpu = CpuMs(RUSAGE_THREAD) - threadCpu0;
    const double selfCpu = CpuMs(RUSAGE_SELF) - selfCpu0;
    const bool same = std::memcmp(image, sim.Memory().data(), 45) == 0 &&
                      std::memcmp(image + 64, sim.Memory().data() + 64, 147) == 0;
    std::printf("%-5d %12.1f %12.1f %8.3f %14.1f %14.1f %s\n", run, elapsed, bound, elapsed / bound,
                threadCpu, selfCpu, ok && same ? "ok" : "FAILED (read error or wrong bytes)");
    if (run == 1 || elapsed < best) best = elapsed;
  }
  std::printf("best ratio %.3f (goal: within 1.3)\n", best / bound);
  return 0;
}
