// talvena-sfrtool: builds the definition files from their plain sources at build time.
//   talvena-sfrtool encode SOURCE.txt OUT.SFR   encode, check that it loads cleanly, write
//   talvena-sfrtool decode FILE.SFR             print the plain lines

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/AtomicFile.h"
#include "params/DefinitionCheck.h"
#include "params/DefinitionCodec.h"

namespace {

using namespace talvena;

int Encode(const std::string& sourcePath, const std::string& outPath) {
  std::string source;
  if (!ReadWholeFile(sourcePath, kMaxDefinitionSourceBytes, source)) {
    std::fprintf(stderr, "talvena-sfrtool: cannot read %s\n", sourcePath.c_str());
    return 1;
  }
  // The file must load without a single message.
  std::vector<std::string> problems;
  if (!WriteCheckedDefinitionFile(source, outPath, &problems)) {
    for (const std::string& m : problems)
      std::fprintf(stderr, "%s: %s\n", sourcePath.c_str(), m.c_str() + (m[0] == '\n' ? 1 : 0));
    return 1;
  }
  return 0;
}

int Decode(const std::string& path) {
  std::string stored;
  if (!ReadWholeFile(path, kMaxDefinitionFileBytes, stored)) {
    std::fprintf(stderr, "talvena-sfrtool: cannot read %s\n", path.c_str());
    return 1;
  }
  std::string error;
  const auto lines = DecodeDefinitionFile(stored, &error);
  if (!lines) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  for (const std::string& line : *lines) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "encode" && argc == 4) return Encode(argv[2], argv[3]);
  if (command == "decode" && argc == 3) return Decode(argv[2]);
  std::fprintf(stderr,
               "usage: talvena-sfrtool encode SOURCE.txt OUT.SFR\n"
               "       talvena-sfrtool decode FILE.SFR\n");
  return 2;
}
