/*
 * Converts plain definition text to the stored line format and back. In a stored line, each byte
 * is the plain byte XORed with the previous stored byte, and the first is XORed with
 * kDefinitionLineKey. After the stored line feed comes the 8-bit sum of all plain bytes, line feed
 * included. EncodeDefinitionLine and DefinitionLineReader::Next undo each other. The source
 * encoder and file decoder apply them line by line, with the header limit on the first line and
 * the row limit on the rest.
 */
#include "params/DefinitionCodec.h"

#include "core/Texts.h"

namespace talvena {

std::optional<std::string> DefinitionLineReader::Next(size_t limit) {
  uint8_t key = kDefinitionLineKey;
  uint8_t sum = 0;
  std::string line;
  while (pos_ < data_.size()) {
    const auto stored = static_cast<uint8_t>(data_[pos_++]);
    const auto plain = static_cast<uint8_t>(key ^ stored);
    // The chain runs on stored bytes, so the next byte is unmasked with the byte just read, not
    // with the plain one.
    key = stored;
    sum = static_cast<uint8_t>(sum + plain);
    if (plain == '\n') {
      // A line feed as the last byte leaves the check byte missing, and the line counts as
      // damaged.
      if (pos_ >= data_.size()) return std::nullopt;
      const auto check = static_cast<uint8_t>(data_[pos_++]);
      if (check != sum) return std::nullopt;
      return line;
    }
    line += static_cast<char>(plain);
    // The limit counts the line feed. With limit 199, a header may hold at most 198 plain bytes,
    // which matches the encoder's size + 1 > limit test.
    if (line.size() >= limit) return std::nullopt;
  }
  return std::nullopt;
}

std::string EncodeDefinitionLine(std::string_view plain) {
  std::string out;
  out.reserve(plain.size() + 2);
  uint8_t key = kDefinitionLineKey;
  uint8_t sum = 0;
  auto put = [&](uint8_t p) {
    const auto stored = static_cast<uint8_t>(p ^ key);
    key = stored;
    sum = static_cast<uint8_t>(sum + p);
    out += static_cast<char>(stored);
  };
  for (char c : plain) put(static_cast<uint8_t>(c));
  put('\n');
  // The check byte is appended unmasked and outside the chain. The key restarts at the next line.
  out += static_cast<char>(sum);
  return out;
}

std::optional<std::string> EncodeDefinitionSource(std::string_view source, std::string* error) {
  std::string out;
  int sourceLine = 0;
  bool header = true;
  auto fail = [&](const std::string& why) {
    if (error) *error = Format("line %d: %s", sourceLine, why.c_str());
    return std::nullopt;
  };
  size_t start = 0;
  while (start < source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view text = source.substr(start, end - start);
    start = end + 1;
    ++sourceLine;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // Skipped lines still advance sourceLine, so error numbers refer to the source text, but they
    // never become the header.
    if (text.empty() || text.front() == '#') continue;
    if (text.find('\0') != std::string_view::npos) return fail("holds a NUL byte");
    const std::optional<std::string> bytes = Utf8ToCp1252(text);
    if (!bytes) return fail("not valid UTF-8 or a character Windows-1252 lacks");
    const size_t limit = header ? kHeaderLineLimit : kRowLineLimit;
    if (bytes->size() + 1 > limit) return fail(Format("longer than %zu bytes", limit - 1));
    out += EncodeDefinitionLine(*bytes);
    header = false;
  }
  if (header) {
    sourceLine = 0;
    return fail("no header line");
  }
  return out;
}

std::optional<std::vector<std::string>> DecodeDefinitionFile(std::string_view stored,
                                                             std::string* error) {
  DefinitionLineReader reader(stored);
  std::vector<std::string> lines;
  while (!reader.AtEnd() || lines.empty()) {
    const std::optional<std::string> line =
        reader.Next(lines.empty() ? kHeaderLineLimit : kRowLineLimit);
    if (!line) {
      if (error) *error = Format("line %zu is damaged", lines.size() + 1);
      return std::nullopt;
    }
    lines.push_back(Cp1252ToUtf8(*line));
  }
  return lines;
}

}  // namespace talvena
