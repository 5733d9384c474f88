// The memory image the simulated controller starts with.

#include <algorithm>

#include "sim/ControllerSimulator.h"

namespace talvena::sim {

namespace {

// ============================================================================================
// DEFAULT PARAMETER BLOCKS, one per layout. Keep these in step with the definition sources in
// data/: each byte is a raw parameter value at its image position. Bytes 0..1 are the serial
// number 1234 (high byte first). Every other byte is a plausible non-zero value.
//
// '7' (44 bytes): byte 2 charger model (2 = TAL-B*24V/17A), byte 4 number of cells (6).
constexpr uint8_t kParams7[44] = {
    0x04, 0xD2, 2,   1,   6,   30,  40, 120, 135, 150,  //  0..9
    20,   25,   60,  90,  100, 128, 12, 48,  1,   3,    // 10..19
    5,    10,   15,  200, 180, 64,  32, 16,  8,   4,    // 20..29
    160,  170,  110, 140, 55,  75,  95, 115, 2,   7,    // 30..39
    11,   13,   17,  19,                                // 40..43
};
// '6' (37 bytes): byte 23 number of cells (6), byte 24 charger model (2).
constexpr uint8_t kParams6[37] = {
    0x04, 0xD2, 1,   30,  40, 120, 135, 150, 20, 25,  //  0..9
    60,   90,   100, 128, 12, 48,  3,   5,   1,  10,  // 10..19
    15,   200,  180, 6,   2,  64,  32,  16,  8,  4,   // 20..29
    160,  170,  110, 140, 55, 75,  95,                // 30..36
};
// '3'..'5' (30 bytes): byte 23 number of cells (6), byte 25 charger model (2).
constexpr uint8_t kParams5[30] = {
    0x04, 0xD2, 1,   30,  40, 120, 135, 150, 20, 25,  //  0..9
    60,   90,   100, 128, 12, 48,  3,   5,   1,  10,  // 10..19
    15,   200,  180, 6,   4,  2,   32,  16,  8,  4,   // 20..29
};
// ============================================================================================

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
  const int n = SimParamBlockLength(versionCode);
  const uint8_t* params = versionCode < '6' ? kParams5 : versionCode == '6' ? kParams6 : kParams7;
  std::copy(params, params + n, m.begin());
  uint8_t check = 0xAC;
  for (int i = 0; i < n; ++i) check ^= m[i];
  m[n] = wrongCheck ? static_cast<uint8_t>(check ^ 0x5A) : check;
  if (versionCode >= '6') PutStatistics(m);
  return m;
}

}  // namespace talvena::sim
