#pragma once
// The chart window "Diagramm": the chosen quantity of every battery module over time, one line
// per module, the spread between the highest and the lowest module voltage on an axis of its
// own, and the controller's event changes as markers with their text. It shows the live
// records (following the last 10 minutes, with pause, zoom and pan) or a recording file.
// The window only draws; the records, the lines and the view live in the trends models.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "trends/TrendChartModel.h"
#include "trends/TrendCsv.h"
#include "trends/TrendView.h"

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QCategoryAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;

namespace talvena {

class TrendMarkerLayer;

class TTrendWindow : public QWidget {
  Q_OBJECT

 public:
  // Redraws of the live lines come at most this often, whatever the rate of the records: twice
  // a second is as fast as an eye follows battery values, and each redraw of ten lines costs.
  static constexpr int kRedrawMs = 500;

  // `live` is the terminal's model of the live records; it outlives the window.
  explicit TTrendWindow(const TrendChartModel* live, QWidget* parent = nullptr);
  ~TTrendWindow() override;

  // The live model took records: redraw soon, if the window shows them.
  void LiveChanged();
  // Draws now.
  void Redraw();

  // Reads a recording and shows it whole. false (the message shown) when it was refused.
  bool OpenRecording(const QString& path);
  // Back to the live records, following the last 10 minutes.
  void ShowLive();
  bool ShowingFile() const { return fileModel_ != nullptr; }

  // The text of the recording button follows the terminal's recording.
  void SetRecording(bool recording);

  Quantity CurrentQuantity() const;
  const TrendView& View() const { return view_; }
  const TrendFrame& LastFrame() const { return frame_; }
  const TrendChartModel& Shown() const;

  // Where messages and the file question go; the defaults are Qt's dialogs (tests replace them).
  std::function<void(const QString& text)> showMessage;
  std::function<QString()> askOpenFile;

  // Designed controls.
  QComboBox* quantityBox = nullptr;    // "Größe"
  QCheckBox* spreadBox = nullptr;      // "Spannungsdifferenz"
  QPushButton* pauseButton = nullptr;  // "Anhalten" / "Fortsetzen"
  QPushButton* zoomInButton = nullptr;
  QPushButton* zoomOutButton = nullptr;
  QPushButton* wholeButton = nullptr;   // "Ganze Aufzeichnung"
  QPushButton* liveButton = nullptr;    // "Live-Anzeige", after a file was opened
  QPushButton* recordButton = nullptr;  // "Aufzeichnung starten" / "Aufzeichnung stoppen"
  QPushButton* openButton = nullptr;    // "Aufzeichnung öffnen…"
  QChartView* chartView = nullptr;
  QLabel* statusLabel = nullptr;

  // The chart's lines (index: module − 1), for tests and the benchmark.
  const std::vector<QLineSeries*>& ModuleSeries(int module) const { return lines_[module - 1]; }
  const std::vector<QLineSeries*>& SpreadSeries() const { return spreadLines_; }

 signals:
  // The person asked to start (true) or stop (false) the recording.
  void recordingRequested(bool start);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildChart();
  void FillPool(std::vector<QLineSeries*>& pool, const std::vector<TrendSegment>& segments,
                const QColor& colour, const QString& name, bool inLegend, QValueAxis* axis,
                Qt::PenStyle style);
  void SetTimeRange();
  void UpdateTexts();
  // Zooms around the point at `share` of the view's width.
  void ZoomAt(double factor, double share);
  void PanBy(double share);
  void ShowWholeRecording();
  void FollowNewest();
  void OpenClicked();

  const TrendChartModel* live_;
  std::unique_ptr<TrendChartModel> fileModel_;
  QString fileName_;
  QString fileNote_;
  TrendView view_;
  TrendFrame frame_;
  bool recording_ = false;

  QChart* chart_ = nullptr;
  QCategoryAxis* timeAxis_ = nullptr;  // round clock times as its category ends
  TimeTicks ticks_;
  QValueAxis* valueAxis_ = nullptr;
  QValueAxis* spreadAxis_ = nullptr;
  std::array<std::vector<QLineSeries*>, TrendChartModel::kModules> lines_;
  std::vector<QLineSeries*> spreadLines_;
  TrendMarkerLayer* markers_ = nullptr;
  QTimer* redrawTimer_ = nullptr;
};

}  // namespace talvena
