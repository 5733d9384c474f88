#pragma once
// The controller's byte protocol: echo-checked request frames with one answer byte, and the
// diagnostic frames the controller sends on its own.
//
// A request is written byte by byte; every byte must come back (the echo) before the next one
// goes out, and after the last echo the controller sends one answer byte. Failed transfers are
// retried here and then reported through commErrors, which the caller owns: it sets it to 0
// before an operation and treats any non-zero value afterwards as a failure.

#include <chrono>
#include <cstdint>
#include <string>

#include "core/Clock.h"
#include "core/TerminalState.h"
#include "serial/ByteLine.h"

namespace talvena {

// Request and command bytes.
inline constexpr uint8_t kReadRequest = 0x20;
inline constexpr uint8_t kWriteRequest = 0x42;     // 'B'
inline constexpr uint8_t kVersionRequest = 0x56;   // 'V'
inline constexpr uint8_t kRevisionRequest = 0x52;  // 'R'
inline constexpr uint8_t kWakeUpByte = 0x00;
inline constexpr uint8_t kCommandPrefix = 0x08;
inline constexpr uint8_t kWritePrologue = 0x89;  // after 0x08: a run of writes follows
inline constexpr uint8_t kWriteEpilogue = 0x88;  // after 0x08: end of the writes; also reset
inline constexpr uint8_t kEraseEpilogue = 0x8A;  // after 0x08: end of a counter erase
// Start bytes of the diagnostic frames.
inline constexpr uint8_t kDiagStart = 0x87;
inline constexpr uint8_t kDiagStartChecked = 0x88;

// The version rule of the line: a code counts only when two answers to 'V' in a row agree.
// Takes one answer (`answered` false when the request went unanswered) with the answer before
// it in `last`, and returns the code it confirms, or 0. An unanswered request and an answer
// below 2 start over (`last` = 0); any other answer is kept in `last` for the next one.
int ConfirmVersionAnswer(int& last, bool answered, int answer);

// Results of ReadControllerBlock.
inline constexpr int kBlockFailed = 0;    // the second reading of an address failed
inline constexpr int kBlockRead = 1;      // every byte read and confirmed
inline constexpr int kBlockMismatch = 2;  // two readings of one address differed

// What the frame layer tells while it works: how far a block read has come (for the progress
// bar), and that the body of a diagnostic frame was read (the activity mark is emptied while
// frames come).
class FrameEvents {
 public:
  virtual ~FrameEvents() = default;
  // ReadControllerBlock has reached index `index` of its block (every fourth index).
  virtual void BlockPosition(int index) = 0;
  // The body of a diagnostic frame was read, whether or not it passes its check.
  virtual void FrameBodyRead() = 0;
};

class FrameExchange {
 public:
  using ms = std::chrono::milliseconds;
  static constexpr int kMaxFrame = 10;
  static constexpr int kAttempts = 4;            // TransferFrame
  static constexpr ms kWritePacing{60};          // after every byte of a write frame, old firmware
  static constexpr int kLastPacedRevision = 14;  // revisions up to this one (and 0) need pacing
  static constexpr ms kOncePacing{3};            // TransferFrameOnce, after every byte
  static constexpr ms kAnswerWindowOnce{100};    // TransferFrameOnce: answer wait in all
  static constexpr ms kAfterResetBytes{32};      // after the 00 00 00 of a failed attempt
  static constexpr ms kBetweenAttempts{100};
  static constexpr ms kBetweenReadings{1};  // between the two readings of an address
  static constexpr ms kProgressPause{1};    // every fourth address of a block
  static constexpr int kProgressEvery = 4;
  static constexpr ms kBeforeRevision{60};
  static constexpr ms kJunkPause{1};  // per skipped byte between diagnostic frames
  // Version requests that one confirmation may take: two agreeing answers, with room for a
  // few lost or garbled ones on a noisy line.
  static constexpr int kVersionRequests = 6;
  // One poll drains at most this many bytes, so that a line that never falls silent (a
  // wrong device, a stuck transmitter) cannot hold the terminal in the receiver for good.
  static constexpr int kMaxReceiveBytes = 1024;

  // Every byte goes over `line`, and every pause and wait runs on line.clock().
  FrameExchange(ByteLine& line, TerminalState& state, FrameEvents& events);

  // Frame to send: the caller fills bytes 0..n-1 and calls a transfer with length n.
  uint8_t txFrame[kMaxFrame] = {};
  // Failed transfers since the caller last set it to 0.
  int commErrors = 0;
  // Body of the last valid diagnostic frame (14, 16 or 17 bytes used) and its length.
  uint8_t diagRecord[32] = {};
  int diagRecordLength = 0;
  // 1 once a complete, valid diagnostic frame is in diagRecord; the polling cycle clears it.
  uint8_t diagFrameReady = 0;
  // Index within the block at which the last ReadControllerBlock stopped (count on success).
  int blockIndex = 0;

  // Sends txFrame[0..n-1] (n = 1..10) with echo check and returns the answer byte 0..255.
  // Up to four attempts; after the fourth failure commErrors is raised by 1 and 0 returned.
  int TransferFrame(int n);
  // One attempt with a longer answer window (about 100 ms), for the version request. Returns
  // the answer, or 0 with commErrors set to 1.
  int TransferFrameOnce(int n);
  // The byte at a controller address, read twice. commErrors: 0 = confirmed, 1 = a transfer
  // failed, 2 = the two readings differed. Returns the first reading.
  int ReadControllerByte(int address);
  // Reads count addresses from start on (wrapping after 255) into dest[0..count-1], each twice.
  // Returns kBlockRead (1), kBlockMismatch (2, dest[blockIndex] holds the first reading) or
  // kBlockFailed (0, the second reading of address blockIndex failed). Tells BlockPosition.
  int ReadControllerBlock(uint8_t* dest, int start, int count);
  // Answer to 'V' (version code '3'..'7' from a working controller); commErrors tells failure.
  int RequestVersion();
  // Asks for the version up to `requests` times, until two answers in a row agree by
  // ConfirmVersionAnswer, starting from `last`. Returns the confirmed code, or 0 when none was
  // (`last` then tells: 0 when the last request went unanswered, else answers that differed).
  int RequestConfirmedVersion(int requests, int& last);
  // Answer to 'R' (firmware revision); commErrors tells failure.
  int RequestRevision();

  // Collects the diagnostic frames waiting in the input. Returns true when the input ran empty
  // (frames stored on the way set diagFrameReady), false when the poll must be abandoned: a
  // frame cut short or failing its check. A bad frame changes neither diagRecord nor
  // diagFrameReady.
  bool ReceiveDiagFrames();
  // Body length of a diagnostic frame: 14 below version '4', else 16 (0x87) or 17 (0x88).
  static int DiagBodyLength(int paramVersion, uint8_t startByte);
  // The check of a complete body: 16 bytes must not end in 0; 17 bytes end in the 8-bit sum of
  // 0x88 and the 16 bytes before; 14 bytes have no check.
  static bool DiagBodyValid(const uint8_t* body, int length);

  // A fixed pause of a sequence, on the line's clock.
  void Pause(std::chrono::milliseconds d);
  // The clock the line waits on.
  Clock& clock() { return line.clock(); }

  ByteLine& line;
  TerminalState& state;
  FrameEvents& events;

 private:
  void FailedAttempt();
};

}  // namespace talvena
