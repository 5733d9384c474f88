#pragma once
// A UserInterface for tests: it keeps everything the logic shows and answers message boxes
// and dialogs from scripted queues (Ok / Yes / cancel when the queue is empty).

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/UserInterface.h"

namespace talvena::testing {

class RecordingUserInterface : public UserInterface {
 public:
  struct Message {
    std::string text;
    std::string caption;
    MsgButtons buttons;
  };
  struct Started {
    std::string path;
    std::vector<std::string> argv;
  };

  // What was shown.
  std::vector<Message> messages;
  int beeps = 0;
  std::map<int, std::string> panels;              // last text per status panel
  std::vector<std::string> statusTexts;           // every text of panel 3, in order
  std::string statusTip;                          // the tooltip of panel 3's text
  std::vector<std::string> inputPrompts;          // every InputText prompt, in order
  std::vector<std::string> clipboard;             // every clipboard text, in order
  std::vector<std::vector<std::string>> printed;  // every printed document
  std::vector<std::string> printedNames;
  std::vector<std::string> openedDocuments;
  std::vector<Started> started;
  std::vector<std::string> calls;  // main-window hooks, in order

  // Scripted answers.
  std::deque<MsgAnswer> answers;  // YesNo boxes; empty queue answers Yes
  // Called with each message as it is shown (a fault that mends while the person reads).
  std::function<void(const Message&)> onMessage;
  std::deque<std::optional<std::string>> openDialog;  // empty queue = cancelled
  std::deque<std::optional<std::string>> saveDialog;
  std::deque<std::optional<std::string>> inputAnswers;  // empty queue = cancelled
  bool printAccepted = true;                            // the print dialog's answer
  bool openDocumentResult = true;
  bool startProgramResult = true;

  // Main-window state the logic reads back.
  Page page = Page::Diagnostics;
  bool timerEnabled = true;
  bool progressVisible = false;
  int progressMaximum = 0;
  int progressPosition = 0;
  std::string progressCaption;
  bool closed = false;

  MsgAnswer MessageBox(const std::string& text, const std::string& caption,
                       MsgButtons buttons) override {
    messages.push_back({text, caption, buttons});
    if (onMessage) onMessage(messages.back());
    if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    if (answers.empty()) return MsgAnswer::Yes;
    const MsgAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  void Beep() override { ++beeps; }
  void SetStatusPanel(int panel, const std::string& text) override {
    panels[panel] = text;
    if (panel == 3) {
      statusTexts.push_back(text);
      statusTip.clear();
    }
  }
  void SetStatusTip(const std::string& text) override { statusTip = text; }
  std::optional<std::string> InputText(const std::string&, const std::string& prompt,
                                       const std::string&) override {
    inputPrompts.push_back(prompt);
    return Next(inputAnswers);
  }
  std::optional<std::string> RunOpenDialog(const std::string&) override { return Next(openDialog); }
  std::optional<std::string> RunSaveDialog(const std::string&) override { return Next(saveDialog); }
  bool PrintText(const std::function<std::vector<std::string>()>& document,
                 const std::string& name) override {
    calls.push_back("PrintDialog");
    if (!printAccepted) return false;
    printed.push_back(document());
    printedNames.push_back(name);
    return true;
  }
  void SetClipboardText(const std::string& text) override { clipboard.push_back(text); }
  bool OpenDocument(const std::string& path) override {
    openedDocuments.push_back(path);
    return openDocumentResult;
  }
  bool StartProgram(const std::string& path, const std::vector<std::string>& argv) override {
    started.push_back({path, argv});
    return startProgramResult;
  }
  void UpdateControls() override { calls.push_back("UpdateControls"); }
  void UpdateTitle() override { calls.push_back("UpdateTitle"); }
  Page ActivePage() const override { return page; }
  void ShowPage(Page p) override {
    page = p;
    calls.push_back(p == Page::Diagnostics ? "ShowPage:Diagnostics"
                    : p == Page::Status    ? "ShowPage:Status"
                                           : "ShowPage:Parameters");
  }
  void SetTimerEnabled(bool on) override {
    timerEnabled = on;
    calls.push_back(on ? "TimerOn" : "TimerOff");
  }
  void ShowProgress(int maximum, const std::string& caption) override {
    progressVisible = true;
    progressMaximum = maximum;
    progressPosition = 0;
    progressCaption = caption;
    calls.push_back("ShowProgress:" + caption);
  }
  void SetProgressPosition(int position) override { progressPosition = position; }
  void HideProgress() override {
    progressVisible = false;
    calls.push_back("HideProgress");
  }
  void CloseMainWindow() override {
    closed = true;
    calls.push_back("CloseMainWindow");
  }
  bool MainWindowClosed() const override { return closed; }
  void RepaintDiagnostics() override { calls.push_back("RepaintDiagnostics"); }
  void RepaintParameters() override { calls.push_back("RepaintParameters"); }
  void RepaintStatusReport() override { calls.push_back("RepaintStatusReport"); }
  void FocusParameterGrid() override { calls.push_back("FocusParameterGrid"); }

  // Texts of all message boxes, in order.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += (c == call);
    return n;
  }

 private:
  static std::optional<std::string> Next(std::deque<std::optional<std::string>>& q) {
    if (q.empty()) return std::nullopt;
    auto v = q.front();
    q.pop_front();
    return v;
  }
};

}  // namespace talvena::testing
