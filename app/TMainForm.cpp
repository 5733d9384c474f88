/*
 * Builds and runs the terminal's main window: menus, a tool bar, three pages (a diagnostics grid
 * under a row of lamps, a fixed-pitch status report, an editable parameter grid with a charger
 * combo box over one cell), a status bar and a floating progress panel. The constructor's order
 * matters: the desktop, the Terminal, the PortKeeper and the two notifiers come first, then
 * CreateMenus, CreateWidgets and finally FormCreate, which needs all the widgets and reads the
 * settings file. The Terminal drives the window through the UserInterface methods; the
 * person-facing ones pass straight to the desktop object, and the window ones fill the widgets
 * from the Terminal's display models. A 100 ms timer runs the polling and feeds stale_, which
 * greys the diagnostic values once the controller is lost. Closing goes through CloseMainWindow or
 * closeEvent, and both set closed_ before FormClose saves the window geometry and port and shuts
 * the port.
 */
#include "app/TMainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>

#include "app/QtDesktop.h"
#include "app/RecordTools.h"
#include "app/TAboutBox.h"
#include "app/TrendControls.h"
#include "app/WatchNotifier.h"
#include "app/Widgets.h"
#include "app/WindowRules.h"
#include "diag/TCapacity.h"
#include "output/PagePrinter.h"
#include "output/PageText.h"
#include "serial/PortWatcher.h"
#include "session/Access.h"
#include "session/DisplayTexts.h"
#include "session/PortConnection.h"
#include "session/StartUp.h"

namespace talvena {
namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The Rgb parts go straight into QColor, which leaves the colour fully opaque.
QColor ToColor(Rgb c) {
  return QColor(c.r, c.g, c.b);
}

// Status-bar texts arrive as message texts, some with a leading line break.
QString PanelText(const std::string& text) {
  // Only leading breaks are dropped: "\n\nPort open" shows as "Port open", while a break inside
  // the text stays.
  QString t = Q(text);
  while (t.startsWith('\n')) t.remove(0, 1);
  return t;
}

// A logo for the right end of the tool bar.
QPixmap Logo() {
  // 96×24 transparent pixmap with a 20-pixel-high rounded box at y 2..22 and the name centred in
  // it in bold 13-pixel white type.
  QPixmap pixmap(96, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(29, 60, 90));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(0, 2, 96, 20), 4, 4);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(13);
  p.setFont(font);
  p.drawText(QRectF(0, 2, 96, 20), Qt::AlignCenter, "TAL-VENA");
  return pixmap;
}

// Size of PBar; ShowProgress centres the panel in the window from PBar's own width and height.
constexpr int kPopupPanelWidth = 320;
constexpr int kPopupPanelHeight = 56;

}  // namespace

TMainForm::TMainForm(const QStringList& arguments, UserInterface* desktop,
                     const std::string& exeDir)
    : QMainWindow(nullptr) {
  // Without a desktop argument the window makes and owns a QtDesktop; a given one is only pointed
  // to, so it has to stay alive as long as the window does.
  if (desktop == nullptr) {
    ownDesktop_ = std::make_unique<QtDesktop>(this);
    desktop_ = ownDesktop_.get();
  } else {
    desktop_ = desktop;
  }
  // The keeper takes the Terminal by reference and the notifier callbacks call keeper_, so both
  // exist before either notifier can fire.
  terminal_ = std::make_unique<Terminal>(*this, nullptr);
  keeper_ = std::make_unique<PortKeeper>(*terminal_);
  keeper_->onWaitChanged = [this] { KeeperWaitChanged(); };
  // Armed only while the keeper waits (KeeperWaitChanged); once closed_ is set, a firing no longer
  // reaches the keeper.
  returnNotifier_ = new WatchNotifier(this, [this] {
    if (!closed_) keeper_->Look();
  });
  portsNotifier_ = new WatchNotifier(this, [this] { PortListChanged(); });
  // FormCreate comes last: it starts Timer, renames the menu entries and fills CBCharger, all of
  // which are created by the two calls before it.
  CreateMenus();
  CreateWidgets();
  FormCreate(arguments, exeDir);
  // Owned by the window; tests find it as its child.
  new RecordTools(this, Tools1, *terminal_);
}

TMainForm::~TMainForm() = default;

UserInterface& TMainForm::desktop() {
  return *desktop_;
}

// Without a capacity window DiagStringClick does nothing; the same pointer also goes to the
// diagnostics display.
void TMainForm::AttachCapacity(TCapacity* capacity) {
  capacity_ = capacity;
  terminal_->diag.SetCapacity(capacity);
}

// --- construction ---------------------------------------------------------------------------

