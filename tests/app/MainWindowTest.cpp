// The main window as a person meets it: start-up, settings, the message file, the
// command-line file, the enabling rules, the port and the title. Real widgets, offscreen;
// message boxes and dialogs go to the recorder.

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "app/TAboutBox.h"
#include "app/TMainForm.h"
#include "app/TrendControls.h"
#include "app/Widgets.h"
#include "core/IniFile.h"
#include "core/Texts.h"
#include "history/HistoryStore.h"
#include "params/DefaultImages.h"
#include "params/ParFile.h"
#include "sim/ControllerSimulator.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/WidgetTestSupport.h"
#include "trends/TTrendWindow.h"

namespace talvena {
namespace {

namespace fs = std::filesystem;
using testing::RecordingUserInterface;

const std::string kBinDir = std::string(TALVENA_BIN_DIR) + "/";

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApplication(); }

  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("mainwindow-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    form_.reset();
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteMessageFile(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "Meldung " + std::to_string(i) + "\r\n";
    WriteFile("ERRORS.MSG", text);
  }
  // The factory set of the version, with some bytes changed.
  void WriteParFile(const std::string& name, int version,
                    const std::vector<std::pair<int, uint8_t>>& changes = {}) {
    auto image = DefaultParameterImage(version);
    for (const auto& [index, value] : changes) image[static_cast<size_t>(index)] = value;
    const ParFileBytes bytes = EncodeParFile(image, SeededRandomBytes(7));
    WriteFile(name, std::string(bytes.begin(), bytes.end()));
  }

  TMainForm& Start(const QStringList& arguments = {}) {
    form_ = std::make_unique<TMainForm>(arguments, &ui_, kBinDir);
    return *form_;
  }
  static QString PanelText(TMainForm& form, int panel) { return form.SB[panel]->text(); }

  RecordingUserInterface ui_;
  std::unique_ptr<TMainForm> form_;
  fs::path dir_;
  fs::path previous_;
};

TEST_F(MainWindowTest, FirstStartInAnEmptyDirectory) {
  TMainForm& form = Start();
  ASSERT_FALSE(form.MainWindowClosed());
  EXPECT_EQ(form.windowTitle(), "TAL-VENA V5 Diagnostik-[Untitled]");
  QStringList menus;
  for (QAction* a : form.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"Datei", "Editieren", "Werkzeuge", "Optionen", "Hilfe"}));
  EXPECT_EQ(form.Readdatafromcontroller1->text(), "Lese die Parameter und Daten aus dem TAL-VENA");
  EXPECT_EQ(form.Converttolastversion1->text(), "Convert to last version");
  EXPECT_EQ(form.Reser1->text(), "Reset");
  EXPECT_FALSE(form.Erasestatus1->isVisible());
  EXPECT_EQ(PanelText(form, 0), "COM1");
  EXPECT_EQ(PanelText(form, 2), "U0 L0");
  EXPECT_EQ(form.DiagString->rowCount(), 75);
  EXPECT_EQ(form.DiagString->item(11, 0)->text(), "Batteriemodul #2");
  EXPECT_EQ(form.width(), 750);
  EXPECT_EQ(form.height(), 700);

  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QRect screen = form.screen()->geometry();
  const QRect frame = form.frameGeometry();
  EXPECT_EQ(frame.x(), std::max(0, (screen.width() - frame.width()) / 2));
  EXPECT_EQ(frame.y(), std::max(0, (screen.height() - frame.height()) / 2));
  form.close();
  EXPECT_TRUE(form.MainWindowClosed());

  IniFile ini((dir_ / "TALVENATERM.ini").string());
  EXPECT_EQ(ini.ReadInteger("WINDOW", "LEFT", -1), frame.x());
  EXPECT_EQ(ini.ReadInteger("WINDOW", "TOP", -1), frame.y());
  EXPECT_EQ(ini.ReadInteger("WINDOW", "WIDTH", -1), 750);
  EXPECT_EQ(ini.ReadInteger("WINDOW", "HEIGHT", -1), 700);
  EXPECT_EQ(ini.ReadString("COMM", "PORT", ""), "COM1");
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(MainWindowTest, SettingsComeBackAndSavedPositionIsOverriddenByCentring) {
  WriteFile(
      "TALVENATERM.ini",
      "[WINDOW]\nLEFT=5\nTOP=5\nWIDTH=620\nHEIGHT=480\n[COMM]\nPORT=ttyUSB97\n[Extra]\nX=1\n");
  WriteFile("_DC4.txt", "left over");
  TMainForm& form = Start();
  EXPECT_EQ(form.width(), 620);
  EXPECT_EQ(form.height(), 480);
  EXPECT_EQ(PanelText(form, 3), "ttyUSB97 nicht vorhanden oder besetzt");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QRect screen = form.screen()->geometry();
  EXPECT_EQ(form.frameGeometry().x(),
            std::max(0, (screen.width() - form.frameGeometry().width()) / 2));
  form.close();
  const std::string ini = ReadFile("TALVENATERM.ini");
  EXPECT_NE(ini.find("PORT=ttyUSB97"), std::string::npos);  // never opened: its own name
  EXPECT_NE(ini.find("[Extra]\nX=1"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "_DC4.txt"));
}

