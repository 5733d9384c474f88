/*
 * Presents the service history in three linked levels: the controllers, the sets and events of the
 * chosen controller, and the write journal of the one chosen set. controllers_ and sets_ hold the
 * rows behind ControllerTable and SetTable by index, and serial_ holds the controller shown so
 * that Refresh can keep it. Every read asks HistoryReader::Store afresh and reports failures in
 * StatusLabel. Comparing and loading are handed to the compare_ and load_ callbacks given by the
 * owner.
 */
#include "app/THistoryWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Texts.h"
#include "session/HistoryReader.h"
#include "session/ServiceReport.h"
#include "session/SetComparison.h"

namespace talvena {
namespace {

using namespace talvena::history;

// Background of as-left sets not shown as verified, and of journal entries that failed.
const QColor kNotVerified(255, 200, 190);

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QTableWidget* NewTable(QWidget* parent, const char* name, const QStringList& columns,
                       QAbstractItemView::SelectionMode selection) {
  auto* table = new QTableWidget(parent);
  table->setObjectName(name);
  table->setColumnCount(static_cast<int>(columns.size()));
  table->setHorizontalHeaderLabels(columns);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(22);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(selection);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

void Fill(QTableWidget* table, int row, const QStringList& cells,
          const QColor* background = nullptr) {
  for (int c = 0; c < cells.size(); ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    if (background) item->setBackground(*background);
    table->setItem(row, c, item);
  }
}

// "nicht verifiziert" for an as-left set whose Write did not end verified.
QString WriteMark(const StoredSet& set) {
  // The journal's outcome describes the write, a verified one too ("geschrieben und
  // geprüft"); a write that did not end verified leaves its outcome on the set.
  bool verified = set.outcome.empty();
  // For example, a set without an outcome whose journal has one entry that is not ok counts as not
  // verified. A set that has an outcome never counts as verified.
  if (set.journal)
    for (const JournalEntry& e : set.journal->entries) verified = verified && e.ok;
  return verified ? "verifiziert" : "nicht verifiziert";
}

}  // namespace

THistoryWindow::THistoryWindow(HistoryReader& history,
                               std::function<void(const std::string&, const std::string&)> compare,
                               std::function<void(int64_t)> load, QWidget* parent)
    : QWidget(parent, Qt::Window),
      history_(history),
      compare_(std::move(compare)),
      load_(std::move(load)) {
  setObjectName("THistoryWindow");
  setWindowTitle("Verlauf");
  resize(860, 720);
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  ControllerTable =
      NewTable(splitter, "ControllerTable",
               {"Seriennummer", "Version", "Zuerst gesehen", "Zuletzt gesehen", "Sätze"},
               QAbstractItemView::SingleSelection);
  // Extended selection lets two sets be chosen for a comparison.
  SetTable =
      NewTable(splitter, "SetTable",
               {"Nr.", "Zeit", "Art", "Benutzer", "Stufe", "Kontrollsumme", "Schreiben", "SHA-256"},
               QAbstractItemView::ExtendedSelection);
  Details = new QTabWidget(splitter);
  Details->setObjectName("Details");
  auto* journalPage = new QWidget;
  auto* journalLayout = new QVBoxLayout(journalPage);
  journalLayout->setContentsMargins(0, 0, 0, 0);
  JournalLabel = new QLabel(journalPage);
  JournalLabel->setObjectName("JournalLabel");
  JournalTable =
      NewTable(journalPage, "JournalTable", {"Adresse", "Wert", "Versuche", "Rückgelesen", "OK"},
               QAbstractItemView::NoSelection);
  journalLayout->addWidget(JournalLabel);
  journalLayout->addWidget(JournalTable);
  Details->addTab(journalPage, "Schreibprotokoll");
  EventTable = NewTable(Details, "EventTable", {"Zeit", "Benutzer", "Stufe", "Quelle", "Text"},
                        QAbstractItemView::NoSelection);
  Details->addTab(EventTable, "Ereignisse");
  // The three panes share the height 1:3:2: controllers, sets, details.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  splitter->setStretchFactor(2, 2);
  layout->addWidget(splitter, 1);

  auto* buttons = new QHBoxLayout;
  RefreshButton = new QPushButton("Aktualisieren", this);
  RefreshButton->setObjectName("RefreshButton");
  CompareButton = new QPushButton("Vergleichen", this);
  CompareButton->setObjectName("CompareButton");
  CompareButton->setToolTip("Zwei Sätze miteinander, oder einen Satz mit dem Bild vergleichen");
  LoadButton = new QPushButton("In das Bild laden", this);
  LoadButton->setObjectName("LoadButton");
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");
  buttons->addWidget(RefreshButton);
  buttons->addWidget(StatusLabel, 1);
  buttons->addWidget(CompareButton);
  buttons->addWidget(LoadButton);
  layout->addLayout(buttons);

  connect(RefreshButton, &QPushButton::clicked, this, &THistoryWindow::Refresh);
  connect(CompareButton, &QPushButton::clicked, this, &THistoryWindow::CompareChosen);
  connect(LoadButton, &QPushButton::clicked, this, &THistoryWindow::LoadChosen);
  connect(ControllerTable, &QTableWidget::itemSelectionChanged, this, [this] {
    const int row = ControllerTable->currentRow();
    // Rows map by index into controllers_. Without a current row, currentRow gives -1 and nothing
    // happens.
    if (row >= 0 && row < static_cast<int>(controllers_.size()))
      ShowController(controllers_[static_cast<size_t>(row)].serial);
  });
  connect(SetTable, &QTableWidget::itemSelectionChanged, this, &THistoryWindow::SetChosen);
  // A double-click loads only when exactly one set is selected, as LoadChosen checks.
  connect(SetTable, &QTableWidget::cellDoubleClicked, this, [this](int, int) { LoadChosen(); });
  // Starts with both buttons disabled and the journal prompt shown.
  SetChosen();
}

// Shows the message in the status line; the result is always false.
bool THistoryWindow::Failed(const std::string& message) {
  StatusLabel->setText(Q(message));
  return false;
}

void THistoryWindow::Refresh() {
  std::string error;
  HistoryStore* store = history_.Store(&error);
  controllers_.clear();
  if (store == nullptr) {
    Failed(error);
  } else if (const StoreStatus s = store->Controllers(controllers_); !s.ok()) {
    // Cleared again, since a failed read may have left part of the list.
    controllers_.clear();
    Failed("Verlauf nicht lesbar: " + s.message);
  } else {
    StatusLabel->setText(controllers_.empty() ? "Der Verlauf ist leer." : "");
  }
  // The controller shown before is found again by its serial after the reload.
  const int keep = serial_;
  // Selection changes from refilling the table do not reach ShowController; it is called once,
  // below.
  const QSignalBlocker block(ControllerTable);
  ControllerTable->setRowCount(static_cast<int>(controllers_.size()));
  int current = -1;
  for (int i = 0; i < static_cast<int>(controllers_.size()); ++i) {
    const ControllerRow& c = controllers_[static_cast<size_t>(i)];
    Fill(ControllerTable, i,
         {Q(SerialText(c.serial)), Q(VersionName(c.versionCode)), Q(LocalDateTime(c.firstSeen)),
          Q(LocalDateTime(c.lastSeen)), QString::number(c.sets)});
    if (c.serial == keep) current = i;
  }
  ControllerTable->resizeColumnsToContents();
  if (current < 0 && !controllers_.empty()) {
    // The controller seen last comes first to mind.
    const auto latest = std::max_element(
        controllers_.begin(), controllers_.end(),
        [](const ControllerRow& a, const ControllerRow& b) { return a.lastSeen < b.lastSeen; });
    // With ties, max_element keeps the first of the latest.
    current = static_cast<int>(latest - controllers_.begin());
  }
  if (current >= 0) {
    ControllerTable->selectRow(current);
    ShowController(controllers_[static_cast<size_t>(current)].serial);
  } else {
    // With no controller, the shown serial is dropped and the lower tables are emptied.
    serial_ = -1;
    SetTable->setRowCount(0);
    EventTable->setRowCount(0);
    SetChosen();
  }
}

void THistoryWindow::ShowController(int serial) {
  // Recorded first, so that Refresh can keep this controller even when the read below fails.
  serial_ = serial;
  std::string error;
  HistoryStore* store = history_.Store(&error);
  sets_.clear();
  std::vector<EventRow> events;
  StoreStatus status;
  if (store == nullptr) {
    Failed(error);
    return;
  }
  status = store->SetsOf(serial, sets_);
  // Events are read only if the sets were read. On failure the message is shown and whatever was
  // read is still listed.
  if (status.ok()) status = store->Events(serial, events);
  if (!status.ok()) Failed("Verlauf nicht lesbar: " + status.message);

  // Blocked while refilling; SetChosen at the end updates the buttons and the journal once.
  const QSignalBlocker block(SetTable);
  SetTable->clearSelection();
  SetTable->setRowCount(static_cast<int>(sets_.size()));
  for (int i = 0; i < static_cast<int>(sets_.size()); ++i) {
    const SetSummary& s = sets_[static_cast<size_t>(i)];
    QString write;
    const QColor* mark = nullptr;
    if (s.kind == SetKind::AsLeft) {
      std::optional<StoredSet> full;
      // Each as-left row reads its full set to judge the write. Rows of other kinds leave the
      // column empty and unmarked.
      if (store->SetById(s.id, full).ok() && full) write = WriteMark(*full);
      // An as-left set that could not be read gets an empty mark and is highlighted too.
      if (write != "verifiziert") mark = &kNotVerified;
    }
    // Shows only the first 12 characters of the hash; the row's mark colours every cell.
    Fill(SetTable, i,
         {QString::number(s.id), Q(LocalDateTime(s.time)), KindName(s.kind),
          QString::number(s.user), QString::number(s.level), s.checkOk ? "richtig" : "falsch",
          write, Q(s.sha256.substr(0, 12))},
         mark);
  }
  SetTable->resizeColumnsToContents();

  EventTable->setRowCount(static_cast<int>(events.size()));
  // Newest first, like the sets.
  for (int i = 0; i < static_cast<int>(events.size()); ++i) {
    // Row i takes the element counted from the end: with 5 events, row 0 shows events[4] and row 4
    // shows events[0].
    const HistoryEvent& e = events[events.size() - 1 - static_cast<size_t>(i)].event;
    // An event without a level shows "-".
    Fill(EventTable, i,
         {Q(LocalDateTime(e.time)), QString::number(e.user),
          e.level ? QString::number(*e.level) : "-", SourceName(e.source), Q(e.text)});
  }
  EventTable->resizeColumnsToContents();
  // The selection was cleared, so the buttons are disabled again and the journal shows its prompt.
  SetChosen();
}

std::vector<int64_t> THistoryWindow::ChosenSets() const {
  std::vector<int64_t> ids;
  // Rows are checked through their first cell. Rows past the end of sets_ are skipped, and ids
  // come in table order.
  for (int row = 0; row < SetTable->rowCount(); ++row)
    if (SetTable->item(row, 0) && SetTable->item(row, 0)->isSelected() &&
        row < static_cast<int>(sets_.size()))
      ids.push_back(sets_[static_cast<size_t>(row)].id);
  return ids;
}

void THistoryWindow::SetChosen() {
  const std::vector<int64_t> ids = ChosenSets();
  // One set is compared with the image and two with each other; loading takes exactly one.
  CompareButton->setEnabled(ids.size() == 1 || ids.size() == 2);
  LoadButton->setEnabled(ids.size() == 1);
  if (ids.size() == 1)
    ShowJournal(ids.front());
  else
    ShowJournal(0);
}

void THistoryWindow::ShowJournal(int64_t id) {
  JournalTable->setRowCount(0);
  // Id 0 stands for no single set chosen.
  if (id == 0) {
    JournalLabel->setText("Einen Satz wählen, um sein Schreibprotokoll zu sehen.");
    return;
  }
  std::string error;
  HistoryStore* store = history_.Store(&error);
  std::optional<StoredSet> set;
  // The label shows error, which Store fills in when the store cannot be had.
  if (store == nullptr || !store->SetById(id, set).ok() || !set) {
    JournalLabel->setText(Q(error));
    return;
  }
  if (!set->journal) {
    JournalLabel->setText(
        QString("Satz %1 (%2): kein Schreibprotokoll").arg(id).arg(KindName(set->kind)));
    return;
  }
  // The set's own outcome takes precedence over the journal's; when both are empty the write reads
  // as verified.
  const std::string outcome = !set->outcome.empty() ? set->outcome : set->journal->outcome;
  JournalLabel->setText(QString("Satz %1 (%2): %3")
                            .arg(id)
                            .arg(KindName(set->kind))
                            .arg(outcome.empty() ? "verifiziert" : Q(outcome)));
  const std::vector<JournalEntry>& entries = set->journal->entries;
  JournalTable->setRowCount(static_cast<int>(entries.size()));
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const JournalEntry& e = entries[static_cast<size_t>(i)];
    // Entries that failed are highlighted.
    Fill(JournalTable, i,
         {QString::number(e.address), QString::number(e.value), QString::number(e.attempts),
          QString::number(e.readBack), e.ok ? "ok" : "falsch"},
         e.ok ? nullptr : &kNotVerified);
  }
  JournalTable->resizeColumnsToContents();
}

void THistoryWindow::CompareChosen() {
  std::vector<int64_t> ids = ChosenSets();
  if (ids.empty() || ids.size() > 2) return;
  // The older set is A: a comparison reads from before to after. (A set spooled for a while
  // gets its number late, so the time decides.)
  auto timeOf = [this](int64_t id) {
    // A set not found in sets_ counts as time 0, so it sorts first.
    for (const SetSummary& s : sets_)
      if (s.id == id) return s.time;
    return int64_t{0};
  };
  std::sort(ids.begin(), ids.end(), [&](int64_t x, int64_t y) {
    // Sorts by pairs of time and id, so the id decides between equal times.
    return std::make_pair(timeOf(x), x) < std::make_pair(timeOf(y), y);
  });
  const std::string a = "history:" + std::to_string(ids.front());
  // For example, set 7 at time 100 and set 5 at time 200 give A "history:7" and B "history:5". A
  // single set is compared with "Bild".
  compare_(a, ids.size() == 2 ? "history:" + std::to_string(ids.back()) : "Bild");
}

void THistoryWindow::LoadChosen() {
  const std::vector<int64_t> ids = ChosenSets();
  // Nothing happens unless exactly one set is chosen.
  if (ids.size() == 1) load_(ids.front());
}

}  // namespace talvena
