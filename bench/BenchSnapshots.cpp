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

struct Figures {
  double elapsedMs = 0;
  size_t lineBytes = 0;
};

class Bench {
 public:
  explicit Bench(ControllerSimulator& sim) : sim_(sim) {}

  // A terminal as after start-up on the simulator, recording as `mode` says.
  bool Start(Mode mode) {
    t_.reset();
    t_ = std::make_unique<Terminal>(ui_, nullptr);
    t_->state.exeDir = std::string(TALVENA_BIN_DIR) + "/";
    if (mode != Mode::Off) {
      talvena::history::HistorySettings settings;
      settings.technician = "bench";
      settings.snapshot = mode == Mode::Snapshot;
      t_->history.Start(settings, [](const std::string&) {});
    }
    if (!t_->parameters.LoadParameterDefinitions('7').Loaded() ||
        t_->port.OpenPort(sim_.Path(), 19200, 8, talvena::kParityNone, talvena::kOneStopBit) != 1)
      return false;
    for (int i = 0; i < 5 && t_->poll.handledVersion != '7'; ++i) t_->polling.TimerTimer();
    t_->state.AccessLevel = 5;
    return true;
  }
  void Stop() {
    if (t_->history.Active()) t_->history.Writer()->Flush(std::chrono::seconds(30));
    t_->port.ClosePort();
    t_.reset();
  }
  Terminal& t() { return *t_; }

  Figures Time(const std::function<void()>& command) {
    sim_.ClearTranscript();
    const int64_t t0 = talvena::TickUs();
    command();
    Figures f;
    f.elapsedMs = (talvena::TickUs() - t0) / 1000.0;
    talvena::SleepMs(20);  // the last raw bytes reach the controller
    f.lineBytes = sim_.Transcript().size();
    return f;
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
  ControllerSimulator& sim_;
  talvena::testing::RecordingUserInterface ui_;
  std::unique_ptr<Terminal> t_;
};

void Print(const char* what, Mode mode, int run, const Figures& f) {
  std::printf("%-28s %-12s %-4d %11.1f %10zu\n", what, kModeNames[static_cast<int>(mode)], run,
              f.elapsedMs, f.lineBytes);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = talvena::bench::ParseRuns(argc, argv, "talvena-bench-snapshots");
  if (runs < 0) return 2;
  // The commands log and store into the working directory: a scratch one.
  char scratch[] = "/tmp/talvena-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
    std::fprintf(stderr, "talvena-bench-snapshots: no scratch directory\n");
    return 1;
  }
  talvena::sim::SimOptions options;
  options.wireTime = true;
  options.frames = false;
  options.revision = 17;
  ControllerSimulator sim(options);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "talvena-bench-snapshots: %s\n", error.c_str());
    return 1;
  }

  std::printf("'7' controller, 19200 baud wire time; the history on SQLite\n");
  std::printf("%-28s %-12s %-4s %11s %10s\n", "command", "history", "run", "elapsed ms",
              "line bytes");
  Bench b(sim);
  for (int run = 1; run <= runs; ++run) {
    for (const Mode mode : {Mode::Off, Mode::NoSnapshot, Mode::Snapshot}) {
      if (!b.Start(mode)) {
        std::fprintf(stderr, "talvena-bench-snapshots: no definitions or no port\n");
        return 1;
      }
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
  sim.Stop();
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return 0;
}
