/*
 * Builds a service-report PDF for one controller from the history store. Refresh reads the store's
 * controllers, lists them newest first and keeps the earlier choice if it is still there. Choosing
 * a serial, whether through Refresh, ChooseSerial or the combo box, sets both dates to that
 * controller's latest visit day and proposes a file name. Create checks the path, asks before
 * overwriting, builds the report from the store and the fields, writes the PDF and opens it.
 * serials_ holds the serial for each combo-box entry at the same index, so the two must be
 * refilled together.
 */
#include "app/TReportDialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "output/ReportPdf.h"
#include "session/HistoryReader.h"
#include "session/ServiceReport.h"
#include "session/SetComparison.h"
#include "session/Terminal.h"

namespace talvena {
namespace {

// Used to set the date edits, to parse the visit day from the store, and to write the file name
// and the request's from/to, so all of these agree.
constexpr const char* kDateFormat = "yyyy-MM-dd";

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// Qt::Window makes the widget its own top-level window even though it has a parent.
TReportDialog::TReportDialog(Terminal& t, HistoryReader& history, QWidget* parent)
    : QWidget(parent, Qt::Window), t_(t), history_(history) {
  setObjectName("TReportDialog");
  setWindowTitle("Servicebericht");
  resize(560, 420);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  SerialBox = new QComboBox(this);
  SerialBox->setObjectName("SerialBox");
  FromEdit = new QDateEdit(this);
  FromEdit->setObjectName("FromEdit");
  ToEdit = new QDateEdit(this);
  ToEdit->setObjectName("ToEdit");
  for (QDateEdit* edit : {FromEdit, ToEdit}) {
    edit->setDisplayFormat(kDateFormat);
    edit->setCalendarPopup(true);
  }
  RemarkEdit = new QPlainTextEdit(this);
  RemarkEdit->setObjectName("RemarkEdit");
  RemarkEdit->setPlaceholderText("Was wurde gemacht, was ist aufgefallen?");
  PathEdit = new QLineEdit(this);
  PathEdit->setObjectName("PathEdit");
  BrowseButton = new QPushButton("…", this);
  BrowseButton->setObjectName("BrowseButton");
  BrowseButton->setFixedWidth(32);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(PathEdit, 1);
  pathRow->addWidget(BrowseButton);
  form->addRow("TAL-VENA:", SerialBox);
  form->addRow("Besuch vom:", FromEdit);
  form->addRow("bis:", ToEdit);
  form->addRow("Bemerkungen:", RemarkEdit);
  form->addRow("Datei:", pathRow);
  layout->addLayout(form, 1);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setWordWrap(true);
  layout->addWidget(StatusLabel);
  auto* buttons = new QHBoxLayout;
  CreateButton = new QPushButton("Erstellen", this);
  CreateButton->setObjectName("CreateButton");
  CloseButton = new QPushButton("Schließen", this);
  CloseButton->setObjectName("CloseButton");
  buttons->addStretch(1);
  buttons->addWidget(CreateButton);
  buttons->addWidget(CloseButton);
  layout->addLayout(buttons);

  // Each index change refills the dates and the path; Refresh blocks this signal while it refills
  // the box.
  connect(SerialBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { SerialChosen(); });
  connect(BrowseButton, &QPushButton::clicked, this, &TReportDialog::Browse);
  connect(CreateButton, &QPushButton::clicked, this, &TReportDialog::Create);
  connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
}

void TReportDialog::Refresh() {
  std::string error;
  history::HistoryStore* store = history_.Store(&error);
  std::vector<history::ControllerRow> controllers;
  if (store != nullptr) {
    const history::StoreStatus s = store->Controllers(controllers);
    if (!s.ok()) error = "Verlauf nicht lesbar: " + s.message;
  }
  StatusLabel->setText(Q(error));
  // keep is the serial selected before the refill, or -1 when nothing is selected or nothing was
  // listed yet.
  const int keep = SerialBox->currentIndex() >= 0 && !serials_.empty()
                       ? serials_[static_cast<size_t>(SerialBox->currentIndex())]
                       : -1;
  // Newest lastSeen first, so front() is the most recently seen controller, which is chosen when
  // keep is no longer listed.
  std::sort(controllers.begin(), controllers.end(),
            [](const auto& a, const auto& b) { return a.lastSeen > b.lastSeen; });
  serials_.clear();
  {
    // Without the blocker, clearing and each addItem could fire SerialChosen and reset the dates
    // and the path once per entry.
    const QSignalBlocker block(SerialBox);
    SerialBox->clear();
    for (const history::ControllerRow& c : controllers) {
      serials_.push_back(c.serial);
      SerialBox->addItem(Q(history::SerialText(c.serial) + "  (" + VersionName(c.versionCode) +
                           ", zuletzt " + LocalDateTime(c.lastSeen) + ")"));
    }
  }
  CreateButton->setEnabled(!serials_.empty());
  if (serials_.empty()) {
    // A store error stays on the label in place of this hint.
    if (error.empty()) StatusLabel->setText("Im Verlauf ist noch kein TAL-VENA.");
    return;
  }
  const auto it = std::find(serials_.begin(), serials_.end(), keep);
  ChooseSerial(it != serials_.end() ? keep : serials_.front());
}

void TReportDialog::ChooseSerial(int serial) {
  const auto it = std::find(serials_.begin(), serials_.end(), serial);
  if (it == serials_.end()) return;
  const int index = static_cast<int>(it - serials_.begin());
  // setCurrentIndex emits nothing when the index is unchanged. For example, after the refill the
  // box already shows entry 0, so if keep is the newest controller SerialChosen has to be called
  // directly.
  if (SerialBox->currentIndex() != index)
    SerialBox->setCurrentIndex(index);  // SerialChosen follows
  else
    SerialChosen();
}

void TReportDialog::SerialChosen() {
  const int index = SerialBox->currentIndex();
  if (index < 0 || index >= static_cast<int>(serials_.size())) return;
  const int serial = serials_[static_cast<size_t>(index)];
  std::string error;
  history::HistoryStore* store = history_.Store(&error);
  std::optional<std::string> day;
  if (store != nullptr) day = LatestVisitDay(*store, serial, &error);
  // When there is no store or no visit day, today is used; From and To both get the same day.
  const QDate date = day ? QDate::fromString(Q(*day), kDateFormat) : QDate::currentDate();
  FromEdit->setDate(date);
  ToEdit->setDate(date);
  // The proposed file is Servicebericht-<serial text>-<day>.pdf in the start directory; Browse or
  // typing can replace it.
  PathEdit->setText(
      QDir(Q(t_.state.startDir))
          .filePath(QString("Servicebericht-%1-%2.pdf")
                        .arg(Q(history::SerialText(serial)), date.toString(kDateFormat))));
  // Shows any error from opening the store or reading the visit day; an empty string clears the
  // label.
  StatusLabel->setText(Q(error));
}

void TReportDialog::Browse() {
  const QString chosen =
      QFileDialog::getSaveFileName(this, QString(), PathEdit->text(), "PDF (*.pdf)");
  // A cancelled dialog returns an empty name, and the old path is kept.
  if (!chosen.isEmpty()) PathEdit->setText(chosen);
}

bool TReportDialog::Create() {
  const int index = SerialBox->currentIndex();
  // False means nothing was written; every failure below also reports itself in a message box.
  if (index < 0 || index >= static_cast<int>(serials_.size())) return false;
  const std::string path = PathEdit->text().trimmed().toStdString();
  if (path.empty()) {
    t_.ui.MessageBox("\nKein Dateiname für den Servicebericht");
    return false;
  }
  // An existing file is replaced only if the answer is Yes.
  if (QFileInfo::exists(Q(path)) &&
      t_.ui.MessageBox("\nDie Datei \"" + path + "\" gibt es schon. Überschreiben?", "",
                       MsgButtons::YesNo) != MsgAnswer::Yes)
    return false;
  std::string error;
  history::HistoryStore* store = history_.Store(&error);
  if (store == nullptr) {
    t_.ui.MessageBox("\n" + error);
    return false;
  }
  ReportRequest request;
  request.serial = serials_[static_cast<size_t>(index)];
  request.from = FromEdit->date().toString(kDateFormat).toStdString();
  request.to = ToEdit->date().toString(kDateFormat).toStdString();
  request.remark = RemarkEdit->toPlainText().toStdString();
  request.exeDir = t_.state.exeDir;
  request.now = history::NowUtc();
  // The report is built from the store and the request alone; Made() false carries its reason in
  // report.error.
  const ServiceReport report = BuildServiceReport(*store, request);
  if (!report.Made()) {
    t_.ui.MessageBox("\n" + report.error);
    return false;
  }
  if (!WriteReportPdf(report.document, path, &error)) {
    t_.ui.MessageBox("\nDatei kann nicht geöffnet werden: " + path + " \n " + error);
    return false;
  }
  StatusLabel->setText(Q("Gespeichert: " + path));
  // Its result is not checked: the method returns true once the PDF has been written.
  t_.ui.OpenDocument(path);
  return true;
}

}  // namespace talvena
