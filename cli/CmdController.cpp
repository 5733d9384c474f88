// Controller commands of talvenactl: the terminal's Tools commands and its live display,
// run through a Terminal of their own once the polling cycle has confirmed the controller's
// version, so that they take the same paths as the menu commands.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Terminal.h"
#include "app/WindowRules.h"
#include "cli/Cli.h"
#include "cli/ConsoleUserInterface.h"
#include "core/Clock.h"
#include "core/Texts.h"

namespace talvena::cli {
namespace {

// The polling cycle's rhythm.
constexpr int kTickMs = 100;
// How long the controller has to confirm its version before a command gives up.
constexpr int kConnectTimeoutMs = 3000;

const char* const kLostText = "\n>>> TAL-VENA meldet sich nicht <<<";

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
  stopRequested = 1;
}

std::string Shown(std::string text) {
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  return text;
}

// Console interface of the controller commands: message boxes go to stderr (counted), and of
// the status texts only the changes that matter on a console: the loss of the controller and
// its return.
class ControllerConsole : public ConsoleUserInterface {
 public:
  ControllerConsole() { printStatusTexts = false; }

  void SetStatusPanel(int panel, const std::string& text) override {
    if (panel != 3 || text.empty() || text == lastStatus_) return;
    const bool lost = text == kLostText;
    if (lost || !lastStatus_.empty()) std::fprintf(stderr, "%s\n", Shown(text).c_str());
    if (lost || !lastStatus_.empty()) lastStatus_ = text;
  }

