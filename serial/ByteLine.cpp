#include "serial/ByteLine.h"

namespace talvena {

//  read -> byte? return it
//    | none
//  deadline reached? one last read, return it
//    | not yet
//  wait for input (up to the deadline) -> read ...
//    | hung up
//  read once more, sleep out the wait, one last read
int WaitForByte(ByteLine& line, std::chrono::microseconds wait,
                const std::function<bool(int64_t us)>& waitInput) {
  Clock& clock = line.clock();
  const int64_t deadline = clock.NowUs() + wait.count();
  for (;;) {
    const int byte = line.ReadByteNow();
    if (byte != kNoByte) return byte;
    const int64_t left = deadline - clock.NowUs();
    if (left <= 0) return line.ReadByteNow();
    if (!waitInput(left)) {
      const int last = line.ReadByteNow();
      if (last != kNoByte) return last;
      clock.SleepUs(deadline - clock.NowUs());
      return line.ReadByteNow();
    }
  }
}

}  // namespace talvena
