#pragma once
// The check the definition tools make before they write a definition file: the terminal must
// load it without a single message.

#include <string>
#include <string_view>
#include <vector>

namespace talvena {

// What loading a definition file would report: its messages in order, none for a clean file.
struct DefinitionCheck {
  bool loaded = false;  // LoadParameterDefinitions would return 0
  std::vector<std::string> messages;
};
DefinitionCheck CheckDefinitionFile(std::string_view stored, const std::string& path);

// Encodes a plain definition source and writes it to `outPath` (completely or not at all),
// but only when the terminal loads the result without a single message. Otherwise false,
// with what went wrong in *problems: the encoder's error, the load messages in order, or the
// system's error text of the write.
bool WriteCheckedDefinitionFile(std::string_view source, const std::string& outPath,
                                std::vector<std::string>* problems);

}  // namespace talvena
