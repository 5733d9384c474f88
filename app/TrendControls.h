#pragma once
// The main window's part of the live trends: the entries "Diagramm…", "Aufzeichnung starten"
// (or "Aufzeichnung stoppen") and "Aufzeichnung öffnen…" of the menu "Werkzeuge", the chart
// window beside the main window, the status-bar field that shows a running recording, and the
// timer that hands the recording's lines to the file once a second. The records, the chart's
// lines and the file live in the Terminal's LiveTrends.

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QTimer;

namespace talvena {

class TTrendWindow;
struct Terminal;

class TrendControls : public QObject {
 public:
  // Adds the entries to `tools` (after a separator) and the field to the owner's status bar.
  // The Terminal's trends call back into this object: the main window destroys its Terminal
  // before its child objects, so the calls never outlive it.
  TrendControls(QMainWindow* owner, Terminal& t, QMenu* tools);

  static constexpr int kFlushMs = 1000;

  // The save dialog of a new recording, given the proposed path; empty when cancelled. The
  // default is Qt's dialog (tests replace it).
  std::function<QString(const QString& proposed)> askRecordingFile;

  // The menu commands.
  void ChartClick();
  void RecordingClick();
  void OpenRecordingClick();

  // The chart window, made at its first use.
  TTrendWindow* Window();
  bool HasWindow() const { return window_ != nullptr; }

  QAction* Chart1 = nullptr;          // "Diagramm…"
  QAction* Recording1 = nullptr;      // "Aufzeichnung starten" / "Aufzeichnung stoppen"
  QAction* OpenRecording1 = nullptr;  // "Aufzeichnung öffnen…"
  QLabel* recordingPanel = nullptr;   // status bar: "Aufzeichnung: 12 Datensätze"

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartRecording();
  void StopRecording();
  void RecordingChanged();
  void UpdatePanel();
  void PlaceBesideOwner();

  QMainWindow* owner_;
  Terminal& t_;
  TTrendWindow* window_ = nullptr;
  QTimer* flushTimer_ = nullptr;
};

}  // namespace talvena
