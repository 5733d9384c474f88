#pragma once
// The main window: owns the terminal's state (through Terminal) and its widgets, and wires
// the one to the other. The logic lives in the session and subsystem libraries; the window
// implements UserInterface for them, handing the person-facing parts (message boxes, dialogs,
// clipboard, desktop) to a desktop object that tests replace with a recorder.

#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <string>

#include "core/IniFile.h"
#include "core/UserInterface.h"
#include "diag/StaleMark.h"
#include "output/PageText.h"
#include "session/PortKeeper.h"
#include "session/Terminal.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolBar;

namespace talvena {

class TAboutBox;
class TCapacity;
class TChargerBox;
class TLamp;
class TParamGrid;
class PortWatcher;
class WatchNotifier;
class TrendControls;

class TMainForm : public QMainWindow, public UserInterface {
 public:
  // `desktop` answers message boxes, dialogs, clipboard, printing and program starts; null
  // means the real desktop. `arguments` are the command-line arguments without the program.
  // `exeDir` replaces the program's own directory (tests); empty means the real one.
  explicit TMainForm(const QStringList& arguments, UserInterface* desktop = nullptr,
                     const std::string& exeDir = {});
  ~TMainForm() override;

  Terminal& terminal() { return *terminal_; }
  // The chart window, the recording and their menu entries.
  TrendControls& trendControls() { return *trendControls_; }
  // The About box and the capacity window are created after the main window.
  void AttachAboutBox(TAboutBox* about) { aboutBox_ = about; }
  void AttachCapacity(TCapacity* capacity);
  PortKeeper& keeper() { return *keeper_; }
  // Replaces the watcher the port menu follows (tests give one with made-up events).
  void WatchPorts(std::unique_ptr<PortWatcher> watcher);

  // --- UserInterface ---------------------------------------------------------------------
  MsgAnswer MessageBox(const std::string& text, const std::string& caption,
                       MsgButtons buttons) override;
  void Beep() override;
  void SetStatusPanel(int panel, const std::string& text) override;
  std::optional<std::string> RunOpenDialog(const std::string& fileName) override;
  std::optional<std::string> RunSaveDialog(const std::string& fileName) override;
  bool PrintText(const std::function<std::vector<std::string>()>& document,
                 const std::string& documentName) override;
  void SetClipboardText(const std::string& text) override;
  bool OpenDocument(const std::string& path) override;
  bool StartProgram(const std::string& path, const std::vector<std::string>& argv) override;
  void UpdateControls() override;
  void UpdateTitle() override;
  Page ActivePage() const override;
  void ShowPage(Page page) override;
  void SetTimerEnabled(bool enabled) override;
  void ShowProgress(int maximum, const std::string& caption) override;
  void SetProgressPosition(int position) override;
  void HideProgress() override;
  void CloseMainWindow() override;
  bool MainWindowClosed() const override { return closed_; }
  void RepaintDiagnostics() override;
  void RepaintParameters() override;
  void RepaintStatusReport() override;
  void FocusParameterGrid() override;
  void SetStatusTip(const std::string& text) override;
  std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;

  // --- handlers ----------------------------------------------------------------------------
  void TimerTimer();
  void ConnectPort(const std::string& name, PortOrigin origin = PortOrigin::Picked);
  void COMClick(QAction* entry);
  void OtherPort1Click();
  void About1Click();
  void DiagTableChange();
  void DiagStringClick(int row);
  void Print1Click();
  void CopyAll1Click();
  void TALDIAGHELP1Click();
  void SetGridColumns();
  void SetParamGridColumns();
  void ShowHistoryStatus(const std::string& text);

  // Widgets, by their designed names.
  QAction* Open1 = nullptr;
  QAction* Save1 = nullptr;
  QAction* Print1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* CopyAll1 = nullptr;
  QAction* Readdatafromcontroller1 = nullptr;
  QAction* Writedatatocontroller1 = nullptr;
  QAction* Eraseerrorcounters1 = nullptr;
  QAction* Erasestatus1 = nullptr;
  QAction* Erasestatusanderrorcounters1 = nullptr;
  QAction* Converttolastversion1 = nullptr;
  QAction* Reser1 = nullptr;
  QAction* TALDIAGHELP1 = nullptr;
  QAction* About1 = nullptr;
  QAction* CopytoClipboard1 = nullptr;
  QAction* OtherPort1 = nullptr;  // "Andere Schnittstelle…", the last entry of Options1
  QAction* ToolButton1 = nullptr;
  QAction* ToolButton2 = nullptr;
  QAction* ToolButton4 = nullptr;
  QAction* ToolButton5 = nullptr;
  QAction* ToolButton6 = nullptr;
  QMenu* File1 = nullptr;
  QMenu* Edit1 = nullptr;
  QMenu* Tools1 = nullptr;
  QMenu* Options1 = nullptr;
  QMenu* Help1 = nullptr;
  QMenu* PCopy = nullptr;
  QToolBar* TB = nullptr;
  QTabWidget* DiagTable = nullptr;
  QWidget* DiagSheet = nullptr;
  QWidget* StatusSheet = nullptr;
  QWidget* ParametersSheet = nullptr;
  QFrame* DiagMainPanel = nullptr;
  TLamp* lampShapes[7] = {};
  QLabel* lampLabels[7] = {};
  QLabel* ERRLabel = nullptr;
  QTableWidget* DiagString = nullptr;
  QPlainTextEdit* StatusMemo = nullptr;
  TParamGrid* ParString = nullptr;
  TChargerBox* CBCharger = nullptr;
  QLabel* SB[4] = {};
  QLabel* HistoryStatus = nullptr;  // "Verlauf nicht gespeichert: …" while it holds
  QFrame* PBar = nullptr;
  QLabel* PBL = nullptr;
  QProgressBar* PB = nullptr;
  QTimer* Timer = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateWidgets();
  void CreateMenus();
  void FormCreate(const QStringList& arguments, const std::string& exeDir);
  void FormClose();
  void SetGermanTexts();
  void CBChargerClick(int index);
  bool ParStringKeyDown(class QKeyEvent* event);
  void ParStringEnter(int row);
  void ParStringCommit(int row, const QString& text);
  void ShowPopup(QWidget* owner, const QPoint& pos);
  PageContent CurrentContent() const;
  // The port entries of Options1 from the port list and the port in use.
  void RebuildPortMenu();
  void PortListChanged();
  void KeeperWaitChanged();
  // The controller is lost: the page's values are drawn greyed until the next record.
  void MarkStale();

  UserInterface& desktop();

  std::unique_ptr<UserInterface> ownDesktop_;
  UserInterface* desktop_ = nullptr;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<IniFile> settings_;
  std::unique_ptr<PortKeeper> keeper_;
  std::unique_ptr<PortWatcher> portWatcher_;
  WatchNotifier* portsNotifier_ = nullptr;
  WatchNotifier* returnNotifier_ = nullptr;
  QAction* portsEnd_ = nullptr;  // the separator after the port entries
  StaleMark stale_;
  TAboutBox* aboutBox_ = nullptr;
  TCapacity* capacity_ = nullptr;
  TrendControls* trendControls_ = nullptr;
  bool closed_ = false;
  bool firstShow_ = true;
  bool pageChangeByProgram_ = false;
};

}  // namespace talvena