void TMainForm::CreateMenus() {
  // Each action is owned by the window and named so it can be found by objectName; an empty key
  // sequence leaves it without a shortcut.
  auto action = [this](const char* name, const QString& text, QKeySequence key = {}) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
  };
  File1 = menuBar()->addMenu("File");
  File1->setObjectName("File1");
  Open1 = action("Open1", "Open", QKeySequence("Ctrl+O"));
  Save1 = action("Save1", "Save", QKeySequence("Ctrl+S"));
  Print1 = action("Print1", "Print", QKeySequence("Ctrl+P"));
  Exit1 = action("Exit1", "Exit", QKeySequence("Alt+F4"));
  File1->addAction(Open1);
  File1->addAction(Save1);
  File1->addSeparator()->setObjectName("N1");
  File1->addAction(Print1);
  File1->addSeparator()->setObjectName("N2");
  File1->addAction(Exit1);

  Edit1 = menuBar()->addMenu("Edit");
  Edit1->setObjectName("Edit1");
  CopyAll1 = action("CopyAll1", "Copy All", QKeySequence("Ctrl+C"));
  Edit1->addAction(CopyAll1);

  Tools1 = menuBar()->addMenu("Tools");
  Tools1->setObjectName("Tools1");
  Readdatafromcontroller1 =
      action("Readdatafromcontroller1", "Read data from controller", QKeySequence("Ctrl+R"));
  Writedatatocontroller1 =
      action("Writedatatocontroller1", "Write data to controller", QKeySequence("Ctrl+W"));
  Eraseerrorcounters1 = action("Eraseerrorcounters1", "Erase error counters");
  Erasestatus1 = action("Erasestatus1", "Erase status");
  Erasestatusanderrorcounters1 =
      action("Erasestatusanderrorcounters1", "Erase status and error counters");
  Converttolastversion1 = action("Converttolastversion1", "Convert to last version");
  Reser1 = action("Reser1", "Reset");
  Tools1->addAction(Readdatafromcontroller1);
  Tools1->addAction(Writedatatocontroller1);
  Tools1->addSeparator()->setObjectName("N4");
  Tools1->addAction(Eraseerrorcounters1);
  Tools1->addAction(Erasestatus1);
  Tools1->addAction(Erasestatusanderrorcounters1);
  Tools1->addAction(Converttolastversion1);
  Tools1->addAction(Reser1);
  // Designed invisible and disabled; never shown.
  Erasestatus1->setVisible(false);
  Erasestatus1->setEnabled(false);
  Erasestatusanderrorcounters1->setVisible(false);
  Erasestatusanderrorcounters1->setEnabled(false);
  trendControls_ = new TrendControls(this, *terminal_, Tools1);

  Options1 = menuBar()->addMenu("Options");
  Options1->setObjectName("Options1");
  // The port entries go before these two; a separator with none before it is not shown.
  portsEnd_ = Options1->addSeparator();
  // Its caption comes from kOtherPortCaption and is not changed by SetGermanTexts.
  OtherPort1 = action("OtherPort1", kOtherPortCaption);
  Options1->addAction(OtherPort1);

  Help1 = menuBar()->addMenu("Help");
  Help1->setObjectName("Help1");
  TALDIAGHELP1 = action("TALDIAGHELP1", "Help", QKeySequence("F1"));
  About1 = action("About1", "About", QKeySequence("F2"));
  Help1->addAction(TALDIAGHELP1);
  Help1->addSeparator()->setObjectName("N3");
  Help1->addAction(About1);

  // Context menu shared by the three pages, opened by ShowPopup; its single entry triggers
  // CopyAll1.
  PCopy = new QMenu(this);
  PCopy->setObjectName("PCopy");
  CopytoClipboard1 = action("CopytoClipboard1", "Copy to Clipboard");
  PCopy->addAction(CopytoClipboard1);

  // Tool bar: image buttons that run the handlers of the menu commands.
  TB = addToolBar("TB");
  TB->setObjectName("TB");
  TB->setMovable(false);
  TB->setIconSize(QSize(20, 20));
  ToolButton1 = TB->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), "Open");
  ToolButton1->setObjectName("ToolButton1");
  ToolButton2 = TB->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), "Save");
  ToolButton2->setObjectName("ToolButton2");
  TB->addSeparator()->setObjectName("ToolButton3");
  ToolButton4 = TB->addAction(style()->standardIcon(QStyle::SP_ArrowDown), "Read");
  ToolButton4->setObjectName("ToolButton4");
  ToolButton5 = TB->addAction(style()->standardIcon(QStyle::SP_ArrowUp), "Write");
  ToolButton5->setObjectName("ToolButton5");
  ToolButton6 = TB->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), "Print");
  ToolButton6->setObjectName("ToolButton6");
  // The expanding spacer pushes the logo to the right end of the tool bar.
  auto* spacer = new QWidget(TB);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  TB->addWidget(spacer);
  auto* Image1 = new QLabel(TB);
  Image1->setObjectName("Image1");
  Image1->setPixmap(Logo());
  TB->addWidget(Image1);

  // The lambdas hold the Terminal by reference; terminal_ belongs to the window, as do the actions
  // they are connected to.
  Terminal& t = *terminal_;
  connect(Open1, &QAction::triggered, this, [&t] { t.files.Open1Click(); });
  // Tool buttons and the popup entry only trigger the menu action, so each command has one
  // handler.
  connect(ToolButton1, &QAction::triggered, Open1, &QAction::trigger);
  connect(Save1, &QAction::triggered, this, [&t] { t.files.Save1Click(); });
  connect(ToolButton2, &QAction::triggered, Save1, &QAction::trigger);
  connect(Print1, &QAction::triggered, this, &TMainForm::Print1Click);
  connect(ToolButton6, &QAction::triggered, Print1, &QAction::trigger);
  // Exit goes through close(), so closeEvent still asks about an unsaved set.
  connect(Exit1, &QAction::triggered, this, &QWidget::close);
  connect(CopyAll1, &QAction::triggered, this, &TMainForm::CopyAll1Click);
  connect(CopytoClipboard1, &QAction::triggered, CopyAll1, &QAction::trigger);
  // A controller command may change the image under the grid (a write takes the controller's
  // serial number, an erase its serial number and counters): the grid is redrawn after each.
  auto controllerCommand = [this](auto command) {
    // The returned slot runs the command on the controller commands, then updates the pages
    // through DiagTableChange unless the main window has been closed meanwhile.
    return [this, command] {
      command(terminal_->controller);
      if (!MainWindowClosed()) DiagTableChange();
    };
  };
  connect(Readdatafromcontroller1, &QAction::triggered, this,
          controllerCommand([](ControllerCommands& c) { c.Readdatafromcontroller1Click(); }));
  connect(ToolButton4, &QAction::triggered, Readdatafromcontroller1, &QAction::trigger);
  connect(Writedatatocontroller1, &QAction::triggered, this,
          controllerCommand([](ControllerCommands& c) { c.Writedatatocontroller1Click(); }));
  connect(ToolButton5, &QAction::triggered, Writedatatocontroller1, &QAction::trigger);
  connect(Eraseerrorcounters1, &QAction::triggered, this,
          controllerCommand([](ControllerCommands& c) { c.Eraseerrorcounters1Click(); }));
  connect(Erasestatusanderrorcounters1, &QAction::triggered, this,
          controllerCommand([](ControllerCommands& c) { c.Erasestatusanderrorcounters1Click(); }));
  // Not wrapped by controllerCommand: it runs through the file commands and is not followed by
  // DiagTableChange.
  connect(Converttolastversion1, &QAction::triggered, this,
          [&t] { t.files.Converttolastversion1Click(); });
  connect(Reser1, &QAction::triggered, this,
          controllerCommand([](ControllerCommands& c) { c.Reser1Click(); }));
  connect(TALDIAGHELP1, &QAction::triggered, this, &TMainForm::TALDIAGHELP1Click);
  connect(About1, &QAction::triggered, this, &TMainForm::About1Click);
  // Every action in Options1 raises QMenu::triggered, the port entries and OtherPort1 alike;
  // COMClick tells them apart and leaves OtherPort1 to its own handler.
  connect(Options1, &QMenu::triggered, this, &TMainForm::COMClick);
  connect(OtherPort1, &QAction::triggered, this, &TMainForm::OtherPort1Click);
}