TEST_F(MainWindowTest, MessageFileMustHoldExactly47Lines) {
  for (int lines : {46, 48}) {
    WriteMessageFile(lines);
    ui_ = {};
    TMainForm& form = Start();
    EXPECT_TRUE(form.MainWindowClosed()) << lines;
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, "\nFinde keine Datei \"ERRORS.MSG\"");
    EXPECT_EQ(ui_.messages[0].caption, "");
    EXPECT_TRUE(fs::exists(dir_ / "TALVENATERM.ini"));  // the close handler ran
  }
  WriteMessageFile(47);
  ui_ = {};
  EXPECT_FALSE(Start().MainWindowClosed());
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(form_->terminal().errorMessages.size(), 47u);
}

TEST_F(MainWindowTest, AMessageFileThatCannotBeLoadedIsPassedOverSilently) {
  fs::create_directory(dir_ / "ERRORS.MSG");
  TMainForm& form = Start();
  EXPECT_FALSE(form.MainWindowClosed());
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_TRUE(form.terminal().errorMessages.empty());
}

TEST_F(MainWindowTest, OneCommandLineFileStartsOnTheParametersPage) {
  WriteParFile("set.par", '7');
  TMainForm& form = Start({(dir_ / "set.par").c_str()});
  ASSERT_FALSE(form.MainWindowClosed());
  EXPECT_EQ(form.ActivePage(), Page::Parameters);
  EXPECT_EQ(form.windowTitle(), "TAL-VENA V5 Diagnostik-[]");  // the Open dialog holds no name
  ASSERT_GT(form.ParString->rowCount(), 3);
  EXPECT_FALSE(form.ParString->item(3, 1)->text().isEmpty());  // values are shown
  EXPECT_FALSE(form.Save1->isEnabled());                       // level 0
}

TEST_F(MainWindowTest, ABadCommandLineFileEndsTheProgramWithItsMessage) {
  WriteFile("short.par", std::string(609, 'x'));
  TMainForm& form = Start({(dir_ / "short.par").c_str()});
  EXPECT_TRUE(form.MainWindowClosed());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "\nFalsche Dateilänge (nicht 610)");
}

TEST_F(MainWindowTest, ADamagedDefinitionFileOfTheCommandLineSetEndsTheStartAfterItsMessage) {
  // The program's own folder with a good V5 file and a damaged V4 file.
  const fs::path programDir = dir_ / "program";
  fs::create_directories(programDir);
  fs::copy_file(kBinDir + "SET-PAR37.SFR", programDir / "SET-PAR37.SFR");
  std::string damaged = ReadFile(kBinDir + "SET-PAR36.SFR");
  damaged.back() ^= 1;  // the check byte of the last row
  WriteFile("program/SET-PAR36.SFR", damaged);
  WriteParFile("set.par", '6');
  form_ = std::make_unique<TMainForm>(QStringList{(dir_ / "set.par").c_str()}, &ui_,
                                      programDir.string() + "/");
  EXPECT_TRUE(form_->MainWindowClosed());
  EXPECT_EQ(ui_.MessageTexts(),
            (std::vector<std::string>{"\nFehler im \"" + (programDir / "SET-PAR36.SFR").string() +
                                      "\""}));
  EXPECT_NE(ReadFile("TALVENATERM.LOG").find("Parameter loaded:" + (dir_ / "set.par").string()),
            std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "TALVENATERM.ini"));  // the close handler ran
}

// The service history's trouble shows in the status bar in a place of its own, which the
// polling cycle's texts do not replace, and goes once the history is stored again.
TEST_F(MainWindowTest, AHistoryThatCannotBeStoredSaysSoUntilItIs) {
  WriteFile("TALVENATERM.ini", "[HISTORY]\nDATABASE=" + (dir_ / "share/TALVENATERM.db").string() +
                                   "\nTECHNICIAN=Petra Nowak\n");
  WriteParFile("set.par", '7');
  // Loading the file is an event to store.
  TMainForm& form = Start({(dir_ / "set.par").c_str()});
  ASSERT_FALSE(form.MainWindowClosed());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.HistoryStatus->isHidden(); }, 20000));
  const QString text = form.HistoryStatus->text();
  EXPECT_TRUE(text.startsWith("Verlauf nicht gespeichert: ")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("gesichert in TALVENATERM.spool")) << text.toStdString();
  form.SetStatusPanel(3, "\nIn Ordnung");
  EXPECT_EQ(form.HistoryStatus->text(), text);
  EXPECT_EQ(form.HistoryStatus->toolTip(), text);
  EXPECT_TRUE(ui_.messages.empty());

  fs::create_directories(dir_ / "share");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.HistoryStatus->isHidden(); }, 30000));
  history::HistoryStore store(history::ParseDatabaseUrl((dir_ / "share/TALVENATERM.db").string()));
  std::vector<history::EventRow> events;
  ASSERT_TRUE(store.Events(std::nullopt, events).ok());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event.text, "Parameter loaded:" + (dir_ / "set.par").string());
  EXPECT_EQ(events[0].event.technician, "Petra Nowak");
}

