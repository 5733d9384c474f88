/*
 * Finds the program's directory and the working directory, each ending in '/'. Either falls back
 * to "./" when its system call fails.
 */
#include "session/ProgramDirectory.h"

#include <unistd.h>

#include <climits>

namespace talvena {

std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  const std::string exe(path, static_cast<size_t>(n));
  // Keeps everything up to and including the last slash, so a program at /opt/x/prog gives
  // /opt/x/.
  return exe.substr(0, exe.rfind('/') + 1);
}

std::string WorkingDirectory() {
  char path[PATH_MAX];
  if (::getcwd(path, sizeof path) == nullptr) return "./";
  std::string dir = path;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace talvena
