#include <cstdio>

#include "cli/Cli.h"

namespace talvena::cli {

int CmdRead(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

int CmdReport(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

int CmdWrite(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

int CmdErase(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

int CmdReset(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

int CmdMonitor(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

}  // namespace talvena::cli
