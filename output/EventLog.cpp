#include "output/EventLog.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "core/Texts.h"

namespace talvena {

namespace {

constexpr size_t kMaxCommandChars = 259;  // the longest command line the logger ever got

// Appends one line; the file is opened and closed per line so that the log survives a crash
// and another program may read it while the terminal runs. A failed open loses the line.
void AppendLine(const std::string& path, const std::string& line) {
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

// The first `n` characters (code points) of a UTF-8 text.
std::string FirstChars(const std::string& text, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

// A line break inside an event text (a file name may hold one) would start a line that
// looks like an entry of its own; it is written as \n or \r instead.
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

}  // namespace

EventLog::EventLog(const TerminalState& state, UserInterface& ui, std::string logPath)
    : now(CurrentStamp), state_(state), ui_(ui), logPath_(std::move(logPath)) {}

void EventLog::LogStatusChange(const std::string& text) {
  if (text == lastStatusText_) return;
  const std::string stamp = now();
  // The first line of a run carries the new text, with an empty start stamp.
  if (lastStatusText_.empty()) lastStatusText_ = text;
  AppendLine(logPath_, lastStatusStamp_ + "\t" + stamp + "\t" + lastStatusText_ + "\n");
  lastStatusStamp_ = stamp;
  lastStatusText_ = text;
}

void EventLog::LogEvent(const std::string& text, int user, int serial) {
  AppendLine(logPath_,
             Format("%s\tSN:%d\tUsn:%d %s\n", now().c_str(), serial, user, OneLine(text).c_str()));
  if (onEvent) onEvent(text, user, serial);
  if (state_.AccessLevel <= 99) return;

  // The logger has always received at most 259 characters, the event text last and quoted;
  // the cut is kept, but the words go over as separate arguments, so that nothing in the
  // text can split it or be taken for anything but text.
  const std::string serialText = std::to_string(serial);
  const std::string userText = std::to_string(user);
  const std::string head = "m TAL-VENA " + serialText + " " + userText + " \"";
  const std::string quoted = ToForwardSlashes(text);
  const size_t headChars = CharCount(head);
  const size_t room = kMaxCommandChars > headChars ? kMaxCommandChars - headChars : 0;
  const std::string eventWord = FirstChars(quoted, room);

  const std::vector<std::string> argv = {"m", "TAL-VENA", serialText, userText, eventWord};
  if (!ui_.StartProgram(state_.exeDir + "mysqltest.exe", argv))
    ui_.MessageBox("Error executing mysqltest.exe", "");
}

std::string ToForwardSlashes(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

std::string CurrentStamp() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S ", &local);
  return buf;
}

}  // namespace talvena
