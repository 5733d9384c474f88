#pragma once
// The controller's side of the line, on a pseudo-terminal, served by a thread of its own.
//
// It echoes every request byte and answers the read, write, version and revision requests from
// a 256-byte memory that holds a valid image for the version it plays, takes the raw command
// bytes (0x00, and 0x08 followed by 0x89 / 0x88 / 0x8A) without echo or answer, and sends
// diagnostic frames of its own between requests. Named fault modes let tests play a broken
// line or controller.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/PseudoTerminal.h"
#include "sim/ReplayFile.h"

namespace talvena::sim {

struct SimOptions {
  int versionCode = '7';       // answer to 'V', and the layout of the memory image
  int revision = 17;           // answer to 'R'
  bool wireTime = false;       // every byte on the wire takes 10/19200 s, both ways
  bool frames = true;          // unsolicited diagnostic frames
  int frameMs = 200;           // period of the diagnostic frames
  int modules = 4;             // battery modules reported, 1..15
  bool silent = false;         // answers nothing at all ("cable pulled")
  bool wrongCheck = false;     // the parameter block's check byte is wrong
  double dropRate = 0.0;       // share of sent bytes that are lost, 0..1
  double corruptRate = 0.0;    // share of sent bytes that arrive changed, 0..1
  uint32_t seed = 1;           // for the drop and corruption choices
  int versionDelayMs = 0;      // the answer to 'V' comes this much after its echo
  bool echoOnly = false;       // echoes every request byte but never answers
  bool keepTranscript = true;  // off for long runs: the transcript grows with every byte
  // A memory cell that does not hold what is written: the write of this address is answered
  // with the value sent, as a good one is, but the cell keeps it with bit 0 inverted. -1: none.
  int badCell = -1;
  // A cell whose reads answer a different value every time, so that no two readings agree.
  // -1: none.
  int unstableCell = -1;
  // Recorded records to play instead of the generated ones, at the recorded pace times
  // replaySpeed from the terminal's first request on; no frames after the last. Each record
  // sets the version, the revision and the memory bytes it was recorded with (the first one
  // from the start on).
  std::vector<ReplayFrame> replay;
  double replaySpeed = 1.0;
};

// Body length and frame check as the terminal expects them.
int SimDiagBodyLength(int versionCode, uint8_t startByte);

// The memory image the simulator starts with for a version code (see ControllerMemory.cpp).
std::array<uint8_t, 256> DefaultControllerMemory(int versionCode, bool wrongCheck = false);
// Parameter block length of a version code: 30 below '6', 37 for '6', 44 from '7' on.
int SimParamBlockLength(int versionCode);

class ControllerSimulator {
 public:
  struct WireByte {
    int64_t us;         // steady-clock microseconds (the clock of core/Clock.h's TickUs)
    bool fromTerminal;  // received from the terminal, else sent by the simulator
    uint8_t byte;
  };

  explicit ControllerSimulator(SimOptions options = {});
  ~ControllerSimulator();
  ControllerSimulator(const ControllerSimulator&) = delete;
  ControllerSimulator& operator=(const ControllerSimulator&) = delete;

  // Creates the pseudo-terminal and starts serving it. false (reason in *error) on failure.
  bool Start(std::string* error = nullptr);
  // Stops serving and closes the master: the terminal's side sees a hang-up.
  void Stop();
  // The path the terminal opens.
  const std::string& Path() const { return pty_.slavePath(); }

  // Run-time faults.
  void SetSilent(bool on);  // "cable pulled" / "plugged back"
  void SetEchoOnly(bool on);
  void SetVersionDelayMs(int ms);
  void SetFrames(bool on);
  void SetVersionCode(int code);  // the memory image stays as it is
  void SetBadCell(int address);   // see SimOptions::badCell
  // Falls silent once this many bytes were received since the last ClearTranscript (counted
  // like WaitForReceived): later bytes are recorded but not heard. SIZE_MAX: never.
  // SetSilent(false) lifts it.
  void SetSilentAfter(size_t receivedBytes);
  // After `skip` more request frames that start with `requestByte`, the echo of the next
  // `count` such frames' first byte is lost; the controller still takes the byte and waits
  // for the rest of the frame.
  void DropEchoes(uint8_t requestByte, int count, int skip = 0);
  // The next `count` answers to reads of `address` arrive changed, each one differently.
  void GlitchReads(int address, int count);

  // Memory.
  std::array<uint8_t, 256> Memory() const;
  uint8_t MemoryByte(int address) const;
  void SetMemoryByte(int address, uint8_t value);
  void SetMemory(const std::array<uint8_t, 256>& memory);

  // Everything received and sent, in order, with time stamps.
  std::vector<WireByte> Transcript() const;
  std::vector<uint8_t> Received() const;
  std::vector<uint8_t> Sent() const;
  void ClearTranscript();
  // Waits until at least n bytes were received since the last ClearTranscript.
  bool WaitForReceived(size_t n, int timeoutMs) const;
  int FramesSent() const { return framesSent_.load(); }
  // Recorded records played so far; all of them once it equals replay.size().
  int ReplayedFrames() const { return replayed_.load(); }

 private:
  struct Timed {
    int64_t dueUs;
    uint8_t byte;
  };
  enum class Expect { Command, ReadAddress, WriteAddress, WriteValue, WriteCheck, RawCommand };

  void Run();
  void Handle(uint8_t byte, int64_t nowUs);
  void Queue(uint8_t byte, int64_t earliestUs);
  void QueueFrame(int64_t nowUs);
  void QueueReplayFrame(int64_t nowUs);
  void TakeReplayContext(const ReplayFrame& frame);
  int64_t NextFrameDueUs() const;
  void SendDue(int64_t nowUs);
  void Wake();

  SimOptions options_;
  PseudoTerminal pty_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wakeFd_ = -1;

  mutable std::mutex mu_;
  mutable std::condition_variable received_;
  std::array<uint8_t, 256> memory_{};
  std::vector<WireByte> transcript_;
  size_t receivedCount_ = 0;
  std::vector<Timed> input_;     // received, not yet handled (wire time)
  std::vector<Timed> output_;    // to send, in order
  int64_t lineFreeUs_ = 0;       // when the last queued byte has left
  int64_t inputLineFreeUs_ = 0;  // when the last received byte has arrived
  int64_t lastRxUs_ = 0;
  int64_t servicePauseUntilUs_ = 0;  // no diagnostic frames before this time
  int64_t frameStartUs_ = 0;         // last byte of the request frame in progress
  int64_t nextFrameUs_ = 0;
  Expect expect_ = Expect::Command;
  uint8_t address_ = 0;
  uint8_t value_ = 0;
  uint32_t frameCount_ = 0;
  size_t silentAfter_ = SIZE_MAX;
  bool deaf_ = false;  // silentAfter_ reached
  uint8_t dropEchoByte_ = 0;
  int dropEchoCount_ = 0;
  int dropEchoSkip_ = 0;
  int glitchAddress_ = -1;
  int glitchCount_ = 0;
  uint8_t glitchMask_ = 0;
  std::mt19937 rng_;
  std::atomic<int> framesSent_{0};
  size_t replayNext_ = 0;
  int64_t replayStartUs_ = -1;  // the terminal's first request; -1 before it
  std::atomic<int> replayed_{0};
};

}  // namespace talvena::sim
