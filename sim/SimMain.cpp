// talvena-sim: a simulated controller on a pseudo-terminal, for trying the terminal without
// the hardware. Prints the path to open on its first line and runs until SIGINT or SIGTERM.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Version.h"
#include "sim/ControllerSimulator.h"

namespace {

// Prints the problem, if any, then the usage text, and returns 2 so that main can hand it straight
// back as the exit status; --help also ends here with status 2.
int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "talvena-sim: %s\n", problem);
  std::fprintf(stderr,
               "usage: talvena-sim [--version-code 7] [--revision N] [--wire-time] [--no-frames]\n"
               "                   [--silent] [--wrong-check] [--drop P] [--corrupt P] [--seed N]\n"
               "                   [--modules N] [--frame-ms N] [--bad-cell ADDR]\n"
               "                   [--unstable-cell ADDR] [--link PATH]\n"
               "                   [--replay FILE.csv [--speed X]]\n"
               "       talvena-sim --version\n"
               "  --version         this program's version (the simulator's, not the played one)\n"
               "  --version-code C  software version played: a digit 3..9 ('7' = V5) or 0xNN\n"
               "  --revision N      firmware revision answered to 'R' (default 17)\n"
               "  --wire-time       every byte takes its 19200-baud wire time\n"
               "  --drop/--corrupt P  share 0..1 of sent bytes lost / changed (--seed N)\n"
               "  --modules N       battery modules reported, 1..15 (default 4)\n"
               "  --frame-ms N      period of the diagnostic frames (default 200)\n"
               "  --bad-cell ADDR   the cell at ADDR (0..255) acknowledges a write but keeps\n"
               "                    the value with bit 0 inverted\n"
               "  --unstable-cell ADDR  reads of ADDR answer a different value every time\n"
               "  --link PATH       place a symbolic link to the pseudo-terminal at PATH\n"
               "  --replay FILE     play a recording of the terminal back as diagnostic frames,\n"
               "                    as the recorded controller (version, revision, memory)\n"
               "  --speed X         replay X times as fast (default 1)\n");
  return 2;
}

