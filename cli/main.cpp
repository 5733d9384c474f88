// talvenactl — command-line front end of the TAL-VENA service terminal.

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Cli.h"
#include "core/Version.h"

namespace talvena::cli {

namespace {

// Writes the whole usage text in one call to the given stream; Usage sends it to stderr and Help
// to stdout, so only the exit status and stream differ between the two.
void PrintUsage(FILE* to) {
  std::fprintf(to,
               "usage: talvenactl COMMAND [ARGS]\n"
               "  --version                              this program's version\n"
               "  ports [--verbose]                      list the serial ports; --verbose: one\n"
               "                                         tab-separated line per port: PATH BYID\n"
               "                                         DRIVER VID:PID MANUFACTURER PRODUCT\n"
               "                                         SERIAL ACCESS(yes|no), '-' if unknown\n"
               "  version --port P                       software version and revision\n"
               "  peek --port P ADDR [COUNT]             controller memory as hex\n"
               "  read --port P -o OUT.par               read the parameter set\n"
               "  report --port P                        read and print the status report\n"
               "  write --port P --pin PIN IN.par [--yes] write a parameter set\n"
               "  erase --port P --pin PIN [--yes]       erase the error counters\n"
               "  reset --port P [--yes]                 reset the controller\n"
               "  monitor --port P [--count N] [--duration S] [--csv FILE]\n"
               "                                         print live diagnostic records; --csv:\n"
               "                                         record them as the terminal does\n"
               "  sfr decode FILE.SFR                    plain lines of a definition file\n"
               "  sfr encode PLAIN -o FILE.SFR           encode a definition file\n"
               "  par show FILE.par                      parameters as the terminal copies them\n"
               "  par dump FILE.par                      version, serial and image bytes\n"
               "  par set FILE.par ROW VALUE [-o OUT] --pin PIN\n"
               "  par convert FILE.par -o OUT.par        convert to the next version\n"
               "  par export FILE.par --format csv|json [-o OUT]\n"
               "                                         the set as named rows\n"
               "  par import FILE.csv|json --version 0x37 --pin PIN -o OUT.par [--base B.par]\n"
               "                                         a set from named rows\n"
               "  diff A B                               rows and statistics that differ; A, B:\n"
               "                                         FILE.par, history:ID or port:NAME\n"
               "                                         (exit 0 same, 1 different, 2 trouble)\n"
               "  history controllers                    controllers in the service history\n"
               "  history sets SERIAL                    a controller's stored sets, newest first\n"
               "  history show ID [--format text|csv|json] a stored set\n"
               "  history journal ID                     the write journal of a set\n"
               "  history events [--serial N]            logged events, oldest first\n"
               "  history import FILE.par...             store .par files as sets of kind file\n"
               "  history backup FILE                    copy an SQLite history\n"
               "  report-visit --serial N [--from YYYY-MM-DD [--to YYYY-MM-DD]] [--remark TEXT]\n"
               "               -o FILE.pdf               the service report of a visit\n"
               "options: --database URL (in place of [HISTORY] DATABASE=), --no-history;\n"
               "  read, report, write and erase store into the service history as the terminal\n"
               "  does; --no-snapshot leaves out the read before a write or an erase;\n"
               "  with [HISTORY] CONFIRM=1 write, erase and reset print what they change and\n"
               "  run only with --yes\n");
}

}  // namespace

// Exit status 2 marks a misuse of the command line. An empty problem prints only the usage, as
// when no arguments are given at all.
int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "talvenactl: %s\n", problem.c_str());
  PrintUsage(stderr);
  return 2;
}

// Asked for: the usage on stdout, and success.
int Help() {
  PrintUsage(stdout);
  return 0;
}

}  // namespace talvena::cli

namespace {

// Options that take a value; everything else is a positional word. "--version" alone asks
// for the program's version; after a command word it takes a version code.
bool TakesValue(const char* word, bool afterCommand) {
  // Before any command word, command is still empty, so "--version" is not a value option here and
  // becomes the command word itself. In `talvenactl par import rows.csv --version 0x37`, it
  // instead stores "0x37" under "--version".
  if (afterCommand && std::strcmp(word, "--version") == 0) return true;
  static const char* const kWithValue[] = {
      "--port", "--pin",  "-o",   "--count",  "--database", "--serial", "--format",
      "--base", "--from", "--to", "--remark", "--duration", "--csv"};
  for (const char* w : kWithValue)
    if (std::strcmp(word, w) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvena::cli;
  // No arguments at all is a misuse, so this returns exit status 2.
  if (argc < 2) return Usage("");
  // The options may stand before the command word too: talvenactl --database URL history ….
  std::string command;
  Args args;
  // One pass over the words: value options consume the next word, flags stand alone, and the first
  // other word is the command. For example, `talvenactl --database URL history sets 12` gives
  // options {--database: URL}, command "history" and positional ["sets", "12"].
  for (int i = 1; i < argc; ++i) {
    if (TakesValue(argv[i], !command.empty())) {
      // A value option as the last word has nothing to take, as in `talvenactl read --port`, so
      // this is a usage error before any command runs.
      if (i + 1 >= argc) return Usage(std::string(argv[i]) + " needs a value");
      args.options[argv[i]] = argv[i + 1];
      // Skips the value just stored, so it is never read as the command or as a positional word.
      ++i;
    } else if (std::strcmp(argv[i], "--no-history") == 0 ||
               std::strcmp(argv[i], "--no-snapshot") == 0 || std::strcmp(argv[i], "--yes") == 0) {
      // These flags carry no value and are stored with an empty string.
      args.options[argv[i]] = "";
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      // Help wins wherever it stands, even after a command word. No command runs, and the words
      // after it are not examined.
      return Help();
    } else if (command.empty()) {
      // Positional words keep their order on the command line after the command word.
      command = argv[i];
    } else {
      args.positional.push_back(argv[i]);
    }
  }
  // Only options were given, for example `talvenactl --no-history`, so there is nothing to run.
  if (command.empty()) return Usage("");
  struct Entry {
    const char* name;
    int (*run)(const Args&);
  };
  // A plain table searched front to back by exact name. Each handler gets all parsed options and
  // positional words, and its return value becomes the exit status.
  static const Entry kCommands[] = {
      {"ports", CmdPorts},     {"version", CmdVersion},
      {"peek", CmdPeek},       {"sfr", CmdSfr},
      {"par", CmdPar},         {"read", CmdRead},
      {"report", CmdReport},   {"write", CmdWrite},
      {"erase", CmdErase},     {"reset", CmdReset},
      {"monitor", CmdMonitor}, {"history", CmdHistory},
      {"diff", CmdDiff},       {"report-visit", CmdReportVisit},
  };
  for (const Entry& e : kCommands)
    if (command == e.name) return e.run(args);
  if (command == "help" || command == "--help" || command == "-h") return Help();
  // "--version" reached here as the command word, since it stood first. Requiring argc == 2 makes
  // it the only argument, so `talvenactl --version --port P` falls through to "unknown command
  // '--version'".
  if (command == "--version" && argc == 2) {
    std::printf("%s\n", talvena::VersionLine("talvenactl").c_str());
    return 0;
  }
  return Usage("unknown command '" + command + "'");
}
