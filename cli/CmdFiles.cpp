#include <cstdio>

#include "cli/Cli.h"

namespace talvena::cli {

int CmdSfr(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

int CmdPar(const Args&) {
  std::fprintf(stderr, "talvenactl: this command is not available yet\n");
  return 1;
}

}  // namespace talvena::cli
