#pragma once
// A UserInterface without a person: keeps the message texts and answers every question with
// its default, for tools that load definitions or parameter files on their own.

#include <string>
#include <vector>

#include "core/HeadlessUserInterface.h"

namespace talvena {

class CollectingUserInterface : public HeadlessUserInterface {
 public:
  CollectingUserInterface() { page = Page::Parameters; }

  std::vector<std::string> messages;
  std::string statusText;  // last text of the message panel

  MsgAnswer MessageBox(const std::string& text, const std::string& caption,
                       MsgButtons buttons) override {
    messages.push_back(text);
    return HeadlessUserInterface::MessageBox(text, caption, buttons);
  }
  void SetStatusPanel(int panel, const std::string& text) override {
    if (panel == 3) statusText = text;
  }
};

// What loading a definition file shows: its messages in order, none for a clean file.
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
