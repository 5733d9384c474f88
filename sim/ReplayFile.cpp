/*
 * Turns a CSV recording of diagnostic records into replay frames. SplitCsv breaks the text into
 * lines of fields, and ParseReplayText maps the header names to columns and checks each data
 * line's time, version and raw body, plus its optional revision, serial and controller bytes.
 * Frame times become milliseconds since the first accepted line. Rejected lines are counted as
 * skipped, except an unfinished last line, which marks the recording truncated. LoadReplayFile
 * reads a regular file whole and passes it to the parser.
 */
#include "sim/ReplayFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

namespace talvena::sim {

namespace {

// Splits CSV text (RFC 4180: quoted fields, doubled quotes, CRLF or LF) into lines of fields.
// `complete` tells for each line whether its line break was there.
struct CsvLine {
  std::vector<std::string> fields;
  bool complete = false;
};

// A line break inside quotes stays in the field, and a carriage return outside quotes is dropped
// anywhere. For example, a,"b""c" gives the fields a and b"c; a blank line gives no line at all.
std::vector<CsvLine> SplitCsv(std::string_view text) {
  std::vector<CsvLine> lines;
  CsvLine line;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      // A quote sets `any`, so a line holding only "" still counts as a line with one empty field.
      quoted = any = true;
    } else if (c == ',') {
      line.fields.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\n') {
      if (any || !field.empty()) {
        line.fields.push_back(std::move(field));
        line.complete = true;
        lines.push_back(std::move(line));
      }
      line = {};
      field.clear();
      any = false;
    } else if (c != '\r') {
      field += c;
      any = true;
    }
  }
  // A last line without a line break is kept, with complete left false.
  if (any || !field.empty()) {
    line.fields.push_back(std::move(field));
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<long> Number(std::string_view s, int base, long min, long max) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  const std::string text(s);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, base);
  // strtol accepts a leading sign or space on its own, so these are rejected explicitly, as are
  // trailing characters and values outside min..max.
  if (errno != 0 || *end != '\0' || v < min || v > max || text[0] == '-' || text[0] == '+' ||
      text[0] == ' ')
    return std::nullopt;
  return v;
}

// Milliseconds of "YYYY-MM-DDTHH:MM:SS[.fff][Z|+HH:MM|-HH:MM]"; only differences matter here.
std::optional<int64_t> TimeMs(std::string_view s) {
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  const auto y = Number(s.substr(0, 4), 10, 1970, 9999);
  const auto mo = Number(s.substr(5, 2), 10, 1, 12);
  const auto d = Number(s.substr(8, 2), 10, 1, 31);
  const auto h = Number(s.substr(11, 2), 10, 0, 23);
  const auto mi = Number(s.substr(14, 2), 10, 0, 59);
  const auto se = Number(s.substr(17, 2), 10, 0, 60);
  if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
  s.remove_prefix(19);
  int64_t ms = 0;
  // Only the first three fraction digits count, because scale reaches 0 after them: ".5" gives 500
  // ms and ".1234" gives 123 ms. A lone "." is rejected.
  if (!s.empty() && s[0] == '.') {
    size_t n = 1;
    int64_t scale = 100;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
      ms += (s[n] - '0') * scale;
      scale /= 10;
      ++n;
    }
    if (n == 1) return std::nullopt;
    s.remove_prefix(n);
  }
  int64_t offsetMin = 0;
  if (!s.empty() && s != "Z") {
    if (s.size() != 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return std::nullopt;
    const auto oh = Number(s.substr(1, 2), 10, 0, 23);
    const auto om = Number(s.substr(4, 2), 10, 0, 59);
    if (!oh || !om) return std::nullopt;
    // The offset is subtracted, so "+02:00" (120 min) moves the time two hours earlier and times
    // from different zones compare correctly.
    offsetMin = (s[0] == '-' ? -1 : 1) * (*oh * 60 + *om);
  }
  // Days since 1970 of the civil date.
  const int64_t yy = *y - (*mo <= 2);
  // Days are counted in years that begin in March, so January and February belong to the year
  // before. For 1970-01-01: yy 1969, era 4, yoe 369, doy 306, and 584388+134685+92−3+306−719468
  // gives 0.
  const int64_t era = yy / 400;
  const int64_t yoe = yy - era * 400;
  const int64_t doy = (153 * (*mo + (*mo > 2 ? -3 : 9)) + 2) / 5 + *d - 1;
  const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return ((days * 24 + *h) * 60 + *mi - offsetMin) * 60000 + *se * 1000 + ms;
}

