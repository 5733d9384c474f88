#include "sim/ControllerSimulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "core/Clock.h"
#include "params/Scaling.h"

namespace talvena::sim {

namespace {

constexpr int64_t kByteTimeUs = 10 * 1000000 / 19200;  // start, 8 data, stop bit at 19200 baud
constexpr int64_t kFrameDropUs = 200 * 1000;           // an unfinished request frame is forgotten
// Diagnostic frames go out only after the terminal has been quiet this long, so that they
// fall between requests instead of into an echo.
constexpr int64_t kQuietBeforeFrameUs = 30 * 1000;
// The wake-up byte 0x00 (sent before reads, writes and erases, and after every failed
// attempt) puts the controller into service for a while: no diagnostic frames get in the way
// of the transfers and their retries.
constexpr int64_t kServicePauseUs = 1000 * 1000;
constexpr int64_t kIdleWakeUs = 50 * 1000;
// A replay begins this long after the terminal's first request: its set-up (version confirmed,
// revision, the reads, twice for the older versions) takes a few ticks, and a record sent
// meanwhile would be dropped, not shown.
constexpr int64_t kReplayLeadInUs = 1000 * 1000;

constexpr uint8_t kRead = 0x20, kWrite = 0x42, kVersion = 0x56, kRevision = 0x52;
constexpr uint8_t kReset = 0x00, kRawPrefix = 0x08;
constexpr uint8_t kFrameStart = 0x87, kFrameStartChecked = 0x88;

}  // namespace

int SimDiagBodyLength(int versionCode, uint8_t startByte) {
  if (versionCode < '4') return 14;
  return startByte == kFrameStartChecked ? 17 : 16;
}

ControllerSimulator::ControllerSimulator(SimOptions options) : options_(options) {
  options_.modules = std::clamp(options_.modules, 1, 15);
  options_.frameMs = std::max(options_.frameMs, 1);
  if (!(options_.replaySpeed > 0)) options_.replaySpeed = 1.0;
  if (!options_.replay.empty()) options_.versionCode = options_.replay.front().versionCode;
  memory_ = DefaultControllerMemory(options_.versionCode, options_.wrongCheck);
  // The recorded controller from the start, so that the terminal's set-up finds it.
  if (!options_.replay.empty()) TakeReplayContext(options_.replay.front());
}

ControllerSimulator::~ControllerSimulator() {
  Stop();
}

bool ControllerSimulator::Start(std::string* error) {
  if (thread_.joinable()) return true;
  if (!pty_.Open(error)) return false;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    if (error) *error = std::string("eventfd: ") + std::strerror(errno);
    pty_.Close();
    return false;
  }
  rng_.seed(options_.seed);
  stop_ = false;
  nextFrameUs_ = TickUs() + int64_t{options_.frameMs} * 1000;
  replayStartUs_ = -1;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ControllerSimulator::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    Wake();
    thread_.join();
  }
  pty_.Close();
  if (wakeFd_ >= 0) close(wakeFd_);
  wakeFd_ = -1;
}

void ControllerSimulator::Wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

void ControllerSimulator::SetSilent(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.silent = on;
  if (on) {
    output_.clear();
    input_.clear();
    expect_ = Expect::Command;
  } else {
    silentAfter_ = SIZE_MAX;
    deaf_ = false;
  }
}

void ControllerSimulator::SetSilentAfter(size_t receivedBytes) {
  std::lock_guard<std::mutex> lock(mu_);
  silentAfter_ = receivedBytes;
  deaf_ = receivedCount_ >= silentAfter_;
}

void ControllerSimulator::DropEchoes(uint8_t requestByte, int count, int skip) {
  std::lock_guard<std::mutex> lock(mu_);
  dropEchoByte_ = requestByte;
  dropEchoCount_ = std::max(count, 0);
  dropEchoSkip_ = std::max(skip, 0);
}

void ControllerSimulator::GlitchReads(int address, int count) {
  std::lock_guard<std::mutex> lock(mu_);
  glitchAddress_ = address & 0xFF;
  glitchCount_ = std::max(count, 0);
}

void ControllerSimulator::SetEchoOnly(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.echoOnly = on;
}

void ControllerSimulator::SetVersionDelayMs(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.versionDelayMs = std::max(ms, 0);
}

void ControllerSimulator::SetFrames(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.frames = on;
}

void ControllerSimulator::SetBadCell(int address) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.badCell = address;
}

void ControllerSimulator::SetVersionCode(int code) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.versionCode = code;
}

std::array<uint8_t, 256> ControllerSimulator::Memory() const {
  std::lock_guard<std::mutex> lock(mu_);
  return memory_;
}

uint8_t ControllerSimulator::MemoryByte(int address) const {
  std::lock_guard<std::mutex> lock(mu_);
  return memory_[address & 0xFF];
}

