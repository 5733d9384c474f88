#pragma once
// What the benchmarks of the terminal's commands share: a scratch working directory, a '7'
// controller simulated with 19200-baud wire time, a Terminal connected to it, and timing one
// command with the bytes it put on the line.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "session/Terminal.h"
#include "sim/ControllerSimulator.h"

namespace talvena::bench {

struct LineFigures {
  double elapsedMs = 0;
  size_t lineBytes = 0;  // both ways, from the simulator's transcript
};

inline LineFigures TimeOnLine(sim::ControllerSimulator& sim, const std::function<void()>& command) {
  sim.ClearTranscript();
  const int64_t t0 = TickUs();
  command();
  LineFigures f;
  f.elapsedMs = (TickUs() - t0) / 1000.0;
  SleepMs(20);  // the last raw bytes reach the controller
  f.lineBytes = sim.Transcript().size();
  return f;
}

// The commands log (and store) into the working directory: a scratch one, removed at the
// end. The simulator plays a '7' controller at revision 17 without diagnostic frames.
class WireRig {
 public:
  explicit WireRig(const char* program) : program_(program) {
    char scratch[] = "/tmp/talvena-bench-XXXXXX";
    if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
      std::fprintf(stderr, "%s: no scratch directory\n", program_);
      return;
    }
    scratch_ = scratch;
    sim::SimOptions options;
    options.wireTime = true;
    options.frames = false;
    options.revision = 17;
    sim_ = std::make_unique<sim::ControllerSimulator>(options);
    std::string error;
    if (!sim_->Start(&error)) {
      std::fprintf(stderr, "%s: %s\n", program_, error.c_str());
      sim_.reset();
    }
  }
  ~WireRig() {
    if (sim_) sim_->Stop();
    std::error_code ec;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ec);
  }
  WireRig(const WireRig&) = delete;
  WireRig& operator=(const WireRig&) = delete;

  bool Ready() const { return sim_ != nullptr; }
  sim::ControllerSimulator& Sim() { return *sim_; }

  // The '7' definitions and the simulator's port, ticked until the controller's set-up is
  // done, at level 5; false after saying why not.
  bool Connect(Terminal& t) {
    t.state.exeDir = std::string(TALVENA_BIN_DIR) + "/";
    if (!t.parameters.LoadParameterDefinitions('7').Loaded() ||
        t.port.OpenPort(sim_->Path(), 19200, 8, kParityNone, kOneStopBit) != 1) {
      std::fprintf(stderr, "%s: no definitions or no port\n", program_);
      return false;
    }
    for (int i = 0; i < 5 && t.poll.handledVersion != '7'; ++i) t.polling.TimerTimer();
    t.state.AccessLevel = 5;
    return true;
  }

 private:
  const char* program_;
  std::string scratch_;
  std::unique_ptr<sim::ControllerSimulator> sim_;
};

}  // namespace talvena::bench
