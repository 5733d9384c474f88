/*
 * Runs the far end of a serial line on virtual time. Each byte the terminal writes is logged and
 * fed to a small state machine that echoes it and queues answers. Bytes bound for the terminal
 * wait in a queue sorted by arrival time until the clock reaches them. Each echo and answer passes
 * through the tamper hook before it is queued, and the transcript records both directions.
 */
#include "tests/support/ScriptedLine.h"

#include <algorithm>
#include <limits>

namespace talvena::testing {

namespace {

// The request bytes Hear acts on; 'V' and 'R' are answered from the peer's version and revision.
constexpr uint8_t kRead = 0x20, kWrite = 0x42, kVersion = 0x56, kRevision = 0x52;
constexpr uint8_t kZero = 0x00, kRawPrefix = 0x08;

}  // namespace

int ScriptedLine::WriteByte(uint8_t byte) {
  transcript_.push_back({clock_.NowUs(), true, byte});
  Hear(byte);
  return kWriteDone;
}

int ScriptedLine::ReadByteNow() {
  // A byte queued for a later virtual time has not arrived yet, so it stays queued.
  if (input_.empty() || input_.front().us > clock_.NowUs()) return kNoByte;
  const uint8_t byte = input_.front().byte;
  input_.pop_front();
  return byte;
}

int ScriptedLine::ReadByteWait() {
  return WaitForByte(*this, kByteWait, [this](int64_t us) {
    // Sleeps only until the front byte is due, so it is seen at exactly its time. With an empty
    // queue the whole wait passes. Example: now 100, next byte at 250, wait 1000 gives a sleep of
    // 150.
    const int64_t next = input_.empty() ? std::numeric_limits<int64_t>::max() : input_.front().us;
    clock_.SleepUs(std::min(us, next - clock_.NowUs()));
    return true;
  });
}

int ScriptedLine::FlushInput() {
  // Drains only bytes already due; later ones stay queued.
  while (ReadByteNow() != kNoByte) {
  }
  return kNoByte;
}

void ScriptedLine::SendAt(int64_t us, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) Arrive(us, b);
}

void ScriptedLine::Arrive(int64_t us, uint8_t byte) {
  // Bytes arriving at the same time keep the order in which they were sent.
  const auto at = std::upper_bound(input_.begin(), input_.end(), us,
                                   [](int64_t t, const Timed& b) { return t < b.us; });
  input_.insert(at, {us, byte});
  // Logged at its arrival time, not in time order; Transcript sorts.
  transcript_.push_back({us, false, byte});
}

void ScriptedLine::Reply(PeerReply::Kind kind, uint8_t byte) {
  PeerReply r;
  r.kind = kind;
  // frames_ grew when the frame's first byte was heard, so the first frame reports 0.
  r.frame = frames_ - 1;
  r.request = request_;
  r.position = position_;
  r.address = address_;
  r.byte = byte;
  // Both delays count from now, the moment the terminal's byte was written.
  r.delayUs = peer.echoDelayUs + (kind == PeerReply::kAnswer ? peer.answerDelayUs : 0);
  if (peer.tamper) peer.tamper(r);
  // A lost reply is neither queued nor logged.
  if (!r.lost) Arrive(clock_.NowUs() + r.delayUs, r.byte);
}

//  Command --0x20--> ReadAddress --a--> answer memory[a]
//          --0x42--> WriteAddress --a--> WriteValue --v--> WriteCheck --c--> answer v (stored)
//                                                                       or ~v (c != a^v)
//          --'V' / 'R'--> answer version / revision
//          --0x08--> RawCommand --any--> Command (no echo, no answer)
//          --0x00--> Command (no echo)
// Every byte of a request frame is echoed; inside a frame every byte is data.
void ScriptedLine::Hear(uint8_t byte) {
  if (peer.silent) return;
  switch (expect_) {
    case Expect::Command:
      // A zero between frames gets no echo and does not count as a frame.
      if (byte == kZero) return;
      if (byte == kRawPrefix) {
        expect_ = Expect::RawCommand;
        return;
      }
      ++frames_;
      request_ = byte;
      position_ = 0;
      address_ = -1;
      Reply(PeerReply::kEcho, byte);
      if (byte == kRead) expect_ = Expect::ReadAddress;
      if (byte == kWrite) expect_ = Expect::WriteAddress;
      if (byte == kVersion) Reply(PeerReply::kAnswer, static_cast<uint8_t>(peer.version));
      if (byte == kRevision) Reply(PeerReply::kAnswer, static_cast<uint8_t>(peer.revision));
      return;
    case Expect::ReadAddress:
      position_ = 1;
      address_ = byte;
      Reply(PeerReply::kEcho, byte);
      Reply(PeerReply::kAnswer, peer.memory[byte]);
      expect_ = Expect::Command;
      return;
    case Expect::WriteAddress:
      position_ = 1;
      address_ = byte;
      Reply(PeerReply::kEcho, byte);
      expect_ = Expect::WriteValue;
      return;
    case Expect::WriteValue:
      position_ = 2;
      value_ = byte;
      Reply(PeerReply::kEcho, byte);
      expect_ = Expect::WriteCheck;
      return;
    case Expect::WriteCheck:
      position_ = 3;
      Reply(PeerReply::kEcho, byte);
      // The check must equal address XOR value, e.g. 0x17 and 0x06 need 0x11. Otherwise memory is
      // unchanged and the inverted value comes back.
      if (byte == (address_ ^ value_)) {
        peer.memory[static_cast<size_t>(address_)] = value_;
        Reply(PeerReply::kAnswer, value_);
      } else {
        Reply(PeerReply::kAnswer, static_cast<uint8_t>(~value_));
      }
      expect_ = Expect::Command;
      return;
    case Expect::RawCommand:
      expect_ = Expect::Command;
      return;
  }
}

std::vector<ScriptedLine::WireByte> ScriptedLine::Transcript() const {
  std::vector<WireByte> out = transcript_;
  // stable_sort keeps bytes with equal times in the order they were logged.
  std::stable_sort(out.begin(), out.end(),
                   [](const WireByte& a, const WireByte& b) { return a.us < b.us; });
  return out;
}

std::vector<ScriptedLine::Stamped> ScriptedLine::Written() const {
  std::vector<Stamped> out;
  for (const WireByte& w : transcript_)
    if (w.fromTerminal) out.emplace_back(w.us, w.byte);
  return out;
}

// Named from the far end's view: Received is the terminal's bytes in log order, Sent the far end's
// in arrival order.
std::vector<uint8_t> ScriptedLine::Received() const {
  std::vector<uint8_t> out;
  for (const WireByte& w : transcript_)
    if (w.fromTerminal) out.push_back(w.byte);
  return out;
}

std::vector<uint8_t> ScriptedLine::Sent() const {
  std::vector<uint8_t> out;
  for (const WireByte& w : Transcript())
    if (!w.fromTerminal) out.push_back(w.byte);
  return out;
}

}  // namespace talvena::testing