void TMainForm::CreateWidgets() {
  // FormCreate also uses this minimum to clamp the size read from the settings file.
  setMinimumSize(500, 200);
  auto* Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(5, 5, 5, 5);
  DiagTable = new QTabWidget(Panel1);
  DiagTable->setObjectName("DiagTable");
  panelLayout->addWidget(DiagTable);
  setCentralWidget(Panel1);

  // Diagnostics page: lamp panel with the event line, then the grid.
  DiagSheet = new QWidget;
  DiagSheet->setObjectName("DiagSheet");
  auto* diagLayout = new QVBoxLayout(DiagSheet);
  diagLayout->setContentsMargins(0, 0, 0, 0);
  diagLayout->setSpacing(0);
  DiagMainPanel = new QFrame(DiagSheet);
  DiagMainPanel->setObjectName("DiagMainPanel");
  DiagMainPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto* panel = new QVBoxLayout(DiagMainPanel);
  panel->setContentsMargins(8, 6, 8, 2);
  panel->setSpacing(4);
  auto* lampRow = new QHBoxLayout;
  lampRow->setSpacing(6);
  // Both name arrays are indexed by the lamp value k, not by the position in kOrder, so each
  // widget gets its own name whatever place it takes in the row.
  static const char* const kShapeNames[7] = {"SDCDC", "SMotor", "S220V",   "SStart",
                                             "SECO",  "SR4",    "SWarning"};
  static const char* const kLabelNames[7] = {"LDCDC", "LMotor", "L220V",   "LStart",
                                             "lECO",  "lR4",    "lWarning"};
  // Shown left to right in the order of the panel, the 220 V lamp (never shown) included.
  static const int kOrder[7] = {SDCDC, SMotor, SStart, S220V, SECO, SR4, SWarning};
  for (int k : kOrder) {
    lampShapes[k] = new TLamp(DiagMainPanel);
    lampShapes[k]->setObjectName(kShapeNames[k]);
    lampLabels[k] = new QLabel(DiagMainPanel);
    lampLabels[k]->setObjectName(kLabelNames[k]);
    lampRow->addWidget(lampShapes[k]);
    lampRow->addWidget(lampLabels[k]);
    lampRow->addSpacing(10);
  }
  lampRow->addStretch(1);
  panel->addLayout(lampRow);
  // The fixed height keeps the panel from growing with a long text; RepaintDiagnostics puts the
  // whole text in the tool tip.
  ERRLabel = new QLabel(DiagMainPanel);
  ERRLabel->setObjectName("ERRLabel");
  QFont errFont = ERRLabel->font();
  errFont.setBold(true);
  errFont.setPixelSize(16);
  ERRLabel->setFont(errFont);
  ERRLabel->setFixedHeight(24);
  ERRLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  panel->addWidget(ERRLabel);
  diagLayout->addWidget(DiagMainPanel);

  DiagString = new QTableWidget(DiagSheet);
  DiagString->setObjectName("DiagString");
  DiagString->setColumnCount(3);
  DiagString->horizontalHeader()->hide();
  DiagString->verticalHeader()->hide();
  DiagString->verticalHeader()->setDefaultSectionSize(22);
  DiagString->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DiagString->setSelectionMode(QAbstractItemView::SingleSelection);
  DiagString->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont diagFont = DiagString->font();
  diagFont.setPointSize(11);
  DiagString->setFont(diagFont);
  // The delegate asks per row for background and text colour and for the font: highlighted rows
  // get the button colour, and while the values are stale every row's text is drawn in the
  // disabled colour.
  DiagString->setItemDelegate(new TCellDelegate(
      DiagString,
      [this](int row) {
        return DiagRowHighlighted(row) ? palette().color(QPalette::Button)
                                       : palette().color(QPalette::Base);
      },
      [this](int) {
        return stale_.Stale() ? palette().color(QPalette::Disabled, QPalette::Text)
                              : palette().color(QPalette::Text);
      },
      [this] { return DiagString->font(); }));
  DiagString->setContextMenuPolicy(Qt::CustomContextMenu);
  diagLayout->addWidget(DiagString, 1);
  DiagTable->addTab(DiagSheet, "Diagnostics");

  // Status page: the report in a fixed-pitch memo.
  StatusSheet = new QWidget;
  StatusSheet->setObjectName("StatusSheet");
  auto* statusLayout = new QVBoxLayout(StatusSheet);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  StatusMemo = new QPlainTextEdit(StatusSheet);
  StatusMemo->setObjectName("StatusMemo");
  StatusMemo->setReadOnly(true);
  StatusMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont memoFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  memoFont.setPixelSize(15);
  StatusMemo->setFont(memoFont);
  // A tab stop is eight spaces wide in the fixed font, so tabbed columns in the report line up.
  StatusMemo->setTabStopDistance(QFontMetricsF(memoFont).horizontalAdvance(' ') * 8);
  StatusMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  statusLayout->addWidget(StatusMemo);
  DiagTable->addTab(StatusSheet, "Status");

  // Parameters page: the editable grid and the charger combo box over its model cell.
  ParametersSheet = new QWidget;
  ParametersSheet->setObjectName("ParametersSheet");
  auto* paramLayout = new QVBoxLayout(ParametersSheet);
  paramLayout->setContentsMargins(0, 0, 0, 0);
  // Column 0 holds the names and column 1 the values; RepaintParameters makes column 0 read-only.
  ParString = new TParamGrid(ParametersSheet);
  ParString->setObjectName("ParString");
  ParString->setColumnCount(2);
  ParString->horizontalHeader()->hide();
  ParString->verticalHeader()->hide();
  ParString->verticalHeader()->setDefaultSectionSize(22);
  ParString->setSelectionMode(QAbstractItemView::SingleSelection);
  ParString->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont paramFont = ParString->font();
  paramFont.setPointSize(10);
  ParString->setFont(paramFont);
  ParString->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::DoubleClicked);
  // Locked rows get the inactive window background and disabled text; the font callback gives the
  // parameters the diagnostic grid's point size, 11, although ParString itself is set to 10.
  auto* paramDelegate = new TCellDelegate(
      ParString,
      [this](int row) {
        return terminal_->grid.DrawnLocked(row)
                   ? palette().color(QPalette::Inactive, QPalette::Window)
                   : palette().color(QPalette::Base);
      },
      [this](int row) {
        return terminal_->grid.DrawnLocked(row)
                   ? palette().color(QPalette::Disabled, QPalette::Text)
                   : palette().color(QPalette::Text);
      },
      [this] {
        QFont f = ParString->font();
        f.setPointSize(DiagString->font().pointSize());
        return f;
      });
  // Enter in an open editor hands the typed text to ParStringCommit.
  paramDelegate->onEnter = [this](int row, const QString& text) { ParStringCommit(row, text); };
  // Keys, mouse and every other edit trigger ask the grid model's one rule.
  const auto editorAllowed = [this](int row, int column) {
    return terminal_->grid.AcceptsTyping(row, column);
  };
  paramDelegate->editAllowed = editorAllowed;
  ParString->editAllowed = editorAllowed;
  ParString->setItemDelegate(paramDelegate);
  // keyFilter returns true to swallow a key before the grid handles it; see ParStringKeyDown.
  ParString->keyFilter = [this](QKeyEvent* e) { return ParStringKeyDown(e); };
  ParString->onEnter = [this](int row) { ParStringEnter(row); };
  ParString->setContextMenuPolicy(Qt::CustomContextMenu);
  paramLayout->addWidget(ParString);
  // Child of the grid's viewport, so its geometry is in viewport coordinates and it lies over the
  // cells; SetParamGridColumns places it over the charger model's value cell.
  CBCharger = new TChargerBox(ParString->viewport());
  CBCharger->setObjectName("CBCharger");
  CBCharger->setFocusPolicy(Qt::StrongFocus);
  CBCharger->hide();
  DiagTable->addTab(ParametersSheet, "Parameters");

  // A viewport can change width without the window resizing, for example when a vertical scroll
  // bar appears, so eventFilter watches both viewports for Resize.
  DiagString->viewport()->installEventFilter(this);
  ParString->viewport()->installEventFilter(this);
  // UpdateControls and ShowPage also change tabs and set pageChangeByProgram_ while they do; only
  // a page change by the person reaches DiagTableChange.
  connect(DiagTable, &QTabWidget::currentChanged, this, [this](int) {
    if (!pageChangeByProgram_) DiagTableChange();
  });
  // A click on a parameter cell also goes through DiagTableChange.
  connect(ParString, &QTableWidget::cellClicked, this, [this](int, int) { DiagTableChange(); });
  // Scrolling moves the row under the combo box; SetParamGridColumns places it again from the
  // first visible row.
  connect(ParString->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int) { SetParamGridColumns(); });
  connect(CBCharger, QOverload<int>::of(&QComboBox::activated), this, &TMainForm::CBChargerClick);
  connect(DiagString, &QTableWidget::cellClicked, this,
          [this](int row, int) { DiagStringClick(row); });
  // One handler for the three pages; the owner is captured so ShowPopup knows where pos was
  // measured.
  for (QWidget* owner : {static_cast<QWidget*>(DiagString), static_cast<QWidget*>(StatusMemo),
                         static_cast<QWidget*>(ParString)}) {
    connect(owner, &QWidget::customContextMenuRequested, this,
            [this, owner](const QPoint& pos) { ShowPopup(owner, pos); });
  }

  // Status bar: port, activity mark, user and level, messages.
  const int widths[4] = {50, 15, 60, 50};
  for (int i = 0; i < 4; ++i) {
    SB[i] = new QLabel(this);
    SB[i]->setObjectName(QString("SB%1").arg(i));
    SB[i]->setMinimumWidth(widths[i]);
    SB[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar()->addWidget(SB[i], i == 3 ? 1 : 0);
  }
  SB[1]->setAlignment(Qt::AlignCenter);
  // The service history's trouble gets a place of its own: panel 3 is rewritten by the
  // polling cycle every tick, and this text must stay until the history is stored again.
  HistoryStatus = new QLabel(this);
  HistoryStatus->setObjectName("HistoryStatus");
  HistoryStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  QPalette warning = HistoryStatus->palette();
  warning.setColor(QPalette::WindowText, QColor(160, 0, 0));
  HistoryStatus->setPalette(warning);
  // It shares the room with panel 3 instead of pushing the panels aside; the whole text is
  // its tool tip.
  HistoryStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  HistoryStatus->hide();
  statusBar()->addPermanentWidget(HistoryStatus, 1);

  // Progress panel, shown above everything while a range is moved.
  PBar = new QFrame(this);
  PBar->setObjectName("PBar");
  PBar->setFrameStyle(QFrame::Panel | QFrame::Raised);
  PBar->setAutoFillBackground(true);
  PBar->resize(kPopupPanelWidth, kPopupPanelHeight);
  auto* pbLayout = new QVBoxLayout(PBar);
  pbLayout->setContentsMargins(8, 4, 8, 6);
  PBL = new QLabel(PBar);
  PBL->setObjectName("PBL");
  PB = new QProgressBar(PBar);
  PB->setObjectName("PB");
  // Only a starting value: ShowProgress sets the maximum for each range.
  PB->setMaximum(512);
  PB->setTextVisible(false);
  pbLayout->addWidget(PBL);
  pbLayout->addWidget(PB);
  PBar->hide();

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  // Started in FormCreate; SetTimerEnabled stops and starts it.
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);
}

