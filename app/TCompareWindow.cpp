/*
 * Lets the user pick two parameter sets, loads both through the set sources and shows
 * SetComparison's result in two tables. Each side has a source kind, an argument line and a browse
 * button. Compare reads both sides, stops at the first failure with a message, and keeps
 * comparison_ and labels_ for Show, ApplyFilter and Lines. Copy and Print both take their text
 * from Lines, so they follow the same filter as the table.
 */
#include "app/TCompareWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "output/PagePrinter.h"
#include "output/PageText.h"
#include "session/HistoryReader.h"
#include "session/SetSources.h"
#include "session/Terminal.h"

namespace talvena {
namespace {

// Background of a row whose two values differ.
const QColor kChanged(255, 236, 160);

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QTableWidget* NewTable(QWidget* parent, const char* name) {
  auto* table = new QTableWidget(parent);
  table->setObjectName(name);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(22);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  // A custom context menu lets the window pop up its own Popup on a right-click.
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

// Each cell gets a new item owned by the table; an item already in that place is replaced.
void FillRow(QTableWidget* table, int row, const QStringList& cells, bool changed) {
  for (int c = 0; c < cells.size(); ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    if (changed) item->setBackground(kChanged);
    table->setItem(row, c, item);
  }
}

}  // namespace

TCompareWindow::TCompareWindow(Terminal& t, HistoryReader& history, QWidget* parent)
    : QWidget(parent, Qt::Window), t_(t), history_(history) {
  setObjectName("TCompareWindow");
  setWindowTitle("Vergleichen");
  resize(820, 700);
  auto* layout = new QVBoxLayout(this);

  auto* sources = new QGridLayout;
  static const char* const kSideNames[2] = {"A", "B"};
  for (int side = 0; side < 2; ++side) {
    sources->addWidget(new QLabel(QString("%1:").arg(kSideNames[side]), this), side, 0);
    SourceBox[side] = new QComboBox(this);
    SourceBox[side]->setObjectName(QString("SourceBox%1").arg(kSideNames[side]));
    SourceBox[side]->addItems({"Bild", "Datei", "Verlauf", "TAL-VENA"});
    SourceEdit[side] = new QLineEdit(this);
    SourceEdit[side]->setObjectName(QString("SourceEdit%1").arg(kSideNames[side]));
    BrowseButton[side] = new QPushButton("…", this);
    BrowseButton[side]->setObjectName(QString("BrowseButton%1").arg(kSideNames[side]));
    BrowseButton[side]->setFixedWidth(32);
    sources->addWidget(SourceBox[side], side, 1);
    sources->addWidget(SourceEdit[side], side, 2);
    sources->addWidget(BrowseButton[side], side, 3);
    // Changing a side's kind reconfigures that side's argument line and browse button.
    connect(SourceBox[side], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, side](int) { SourceChanged(side); });
    connect(BrowseButton[side], &QPushButton::clicked, this, [this, side] { Browse(side); });
    // Pressing Enter in either argument line runs the comparison.
    connect(SourceEdit[side], &QLineEdit::returnPressed, this, &TCompareWindow::Compare);
  }
  sources->setColumnStretch(2, 1);
  layout->addLayout(sources);

  auto* buttons = new QHBoxLayout;
  CompareButton = new QPushButton("Vergleichen", this);
  CompareButton->setObjectName("CompareButton");
  OnlyDifferences = new QCheckBox("nur Unterschiede", this);
  OnlyDifferences->setObjectName("OnlyDifferences");
  CopyButton = new QPushButton("Kopiere alles", this);
  CopyButton->setObjectName("CopyButton");
  PrintButton = new QPushButton("Drucken", this);
  PrintButton->setObjectName("PrintButton");
  buttons->addWidget(CompareButton);
  buttons->addWidget(OnlyDifferences);
  buttons->addStretch(1);
  buttons->addWidget(CopyButton);
  buttons->addWidget(PrintButton);
  layout->addLayout(buttons);

  Summary = new QLabel(this);
  Summary->setObjectName("Summary");
  Summary->setWordWrap(true);
  layout->addWidget(Summary);
  CompareTable = NewTable(this, "CompareTable");
  // The differences table gets three times the stretch of the statistics table.
  layout->addWidget(CompareTable, 3);
  StatisticsLabel = new QLabel("Statistik: Unterschiede", this);
  StatisticsLabel->setObjectName("StatisticsLabel");
  layout->addWidget(StatisticsLabel);
  StatisticsTable = NewTable(this, "StatisticsTable");
  layout->addWidget(StatisticsTable, 1);

