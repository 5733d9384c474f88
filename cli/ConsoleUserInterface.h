#pragma once
// The UserInterface of talvenactl: messages go to stderr, dialogs are answered by the
// command line, the window hooks do nothing.

#include <cstdio>
#include <optional>
#include <string>

#include "core/HeadlessUserInterface.h"
#include "output/ProgramStart.h"

namespace talvena::cli {

class ConsoleUserInterface : public HeadlessUserInterface {
 public:
  bool printStatusTexts = true;         // panel-3 texts to stderr
  std::optional<std::string> openName;  // answer of the next Open dialog
  std::optional<std::string> saveName;  // answer of the next Save dialog
  std::string clipboardText;
  int messageCount = 0;

  MsgAnswer MessageBox(const std::string& text, const std::string& caption,
                       MsgButtons buttons) override {
    ++messageCount;
    std::string shown = text;
    while (!shown.empty() && shown.front() == '\n') shown.erase(0, 1);
    if (!caption.empty())
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), shown.c_str());
    else
      std::fprintf(stderr, "%s\n", shown.c_str());
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Yes;
  }
  void SetStatusPanel(int panel, const std::string& text) override {
    if (panel != 3 || !printStatusTexts) return;
    std::string shown = text;
    while (!shown.empty() && shown.front() == '\n') shown.erase(0, 1);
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
