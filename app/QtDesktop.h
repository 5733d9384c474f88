#pragma once
// The person-facing half of UserInterface with Qt: message boxes, the beep, file and print
// dialogs, the clipboard, opening a document and starting a program. The main window
// forwards these calls here; the window hooks are the main window's own.

#include <QString>

#include "core/HeadlessUserInterface.h"

class QWidget;

namespace talvena {

class QtDesktop : public HeadlessUserInterface {
 public:
  explicit QtDesktop(QWidget* owner) : owner_(owner) {}

  // Directory the file dialogs open in (the start directory).
  QString initialDirectory;

  MsgAnswer MessageBox(const std::string& text, const std::string& caption,
                       MsgButtons buttons) override;
  void Beep() override;
  std::optional<std::string> RunOpenDialog(const std::string& fileName) override;
  std::optional<std::string> RunSaveDialog(const std::string& fileName) override;
  bool PrintText(const std::function<std::vector<std::string>()>& document,
                 const std::string& documentName) override;
  void SetClipboardText(const std::string& text) override;
  bool OpenDocument(const std::string& path) override;
  bool StartProgram(const std::string& path, const std::vector<std::string>& argv) override;
  std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;

 private:
  QWidget* owner_;
};

}  // namespace talvena
