// Controller commands of talvenactl: the terminal's Tools commands and its live display,
// run through a Terminal of their own once the polling cycle has confirmed the controller's
// version, so that they take the same paths as the menu commands. Success is what the
// commands' outcomes say.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/Cli.h"
#include "cli/ConsoleUserInterface.h"
#include "core/Clock.h"
#include "core/Texts.h"
#include "history/HistorySettings.h"
#include "session/DisplayTexts.h"
#include "session/PortKeeper.h"
#include "session/StartUp.h"
#include "session/Terminal.h"
#include "session/WriteSafety.h"

namespace talvena::cli {
namespace {

// The polling cycle's rhythm.
constexpr int kTickMs = 100;
// How long the controller has to confirm its version before a command gives up.
constexpr int kConnectTimeoutMs = 3000;
// The wait for a port that went away, in slices that end early on a signal.
constexpr std::chrono::milliseconds kPortWaitSlice{1000};

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
  stopRequested = 1;
}

// Console interface of the controller commands: message boxes go to stderr; of the status
// texts the console shows only what the ticks' outcomes make worth a line (see Monitor).
class ControllerConsole : public ConsoleUserInterface {
 public:
  ControllerConsole() { printStatusTexts = false; }
};

// A definition load that gave no message at all.
bool Clean(const std::optional<DefinitionLoadOutcome>& load) {
  return load && load->Loaded() && load->problems.empty();
}

// One controller session: a terminal as the main window holds it, its port opened and the
// controller's version confirmed.
class Session {
 public:
  ControllerConsole ui;
  Terminal t{ui};
  // A console cannot ask: with [HISTORY] CONFIRM=1 the list is printed and --yes is the
  // answer; a part-way write is said, and the exit code tells the script.
  WriteSafety safety{t};

  Session() {
    SetDirectories(t);
    safety.offerRepair = false;
    t.controller.guard = &safety;
  }

  // Records into the service history as the terminal does, unless --no-history;
  // --no-snapshot leaves out the reads the history adds before a write or an erase.
  void RecordHistory(const Args& args) {
    if (args.Has("--no-history")) return;
    history::HistorySettings settings = HistorySettingsOf(args);
    if (args.Has("--no-snapshot")) settings.snapshot = false;
    t.history.Start(settings, PrintHistoryStatus);
  }
  // The command's exit code, once what it recorded is stored or spooled: 1 when records
  // are left that are neither.
  int Finish(int code) {
    if (t.history.Active() && !FlushHistory(*t.history.Writer())) return 1;
    return code;
  }