TEST_F(MainWindowTest, TwoArgumentsAreIgnored) {
  TMainForm& form = Start({"a.par", "b.par"});
  EXPECT_FALSE(form.MainWindowClosed());
  EXPECT_EQ(form.ActivePage(), Page::Diagnostics);
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(MainWindowTest, EnablingFollowsControllerLevelSetAndPage) {
  sim::ControllerSimulator controller;
  ASSERT_TRUE(controller.Start());
  WriteFile("TALVENATERM.ini", "[COMM]\nPORT=" + controller.Path() + "\n");
  TMainForm& form = Start();
  EXPECT_EQ(PanelText(form, 3), "Angeschlossen");
  // Nothing has answered yet: the controller commands wait.
  EXPECT_FALSE(form.Readdatafromcontroller1->isEnabled());
  EXPECT_FALSE(form.Eraseerrorcounters1->isEnabled());
  EXPECT_FALSE(form.Writedatatocontroller1->isEnabled());
  EXPECT_FALSE(form.Save1->isEnabled());
  EXPECT_TRUE(form.Converttolastversion1->isEnabled());

  for (int tick = 0; tick < 3; ++tick) form.TimerTimer();
  EXPECT_TRUE(form.Readdatafromcontroller1->isEnabled());
  EXPECT_FALSE(form.Eraseerrorcounters1->isEnabled());  // level 0
  EXPECT_EQ(form.windowTitle(), "TAL-VENA V5 Rev 17  Diagnostik-[Untitled]");
  EXPECT_EQ(PanelText(form, 3), "In Ordnung");

  Terminal& t = form.terminal();
  t.state.AccessLevel = 5;
  t.controller.Readdatafromcontroller1Click();
  EXPECT_EQ(form.ActivePage(), Page::Parameters);
  EXPECT_TRUE(form.Eraseerrorcounters1->isEnabled());
  EXPECT_TRUE(form.Save1->isEnabled());
  EXPECT_TRUE(form.Writedatatocontroller1->isEnabled());
  EXPECT_TRUE(form.DiagTable->isTabVisible(form.DiagTable->indexOf(form.StatusSheet)));
  // Write is offered only while the Parameters page is the active page.
  form.DiagTable->setCurrentWidget(form.DiagSheet);
  EXPECT_FALSE(form.Writedatatocontroller1->isEnabled());
  form.close();
}

// The tools menu's chart and recording, as a person uses them: the chart beside the main
// window, a recording that goes on with the chart closed, and the recording opened again.
TEST_F(MainWindowTest, TheChartAndTheRecordingFromTheToolsMenu) {
  sim::SimOptions options;
  options.modules = 10;
  options.frameMs = 50;
  sim::ControllerSimulator controller(options);
  ASSERT_TRUE(controller.Start());
  WriteFile("TALVENATERM.ini", "[COMM]\nPORT=" + controller.Path() + "\n");
  TMainForm& form = Start();
  TrendControls& trends = form.trendControls();
  // After the controller commands and a separator.
  const QList<QAction*> tools = form.Tools1->actions();
  const qsizetype at = tools.indexOf(trends.Chart1);
  ASSERT_GT(at, 1);
  ASSERT_LT(at + 2, tools.size());
  EXPECT_EQ(tools[at - 1]->isSeparator() ? tools[at - 2] : nullptr, form.Reser1);
  EXPECT_EQ(tools[at]->text(), "Diagramm…");
  EXPECT_EQ(tools[at + 1]->text(), "Aufzeichnung starten");
  EXPECT_EQ(tools[at + 2]->text(), "Aufzeichnung öffnen…");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto tick = [&form](int n) {
    for (int i = 0; i < n; ++i) {
      form.TimerTimer();
      QTest::qWait(60);
    }
  };

  trends.Chart1->trigger();
  TTrendWindow* chart = trends.Window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chart));
  EXPECT_EQ(chart->windowTitle(), "Diagramm");
  // Beside the main window where the screen has room (the offscreen screen has none): never
  // off its left or top edge.
  const QRect area = form.screen()->availableGeometry();
  EXPECT_GE(chart->frameGeometry().left(), area.left());
  EXPECT_GE(chart->frameGeometry().top(), area.top());

  // Cancelled: nothing starts.
  QString proposed;
  trends.askRecordingFile = [&proposed](const QString& p) {
    proposed = p;
    return QString();
  };
  trends.Recording1->trigger();
  EXPECT_TRUE(proposed.startsWith(QString::fromStdString((dir_ / "Aufzeichnung_").string())))
      << proposed.toStdString();
  EXPECT_TRUE(proposed.endsWith(".csv"));
  EXPECT_EQ(trends.Recording1->text(), "Aufzeichnung starten");
  EXPECT_FALSE(form.terminal().trends.Recording());

  const std::string path = (dir_ / "rec.csv").string();
  trends.askRecordingFile = [&path](const QString&) { return QString::fromStdString(path); };
  trends.Recording1->trigger();
  EXPECT_EQ(trends.Recording1->text(), "Aufzeichnung stoppen");
  EXPECT_TRUE(trends.recordingPanel->isVisible());
  EXPECT_EQ(trends.recordingPanel->text(), "Aufzeichnung: 0 Datensätze");
  EXPECT_EQ(trends.recordingPanel->toolTip().toStdString(), path);
  tick(20);
  EXPECT_GT(chart->Shown().RecordCount(), 5);
  // Closed, the chart still takes the records, and the recording goes on.
  chart->close();
  const int64_t charted = form.terminal().trends.Model().RecordCount();
  tick(10);
  EXPECT_GT(form.terminal().trends.Model().RecordCount(), charted);
  trends.Recording1->trigger();
  EXPECT_EQ(trends.Recording1->text(), "Aufzeichnung starten");
  EXPECT_FALSE(trends.recordingPanel->isVisible());
  const int64_t recorded = form.terminal().trends.RecordedCount();
  EXPECT_EQ(recorded, form.terminal().trends.Model().RecordCount());
  std::set<int> modules;
  TrendCsvReadOutcome outcome =
      ReadTrendCsv(path, [&modules](TrendRecord&& r) { modules.insert(r.module); });
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.records, recorded);
  EXPECT_GE(modules.size(), 5u);

  // Opened again: the chart shows the file.
  chart->askOpenFile = [&path] { return QString::fromStdString(path); };
  trends.OpenRecording1->trigger();
  EXPECT_TRUE(chart->isVisible());
  EXPECT_TRUE(chart->ShowingFile());
  EXPECT_EQ(chart->windowTitle(), "Diagramm - rec.csv");
  EXPECT_EQ(chart->Shown().RecordCount(), recorded);
  form.close();
  EXPECT_FALSE(chart->isVisible());
}