  // Copy and Print as on the pages: the keys, the buttons and the pop-up menu.
  Popup = new QMenu(this);
  Popup->setObjectName("CompareCopy");
  QAction* copy = Popup->addAction("Kopiere alles");
  copy->setShortcut(QKeySequence("Ctrl+C"));
  // The shortcuts work anywhere inside this window, not only on a focused table.
  copy->setShortcutContext(Qt::WindowShortcut);
  QAction* print = new QAction("Drucken", this);
  print->setShortcut(QKeySequence("Ctrl+P"));
  print->setShortcutContext(Qt::WindowShortcut);
  // Print is not in the pop-up menu; adding both actions to the window is what makes their
  // shortcuts work.
  addAction(copy);
  addAction(print);
  connect(copy, &QAction::triggered, this, &TCompareWindow::CopyAll);
  connect(print, &QAction::triggered, this, &TCompareWindow::Print);
  connect(CopyButton, &QPushButton::clicked, this, &TCompareWindow::CopyAll);
  connect(PrintButton, &QPushButton::clicked, this, &TCompareWindow::Print);
  connect(CompareButton, &QPushButton::clicked, this, &TCompareWindow::Compare);
  connect(OnlyDifferences, &QCheckBox::toggled, this, [this](bool) { ApplyFilter(); });
  for (QTableWidget* table : {CompareTable, StatisticsTable})
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& pos) {
      // The click position arrives in the viewport coordinates of the table that asked for the
      // menu.
      Popup->popup(table->viewport()->mapToGlobal(pos));
    });

  // Setting A to File emits currentIndexChanged, but B stays at index 0 and emits nothing, so both
  // sides are set up explicitly below.
  SourceBox[0]->setCurrentIndex(File);
  SourceBox[1]->setCurrentIndex(Image);
  SourceChanged(0);
  SourceChanged(1);
  Clear("Zwei Parametersätze wählen und „Vergleichen“ drücken.");
}

void TCompareWindow::SourceChanged(int side) {
  const int kind = SourceBox[side]->currentIndex();
  // The argument can be edited only for File and History. Controller shows the port name in a
  // disabled line, and Image shows nothing.
  SourceEdit[side]->setEnabled(kind == File || kind == History);
  BrowseButton[side]->setEnabled(kind == File);
  switch (kind) {
    case Image:
      SourceEdit[side]->setText("");
      SourceEdit[side]->setPlaceholderText("der Parametersatz im Speicher");
      break;
    case File:
      SourceEdit[side]->setPlaceholderText("Parameterdatei (*.par)");
      break;
    case History:
      SourceEdit[side]->setPlaceholderText("Nummer des Satzes im Verlauf");
      break;
    case Controller:
      SourceEdit[side]->setText(Q(t_.port.portName));
      SourceEdit[side]->setPlaceholderText("");
      break;
  }
}

void TCompareWindow::Browse(int side) {
  // The dialog starts in the start directory when the line is empty, and otherwise at what the
  // line holds.
  const QString chosen = QFileDialog::getOpenFileName(
      this, QString(),
      SourceEdit[side]->text().isEmpty() ? Q(t_.state.startDir) : SourceEdit[side]->text(),
      "Parameters (*.par)");
  if (!chosen.isEmpty()) SourceEdit[side]->setText(chosen);
}

void TCompareWindow::SetSide(int side, const std::string& text) {
  // "Bild" is checked before parsing. Any text that ParseSetSource reports as neither History nor
  // Controller is taken as a file path.
  if (text == "Bild") {
    SourceBox[side]->setCurrentIndex(Image);
    return;
  }
  const SetSource source = ParseSetSource(text);
  switch (source.kind) {
    case SetSource::Kind::History:
      SourceBox[side]->setCurrentIndex(History);
      break;
    case SetSource::Kind::Controller:
      SourceBox[side]->setCurrentIndex(Controller);
      break;
    default:
      SourceBox[side]->setCurrentIndex(File);
  }
  // The parsed argument, not the whole text, goes into the line.
  SourceEdit[side]->setText(Q(source.argument));
}

bool TCompareWindow::Compare() {
  SourcedSet sets[2];
  for (int side = 0; side < 2; ++side) {
    const std::string argument = SourceEdit[side]->text().trimmed().toStdString();
    SourcedSet& s = sets[side];
    switch (SourceBox[side]->currentIndex()) {
      case Image:
        s = SetOfImage(t_);
        break;
      case File:
        // An empty file line fails without touching the disk.
        s = argument.empty() ? SourcedSet{{}, "Keine Parameterdatei gewählt."}
                             : SetOfFile(argument);
        break;
      case History: {
        const std::optional<int64_t> id = StoredSetId(argument);
        // This message stays when the argument is not a number, since the store is then never
        // opened; Store is given the same string to report its own failure in.
        std::string error = "\"" + argument + "\" ist keine Nummer eines Satzes im Verlauf.";
        history::HistoryStore* store = id ? history_.Store(&error) : nullptr;
        // A failed side still carries a label for the message, for example "history:abc".
        s = store ? SetOfHistory(*store, *id) : SourcedSet{{{}, 0, "history:" + argument}, error};
        break;
      }
      case Controller:
        s = SetOfController(t_, "port:" + t_.port.portName);
        // The diagnostics display is repainted after the controller has been read.
        t_.ui.RepaintDiagnostics();
        break;
    }
    if (!s.Loaded()) {
      // The message names the set by its label, or by the typed argument when the set has none.
      // With neither, the error stands alone.
      const std::string label = s.set.label.empty() ? argument : s.set.label;
      Clear(Q(s.error));
      t_.ui.MessageBox("\n" + (label.empty() ? "" : label + ": ") + s.error);
      return false;
    }
    // The labels are kept for the table headers and for Lines.
    labels_[side] = s.set.label;
  }
  comparison_ = CompareSets(t_.state.exeDir, sets[0].set, sets[1].set);
  if (!comparison_->Compared()) {
    // The refusal is copied first, because reset destroys the comparison that holds it.
    const std::string refusal = comparison_->refusal;
    comparison_.reset();
    Clear(Q(refusal));
    t_.ui.MessageBox("\n" + refusal);
    return false;
  }
  Show();
  return true;
}

