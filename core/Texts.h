#pragma once
// Text helpers. Inside the program every text is UTF-8; the definition files carry
// Windows-1252 bytes, which are converted at the edge.

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>

namespace talvena {

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// Windows-1252 bytes to UTF-8. Undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// C1 control of the same value, as the platform's own table does.
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 to Windows-1252; nullopt when the text holds a character the code page lacks or
// is not valid UTF-8.
std::optional<std::string> Utf8ToCp1252(std::string_view text);

// Number of characters (code points) of a UTF-8 text.
size_t CharCount(std::string_view text);
// The text without blanks and tabs at either end.
std::string Trimmed(std::string_view text);
// Appends blanks until the text is `width` characters long; longer texts stay as they are.
std::string PadRight(std::string_view text, size_t width);

}  // namespace talvena
