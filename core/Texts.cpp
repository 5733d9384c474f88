/*
 * Formats printf-style texts into strings and converts text between UTF-8 and Windows-1252 one
 * character at a time. The kHigh table handles bytes 0x80..0x9F; every other byte maps to the code
 * point of the same value. AppendUtf8 encodes one code point and NextCodePoint decodes one
 * sequence, and the two public converters loop over them. CharCount and PadRight measure UTF-8
 * text in code points rather than bytes.
 */
#include "core/Texts.h"

#include <cstdio>
#include <vector>

namespace talvena {

std::string FormatV(const char* format, va_list args) {
  // The first vsnprintf consumes the argument list, so a copy is used to measure the length and
  // the original is kept for the real write.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A zero length or an encoding error (negative result) gives an empty string.
  if (n <= 0) return {};
  // One extra byte for the terminating NUL that vsnprintf always writes; the resize then drops it.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

namespace {

// Code points of 0x80..0x9F in Windows-1252; the five undefined bytes keep their C1 value.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Picks the shortest form by range: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// otherwise four. Example: 0xE4 gives 0xC3 (0xC0 | 3) and 0xA4 (0x80 | 0x24).
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i. Returns nullopt on a malformed sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  int extra = 0;
  char32_t c = 0;
  // The high bits of the lead byte give the number of continuation bytes, and its low bits start
  // the code point.
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  // All extra bytes must lie inside the text, so a sequence cut off at the end is malformed; so is
  // any continuation byte that is not of the form 10xxxxxx.
  if (i + extra >= text.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return c;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Room for a quarter more bytes than the input, since each byte from 0x80 up becomes two or
  // three UTF-8 bytes.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Only 0x80..0x9F go through the table; any other byte is its own code point, so 0xE4 becomes
    // U+00E4.
    if (b >= 0x80 && b < 0xA0)
      AppendUtf8(out, kHigh[b - 0x80]);
    else
      AppendUtf8(out, b);
  }
  return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = NextCodePoint(text, i);
    if (!c) return std::nullopt;
    // Code points below 0x80 or from 0xA0 to 0xFF are their own byte and pass straight through.
    if (*c < 0x80 || (*c >= 0xA0 && *c <= 0xFF)) {
      out += static_cast<char>(*c);
      continue;
    }
    bool found = false;
    // Any other code point is looked up in kHigh, and the entry at index k becomes byte 0x80 + k.
    // The C1 values kept in the table map back to their own byte, so every output of Cp1252ToUtf8
    // converts back.
    for (int k = 0; k < 32; ++k) {
      if (kHigh[k] == *c) {
        out += static_cast<char>(0x80 + k);
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

size_t CharCount(std::string_view text) {
  size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), which is one per code point in
  // valid UTF-8.
  for (char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

std::string Trimmed(std::string_view text) {
  // Only blanks and tabs are removed; a trailing CR stays.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  // Width is counted in code points: "Ä" is two bytes but one character, so padding it to 3 adds
  // two blanks.
  const size_t n = CharCount(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

}  // namespace talvena