TEST_F(MainWindowTest, TheAboutBoxPinSetsUserAndLevelHoweverTheBoxCloses) {
  TMainForm& form = Start();
  TAboutBox about(&form);
  form.AttachAboutBox(&about);
  // Types into the box once it is up, then closes it with the given key.
  auto answer = [&about](const QString& pin, Qt::Key key) {
    QTimer::singleShot(0, &about, [&about, pin, key] {
      QTest::keyClicks(about.PinField(), pin);
      QTest::keyClick(about.PinField(), key);
    });
  };
  answer("730519", Qt::Key_Return);
  form.About1Click();
  EXPECT_EQ(about.UserLabel()->text(), "Benutzer: 21");
  EXPECT_EQ(about.VersionLabel()->text(), "v3.12 => TAL-VENA: \nv0.51..0.55");
  EXPECT_EQ(about.windowTitle(), "Info");
  EXPECT_EQ(PanelText(form, 2), "U21 L100");

  answer("rovek", Qt::Key_Escape);  // Escape still evaluates what was typed
  form.About1Click();
  EXPECT_EQ(PanelText(form, 2), "U100 L5");

  answer("", Qt::Key_Escape);  // an empty field logs out
  form.About1Click();
  EXPECT_EQ(PanelText(form, 2), "U0 L0");
  EXPECT_EQ(form.terminal().state.AccessLevel, 0);
}

TEST_F(MainWindowTest, ThePinFieldShowsStars) {
  TAboutBox about;
  QTest::keyClicks(about.PinField(), "rovek");
  EXPECT_EQ(about.PinField()->text(), "rovek");
  EXPECT_EQ(about.PinField()->displayText(), "*****");
}

