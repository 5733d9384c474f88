#pragma once
// A small ini-file reader and writer. Every call reads or writes the file key by key, as
// the settings are used: sections and keys keep their order, foreign sections, keys and
// comments survive a write, and names compare without regard to case.

#include <string>

namespace talvena {

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // The value of the key, trimmed; `fallback` when the file, the section or the key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // The value as a decimal integer; `fallback` when missing or not a number.
  int ReadInteger(const std::string& section, const std::string& key, int fallback) const;

  // Sets the key and writes the file at once, completely or not at all (WriteFileAtomically:
  // a failed write leaves the old file as it was). False when the file could not be written.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, int value);

 private:
  std::string path_;
};

}  // namespace talvena
