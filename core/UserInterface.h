#pragma once
// Everything the terminal's logic asks of the person in front of it, of the desktop and of
// the main window goes through this one interface. The application implements it with Qt
// (the main window), talvenactl with stdout/stderr, and the tests with a recorder.
//
// All texts are UTF-8.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvena {

// The three pages of the main window's page control.
enum class Page { Diagnostics, Status, Parameters };

// YesNoCancel: "Ja", "Nein", "Abbrechen"; closing the box answers Cancel.
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // --- the person -------------------------------------------------------------------------
  // Modal message box. An empty caption is the norm; texts often begin with "\n".
  virtual MsgAnswer MessageBox(const std::string& text, const std::string& caption = {},
                               MsgButtons buttons = MsgButtons::Ok) = 0;
  virtual void Beep() = 0;
  // Status-bar panels: 0 port name, 1 activity mark (repainted at once), 2 user and level,
  // 3 messages.
  virtual void SetStatusPanel(int panel, const std::string& text) = 0;
  void ShowStatusText(const std::string& text) { SetStatusPanel(3, text); }
  // The tooltip of the text in panel 3, which says more than the panel has room for; a new
  // text in panel 3 clears it.
  virtual void SetStatusTip(const std::string& /*text*/) {}
  // Asks for one line of text, offering `initial`; nullopt when the person cancelled.
  virtual std::optional<std::string> InputText(const std::string& /*caption*/,
                                               const std::string& /*prompt*/,
                                               const std::string& /*initial*/) {
    return std::nullopt;
  }

  // --- the desktop ------------------------------------------------------------------------
  // File dialogs with the filter "Parameters (*.par)|*.par"; nullopt when cancelled.
  virtual std::optional<std::string> RunOpenDialog(const std::string& fileName) = 0;
  virtual std::optional<std::string> RunSaveDialog(const std::string& fileName) = 0;
  // Shows the print dialog; once the person accepted it, takes the lines from `document`
  // and prints them as one plain fixed-pitch document. False when the person cancelled the
  // dialog (`document` is then not asked) or printing failed.
  virtual bool PrintText(const std::function<std::vector<std::string>()>& document,
                         const std::string& documentName) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  // Opens a document with the desktop's default program; false when that failed.
  virtual bool OpenDocument(const std::string& path) = 0;
  // Starts a program without a shell and without waiting for it. argv[0] is passed as is.
  virtual bool StartProgram(const std::string& path, const std::vector<std::string>& argv) = 0;

  // --- the main window --------------------------------------------------------------------
  virtual void UpdateControls() = 0;
  virtual void UpdateTitle() = 0;
  virtual Page ActivePage() const = 0;
  virtual void ShowPage(Page page) = 0;
  virtual void SetTimerEnabled(bool enabled) = 0;
  virtual void ShowProgress(int maximum, const std::string& caption) = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void HideProgress() = 0;
  // Closes the main window (the settings are saved and the port released at once); the
  // program ends when control returns to the message loop. Callers stop what they are doing.
  virtual void CloseMainWindow() = 0;
  virtual bool MainWindowClosed() const = 0;
  // The views mirror their models; these tell them that a model changed.
  virtual void RepaintDiagnostics() {}
  virtual void RepaintParameters() {}
  virtual void RepaintStatusReport() {}
  // After a set was shown: size the parameter grid, select its value column, focus it.
  virtual void FocusParameterGrid() {}
};

}  // namespace talvena
