#pragma once
// Follows the serial ports as adapters are plugged in and pulled out.
//
// Events only say that something under /dev changed; the list itself is always read again
// from sysfs, so a missed or doubled event costs nothing but a look. Plain C++: the owner
// polls Descriptor() (a QSocketNotifier in the window, poll() in a command-line loop) and
// calls Update() when it is readable, or Wait() blocks for it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvena {

// Where hot-plug events come from. The real one is inotify on /dev; tests give their own.
class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  // Readable while events are pending; -1 when the source has none to offer, and the
  // watcher then looks once a second instead.
  virtual int Descriptor() const = 0;
  // Takes the pending events without waiting; true when there were any.
  virtual bool TakeEvents() = 0;
};

// inotify on `devRoot` and, as they appear, on its serial/ and serial/by-id/ folders. A
// source without a descriptor when the system gives no inotify instance.
std::unique_ptr<DeviceEventSource> MakeInotifyDeviceSource(const std::string& devRoot = "/dev");

struct PortWatcherRoots {
  std::string sysfsTty = "/sys/class/tty";
  std::string dev = "/dev";
};

struct PortListChange {
  std::vector<std::string> ports;    // the list now, in natural order
  std::vector<std::string> added;    // in `ports`, not in the list before
  std::vector<std::string> removed;  // in the list before, gone now
};

class PortWatcher {
 public:
  // How often the list is looked at when the source has no descriptor.
  static constexpr std::chrono::milliseconds kFallbackInterval{1000};

  // Reads the list once; Ports() holds it from here on.
  explicit PortWatcher(std::unique_ptr<DeviceEventSource> source, PortWatcherRoots roots = {});

  // The ports there are: those of ListSerialPorts() whose device node exists, since at
  // removal the kernel takes the node away before the sysfs entry.
  const std::vector<std::string>& Ports() const { return ports_; }

  // For the owner's event loop: readable when Update() has something to take; -1 when it
  // should call Update() every kFallbackInterval instead.
  int Descriptor() const { return source_->Descriptor(); }

  // Takes pending events and, if there were any (or the source has no descriptor), reads
  // the list again. The change since the last list, or nullopt when there is none.
  std::optional<PortListChange> Update();

  // Waits up to `timeout` for a change of the list and returns it; nullopt at the time-out
  // or when a signal interrupts the wait. Sleeps in poll(): no CPU while nothing happens.
  std::optional<PortListChange> Wait(std::chrono::milliseconds timeout);

 private:
  std::vector<std::string> ReadList() const;

  std::unique_ptr<DeviceEventSource> source_;
  PortWatcherRoots roots_;
  std::vector<std::string> ports_;
};

}  // namespace talvena