// Replaces the English captions given at creation; FormCreate calls it at start, the hidden erase
// entries included.
void TMainForm::SetGermanTexts() {
  File1->setTitle("Datei");
  Edit1->setTitle("Editieren");
  Exit1->setText("Ausgang");
  Tools1->setTitle("Werkzeuge");
  Options1->setTitle("Optionen");
  Help1->setTitle("Hilfe");
  TALDIAGHELP1->setText("Hilfe");
  About1->setText("Info");
  CopyAll1->setText("Kopiere alles");
  CopytoClipboard1->setText("Kopiere alles");
  Open1->setText("Öffnen");
  Save1->setText("Speichern");
  Print1->setText("Drucken");
  Eraseerrorcounters1->setText("Lösche Fehlerinformationen");
  Erasestatus1->setText("Lösche Zeitzähler");
  Erasestatusanderrorcounters1->setText("Lösche Fehlerinformationen und Zeitzähler");
  Readdatafromcontroller1->setText("Lese die Parameter und Daten aus dem TAL-VENA");
  Writedatatocontroller1->setText("Schreibe die Parameter in den TAL-VENA");
  DiagTable->setTabText(DiagTable->indexOf(DiagSheet), "Diagnostik");
  DiagTable->setTabText(DiagTable->indexOf(StatusSheet), "Status");
  DiagTable->setTabText(DiagTable->indexOf(ParametersSheet), "Parameter");
  ToolButton1->setToolTip("Parameterdatei lesen");
  ToolButton2->setToolTip("Datei speichern");
  ToolButton6->setToolTip("Drucken");
  ToolButton4->setToolTip("Lese die Parameter und Daten aus dem TAL-VENA");
  ToolButton5->setToolTip("Schreibe die Parameter in den TAL-VENA");
}

// --- start and stop -------------------------------------------------------------------------

