#include "serial/DirectoryWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace talvena {

namespace {

// Entries created, deleted, moved in or out, changed attributes (udev sets a new node's group
// and mode just after the kernel made it), and the directory itself going away.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

DirectoryWatch::DirectoryWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

DirectoryWatch::~DirectoryWatch() {
  if (fd_ >= 0) close(fd_);
}

bool DirectoryWatch::Watch(const std::string& dir) {
  if (fd_ < 0) return false;
  const int wd = inotify_add_watch(fd_, dir.c_str(), kMask);
  if (wd < 0) return false;
  dirs_[wd] = dir;
  return true;
}

bool DirectoryWatch::Watching(const std::string& dir) const {
  for (const auto& [wd, watched] : dirs_)
    if (watched == dir) return true;
  return false;
}

size_t DirectoryWatch::Take(std::vector<Event>& out) {
  if (fd_ < 0) return 0;
  size_t count = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      Event event;
      event.mask = e->mask;
      if ((e->mask & IN_Q_OVERFLOW) == 0) {
        const auto it = dirs_.find(e->wd);
        if (it == dirs_.end()) continue;
        event.dir = it->second;
        if (e->len > 0) event.name = e->name;  // NUL-padded by the kernel
        if ((e->mask & IN_IGNORED) != 0) {
          dirs_.erase(it);
        } else if ((e->mask & IN_MOVE_SELF) != 0) {
          // The watch would follow the directory to its new name; the owner wants the path.
          inotify_rm_watch(fd_, e->wd);
          dirs_.erase(it);
        }
      }
      out.push_back(std::move(event));
      ++count;
    }
  }
  return count;
}

}  // namespace talvena