  // Start-up as the main window takes it: the '7' definitions, the port of --port, then
  // ticks of the Diagnostics page until the set-up for the confirmed version has run. false
  // after the reason was printed.
  bool Connect(const std::string& portName) {
    if (!LoadStartDefinitions(t)) return false;
    t.diag.InitDiagGrid();
    if (!OpenControllerPort(t, portName)) return false;
    const int64_t deadline = TickMs() + kConnectTimeoutMs;
    int64_t next = TickMs();
    for (;;) {
      const TickOutcome tick = t.polling.TimerTimer();
      // Incompatible software, a refused version, a missing or faulty definition file: the
      // message is out.
      if (tick.incompatible || tick.refused || ui.MainWindowClosed() || t.port.isOpen == 0)
        return false;
      if (tick.setUp && !Clean(t.parameters.lastLoad)) return false;
      if (t.ControllerConfirmed()) return true;
      if (TickMs() >= deadline || stopRequested) break;
      next += kTickMs;
      SleepUntilMs(next);
    }
    if (t.poll.controllerPresent == 0)
      std::fprintf(stderr, "talvenactl: the controller on %s does not answer\n", portName.c_str());
    else
      std::fprintf(stderr, "talvenactl: the controller on %s did not confirm its version\n",
                   portName.c_str());
    return false;
  }
};

bool NeedsPort(const Args& args, const char* command) {
  if (args.Has("--port")) return true;
  Usage(std::string(command) + " needs --port NAME");
  return false;
}

// The fields of one module's block of the Diagnostics page, and the event line.
std::string RecordLine(const DiagDisplay& diag, int module) {
  const int r = 4 + 7 * module;
  std::string line = std::to_string(module + 1);
  for (int k = 0; k < 7; ++k) line += "\t" + diag.cells[static_cast<size_t>(r + k)][1];
  return line + "\t" + diag.errText;
}

// With [HISTORY] CONFIRM=1 a command that changes the controller runs only with --yes.
int NotConfirmed(const char* what) {
  std::fprintf(stderr, "talvenactl: nothing %s: [HISTORY] CONFIRM=1 asks first; --yes answers Ja\n",
               what);
  return 1;
}

// The commands on their session, which they connect first; their exit codes.
int Read(Session& s, const Args& args) {
  if (!s.Connect(args.Get("--port"))) return 1;
  // A PIN is optional here; from level 5 a set with a wrong check byte is kept.
  if (args.Has("--pin")) Unlock(s.t, args, 0, "read");
  const ReadOutcome read = s.t.controller.Readdatafromcontroller1Click();
  // A read with a failed transfer leaves no file (an existing one stays as it was): its
  // bytes were not all confirmed. A set kept despite a wrong check byte (level 5) is whole.
  if (!read.loaded || read.StatisticsFailed()) return 1;
  const std::string out = args.Get("-o");
  if (!s.t.files.SaveParameterFile(out).saved) return 1;
  std::printf("version: %s\n", VersionText(read.image[kVersionByte]).c_str());
  std::printf("serial: %d\n", read.serialNumber);
  std::printf("saved: %s\n", out.c_str());
  return read.result == ReadOutcome::Result::Ok ? 0 : 1;
}

int Report(Session& s, const Args& args) {
  if (!s.Connect(args.Get("--port"))) return 1;
  const int version = s.t.state.paramVersion;
  if (version < '6') {
    std::fprintf(stderr, "talvenactl: a V%d controller keeps no statistics\n",
                 VersionNumber(version));
    return 1;
  }
  const ReadOutcome read = s.t.controller.Readdatafromcontroller1Click();
  if (!read.statistics || !read.statistics->ok) return 1;
  for (const std::string& line : s.t.statusReport) std::printf("%s\n", line.c_str());
  return read.result == ReadOutcome::Result::Ok ? 0 : 1;
}

int Write(Session& s, const Args& args) {
  const std::string fileName = args.positional[0];
  if (!s.Connect(args.Get("--port"))) return 1;

  // Opened as the Open command does it; a file that needs a word of warning (an old layout,
  // missing or faulty definitions) is not written unseen.
  s.t.state.openDialogFileName = fileName;
  s.t.image.currentFileName = fileName;
  const LoadOutcome load = s.t.files.LoadParameterFile(fileName);
  if (!load.Accepted()) {
    std::fprintf(stderr, "%s\n", Shown(load.message).c_str());
    return 1;
  }
  if (load.oldLayout || !Clean(load.definitions) || s.ui.MainWindowClosed()) return 1;

  // The terminal offers Write only above level 0, and only on the Parameters page.
  if (!Unlock(s.t, args, 1, "write")) return 1;
  s.ui.page = Page::Parameters;
  s.safety.answer = args.Has("--yes");
  const WriteOutcome written = s.t.controller.Writedatatocontroller1Click();
  if (written.result == WriteOutcome::Result::Declined) return NotConfirmed("written");
  if (written.result != WriteOutcome::Result::Verified) return 1;
  std::printf("version: %s\n", VersionText(written.imageVersion).c_str());
  std::printf("serial: %d\n", written.serialNumber);
  std::printf("written: %s\n", fileName.c_str());
  return 0;
}

int Erase(Session& s, const Args& args) {
  if (!s.Connect(args.Get("--port"))) return 1;
  if (!Unlock(s.t, args, 5, "erase")) return 1;
  s.safety.answer = args.Has("--yes");
  const EraseOutcome erased = s.t.controller.Eraseerrorcounters1Click();
  if (erased.result == EraseOutcome::Result::Declined) return NotConfirmed("erased");
  // A serial number that had to be written back is a fault, however the counters went.
  if (erased.result != EraseOutcome::Result::Erased ||
      (erased.serialGuard && erased.serialGuard->rewritten))
    return 1;
  std::printf("serial: %d\n", erased.serialNumber);
  std::printf("erased: error counters\n");
  return 0;
}

int Reset(Session& s, const Args& args) {
  if (!s.Connect(args.Get("--port"))) return 1;
  s.safety.answer = args.Has("--yes");
  const ResetOutcome reset = s.t.controller.Reser1Click();
  if (reset.declined) return NotConfirmed("sent");
  if (!reset.sent) {
    std::fprintf(stderr, "talvenactl: the reset did not go out on %s\n",
                 args.Get("--port").c_str());
    return 1;
  }
  std::printf("reset: sent\n");
  return 0;
}

}  // namespace

bool WithController(const std::string& port, const std::function<bool(Terminal&)>& run) {
  Session s;
  return s.Connect(port) && run(s.t);
}

int CmdRead(const Args& args) {
  if (!NeedsPort(args, "read")) return 2;
  if (!args.Has("-o")) return Usage("read needs -o OUT.par");
  if (!args.positional.empty()) return Usage("read takes no further arguments");
  Session s;
  s.RecordHistory(args);
  return s.Finish(Read(s, args));
}

int CmdReport(const Args& args) {
  if (!NeedsPort(args, "report")) return 2;
  if (!args.positional.empty()) return Usage("report takes no further arguments");
  Session s;
  s.RecordHistory(args);
  return s.Finish(Report(s, args));
}