void TMainForm::FormCreate(const QStringList& arguments, const std::string& exeDir) {
  Terminal& t = *terminal_;
  // The timer starts before any step that can return early, so polling ticks run even when loading
  // the message file fails.
  Timer->start();
  SetDirectories(t, exeDir);
  // Access level 0 at start; the user and level panel is filled from it at the end of this method.
  t.state.AccessLevel = 0;
  t.poll.handledVersion = 0;
  t.diag.separators = ReadLocaleSeparators();
  t.diag.InitDiagGrid();
  RepaintDiagnostics();
  SetGermanTexts();
  // Only the Qt desktop has an initial directory for its file dialogs; any other desktop skips
  // this.
  if (auto* qt = dynamic_cast<QtDesktop*>(desktop_)) qt->initialDirectory = Q(t.state.startDir);

  // From here on FormClose does its work: it returns at once while settings_ is null.
  settings_ = std::make_unique<IniFile>(t.state.startDir + "TALVENATERM.ini");
  const int left = settings_->ReadInteger("WINDOW", "LEFT", 0);
  const int top = settings_->ReadInteger("WINDOW", "TOP", 0);
  const int width = settings_->ReadInteger("WINDOW", "WIDTH", 750);
  const int height = settings_->ReadInteger("WINDOW", "HEIGHT", 700);
  // The stored position only holds until showEvent centres the window at its first showing; the
  // size stays, clamped up to the minimum, so a stored WIDTH of 300 gives 500.
  move(left, top);
  resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));
  // "COM1" when the settings file has no port.
  t.port.portName = settings_->ReadString("COMM", "PORT", "COM1");
  // The writer stores on a thread of its own; its status comes back through the event loop.
  t.history.Start(ReadHistorySettings(t.state.startDir), [this](const std::string& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { ShowHistoryStatus(text); }, Qt::QueuedConnection);
  });

  // Without the message file nothing more is set up: no definitions, no port, no status panel text
  // and no charger models.
  if (!LoadMessageFile(t)) return;
  // When the start definitions fail, the port and the start file are skipped, but the access panel
  // and the charger models below are still set.
  if (LoadStartDefinitions(t)) {
    ShowPage(Page::Diagnostics);
    WatchPorts(std::make_unique<PortWatcher>(MakeInotifyDeviceSource()));
    ConnectPort(t.port.portName, PortOrigin::Start);
    // Only when exactly one argument is given is it opened as the start file.
    if (arguments.size() == 1) {
      OpenStartFile(t, arguments.front().toStdString());
      // Opening the start file can close the main window; then nothing more is touched.
      if (MainWindowClosed()) return;
      RepaintParameters();
    }
    UpdateControls();
    UpdateTitle();
  }

  SetStatusPanel(2, AccessPanelText(t.state.userNumber, t.state.AccessLevel));
  QStringList models;
  // One name for each of kChargerModelCount models, in the wording of the current parameter
  // version.
  for (int k = 0; k < kChargerModelCount; ++k)
    models << Q(ChargerModelName(k, t.state.paramVersion));
  CBCharger->SetModels(models);
  SetGridColumns();
}

// Shared by CloseMainWindow and closeEvent, both of which set closed_ first.
void TMainForm::FormClose() {
  if (settings_ == nullptr) return;
  Timer->stop();
  // Disarmed first so no notifier callback reaches the keeper or the port menu during the
  // shutdown.
  portsNotifier_->Disarm();
  returnNotifier_->Disarm();
  Terminal& t = *terminal_;
  const QRect frame = frameGeometry();
  // Each step only when the ones before succeeded; a failure ends the handler silently.
  if (!settings_->WriteInteger("WINDOW", "LEFT", frame.x()) ||
      !settings_->WriteInteger("WINDOW", "TOP", frame.y()) ||
      !settings_->WriteInteger("WINDOW", "WIDTH", this->width()) ||
      !settings_->WriteInteger("WINDOW", "HEIGHT", this->height()) ||
      !settings_->WriteString("COMM", "PORT", t.port.portName))
    return;
  t.port.ClosePort();
  // With settings_ reset, a later call returns at once.
  settings_.reset();
  for (QAction* entry : Options1->actions()) entry->deleteLater();
  Options1->clear();
  // A relative path: the file in the process's working directory is removed, and the result is not
  // checked.
  std::remove("_DC4.txt");
}

// A close forced by the program: closed_ is set before close(), so closeEvent skips the question
// about unsaved changes and FormClose runs only here.
void TMainForm::CloseMainWindow() {
  if (closed_) return;
  closed_ = true;
  FormClose();
  close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    // The person closes the window (a close the program forces has set closed_ already):
    // unsaved changes are asked about first, and a set that was not saved keeps it open.
    if (!terminal_->files.CheckSaveOnClose()) {
      event->ignore();
      return;
    }
    closed_ = true;
    FormClose();
  }
  // The capacity window is hidden on every accepted close, whichever path led to it.
  if (capacity_ != nullptr) capacity_->hide();
  event->accept();
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!firstShow_) return;
  firstShow_ = false;
  // Centred at the first showing, whatever the settings file said.
  if (const QScreen* s = screen()) {
    const QRect area = s->geometry();
    const QSize outer = frameGeometry().size();
    const auto [left, top] =
        CenteredPosition(area.width(), area.height(), outer.width(), outer.height());
    move(area.left() + left, area.top() + top);
  }
}

// Both grids follow the window width; eventFilter covers viewport changes the window does not see.
void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  SetGridColumns();
  SetParamGridColumns();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // The column widths follow the grids' own client widths.
  if (event->type() == QEvent::Resize) {
    if (watched == DiagString->viewport()) SetGridColumns();
    if (watched == ParString->viewport()) SetParamGridColumns();
  }
  // The base filter's answer is returned, so the resize still reaches the viewport.
  return QMainWindow::eventFilter(watched, event);
}

// --- port -----------------------------------------------------------------------------------

void TMainForm::ConnectPort(const std::string& name, PortOrigin origin) {
  // origin only tells the keeper where the request came from; every call rebuilds the port menu so
  // the check mark follows the port in use.
  keeper_->Connect(name, origin);
  // The values shown came from the port given up; the first record of the new one makes
  // them live again.
  MarkStale();
  RebuildPortMenu();
}

void TMainForm::COMClick(QAction* entry) {
  if (entry == OtherPort1) return;  // it has its own handler
  // Port entries carry their port name as object name (RebuildPortMenu); an action without one
  // connects nothing but still refreshes the controls.
  const std::string name = entry != nullptr ? entry->objectName().toStdString() : std::string();
  if (!name.empty()) ConnectPort(name);
  UpdateControls();
}

// Runs on the GUI thread through the queued call set up in FormCreate; an empty text hides the
// panel and clears its tool tip.
void TMainForm::ShowHistoryStatus(const std::string& text) {
  HistoryStatus->setText(Q(text));
  HistoryStatus->setToolTip(Q(text));
  HistoryStatus->setVisible(!text.empty());
}

