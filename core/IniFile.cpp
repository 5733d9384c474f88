/*
 * Reads and edits an ini file by loading the whole file through ReadLines on every call, with no
 * cache. Each read scans the lines with the header and key helpers. A write changes or inserts one
 * line and writes all lines back through WriteAll. Names are trimmed of blanks, tabs and carriage
 * returns and compared without regard to case, so a header "[ Port ]" and a key "PORT" both match
 * "Port". Every other line is kept as it was, and the line-ending style found on reading is used
 * again for writing.
 */
#include "core/IniFile.h"

#include <strings.h>

#include <charconv>
#include <sstream>
#include <vector>

#include "core/AtomicFile.h"

namespace talvena {
namespace {

// Strips blanks, tabs and carriage returns at both ends; a line made only of those gives an empty
// string.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Lengths are compared first so that a prefix never matches: "Port" is not "Port2", although
// strncasecmp over four bytes would call them equal.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The file's lines without their terminators, and whether any line ended in CR, so that a write
// can restore the CRLF style.
struct Lines {
  std::vector<std::string> lines;
  bool crlf = false;
};

// A settings file is a few hundred bytes; anything that is not a readable regular file of
// reasonable size reads as missing, so that a stray device or pipe cannot hold the start.
constexpr size_t kMaxSettingsBytes = 1 << 20;

// A missing, unreadable or oversized file yields no lines; reads then find no keys, and a write
// builds the file from nothing.
Lines ReadLines(const std::string& path) {
  Lines out;
  std::string text;
  if (!ReadWholeFile(path, kMaxSettingsBytes, text)) return out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      out.crlf = true;
    }
    out.lines.push_back(line);
  }
  return out;
}

// "[name]" -> name; empty when the line is not a section header.
std::string SectionName(const std::string& line) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return {};
  return Trim(t.substr(1, t.size() - 2));
}

bool IsSection(const std::string& line) {
  const std::string t = Trim(line);
  return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// For a "key=value" line, the trimmed key; empty otherwise (comments included).
std::string KeyOf(const std::string& line) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '#' || IsSection(t)) return {};
  const auto eq = t.find('=');
  if (eq == std::string::npos) return {};
  return Trim(t.substr(0, eq));
}

bool WriteAll(const std::string& path, const Lines& content) {
  std::string text;
  // Every line, the last one included, gets the terminator, so a written file always ends with a
  // line break.
  for (const auto& l : content.lines) text += l + (content.crlf ? "\r\n" : "\n");
  return WriteFileAtomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                             nullptr);
}

}  // namespace

// Each header switches inSection on or off, repeated headers included, so the first matching key
// in any occurrence of the section wins. The value is everything after the first '=', trimmed:
// "Port = /dev/ttyS0 " gives "/dev/ttyS0".
std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  const Lines content = ReadLines(path_);
  bool inSection = false;
  for (const auto& line : content.lines) {
    if (IsSection(line)) {
      inSection = SameName(SectionName(line), section);
      continue;
    }
    if (inSection && SameName(KeyOf(line), key)) return Trim(line.substr(line.find('=') + 1));
  }
  return fallback;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
  // An empty fallback makes an absent key and an empty value both end in `fallback` below.
  const std::string text = ReadString(section, key, {});
  int value = 0;
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  // from_chars accepts a leading '-' but not '+', so "+12" is stepped past and parses as 12.
  if (!text.empty() && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // Trailing text ("12a"), a number out of int range or an empty value all give `fallback`.
  if (text.empty() || ec != std::errc() || ptr != end) return fallback;
  return value;
}

bool IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  Lines content = ReadLines(path_);
  auto& lines = content.lines;
  // Find the section, the key inside it, and the last non-empty line of the section.
  int sectionLine = -1;
  int keyLine = -1;
  int lastLine = -1;
  // Only the first occurrence of the section is searched, because the loop ends at the next header
  // after it. lastLine starts at the header, so a section without keys gets its new key right
  // below the header.
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    if (IsSection(lines[i])) {
      if (sectionLine >= 0) break;
      if (SameName(SectionName(lines[i]), section)) {
        sectionLine = i;
        lastLine = i;
      }
      continue;
    }
    if (sectionLine < 0) continue;
    // Blank lines are not counted, so a new key goes before the blank lines that separate this
    // section from the next.
    if (!Trim(lines[i]).empty()) lastLine = i;
    // Only the first matching key is changed; duplicates below it stay as they are.
    if (keyLine < 0 && SameName(KeyOf(lines[i]), key)) keyLine = i;
  }
  // A found key line is rebuilt as key=value, so the spaces around '=' and the old value are
  // dropped.
  if (keyLine >= 0) {
    // Keep the key's own spelling.
    lines[keyLine] = KeyOf(lines[keyLine]) + "=" + value;
  } else if (sectionLine >= 0) {
    lines.insert(lines.begin() + lastLine + 1, key + "=" + value);
  } else {
    // A missing section is appended at the end of the file, spelled as the caller passed both
    // names.
    lines.push_back("[" + section + "]");
    lines.push_back(key + "=" + value);
  }
  return WriteAll(path_, content);
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  return WriteString(section, key, std::to_string(value));
}

}  // namespace talvena
