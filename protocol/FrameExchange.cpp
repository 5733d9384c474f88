#include "protocol/FrameExchange.h"

#include <algorithm>
#include <thread>

namespace talvena {

namespace {

void Sleep(std::chrono::milliseconds d) {
  std::this_thread::sleep_for(d);
}

}  // namespace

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

FrameExchange::FrameExchange(SerialPort& p, TerminalState& s, UserInterface& u)
    : port(p), state(s), ui(u) {}

// Line state after a failed attempt: three zero bytes drop whatever half frame the
// controller holds, then whatever it still sends is thrown away.
void FrameExchange::FailedAttempt() {
  for (int i = 0; i < 3; ++i) port.WriteByte(kWakeUpByte);
  Sleep(kAfterResetBytes);
  port.FlushInput();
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
  port.FlushInput();
  for (int attempt = 1;; ++attempt) {
    bool echoed = true;
    for (int i = 0; i < n && echoed; ++i) {
      port.WriteByte(txFrame[i]);
      if (paced) Sleep(kWritePacing);
      echoed = port.ReadByteWait() == txFrame[i];
    }
    if (echoed) {
      const int answer = port.ReadByteWait();
      if (answer != kNoByte) return answer;
    }
    FailedAttempt();
    if (attempt == kAttempts) {
      ++commErrors;
      return 0;
    }
    Sleep(kBetweenAttempts);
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
  port.FlushInput();
  bool echoed = true;
  for (int i = 0; i < n && echoed; ++i) {
    port.WriteByte(txFrame[i]);
    if (n > 2) Sleep(kOncePacing);
    // The original busy-waited for three tick-count steps; a sleep to the same point keeps
    // the timing without burning the CPU on every poll.
    Sleep(kOncePacing);
    echoed = port.ReadByteWait() == txFrame[i];
  }
  if (echoed) {
    // A slow controller may answer after the first byte wait has given up.
    const auto start = std::chrono::steady_clock::now();
    int answer = port.ReadByteWait();
    while (answer == kNoByte && std::chrono::steady_clock::now() - start < kAnswerWindowOnce)
      answer = port.ReadByteWait();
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
  Sleep(kBetweenReadings);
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
    Sleep(kBetweenReadings);
    commErrors = 0;
    const int second = TransferFrame(2);
    if (first != second) return kBlockMismatch;
    // A failed first reading alone shows only as a difference: a 0 confirmed by a good
    // second reading is taken.
    if (commErrors != 0) return kBlockFailed;
    if (i % kProgressEvery == 0) {
      ui.SetProgressPosition(i);
      Sleep(kProgressPause);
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
  port.ReadByteNow();
  Sleep(kBeforeRevision);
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
//  panel 1 emptied -> check fails? abandon (false) : diagFrameReady = 1, next byte
bool FrameExchange::ReceiveDiagFrames() {
  for (int taken = 0; taken < kMaxReceiveBytes; ++taken) {
    const int b = port.ReadByteNow();
    if (b == kNoByte) return true;
    if (b != kDiagStart && b != kDiagStartChecked) {
      Sleep(kJunkPause);
      continue;
    }
    const int length = DiagBodyLength(state.paramVersion, static_cast<uint8_t>(b));
    // The body is collected aside: a frame cut short or failing its check must not leave
    // its bytes in a record that diagFrameReady may still announce as valid.
    uint8_t body[sizeof diagRecord];
    for (int k = 0; k < length; ++k) {
      const int byte = port.ReadByteWait();
      if (byte == kNoByte) return false;
      body[k] = static_cast<uint8_t>(byte);
    }
    taken += length;
    ui.SetStatusPanel(1, "");
    if (!DiagBodyValid(body, length)) return false;
    std::copy(body, body + length, diagRecord);
    diagRecordLength = length;
    diagFrameReady = 1;
  }
  return true;
}

void FrameExchange::ShowProgress(int maximum, const std::string& caption) {
  ui.ShowProgress(maximum, caption);
}

}  // namespace talvena