void ControllerSimulator::SetMemoryByte(int address, uint8_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  memory_[address & 0xFF] = value;
}

void ControllerSimulator::SetMemory(const std::array<uint8_t, 256>& memory) {
  std::lock_guard<std::mutex> lock(mu_);
  memory_ = memory;
}

std::vector<ControllerSimulator::WireByte> ControllerSimulator::Transcript() const {
  std::lock_guard<std::mutex> lock(mu_);
  return transcript_;
}

std::vector<uint8_t> ControllerSimulator::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<uint8_t> out;
  for (const WireByte& w : transcript_)
    if (w.fromTerminal) out.push_back(w.byte);
  return out;
}

std::vector<uint8_t> ControllerSimulator::Sent() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<uint8_t> out;
  for (const WireByte& w : transcript_)
    if (!w.fromTerminal) out.push_back(w.byte);
  return out;
}

void ControllerSimulator::ClearTranscript() {
  std::lock_guard<std::mutex> lock(mu_);
  transcript_.clear();
  receivedCount_ = 0;
}

bool ControllerSimulator::WaitForReceived(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mu_);
  return received_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return receivedCount_ >= n; });
}

// Answers and echoes queue behind what is still on the wire; with wire time every byte
// occupies the line for one byte time.
void ControllerSimulator::Queue(uint8_t byte, int64_t earliestUs) {
  int64_t due = earliestUs;
  if (options_.wireTime) {
    due = std::max(earliestUs, lineFreeUs_) + kByteTimeUs;
    lineFreeUs_ = due;
  }
  output_.push_back({due, byte});
}

//  Command --0x20--> ReadAddress --a--> answer memory[a]
//          --0x42--> WriteAddress --a--> WriteValue --v--> WriteCheck --c--> answer v (stored;
//                                                                       v^1 in a bad cell)
//                                                                       or ~v (c != a^v)
//          --'V' / 'R'--> answer version / revision
//          --0x08--> RawCommand --0x89 / 0x88 / 0x8A--> Command (no echo, no answer)
//          --0x00--> Command (no echo)
// Every byte of a request frame is echoed; inside a frame every byte is data.
void ControllerSimulator::Handle(uint8_t byte, int64_t nowUs) {
  if (options_.silent) return;
  if (replayStartUs_ < 0) replayStartUs_ = nowUs;
  lastRxUs_ = nowUs;
  frameStartUs_ = nowUs;
  const bool answer = !options_.echoOnly;
  switch (expect_) {
    case Expect::Command:
      if (byte == kReset) {
        servicePauseUntilUs_ = nowUs + kServicePauseUs;
        return;
      }
      if (byte == kRawPrefix) {
        expect_ = Expect::RawCommand;
        return;
      }
      if (dropEchoCount_ > 0 && byte == dropEchoByte_ && dropEchoSkip_ == 0) {
        --dropEchoCount_;  // the echo is lost, the frame goes on
      } else {
        if (dropEchoCount_ > 0 && byte == dropEchoByte_) --dropEchoSkip_;
        Queue(byte, nowUs);
      }
      if (byte == kRead) expect_ = Expect::ReadAddress;
      if (byte == kWrite) expect_ = Expect::WriteAddress;
      if (byte == kVersion && answer)
        Queue(static_cast<uint8_t>(options_.versionCode),
              nowUs + int64_t{options_.versionDelayMs} * 1000);
      if (byte == kRevision && answer) Queue(static_cast<uint8_t>(options_.revision), nowUs);
      return;
    case Expect::ReadAddress: {
      Queue(byte, nowUs);
      uint8_t value = memory_[byte];
      const bool glitch = glitchCount_ > 0 && byte == glitchAddress_;
      if (glitch || byte == options_.unstableCell) {
        // Each glitch differs from the one before, so two glitched readings never agree.
        if (glitch) --glitchCount_;
        glitchMask_ = static_cast<uint8_t>(glitchMask_ % 255 + 1);
        value ^= glitchMask_;
      }
      if (answer) Queue(value, nowUs);
      expect_ = Expect::Command;
      return;
    }
    case Expect::WriteAddress:
      Queue(byte, nowUs);
      address_ = byte;
      expect_ = Expect::WriteValue;
      return;
    case Expect::WriteValue:
      Queue(byte, nowUs);
      value_ = byte;
      expect_ = Expect::WriteCheck;
      return;
    case Expect::WriteCheck:
      Queue(byte, nowUs);
      if (byte == (address_ ^ value_)) {
        memory_[address_] = address_ == options_.badCell ? value_ ^ 0x01 : value_;
        if (answer) Queue(value_, nowUs);
      } else if (answer) {
        Queue(static_cast<uint8_t>(~value_), nowUs);
      }
      expect_ = Expect::Command;
      return;
    case Expect::RawCommand:
      // 0x89 opens a write run, 0x88 ends it (and resets), 0x8A ends an erase; the simulated
      // memory takes writes at any time, so nothing changes here.
      expect_ = Expect::Command;
      return;
  }
}

