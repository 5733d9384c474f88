#pragma once
// inotify on a few directories: the one kernel interface behind the hot-plug watcher and the
// wait for a device to come back. Never blocks; the owner polls Descriptor().

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace talvena {

class DirectoryWatch {
 public:
  struct Event {
    std::string dir;   // the watched directory, empty for a queue overflow
    std::string name;  // the entry within it, empty for the directory itself
    uint32_t mask = 0;
  };

  DirectoryWatch();
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // False when the system gave no inotify instance (limits reached); every call then
  // does nothing and the owner falls back to looking once a second.
  bool Valid() const { return fd_ >= 0; }
  // Readable while events are pending; -1 when not Valid().
  int Descriptor() const { return fd_; }

  // Watches directory `dir` (again: nothing changes). False when it does not exist or
  // cannot be watched.
  bool Watch(const std::string& dir);
  bool Watching(const std::string& dir) const;

  // Appends the pending events to `out` without waiting and returns how many there were.
  // Directories that went away are no longer watched afterwards.
  size_t Take(std::vector<Event>& out);

 private:
  int fd_ = -1;
  std::map<int, std::string> dirs_;  // watch descriptor -> directory
};

}  // namespace talvena
