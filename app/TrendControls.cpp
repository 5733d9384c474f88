/*
 * Adds the trend commands to the tools menu and a red status-bar label, and routes the callbacks
 * of the Terminal's trends back into the menu text, the chart window and a flush timer. The chart
 * window is made on first use by Window(), placed beside the main window, and closed when the
 * program hides the main window. A new recording's file comes from askRecordingFile. Changes
 * reported through recordingChanged start or stop the one-second timer that calls Tick and refresh
 * the label.
 */
#include "app/TrendControls.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

#include "session/Terminal.h"
#include "trends/TTrendWindow.h"

namespace talvena {

TrendControls::TrendControls(QMainWindow* owner, Terminal& t, QMenu* tools)
    : QObject(owner), owner_(owner), t_(t) {
  // Set before anything can call it; a test may overwrite the member after construction.
  askRecordingFile = [this](const QString& proposed) {
    return QFileDialog::getSaveFileName(owner_, "Aufzeichnung starten", proposed,
                                        "Aufzeichnungen (*.csv);;Alle Dateien (*)");
  };

  tools->addSeparator()->setObjectName("N5");
  Chart1 = tools->addAction("Diagramm…");
  Chart1->setObjectName("Chart1");
  Recording1 = tools->addAction("Aufzeichnung starten");
  Recording1->setObjectName("Recording1");
  OpenRecording1 = tools->addAction("Aufzeichnung öffnen…");
  OpenRecording1->setObjectName("OpenRecording1");
  connect(Chart1, &QAction::triggered, this, &TrendControls::ChartClick);
  connect(Recording1, &QAction::triggered, this, &TrendControls::RecordingClick);
  connect(OpenRecording1, &QAction::triggered, this, &TrendControls::OpenRecordingClick);

  recordingPanel = new QLabel(owner);
  recordingPanel->setObjectName("RecordingPanel");
  QPalette palette = recordingPanel->palette();
  palette.setColor(QPalette::WindowText, QColor(192, 0, 0));
  recordingPanel->setPalette(palette);
  owner->statusBar()->addPermanentWidget(recordingPanel);
  recordingPanel->hide();

  flushTimer_ = new QTimer(this);
  flushTimer_->setInterval(kFlushMs);
  // Runs only while recording; each tick also refreshes the record count in the label.
  connect(flushTimer_, &QTimer::timeout, this, [this] {
    t_.trends.Tick();
    UpdatePanel();
  });

  // The chart window may not exist yet, so a new record only redraws one that has been made.
  t_.trends.recordTaken = [this] {
    if (window_) window_->LiveChanged();
  };
  t_.trends.recordingChanged = [this] { RecordingChanged(); };
  // The chart window goes when the main window is closed.
  owner->installEventFilter(this);
}

TTrendWindow* TrendControls::Window() {
  if (window_) return window_;
  window_ = new TTrendWindow(&t_.trends.Model(), owner_);
  window_->setObjectName("TrendWindow");
  // RecordingChanged reaches only an existing window, so a window made mid-recording must take the
  // state here.
  window_->SetRecording(t_.trends.Recording());
  connect(window_, &TTrendWindow::recordingRequested, this, [this](bool start) {
    if (start)
      StartRecording();
    else
      StopRecording();
  });
  PlaceBesideOwner();
  return window_;
}

void TrendControls::PlaceBesideOwner() {
  // Right of the main window where the screen has room, else over its right part.
  const QRect outer = owner_->frameGeometry();
  const QScreen* screen = owner_->screen();
  // Without a screen, a 1920 x 1080 area is assumed.
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  // Its row of buttons may need more than the size it was given: the window would grow past
  // the screen's edge once shown.
  const QSize wanted = window_->size().expandedTo(window_->minimumSizeHint());
  // Capping the size to the area keeps each clamp's lower bound at or below its upper bound, which
  // std::clamp requires.
  const QSize size(std::min(wanted.width(), area.width()),
                   std::min(wanted.height(), area.height()));
  // Example: main window's right edge at 1199, area 0..1919, width 800: wanted left 1200, upper
  // bound 1920 - 800 = 1120, so the window sits at 1120, over the main window's right part.
  const int left = std::clamp(outer.right() + 1, area.left(), area.right() + 1 - size.width());
  const int top = std::clamp(outer.top(), area.top(), area.bottom() + 1 - size.height());
  window_->resize(size);
  window_->move(left, top);
}

void TrendControls::ChartClick() {
  TTrendWindow* w = Window();
  w->show();
  w->raise();
  w->activateWindow();
}

void TrendControls::RecordingClick() {
  if (t_.trends.Recording())
    StopRecording();
  else
    StartRecording();
}

void TrendControls::OpenRecordingClick() {
  TTrendWindow* w = Window();
  // An unset askOpenFile counts as a cancelled dialog.
  const QString path = w->askOpenFile ? w->askOpenFile() : QString();
  if (path.isEmpty()) return;
  // The window is shown and raised before the file is loaded into it.
  ChartClick();
  w->OpenRecording(path);
}

void TrendControls::StartRecording() {
  const std::string name =
      ProposedRecordingName(QDateTime::currentMSecsSinceEpoch());  // local date and time
  // The proposed file goes into startDir; cancelling leaves the trends untouched.
  const QString path = askRecordingFile(QString::fromStdString(t_.state.startDir + name));
  if (path.isEmpty()) return;
  t_.trends.StartRecording(path.toStdString());
}

void TrendControls::StopRecording() {
  t_.trends.StopRecording();
}

void TrendControls::RecordingChanged() {
  const bool recording = t_.trends.Recording();
  Recording1->setText(recording ? "Aufzeichnung stoppen" : "Aufzeichnung starten");
  if (window_) window_->SetRecording(recording);
  // The timer runs only while a recording is open, so nothing is flushed otherwise.
  if (recording)
    flushTimer_->start();
  else
    flushTimer_->stop();
  UpdatePanel();
}

void TrendControls::UpdatePanel() {
  if (!t_.trends.Recording()) {
    recordingPanel->hide();
    return;
  }
  // Short, so that the controller's status beside it keeps its room; the file in the tooltip.
  recordingPanel->setText(QString("Aufzeichnung: %1 Datensätze").arg(t_.trends.RecordedCount()));
  recordingPanel->setToolTip(QString::fromStdString(t_.trends.RecordingPath()));
  recordingPanel->show();
}

bool TrendControls::eventFilter(QObject* watched, QEvent* event) {
  // A hide the program makes is a close; a minimised window hides spontaneously.
  if (watched == owner_ && event->type() == QEvent::Hide && !event->spontaneous() && window_)
    window_->close();
  return QObject::eventFilter(watched, event);
}

}  // namespace talvena