// One record of the rotating module, with slowly moving values and now and then an event.
void ControllerSimulator::QueueFrame(int64_t nowUs) {
  const int n = options_.modules;
  const int s = static_cast<int>(frameCount_ % static_cast<uint32_t>(n));
  const uint32_t round = frameCount_ / static_cast<uint32_t>(n);
  const bool checked = frameCount_ % 2 == 1;
  ++frameCount_;
  const uint8_t start = checked ? kFrameStartChecked : kFrameStart;
  const int length = SimDiagBodyLength(options_.versionCode, start);

  auto voltageOf = [&](int k) { return 192 + (k * 5 + static_cast<int>(round)) % 9; };
  int minK = 0, maxK = 0;
  for (int k = 1; k < n; ++k) {
    if (voltageOf(k) < voltageOf(minK)) minK = k;
    if (voltageOf(k) > voltageOf(maxK)) maxK = k;
  }
  uint8_t event = 0, eventModule = 0;
  switch ((round / 25) % 8) {
    case 3:
      event = 7, eventModule = 2;
      break;  // warning: battery voltage low
    case 6:
      event = 20, eventModule = static_cast<uint8_t>(n);
      break;  // module error
    case 7:
      event = 37, eventModule = 1;
      break;  // battery temperature error
    default:
      break;
  }
  const bool connectorModule = n >= 2 && s == n - 1;
  const bool newTemperatures = options_.revision >= 20;
  auto temperature = [&](int degrees) {
    // Old firmware reports the sensor's raw reading, by the rule of the version it plays.
    const int layout = std::clamp(options_.versionCode, int{'3'}, int{'7'});
    return static_cast<uint8_t>(newTemperatures ? degrees + 55
                                                : TemperatureToRaw(degrees, layout) & 0xFF);
  };
  const int ah = (20 + s * 3) * 128 + static_cast<int>(round % 64);
  constexpr uint8_t kStates[] = {0x0A, 0x0E, 0x02, 0x08};

  uint8_t body[17] = {};
  body[0] = event;
  body[1] = eventModule;
  body[2] = static_cast<uint8_t>(0x19 | ((round / 8) % 2 ? 0x02 : 0x00) | (event ? 0x40 : 0));
  body[3] = static_cast<uint8_t>(voltageOf(minK));
  body[4] = static_cast<uint8_t>(minK + 1);
  body[5] = static_cast<uint8_t>((n << 4) | s);
  body[6] = connectorModule ? 64
                            : memory_[options_.versionCode >= '7'   ? 2
                                      : options_.versionCode == '6' ? 24
                                                                    : 25];
  body[7] = connectorModule ? 0x08 : kStates[(round / 16 + s) % 3];
  body[8] = static_cast<uint8_t>(voltageOf(s));
  body[9] = (event == 20 && eventModule == s + 1) ? 1 : static_cast<uint8_t>(36 + s * 2);
  body[10] = connectorModule ? static_cast<uint8_t>(55 + 31) : static_cast<uint8_t>(ah >> 8);
  body[11] = connectorModule ? static_cast<uint8_t>(55 + 29) : static_cast<uint8_t>(ah);
  body[12] = temperature(24 + s);
  body[13] = temperature(27 + static_cast<int>(round % 3));
  body[14] = static_cast<uint8_t>(voltageOf(maxK));
  body[15] = static_cast<uint8_t>(maxK + 1);
  if (length == 17) {
    uint8_t sum = kFrameStartChecked;
    for (int i = 0; i < 16; ++i) sum = static_cast<uint8_t>(sum + body[i]);
    body[16] = sum;
  }
  Queue(start, nowUs);
  for (int i = 0; i < length; ++i) Queue(body[i], nowUs);
  framesSent_.fetch_add(1);
}

void ControllerSimulator::TakeReplayContext(const ReplayFrame& frame) {
  options_.versionCode = frame.versionCode;
  if (frame.revision >= 0) options_.revision = frame.revision;
  if (frame.serial >= 0) {
    memory_[0] = static_cast<uint8_t>(frame.serial >> 8);
    memory_[1] = static_cast<uint8_t>(frame.serial);
  }
  for (const auto& [address, value] : frame.memory) memory_[address] = value;
}

// The recorded body as it was received, behind the start byte its length needs.
void ControllerSimulator::QueueReplayFrame(int64_t nowUs) {
  const ReplayFrame& frame = options_.replay[replayNext_++];
  TakeReplayContext(frame);
  Queue(frame.body.size() == 17 ? kFrameStartChecked : kFrameStart, nowUs);
  for (uint8_t b : frame.body) Queue(b, nowUs);
  framesSent_.fetch_add(1);
  replayed_.fetch_add(1);
}