int CmdWrite(const Args& args) {
  if (!NeedsPort(args, "write")) return 2;
  if (!args.Has("--pin")) return Usage("write needs --pin PIN");
  if (args.positional.size() != 1) return Usage("write needs IN.par");
  Session s;
  s.RecordHistory(args);
  return s.Finish(Write(s, args));
}

int CmdErase(const Args& args) {
  if (!NeedsPort(args, "erase")) return 2;
  if (!args.Has("--pin")) return Usage("erase needs --pin PIN");
  if (!args.positional.empty()) return Usage("erase takes no further arguments");
  Session s;
  s.RecordHistory(args);
  return s.Finish(Erase(s, args));
}

int CmdReset(const Args& args) {
  if (!NeedsPort(args, "reset")) return 2;
  if (!args.positional.empty()) return Usage("reset takes no further arguments");
  Session s;
  // A reset stores nothing but the answer to its question.
  if (s.safety.Confirming()) s.RecordHistory(args);
  return s.Finish(Reset(s, args));
}

int CmdMonitor(const Args& args) {
  if (!NeedsPort(args, "monitor")) return 2;
  if (!args.positional.empty()) return Usage("monitor takes no further arguments");
  long count = 0;  // 0: until stopped
  if (args.Has("--count")) {
    const std::string text = args.Get("--count");
    char* end = nullptr;
    errno = 0;
    count = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || count < 1)
      return Usage("--count takes a number of records, 1 or more");
  }
  int64_t durationMs = 0;  // 0: until stopped
  if (args.Has("--duration")) {
    const std::string text = args.Get("--duration");
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(seconds > 0 && seconds <= 366.0 * 24 * 3600))
      return Usage("--duration takes a number of seconds above 0");
    durationMs = static_cast<int64_t>(seconds * 1000);
  }
  const bool recording = args.Has("--csv");
  if (recording && args.Get("--csv").empty()) return Usage("--csv needs a file name");
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  Session s;
  if (!s.Connect(args.Get("--port"))) return stopRequested ? 0 : 1;
  Terminal& t = s.t;
  // The recording takes the records the lines below print, as the terminal's recording takes
  // those its Diagnostics page shows.
  if (recording && !t.trends.StartRecording(args.Get("--csv"))) return 1;
  // A pulled adapter or a stopped simulator: the port is closed, waited for and reopened.
  PortKeeper keeper(t);
  long printed = 0;
  bool lost = false;  // the loss was told; its end is told once the controller is steady
  const int64_t start = TickMs();
  int64_t next = start;
  while (!stopRequested && (count == 0 || printed < count) &&
         (durationMs == 0 || TickMs() - start < durationMs)) {
    const TickOutcome tick = t.polling.TimerTimer();
    if (keeper.CheckDevice()) {
      std::fprintf(stderr, "%s\n", Format(kPortWaitFormat, keeper.WaitingFor().c_str()).c_str());
      lost = true;  // "In Ordnung" follows once the controller answers again
      // Sleeps in poll() until the port is back; a signal ends the wait to look at the flag.
      // --duration ends the wait too.
      while (keeper.Waiting() && !stopRequested &&
             (durationMs == 0 || TickMs() - start < durationMs))
        keeper.Wait(kPortWaitSlice);
      if (stopRequested || keeper.Waiting()) break;
      std::fprintf(stderr, "Angeschlossen\n");
      next = TickMs();
      continue;
    }
    if (s.ui.MainWindowClosed() || t.port.isOpen == 0) return 1;
    if (tick.lost || (lost && tick.steady)) {
      std::fprintf(stderr, "%s\n", Shown(tick.lost ? kControllerLostText : kSteadyText).c_str());
      lost = tick.lost;
    }
    if (tick.recordShown) {
      const DiagnosticRecord record =
          DiagnosticRecord::FromBytes(tick.record.data(), tick.record.size());
      // Records beyond the ten blocks of the page are not shown there either.
      if (record.ModuleIndex() < DiagDisplay::kModules &&
          record.ModuleCount() <= DiagDisplay::kModules) {
        std::printf("%s\n", RecordLine(t.diag, record.ModuleIndex()).c_str());
        std::fflush(stdout);
        ++printed;
      }
    }
    t.trends.Tick();
    // A full disk or a medium gone: the recording stopped, and the message is out.
    if (recording && !t.trends.Recording()) return 1;
    next += kTickMs;
    if (next < TickMs()) next = TickMs();  // a slow tick does not make the next ones hurry
    SleepUntilMs(next);
  }
  if (recording) {
    if (!t.trends.StopRecording()) return 1;
    std::fprintf(stderr, "talvenactl: %lld records recorded in %s\n",
                 static_cast<long long>(t.trends.RecordedCount()),
                 t.trends.RecordingPath().c_str());
  }
  return 0;
}

}  // namespace talvena::cli
