// mysqltest.exe: the external event logger. The terminal starts it once per event of a
// privileged user with the words "TAL-VENA", serial number, user number and the event text;
// it appends one line to "talvena-events.log" in its working directory: the time stamp and
// the words it got, joined by tabs.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/EventLog.h"

namespace {

// Keeps one event on one line whatever the words hold: tabs, line breaks and other control
// characters become escapes, and so does the backslash that introduces them.
std::string Escape(const char* word) {
  std::string out;
  for (const char* p = word; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string line = talvena::CurrentStamp();
  line.pop_back();  // the stamp's trailing blank; fields are separated by tabs
  for (int i = 1; i < argc; ++i) line += "\t" + Escape(argv[i]);
  line += "\n";

  const char* path = "talvena-events.log";
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "mysqltest.exe: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  // Several loggers may run at once; the lock keeps their lines whole.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  const char* p = line.data();
  size_t left = line.size();
  int result = 0;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "mysqltest.exe: %s: %s\n", path, std::strerror(errno));
      result = 1;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0 && result == 0) {
    std::fprintf(stderr, "mysqltest.exe: %s: %s\n", path, std::strerror(errno));
    result = 1;
  }
  return result;
}