void TMainForm::OtherPort1Click() {
  // Offers the port in use, or the configured name when none is in use, as the starting text.
  std::string current = keeper_->PortInUse();
  if (current.empty()) current = terminal_->port.portName;
  const std::optional<std::string> typed =
      InputText("Andere Schnittstelle", kOtherPortPrompt, current);
  if (typed) {
    // Surrounding spaces are cut; a cancelled dialog or a blank name leaves the connection as it
    // is.
    const QString name = Q(*typed).trimmed();
    if (!name.isEmpty()) ConnectPort(name.toStdString());
  }
  UpdateControls();
}

void TMainForm::WatchPorts(std::unique_ptr<PortWatcher> watcher) {
  // The window keeps the watcher; the notifier on its descriptor runs PortListChanged, and the
  // menu is built at once.
  portWatcher_ = std::move(watcher);
  portsNotifier_->Arm(portWatcher_->Descriptor(), false);
  RebuildPortMenu();
}

void TMainForm::PortListChanged() {
  if (closed_ || portWatcher_ == nullptr) return;
  // Update reports whether the port list changed; the menu is rebuilt only then.
  if (portWatcher_->Update()) RebuildPortMenu();
}

void TMainForm::KeeperWaitChanged() {
  // The return notifier is armed on the keeper's descriptor only while the keeper waits, and
  // disarmed otherwise.
  if (keeper_->Waiting())
    returnNotifier_->Arm(keeper_->Descriptor(), true);
  else
    returnNotifier_->Disarm();
  RebuildPortMenu();
}

void TMainForm::RebuildPortMenu() {
  // The entries above portsEnd_ are compared by name and order with the wanted list, and they are
  // replaced only when these differ: shown [A] against wanted [A, B] differs in size and is
  // rebuilt, while shown [A, B] against wanted [A, B] only gets new check marks.
  if (closed_ || portWatcher_ == nullptr) return;
  const std::vector<PortMenuEntry> wanted =
      PortMenuEntries(portWatcher_->Ports(), keeper_->PortInUse());
  QList<QAction*> shown;
  for (QAction* a : Options1->actions()) {
    if (a == portsEnd_) break;
    shown << a;
  }
  bool same = shown.size() == static_cast<qsizetype>(wanted.size());
  for (qsizetype i = 0; same && i < shown.size(); ++i)
    same = shown[i]->objectName().toStdString() == wanted[static_cast<size_t>(i)].name;
  if (!same) {
    // The entry clicked may be among them: it goes once its signal has returned.
    for (QAction* a : shown) {
      Options1->removeAction(a);
      a->deleteLater();
    }
    shown.clear();
    for (const PortMenuEntry& e : wanted) {
      auto* entry = new QAction(Q(e.name), Options1);
      entry->setObjectName(Q(e.name));
      entry->setCheckable(true);
      // Inserted before portsEnd_ in wanted order, so the entries stay above the separator and
      // OtherPort1.
      Options1->insertAction(portsEnd_, entry);
      shown << entry;
    }
  }
  // After a rebuild shown holds one entry per wanted item, so both lists line up index by index.
  for (qsizetype i = 0; i < shown.size(); ++i)
    shown[i]->setChecked(wanted[static_cast<size_t>(i)].checked);
}

// --- polling --------------------------------------------------------------------------------

void TMainForm::TimerTimer() {
  // A command may have met the device going away; the tick after it notices.
  if (keeper_->CheckDevice()) MarkStale();
  const TickOutcome tick = terminal_->polling.TimerTimer();
  // Checked again after the tick, so a device lost during this tick's polling is noticed in the
  // same tick.
  if (tick.lost || keeper_->CheckDevice()) MarkStale();
  // The time of the record is noted; the pages are repainted only when this ends a stale spell, so
  // the greyed values turn live again.
  if (tick.recordShown && !closed_) {
    const bool wasStale = stale_.Stale();
    stale_.RecordShown(std::chrono::system_clock::now());
    if (wasStale) RepaintDiagnostics();
  }
}

void TMainForm::MarkStale() {
  // The pages are repainted only when the stale state flips, so repeated losses of the same
  // controller cost nothing.
  const bool wasStale = stale_.Stale();
  stale_.ControllerLost();
  if (stale_.Stale() != wasStale) RepaintDiagnostics();
}

// --- UserInterface: the person and the desktop -------------------------------------------------

MsgAnswer TMainForm::MessageBox(const std::string& text, const std::string& caption,
                                MsgButtons buttons) {
  // These calls pass to the desktop unchanged, so the desktop given to the constructor decides how
  // message boxes, dialogs, printing, the clipboard and started programs behave.
  return desktop().MessageBox(text, caption, buttons);
}

void TMainForm::Beep() {
  desktop().Beep();
}

std::optional<std::string> TMainForm::RunOpenDialog(const std::string& fileName) {
  return desktop().RunOpenDialog(fileName);
}

std::optional<std::string> TMainForm::RunSaveDialog(const std::string& fileName) {
  return desktop().RunSaveDialog(fileName);
}

bool TMainForm::PrintText(const std::function<std::vector<std::string>()>& document,
                          const std::string& name) {
  return desktop().PrintText(document, name);
}

void TMainForm::SetClipboardText(const std::string& text) {
  desktop().SetClipboardText(text);
}

bool TMainForm::OpenDocument(const std::string& path) {
  return desktop().OpenDocument(path);
}

bool TMainForm::StartProgram(const std::string& path, const std::vector<std::string>& argv) {
  return desktop().StartProgram(path, argv);
}

// --- UserInterface: the window ----------------------------------------------------------------

void TMainForm::SetStatusPanel(int panel, const std::string& text) {
  // Panels outside 0..3 are ignored; only panel 0 gets the text as tool tip as well, and panel 1
  // is drawn at once with repaint() instead of waiting for the event loop.
  if (panel < 0 || panel > 3) return;
  desktop().SetStatusPanel(panel, text);  // a recorder keeps them; the Qt desktop ignores them
  SB[panel]->setText(PanelText(text));
  SB[panel]->setToolTip(panel == 0 ? PanelText(text) : QString());
  if (panel == 1) SB[panel]->repaint();
}

