/*
 * Runs the read, write, erase and reset commands against the controller on the shared Terminal.
 * Each wakes the controller, moves bytes between it and the parameter image, records the bytes
 * confirmed into the mirror, reports problems through the user interface and returns an outcome.
 * The Click methods wrap the work with history calls and, when a guard is set, its confirmation,
 * while the Sequence methods do the transfer.
 */
#include "session/ControllerCommands.h"

#include "session/Terminal.h"

namespace talvena {
namespace {

constexpr const char* kTransferError = "\nFehler bei der Übertragung";
constexpr const char* kTransferRetry = "\nFehler bei der Übertragung - bitte um Wiederholung";

}  // namespace

ReadOutcome ControllerCommands::Readdatafromcontroller1Click() {
  ReadOutcome out;
  // When CheckLoadPar refuses, a default outcome is returned and the controller is never
  // contacted.
  if (!t_.files.CheckLoadPar()) return out;
  ParameterImage& image = t_.image;
  UserInterface& ui = t_.ui;
  const int version = t_.state.paramVersion;
  out.version = version;

  t_.ops.WakeUp();
  out.parameters = t_.ops.ReadParameterBlock(version);
  // Only bytes confirmed by two equal readings reach the image.
  out.parameters.CopyTo(image.bytes);
  t_.mirror.Take(out.parameters.start, out.parameters.bytes);
  std::string logText = "Parameters read";
  if (!out.parameters.ok) {
    out.result = ReadOutcome::Result::TransferFailed;
    image.paramsLoaded = 0;
    ui.Beep();
    ui.MessageBox(kTransferError);
    ui.ShowPage(Page::Diagnostics);
    logText += " (failed)";
  } else {
    image.imageVersion = version;
    const bool checkValid = BlockCheckValid(image);
    out.result = checkValid ? ReadOutcome::Result::Ok : ReadOutcome::Result::CheckByteWrong;
    // From access level 5 upward, an image with a wrong check byte is still loaded, though the
    // result stays CheckByteWrong.
    if (checkValid || t_.state.AccessLevel >= 5) {
      image.paramsLoaded = 1;
      image.paramsModified = 0;
      ui.ShowPage(Page::Parameters);
      t_.RecalcVoltageMultiplicator();
      image[kVersionByte] = static_cast<uint8_t>(version);
    } else {
      image.paramsLoaded = 0;
    }
    if (!checkValid) {
      ui.Beep();
      ui.MessageBox("\nFalsche Kontrollsumme der Parameter");
      ui.ShowPage(Page::Diagnostics);
      logText += image.paramsLoaded ? " (check byte wrong)" : " (failed)";
    }
  }
  image.serialNumber = image.SerialFromBytes();
  t_.log.LogEvent(logText, t_.state.userNumber, image.serialNumber);
  image.imageVersion = version;

  // The version is compared as a character code. The statistics range up to byte 146 inclusive is
  // zeroed first, so bytes the read does not confirm stay 0.
  if (version >= '6') {
    for (int i = kStatisticsStart; i <= 146; ++i) image[i] = 0;
    out.statistics = t_.ops.ReadStatistics();
    out.statistics->CopyTo(image.bytes);
    t_.mirror.Take(out.statistics->start, out.statistics->bytes);
    if (!out.statistics->ok) ui.MessageBox(kTransferError);
    t_.RefreshStatus();
    t_.BuildStatusReport();
  }
  ui.UpdateControls();
  t_.grid.FillParameterNames();
  t_.parameters.DiagTableChange();
  ui.RepaintParameters();
  // A freshly read image belongs to no file, so both dialog names start over.
  t_.state.openDialogFileName = "Untitled";
  t_.state.saveDialogFileName = "Untitled";
  ui.UpdateTitle();

  out.loaded = image.paramsLoaded == 1;
  out.image = image.bytes;
  out.serialNumber = image.serialNumber;
  t_.history.AfterRead(out);
  return out;
}

WriteOutcome ControllerCommands::Writedatatocontroller1Click() {
  t_.history.BeforeWrite();
  // BeforeWrite is recorded even when the guard declines; the declined outcome still carries the
  // image version.
  if (guard && !guard->ConfirmWrite()) {
    WriteOutcome declined;
    declined.result = WriteOutcome::Result::Declined;
    declined.imageVersion = t_.image.imageVersion;
    return declined;
  }
  const WriteOutcome out = WriteSequence();
  t_.history.AfterWrite(out);
  // History sees the sequence's own outcome, while a set guard decides what is returned.
  return guard ? guard->AfterWrite(out) : out;
}

WriteOutcome ControllerCommands::WriteSequence() {
  WriteOutcome out;
  ParameterImage& image = t_.image;
  UserInterface& ui = t_.ui;
  out.imageVersion = image.imageVersion;

  t_.ops.WakeUp();
  // Without two agreeing answers the transfer failed; a confirmed other version is named.
  out.deviceVersion = t_.ops.ConfirmDeviceVersion(image.imageVersion);
  if (out.deviceVersion == 0) {
    out.result = WriteOutcome::Result::NoVersionAnswer;
    ui.MessageBox(kTransferError);
    return out;
  }
  if (out.deviceVersion != image.imageVersion) {
    out.result = WriteOutcome::Result::VersionMismatch;
    // Version codes are shown minus 50, so a code of 54 appears as V4.
    ui.MessageBox(kTransferError, "Device V" + std::to_string(out.deviceVersion - 50) +
                                      " Parameter V" + std::to_string(image.imageVersion - 50));
    return out;
  }
  if (t_.state.AccessLevel < 100) {
    // Below level 100 the controller keeps its own serial number. Without a good reading
    // of it nothing is written: bytes not read correctly must never reach the controller.
    const RangeRead serial = t_.ops.ReadImageRange(0, 2);
    if (!serial.ok) {
      out.result = WriteOutcome::Result::SerialReadFailed;
      ui.MessageBox(kTransferError);
      return out;
    }
    // Copying the controller's serial bytes into the image means the block write sends them back
    // unchanged.
    serial.CopyTo(image.bytes);
    t_.mirror.Take(serial.start, serial.bytes);
    out.serial = WriteOutcome::SerialAction::ControllerKept;
  } else {
    out.serial = WriteOutcome::SerialAction::ImageWritten;
  }
  // The check byte is stored after the serial bytes are copied in, so it covers exactly the bytes
  // written.
  StoreBlockCheck(image);
  t_.ops.WriteParameterBlock(image.bytes, image.imageVersion, out);
  t_.mirror.TakeVerified(out.journal);
  t_.RecalcVoltageMultiplicator();
  t_.log.LogEvent("Parameters written: " + image.currentFileName, t_.state.userNumber,
                  image.SerialFromBytes());
  if (out.result == WriteOutcome::Result::Failed) ui.MessageBox(kTransferRetry);
  t_.RefreshStatus();
  return out;
}

EraseOutcome ControllerCommands::Eraseerrorcounters1Click() {
  t_.history.BeforeErase();
  if (guard && !guard->ConfirmErase()) {
    EraseOutcome declined;
    declined.result = EraseOutcome::Result::Declined;
    return declined;
  }
  const EraseOutcome out = EraseSequence();
  t_.history.AfterErase(out);
  return out;
}

EraseOutcome ControllerCommands::EraseSequence() {
  EraseOutcome out;
  ParameterImage& image = t_.image;
  UserInterface& ui = t_.ui;
  t_.ops.WakeUp();
  const RangeRead serial = t_.ops.ReadBlock(0, 2);
  // Without a good reading of the serial bytes, nothing is erased.
  if (!serial.ok) {
    out.result = EraseOutcome::Result::SerialReadFailed;
    ui.MessageBox(kTransferError);
  } else {
    serial.CopyTo(image.bytes);
    t_.mirror.Take(serial.start, serial.bytes);
    image.serialNumber = image.SerialFromBytes();
    out.serialNumber = image.serialNumber;
    t_.ops.SendWritePrologue();
    for (int i = 0; i < kCounterLength; ++i) image[kCounterStart + i] = 0;
    out.counters = t_.ops.ClearControllerRange(kCounterStart, kCounterLength);
    // The cleared counter bytes are dropped from the mirror rather than marked as verified.
    t_.mirror.Forget(kCounterStart, kCounterLength);
    if (out.counters.retries > 0) ui.MessageBox(kTransferRetry);
    // Bits 8 to 15 of the serial number: 0x1234 gives 0x12.
    const int serialHigh = (image.serialNumber >> 8) & 0xFF;
    out.serialGuard = t_.ops.GuardSerialHighByte(serialHigh);
    if (out.serialGuard->rewritten) {
      image[0] = static_cast<uint8_t>(serialHigh);
      t_.mirror.TakeVerified(out.serialGuard->write.journal);
      ui.MessageBox("Serial Error" + std::to_string(out.counters.lastFailed));
    }
    t_.ops.SendEraseEpilogue();
    // A spent budget takes precedence over retries, and retries over a clean erase.
    out.result = out.counters.budgetSpent   ? EraseOutcome::Result::BudgetSpent
                 : out.counters.retries > 0 ? EraseOutcome::Result::RetriesNeeded
                                            : EraseOutcome::Result::Erased;
  }
  // Runs on both paths, after a failed serial read too.
  t_.BuildStatusReport();
  return out;
}

ResetOutcome ControllerCommands::Reser1Click() {
  // A declined reset sends nothing and skips the history call.
  if (guard && !guard->ConfirmReset()) return {.sent = false, .declined = true};
  const ResetOutcome out = t_.ops.Reset();
  t_.history.AfterReset();
  return out;
}

}  // namespace talvena
