// mysqltest.exe: the external event logger. The terminal starts it once per event of a
// privileged user with the words "TAL-VENA", serial number, user number and the event text.
// It stores the event (source "logger") in the service history that [HISTORY] of the
// TALVENATERM.ini in its working directory names, or spools it there when the database does
// not answer, and appends one line to "talvena-events.log" in its working directory as
// before: the time stamp and the words it got, joined by tabs. It exits 0 when the event
// is kept in at least one of those places.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/IniFile.h"
#include "history/HistoryWriter.h"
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

// The number a word holds, or 0 (the history's "unknown") when it holds none.
int Number(const char* word) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(word, &end, 10);
  if (end == word || *end != '\0' || errno != 0 || value < 0 || value > 65535) return 0;
  return static_cast<int>(value);
}

// Stores the event or spools it; false when it is in neither place.
bool RecordInHistory(int argc, char** argv) {
  using namespace talvena::history;
  const talvena::IniFile ini("TALVENATERM.ini");
  const HistorySettings settings = ParseHistorySettings(
      [&](const std::string& key) { return ini.ReadString("HISTORY", key, ""); });
  HistoryEvent event;
  event.time = NowUtc();
  event.source = EventSource::Logger;
  event.host = HostName();
  event.technician = settings.technician;
  // argv: m TAL-VENA serial user text…; the text may have come apart at blanks when its
  // closing quote was cut off.
  if (argc > 2) event.serial = Number(argv[2]);
  if (argc > 3) event.user = Number(argv[3]);
  for (int i = 4; i < argc; ++i) event.text += (i > 4 ? " " : "") + std::string(argv[i]);
  HistoryWriter writer(settings.database, [](const std::string& text) {
    if (!text.empty()) std::fprintf(stderr, "mysqltest.exe: %s\n", text.c_str());
  });
  writer.Submit(std::move(event));
  const HistoryWriter::FlushResult result = writer.Flush(std::chrono::seconds(10));
  return result.neither == 0;
}

// Appends the event's line to the text file; false after a message when it could not.
bool AppendTextLine(int argc, char** argv) {
  std::string line = talvena::CurrentStamp();
  line.pop_back();  // the stamp's trailing blank; fields are separated by tabs
  for (int i = 1; i < argc; ++i) line += "\t" + Escape(argv[i]);
  line += "\n";

  const char* path = "talvena-events.log";
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "mysqltest.exe: %s: %s\n", path, std::strerror(errno));
    return false;
  }
  // Several loggers may run at once; the lock keeps their lines whole.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  const char* p = line.data();
  size_t left = line.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "mysqltest.exe: %s: %s\n", path, std::strerror(errno));
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0 && ok) {
    std::fprintf(stderr, "mysqltest.exe: %s: %s\n", path, std::strerror(errno));
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The text line first, as it always came: a slow database does not hold it up.
  const bool inText = AppendTextLine(argc, argv);
  const bool inHistory = RecordInHistory(argc, argv);
  return inText || inHistory ? 0 : 1;
}
