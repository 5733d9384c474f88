#pragma once
// Fixture pieces of the diagnostics tests: a record builder and a capacity window fake.

#include <map>
#include <vector>

#include "diag/CapacityBars.h"
#include "diag/DiagDisplay.h"

namespace talvena::testing {

// A record of module index s out of n modules, with plain defaults.
inline DiagnosticRecord MakeRecord(int s, int n) {
  DiagnosticRecord r;
  r.moduleSlot = static_cast<uint8_t>((n << 4) | s);
  r.moduleType = 2;
  r.temperatureRaw1 = 130;
  r.temperatureRaw2 = 130;
  return r;
}

class FakeCapacity : public CapacityBars {
 public:
  bool shown = true;
  int tag = 0;
  std::map<int, int> bars;  // bar -> last value set
  std::vector<int> counts;  // every ChargerNum
  std::vector<int> repainted;

  bool IsShown() const override { return shown; }
  int Tag() const override { return tag; }
  void SetBar(int s, int value) override { bars[s] = value; }
  void RepaintBar(int s) override { repainted.push_back(s); }
  void ChargerNum(int count) override { counts.push_back(count); }
};

}  // namespace talvena::testing
