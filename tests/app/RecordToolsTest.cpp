// "Vergleichen…", "Verlauf…" and "Servicebericht…" as a technician uses them: the real
// windows offscreen over a history in the working directory; message boxes and the clipboard
// go to the recorder.

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "app/RecordTools.h"
#include "app/TCompareWindow.h"
#include "app/THistoryWindow.h"
#include "app/TMainForm.h"
#include "app/TReportDialog.h"
#include "history/HistoryStore.h"
#include "params/DefaultImages.h"
#include "params/ParFile.h"
#include "params/ParameterImage.h"
#include "sim/ControllerSimulator.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/WidgetTestSupport.h"

namespace talvena {
namespace {

namespace fs = std::filesystem;
using history::SetKind;
using history::StoredSet;
using testing::RecordingUserInterface;

// Drives the record tools the way a technician would. Each test gets its own working directory and
// seeds the history database there through HistoryStore. It then builds a TMainForm on the
// recording user interface and works the history, compare and report windows through their
// widgets. In every test the sets are stored before Start. Message boxes, queued answers,
// clipboard text, printed pages and opened documents all land in the recorder's lists, which the
// tests check after each step. One test writes a loaded set to a simulated controller through the
// ordinary Write.
const std::string kBinDir = std::string(TALVENA_BIN_DIR) + "/";
// Base time for the stored sets, in seconds since the epoch. The visit adds 60 and 61 seconds, so
// its three sets sort in a fixed order.
constexpr int64_t kT0 = 1797131045;  // 2026-12-13T03:04:05Z

// Builds a valid image of the given version, '7' by default. It starts from the default bytes,
// overwrites each listed address, then recomputes the block check so the history and the compare
// window accept the result.
ImageBytes SetWith(std::initializer_list<std::pair<int, uint8_t>> changes, int version = '7') {
  ParameterImage image;
  image.bytes = DefaultParameterImage(version);
  image.imageVersion = version;
  for (const auto& [address, value] : changes) image.bytes[static_cast<size_t>(address)] = value;
  StoreBlockCheck(image);
  return image.bytes;
}

// Collects the text of one column, top to bottom. A cell without an item gives an empty string.
// With visibleOnly, hidden rows are skipped, which is how the OnlyDifferences filter shows up
// here.
std::vector<std::string> Column(QTableWidget* table, int column, bool visibleOnly = false) {
  std::vector<std::string> cells;
  for (int r = 0; r < table->rowCount(); ++r)
    if (!visibleOnly || !table->isRowHidden(r))
      cells.push_back(table->item(r, column) ? table->item(r, column)->text().toStdString() : "");
  return cells;
}

// The form's RecordTools child is dereferenced directly, so every caller relies on the form having
// created one.
RecordTools& Records(TMainForm& form) {
  return *form.findChild<RecordTools*>();
}

class RecordToolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::EnsureApplication();
    // The windows show local times; the stored times are read in UTC here.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  void SetUp() override {
    previous_ = fs::current_path();
    // The process id and test name keep concurrent runs and separate tests from sharing a
    // database, log or ini file.
    dir_ = fs::temp_directory_path() /
           ("recordtools-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run with the same name, so each test starts with an empty
    // history.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The form finds its database, log and ini file in the working directory, so the test
    // directory becomes current.
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The form is destroyed while the test directory is still current, before that directory is
    // removed.
    form_.reset();
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // Stores one set under the given serial in the test database and returns the id of the newest
  // set of that serial, or 0 if none is found. Callers rely on each stored set being the latest of
  // its serial when it is stored.
  int64_t Store(SetKind kind, int64_t time, const ImageBytes& image, int serial = 1234,
                std::optional<history::WriteJournal> journal = std::nullopt) {
    StoredSet set;
    set.key = history::NewRecordKey();
    set.serial = serial;
    // The version code is taken from the image's own version byte, so images built with another
    // version are stored as that version.
    set.versionCode = image[kVersionByte];
    set.revision = 17;
    set.kind = kind;
    set.time = time;
    set.user = 255;
    set.level = 5;
    set.host = "werkstatt-3";
    set.technician = "Petra";
    std::copy(image.begin(), image.end(), set.image.begin());
    set.checkOk = true;
    set.journal = std::move(journal);
    // Completes the set before storing it; store.Store is expected to succeed on the result.
    history::FinishSet(set);
    history::DatabaseLocation location;
    location.path = (dir_ / "TALVENATERM.db").string();
    history::HistoryStore store(location);
    EXPECT_TRUE(store.Store(set).ok());
    std::optional<StoredSet> latest;
    EXPECT_TRUE(store.LatestSetOf(serial, latest).ok());
    return latest ? latest->id : 0;
  }

  // A visit: read, two rows changed, written; the second address needed a second try and
  // its last read-back was wrong.
  void StoreVisit() {
    found_ = Store(SetKind::AsFound, kT0, SetWith({}));
    Store(SetKind::BeforeWrite, kT0 + 60, SetWith({}));
    left_ = Store(
        SetKind::AsLeft, kT0 + 61, SetWith({{16, 90}, {21, 70}}), 1234,
        history::WriteJournal{{{16, 90, 1, 90, true}, {21, 70, 3, 71, false}}, "Schreibfehler"});
  }

  // Recreating the form replaces any earlier one; the recorder receives every dialog and clipboard
  // call.
  TMainForm& Start() {
    form_ = std::make_unique<TMainForm>(QStringList{}, &ui_, kBinDir);
    return *form_;
  }
  // Returns an empty string when the log file doesn't exist.
  std::string Log() {
    std::ifstream in(dir_ / "TALVENATERM.LOG");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  RecordingUserInterface ui_;
  std::unique_ptr<TMainForm> form_;
  fs::path dir_;
  fs::path previous_;
  int64_t found_ = 0;
  int64_t left_ = 0;
};

TEST_F(RecordToolsTest, TheToolsMenuEndsWithCompareHistoryAndReport) {
  TMainForm& form = Start();
  const QList<QAction*> actions = form.Tools1->actions();
  ASSERT_GE(actions.size(), 4);
  const qsizetype n = actions.size();
  EXPECT_TRUE(actions[n - 4]->isSeparator());
  EXPECT_EQ(actions[n - 3]->text(), "Vergleichen…");
  EXPECT_EQ(actions[n - 2]->text(), "Verlauf…");
  EXPECT_EQ(actions[n - 1]->text(), "Servicebericht…");
  // The entries before stay where they were.
  EXPECT_EQ(actions[0], form.Readdatafromcontroller1);
}

TEST_F(RecordToolsTest, TheHistoryShowsTheVisitAndComparesItsSets) {
  StoreVisit();
  // A second controller, one day (86400 s) earlier. This lets the test check that the controller
  // seen last is listed and selected first.
  Store(SetKind::File, kT0 - 86400, SetWith({}), 4321);
  TMainForm& form = Start();
  Records(form).Verlauf1->trigger();
  THistoryWindow& w = Records(form).History();
  EXPECT_TRUE(w.isVisible());
  // The controller seen last is chosen; its sets newest first, the failed write marked.
  EXPECT_EQ(Column(w.ControllerTable, 0), (std::vector<std::string>{"1234", "4321"}));
  // Column 4 counts sets per controller: three for the visit, one for the file.
  EXPECT_EQ(Column(w.ControllerTable, 4), (std::vector<std::string>{"3", "1"}));
  EXPECT_EQ(w.ControllerTable->currentRow(), 0);
  EXPECT_EQ(Column(w.SetTable, 2),
            (std::vector<std::string>{"as-left", "before-write", "as-found"}));
  EXPECT_EQ(Column(w.SetTable, 1)[2], "13.12.2026 03:04:05");
  EXPECT_EQ(Column(w.SetTable, 6)[0], "nicht verifiziert");

  // The journal of the as-left set.
  w.SetTable->selectRow(0);
  EXPECT_EQ(w.JournalLabel->text().toStdString(),
            "Satz " + std::to_string(left_) + " (as-left): Schreibfehler");
  EXPECT_EQ(Column(w.JournalTable, 0), (std::vector<std::string>{"16", "21"}));
  EXPECT_EQ(Column(w.JournalTable, 4), (std::vector<std::string>{"ok", "falsch"}));
  EXPECT_TRUE(w.LoadButton->isEnabled());

  // Two sets compared: the older is A, and exactly the two rows written differ.
  w.SetTable->clearSelection();
  // Rows 0 and 2 are the as-left and the as-found set. The window still makes the older one A,
  // whatever the selection order.
  w.SetTable->item(0, 0)->setSelected(true);
  w.SetTable->item(2, 0)->setSelected(true);
  ASSERT_TRUE(w.CompareButton->isEnabled());
  w.CompareButton->click();
  TCompareWindow& c = Records(form).Compare();
  EXPECT_TRUE(c.isVisible());
  ASSERT_TRUE(c.Comparison().has_value());
  EXPECT_EQ(c.Summary->text().toStdString(), "A: history:" + std::to_string(found_) +
                                                 ", B: history:" + std::to_string(left_) +
                                                 " – 2 von 38 Parametern verschieden.");
  c.OnlyDifferences->setChecked(true);
  // Addresses 16 and 21 appear as rows 14 and 19. Their defaults, 80 and 60, become 90 and 70.
  EXPECT_EQ(Column(c.CompareTable, 0, true), (std::vector<std::string>{"14", "19"}));
  EXPECT_EQ(Column(c.CompareTable, 2, true), (std::vector<std::string>{"80", "60"}));
  EXPECT_EQ(Column(c.CompareTable, 3, true), (std::vector<std::string>{"90", "70"}));
  EXPECT_EQ(c.StatisticsTable->rowCount(), 0);

  // Copy and Print take what the table shows.
  c.CopyButton->click();
  ASSERT_EQ(ui_.clipboard.size(), 1u);
  // A leading asterisk marks a differing row. An unchanged row such as the cell count is absent
  // while only differences are shown.
  EXPECT_NE(ui_.clipboard[0].find("* Max. Entladestrom [A]"), std::string::npos);
  EXPECT_EQ(ui_.clipboard[0].find("Anzahl Zellen"), std::string::npos);
  c.PrintButton->click();
  ASSERT_EQ(ui_.printed.size(), 1u);
  EXPECT_EQ(ui_.printed[0][2].rfind("Vergleich    ", 0), 0u);
  c.OnlyDifferences->setChecked(false);
  // With the filter off, all 38 parameter rows are visible again.
  EXPECT_EQ(Column(c.CompareTable, 0, true).size(), 38u);
  // The streamed message is evaluated only on failure, which is exactly when the list has an
  // entry.
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
}

// A write is marked by how it ended, as the terminal stores it: a verified one has a journal
// with its outcome written out, a failed one its outcome on the set too.
TEST_F(RecordToolsTest, OnlyAWriteThatDidNotEndVerifiedIsMarked) {
  const history::WriteJournal good{{{16, 90, 1, 90, true}, {21, 70, 2, 70, true}},
                                   "geschrieben und geprüft"};
  Store(SetKind::AsLeft, kT0, SetWith({{16, 90}, {21, 70}}), 1234, good);
  history::WriteJournal stopped{{{16, 90, 1, 90, true}, {21, 70, 3, 71, false}},
                                "Übertragungsfehler an Adresse 21: teilweise geschrieben"};
  // Only address 16 differs from the default here, although the journal lists 21 too. The mark
  // comes from the stored outcome, not from comparing bytes.
  Store(SetKind::AsLeft, kT0 + 60, SetWith({{16, 90}}), 1234, stopped);
  TMainForm& form = Start();
  Records(form).Verlauf1->trigger();
  THistoryWindow& w = Records(form).History();
  // Newest first: the later, stopped write is listed above the verified one.
  EXPECT_EQ(Column(w.SetTable, 6), (std::vector<std::string>{"nicht verifiziert", "verifiziert"}));
  form.CloseMainWindow();
}

TEST_F(RecordToolsTest, SetsThatCannotBeComparedSayWhy) {
  // The '6' image is shown as V4 and the default '7' image as V5. A different serial keeps the two
  // from being each other's latest.
  const int64_t v4 = Store(SetKind::AsFound, kT0, SetWith({}, '6'), 77);
  const int64_t v5 = Store(SetKind::AsFound, kT0, SetWith({}), 1234);
  TMainForm& form = Start();
  TCompareWindow& c = Records(form).Compare();
  const struct {
    std::string a, b, message;
  } cases[] = {
      {"history:" + std::to_string(v4), "history:" + std::to_string(v5),
       "\nDie Parametersätze haben verschiedene Versionen (history:" + std::to_string(v4) +
           ": V4, history:" + std::to_string(v5) + ": V5) und lassen sich nicht vergleichen."},
      {"history:" + std::to_string(v5), "Bild", "\nBild: Im Bild ist kein Parametersatz geladen."},
      {"history:999", "Bild", "\nhistory:999: Im Verlauf gibt es keinen Parametersatz 999."},
      {"fehlt.par", "Bild", "\nfehlt.par: Datei \"fehlt.par\" kann nicht geöffnet werden:"},
  };
  // Each case must fail with exactly one message, leave no comparison behind and empty the table.
  // The check is on the message's prefix, because the file case goes on with the system's error
  // text.
  for (const auto& k : cases) {
    ui_.messages.clear();
    c.SetSide(0, k.a);
    c.SetSide(1, k.b);
    EXPECT_FALSE(c.Compare()) << k.a;
    ASSERT_EQ(ui_.messages.size(), 1u) << k.a;
    EXPECT_EQ(ui_.messages[0].text.rfind(k.message, 0), 0u) << ui_.messages[0].text;
    EXPECT_FALSE(c.Comparison().has_value());
    EXPECT_EQ(c.CompareTable->rowCount(), 0);
  }
}

TEST_F(RecordToolsTest, AStoredSetIsLoadedAsIfOpenedFromAFile) {
  StoreVisit();
  TMainForm& form = Start();
  Records(form).Verlauf1->trigger();
  THistoryWindow& w = Records(form).History();
  w.SetTable->selectRow(2);  // the as-found set
  w.LoadButton->click();
  Terminal& t = form.terminal();
  EXPECT_EQ(t.image.paramsLoaded, 1);
  EXPECT_EQ(t.image.paramsModified, 0);
  // The loaded image matches the stored as-found bytes over the first 45 addresses.
  for (int a = 0; a < 45; ++a) EXPECT_EQ(t.image.bytes[static_cast<size_t>(a)], SetWith({})[a]);
  const std::string name = "history:" + std::to_string(found_);
  // A stored set gets the name "history:" plus its id, which is the name used in the title, the
  // log and comparisons.
  EXPECT_EQ(t.image.currentFileName, name);
  EXPECT_NE(form.windowTitle().toStdString().find(name), std::string::npos)
      << form.windowTitle().toStdString();
  EXPECT_EQ(form.ActivePage(), Page::Parameters);
  EXPECT_NE(Log().find("Parameter loaded:" + name), std::string::npos) << Log();

  // The one in the image compares with the stored ones.
  const std::string left = "history:" + std::to_string(left_);
  Records(form).CompareSets("Bild", left);
  const TCompareWindow& c = Records(form).Compare();
  ASSERT_TRUE(c.Comparison().has_value());
  EXPECT_EQ(c.Comparison()->DifferingRows(), 2);

  // With edits not saved, loading asks first; "Nein" keeps the image.
  t.image.paramsModified = 1;
  ui_.answers.push_back(MsgAnswer::No);
  Records(form).LoadStoredSet(left_);
  EXPECT_EQ(t.image.currentFileName, name);
  // Address 16 still holds the as-found default 80, not the as-left 90, so nothing was loaded.
  EXPECT_EQ(t.image.bytes[16], 80);
  EXPECT_FALSE(ui_.messages.empty());
}

TEST_F(RecordToolsTest, TheReportDialogWritesTheVisitAsPdf) {
  StoreVisit();
  TMainForm& form = Start();
  Records(form).Servicebericht1->trigger();
  TReportDialog& d = Records(form).Report();
  // Only serial 1234 is stored, so the box has one entry, and both dates default to the day of the
  // visit.
  ASSERT_EQ(d.SerialBox->count(), 1);
  EXPECT_TRUE(d.SerialBox->currentText().startsWith("1234  (V5, zuletzt "));
  EXPECT_EQ(d.FromEdit->date().toString("yyyy-MM-dd"), "2026-12-13");
  EXPECT_EQ(d.ToEdit->date().toString("yyyy-MM-dd"), "2026-12-13");
  const fs::path pdf = dir_ / "Servicebericht-1234-2026-12-13.pdf";
  // The default path lies in the working directory and names the serial and the day.
  EXPECT_EQ(d.PathEdit->text().toStdString(), pdf.string());
  d.RemarkEdit->setPlainText("Lüfter getauscht");
  ASSERT_TRUE(d.Create()) << (ui_.messages.empty() ? "" : ui_.messages[0].text);
  EXPECT_GT(fs::file_size(pdf), 1000u);
  EXPECT_EQ(ui_.openedDocuments, std::vector<std::string>{pdf.string()});

  // An existing file is overwritten only when the person says so.
  const auto size = fs::file_size(pdf);
  // Replaces the report with three bytes. After the refused overwrite the size shows that the file
  // was left as it was.
  std::ofstream(pdf, std::ios::trunc) << "alt";
  ui_.answers.push_back(MsgAnswer::No);
  EXPECT_FALSE(d.Create());
  EXPECT_EQ(fs::file_size(pdf), 3u);
  EXPECT_TRUE(d.Create());  // the empty queue answers Yes
  // Compares whole kilobytes, so the rewritten report need only be about as large as the first.
  EXPECT_EQ(fs::file_size(pdf) / 1000, size / 1000);

  // A day without sets has no report.
  ui_.messages.clear();
  // A range with no stored sets, chosen before the visit; Create must refuse and write no file.
  d.FromEdit->setDate(QDate(2026, 11, 1));
  d.ToEdit->setDate(QDate(2026, 11, 2));
  std::filesystem::remove(pdf);
  EXPECT_FALSE(d.Create());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(ui_.messages[0].text,
            "\nVom 2026-11-01 bis 2026-11-02 gibt es im Verlauf keine Parametersätze des "
            "TAL-VENA 1234.");
}

// Strg+C and Strg+P in the table take the whole comparison, as on the pages.
TEST_F(RecordToolsTest, TheKeysCopyAndPrintTheWholeComparison) {
  StoreVisit();
  TMainForm& form = Start();
  Records(form).CompareSets("history:" + std::to_string(found_),
                            "history:" + std::to_string(left_));
  TCompareWindow& c = Records(form).Compare();
  // Key events go to the focus widget, so the window must be active and the table focused before
  // they are sent.
  QApplication::setActiveWindow(&c);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
  c.CompareTable->setFocus();
  c.CompareTable->setCurrentCell(3, 1);
  // Ctrl+C and Ctrl+P carry the control characters 0x03 and 0x10 as text, as a real key press
  // would.
  for (const auto& [key, text] : {std::pair{Qt::Key_C, QChar(0x03)}, {Qt::Key_P, QChar(0x10)}}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, QString(text));
    QApplication::sendEvent(QApplication::focusWidget(), &press);
  }
  ASSERT_EQ(ui_.clipboard.size(), 1u);
  // The clipboard starts with the comparison header and not with the current cell at (3, 1), so
  // the whole comparison was taken.
  EXPECT_EQ(ui_.clipboard[0].rfind("A: history:" + std::to_string(found_) + "\r\n", 0), 0u)
      << ui_.clipboard[0];
  EXPECT_NE(ui_.clipboard[0].find("* Max. Entladestrom [A]"), std::string::npos);
  EXPECT_EQ(ui_.printed.size(), 1u);
}

// Back on the controller through the ordinary Write: its access rules decide the serial
// number of a set stored under another one.
TEST_F(RecordToolsTest, ALoadedSetGoesBackThroughTheOrdinaryWrite) {
  sim::ControllerSimulator controller;
  ASSERT_TRUE(controller.Start());
  // Points the terminal's port at the simulator, which must already be running when the form
  // starts.
  std::ofstream(dir_ / "TALVENATERM.ini") << "[COMM]\nPORT=" << controller.Path() << "\n";
  ImageBytes other = SetWith({{0, 0x10}, {1, 0xE1}, {16, 95}});  // serial 4321, row 14 95 A
  const int64_t id = Store(SetKind::AsFound, kT0, other, 4321);
  TMainForm& form = Start();
  // Drives the form's timer by hand three times before any write.
  for (int tick = 0; tick < 3; ++tick) form.TimerTimer();
  Terminal& t = form.terminal();
  struct Case {
    int level;
    uint8_t serialHigh, serialLow;  // on the controller after the Write
  };
  // At level 5 the controller keeps its own serial 0x04D2 = 1234. At level 100 the stored 0x10E1 =
  // 4321 is written. Address 16 is written as 95 in both cases.
  for (const Case& c : {Case{5, 0x04, 0xD2}, Case{100, 0x10, 0xE1}}) {
    t.state.AccessLevel = c.level;
    // Cleared so that loading the stored set doesn't first ask about unsaved edits.
    t.image.paramsModified = 0;
    Records(form).LoadStoredSet(id);
    ASSERT_EQ(t.image.currentFileName, "history:" + std::to_string(id));
    // Refreshes the enabled state after the level change and the load, before the Write action is
    // checked.
    form.UpdateControls();
    ASSERT_TRUE(form.Writedatatocontroller1->isEnabled()) << c.level;
    form.Writedatatocontroller1->trigger();
    EXPECT_EQ(controller.MemoryByte(16), 95) << c.level;
    EXPECT_EQ(controller.MemoryByte(0), c.serialHigh) << c.level;
    EXPECT_EQ(controller.MemoryByte(1), c.serialLow) << c.level;
  }
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_NE(Log().find("history:" + std::to_string(id)), std::string::npos) << Log();
  form.CloseMainWindow();
}

}  // namespace
}  // namespace talvena
