#pragma once
// Fixture pieces of the trend tests: frame bodies from records, a run of records from ten
// modules as the controller sends them, and a disk that fills up.

#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <vector>

#include "diag/DiagDisplay.h"
#include "tests/diag/DiagTestSupport.h"
#include "trends/TrendRecord.h"

namespace talvena::testing {

// The 16-byte body of a record (offsets as in DiagnosticRecord).
inline std::vector<uint8_t> Body(const DiagnosticRecord& r) {
  return {r.eventCode,        r.eventModule,     r.lampBits,     r.minVoltage,
          r.minVoltageModule, r.moduleSlot,      r.moduleType,   r.moduleState,
          r.moduleVoltage,    r.moduleCurrent,   r.moduleAhHigh, r.moduleAhLow,
          r.temperatureRaw1,  r.temperatureRaw2, r.maxVoltage,   r.maxVoltageModule};
}

inline TrendRecord Trend(int64_t timeMs, const DiagnosticRecord& r, const RecordSource& source) {
  const std::vector<uint8_t> body = Body(r);
  return MakeTrendRecord(timeMs, source, body.data(), body.size());
}

// Record k of a run: modules take turns, values wander, and now and then a spike.
inline TrendRecord RunRecord(int64_t k, int64_t t0 = 1714550400000, int modules = 10,
                             int periodMs = 200) {
  const int s = static_cast<int>(k % modules);
  DiagnosticRecord r = MakeRecord(s, modules);
  r.moduleVoltage = static_cast<uint8_t>(180 + (k / modules + s * 7) % 30);
  r.minVoltage = 180;
  r.maxVoltage = 209;
  r.maxVoltageModule = 1;
  r.moduleCurrent = static_cast<uint8_t>((k * 37) % 200);
  r.moduleAhHigh = static_cast<uint8_t>(s);
  r.moduleAhLow = static_cast<uint8_t>(k % 256);
  if (k % 977 == 0) r.moduleVoltage = 255;  // a spike
  RecordSource source;
  source.revision = 25;
  source.serial = 4711;
  return Trend(t0 + k * periodMs, r, source);
}

// Lets files of this process grow to `bytes` only, while it lives: a disk that fills up.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

}  // namespace talvena::testing
