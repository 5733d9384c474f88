// The memory image the simulated controller starts with.

#include <algorithm>

#include "params/DefaultImages.h"
#include "sim/ControllerSimulator.h"

namespace talvena::sim {

namespace {

void Put32(std::array<uint8_t, 256>& m, int at, uint32_t v) {
  m[at] = static_cast<uint8_t>(v >> 24);
  m[at + 1] = static_cast<uint8_t>(v >> 16);
  m[at + 2] = static_cast<uint8_t>(v >> 8);
  m[at + 3] = static_cast<uint8_t>(v);
}

void Put16(std::array<uint8_t, 256>& m, int at, uint16_t v) {
  m[at] = static_cast<uint8_t>(v >> 8);
  m[at + 1] = static_cast<uint8_t>(v);
}

// Statistics of '6' and '7' at 64..210, big-endian.
void PutStatistics(std::array<uint8_t, 256>& m) {
  Put32(m, 64, 1523);     // starts
  Put32(m, 68, 3645000);  // operating seconds (1012 h 30 min)
  constexpr uint16_t kCounters[15] = {3, 0, 1, 2, 0, 1, 0, 0, 0, 4, 0, 0, 1, 0, 2};
  for (int i = 0; i < 15; ++i) Put16(m, 72 + 2 * i, kCounters[i]);
  m[114] = 2;  // history index: the entry shown first
  struct Entry {
    uint32_t starts, seconds;
    uint8_t event;
    uint16_t number;
    uint8_t module;
  };
  constexpr Entry kHistory[8] = {
      {1490, 3550000, 17, 1, 3}, {1502, 3581200, 37, 2, 1}, {1388, 3301000, 20, 5, 2},
      {1401, 3333000, 33, 1, 0}, {1422, 3402500, 7, 3, 4},  {1455, 3470100, 49, 1, 0},
      {1470, 3511000, 21, 1, 2}, {1481, 3533300, 40, 2, 3},
  };
  for (int k = 0; k < 8; ++k) {
    const int at = 115 + 12 * k;
    Put32(m, at, kHistory[k].starts);
    Put32(m, at + 4, kHistory[k].seconds);
    m[at + 8] = kHistory[k].event;
    Put16(m, at + 9, kHistory[k].number);
    m[at + 11] = kHistory[k].module;
  }
}

}  // namespace

int SimParamBlockLength(int versionCode) {
  if (versionCode < '6') return 30;
  if (versionCode == '6') return 37;
  return 44;
}

std::array<uint8_t, 256> DefaultControllerMemory(int versionCode, bool wrongCheck) {
  std::array<uint8_t, 256> m{};
  // The parameter block is the terminal's factory set, so that every value read from the
  // simulator lies within the definition files' limits. Codes beyond '3'..'7' play the
  // layout next to them.
  const int layout = std::clamp(versionCode, int{'3'}, int{'7'});
  const std::array<uint8_t, kImageSize> factory = DefaultParameterImage(layout);
  const int n = SimParamBlockLength(versionCode);
  std::copy(factory.begin(), factory.begin() + n + 1, m.begin());
  if (wrongCheck) m[n] ^= 0x5A;
  if (versionCode >= '6') PutStatistics(m);
  return m;
}

}  // namespace talvena::sim