// After a write or an erase the image holds the controller's serial number; the grid shows
// the image, not the file it came from.
TEST_F(MainWindowTest, TheGridFollowsTheImageAfterWriteAndErase) {
  sim::ControllerSimulator controller;
  ASSERT_TRUE(controller.Start());
  WriteFile("TALVENATERM.ini", "[COMM]\nPORT=" + controller.Path() + "\n");
  WriteParFile("set.par", '7');
  TMainForm& form = Start({(dir_ / "set.par").c_str()});
  ASSERT_FALSE(form.MainWindowClosed());
  for (int tick = 0; tick < 3; ++tick) form.TimerTimer();
  form.terminal().state.AccessLevel = 5;
  form.ShowPage(Page::Parameters);
  form.UpdateControls();
  ASSERT_EQ(form.ParString->item(0, 1)->text(), "(1234)");
  struct Case {
    QAction* command;
    int serial;
  };
  const Case cases[] = {{form.Writedatatocontroller1, 4096}, {form.Eraseerrorcounters1, 8192}};
  for (const Case& c : cases) {
    controller.SetMemoryByte(0, static_cast<uint8_t>(c.serial >> 8));
    controller.SetMemoryByte(1, static_cast<uint8_t>(c.serial & 0xFF));
    ASSERT_TRUE(c.command->isEnabled()) << c.command->objectName().toStdString();
    c.command->trigger();
    EXPECT_EQ(form.terminal().image.SerialFromBytes(), c.serial);
    EXPECT_EQ(form.ParString->item(0, 1)->text(), QString("(%1)").arg(c.serial));
  }
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  form.CloseMainWindow();
}

TEST_F(MainWindowTest, CopyAndPrintTakeWhatTheActivePageShows) {
  WriteParFile("set.par", '7');
  TMainForm& form = Start({(dir_ / "set.par").c_str()});
  ASSERT_EQ(form.ActivePage(), Page::Parameters);
  form.CopyAll1->trigger();
  ASSERT_EQ(ui_.clipboard.size(), 1u);
  const std::string& copied = ui_.clipboard[0];
  const auto& cells = form.terminal().grid.cells;
  const std::string firstLine = PadRight(cells[0][0], 52) + cells[0][1];
  EXPECT_EQ(copied.substr(0, firstLine.size() + 2), firstLine + "\r\n");
  EXPECT_NE(copied.find("Anzahl Zellen" + std::string(52 - 13, ' ') + "6\r\n"), std::string::npos);

  form.Print1->trigger();
  ASSERT_EQ(ui_.printed.size(), 1u);
  EXPECT_EQ(ui_.printedNames[0], "pd");
  const auto& lines = ui_.printed[0];
  ASSERT_GT(lines.size(), 6u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[2].rfind("Parameter    ", 0), 0u);
  // Opened from the command line: the save dialog holds no name, so a "Datei:" line with an
  // empty name is not "Untitled" and is printed.
  EXPECT_EQ(lines[3], "Datei: \"\"");

  form.DiagTable->setCurrentWidget(form.DiagSheet);
  form.CopyAll1->trigger();
  ASSERT_EQ(ui_.clipboard.size(), 2u);
  EXPECT_EQ(ui_.clipboard[1].rfind(PadRight("Niedrigste Spannung", 47), 0), 0u);
}

