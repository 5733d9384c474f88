#pragma once
// talvenactl: the terminal's work without a window. Plain text on stdout, errors on stderr,
// exit code 0 on success and 1 on any failure (2 on a usage error; 0 for --help).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace talvena {
struct Terminal;
}
namespace talvena::history {
class HistoryStore;
class HistoryWriter;
struct HistorySettings;
}  // namespace talvena::history

namespace talvena::cli {

struct Args {
  std::vector<std::string> positional;         // words after the command word
  std::map<std::string, std::string> options;  // "--port" -> "ttyUSB0", "-o" -> "out.par"

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::string Get(const std::string& name, const std::string& fallback = {}) const {
    const auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// Reports a usage problem on stderr and returns 2.
int Usage(const std::string& problem);
// The usage on stdout for --help; returns 0.
int Help();

// Opens the port of --port for the controller as the terminal does; false after the reason
// was printed (missing, in use, no permission, settings refused).
bool OpenControllerPort(Terminal& t, const std::string& name);
// The About box's rule on --pin; false after the reason was printed when it grants less than
// `level`.
bool Unlock(Terminal& t, const Args& args, int level, const char* what);

// Port commands.
int CmdPorts(const Args& args);
int CmdVersion(const Args& args);
int CmdPeek(const Args& args);
// File commands.
int CmdSfr(const Args& args);
int CmdPar(const Args& args);
// Controller commands.
int CmdRead(const Args& args);
int CmdReport(const Args& args);
int CmdWrite(const Args& args);
int CmdErase(const Args& args);
int CmdReset(const Args& args);
int CmdMonitor(const Args& args);
// The service history (exit 0 success, 1 failure or refused input).
int CmdHistory(const Args& args);
// [HISTORY] of the TALVENATERM.ini in the working directory, --database in place of its
// DATABASE=.
history::HistorySettings HistorySettingsOf(const Args& args);
// The history writer's status texts, on stderr.
void PrintHistoryStatus(const std::string& text);
// Waits until what the run recorded is stored or spooled; false after saying how many
// records are neither.
bool FlushHistory(history::HistoryWriter& writer);
// Runs `query` on the history of [HISTORY] or --database, opened with the spool delivered
// first; false after the reason was printed, or what `query` returned.
bool QueryHistory(const Args& args, const std::function<bool(history::HistoryStore&)>& query);
// Runs `run` on a terminal connected to the controller on `port` as the controller commands
// connect; false after the reason was printed, or what `run` returned.
bool WithController(const std::string& port, const std::function<bool(Terminal&)>& run);

// Sets side by side and sets as rows. diff exits 0 when the sets are the same, 1 when they
// differ and 2 on trouble.
int CmdDiff(const Args& args);
int ParExport(const Args& args);
int ParImport(const Args& args);
// The service report of a visit as a PDF.
int CmdReportVisit(const Args& args);
// A set's rows as text (as par show prints them), csv or json, on stdout or into `out`.
int PrintSetRows(const std::array<uint8_t, 256>& image, const std::string& format,
                 const std::string& out);

}  // namespace talvena::cli
