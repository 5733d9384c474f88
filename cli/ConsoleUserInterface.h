#pragma once
// The UserInterface of talvenactl: messages go to stderr, dialogs are answered by the
// command line, the window hooks do nothing. Whether a command succeeded is decided from the
// outcomes of the operations, never from what was shown.

#include <cstdio>
#include <optional>
#include <string>

#include "core/HeadlessUserInterface.h"
#include "output/ProgramStart.h"

namespace talvena::cli {

// A message of the terminal without its leading line breaks, as a console shows it.
inline std::string Shown(std::string text) {
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  return text;
}

class ConsoleUserInterface : public HeadlessUserInterface {
 public:
  bool printStatusTexts = true;         // panel-3 texts to stderr
  std::optional<std::string> openName;  // answer of the next Open dialog
  std::optional<std::string> saveName;  // answer of the next Save dialog
  std::string clipboardText;

  MsgAnswer MessageBox(const std::string& text, const std::string& caption,
                       MsgButtons buttons) override {
    if (!caption.empty())
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), Shown(text).c_str());
    else
      std::fprintf(stderr, "%s\n", Shown(text).c_str());
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Yes;
  }
  void SetStatusPanel(int panel, const std::string& text) override {
    if (panel != 3 || !printStatusTexts) return;
    const std::string shown = Shown(text);
    if (!shown.empty()) std::fprintf(stderr, "%s\n", shown.c_str());
  }
  std::optional<std::string> RunOpenDialog(const std::string&) override { return Take(openName); }
  std::optional<std::string> RunSaveDialog(const std::string&) override { return Take(saveName); }
  void SetClipboardText(const std::string& text) override { clipboardText = text; }
  bool StartProgram(const std::string& path, const std::vector<std::string>& argv) override {
    return StartDetachedProgram(path, argv);
  }

 private:
  static std::optional<std::string> Take(std::optional<std::string>& slot) {
    auto v = slot;
    slot.reset();
    return v;
  }
};

}  // namespace talvena::cli
