#include "protocol/ControllerOps.h"

#include <array>

#include "core/Clock.h"
#include "diag/DiagDisplay.h"
#include "diag/StatusReport.h"
#include "output/EventLog.h"
#include "params/ParameterFiles.h"
#include "params/Parameters.h"
#include "protocol/FrameExchange.h"
#include "serial/Comm.h"

namespace talvena {
namespace {

constexpr const char* kTransferError = "\nFehler bei der Übertragung";
constexpr const char* kTransferRetry = "\nFehler bei der Übertragung - bitte um Wiederholung";

}  // namespace

ControllerOps::ControllerOps(FrameExchange& link, SerialPort& port, TerminalState& state,
                             Parameters& params, ParameterFiles& files, EventLog& log,
                             DiagDisplay& diag, std::vector<std::string>& statusReport,
                             UserInterface& ui)
    : link_(link),
      port_(port),
      state_(state),
      params_(params),
      files_(files),
      log_(log),
      diag_(diag),
      statusReport_(statusReport),
      ui_(ui) {}

void ControllerOps::SendRaw(std::initializer_list<int> bytes) {
  for (int b : bytes) port_.WriteByte(static_cast<uint8_t>(b));
}

void ControllerOps::WakeUp() {
  SendRaw({0x00});
  SleepMs(kWakeUpPauseMs);
}

void ControllerOps::RefreshStatus() {
  diag_.RefreshStatus();
  ui_.RepaintDiagnostics();
}

void ControllerOps::BuildStatusReport() {
  statusReport_ =
      talvena::BuildStatusReport(params_.image, state_.chargerMode, state_.controllerRevision);
  ui_.RepaintStatusReport();
}

int ControllerOps::ReadImageRange(int start, int count) {
  link_.commErrors = 0;
  ui_.SetTimerEnabled(false);
  link_.ShowProgress(count, "Lesen");
  // Read into scratch memory so that a failed read cannot leave unconfirmed bytes behind.
  std::array<uint8_t, kImageSize> scratch{};
  const int r = link_.ReadControllerBlock(scratch.data(), start, count);
  ui_.HideProgress();
  ui_.SetTimerEnabled(true);
  const bool ok = link_.commErrors == 0 && r == kBlockRead;
  // On a failure the bytes before the failing address were confirmed by two readings.
  const int taken = ok ? count : link_.blockIndex;
  for (int i = 0; i < taken; ++i) params_.image[(start + i) & 0xFF] = scratch[i];
  return ok ? 0 : 2;
}

void ControllerOps::WriteImageRange(int start, int count, const std::string& caption) {
  link_.ShowProgress(count, caption);
  for (int i = 0; i < count;) {
    const int a = (start + i) & 0xFF;
    const int v = params_.image[a];
    link_.txFrame[0] = 0x42;
    link_.txFrame[1] = static_cast<uint8_t>(a);
    link_.txFrame[2] = static_cast<uint8_t>(v);
    link_.txFrame[3] = static_cast<uint8_t>(a ^ v);
    if (link_.TransferFrame(4) != v) {
      // Not accepted: the same address again, up to the budget.
      if (++link_.commErrors > kWriteRetryBudget) break;
      continue;
    }
    if (link_.commErrors > kWriteRetryBudget) break;
    SleepMs(kWritePauseMs);
    link_.txFrame[0] = 0x20;
    link_.txFrame[1] = static_cast<uint8_t>(a);
    if (link_.TransferFrame(2) != v) {
      link_.commErrors = 2;
      break;
    }
    if (i % 4 == 0) ui_.SetProgressPosition(i);
    ++i;
  }
  ui_.HideProgress();
}

void ControllerOps::ClearControllerRange(int start, int count) {
  for (int i = 0; i < count; ++i) params_.image[(start + i) & 0xFF] = 0;
  link_.ShowProgress(count, "Löschen");
  int retries = 0;
  int lastFailed = 0;
  for (uint8_t i = 0; i < count;) {
    const int a = (start + i) & 0xFF;
    bool failed = false;
    const int v = link_.ReadControllerByte(a);
    if (link_.commErrors != 0) {
      failed = true;
    } else if (v != 0) {  // a counter that already reads 0 is not written
      SleepMs(kWritePauseMs);
      link_.txFrame[0] = 0x42;
      link_.txFrame[1] = static_cast<uint8_t>(a);
      link_.txFrame[2] = 0;
      link_.txFrame[3] = static_cast<uint8_t>(a);
      if (link_.TransferFrame(4) != 0 || link_.commErrors != 0) {
        failed = true;
      } else {
        SleepMs(kWritePauseMs);
        const int w = link_.ReadControllerByte(a);
        failed = w != 0 || link_.commErrors != 0;
      }
    }
    if (failed) {
      lastFailed = i;
      ++retries;
    }
    if (retries > kEraseRetryBudget) break;
    if (i % 4 == 0) ui_.SetProgressPosition(i);
    if (!failed) ++i;
  }
  ui_.HideProgress();
  if (retries > 0) ui_.MessageBox(kTransferRetry);

  // The counters lie next to nothing but the serial number's high byte must never change.
  SleepMs(kWritePauseMs);
  const int hb = link_.ReadControllerByte(0);
  const int serialHigh = (params_.image.serialNumber >> 8) & 0xFF;
  if (hb != serialHigh || link_.commErrors != 0) {
    params_.image[0] = static_cast<uint8_t>(serialHigh);
    WriteImageRange(0, 1, "Serial update");
    ui_.MessageBox("Serial Error" + std::to_string(lastFailed));
  }
}

// The three zero bytes after a failed attempt complete a write request whose first byte the
// controller took but whose echo was lost: "write 0 to address 0", the serial number's high
// byte. The transfer's own retry hides this, so once the run is over address 0 is read again
// and, when it lost its value, written again, before the epilogue closes the run.
void ControllerOps::GuardAddressZero() {
  const int failures = link_.commErrors;
  SleepMs(kWritePauseMs);
  const int b0 = link_.ReadControllerByte(0);
  const int readErrors = link_.commErrors;
  link_.commErrors = 0;
  if (readErrors == 1) {
    // No answer: a controller that has gone cannot be written either; the write is
    // reported as failed, since address 0 could not be checked.
    link_.commErrors = 1;
  } else if (readErrors != 0 || b0 != params_.image[0]) {
    WriteImageRange(0, 1, "Schreiben");  // with a retry budget of its own
  }
  link_.commErrors += failures;
}

void ControllerOps::Readdatafromcontroller1Click() {
  if (!files_.CheckLoadPar()) return;
  ParameterImage& image = params_.image;
  WakeUp();
  const int n = ParamBlockLength(state_.paramVersion);
  std::string logText = "Parameters read";
  if (ReadImageRange(0, n + 1) != 0) {
    image.paramsLoaded = 0;
    ui_.Beep();
    ui_.MessageBox(kTransferError);
    ui_.ShowPage(Page::Diagnostics);
    logText += " (failed)";
  } else {
    image.imageVersion = state_.paramVersion;
    const bool checkValid = BlockCheckValid(image);
    if (checkValid || state_.AccessLevel >= 5) {
      image.paramsLoaded = 1;
      image.paramsModified = 0;
      ui_.ShowPage(Page::Parameters);
      params_.RecalcVoltageMultiplicator();
      image[kVersionByte] = static_cast<uint8_t>(state_.paramVersion);
    } else {
      image.paramsLoaded = 0;
    }
    if (!checkValid) {
      ui_.Beep();
      ui_.MessageBox("\nFalsche Kontrollsumme der Parameter");
      ui_.ShowPage(Page::Diagnostics);
      logText += image.paramsLoaded ? " (check byte wrong)" : " (failed)";
    }
  }
  image.serialNumber = image.SerialFromBytes();
  log_.LogEvent(logText, state_.userNumber, image.serialNumber);
  image.imageVersion = state_.paramVersion;

  statisticsResult = -1;
  if (state_.paramVersion >= '6') {
    for (int i = kStatisticsStart; i <= 146; ++i) image[i] = 0;
    statisticsResult = ReadImageRange(kStatisticsStart, kStatisticsLength);
    if (statisticsResult != 0) ui_.MessageBox(kTransferError);
    RefreshStatus();
    BuildStatusReport();
  }
  ui_.UpdateControls();
  params_.grid.FillParameterNames();
  params_.grid.DiagTableChange();
  ui_.RepaintParameters();
  state_.openDialogFileName = "Untitled";
  state_.saveDialogFileName = "Untitled";
  ui_.UpdateTitle();
}

void ControllerOps::Writedatatocontroller1Click() {
  ParameterImage& image = params_.image;
  WakeUp();
  link_.commErrors = 0;
  int d = link_.RequestVersion();
  if (link_.commErrors != 0 || d != image.imageVersion) {
    // One answer lost or garbled on the line is no mismatch: ask again as the polling cycle
    // does, until two answers in a row agree. Without such answers the transfer failed.
    int last = 0;
    ConfirmVersionAnswer(last, link_.commErrors == 0, d);
    d = link_.RequestConfirmedVersion(FrameExchange::kVersionRequests - 1, last);
    if (d == 0) {
      ui_.MessageBox(kTransferError);
      return;
    }
    if (d != image.imageVersion) {
      ui_.MessageBox(kTransferError, "Device V" + std::to_string(d - 50) + " Parameter V" +
                                         std::to_string(image.imageVersion - 50));
      return;
    }
  }
  link_.commErrors = 0;
  const int n = ParamBlockLength(image.imageVersion);
  if (state_.AccessLevel < 100) {
    // Below level 100 the controller keeps its own serial number. Without a good reading
    // of it nothing is written: bytes not read correctly must never reach the controller.
    const uint8_t keep0 = image[0];
    const uint8_t keep1 = image[1];
    if (ReadImageRange(0, 2) != 0) {
      image[0] = keep0;
      image[1] = keep1;
      ui_.MessageBox(kTransferError);
      return;
    }
  }
  StoreBlockCheck(image);
  SendRaw({0x08, 0x89});
  WriteImageRange(0, n + 1, "Schreiben");
  GuardAddressZero();
  SendRaw({0x08, 0x88});
  log_.LogEvent("Parameters written: " + image.currentFileName, state_.userNumber,
                image.SerialFromBytes());
  if (link_.commErrors != 0) ui_.MessageBox(kTransferRetry);
  RefreshStatus();
}

void ControllerOps::Eraseerrorcounters1Click() {
  ParameterImage& image = params_.image;
  WakeUp();
  link_.commErrors = 0;
  std::array<uint8_t, 2> serial{};
  const int r = link_.ReadControllerBlock(serial.data(), 0, 2);
  if (link_.commErrors != 0 || r != kBlockRead) {
    ui_.MessageBox(kTransferError);
  } else {
    image[0] = serial[0];
    image[1] = serial[1];
    image.serialNumber = image.SerialFromBytes();
    SendRaw({0x08, 0x89});
    ClearControllerRange(kCounterStart, kCounterLength);
    SendRaw({0x08, 0x8A});
  }
  BuildStatusReport();
}

void ControllerOps::Reser1Click() {
  SleepMs(10);
  port_.WriteByte(0x08);
  SleepMs(2);
  port_.WriteByte(0x88);
}

}  // namespace talvena
