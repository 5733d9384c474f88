#pragma once
// The controller operations that move data between the terminal and the controller: the
// range operations the commands share, and the steps of the read, write, erase and reset
// sequences. Each returns what it did; none of them talks to the person.

#include <chrono>
#include <string>

#include "params/ParameterImage.h"
#include "protocol/OperationProgress.h"
#include "protocol/Outcomes.h"

namespace talvena {

class FrameExchange;

class ControllerOps {
 public:
  // Every byte goes over the link's line and every pause runs on its clock.
  ControllerOps(FrameExchange& link, OperationProgress& progress);

  // --- range operations --------------------------------------------------------------------
  // Reads controller addresses start.. (wrapping at 255), each twice, with the progress panel
  // "Lesen" and the timer held. Only bytes confirmed by two equal readings are returned.
  RangeRead ReadImageRange(int start, int count);
  // The same without the panel and without holding the timer.
  RangeRead ReadBlock(int start, int count);
  // Writes image bytes start.. to the same controller addresses, each verified by a read.
  // The outcome is also left in the frame layer's commErrors, which is not reset here.
  RangeWrite WriteImageRange(const ImageBytes& image, int start, int count,
                             const std::string& caption);
  // Sets controller addresses start.. to zero: each read, written where it is not 0 and read
  // again; a failed byte is tried again, up to the retry budget over the whole range.
  RangeClear ClearControllerRange(int start, int count);
  // After an erase: the serial number's high byte must be `serialHigh`; written back when not.
  SerialGuard GuardSerialHighByte(int serialHigh);

  // --- steps of the sequences --------------------------------------------------------------
  // The wake-up byte and its pause.
  void WakeUp();
  // The parameter block of `version` and its check byte.
  RangeRead ReadParameterBlock(int version);
  // The statistics block of versions '6' and '7'.
  RangeRead ReadStatistics();
  // The controller's version, asked again as the polling cycle does when the first answer is
  // lost or is not `expected`, until two answers agree. 0 when none was confirmed.
  int ConfirmDeviceVersion(int expected);
  // Writes the parameter block of `imageVersion` with its check byte (image[0..N]) between
  // the write prologue and epilogue, then makes sure address 0 kept its value. Fills the
  // result (Verified or Failed), the journal and the rewrite of address 0.
  void WriteParameterBlock(const ImageBytes& image, int imageVersion, WriteOutcome& out);
  void SendWritePrologue();
  void SendEraseEpilogue();
  ResetOutcome Reset();

  // Fixed pauses of the sequences.
  using ms = std::chrono::milliseconds;
  static constexpr ms kWakeUpPause{64};  // after the wake-up byte
  static constexpr ms kWritePause{2};    // before a write request or read-back of a run
  static constexpr ms kResetPause{10};   // before the reset's first byte
  static constexpr int kEraseRetryBudget = 10;
  static constexpr int kWriteRetryBudget = 3;

 private:
  bool SendRaw(std::initializer_list<int> bytes);
  RangeRead ReadRange(int start, int count, bool showProgress);
  bool GuardAddressZero(const ImageBytes& image, WriteOutcome& out);

  FrameExchange& link_;
  OperationProgress& progress_;
};

}  // namespace talvena
