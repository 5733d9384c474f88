/*
 * Wires the history entries of the tools menu to their windows and owns what those windows share.
 * That is the HistoryReader, whose settings lambda rereads the ini file in the start directory
 * each time it is called, and the WriteSafety installed as the controller's guard. The windows are
 * created on first use with window_ as their Qt parent. They are deleted explicitly in the
 * destructor, before the unique_ptr members.
 */
#include "app/RecordTools.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "app/TCompareWindow.h"
#include "app/THistoryWindow.h"
#include "app/TReportDialog.h"
#include "core/IniFile.h"
#include "history/HistorySettings.h"
#include "session/HistoryReader.h"
#include "session/SetSources.h"
#include "session/Terminal.h"
#include "session/WriteSafety.h"

namespace talvena {
namespace {

void BringUp(QWidget* w) {
  w->show();
  w->raise();
  w->activateWindow();
}

}  // namespace

RecordTools::RecordTools(QWidget* window, QMenu* tools, Terminal& t)
    : QObject(window), window_(window), t_(t) {
  // The [HISTORY] of the settings file in the start directory, read when the history is
  // opened.
  reader_ = std::make_unique<HistoryReader>([&t] {
    // The lambda keeps a reference to t, so the Terminal must outlive the reader.
    const IniFile ini(t.state.startDir + "TALVENATERM.ini");
    return history::ParseHistorySettings(
               [&ini](const std::string& key) { return ini.ReadString("HISTORY", key, ""); })
        .database;
  });
  // The questions before Write, Erase and Reset, and the way out of a part-way write.
  safety_ = std::make_unique<WriteSafety>(t);
  // The controller holds only a raw pointer; safety_ lives as long as this object.
  t.controller.guard = safety_.get();
  tools->addSeparator()->setObjectName("N6");
  Vergleichen1 = tools->addAction("Vergleichen…");
  Vergleichen1->setObjectName("Vergleichen1");
  Verlauf1 = tools->addAction("Verlauf…");
  Verlauf1->setObjectName("Verlauf1");
  Servicebericht1 = tools->addAction("Servicebericht…");
  Servicebericht1->setObjectName("Servicebericht1");
  connect(Vergleichen1, &QAction::triggered, this, &RecordTools::Vergleichen1Click);
  connect(Verlauf1, &QAction::triggered, this, &RecordTools::Verlauf1Click);
  connect(Servicebericht1, &QAction::triggered, this, &RecordTools::Servicebericht1Click);
}

RecordTools::~RecordTools() {
  // The windows read through reader_: they go first.
  delete report_;
  // Deleting a QObject child removes it from its parent, so the main window will not delete these
  // again.
  delete history_;
  delete compare_;
}

TCompareWindow& RecordTools::Compare() {
  if (compare_ == nullptr) compare_ = new TCompareWindow(t_, *reader_, window_);
  return *compare_;
}

THistoryWindow& RecordTools::History() {
  if (history_ == nullptr)
    history_ = new THistoryWindow(
        *reader_, [this](const std::string& a, const std::string& b) { CompareSets(a, b); },
        [this](int64_t id) { LoadStoredSet(id); }, window_);
  return *history_;
}

TReportDialog& RecordTools::Report() {
  if (report_ == nullptr) report_ = new TReportDialog(t_, *reader_, window_);
  return *report_;
}

void RecordTools::Vergleichen1Click() {
  BringUp(&Compare());
}

void RecordTools::Verlauf1Click() {
  // Reread before showing, so the list is current each time it is opened.
  History().Refresh();
  BringUp(&History());
}

void RecordTools::Servicebericht1Click() {
  Report().Refresh();
  BringUp(&Report());
}

void RecordTools::CompareSets(const std::string& a, const std::string& b) {
  TCompareWindow& w = Compare();
  // Side 0 is A and side 1 is B.
  w.SetSide(0, a);
  w.SetSide(1, b);
  BringUp(&w);
  w.Compare();
}

void RecordTools::LoadStoredSet(int64_t id) {
  std::string error;
  history::HistoryStore* store = reader_->Store(&error);
  if (store == nullptr) {
    t_.ui.MessageBox("\n" + error);
    return;
  }
  const std::optional<LoadOutcome> loaded = OpenStoredSet(t_, *store, id);
  // The main window is raised only for an accepted load, and only while it is still open.
  if (loaded && loaded->Accepted() && !t_.ui.MainWindowClosed()) BringUp(window_);
}

}  // namespace talvena
