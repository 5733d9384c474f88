#pragma once
// Tells when a port that went away can be opened again: a USB adapter plugged back in, a
// /dev/serial/by-id/... link made anew, the simulator's pseudo-terminal linked again.
//
// inotify on the folders the path goes through (and, for a link, those of its target)
// wakes the owner at once; where inotify sees nothing (pseudo-terminals appear without an
// event) the path is looked at once a second. Never spins.

#include <chrono>
#include <optional>
#include <string>

#include "serial/DirectoryWatch.h"

namespace talvena {

class PortReturnWatch {
 public:
  // Longest time between two looks without an event.
  static constexpr std::chrono::milliseconds kFallbackInterval{1000};

  enum State {
    Absent,    // nothing at the path, or a link to nothing
    NoAccess,  // there, but this user may not read and write it (udev may still be at it)
    Ready,     // there and accessible: worth an open
    Held,      // as Ready, but Ready was reported less than kFallbackInterval ago and nothing
               // has happened since: the open just tried failed, the next waits
  };

  // name: a port name as SerialPort::OpenPort takes it ("ttyUSB0", "COM1", a path).
  explicit PortReturnWatch(const std::string& name);

  // The device path the name stands for; empty for a name that gives none (never Ready).
  const std::string& DevicePath() const { return path_; }

  // Readable when an event is pending; -1 without inotify. The owner's loop then calls
  // Check() when it is readable and at least every kFallbackInterval.
  int Descriptor() const { return watch_.Descriptor(); }

  // Takes pending events and looks at the path. So that an owner whose open fails on a
  // Ready device (held by another program, a dead pseudo-terminal) does not spin, a second
  // Ready comes only after an event or a full kFallbackInterval after the one before; in
  // between the device is Held.
  State Check();

  // Checks until Ready or for up to `timeout`, sleeping in poll() between looks. Returns
  // the last state; earlier (not Ready) when a signal interrupts the wait.
  State Wait(std::chrono::milliseconds timeout);

 private:
  using Clock = std::chrono::steady_clock;

  State Look() const;
  void Arm();

  std::string path_;
  DirectoryWatch watch_;
  State last_ = Absent;
  std::optional<Clock::time_point> readyAt_;  // when Ready was last reported
  Clock::time_point lookedAt_{};
};

}  // namespace talvena
