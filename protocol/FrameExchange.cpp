#include "protocol/FrameExchange.h"

#include <algorithm>

namespace talvena {

int ConfirmVersionAnswer(int& last, bool answered, int answer) {
  if (!answered || answer < 2) {
    last = 0;
    return 0;
  }
  if (answer != last) {
    last = answer;
    return 0;
  }
  return answer;
}

FrameExchange::FrameExchange(ByteLine& l, TerminalState& s, FrameEvents& e)
    : line(l), state(s), events(e) {}

void FrameExchange::Pause(std::chrono::milliseconds d) {
  line.clock().Sleep(d);
}

// Line state after a failed attempt: three zero bytes drop whatever half frame the
// controller holds, then whatever it still sends is thrown away.
void FrameExchange::FailedAttempt() {
  for (int i = 0; i < 3; ++i) line.WriteByte(kWakeUpByte);
  Pause(kAfterResetBytes);
  line.FlushInput();
}

//  flush -> [write b0 -> echo b0 -> ... -> write bn-1 -> echo bn-1 -> answer] -> answer
//                 | wrong or missing echo / no answer
//                 v
//           00 00 00, 32 ms, flush -> 4th failure? commErrors+1, 0 : 100 ms, next attempt
int FrameExchange::TransferFrame(int n) {
  if (n < 1 || n > kMaxFrame) {
    ++commErrors;
    return 0;
  }
  const bool paced = n > 2 && state.controllerRevision <= kLastPacedRevision;
  line.FlushInput();
  for (int attempt = 1;; ++attempt) {
    bool echoed = true;
    for (int i = 0; i < n && echoed; ++i) {
      line.WriteByte(txFrame[i]);
      if (paced) Pause(kWritePacing);
      echoed = line.ReadByteWait() == txFrame[i];
    }
    if (echoed) {
      const int answer = line.ReadByteWait();
      if (answer != kNoByte) return answer;
    }
    FailedAttempt();
    if (attempt == kAttempts) {
      ++commErrors;
      return 0;
    }
    Pause(kBetweenAttempts);
  }
}

//  flush -> [write bi -> 3 ms -> echo bi]* -> answer within ~100 ms -> answer
//                 | wrong or missing echo / no answer
//                 v
//           00 00 00, 32 ms, flush, commErrors = 1, 0
int FrameExchange::TransferFrameOnce(int n) {
  if (n < 1 || n > kMaxFrame) {
    commErrors = 1;
    return 0;
  }
  line.FlushInput();
  bool echoed = true;
  for (int i = 0; i < n && echoed; ++i) {
    line.WriteByte(txFrame[i]);
    if (n > 2) Pause(kOncePacing);
    // The original busy-waited for three tick-count steps; a sleep to the same point keeps
    // the timing without burning the CPU on every poll.
    Pause(kOncePacing);
    echoed = line.ReadByteWait() == txFrame[i];
  }
  if (echoed) {
    // A slow controller may answer after the first byte wait has given up.
    const int64_t start = clock().NowUs();
    const int64_t window = std::chrono::microseconds(kAnswerWindowOnce).count();
    int answer = line.ReadByteWait();
    while (answer == kNoByte && clock().NowUs() - start < window) answer = line.ReadByteWait();
    if (answer != kNoByte) return answer;
  }
  FailedAttempt();
  commErrors = 1;
  return 0;
}

int FrameExchange::ReadControllerByte(int address) {
  txFrame[0] = kReadRequest;
  txFrame[1] = static_cast<uint8_t>(address);
  commErrors = 0;
  const int first = TransferFrame(2);
  if (commErrors != 0) return first;
  Pause(kBetweenReadings);
  commErrors = 0;
  const int second = TransferFrame(2);
  if (first != second) commErrors = 2;
  return first;
}

int FrameExchange::ReadControllerBlock(uint8_t* dest, int start, int count) {
  for (int i = 0; i < count; ++i) {
    blockIndex = i;
    txFrame[0] = kReadRequest;
    txFrame[1] = static_cast<uint8_t>((start + i) & 0xFF);
    commErrors = 0;
    const int first = TransferFrame(2);
    dest[i] = static_cast<uint8_t>(first);
    Pause(kBetweenReadings);
    commErrors = 0;
    const int second = TransferFrame(2);
    if (first != second) return kBlockMismatch;
    // A failed first reading alone shows only as a difference: a 0 confirmed by a good
    // second reading is taken.
    if (commErrors != 0) return kBlockFailed;
    if (i % kProgressEvery == 0) {
      events.BlockPosition(i);
      Pause(kProgressPause);
    }
  }
  blockIndex = count;
  return kBlockRead;
}

int FrameExchange::RequestVersion() {
  txFrame[0] = kVersionRequest;
  return TransferFrameOnce(1) & 0xFF;
}

int FrameExchange::RequestConfirmedVersion(int requests, int& last) {
  for (int i = 0; i < requests; ++i) {
    commErrors = 0;
    const int v = RequestVersion();
    const int confirmed = ConfirmVersionAnswer(last, commErrors == 0, v);
    if (confirmed != 0) return confirmed;
  }
  return 0;
}

int FrameExchange::RequestRevision() {
  line.ReadByteNow();
  Pause(kBeforeRevision);
  txFrame[0] = kRevisionRequest;
  return TransferFrame(1) & 0xFF;
}

int FrameExchange::DiagBodyLength(int paramVersion, uint8_t startByte) {
  if (paramVersion < '4') return 14;
  return startByte == kDiagStartChecked ? 17 : 16;
}

bool FrameExchange::DiagBodyValid(const uint8_t* body, int length) {
  if (length == 16) return body[15] != 0;
  if (length == 17) {
    uint8_t sum = kDiagStartChecked;
    for (int i = 0; i < 16; ++i) sum = static_cast<uint8_t>(sum + body[i]);
    return body[16] == sum;
  }
  return true;
}

//  read now -> empty? done (true)
//     | 0x87/0x88                        | other byte
//     v                                  v
//  body of L bytes, each within 50 ms    1 ms, next byte
//     | a byte missing -> abandon (false)
//     v
//  FrameBodyRead -> check fails? abandon (false) : diagFrameReady = 1, next byte
bool FrameExchange::ReceiveDiagFrames() {
  for (int taken = 0; taken < kMaxReceiveBytes; ++taken) {
    const int b = line.ReadByteNow();
    if (b == kNoByte) return true;
    if (b != kDiagStart && b != kDiagStartChecked) {
      Pause(kJunkPause);
      continue;
    }
    const int length = DiagBodyLength(state.paramVersion, static_cast<uint8_t>(b));
    // The body is collected aside: a frame cut short or failing its check must not leave
    // its bytes in a record that diagFrameReady may still announce as valid.
    uint8_t body[sizeof diagRecord];
    for (int k = 0; k < length; ++k) {
      const int byte = line.ReadByteWait();
      if (byte == kNoByte) return false;
      body[k] = static_cast<uint8_t>(byte);
    }
    taken += length;
    events.FrameBodyRead();
    if (!DiagBodyValid(body, length)) return false;
    std::copy(body, body + length, diagRecord);
    diagRecordLength = length;
    diagFrameReady = 1;
  }
  return true;
}

}  // namespace talvena
