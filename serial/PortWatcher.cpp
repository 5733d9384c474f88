/*
 * Follows hot-plug of serial ports. The inotify source only signals that something under the dev
 * root changed. PortWatcher then rereads the sysfs list, keeps the entries whose device node
 * exists, and reports additions and removals against the previous list. Update does one such step,
 * and Wait repeats poll() and Update until a change, the deadline or a signal.
 */
#include "serial/PortWatcher.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "serial/Comm.h"
#include "serial/DirectoryWatch.h"

namespace talvena {

namespace {

using SteadyClock = std::chrono::steady_clock;

class InotifyDeviceSource : public DeviceEventSource {
 public:
  explicit InotifyDeviceSource(const std::string& devRoot)
      : serial_(devRoot + "/serial"), byId_(devRoot + "/serial/by-id") {
    // If the dev root itself cannot be watched, Descriptor reports -1 and the watcher falls back
    // to timed looks, even when the serial folders are watched.
    devWatched_ = watch_.Watch(devRoot);
    Arm();
  }

  int Descriptor() const override { return devWatched_ ? watch_.Descriptor() : -1; }

  bool TakeEvents() override {
    std::vector<DirectoryWatch::Event> events;
    const size_t n = watch_.Take(events);
    // Re-arming after each take picks up serial folders that were created since the last events.
    Arm();
    return n > 0;
  }

 private:
  // udev makes serial/ and serial/by-id/ with the first adapter and removes them with the
  // last, so they are watched again whenever something happened.
  void Arm() {
    if (!watch_.Watching(serial_)) watch_.Watch(serial_);
    if (!watch_.Watching(byId_)) watch_.Watch(byId_);
  }

  DirectoryWatch watch_;
  bool devWatched_ = false;
  std::string serial_, byId_;
};

// The entries of a that are not in b, kept in a's order.
std::vector<std::string> Minus(const std::vector<std::string>& a,
                               const std::vector<std::string>& b) {
  std::vector<std::string> out;
  for (const std::string& x : a)
    if (std::find(b.begin(), b.end(), x) == b.end()) out.push_back(x);
  return out;
}

}  // namespace

std::unique_ptr<DeviceEventSource> MakeInotifyDeviceSource(const std::string& devRoot) {
  return std::make_unique<InotifyDeviceSource>(devRoot);
}

PortWatcher::PortWatcher(std::unique_ptr<DeviceEventSource> source, PortWatcherRoots roots)
    : source_(std::move(source)), roots_(std::move(roots)) {
  ports_ = ReadList();
}

std::vector<std::string> PortWatcher::ReadList() const {
  std::vector<std::string> listed;
  ListSerialPorts(listed, roots_.sysfsTty);
  std::vector<std::string> present;
  for (const std::string& name : listed) {
    std::error_code ec;
    if (std::filesystem::exists(roots_.dev + "/" + name, ec)) present.push_back(name);
  }
  return present;
}

std::optional<PortListChange> PortWatcher::Update() {
  const bool events = source_->TakeEvents();
  // With a descriptor and no events nothing can have changed; without a descriptor, every call
  // rereads the list.
  if (!events && source_->Descriptor() >= 0) return std::nullopt;
  std::vector<std::string> now = ReadList();
  if (now == ports_) return std::nullopt;
  PortListChange change{now, Minus(now, ports_), Minus(ports_, now)};
  ports_ = std::move(now);
  return change;
}

std::optional<PortListChange> PortWatcher::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return std::nullopt;
    const int fd = source_->Descriptor();
    pollfd pfd{fd, POLLIN, 0};
    // Without a descriptor, poll() with no fds acts as a sleep of at most one fallback interval,
    // after which the list is reread.
    const auto step = fd >= 0 ? left : std::min(left, kFallbackInterval);
    const int ready =
        poll(fd >= 0 ? &pfd : nullptr, fd >= 0 ? 1 : 0, static_cast<int>(step.count()));
    if (ready < 0) {
      // A signal ends the wait, so that the caller can look at its flags; any other failure
      // of poll() must not turn the caller's loop into a spin.
      if (errno == EINTR) return std::nullopt;
      std::this_thread::sleep_for(std::min(left, kFallbackInterval));
    } else if (fd >= 0 && ready == 0) {
      continue;  // the deadline is checked at the top
    }
    // Reached on readiness, after a failed poll()'s pause, or at a timeout without a descriptor;
    // if the list has not changed, the wait goes on.
    if (std::optional<PortListChange> change = Update()) return change;
  }
}

}  // namespace talvena