std::optional<std::vector<uint8_t>> HexBytes(std::string_view s) {
  // Each pair of characters must be one hex byte; an odd length cannot be split into pairs.
  if (s.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); i += 2) {
    const auto b = Number(s.substr(i, 2), 16, 0, 255);
    if (!b) return std::nullopt;
    out.push_back(static_cast<uint8_t>(*b));
  }
  return out;
}

}  // namespace

bool ParseReplayText(std::string_view text, ReplayFile& out, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // The output is reset first, so frames from an earlier parse never survive.
  out = {};
  std::vector<CsvLine> lines = SplitCsv(text);
  if (lines.empty()) return fail("empty file");
  std::map<std::string, size_t> column;
  std::vector<std::string>& names = lines[0].fields;
  // A leading UTF-8 byte order mark is dropped from the first header name.
  if (!names.empty() && names[0].rfind("\xEF\xBB\xBF", 0) == 0) names[0].erase(0, 3);
  // emplace keeps the first column of any header name that appears twice.
  for (size_t i = 0; i < names.size(); ++i) column.emplace(names[i], i);
  for (const char* needed : {"time", "version", "raw"})
    if (!column.count(needed)) return fail("not a recording of diagnostic records");
  // A missing column, or a line too short to reach it, reads as empty.
  auto at = [&column](const CsvLine& l, const char* name) -> std::string_view {
    const auto it = column.find(name);
    if (it == column.end() || it->second >= l.fields.size()) return {};
    return l.fields[it->second];
  };

  std::optional<int64_t> start;
  for (size_t i = 1; i < lines.size(); ++i) {
    const CsvLine& l = lines[i];
    const bool last = i + 1 == lines.size();
    ReplayFrame f;
    const std::optional<int64_t> t = TimeMs(at(l, "time"));
    const std::string_view version = at(l, "version");
    // The version must be written as "0x" and hex digits, for example "0x37" gives 55.
    const auto code =
        version.substr(0, 2) == "0x" ? Number(version.substr(2), 16, 0, 255) : std::nullopt;
    const auto body = HexBytes(at(l, "raw"));
    // The field count must match the header's, and the body must be 14, 16 or 17 bytes long.
    bool ok = l.fields.size() == names.size() && t && code && body &&
              (body->size() == 14 || body->size() == 16 || body->size() == 17);
    // An empty revision or serial leaves the frame's default; a value out of range rejects the
    // line.
    if (ok && !at(l, "revision").empty()) {
      const auto r = Number(at(l, "revision"), 10, 0, 255);
      ok = r.has_value();
      f.revision = static_cast<int>(r.value_or(-1));
    }
    if (ok && !at(l, "serial").empty()) {
      const auto s = Number(at(l, "serial"), 10, 0, 0xFFFF);
      ok = s.has_value();
      f.serial = static_cast<int>(s.value_or(-1));
    }
    // "AA:VV AA:VV ..."
    std::istringstream pairs{std::string(at(l, "controller_bytes"))};
    // Each pair must be exactly "AA:VV", and one bad pair rejects the whole line; an empty column
    // adds no bytes.
    for (std::string pair; ok && pairs >> pair;) {
      const auto a =
          pair.size() == 5 && pair[2] == ':' ? Number(pair.substr(0, 2), 16, 0, 255) : std::nullopt;
      const auto v = a ? Number(pair.substr(3, 2), 16, 0, 255) : std::nullopt;
      ok = v.has_value();
      if (ok) f.memory.emplace_back(static_cast<uint8_t>(*a), static_cast<uint8_t>(*v));
    }
    if (!ok) {
      // Only an unfinished final line, as from a file cut off while being written, counts as
      // truncated.
      if (last && !l.complete)
        out.truncated = true;
      else
        ++out.skippedLines;
      continue;
    }
    if (!start) start = *t;
    // A clock set back does not reorder the frames: they play in the order recorded.
    const int64_t previous = out.frames.empty() ? 0 : out.frames.back().atMs;
    // With times 0, 500 and then 300 ms, the third frame gets 500, so it plays right after the
    // second.
    f.atMs = std::max(*t - *start, previous);
    f.versionCode = static_cast<int>(*code);
    f.body = *body;
    out.frames.push_back(std::move(f));
  }
  if (out.frames.empty()) return fail("the recording holds no record");
  return true;
}

bool LoadReplayFile(const std::string& path, ReplayFile& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  // With O_NONBLOCK, opening a FIFO does not wait for a writer, and the regular-file check below
  // then rejects it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("not a regular file");
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which could change it.
      const int e = errno;
      close(fd);
      return fail(std::strerror(e));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  std::string why;
  if (!ParseReplayText(text, out, &why)) return fail(why);
  return true;
}

}  // namespace talvena::sim
