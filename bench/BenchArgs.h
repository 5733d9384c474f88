#pragma once
// Command line of the benchmarks that repeat a measurement: [--quick] [--runs N].

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talvena::bench {

// The number of runs (3 by default, 1 with --quick); -1 after printing the usage.
inline int ParseRuns(int argc, char** argv, const char* program) {
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      runs = 1;
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--runs N]\n", program);
      return -1;
    }
  }
  return runs;
}

}  // namespace talvena::bench