void TCompareWindow::Clear(const QString& why) {
  Summary->setText(why);
  // clear() drops the items and header labels; setting the counts to zero then empties the tables.
  CompareTable->clear();
  CompareTable->setRowCount(0);
  CompareTable->setColumnCount(0);
  StatisticsTable->clear();
  StatisticsTable->setRowCount(0);
  StatisticsTable->setColumnCount(0);
}

void TCompareWindow::Show() {
  const SetComparison& cmp = *comparison_;
  const QString a = Q(labels_[0]);
  const QString b = Q(labels_[1]);
  CompareTable->clear();
  CompareTable->setColumnCount(4);
  CompareTable->setHorizontalHeaderLabels({"Zeile", "Parameter", "A: " + a, "B: " + b});
  // One table row per compared row, in the comparison's order, so that ApplyFilter can hide rows
  // by the same index.
  CompareTable->setRowCount(static_cast<int>(cmp.rows.size()));
  for (int i = 0; i < static_cast<int>(cmp.rows.size()); ++i) {
    const ComparedRow& r = cmp.rows[static_cast<size_t>(i)];
    FillRow(
        CompareTable, i,
        {QString::number(r.row), Q(r.name), Q(ComparedValue(r, true)), Q(ComparedValue(r, false))},
        r.differs);
  }
  CompareTable->resizeColumnsToContents();
  StatisticsTable->clear();
  StatisticsTable->setColumnCount(3);
  StatisticsTable->setHorizontalHeaderLabels({"Statistik", "A", "B"});
  int row = 0;
  // Only differing statistics get rows; row counts up as they are filled.
  StatisticsTable->setRowCount(cmp.DifferingStatistics());
  for (const ComparedStatistic& s : cmp.statistics)
    if (s.differs) FillRow(StatisticsTable, row++, {Q(s.name), Q(s.a), Q(s.b)}, true);
  StatisticsTable->resizeColumnsToContents();
  // Without differing statistics the rows get the room.
  StatisticsTable->setVisible(cmp.DifferingStatistics() > 0);
  // Covers three cases in turn: no statistics at all, none differing, or some differing.
  StatisticsLabel->setText(cmp.statistics.empty()           ? "Statistik: keine (erst ab V4)"
                           : cmp.DifferingStatistics() == 0 ? "Statistik: keine Unterschiede"
                                                            : "Statistik: Unterschiede");

  // For example, 3 differing rows out of 120 give "3 von 120 Parametern verschieden.".
  QString summary = cmp.DifferingRows() == 0 ? "Alle Parameter gleich."
                                             : QString("%1 von %2 Parametern verschieden.")
                                                   .arg(cmp.DifferingRows())
                                                   .arg(cmp.rows.size());
  if (!cmp.checkOkA) summary += " Kontrollsumme von A falsch.";
  if (!cmp.checkOkB) summary += " Kontrollsumme von B falsch.";
  // The line reads "A: <label A>, B: <label B> – " followed by the summary.
  Summary->setText(QString("A: %1, B: %2 – %3").arg(a, b, summary));
  // A freshly filled table shows every row until the filter is applied again.
  ApplyFilter();
}

void TCompareWindow::ApplyFilter() {
  // Before a successful comparison there are no rows to filter.
  if (!comparison_) return;
  const bool only = OnlyDifferences->isChecked();
  // A row is hidden only while the box is checked and its two values agree.
  for (int i = 0; i < static_cast<int>(comparison_->rows.size()); ++i)
    CompareTable->setRowHidden(i, only && !comparison_->rows[static_cast<size_t>(i)].differs);
}

std::vector<std::string> TCompareWindow::Lines() const {
  if (!comparison_) return {};
  return ComparisonLines(*comparison_, labels_[0], labels_[1], OnlyDifferences->isChecked());
}

void TCompareWindow::CopyAll() {
  t_.ui.SetClipboardText(JoinCrLf(Lines()));
}

void TCompareWindow::Print() {
  t_.ui.PrintText(
      [this] {
        // The lines are built inside the callback that PrintText is given, from Lines as they
        // stand when it is called. A heading with the date and time, set off by blank lines, comes
        // before the body.
        std::vector<std::string> lines = {
            " ", "", "Vergleich    " + PrintDateText() + "   " + PrintTimeText(), "", ""};
        const std::vector<std::string> body = Lines();
        lines.insert(lines.end(), body.begin(), body.end());
        return lines;
      },
      kPrintDocumentName);
}

}  // namespace talvena
