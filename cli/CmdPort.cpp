// Port commands of talvenactl: the port list, the controller's version, and raw memory reads.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "cli/ConsoleUserInterface.h"
#include "core/TerminalState.h"
#include "protocol/FrameExchange.h"
#include "serial/Comm.h"
#include "serial/PortDetails.h"

namespace talvena::cli {

namespace {

// Pause after the wake-up byte before the controller is read.
constexpr std::chrono::milliseconds kWakeUpPause{64};

// Opens the port of --port for the controller. Prints why not and returns false on failure.
bool OpenControllerPort(const std::string& name, SerialPort& port) {
  const int result =
      port.OpenPort(name, kControllerBaudRate, kControllerByteSize, kParityNone, kOneStopBit);
  if (result == kOpenFailed) {
    std::fprintf(stderr, "talvenactl: %s nicht vorhanden oder besetzt\n", name.c_str());
    return false;
  }
  if (result != kOpenConfigured) {
    std::fprintf(stderr, "talvenactl: %s does not take the line settings 19200 8N1\n",
                 name.c_str());
    return false;
  }
  return true;
}

// Decimal or 0x hex, within [min, max].
bool ParseNumber(const std::string& text, long min, long max, long& out) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  if (*digits == '\0' || *digits == '-' || *digits == '+' || *digits == ' ') return false;
  char* end = nullptr;
  const long v = std::strtol(digits, &end, hex ? 16 : 10);
  if (*end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

}  // namespace

int CmdPorts(const Args& args) {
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

int CmdVersion(const Args& args) {
  if (!args.Has("--port")) return Usage("version needs --port NAME");
  if (!args.positional.empty()) return Usage("version takes no further arguments");
  const std::string name = args.Get("--port");
  SerialPort port;
  if (!OpenControllerPort(name, port)) return 1;
  TerminalState state;
  ConsoleUserInterface ui;
  FrameExchange fx(port, state, ui);

  // Two answers in a row must agree, as in the polling cycle.
  int last = 0;
  const int version = fx.RequestConfirmedVersion(FrameExchange::kVersionRequests, last);
  if (version == 0) {
    std::fprintf(stderr,
                 last == 0 ? "talvenactl: no answer to the version request on %s\n"
                           : "talvenactl: the version answers on %s do not agree\n",
                 name.c_str());
    return 1;
  }
  fx.commErrors = 0;
  const int revision = fx.RequestRevision();
  std::printf("version: 0x%02x (V%d)\n", version, VersionNumber(version));
  if (fx.commErrors != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "talvenactl: no answer to the revision request on %s\n", name.c_str());
    return 1;
  }
  std::printf("revision: %d\n", revision);
  return 0;
}

int CmdPeek(const Args& args) {
  if (!args.Has("--port")) return Usage("peek needs --port NAME");
  if (args.positional.empty() || args.positional.size() > 2)
    return Usage("peek takes ADDR [COUNT]");
  long start = 0, count = 1;
  if (!ParseNumber(args.positional[0], 0, 255, start))
    return Usage("ADDR must be 0..255 (decimal or 0x hex)");
  if (args.positional.size() == 2 && !ParseNumber(args.positional[1], 1, 256, count))
    return Usage("COUNT must be 1..256");
  const std::string name = args.Get("--port");
  SerialPort port;
  if (!OpenControllerPort(name, port)) return 1;
  TerminalState state;
  ConsoleUserInterface ui;
  FrameExchange fx(port, state, ui);

  port.WriteByte(kWakeUpByte);
  std::this_thread::sleep_for(kWakeUpPause);
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  const int result =
      fx.ReadControllerBlock(bytes.data(), static_cast<int>(start), static_cast<int>(count));
  if (result != kBlockRead) {
    const int address = static_cast<int>((start + fx.blockIndex) & 0xFF);
    std::fprintf(stderr, "talvenactl: reading address %d (0x%02x) failed: %s\n", address, address,
                 result == kBlockMismatch ? "two readings differ" : "no answer");
    return 1;
  }
  for (long i = 0; i < count; ++i)
    std::printf("%02x%s", bytes[static_cast<size_t>(i)],
                (i % 16 == 15 || i == count - 1) ? "\n" : " ");
  return 0;
}

}  // namespace talvena::cli