// The parameter grid through its keys, as a technician edits it.
class ParameterGridTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    WriteParFile("set.par", '7');
    OpenSet();
  }
  // A window on the set, shown and active.
  void OpenSet() {
    TMainForm& form = Start({(dir_ / "set.par").c_str()});
    ASSERT_FALSE(form.MainWindowClosed());
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  void SetLevel(int level) {
    form_->terminal().state.AccessLevel = level;
    form_->UpdateControls();
  }
  void Select(int row, int column) {
    form_->ParString->setFocus();
    form_->ParString->setCurrentCell(row, column);
  }
  // Keys go where the keyboard focus is: the grid, or its editor once typing opened it.
  // Sent as the keyboard sends them, so that the window's shortcuts come first.
  void Press(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = form_->ParString;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
  }
  // As the window system delivers a double-click: press, release, press, double-click,
  // release.
  void DoubleClick(int row) {
    QWidget* viewport = form_->ParString->viewport();
    const QPoint at = form_->ParString->visualItemRect(form_->ParString->item(row, 1)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
  }
  void Type(const QString& text) {
    for (QChar c : text)
      Press(c.unicode() >= 'a' && c.unicode() <= 'z' ? c.toUpper().unicode() : c.unicode(),
            QString(c));
  }
  QString Value(int row) { return form_->ParString->item(row, 1)->text(); }
  int Byte(int index) { return form_->terminal().image[index]; }

  static constexpr int kChargeCurrentRow = 13;  // 'B', format 3, scale 2, 0..100 A
  static constexpr int kSerialRow = 0;          // 's': locked
  static constexpr int kChargerRow = 1;         // the charger model, under CBCharger
  static constexpr int kHardwareRow = 2;        // 'b': locked, "Hardware-Ausführung"
};

TEST_F(ParameterGridTest, LevelZeroReachesNoCellAndMovesNowhere) {
  SetLevel(0);
  Select(kChargeCurrentRow, 1);
  const QString before = Value(kChargeCurrentRow);
  Type("5");
  Press(Qt::Key_Return);
  Press(Qt::Key_Down);
  EXPECT_FALSE(form_->ParString->Editing());
  EXPECT_EQ(Value(kChargeCurrentRow), before);
  EXPECT_EQ(form_->ParString->currentRow(), kChargeCurrentRow);
  EXPECT_EQ(form_->terminal().image.paramsModified, 0);
}

TEST_F(ParameterGridTest, LevelFiveTypesCommaDecimalsAndIsClamped) {
  SetLevel(5);
  const int position = form_->terminal().definitions.rows[kChargeCurrentRow].position;
  Select(kChargeCurrentRow, 1);
  Type("12,5");
  Press(Qt::Key_Return);
  EXPECT_EQ(Byte(position), 25);
  EXPECT_EQ(Value(kChargeCurrentRow), "12.5");
  EXPECT_EQ(Byte(kEditMarkByte), 255);
  EXPECT_TRUE(form_->windowTitle().endsWith(" *"));

  Select(kChargeCurrentRow, 1);
  Type("150");
  Press(Qt::Key_Return);
  EXPECT_EQ(Byte(position), 200);
  EXPECT_EQ(form_->SB[3]->text(), "Maximaler Wert eingestellt");
  EXPECT_EQ(ui_.beeps, 1);
}

TEST_F(ParameterGridTest, LockedRowsNeedLevelHundred) {
  SetLevel(5);
  EXPECT_TRUE(form_->terminal().grid.DrawnLocked(kSerialRow));
  EXPECT_TRUE(Value(kSerialRow).startsWith("("));
  Select(kSerialRow, 1);
  Type("4321");
  Press(Qt::Key_Return);
  EXPECT_EQ(Byte(0) * 256 + Byte(1), 1234);

  SetLevel(100);
  EXPECT_FALSE(form_->terminal().grid.DrawnLocked(kSerialRow));
  Select(kSerialRow, 1);
  Type("4321");
  Press(Qt::Key_Return);
  EXPECT_EQ(Byte(0) * 256 + Byte(1), 4321);
  EXPECT_EQ(Value(kSerialRow), "(4321)");
}

TEST_F(ParameterGridTest, EnterInTheNameColumnOnlyMovesToTheValue) {
  SetLevel(5);
  Select(kChargeCurrentRow, 0);
  Press(Qt::Key_Return);
  EXPECT_EQ(form_->ParString->currentColumn(), 1);
  EXPECT_FALSE(form_->ParString->Editing());
  EXPECT_EQ(form_->terminal().image.paramsModified, 0);
}

// Every way into a value cell meets the same rule: nothing below level 5, a locked row only
// from level 100. A refused way leaves no trace: no editor, no value, no mark, no " *".
TEST_F(ParameterGridTest, EveryWayIntoACellFollowsTheAccessRule) {
  QApplication::clipboard()->setText("7");
  // A way opens the editor (where the rules allow it), then changes its text; Enter follows.
  struct Way {
    const char* name;
    std::function<void(int row)> open;
    std::function<void()> change;
  };
  const Way ways[] = {
      {"double-click, Backspace, 7", [this](int row) { DoubleClick(row); },
       [this] {
         Press(Qt::Key_Backspace);
         Type("7");
       }},
      {"double-click, Ctrl+V", [this](int row) { DoubleClick(row); },
       [this] { Press(Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier); }},
      {"typed 7",
       [this](int row) {
         Select(row, 1);
         Type("7");
       },
       [] {}},
      {"Enter, Delete, 7",
       [this](int row) {
         Select(row, 1);
         Press(Qt::Key_Return);
       },
       [this] {
         Press(Qt::Key_Delete);
         Type("7");
       }},
      {"editItem, Ctrl+A, 7",
       [this](int row) {
         Select(row, 1);
         form_->ParString->editItem(form_->ParString->item(row, 1));
       },
       [this] {
         Press(Qt::Key_A, QString(QChar(0x01)), Qt::ControlModifier);
         Type("7");
       }},
  };
  struct Case {
    int level;
    int row;
    bool works;
  };
  const Case cases[] = {
      {0, kChargeCurrentRow, false}, {5, kHardwareRow, false}, {5, kSerialRow, false},
      {100, kHardwareRow, true},     {100, kSerialRow, true},
  };
  Terminal& t = form_->terminal();
  for (const Case& c : cases) {
    for (const Way& way : ways) {
      const std::string where = std::string(way.name) + " at level " + std::to_string(c.level) +
                                " on row " + std::to_string(c.row);
      SetLevel(c.level);
      const int before = t.definitions.GetParamUnadjusted(t.image.bytes, c.row);
      t.image[kEditMarkByte] = 0;
      t.image.paramsModified = 0;
      form_->UpdateTitle();
      const QString shownBefore = Value(c.row);

      way.open(c.row);
      EXPECT_EQ(form_->ParString->Editing(), c.works) << where;
      way.change();
      Press(Qt::Key_Return);

      EXPECT_FALSE(form_->ParString->Editing()) << where;
      if (c.works) {
        EXPECT_EQ(t.definitions.GetParamUnadjusted(t.image.bytes, c.row), 7) << where;
        EXPECT_EQ(Value(c.row), "(7)") << where;
        EXPECT_EQ(Byte(kEditMarkByte), 255) << where;
        EXPECT_EQ(t.image.paramsModified, 1) << where;
        EXPECT_TRUE(form_->windowTitle().endsWith(" *")) << where;
        t.definitions.SetParamUnadjusted(t.image.bytes, c.row, before);
        form_->DiagTableChange();
      } else {
        EXPECT_EQ(t.definitions.GetParamUnadjusted(t.image.bytes, c.row), before) << where;
        EXPECT_EQ(Value(c.row), shownBefore) << where;
        EXPECT_EQ(Byte(kEditMarkByte), 0) << where;
        EXPECT_EQ(t.image.paramsModified, 0) << where;
        EXPECT_FALSE(form_->windowTitle().endsWith(" *")) << where;
      }
      if (form_->ParString->Editing()) Press(Qt::Key_Escape);
    }
  }
}

// An editor that is open when the level drops takes nothing more, and its Enter commits
// nothing.
TEST_F(ParameterGridTest, AnOpenEditorFollowsALevelThatDrops) {
  SetLevel(100);
  const int before =
      form_->terminal().definitions.GetParamUnadjusted(form_->terminal().image.bytes, kHardwareRow);
  DoubleClick(kHardwareRow);
  ASSERT_TRUE(form_->ParString->Editing());
  form_->terminal().state.AccessLevel = 5;  // as a PIN typed elsewhere would leave it
  Type("7");
  Press(Qt::Key_Return);
  EXPECT_FALSE(form_->ParString->Editing());
  EXPECT_EQ(
      form_->terminal().definitions.GetParamUnadjusted(form_->terminal().image.bytes, kHardwareRow),
      before);
  EXPECT_EQ(form_->terminal().image.paramsModified, 0);
}

// Ctrl and Alt do not lift the key rules; the menus' shortcuts still reach the menus.
TEST_F(ParameterGridTest, KeysWithCtrlOrAltFollowTheRules) {
  SetLevel(0);
  const std::pair<int, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_Down, Qt::ControlModifier}, {Qt::Key_End, Qt::ControlModifier},
      {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_PageDown, Qt::ControlModifier},
      {Qt::Key_Down, Qt::AltModifier},     {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier},
  };
  for (const auto& [key, modifiers] : keys) {
    Select(kChargeCurrentRow, 1);
    Press(key, {}, modifiers);
    EXPECT_EQ(form_->ParString->currentRow(), kChargeCurrentRow) << key << " " << modifiers;
    EXPECT_EQ(form_->ParString->currentColumn(), 1) << key;
    // In the name column every key only moves to the value column.
    Select(kChargeCurrentRow, 0);
    Press(key, {}, modifiers);
    EXPECT_EQ(form_->ParString->currentRow(), kChargeCurrentRow) << key;
    EXPECT_EQ(form_->ParString->currentColumn(), 1) << key;
  }
  Select(kChargeCurrentRow, 1);
  Press(Qt::Key_C, QString(QChar(0x03)), Qt::ControlModifier);
  EXPECT_EQ(ui_.clipboard.size(), 1u);
  Press(Qt::Key_P, QString(QChar(0x10)), Qt::ControlModifier);
  EXPECT_EQ(ui_.printed.size(), 1u);

  // Where keys are allowed they keep their meaning in the grid.
  SetLevel(5);
  Select(kChargeCurrentRow, 1);
  Press(Qt::Key_End, {}, Qt::ControlModifier);
  EXPECT_EQ(form_->ParString->currentRow(), form_->ParString->rowCount() - 1);
}

