#pragma once
// What the controller operations did, as data: the range operations and the steps of the
// read, write, erase and reset sequences return these, and the command layer turns them
// into what the person sees. They also carry what a record of the service needs: the bytes
// as read, the journal of a write per address, the serial number.

#include <cstdint>
#include <optional>
#include <vector>

#include "params/ParameterImage.h"

namespace talvena {

// A range of controller addresses, each read twice.
struct RangeRead {
  int start = 0;
  int count = 0;
  bool ok = false;
  // Where it stopped when not ok: the address whose second reading failed, or whose two
  // readings differed.
  int failedAddress = -1;
  bool readingsDiffered = false;
  // The bytes confirmed by two equal readings, from `start` on: all `count` when ok, those
  // before the failed address otherwise.
  std::vector<uint8_t> bytes;

  // Puts the confirmed bytes at their addresses (wrapping after 255).
  void CopyTo(ImageBytes& image) const {
    for (size_t i = 0; i < bytes.size(); ++i)
      image[static_cast<size_t>((start + static_cast<int>(i)) & 0xFF)] = bytes[i];
  }
};

// One address of a write, as it went.
struct WriteStep {
  int address = 0;
  int value = 0;
  int attempts = 0;   // write requests sent for it
  int readBack = -1;  // the read-back's answer; -1 when no read-back was made
  bool verified = false;
  bool operator==(const WriteStep&) const = default;
};

// A range of image bytes written to the controller, each verified by a read-back.
struct RangeWrite {
  int start = 0;
  int count = 0;
  bool ok = false;         // every address written and read back as written
  int failedAddress = -1;  // where it stopped when not ok
  std::vector<WriteStep> journal;
};

// A range of controller addresses set to zero (the error counters).
struct RangeClear {
  int start = 0;
  int count = 0;
  int retries = 0;           // failed attempts, over all addresses
  int lastFailed = 0;        // index within the range of the last byte that needed a retry
  bool budgetSpent = false;  // the retries ran out before the end of the range
};

// The guard of the serial number's high byte after an erase.
struct SerialGuard {
  bool rewritten = false;  // the controller's high byte was not the set's: written back
  int highByteRead = -1;   // what address 0 read (-1: the read failed)
  RangeWrite write;        // the write-back, when rewritten
};

// "Read data from controller".
struct ReadOutcome {
  enum class Result {
    Ok,              // the block read with a right check byte
    Cancelled,       // the person kept the unsaved edits
    TransferFailed,  // the block could not be read (parameters.failedAddress)
    CheckByteWrong,  // read, but the check byte is wrong
  };
  Result result = Result::Cancelled;
  bool loaded = false;   // the set became the terminal's (a wrong check byte is kept at level 5)
  int version = 0;       // the parameter version it was read for
  RangeRead parameters;  // the block and its check byte
  std::optional<RangeRead> statistics;  // versions '6' and '7'
  ImageBytes image{};                   // the image as it stands after the read
  int serialNumber = 0;

  bool StatisticsFailed() const { return statistics && !statistics->ok; }
};

// "Write data to controller".
struct WriteOutcome {
  enum class Result {
    Verified,          // every byte written and read back
    Failed,            // a byte failed (failedAddress): the controller is partly written
    VersionMismatch,   // the controller runs another version: nothing written
    NoVersionAnswer,   // the controller did not confirm its version: nothing written
    SerialReadFailed,  // its serial number could not be read: nothing written
    Declined,          // the person did not confirm it: nothing written
  };
  enum class SerialAction { None, ControllerKept, ImageWritten };
  Result result = Result::NoVersionAnswer;
  int deviceVersion = 0;  // the controller's confirmed version; 0 when none
  int imageVersion = 0;
  SerialAction serial = SerialAction::None;
  int failedAddress = -1;
  // Address 0 lost its value on the way (a write frame completed by the zero bytes after a
  // failed attempt) and was written again before the run was closed.
  bool addressZeroRewritten = false;
  // Every write request's address, in order, the rewrite of address 0 included.
  std::vector<WriteStep> journal;
  int serialNumber = 0;  // the serial number in the bytes written

  bool Written() const { return result == Result::Verified || result == Result::Failed; }
};

// "Erase error counters".
struct EraseOutcome {
  enum class Result {
    Erased,            // every counter reads 0
    SerialReadFailed,  // the serial number could not be read: nothing erased
    RetriesNeeded,     // done, but some counter needed another try
    BudgetSpent,       // the retries ran out: counters partly erased
    Declined,          // the person did not confirm it: nothing erased
  };
  Result result = Result::SerialReadFailed;
  int serialNumber = 0;
  RangeClear counters;
  std::optional<SerialGuard> serialGuard;
};

// "Reset".
struct ResetOutcome {
  bool sent = false;      // both command bytes went out
  bool declined = false;  // the person did not confirm it: nothing sent
};

}  // namespace talvena
