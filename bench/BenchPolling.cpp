// talvena-bench-polling: the processor share of the polling cycle.
//
// A Terminal ticks every 100 ms on the Diagnostics page, as the main window's timer drives it,
// against the simulator sending a diagnostic frame every 200 ms with 19200-baud wire time.
// The CPU time of this thread alone (the simulator runs in a thread of its own) is set against
// the wall time, and every tick's lateness against its schedule. With --history a history
// writer stores into SQLite beside it all the while (an event every tick and a set with its
// journal every fifth, far more than a technician makes), so that both figures can be set
// against a run without it. With --trends ten modules report, the records go to a recording
// file (written once a second) and to the chart window, which is shown (offscreen unless a
// display is set) and redraws as records come, as in the terminal: the figures set against a
// run without it show what charting and recording cost and whether the cycle stays on time.
// Prints figures only; it asserts nothing.

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "history/HistoryWriter.h"
#include "session/Terminal.h"
#include "sim/ControllerSimulator.h"
#include "tests/support/RecordingUserInterface.h"
#include "trends/TTrendWindow.h"

namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  bool history = false;
  bool trends = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--history") == 0) {
      history = true;
    } else if (std::strcmp(argv[i], "--trends") == 0) {
      trends = true;
    } else {
      std::fprintf(stderr, "usage: talvena-bench-polling [--seconds N] [--history] [--trends]\n");
      return 2;
    }
  }
  char scratch[] = "/tmp/talvena-bench-XXXXXX";  // the status changes are logged here
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
    std::fprintf(stderr, "talvena-bench-polling: no scratch directory\n");
    return 1;
  }

  talvena::sim::SimOptions options;
  options.wireTime = true;
  options.frameMs = 200;
  options.keepTranscript = false;
  options.modules = trends ? 10 : 4;
  talvena::sim::ControllerSimulator sim(options);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "talvena-bench-polling: %s\n", error.c_str());
    return 1;
  }
  talvena::testing::RecordingUserInterface ui;
  talvena::Terminal t(ui, nullptr);
  t.state.exeDir = std::string(TALVENA_BIN_DIR) + "/";
  if (!t.parameters.LoadParameterDefinitions('7').Loaded() ||
      t.port.OpenPort(sim.Path(), 19200, 8, talvena::kParityNone, talvena::kOneStopBit) != 1) {
    std::fprintf(stderr, "talvena-bench-polling: no definitions or no port\n");
    return 1;
  }
  t.diag.InitDiagGrid();
  ui.page = talvena::Page::Diagnostics;

  // The chart window and the recording, as the main window wires them.
  std::unique_ptr<QApplication> app;
  std::unique_ptr<talvena::TTrendWindow> window;
  if (trends) {
    if (getenv("DISPLAY") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app = std::make_unique<QApplication>(argc, argv);
    window = std::make_unique<talvena::TTrendWindow>(&t.trends.Model());
    window->resize(1280, 800);
    window->show();
    t.trends.recordTaken = [&window] { window->LiveChanged(); };
    if (!t.trends.StartRecording(std::string(scratch) + "/rec.csv")) return 1;
  }

  std::unique_ptr<talvena::history::HistoryWriter> writer;
  if (history) {
    talvena::history::DatabaseLocation location;  // TALVENATERM.db in the scratch directory
    writer = std::make_unique<talvena::history::HistoryWriter>(location, nullptr);
  }

  const int frames0 = sim.FramesSent();
  const double cpu0 = ThreadCpuMs();
  const int64_t start = talvena::TickMs();
  int64_t next = start;
  int ticks = 0;
  std::vector<double> lateMs;
  double worstSubmitMs = 0;
  while (talvena::TickMs() - start < seconds * 1000LL) {
    lateMs.push_back(static_cast<double>(talvena::TickUs() - next * 1000) / 1000.0);
    t.polling.TimerTimer();
    ++ticks;
    if (app) {
      if (ticks % 10 == 0) t.trends.Tick();
      app->processEvents();  // the chart's redraw timer and the paints
    }
    if (writer) {
      const int64_t submitStart = talvena::TickUs();
      talvena::history::HistoryEvent event;
      event.time = talvena::history::NowUtc();
      event.serial = 1234;
      event.text = "Parameters read";
      writer->Submit(event);
      if (ticks % 5 == 0) {
        talvena::history::StoredSet set;
        set.serial = 1234;
        set.kind = talvena::history::SetKind::AsLeft;
        set.time = event.time;
        set.journal = talvena::history::WriteJournal{};
        for (int a = 0; a < 44; ++a) set.journal->entries.push_back({a, a, 1, a, true});
        writer->Submit(set);
      }
      worstSubmitMs =
          std::max(worstSubmitMs, static_cast<double>(talvena::TickUs() - submitStart) / 1000.0);
    }
    // The recorder keeps every call; it is not what is measured.
    ui.calls.clear();
    ui.statusTexts.clear();
    next += 100;
    talvena::SleepUntilMs(next);
  }
  const double wallMs = static_cast<double>(talvena::TickMs() - start);
  const double cpuMs = ThreadCpuMs() - cpu0;

  std::sort(lateMs.begin(), lateMs.end());
  std::printf("Diagnostics page, a tick every 100 ms, a frame every 200 ms, wire time%s%s\n",
              history ? ", history writer storing beside it" : "",
              trends ? ", 10 modules charted and recorded" : "");
  std::printf("wall %.0f ms, ticks %d, frames sent %d, records shown %d, present %d\n", wallMs,
              ticks, sim.FramesSent() - frames0, t.poll.recordsShown, t.poll.controllerPresent);
  std::printf("polling thread cpu %.1f ms = %.3f %% of one core (goal: below %s)\n", cpuMs,
              100.0 * cpuMs / wallMs, trends ? "3 % with the chart and the recording" : "2 %");
  const auto late50 = std::count_if(lateMs.begin(), lateMs.end(), [](double l) { return l > 50; });
  std::printf(
      "tick lateness: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms; "
      "%lld of %zu ticks more than 50 ms late\n",
      lateMs[lateMs.size() / 2], lateMs[lateMs.size() * 99 / 100], lateMs.back(),
      static_cast<long long>(late50), lateMs.size());
  if (trends) {
    t.trends.StopRecording();
    std::printf("trends: %lld records charted, %lld recorded, %.0f KiB written\n",
                static_cast<long long>(t.trends.Model().RecordCount()),
                static_cast<long long>(t.trends.RecordedCount()),
                static_cast<double>(std::filesystem::file_size(t.trends.RecordingPath())) / 1024);
    t.trends.recordTaken = nullptr;
    window.reset();
  }
  if (writer) {
    const auto flushed = writer->Flush(std::chrono::seconds(30));
    std::printf("history: %lld records stored, %lld spooled; worst Submit %.3f ms\n",
                static_cast<long long>(flushed.stored), static_cast<long long>(flushed.spooled),
                worstSubmitMs);
    writer.reset();
  }
  t.port.ClosePort();
  sim.Stop();
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return 0;
}