// The box over the model cell shows exactly what the cell shows, models outside the list
// included; a model picked in it is an edit like any other.
TEST_F(ParameterGridTest, TheChargerBoxShowsTheCellAndPickingMarksTheSet) {
  SetLevel(5);
  ASSERT_TRUE(form_->CBCharger->isVisible());
  Terminal& t = form_->terminal();
  const std::pair<int, const char*> models[] = {
      {2, "TAL-B*24V/17A"}, {64, "QUORA 90T4"}, {20, "?"}, {6, "TAL-C 48V/18A"}, {200, "?"}};
  for (const auto& [model, name] : models) {
    t.image[2] = static_cast<uint8_t>(model);
    form_->DiagTableChange();
    EXPECT_EQ(Value(kChargerRow), name) << model;
    EXPECT_EQ(form_->CBCharger->ShownText(), name) << model;
  }
  EXPECT_EQ(t.image.paramsModified, 0);

  t.image[2] = 2;
  form_->DiagTableChange();
  QTest::keyClick(form_->CBCharger, Qt::Key_Down);  // picks the next model
  EXPECT_EQ(Byte(2), 3);
  EXPECT_EQ(Value(kChargerRow), "TAL-B 48V/9A");
  EXPECT_EQ(form_->CBCharger->ShownText(), "TAL-B 48V/9A");
  EXPECT_EQ(Byte(kEditMarkByte), 255);
  EXPECT_EQ(t.image.paramsModified, 1);
  EXPECT_TRUE(form_->windowTitle().endsWith(" *"));
}

