#include "protocol/ControllerOps.h"

#include <array>

#include "protocol/FrameExchange.h"

namespace talvena {

ControllerOps::ControllerOps(FrameExchange& link, OperationProgress& progress)
    : link_(link), progress_(progress) {}

bool ControllerOps::SendRaw(std::initializer_list<int> bytes) {
  bool sent = true;
  for (int b : bytes) sent = link_.line.WriteByte(static_cast<uint8_t>(b)) == kWriteDone && sent;
  return sent;
}

void ControllerOps::WakeUp() {
  SendRaw({kWakeUpByte});
  link_.Pause(kWakeUpPause);
}

void ControllerOps::SendWritePrologue() {
  SendRaw({kCommandPrefix, kWritePrologue});
}

void ControllerOps::SendEraseEpilogue() {
  SendRaw({kCommandPrefix, kEraseEpilogue});
}

RangeRead ControllerOps::ReadRange(int start, int count, bool showProgress) {
  RangeRead out;
  out.start = start;
  out.count = count;
  link_.commErrors = 0;
  if (showProgress) {
    progress_.PauseTimer(true);
    progress_.Show(count, "Lesen");
  }
  // Read into scratch memory so that a failed read cannot hand on unconfirmed bytes.
  std::array<uint8_t, kImageSize> scratch{};
  const int r = link_.ReadControllerBlock(scratch.data(), start, count);
  if (showProgress) {
    progress_.Hide();
    progress_.PauseTimer(false);
  }
  out.ok = link_.commErrors == 0 && r == kBlockRead;
  // On a failure the bytes before the failing address were confirmed by two readings.
  const int taken = out.ok ? count : link_.blockIndex;
  out.bytes.assign(scratch.begin(), scratch.begin() + taken);
  if (!out.ok) {
    out.failedAddress = (start + link_.blockIndex) & 0xFF;
    out.readingsDiffered = r == kBlockMismatch;
  }
  return out;
}

RangeRead ControllerOps::ReadImageRange(int start, int count) {
  return ReadRange(start, count, true);
}

RangeRead ControllerOps::ReadBlock(int start, int count) {
  return ReadRange(start, count, false);
}

RangeWrite ControllerOps::WriteImageRange(const ImageBytes& image, int start, int count,
                                          const std::string& caption) {
  RangeWrite out;
  out.start = start;
  out.count = count;
  progress_.Show(count, caption);
  for (int i = 0; i < count;) {
    const int a = (start + i) & 0xFF;
    const int v = image[static_cast<size_t>(a)];
    if (out.journal.empty() || out.journal.back().address != a || out.journal.back().verified)
      out.journal.push_back({a, v, 0, -1, false});
    WriteStep& step = out.journal.back();
    link_.txFrame[0] = kWriteRequest;
    link_.txFrame[1] = static_cast<uint8_t>(a);
    link_.txFrame[2] = static_cast<uint8_t>(v);
    link_.txFrame[3] = static_cast<uint8_t>(a ^ v);
    ++step.attempts;
    if (link_.TransferFrame(4) != v) {
      // Not accepted: the same address again, up to the budget.
      if (++link_.commErrors > kWriteRetryBudget) break;
      continue;
    }
    if (link_.commErrors > kWriteRetryBudget) break;
    link_.Pause(kWritePause);
    link_.txFrame[0] = kReadRequest;
    link_.txFrame[1] = static_cast<uint8_t>(a);
    const int failuresBefore = link_.commErrors;
    const int readBack = link_.TransferFrame(2);
    if (readBack != v) {
      step.readBack = readBack;
      link_.commErrors = 2;
      break;
    }
    // A failed transfer answers 0, which passes for a written 0; the run then counts as
    // failed, and the journal does not call the byte verified.
    const bool answered = link_.commErrors == failuresBefore;
    step.readBack = answered ? readBack : -1;
    step.verified = answered;
    if (i % 4 == 0) progress_.Position(i);
    ++i;
  }
  progress_.Hide();
  out.ok = static_cast<int>(out.journal.size()) == count;
  for (const WriteStep& step : out.journal) {
    if (step.verified) continue;
    out.ok = false;
    if (out.failedAddress < 0) out.failedAddress = step.address;
  }
  return out;
}

RangeClear ControllerOps::ClearControllerRange(int start, int count) {
  RangeClear out;
  out.start = start;
  out.count = count;
  progress_.Show(count, "Löschen");
  for (uint8_t i = 0; i < count;) {
    const int a = (start + i) & 0xFF;
    bool failed = false;
    const int v = link_.ReadControllerByte(a);
    if (link_.commErrors != 0) {
      failed = true;
    } else if (v != 0) {  // a counter that already reads 0 is not written
      link_.Pause(kWritePause);
      link_.txFrame[0] = kWriteRequest;
      link_.txFrame[1] = static_cast<uint8_t>(a);
      link_.txFrame[2] = 0;
      link_.txFrame[3] = static_cast<uint8_t>(a);
      if (link_.TransferFrame(4) != 0 || link_.commErrors != 0) {
        failed = true;
      } else {
        link_.Pause(kWritePause);
        const int w = link_.ReadControllerByte(a);
        failed = w != 0 || link_.commErrors != 0;
      }
    }
    if (failed) {
      out.lastFailed = i;
      ++out.retries;
    }
    if (out.retries > kEraseRetryBudget) {
      out.budgetSpent = true;
      break;
    }
    if (i % 4 == 0) progress_.Position(i);
    if (!failed) ++i;
  }
  progress_.Hide();
  return out;
}

SerialGuard ControllerOps::GuardSerialHighByte(int serialHigh) {
  SerialGuard out;
  // The counters lie next to nothing but the serial number's high byte must never change.
  link_.Pause(kWritePause);
  const int hb = link_.ReadControllerByte(0);
  out.highByteRead = link_.commErrors == 0 ? hb : -1;
  if (hb != serialHigh || link_.commErrors != 0) {
    ImageBytes image{};
    image[0] = static_cast<uint8_t>(serialHigh);
    out.write = WriteImageRange(image, 0, 1, "Serial update");
    out.rewritten = true;
  }
  return out;
}

RangeRead ControllerOps::ReadParameterBlock(int version) {
  return ReadImageRange(0, ParamBlockLength(version) + 1);
}

RangeRead ControllerOps::ReadStatistics() {
  return ReadImageRange(kStatisticsStart, kStatisticsLength);
}

int ControllerOps::ConfirmDeviceVersion(int expected) {
  link_.commErrors = 0;
  int d = link_.RequestVersion();
  if (link_.commErrors == 0 && d == expected) return d;
  // One answer lost or garbled on the line is no mismatch: ask again as the polling cycle
  // does, until two answers in a row agree.
  int last = 0;
  ConfirmVersionAnswer(last, link_.commErrors == 0, d);
  return link_.RequestConfirmedVersion(FrameExchange::kVersionRequests - 1, last);
}

// The three zero bytes after a failed attempt complete a write request whose first byte the
// controller took but whose echo was lost: "write 0 to address 0", the serial number's high
// byte. The transfer's own retry hides this, so once the run is over address 0 is read again
// and, when it lost its value, written again, before the epilogue closes the run.
bool ControllerOps::GuardAddressZero(const ImageBytes& image, WriteOutcome& out) {
  const int failures = link_.commErrors;
  link_.Pause(kWritePause);
  const int b0 = link_.ReadControllerByte(0);
  const int readErrors = link_.commErrors;
  link_.commErrors = 0;
  bool ok = true;
  if (readErrors == 1) {
    // No answer: a controller that has gone cannot be written either; the write is
    // reported as failed, since address 0 could not be checked.
    link_.commErrors = 1;
    ok = false;
  } else if (readErrors != 0 || b0 != image[0]) {
    const RangeWrite again = WriteImageRange(image, 0, 1, "Schreiben");  // a budget of its own
    out.addressZeroRewritten = true;
    out.journal.insert(out.journal.end(), again.journal.begin(), again.journal.end());
    ok = again.ok;
  }
  link_.commErrors += failures;
  return ok;
}

void ControllerOps::WriteParameterBlock(const ImageBytes& image, int imageVersion,
                                        WriteOutcome& out) {
  const int n = ParamBlockLength(imageVersion);
  link_.commErrors = 0;
  SendWritePrologue();
  const RangeWrite block = WriteImageRange(image, 0, n + 1, "Schreiben");
  out.journal = block.journal;
  const bool zeroKept = GuardAddressZero(image, out);
  SendRaw({kCommandPrefix, kWriteEpilogue});
  out.serialNumber = image[0] * 256 + image[1];
  if (link_.commErrors == 0) {
    out.result = WriteOutcome::Result::Verified;
  } else {
    out.result = WriteOutcome::Result::Failed;
    out.failedAddress = !block.ok ? block.failedAddress : zeroKept ? -1 : 0;
  }
}

ResetOutcome ControllerOps::Reset() {
  ResetOutcome out;
  link_.Pause(kResetPause);
  const bool prefix = link_.line.WriteByte(kCommandPrefix) == kWriteDone;
  link_.Pause(kWritePause);
  const bool command = link_.line.WriteByte(kWriteEpilogue) == kWriteDone;
  out.sent = prefix && command;
  return out;
}

}  // namespace talvena