 private:
  std::string lastStatus_;  // last status text printed
};

std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  const std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

std::string WorkingDirectory() {
  char path[PATH_MAX];
  if (::getcwd(path, sizeof path) == nullptr) return "./";
  std::string dir = path;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string VersionText(int code) {
  return Format("0x%02x (V%d)", code, VersionNumber(code));
}

// One controller session: a terminal as the main window holds it, its port opened and the
// controller's version confirmed.
class Session {
 public:
  ControllerConsole ui;
  Terminal t{ui, nullptr};

  Session() {
    t.state.exeDir = ProgramDirectory();
    t.state.startDir = WorkingDirectory();
  }

  int Messages() const { return ui.messageCount; }

  // Start-up as the main window does it: the '7' definitions, the port of --port, then ticks
  // of the Diagnostics page until the set-up for the confirmed version has run. false after
  // the reason was printed.
  bool Connect(const std::string& portName) {
    portName_ = portName;
    t.state.paramVersion = '7';
    if (t.params.LoadParameterDefinitions('7') != 0) return false;
    t.diag.InitDiagGrid();
    const int opened = t.port.OpenPort(portName, kControllerBaudRate, kControllerByteSize,
                                       kParityNone, kOneStopBit);
    if (opened < 0) {
      std::fprintf(stderr, "%s nicht vorhanden oder besetzt\n", portName.c_str());
      return false;
    }
    if (opened != kOpenConfigured) {
      std::fprintf(stderr, "talvenactl: %s does not take the line settings 19200 8N1\n",
                   portName.c_str());
      return false;
    }
    const int before = Messages();
    const int64_t deadline = TickMs() + kConnectTimeoutMs;
    int64_t next = TickMs();
    for (;;) {
      t.poll.TimerTimer();
      // Incompatible software, a refused or missing definition file: the message is out.
      if (ui.MainWindowClosed() || Messages() != before || t.port.isOpen == 0) return false;
      if (Confirmed()) return true;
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

  // The same version code answered twice in a row, and its definitions loaded.
  bool Confirmed() const {
    const PollingCycle& p = t.poll;
    const int v = t.state.paramVersion;
    return p.controllerPresent == 1 && p.lastVersionAnswer == v && p.handledVersion == v &&
           t.params.definitionsVersion == v;
  }

  // The About box's rule on --pin; false (with the reason) below `level`.
  bool Unlock(const Args& args, int level, const char* what) {
    const AccessGrant grant = EvaluatePin(args.Get("--pin"), t.params.header);
    t.state.AccessLevel = grant.level;
    t.state.userNumber = grant.user;
    if (grant.level >= level) return true;
    std::fprintf(stderr, "talvenactl: %s needs a PIN of access level %d or above\n", what, level);
    return false;
  }

  const std::string& PortName() const { return portName_; }

 private:
  std::string portName_;
};

bool NeedsPort(const Args& args, const char* command) {
  if (args.Has("--port")) return true;
  Usage(std::string(command) + " needs --port NAME");
  return false;
}

// Reads the parameter set (and the statistics of '6' and '7') as the menu command does.
// Returns the number of messages it showed.
int Read(Session& s) {
  const int before = s.Messages();
  s.t.ops.Readdatafromcontroller1Click();
  return s.Messages() - before;
}

// The fields of one module's block of the Diagnostics page, and the event line.
std::string RecordLine(const DiagDisplay& diag, int module) {
  const int r = 4 + 7 * module;
  std::string line = std::to_string(module + 1);
  for (int k = 0; k < 7; ++k) line += "\t" + diag.cells[static_cast<size_t>(r + k)][1];
  return line + "\t" + diag.errText;
}

}  // namespace

int CmdRead(const Args& args) {
  if (!NeedsPort(args, "read")) return 2;
  if (!args.Has("-o")) return Usage("read needs -o OUT.par");
  if (!args.positional.empty()) return Usage("read takes no further arguments");
  Session s;
  if (!s.Connect(args.Get("--port"))) return 1;
  // A PIN is optional here; from level 5 a set with a wrong check byte is kept.
  if (args.Has("--pin")) s.Unlock(args, 0, "read");
  const int messages = Read(s);
  ParameterImage& image = s.t.params.image;
  // A read with a failed transfer leaves no file (an existing one stays as it was): its
  // bytes were not all confirmed. A set kept despite a wrong check byte (level 5) is whole.
  const bool statisticsFailed = s.t.ops.statisticsResult == 2;
  if (image.paramsLoaded != 1 || statisticsFailed) return 1;
  const std::string out = args.Get("-o");
  if (!s.t.files.SaveParameterFile(out)) return 1;
  std::printf("version: %s\n", VersionText(image[kVersionByte]).c_str());
  std::printf("serial: %d\n", image.serialNumber);
  std::printf("saved: %s\n", out.c_str());
  return messages == 0 ? 0 : 1;
}

int CmdReport(const Args& args) {
  if (!NeedsPort(args, "report")) return 2;
  if (!args.positional.empty()) return Usage("report takes no further arguments");
  Session s;
  if (!s.Connect(args.Get("--port"))) return 1;
  const int version = s.t.state.paramVersion;
  if (version < '6') {
    std::fprintf(stderr, "talvenactl: a V%d controller keeps no statistics\n",
                 VersionNumber(version));
    return 1;
  }
  const int messages = Read(s);
  if (s.t.ops.statisticsResult != 0) return 1;
  for (const std::string& line : s.t.statusReport) std::printf("%s\n", line.c_str());
  return messages == 0 ? 0 : 1;
}

int CmdWrite(const Args& args) {
  if (!NeedsPort(args, "write")) return 2;
  if (!args.Has("--pin")) return Usage("write needs --pin PIN");
  if (args.positional.size() != 1) return Usage("write needs IN.par");
  const std::string fileName = args.positional[0];
  Session s;
  if (!s.Connect(args.Get("--port"))) return 1;

  // Opened as the Open command does it; a file that needs a word of warning (an old layout,
  // missing definitions) is not written unseen.
  const int before = s.Messages();
  s.t.state.openDialogFileName = fileName;
  s.t.params.image.currentFileName = fileName;
  s.t.files.LoadParameterFile(fileName);
  ParameterImage& image = s.t.params.image;
  if (image.paramsLoaded != 1) {
    std::fprintf(stderr, "%s\n", Shown(image.lastLoadError).c_str());
    return 1;
  }
  if (s.Messages() != before || s.ui.MainWindowClosed()) return 1;

  // The terminal offers Write only above level 0, and only on the Parameters page.
  if (!s.Unlock(args, 1, "write")) return 1;
  s.ui.page = Page::Parameters;
  const int beforeWrite = s.Messages();
  s.t.ops.Writedatatocontroller1Click();
  if (s.Messages() != beforeWrite) return 1;
  std::printf("version: %s\n", VersionText(image.imageVersion).c_str());
  std::printf("serial: %d\n", image.SerialFromBytes());
  std::printf("written: %s\n", fileName.c_str());
  return 0;
}

int CmdErase(const Args& args) {
  if (!NeedsPort(args, "erase")) return 2;
  if (!args.Has("--pin")) return Usage("erase needs --pin PIN");
  if (!args.positional.empty()) return Usage("erase takes no further arguments");
  Session s;
  if (!s.Connect(args.Get("--port"))) return 1;
  if (!s.Unlock(args, 5, "erase")) return 1;
  const int before = s.Messages();
  s.t.ops.Eraseerrorcounters1Click();
  if (s.Messages() != before) return 1;
  std::printf("serial: %d\n", s.t.params.image.serialNumber);
  std::printf("erased: error counters\n");
  return 0;
}

int CmdReset(const Args& args) {
  if (!NeedsPort(args, "reset")) return 2;
  if (!args.positional.empty()) return Usage("reset takes no further arguments");
  Session s;
  if (!s.Connect(args.Get("--port"))) return 1;
  s.t.ops.Reser1Click();
  std::printf("reset: sent\n");
  return 0;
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
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  Session s;
  if (!s.Connect(args.Get("--port"))) return stopRequested ? 0 : 1;
  Terminal& t = s.t;
  long printed = 0;
  int64_t next = TickMs();
  while (!stopRequested && (count == 0 || printed < count)) {
    const int shown = t.poll.recordsShown;
    t.poll.TimerTimer();
    if (s.ui.MainWindowClosed() || t.port.isOpen == 0) return 1;
    if (t.poll.recordsShown != shown) {
      const DiagnosticRecord record = DiagnosticRecord::FromBytes(
          t.link.diagRecord, static_cast<size_t>(t.link.diagRecordLength));
      // Records beyond the ten blocks of the page are not shown there either.
      if (record.ModuleIndex() < DiagDisplay::kModules &&
          record.ModuleCount() <= DiagDisplay::kModules) {
        std::printf("%s\n", RecordLine(t.diag, record.ModuleIndex()).c_str());
        std::fflush(stdout);
        ++printed;
      }
    }
    next += kTickMs;
    if (next < TickMs()) next = TickMs();  // a slow tick does not make the next ones hurry
    SleepUntilMs(next);
  }
  return 0;
}

}  // namespace talvena::cli
