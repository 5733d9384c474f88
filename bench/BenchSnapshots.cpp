// talvena-bench-snapshots: what the service history's reads add to a Write and an Erase.
//
// Runs the terminal's own commands through a Terminal against the simulator with 19200-baud
// wire time, with the history off, with SNAPSHOT=0 and with SNAPSHOT=1, once after a Read
// (the usual visit) and once without one (a set opened from a file and written at once, an
// erase straight after connecting). Prints the time of each command and the bytes it put on
// the line; the history stores into an SQLite file in a scratch directory. Asserts nothing.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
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

enum class Mode { Off, NoSnapshot, Snapshot };
const char* const kModeNames[] = {"history off", "SNAPSHOT=0", "SNAPSHOT=1"};

class Bench {
 public:
  explicit Bench(talvena::bench::WireRig& rig) : rig_(rig), sim_(rig.Sim()) {}

  // A terminal as after start-up on the simulator, recording as `mode` says.
  bool Start(Mode mode) {
    t_.reset();
    t_ = std::make_unique<Terminal>(ui_, nullptr);
    if (mode != Mode::Off) {
      talvena::history::HistorySettings settings;
      settings.technician = "bench";
      settings.snapshot = mode == Mode::Snapshot;
      t_->history.Start(settings, [](const std::string&) {});
    }
    return rig_.Connect(*t_);
  }
  void Stop() {
    if (t_->history.Active()) t_->history.Writer()->Flush(std::chrono::seconds(30));
    t_->port.ClosePort();
    t_.reset();
  }
  Terminal& t() { return *t_; }

  talvena::bench::LineFigures Time(const std::function<void()>& command) {
    return talvena::bench::TimeOnLine(sim_, command);
  }

  // The controller counted: a quarter of the 191 counter bytes not zero, as before every
  // erase, so that each erase has the same to clear.
  void Counted() {
    auto m = sim_.Memory();
    for (int a = 64; a <= 254; ++a) m[static_cast<size_t>(a)] = (a % 4 == 0) ? 0x5A : 0;
    sim_.SetMemory(m);
  }

  // A set as after opening a file.
  void LoadSet(int run) {
    t_->image.bytes = talvena::DefaultParameterImage('7');
    t_->image.imageVersion = '7';
    t_->image.paramsLoaded = 1;
    t_->image[9] = static_cast<uint8_t>(t_->image[9] + run);
    ui_.page = talvena::Page::Parameters;
  }

 private:
  talvena::bench::WireRig& rig_;
  ControllerSimulator& sim_;
  talvena::testing::RecordingUserInterface ui_;
  std::unique_ptr<Terminal> t_;
};

void Print(const char* what, Mode mode, int run, const talvena::bench::LineFigures& f) {
  std::printf("%-28s %-12s %-4d %11.1f %10zu\n", what, kModeNames[static_cast<int>(mode)], run,
              f.elapsedMs, f.lineBytes);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = talvena::bench::ParseRuns(argc, argv, "talvena-bench-snapshots");
  if (runs < 0) return 2;
  talvena::bench::WireRig rig("talvena-bench-snapshots");
  if (!rig.Ready()) return 1;

  std::printf("'7' controller, 19200 baud wire time; the history on SQLite\n");
  std::printf("%-28s %-12s %-4s %11s %10s\n", "command", "history", "run", "elapsed ms",
              "line bytes");
  Bench b(rig);
  for (int run = 1; run <= runs; ++run) {
    for (const Mode mode : {Mode::Off, Mode::NoSnapshot, Mode::Snapshot}) {
      if (!b.Start(mode)) return 1;
      Terminal& t = b.t();
      // The usual visit: Read, edit, Write, Erase.
      Print("read", mode, run, b.Time([&] { t.controller.Readdatafromcontroller1Click(); }));
      t.image[9] = static_cast<uint8_t>(t.image[9] + 1);
      Print("write after a read", mode, run,
            b.Time([&] { t.controller.Writedatatocontroller1Click(); }));
      b.Counted();
      t.controller.Readdatafromcontroller1Click();
      Print("erase after a read", mode, run,
            b.Time([&] { t.controller.Eraseerrorcounters1Click(); }));
      // Without a read of this connection: a set from a file written at once, an erase
      // after a write.
      b.LoadSet(run);
      Print("write without a read", mode, run,
            b.Time([&] { t.controller.Writedatatocontroller1Click(); }));
      b.Counted();
      Print("erase without a read", mode, run,
            b.Time([&] { t.controller.Eraseerrorcounters1Click(); }));
      b.Stop();
    }
  }
  return 0;
}
