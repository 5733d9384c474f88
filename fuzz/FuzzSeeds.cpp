// Writes the seed corpus of the .par fuzz target: a file of every version's default image,
// one of the oldest layout, and one with both check bytes wrong.

#include <cstdio>
#include <string>

#include "params/DefaultImages.h"
#include "params/ParFile.h"

using namespace talvena;

namespace {

bool Write(const std::string& path, const ParFileBytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: talvena-fuzz-seeds DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const RandomBytes random = SeededRandomBytes(1);
  bool ok = true;
  for (int v = '3'; v <= '7'; ++v)
    ok &= Write(dir + "v" + std::to_string(v - 50) + ".par",
                EncodeParFile(DefaultParameterImage(v), random));
  ImageBytes oldest = DefaultParameterImage('3');
  oldest[255] = 0;
  oldest[23] = oldest[25] = 0;
  ok &= Write(dir + "oldest.par", EncodeParFile(oldest, random));
  ParFileBytes bad = EncodeParFile(DefaultParameterImage('7'), random);
  bad[590] ^= 1;
  bad[591] ^= 1;
  ok &= Write(dir + "bad-checks.par", bad);
  return ok ? 0 : 1;
}