void TMainForm::UpdateControls() {
  Terminal& t = *terminal_;
  // ComputeControls decides all the switches below from these inputs alone.
  ControlsInput in;
  in.portOpen = t.port.isOpen == 1;
  in.controllerPresent = t.poll.controllerPresent == 1;
  in.paramsLoaded = t.image.paramsLoaded != 0;
  in.accessLevel = t.state.AccessLevel;
  in.parametersPageActive = ActivePage() == Page::Parameters;
  in.paramVersion = t.state.paramVersion;
  const ControlsState s = ComputeControls(in);

  // Hiding or showing tabs can change the current page; the flag keeps that change from reaching
  // DiagTableChange.
  pageChangeByProgram_ = true;
  DiagTable->setTabVisible(DiagTable->indexOf(ParametersSheet), s.parametersTabVisible);
  DiagTable->setTabVisible(DiagTable->indexOf(StatusSheet), s.statusTabVisible);
  pageChangeByProgram_ = false;
  StatusSheet->setEnabled(true);
  Readdatafromcontroller1->setEnabled(s.readEnabled);
  ToolButton4->setEnabled(s.readEnabled);
  Eraseerrorcounters1->setEnabled(s.eraseEnabled);
  Erasestatus1->setEnabled(s.eraseEnabled);
  Erasestatusanderrorcounters1->setEnabled(s.eraseEnabled);
  Writedatatocontroller1->setEnabled(s.writeEnabled);
  ToolButton5->setEnabled(s.writeEnabled);
  Save1->setEnabled(s.saveEnabled);
  ToolButton2->setEnabled(s.saveEnabled);
  CBCharger->setVisible(s.chargerComboVisible);
  // The combo box can be edited only when the grid allows editing the value column of the charger
  // model row.
  CBCharger->setEnabled(t.grid.MayEdit(ChargerModelRow(t.state.paramVersion), 1));

  t.RefreshStatus();
  SetParamGridColumns();
}

void TMainForm::UpdateTitle() {
  const Terminal& t = *terminal_;
  setWindowTitle(
      Q(BuildTitle(t.state.paramVersion, t.state.controllerRevision, t.image.paramsLoaded,
                   t.state.openDialogFileName, t.image.paramsModified)));
}

// Any other page, or no current page, counts as Diagnostics.
Page TMainForm::ActivePage() const {
  const QWidget* current = DiagTable->currentWidget();
  if (current == StatusSheet) return Page::Status;
  if (current == ParametersSheet) return Page::Parameters;
  return Page::Diagnostics;
}

void TMainForm::ShowPage(Page page) {
  // The tab is made visible before it is chosen; the flag keeps the resulting currentChanged from
  // calling DiagTableChange.
  QWidget* sheet = page == Page::Status       ? StatusSheet
                   : page == Page::Parameters ? ParametersSheet
                                              : DiagSheet;
  pageChangeByProgram_ = true;
  DiagTable->setTabVisible(DiagTable->indexOf(sheet), true);
  DiagTable->setCurrentWidget(sheet);
  pageChangeByProgram_ = false;
}

void TMainForm::SetTimerEnabled(bool enabled) {
  if (enabled)
    Timer->start();
  else
    Timer->stop();
}

void TMainForm::ShowProgress(int maximum, const std::string& caption) {
  // Centred in the window's current size and raised over the pages; repaint() draws it at once.
  PBar->move((width() - PBar->width()) / 2, (height() - PBar->height()) / 2);
  PBar->raise();
  PBar->show();
  PB->setMaximum(maximum);
  PB->setValue(0);
  PBL->setText(Q(caption));
  PBar->repaint();
}

void TMainForm::SetProgressPosition(int position) {
  PB->setValue(position);
  PB->repaint();
}

void TMainForm::HideProgress() {
  PBar->hide();
}

void TMainForm::RepaintDiagnostics() {
  const DiagDisplay& d = terminal_->diag;
  // Existing items are kept, and a cell's text is set only when it differs, so unchanged cells are
  // not redrawn.
  if (DiagString->rowCount() != d.rowCount) DiagString->setRowCount(d.rowCount);
  for (int row = 0; row < d.rowCount; ++row) {
    for (int col = 0; col < DiagDisplay::kColumns; ++col) {
      QTableWidgetItem* item = DiagString->item(row, col);
      const QString text = Q(d.cells[row][col]);
      if (item == nullptr)
        DiagString->setItem(row, col, new QTableWidgetItem(text));
      else if (item->text() != text)
        item->setText(text);
    }
  }
  // Values of a lost controller are its last ones: drawn greyed, and the event line says
  // since when nothing came.
  const bool stale = stale_.Stale();
  // While stale, each lamp's colour is greyed; the visibility of lamps and labels comes from the
  // display alone.
  for (int k = 0; k < kLampCount; ++k) {
    const Rgb colour = stale ? Greyed(d.lamps[k].colour) : d.lamps[k].colour;
    lampShapes[k]->SetColor(ToColor(colour));
    lampShapes[k]->setVisible(d.lamps[k].visible);
    lampLabels[k]->setText(Q(d.LampCaption(static_cast<Lamp>(k))));
    lampLabels[k]->setVisible(d.lamps[k].visible);
  }
  // While stale the label shows how long nothing has come instead of the last error text, and it
  // is drawn in the disabled colour; the tool tip keeps the error text in both cases.
  ERRLabel->setText(stale ? Q(stale_.EventLine(std::chrono::system_clock::now())) : Q(d.errText));
  ERRLabel->setToolTip(Q(d.errText));  // long module error texts may not fit the panel
  QPalette p = ERRLabel->palette();
  p.setColor(QPalette::WindowText,
             stale ? palette().color(QPalette::Disabled, QPalette::Text) : ToColor(d.errColour));
  ERRLabel->setPalette(p);
  DiagString->viewport()->update();
}

