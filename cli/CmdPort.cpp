// Port commands of talvenactl: the port list, the controller's version, and raw memory reads.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/ConsoleUserInterface.h"
#include "serial/PortDetails.h"
#include "session/Access.h"
#include "session/DisplayTexts.h"
#include "session/PortConnection.h"
#include "session/Terminal.h"

namespace talvena::cli {

namespace {

// Decimal or 0x hex, within [min, max].
bool ParseNumber(const std::string& text, long min, long max, long& out) {
  // Hex needs at least one character after 0x, so "0x" alone is read as decimal and fails on the
  // x. For example, "0x1F" gives 31 and "200" gives 200.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  // Signs and a leading blank are refused because strtol would accept them; "0x-1" is refused the
  // same way.
  if (*digits == '\0' || *digits == '-' || *digits == '+' || *digits == ' ') return false;
  char* end = nullptr;
  const long v = std::strtol(digits, &end, hex ? 16 : 10);
  // There is no errno test: an overflow returns LONG_MAX, which the upper bounds used here reject.
  if (*end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

// A console that keeps the port's status texts to itself: the commands say what matters.
class QuietConsole : public ConsoleUserInterface {
 public:
  // Status texts are off from construction on, before any port is opened.
  QuietConsole() { printStatusTexts = false; }
};

}  // namespace

// Connects the terminal to the named port and returns true only for Opened. Any other outcome
// prints its reason to stderr and returns false, so callers just return 1.
bool OpenControllerPort(Terminal& t, const std::string& name) {
  const OpenOutcome opened = ConnectPort(t, name);
  if (opened.result == OpenOutcome::Result::Opened) return true;
  if (opened.result == OpenOutcome::Result::Unconfigured) {
    std::fprintf(stderr, "talvenactl: %s does not take the line settings 19200 8N1\n",
                 name.c_str());
    return false;
  }
  // The status bar's short text, then what to do about it.
  std::fprintf(stderr, "talvenactl: %s\n%s\n", opened.StatusText().c_str(),
               opened.Explain().Text().c_str());
  return false;
}

// The PIN comes from --pin and must unlock level or higher; what names the command in the refusal.
bool Unlock(Terminal& t, const Args& args, int level, const char* what) {
  if (UnlockForLevel(t, args.Get("--pin"), level)) return true;
  std::fprintf(stderr, "talvenactl: %s needs a PIN of access level %d or above\n", what, level);
  return false;
}

int CmdPorts(const Args& args) {
  // --verbose reaches this command as a positional word, so the whole positional list is compared
  // with it. Any other word, or any option, is refused.
  const bool verbose = args.positional == std::vector<std::string>{"--verbose"};
  if ((!args.positional.empty() && !verbose) || !args.options.empty())
    return Usage("ports takes no arguments but --verbose");
  if (verbose) {
    for (const PortDetails& details : ListSerialPortDetails())
      std::printf("%s\n", PortDetailsLine(details).c_str());
    return 0;
  }
  std::vector<std::string> ports;
  for (const std::string& name : ListSerialPorts(ports)) std::printf("%s\n", name.c_str());
  return 0;
}

// Opens the port, asks for the version until two answers agree, then asks once for the revision.
// The version is printed before the revision is known, so a failed revision still leaves it on
// stdout.
int CmdVersion(const Args& args) {
  if (!args.Has("--port")) return Usage("version needs --port NAME");
  if (!args.positional.empty()) return Usage("version takes no further arguments");
  const std::string name = args.Get("--port");
  QuietConsole ui;
  Terminal t(ui);
  if (!OpenControllerPort(t, name)) return 1;

  // Two answers in a row must agree, as in the polling cycle.
  int last = 0;
  // 0 means no confirmed version. If last is then also 0, no answer came at all; any other value
  // means the answers differed.
  const int version = t.link.RequestConfirmedVersion(FrameExchange::kVersionRequests, last);
  if (version == 0) {
    std::fprintf(stderr,
                 last == 0 ? "talvenactl: no answer to the version request on %s\n"
                           : "talvenactl: the version answers on %s do not agree\n",
                 name.c_str());
    return 1;
  }
  // The counter is reset so that only errors of the revision request decide the test below.
  t.link.commErrors = 0;
  const int revision = t.link.RequestRevision();
  std::printf("version: %s\n", VersionText(version).c_str());
  if (t.link.commErrors != 0) {
    // stdout is flushed first so the version line appears before the error when both streams go to
    // one terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "talvenactl: no answer to the revision request on %s\n", name.c_str());
    return 1;
  }
  std::printf("revision: %d\n", revision);
  return 0;
}

// Reads count bytes starting at start. ADDR is 0..255 and COUNT 1..256, both decimal or 0x hex,
// and both are checked before the port is opened.
int CmdPeek(const Args& args) {
  if (!args.Has("--port")) return Usage("peek needs --port NAME");
  if (args.positional.empty() || args.positional.size() > 2)
    return Usage("peek takes ADDR [COUNT]");
  long start = 0, count = 1;
  if (!ParseNumber(args.positional[0], 0, 255, start))
    return Usage("ADDR must be 0..255 (decimal or 0x hex)");
  if (args.positional.size() == 2 && !ParseNumber(args.positional[1], 1, 256, count))
    return Usage("COUNT must be 1..256");
  QuietConsole ui;
  Terminal t(ui);
  if (!OpenControllerPort(t, args.Get("--port"))) return 1;

  // The controller is woken up before the block read.
  t.ops.WakeUp();
  const RangeRead read = t.ops.ReadBlock(static_cast<int>(start), static_cast<int>(count));
  if (!read.ok) {
    std::fprintf(stderr, "talvenactl: reading address %d (0x%02x) failed: %s\n", read.failedAddress,
                 read.failedAddress, read.readingsDiffered ? "two readings differ" : "no answer");
    return 1;
  }
  // Sixteen bytes per line, and the last byte always ends its line: a count of 20 gives 16 bytes,
  // then 4.
  for (long i = 0; i < count; ++i)
    std::printf("%02x%s", read.bytes[static_cast<size_t>(i)],
                (i % 16 == 15 || i == count - 1) ? "\n" : " ");
  return 0;
}

}  // namespace talvena::cli
