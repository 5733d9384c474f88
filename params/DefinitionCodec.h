#pragma once
// Line codec of the parameter definition files (*.SFR): every line is a chained XOR of its
// bytes, started from a fixed key at each line, followed by a check byte after its line feed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/ParameterDefinitions.h"

namespace talvena {

constexpr uint8_t kDefinitionLineKey = 0xC6;
// A line is damaged when its line feed is not among this many plain bytes.
constexpr size_t kHeaderLineLimit = 199;
constexpr size_t kRowLineLimit = 299;
// The largest definition file: a header and 50 rows at their longest. The terminal reads
// nothing beyond it, and the tools refuse a larger file.
constexpr size_t kMaxDefinitionFileBytes =
    kHeaderLineLimit + 1 + kMaxParameterRows * (kRowLineLimit + 1);
// The plain source of a definition file may carry comments; a limit all the same.
constexpr size_t kMaxDefinitionSourceBytes = 1 << 20;

// Reads the lines of a definition file in order.
class DefinitionLineReader {
 public:
  explicit DefinitionLineReader(std::string_view stored) : data_(stored) {}

  // The plain bytes of the next line without its line feed, or nullopt when the line is
  // damaged: no line feed within `limit` plain bytes, a wrong check byte, or the data ends
  // before the line is complete.
  std::optional<std::string> Next(size_t limit);
  bool AtEnd() const { return pos_ >= data_.size(); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// Stored bytes of one line; `plain` holds no line feed (the encoder adds it).
std::string EncodeDefinitionLine(std::string_view plain);

// Encodes a plain source text (UTF-8, one line per file line, header first) into the bytes
// of a definition file. Lines whose first character is '#' are comments and, like empty
// lines, are not written; a CR before a line end is dropped. Fails (nullopt, reason in
// *error) on a character that Windows-1252 lacks, a NUL byte, or a line too long for the
// reader's limits.
std::optional<std::string> EncodeDefinitionSource(std::string_view source, std::string* error);

// All lines of a definition file as UTF-8 texts, header first. Fails on a damaged line
// (its 1-based number in *error).
std::optional<std::vector<std::string>> DecodeDefinitionFile(std::string_view stored,
                                                             std::string* error);

}  // namespace talvena