// Base 0 lets strtol take "0x1F", "31" and also octal "017". Input is refused when it is empty,
// has trailing characters, overflows (errno ERANGE) or falls outside [min, max]. For example,
// "0x100" with the range 0..255 gives 256 and is refused.
bool ParseLong(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

// Written as !(v >= 0 && v <= 1) so that NaN, for which every comparison is false, is refused as
// well. "1e999" becomes HUGE_VAL, which is above 1 and so is refused too.
bool ParseRate(const char* text, double& out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  talvena::sim::SimOptions options;
  options.keepTranscript = false;
  std::string link;
  std::string replay;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Computed before the flag checks: the four flags that take no value may stand last, while any
    // other option in the last position falls into the "missing value" branch.
    const bool hasValue = i + 1 < argc;
    long n = 0;
    // --help and --version act where they stand, so options after them are never checked.
    if (arg == "--help" || arg == "-h") return Usage(nullptr);
    if (arg == "--version") {
      std::printf("%s\n", talvena::VersionLine("talvena-sim").c_str());
      return 0;
    }
    if (arg == "--wire-time") {
      options.wireTime = true;
    } else if (arg == "--no-frames") {
      options.frames = false;
    } else if (arg == "--silent") {
      options.silent = true;
    } else if (arg == "--wrong-check") {
      options.wrongCheck = true;
    } else if (!hasValue) {
      return Usage(("unknown option or missing value: " + arg).c_str());
    } else if (arg == "--version-code") {
      // A single digit is stored as its character code: '7' becomes 0x37 = 55, which the start
      // line shows as V5. Any other form must begin with a lower-case "0x" and goes through
      // ParseLong as hexadecimal, limited to 0..255.
      const char* v = argv[++i];
      if (std::strlen(v) == 1 && v[0] >= '0' && v[0] <= '9')
        options.versionCode = v[0];
      else if (std::strncmp(v, "0x", 2) == 0 && ParseLong(v, 0, 255, n))
        options.versionCode = static_cast<int>(n);
      else
        return Usage("--version-code takes a digit or 0xNN");
    } else if (arg == "--revision") {
      if (!ParseLong(argv[++i], 0, 255, n)) return Usage("--revision takes 0..255");
      options.revision = static_cast<int>(n);
    } else if (arg == "--drop") {
      if (!ParseRate(argv[++i], options.dropRate)) return Usage("--drop takes 0..1");
    } else if (arg == "--corrupt") {
      if (!ParseRate(argv[++i], options.corruptRate)) return Usage("--corrupt takes 0..1");
    } else if (arg == "--seed") {
      // The upper bound 0xFFFFFFFF fits in long only where long is 64 bits. After the range check,
      // the cast to uint32_t keeps the value unchanged.
      if (!ParseLong(argv[++i], 0, 0xFFFFFFFFL, n)) return Usage("--seed takes a number");
      options.seed = static_cast<uint32_t>(n);
    } else if (arg == "--modules") {
      if (!ParseLong(argv[++i], 1, 15, n)) return Usage("--modules takes 1..15");
      options.modules = static_cast<int>(n);
    } else if (arg == "--frame-ms") {
      if (!ParseLong(argv[++i], 1, 60000, n)) return Usage("--frame-ms takes 1..60000");
      options.frameMs = static_cast<int>(n);
    } else if (arg == "--bad-cell") {
      if (!ParseLong(argv[++i], 0, 255, n)) return Usage("--bad-cell takes an address 0..255");
      options.badCell = static_cast<int>(n);
    } else if (arg == "--unstable-cell") {
      if (!ParseLong(argv[++i], 0, 255, n)) return Usage("--unstable-cell takes an address 0..255");
      options.unstableCell = static_cast<int>(n);
    } else if (arg == "--link") {
      link = argv[++i];
    } else if (arg == "--replay") {
      replay = argv[++i];
    } else if (arg == "--speed") {
      // An empty value leaves *end at '\0' with v = 0, which the range test then refuses. The
      // negated test also refuses NaN, zero, negative values and anything above 1000.
      char* end = nullptr;
      const double v = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(v > 0 && v <= 1000)) return Usage("--speed takes a number above 0");
      options.replaySpeed = v;
    } else {
      return Usage(("unknown option: " + arg).c_str());
    }
  }

  // The recording is loaded only after every option has been read, so --speed works in either
  // order relative to --replay and already counts in the duration printed below.
  if (!replay.empty()) {
    talvena::sim::ReplayFile file;
    std::string error;
    if (!talvena::sim::LoadReplayFile(replay, file, &error)) {
      std::fprintf(stderr, "talvena-sim: cannot replay %s\n", error.c_str());
      return 1;
    }
    if (file.skippedLines > 0)
      std::fprintf(stderr, "talvena-sim: %d damaged line(s) of %s left out\n", file.skippedLines,
                   replay.c_str());
    if (file.truncated)
      std::fprintf(stderr, "talvena-sim: the last line of %s is cut short and left out\n",
                   replay.c_str());
    // LoadReplayFile fails when the file holds no record, so back() is valid here. The span is the
    // last record's time divided by the speed: 60000 ms at --speed 2 prints 30.0 s.
    std::fprintf(stderr,
                 "talvena-sim: replaying %zu records over %.1f s, a second after the "
                 "terminal's first request\n",
                 file.frames.size(),
                 static_cast<double>(file.frames.back().atMs) / 1000.0 / options.replaySpeed);
    // The terminal takes one record per 100 ms cycle; records that come faster are left out.
    if (file.frames.size() > 1) {
      // The average gap is the span divided by the number of gaps, then by the speed: 11 records
      // over 500 ms at speed 1 give 50 ms, so the warning is printed. The size > 1 guard keeps
      // this from dividing by zero.
      const double spacingMs = static_cast<double>(file.frames.back().atMs) /
                               static_cast<double>(file.frames.size() - 1) / options.replaySpeed;
      if (spacingMs < 100.0)
        std::fprintf(stderr,
                     "talvena-sim: records every %.0f ms on average; the terminal takes one per "
                     "100 ms, so some will be left out\n",
                     spacingMs);
    }
    // The frames are moved into the options; file is not used again.
    options.replay = std::move(file.frames);
  }

  // The signals are taken by sigwait below; block them before the serving thread starts so
  // that it inherits the mask. A shell starts background jobs with SIGINT ignored, and an
  // ignored signal never reaches sigwait, so the dispositions are reset first.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Built only after pthread_sigmask, so the mask is in place before Start runs.
  talvena::sim::ControllerSimulator sim(options);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "talvena-sim: cannot create a pseudo-terminal: %s\n", error.c_str());
    return 1;
  }
  // The link can only be made after Start, because the pseudo-terminal's path is known only then.
  if (!link.empty()) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
      // Only a link (left over from an earlier run) is replaced, never a real file.
      if (!S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "talvena-sim: %s exists and is not a symbolic link\n", link.c_str());
        return 1;
      }
      // The result of unlink is not checked; if it fails, symlink below fails with EEXIST and that
      // is reported.
      unlink(link.c_str());
    }
    if (symlink(sim.Path().c_str(), link.c_str()) != 0) {
      std::fprintf(stderr, "talvena-sim: cannot create the link %s: %s\n", link.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  // The path goes alone on stdout and is flushed at once, so a process reading a pipe gets it
  // while the simulator keeps running.
  std::printf("%s\n", sim.Path().c_str());
  std::fflush(stdout);
  // When replaying, the version and revision shown are those of the first record; the revision
  // falls back to --revision when that record gives -1.
  const int versionCode =
      options.replay.empty() ? options.versionCode : options.replay.front().versionCode;
  const int revision = options.replay.empty() || options.replay.front().revision < 0
                           ? options.revision
                           : options.replay.front().revision;
  // Subtracting 50 turns the code into the version number, e.g. 0x37 = 55 gives V5. The last two
  // fields add ", link PATH" only when --link was given.
  std::fprintf(stderr, "talvena-sim: controller V%d (code 0x%02X), revision %d on %s%s%s\n",
               versionCode - 50, versionCode, revision, sim.Path().c_str(),
               link.empty() ? "" : ", link ", link.c_str());

  int signal = 0;
  // sigwait returns 0 once one of the three blocked signals is pending and an error number
  // otherwise, so the loop simply waits again on an error.
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  sim.Stop();
  if (!link.empty()) {
    char target[512] = {};
    // readlink does not add a terminating NUL, so the string is built from n bytes. The link is
    // removed only while it still points at this simulator's path, so a link that another run has
    // put there since is left in place.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && sim.Path() == std::string(target, static_cast<size_t>(n))) unlink(link.c_str());
  }
  return 0;
}
