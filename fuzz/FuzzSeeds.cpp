// Writes the seed corpus of the .par fuzz target: a file of every version's default image,
// one of the oldest layout, and one with both check bytes wrong; and, given a second
// directory, a short recording of diagnostic records for the recording target.

#include <cstdio>
#include <string>

#include "params/DefaultImages.h"
#include "params/ParFile.h"
#include "trends/TrendCsv.h"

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
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: talvena-fuzz-seeds DIR [RECORDING-DIR]\n");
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

  if (argc == 3) {
    // Four modules, an event, a module of type 64, a body with its check byte.
    std::string text = TrendCsvHeader();
    RecordSource source;
    source.serial = 1234;
    source.revision = 25;
    source.controllerBytes = {{4, 6}, {2, 2}};
    for (int k = 0; k < 8; ++k) {
      uint8_t body[17] = {static_cast<uint8_t>(k == 3 ? 20 : 0),
                          2,
                          0x19,
                          180,
                          1,
                          static_cast<uint8_t>(0x40 | (k % 4)),
                          static_cast<uint8_t>(k % 4 == 3 ? 64 : 2),
                          0x0E,
                          static_cast<uint8_t>(185 + k),
                          40,
                          10,
                          64,
                          80,
                          30,
                          200,
                          3,
                          0};
      size_t length = 16;
      if (k == 5) {
        uint8_t sum = 0x88;
        for (int i = 0; i < 16; ++i) sum = static_cast<uint8_t>(sum + body[i]);
        body[16] = sum;
        length = 17;
      }
      text += FormatTrendCsvLine(MakeTrendRecord(1714521600000 + 200 * k, source, body, length));
    }
    const std::string recording = std::string(argv[2]) + "/recording.csv";
    std::FILE* f = std::fopen(recording.c_str(), "wb");
    ok &= f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok &= f && std::fclose(f) == 0;
  }
  return ok ? 0 : 1;
}