// The box lies over the grid: a wheel turned over it while the person scrolls the grid picks
// nothing; once the box has the focus, the wheel picks as it does in any box.
TEST_F(ParameterGridTest, TheWheelOverTheChargerBoxPicksOnlyWhenTheBoxHasTheFocus) {
  SetLevel(5);
  ASSERT_TRUE(form_->CBCharger->isVisible());
  Terminal& t = form_->terminal();
  t.image[2] = 2;
  form_->DiagTableChange();
  auto turnWheel = [this] {
    const QPoint at = form_->CBCharger->rect().center();
    QWheelEvent wheel(at, form_->CBCharger->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form_->CBCharger, &wheel);
  };
  form_->ParString->setFocus();
  turnWheel();
  EXPECT_EQ(Byte(2), 2);
  EXPECT_EQ(t.image.paramsModified, 0);

  form_->CBCharger->setFocus();
  ASSERT_TRUE(form_->CBCharger->hasFocus());
  turnWheel();
  EXPECT_EQ(Byte(2), 3);
  EXPECT_EQ(t.image.paramsModified, 1);
}

// The set named on the command line is shown before the box gets its list of models.
TEST_F(MainWindowTest, TheChargerBoxShowsAModelOutsideTheListFromTheStart) {
  WriteParFile("q.par", '7', {{2, 64}});
  TMainForm& form = Start({(dir_ / "q.par").c_str()});
  ASSERT_EQ(form.ParString->item(1, 1)->text(), "QUORA 90T4");
  EXPECT_EQ(form.CBCharger->ShownText(), "QUORA 90T4");
}

// Closing the window with unsaved edits asks; "Ja" saves through the Save dialog, and only a
// saved set or "Nein" lets the window close. A close the program forces asks nothing.
TEST_F(ParameterGridTest, ClosingWithUnsavedEditsAsksFirst) {
  const std::string saved = (dir_ / "gesichert.par").string();
  struct Step {
    const char* what;
    std::function<void()> close;
    std::optional<MsgAnswer> answer;  // nullopt: no question may come
    std::optional<std::string> saveAs;
    bool closes;
  };
  // Steps on one window until it closes; each sequence starts on a new window.
  const std::vector<std::vector<Step>> sequences = {
      {
          {"close box, Abbrechen", [this] { form_->close(); }, MsgAnswer::Cancel, {}, false},
          {"Ausgang, Ja, dialog cancelled", [this] { form_->Exit1->trigger(); }, MsgAnswer::Yes,
           std::nullopt, false},
          {"Alt+F4, Ja, save failed", [this] { Press(Qt::Key_F4, {}, Qt::AltModifier); },
           MsgAnswer::Yes, (dir_ / "no/such/dir/x.par").string(), false},
          {"close box, Ja, saved", [this] { form_->close(); }, MsgAnswer::Yes, saved, true},
      },
      {{"close box, Nein", [this] { form_->close(); }, MsgAnswer::No, {}, true}},
      {{"forced close", [this] { form_->CloseMainWindow(); }, std::nullopt, {}, true}},
  };
  for (const auto& steps : sequences) {
    OpenSet();
    fs::remove(dir_ / "TALVENATERM.ini");
    SetLevel(5);
    Select(kChargeCurrentRow, 1);
    Type("12");
    Press(Qt::Key_Return);
    ASSERT_EQ(form_->terminal().image.paramsModified, 1);
    for (const Step& step : steps) {
      ui_.messages.clear();
      ui_.answers.clear();
      if (step.answer) ui_.answers.push_back(*step.answer);
      ui_.saveDialog = {step.saveAs};
      step.close();
      EXPECT_EQ(form_->MainWindowClosed(), step.closes) << step.what;
      EXPECT_EQ(form_->isVisible(), !step.closes) << step.what;
      if (!step.answer) {
        EXPECT_TRUE(ui_.messages.empty()) << step.what;
        continue;
      }
      ASSERT_GE(ui_.messages.size(), 1u) << step.what;
      EXPECT_EQ(ui_.messages[0].text, "Parameter speichern?");
      EXPECT_EQ(ui_.messages[0].caption, "Parameter wurden geändert!");
      EXPECT_EQ(ui_.messages[0].buttons, MsgButtons::YesNoCancel);
    }
    EXPECT_TRUE(fs::exists(dir_ / "TALVENATERM.ini"));  // the close handler ran
  }
  EXPECT_EQ(ReadFile("gesichert.par").size(), 610u);
}

}  // namespace
}  // namespace talvena
