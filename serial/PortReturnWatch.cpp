#include "serial/PortReturnWatch.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "serial/Comm.h"

namespace talvena {

namespace fs = std::filesystem;

namespace {

// `dir` itself or the nearest folder above it that exists: a by-id link's folder is made
// only with the first adapter, so its parent is watched until then.
fs::path NearestDirectory(fs::path dir) {
  for (;;) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
    if (!dir.has_relative_path()) return {};
    dir = dir.parent_path();
  }
}

}  // namespace

PortReturnWatch::PortReturnWatch(const std::string& name) {
  if (const std::optional<std::string> path = DevicePathForPort(name)) path_ = *path;
  Arm();
}

void PortReturnWatch::Arm() {
  if (path_.empty()) return;
  const fs::path path = fs::absolute(path_);
  const fs::path dir = NearestDirectory(path.parent_path());
  if (!dir.empty()) watch_.Watch(dir);
  // A link can come back before its target does (or the target move on): watch where it
  // points, too.
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    fs::path target = fs::read_symlink(path, ec);
    if (!ec) {
      if (target.is_relative()) target = path.parent_path() / target;
      const fs::path targetDir = NearestDirectory(target.lexically_normal().parent_path());
      if (!targetDir.empty()) watch_.Watch(targetDir);
    }
  }
}

PortReturnWatch::State PortReturnWatch::Look() const {
  if (path_.empty()) return Absent;
  std::error_code ec;
  if (!fs::exists(path_, ec)) return Absent;
  return ::access(path_.c_str(), R_OK | W_OK) == 0 ? Ready : NoAccess;
}

PortReturnWatch::State PortReturnWatch::Check() {
  std::vector<DirectoryWatch::Event> events;
  const bool happened = watch_.Take(events) > 0;
  Arm();
  const Clock::time_point now = Clock::now();
  lookedAt_ = now;
  last_ = Look();
  if (last_ == Ready) {
    if (!happened && readyAt_ && now - *readyAt_ < kFallbackInterval) return last_ = Held;
    readyAt_ = now;
  }
  return last_;
}

PortReturnWatch::State PortReturnWatch::Wait(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const State state = Check();
    if (state == Ready) return state;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return state;
    // The next look: at an event, or a full interval after this look (for Held: after the
    // last Ready, which is what lets the next Ready through).
    Clock::time_point next = lookedAt_ + kFallbackInterval;
    if (state == Held && readyAt_) next = *readyAt_ + kFallbackInterval;
    next = std::min(next, deadline);
    const int ms = static_cast<int>(
        std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(next - now).count()));
    pollfd pfd{watch_.Descriptor(), POLLIN, 0};
    const bool hasFd = pfd.fd >= 0;
    if (poll(hasFd ? &pfd : nullptr, hasFd ? 1 : 0, ms) < 0) {
      if (errno == EINTR) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // never a spin
    }
  }
}

}  // namespace talvena
