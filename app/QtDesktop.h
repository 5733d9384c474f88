#pragma once
// The person-facing half of UserInterface with Qt: message boxes, the beep, file and print
// dialogs, the clipboard, opening a document and starting a program. The main window
// forwards these calls here; the window hooks are the main window's own.

#include <QString>

#include "core/UserInterface.h"

class QWidget;

namespace talvena {

class QtDesktop : public UserInterface {
 public:
  explicit QtDesktop(QWidget* owner) : owner_(owner) {}

  // Directory the file dialogs open in (the start directory).
  QString initialDirectory;

  MsgAnswer MessageBox(const std::string& text, const std::string& caption,
                       MsgButtons buttons) override;
  void Beep() override;
  std::optional<std::string> RunOpenDialog(const std::string& fileName) override;
  std::optional<std::string> RunSaveDialog(const std::string& fileName) override;
  bool PrintText(const std::vector<std::string>& lines, const std::string& documentName) override;
  void SetClipboardText(const std::string& text) override;
  bool OpenDocument(const std::string& path) override;
  bool StartProgram(const std::string& path, const std::vector<std::string>& argv) override;

  // Window hooks belong to the main window.
  void SetStatusPanel(int, const std::string&) override {}
  void UpdateControls() override {}
  void UpdateTitle() override {}
  Page ActivePage() const override { return Page::Diagnostics; }
  void ShowPage(Page) override {}
  void SetTimerEnabled(bool) override {}
  void ShowProgress(int, const std::string&) override {}
  void SetProgressPosition(int) override {}
  void HideProgress() override {}
  void CloseMainWindow() override {}
  bool MainWindowClosed() const override { return false; }

 private:
  QWidget* owner_;
};

}  // namespace talvena
