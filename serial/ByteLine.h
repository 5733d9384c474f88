#pragma once
// The serial line as the protocol sees it: four byte operations and the clock it waits on.
//
// SerialPort implements it on a real port; tests implement it on virtual time. Results are
// small integer codes, never exceptions; every call blocks the calling thread.

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/Clock.h"

namespace talvena {

// ReadByteWait, ReadByteNow, FlushInput
inline constexpr int kNoByte = -1;
// WriteByte
inline constexpr int kWriteDone = 0;
inline constexpr int kWriteFailed = -1;  // the write call failed (port closed, device gone)
inline constexpr int kWriteShort = -3;   // the call succeeded but the byte did not go out

class ByteLine {
 public:
  // How long ReadByteWait waits for a byte on a silent line.
  static constexpr std::chrono::milliseconds kByteWait{50};

  virtual ~ByteLine() = default;
  // Writes one byte. Returns kWriteDone, kWriteFailed or kWriteShort.
  virtual int WriteByte(uint8_t byte) = 0;
  // One read attempt that does not wait. Returns 0..255, or kNoByte when nothing is pending.
  virtual int ReadByteNow() = 0;
  // Reads one byte, waiting for it up to kByteWait on clock(): a byte that is there by then is
  // returned as soon as it is there; on a silent line the result is kNoByte, never earlier than
  // kByteWait after the call. Returns 0..255 or kNoByte.
  virtual int ReadByteWait() = 0;
  // Throws away every byte pending in the input. Always returns kNoByte.
  virtual int FlushInput() = 0;
  // The clock every wait on this line runs on.
  virtual Clock& clock() = 0;
};

// The byte wait of ReadByteWait, for any line: reads at once, and while nothing comes, waits
// with `waitInput` until `wait` has passed on the line's clock; one last read at the deadline,
// so that a byte that arrives right then is still taken.
// waitInput(us) blocks until a byte may be pending or `us` (> 0) microseconds have passed, and
// returns false when the line can deliver nothing more (hung up); the rest of the wait is then
// slept out, so that a dead line costs the same time as a silent one and never spins.
int WaitForByte(ByteLine& line, std::chrono::microseconds wait,
                const std::function<bool(int64_t us)>& waitInput);

}  // namespace talvena
