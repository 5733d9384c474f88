#pragma once
// A UserInterface without a person: keeps the message texts and answers every question with
// its default, for tools that load definitions or parameter files on their own.

#include <string>
#include <vector>

#include "core/UserInterface.h"

namespace talvena {

class CollectingUserInterface : public UserInterface {
 public:
  std::vector<std::string> messages;
  std::string statusText;  // last text of the message panel
  bool closed = false;

  MsgAnswer MessageBox(const std::string& text, const std::string&, MsgButtons buttons) override {
    messages.push_back(text);
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Yes;
  }
  void Beep() override {}
  void SetStatusPanel(int panel, const std::string& text) override {
    if (panel == 3) statusText = text;
  }
  std::optional<std::string> RunOpenDialog(const std::string&) override { return {}; }
  std::optional<std::string> RunSaveDialog(const std::string&) override { return {}; }
  bool PrintText(const std::vector<std::string>&, const std::string&) override { return false; }
  void SetClipboardText(const std::string&) override {}
  bool OpenDocument(const std::string&) override { return false; }
  bool StartProgram(const std::string&, const std::vector<std::string>&) override { return false; }
  void UpdateControls() override {}
  void UpdateTitle() override {}
  Page ActivePage() const override { return Page::Parameters; }
  void ShowPage(Page) override {}
  void SetTimerEnabled(bool) override {}
  void ShowProgress(int, const std::string&) override {}
  void SetProgressPosition(int) override {}
  void HideProgress() override {}
  void CloseMainWindow() override { closed = true; }
  bool MainWindowClosed() const override { return closed; }
};

// What loading a definition file shows: its messages in order, none for a clean file.
struct DefinitionCheck {
  bool loaded = false;  // LoadParameterDefinitions would return 0
  std::vector<std::string> messages;
};
DefinitionCheck CheckDefinitionFile(std::string_view stored, const std::string& path);

}  // namespace talvena