void TMainForm::RepaintParameters() {
  const ParameterGrid& g = terminal_->grid;
  // Nothing is redrawn while ParString->Editing() is true.
  if (ParString->Editing()) return;
  if (ParString->rowCount() != g.RowCount()) ParString->setRowCount(g.RowCount());
  for (int row = 0; row < g.RowCount(); ++row) {
    for (int col = 0; col < 2; ++col) {
      QTableWidgetItem* item = ParString->item(row, col);
      const QString text = Q(g.cells[row][col]);
      if (item == nullptr) {
        item = new QTableWidgetItem(text);
        // Only new items in column 0 lose the editable flag; the value column stays editable, and
        // editAllowed decides per row.
        if (col == 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        ParString->setItem(row, col, item);
      } else if (item->text() != text) {
        item->setText(text);
      }
    }
  }
  // The combo box shows the grid model's text; its position is set again after the cells.
  CBCharger->ShowText(Q(g.chargerComboText));
  ParString->viewport()->update();
  SetParamGridColumns();
}

void TMainForm::RepaintStatusReport() {
  // Lines are joined with line breaks and no break after the last one; an empty report clears the
  // memo.
  QString text;
  for (size_t i = 0; i < terminal_->statusReport.size(); ++i) {
    if (i > 0) text += '\n';
    text += Q(terminal_->statusReport[i]);
  }
  StatusMemo->setPlainText(text);
}

// Goes to the desktop as well, and becomes the tool tip of panel 3 with leading line breaks
// dropped.
void TMainForm::SetStatusTip(const std::string& text) {
  desktop().SetStatusTip(text);
  SB[3]->setToolTip(PanelText(text));
}

std::optional<std::string> TMainForm::InputText(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& initial) {
  return desktop().InputText(caption, prompt, initial);
}

void TMainForm::FocusParameterGrid() {
  SetParamGridColumns();
  // With no current row (-1) row 0 is chosen; the cursor always goes to the value column.
  const int row = std::max(0, ParString->currentRow());
  if (ParString->rowCount() > 0) ParString->setCurrentCell(row, 1);
  ParString->setFocus();
}

// --- pages and grids ------------------------------------------------------------------------

void TMainForm::DiagTableChange() {
  terminal_->parameters.DiagTableChange();
}

void TMainForm::SetGridColumns() {
  if (DiagString == nullptr) return;
  // Widths come from the viewport width, so the vertical scroll bar is already taken off; a
  // negative width is set as 0.
  const auto widths = DiagColumnWidths(DiagString->viewport()->width());
  for (int c = 0; c < 3; ++c) DiagString->setColumnWidth(c, std::max(widths[c], 0));
}

void TMainForm::SetParamGridColumns() {
  if (ParString == nullptr) return;
  const auto widths = ParamColumnWidths(ParString->viewport()->width());
  ParString->setColumnWidth(0, std::max(widths[0], 0));
  ParString->setColumnWidth(1, std::max(widths[1], 0));
  const int row = ChargerModelRow(terminal_->state.paramVersion);
  const int rowHeight = ParString->verticalHeader()->defaultSectionSize();
  // rowAt(0) is -1 when no row lies at the top, for example an empty grid; row 0 is taken then.
  const int firstVisible = ParString->rowAt(0) < 0 ? 0 : ParString->rowAt(0);
  // Grid lines take one pixel per row in the toolkit's table too.
  const Box b = ChargerComboBox(widths[0], widths[1], rowHeight - 1, row, firstVisible);
  // The box is shifted one pixel left and two up from the computed cell box.
  CBCharger->setGeometry(b.left - 1, b.top - 2, b.width, b.height);
}

void TMainForm::DiagStringClick(int row) {
  if (capacity_ == nullptr) return;
  const QRect frame = frameGeometry();
  // The window's frame position and width go with the row and the charger model, so the capacity
  // window can be placed beside the main window.
  const CapacityClick click = talvena::DiagStringClick(row, terminal_->diag.scale.chargerModel,
                                                       frame.x(), frame.y(), frame.width());
  capacity_->Open(click);
}

void TMainForm::CBChargerClick(int index) {
  // The parameter commands take the choice; the grid is then redrawn from the model.
  terminal_->parameters.CBChargerClick(index);
  RepaintParameters();
}

// Returns true to swallow the key and false to let the grid handle it.
bool TMainForm::ParStringKeyDown(QKeyEvent* event) {
  const int key = event->key();
  // A modifier on its own is no key yet. The menus' shortcuts (Ctrl+C, Ctrl+R, ...) never
  // arrive here: the window takes them first. Every other key, Ctrl or Alt held or not, is
  // subject to the rules.
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
    return false;
  const int row = ParString->currentRow();
  // A key on the name column only moves the cursor to the value column of the same row; the key
  // itself is swallowed.
  if (ParString->currentColumn() != 1) {
    if (row >= 0) ParString->setCurrentCell(row, 1);
    return true;
  }
  if (row < 0) return true;
  // On a blocked row every key is swallowed, arrows included.
  if (terminal_->grid.KeyBlocked(row)) return true;
  const QString text = event->text();
  // Only printable text meets AcceptsTyping; keys without text, such as arrows or Enter, pass
  // through to the grid.
  if (!text.isEmpty() && text.at(0).isPrint() && !terminal_->grid.AcceptsTyping(row, 1))
    return true;
  return false;
}

void TMainForm::ParStringEnter(int row) {
  // Rows outside the model are ignored.
  if (row < 0 || row >= terminal_->grid.RowCount()) return;
  // Some rows commit on Enter with an empty text instead of opening an editor; the grid model
  // decides which.
  if (terminal_->grid.EnterCommitsWithoutEditor(row))
    ParStringCommit(row, QString());
  else
    ParString->editItem(ParString->item(row, 1));
}

void TMainForm::ParStringCommit(int row, const QString& text) {
  // After the commit the grid is redrawn and the title updated, so the modified mark appears at
  // once.
  terminal_->parameters.CommitParameterEdit(row, text.toStdString());
  RepaintParameters();
  UpdateTitle();
}

void TMainForm::ShowPopup(QWidget* owner, const QPoint& pos) {
  QWidget* target = owner;
  // For scroll areas such as the grids and the memo the position is in viewport coordinates, so it
  // is mapped from the viewport.
  if (auto* view = qobject_cast<QAbstractScrollArea*>(owner)) target = view->viewport();
  PCopy->popup(target->mapToGlobal(pos));
}

// --- About, print, copy, help -----------------------------------------------------------------

void TMainForm::About1Click() {
  Terminal& t = *terminal_;
  QString pin;
  // Without an about box the PIN stays empty and is still evaluated; afterwards the grid is
  // redrawn and the controls set again, as the access level may have changed.
  if (aboutBox_ != nullptr) pin = aboutBox_->Run(t.definitions.header.Pin1User());
  EvaluateAboutPin(t, pin.toStdString());
  ParString->viewport()->update();
  UpdateControls();
}

PageContent TMainForm::CurrentContent() const {
  // A copy of the three pages for printing and copying: all status lines, only the visible
  // diagnostic rows, and both columns of every parameter row.
  PageContent c;
  c.statusLines = terminal_->statusReport;
  c.diagRows = terminal_->diag.VisibleRows();
  for (const auto& cells : terminal_->grid.cells) c.paramRows.push_back({cells[0], cells[1]});
  return c;
}

void TMainForm::Print1Click() {
  // The content is passed as a callback with the date and time functions, so it is taken when the
  // printing runs.
  talvena::Print1Click(*this, terminal_->state,
                       {[this] { return CurrentContent(); }, PrintDateText, PrintTimeText});
}

void TMainForm::CopyAll1Click() {
  talvena::CopyAll1Click(*this, CurrentContent());
}

void TMainForm::TALDIAGHELP1Click() {
  talvena::TALDIAGHELP1Click(*this, terminal_->state);
}

}  // namespace talvena
