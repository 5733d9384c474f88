#pragma once
// A serial line on virtual time, for exact tests of the frame layer's timing.
//
// The terminal's side is a ByteLine whose clock moves only when the terminal sleeps or waits:
// ReadByteWait on a silent line moves it by exactly the byte wait, and a byte that arrives at
// time t is seen by every read at or after t. The far end is a scripted controller that
// echoes every request byte and answers reads, writes, 'V' and 'R' from a small memory; a
// test changes its replies (lost, late, wrong) through a hook. Every byte that goes on the
// line, either way, is kept with its virtual time.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "serial/ByteLine.h"

namespace talvena::testing {

// Microseconds from 0 that move only by SleepUs.
class VirtualClock : public Clock {
 public:
  int64_t NowUs() override { return nowUs_; }
  void SleepUs(int64_t us) override {
    if (us > 0) nowUs_ += us;
  }

 private:
  int64_t nowUs_ = 0;
};

// One reply of the far end, before it goes on the line.
struct PeerReply {
  enum Kind { kEcho, kAnswer };
  Kind kind = kEcho;
  int frame = 0;        // request frames the far end took before this one
  uint8_t request = 0;  // first byte of the frame: 0x20, 0x42, 'V', 'R', or another byte
  int position = 0;     // an echo: which byte of the frame it returns (0 = the first)
  int address = -1;     // read and write frames, once their address is known
  uint8_t byte = 0;     // what goes out
  int64_t delayUs = 0;  // after the terminal's byte that it replies to
  bool lost = false;    // never arrives
};

// The controller at the far end.
struct ScriptedController {
  std::array<uint8_t, 256> memory{};
  int version = '7';          // answer to 'V'
  int revision = 17;          // answer to 'R'
  int64_t echoDelayUs = 0;    // an echo arrives this long after its byte
  int64_t answerDelayUs = 0;  // an answer arrives this long after the last echo of its frame
  bool silent = false;        // hears nothing, says nothing (cable pulled)
  // Sees every reply before it goes out and may change it: lose it, delay it, corrupt it.
  std::function<void(PeerReply&)> tamper;
};

class ScriptedLine : public ByteLine {
 public:
  struct WireByte {
    int64_t us;
    bool fromTerminal;
    uint8_t byte;
  };
  // A byte with its time, as tests compare them.
  using Stamped = std::pair<int64_t, int>;

  ScriptedController peer;

  int WriteByte(uint8_t byte) override;
  int ReadByteNow() override;
  int ReadByteWait() override;
  int FlushInput() override;
  Clock& clock() override { return clock_; }
  int64_t NowUs() { return clock_.NowUs(); }

  // Bytes the far end sends of its own accord (diagnostic frames, noise), arriving one after
  // the other at virtual time `us`.
  void SendAt(int64_t us, const std::vector<uint8_t>& bytes);
  // Bytes on the line that the terminal has not read yet, arrived or not.
  size_t Pending() const { return input_.size(); }

  // Every byte on the line in time order: the terminal's when it wrote them, the far end's
  // when they arrive (lost replies never arrive).
  std::vector<WireByte> Transcript() const;
  // The terminal's bytes with their times.
  std::vector<Stamped> Written() const;
  // The terminal's bytes, and the far end's.
  std::vector<uint8_t> Received() const;
  std::vector<uint8_t> Sent() const;
  void ClearTranscript() { transcript_.clear(); }

 private:
  enum class Expect { Command, ReadAddress, WriteAddress, WriteValue, WriteCheck, RawCommand };
  struct Timed {
    int64_t us;
    uint8_t byte;
  };

  void Hear(uint8_t byte);
  void Reply(PeerReply::Kind kind, uint8_t byte);
  void Arrive(int64_t us, uint8_t byte);

  VirtualClock clock_;
  std::deque<Timed> input_;  // in order of arrival
  std::vector<WireByte> transcript_;
  Expect expect_ = Expect::Command;
  int frames_ = 0;
  uint8_t request_ = 0;
  int position_ = 0;
  int address_ = -1;
  uint8_t value_ = 0;
};

}  // namespace talvena::testing
