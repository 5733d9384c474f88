#pragma once
// A UserInterface with no window and no person: the window hooks do nothing, dialogs are
// cancelled, questions get their default answer. Tools derive from it and keep what they
// need (messages to stderr, collected texts, ...).

#include "core/UserInterface.h"

namespace talvena {

class HeadlessUserInterface : public UserInterface {
 public:
  MsgAnswer MessageBox(const std::string&, const std::string&, MsgButtons buttons) override {
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Yes;
  }
  void Beep() override {}
  void SetStatusPanel(int, const std::string&) override {}
  std::optional<std::string> RunOpenDialog(const std::string&) override { return {}; }
  std::optional<std::string> RunSaveDialog(const std::string&) override { return {}; }
  bool PrintText(const std::function<std::vector<std::string>()>&, const std::string&) override {
    return false;
  }
  void SetClipboardText(const std::string&) override {}
  bool OpenDocument(const std::string&) override { return false; }
  bool StartProgram(const std::string&, const std::vector<std::string>&) override { return false; }
  void UpdateControls() override {}
  void UpdateTitle() override {}
  Page ActivePage() const override { return page; }
  void ShowPage(Page p) override { page = p; }
  void SetTimerEnabled(bool) override {}
  void ShowProgress(int, const std::string&) override {}
  void SetProgressPosition(int) override {}
  void HideProgress() override {}
  void CloseMainWindow() override { closed = true; }
  bool MainWindowClosed() const override { return closed; }

  Page page = Page::Diagnostics;
  bool closed = false;
};

}  // namespace talvena
