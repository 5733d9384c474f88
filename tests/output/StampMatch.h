#pragma once
// Text checks shared by the output tests (std::regex trips GCC 12's warnings under ASan).

#include <cctype>
#include <string>
#include <string_view>

namespace talvena::testing {

// "dd.mm.yyyy hh:mm:ss" at the start of `text`.
inline bool StartsWithStamp(std::string_view text) {
  constexpr std::string_view kShape = "00.00.0000 00:00:00";
  if (text.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

// Runs of blanks collapsed to one.
inline std::string CollapseBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

}  // namespace talvena::testing