// When the next frame is due: the generated ones by their period, the recorded ones by
// their time in the recording, counted from a lead-in after the terminal's first request so
// that none is sent before anyone listens. INT64_MAX before that and once a replay has ended.
int64_t ControllerSimulator::NextFrameDueUs() const {
  if (options_.replay.empty()) return nextFrameUs_;
  if (replayStartUs_ < 0 || replayNext_ >= options_.replay.size()) return INT64_MAX;
  return replayStartUs_ + kReplayLeadInUs +
         static_cast<int64_t>(static_cast<double>(options_.replay[replayNext_].atMs) * 1000.0 /
                              options_.replaySpeed);
}

void ControllerSimulator::SendDue(int64_t nowUs) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  size_t taken = 0;
  while (taken < output_.size() && output_[taken].dueUs <= nowUs) {
    uint8_t byte = output_[taken].byte;
    ++taken;
    if (options_.dropRate > 0 && unit(rng_) < options_.dropRate) continue;
    if (options_.corruptRate > 0 && unit(rng_) < options_.corruptRate)
      byte ^= static_cast<uint8_t>(1u << (rng_() % 8));
    if (pty_.WriteMaster(byte) && options_.keepTranscript)
      transcript_.push_back({TickUs(), false, byte});
  }
  output_.erase(output_.begin(), output_.begin() + static_cast<long>(taken));
}

void ControllerSimulator::Run() {
  // Wire-time emulation schedules bytes half a millisecond apart; the default 50 us timer
  // slack would add up to a tenth of that to every byte.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  while (!stop_) {
    int64_t wakeUs;
    {
      std::lock_guard<std::mutex> lock(mu_);
      const int64_t now = TickUs();
      size_t handled = 0;
      while (handled < input_.size() && input_[handled].dueUs <= now) {
        Handle(input_[handled].byte, input_[handled].dueUs);
        ++handled;
      }
      input_.erase(input_.begin(), input_.begin() + static_cast<long>(handled));
      if (expect_ != Expect::Command && now - frameStartUs_ > kFrameDropUs)
        expect_ = Expect::Command;
      SendDue(now);

      const bool idle = expect_ == Expect::Command && input_.empty() && output_.empty();
      const int64_t dueUs = NextFrameDueUs();
      const bool talking = options_.frames && !options_.silent && !deaf_ && dueUs != INT64_MAX;
      const int64_t frameAt =
          std::max({dueUs, lastRxUs_ + kQuietBeforeFrameUs, servicePauseUntilUs_});
      if (talking && idle && now >= frameAt) {
        if (options_.replay.empty())
          QueueFrame(now);
        else
          QueueReplayFrame(now);
        nextFrameUs_ = now + int64_t{options_.frameMs} * 1000;
        SendDue(now);
      }

      wakeUs = now + kIdleWakeUs;
      if (!input_.empty()) wakeUs = std::min(wakeUs, input_.front().dueUs);
      if (!output_.empty()) wakeUs = std::min(wakeUs, output_.front().dueUs);
      if (expect_ != Expect::Command) wakeUs = std::min(wakeUs, frameStartUs_ + kFrameDropUs + 1);
      if (talking) wakeUs = std::min(wakeUs, std::max(frameAt, now + 1000));
    }

    pollfd fds[2] = {{pty_.master(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int64_t waitUs = std::max<int64_t>(wakeUs - TickUs(), 0);
    const timespec timeout{static_cast<time_t>(waitUs / 1000000),
                           static_cast<long>(waitUs % 1000000) * 1000};
    const int ready = ppoll(fds, 2, &timeout, nullptr);
    if (ready <= 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) {
      uint8_t buf[256];
      const ssize_t n = read(pty_.master(), buf, sizeof buf);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mu_);
        const int64_t now = TickUs();
        // With wire time a byte reaches the controller one byte time after the terminal
        // handed it to the line.
        for (ssize_t i = 0; i < n; ++i) {
          if (options_.keepTranscript) transcript_.push_back({now, true, buf[i]});
          if (receivedCount_ + static_cast<size_t>(i) >= silentAfter_) deaf_ = true;
          if (deaf_) continue;
          int64_t due = now;
          if (options_.wireTime) {
            due = std::max(now, inputLineFreeUs_) + kByteTimeUs;
            inputLineFreeUs_ = due;
          }
          input_.push_back({due, buf[i]});
        }
        receivedCount_ += static_cast<size_t>(n);
        received_.notify_all();
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      // Nobody on the other side; do not spin while waiting for one.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

}  // namespace talvena::sim
