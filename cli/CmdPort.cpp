#include <cstdio>

#include "cli/Cli.h"

namespace talvena::cli {

int CmdPorts(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

int CmdVersion(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

int CmdPeek(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

}  // namespace talvena::cli
