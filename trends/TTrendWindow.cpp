/*
 * Builds and drives the chart window: a toolbar of controls, a chart with one pool of line series
 * per module plus one for the spread, a time axis and two value axes, and a marker layer drawn
 * over the plot. Every action (toolbar, wheel, drag, keys, a new live record, an opened file) ends
 * in Redraw. Redraw brings the TrendView up to the shown model's time span and asks that model for
 * one frame at about one slice per pixel. It then sets the axes and refills the series and
 * markers. The shown model is the opened file's when there is one, else the live one, and live
 * changes are batched through a single-shot timer.
 */
#include "trends/TTrendWindow.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace talvena {

namespace {

const QColor kModuleColours[TrendChartModel::kModules] = {
    {31, 119, 180}, {44, 160, 44},  {148, 103, 189}, {140, 86, 75}, {227, 119, 194},
    {188, 189, 34}, {23, 190, 207}, {0, 0, 128},     {0, 128, 128}, {184, 134, 11}};
const QColor kSpreadColour{64, 64, 64};
const QColor kWarningColour{255, 140, 0};  // the event line's colours
const QColor kErrorColour{255, 0, 0};
const QColor kClearedColour{128, 128, 128};

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// A value axis over [low, high] with some room, on round numbers with five steps, or a plain
// one when there is nothing to show. The axis is touched only when the range changes: every
// change lays the whole chart out anew.
void SetValueRange(QValueAxis* axis, double low, double high) {
  constexpr int kSteps = 5;
  // 0..1 is what an axis gets when there are no points (low > high).
  double min = 0, max = 1;
  if (low <= high) {
    // Padding keeps the line off the frame: 5 % of the range, but at least 0.5 or 2 % of the top
    // value. Example: 10..20 pads to 9.5..20.5, rough step 2.2, magnitude 1; steps 1, 2 and 2.5
    // give 9..14, 8..18 and 7.5..20, all short of 20.5, so step 5 gives the axis 5..30.
    const double pad = std::max((high - low) * 0.05, std::max(0.5, std::fabs(high) * 0.02));
    low -= pad;
    high += pad;
    const double rough = (high - low) / kSteps;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    // Factors are tried from the narrowest; the first whose five steps from the rounded-down start
    // reach high wins, and if none does, the last one tried stays.
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0, 20.0}) {
      const double step = factor * magnitude;
      min = std::floor(low / step) * step;
      max = min + kSteps * step;
      if (max >= high) break;
    }
  }
  if (axis->tickCount() != kSteps + 1) axis->setTickCount(kSteps + 1);
  if (axis->min() != min || axis->max() != max) axis->setRange(min, max);
}

}  // namespace

// Mouse and keys on the chart: the wheel zooms around the pointer, dragging pans, +/−, the
// arrow keys, Pos1 (whole recording) and Ende (follow) do the same from the keyboard.
class TrendChartView : public QChartView {
 public:
  TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    // Strong focus lets the chart take keyboard focus by click or tab, so keyPressEvent reaches
    // the key callback.
    setFocusPolicy(Qt::StrongFocus);
    setRenderHint(QPainter::Antialiasing, false);
  }
  // Set by the window and called only when set: zoom gets the scale factor and the pointer's share
  // of the plot width, pan a share of the plot width, key the Qt key code.
  std::function<void(double factor, double share)> zoom;
  std::function<void(double share)> pan;
  std::function<void(int key)> key;

 protected:
  // Maps a widget x to its share of the plot area, 0 at the left edge and 1 at the right, clamped;
  // with no plot width yet the middle, 0.5, is used.
  double ShareAt(double x) const {
    const QRectF plot = chart()->plotArea();
    if (plot.width() <= 0) return 0.5;
    return std::clamp((mapToScene(QPoint(static_cast<int>(x), 0)).x() - plot.left()) / plot.width(),
                      0.0, 1.0);
  }
  void wheelEvent(QWheelEvent* e) override {
    // One wheel notch is 120 units of angleDelta: each notch forward scales by 0.8, each notch
    // back by 1.25, and movements under a full notch give zero steps and are dropped.
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0 && zoom) zoom(std::pow(0.8, steps), ShareAt(e->position().x()));
    e->accept();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      dragging_ = true;
      lastX_ = e->position().x();
    }
    e->accept();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (dragging_ && pan) {
      const double width = chart()->plotArea().width();
      // Each move event pans by the distance from the last position, so a drag adds up its small
      // steps; the sign is flipped so the line follows the pointer: 50 px right on a 500 px plot
      // pans by −0.1.
      const double dx = e->position().x() - lastX_;
      lastX_ = e->position().x();
      if (width > 0 && dx != 0) pan(-dx / width);
    }
    e->accept();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    dragging_ = false;
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (key) key(e->key());
    e->accept();
  }

 private:
  bool dragging_ = false;
  double lastX_ = 0;
};

// The event markers over the plot: a dashed line at each change and its text along the top,
// in up to three rows so that neighbours do not cover each other.
class TrendMarkerLayer : public QGraphicsItem {
 public:
  // The chart is its parent, so it lives in the chart's scene; z 100 puts it above the series.
  explicit TrendMarkerLayer(QChart* chart) : QGraphicsItem(chart), chart_(chart) { setZValue(100); }
  // The marker pointers are only read at paint time; t0 and t1 map times to x across the plot.
  void Set(const std::vector<const EventMarker*>& markers, int64_t t0, int64_t t1) {
    markers_ = markers;
    t0_ = t0;
    t1_ = t1;
    prepareGeometryChange();
    update();
  }
  int LabelsDrawn() const { return labels_; }

  QRectF boundingRect() const override { return chart_->plotArea().adjusted(-2, -2, 2, 2); }
  void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
    // labels_ counts the texts that found a row in the last paint; a marker whose text found none
    // still gets its dashed line.
    labels_ = 0;
    const QRectF plot = chart_->plotArea();
    if (markers_.empty() || t1_ <= t0_ || plot.width() <= 0) return;
    QFont font = p->font();
    font.setPointSizeF(8);
    p->setFont(font);
    const QFontMetrics metrics(font);
    constexpr int kRows = 3;
    double rowEnd[kRows];
    // Each entry holds the right edge of the last label in that row; starting far left leaves
    // every row free.
    std::fill(rowEnd, rowEnd + kRows, -1e9);
    for (const EventMarker* m : markers_) {
      // Linear map of time onto the plot: a marker halfway between t0 and t1 lands halfway across
      // the plot.
      const double x = plot.left() + (m->t - t0_) * plot.width() / static_cast<double>(t1_ - t0_);
      const QColor colour = m->kind() == EventMarker::Error     ? kErrorColour
                            : m->kind() == EventMarker::Warning ? kWarningColour
                                                                : kClearedColour;
      p->setPen(QPen(colour, 1, Qt::DashLine));
      p->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
      // Texts longer than 260 px are cut with an ellipsis; the box adds 6 px around the text.
      const QString text = metrics.elidedText(Text(m->text), Qt::ElideRight, 260);
      const double width = metrics.horizontalAdvance(text) + 6;
      // Right of the line, or left of it near the right edge.
      const bool right = x + width <= plot.right();
      const double left = right ? x + 2 : x - 2 - width;
      for (int row = 0; row < kRows; ++row) {
        // A row takes the label only if it starts more than 4 px right of that row's last label
        // and inside the plot; the first such row from the top wins, and with all three taken the
        // text is skipped.
        if (left <= rowEnd[row] + 4 || left < plot.left()) continue;
        const QRectF box(left, plot.top() + 2 + row * (metrics.height() + 3), width,
                         metrics.height() + 2);
        p->fillRect(box, QColor(255, 255, 255, 210));
        p->setPen(colour.darker(130));
        p->drawText(box.adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        rowEnd[row] = box.right();
        ++labels_;
        break;
      }
    }
  }

 private:
  QChart* chart_;
  std::vector<const EventMarker*> markers_;
  int64_t t0_ = 0, t1_ = 1;
  int labels_ = 0;
};

TTrendWindow::TTrendWindow(const TrendChartModel* live, QWidget* parent)
    : QWidget(parent, Qt::Window), live_(live) {
  setWindowTitle("Diagramm");
  resize(1000, 620);

  // A leading newline is cut off the text before the dialog shows it.
  showMessage = [this](const QString& text) {
    QMessageBox::warning(this, QString(), text.startsWith('\n') ? text.mid(1) : text);
  };
  askOpenFile = [this] {
    return QFileDialog::getOpenFileName(this, "Aufzeichnung öffnen", QString(),
                                        "Aufzeichnungen (*.csv);;Alle Dateien (*)");
  };

  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel("Größe:"));
  quantityBox = new QComboBox;
  for (int q = 0; q < kQuantityCount; ++q)
    quantityBox->addItem(QuantityName(static_cast<Quantity>(q)));
  bar->addWidget(quantityBox);
  spreadBox = new QCheckBox("Spannungsdifferenz");
  spreadBox->setChecked(true);
  bar->addWidget(spreadBox);
  bar->addSpacing(12);
  pauseButton = new QPushButton("Anhalten");
  zoomInButton = new QPushButton("Vergrößern");
  zoomOutButton = new QPushButton("Verkleinern");
  wholeButton = new QPushButton("Ganze Aufzeichnung");
  liveButton = new QPushButton("Live-Anzeige");
  for (QPushButton* b : {pauseButton, zoomInButton, zoomOutButton, wholeButton, liveButton})
    bar->addWidget(b);
  bar->addStretch(1);
  recordButton = new QPushButton("Aufzeichnung starten");
  openButton = new QPushButton("Aufzeichnung öffnen…");
  bar->addWidget(recordButton);
  bar->addWidget(openButton);

  BuildChart();
  statusLabel = new QLabel;

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(chartView, 1);
  layout->addWidget(statusLabel);

  redrawTimer_ = new QTimer(this);
  redrawTimer_->setSingleShot(true);
  redrawTimer_->setInterval(kRedrawMs);
  connect(redrawTimer_, &QTimer::timeout, this, &TTrendWindow::Redraw);

  connect(quantityBox, &QComboBox::currentIndexChanged, this, [this] { Redraw(); });
  connect(spreadBox, &QCheckBox::toggled, this, [this] { Redraw(); });
  // The pause button toggles: while following it freezes the view where it is, otherwise it goes
  // back to following the newest records.
  connect(pauseButton, &QPushButton::clicked, this, [this] {
    if (view_.Following()) {
      view_.Pause();
      Redraw();
    } else {
      FollowNewest();
    }
  });
  connect(zoomInButton, &QPushButton::clicked, this, [this] { ZoomAt(0.5, 0.5); });
  connect(zoomOutButton, &QPushButton::clicked, this, [this] { ZoomAt(2.0, 0.5); });
  connect(wholeButton, &QPushButton::clicked, this, &TTrendWindow::ShowWholeRecording);
  connect(liveButton, &QPushButton::clicked, this, &TTrendWindow::ShowLive);
  // The button only asks; recording_ and the button's text change when SetRecording reports the
  // terminal's state.
  connect(recordButton, &QPushButton::clicked, this,
          [this] { emit recordingRequested(!recording_); });
  connect(openButton, &QPushButton::clicked, this, &TTrendWindow::OpenClicked);

  // The cast holds because BuildChart creates chartView as a TrendChartView.
  auto* view = static_cast<TrendChartView*>(chartView);
  view->zoom = [this](double factor, double share) { ZoomAt(factor, share); };
  view->pan = [this](double share) { PanBy(share); };
  // + and − halve or double the span around the middle, the arrows pan by a quarter of the view,
  // Home shows the whole recording and End follows the newest records.
  view->key = [this](int key) {
    switch (key) {
      case Qt::Key_Plus:
        ZoomAt(0.5, 0.5);
        break;
      case Qt::Key_Minus:
        ZoomAt(2.0, 0.5);
        break;
      case Qt::Key_Left:
        PanBy(-0.25);
        break;
      case Qt::Key_Right:
        PanBy(0.25);
        break;
      case Qt::Key_Home:
        ShowWholeRecording();
        break;
      case Qt::Key_End:
        FollowNewest();
        break;
      default:
        break;
    }
  };
  UpdateTexts();
}

TTrendWindow::~TTrendWindow() = default;

void TTrendWindow::BuildChart() {
  chart_ = new QChart;
  chart_->legend()->setAlignment(Qt::AlignBottom);
  chart_->setMargins(QMargins(4, 4, 4, 4));
  timeAxis_ = new QCategoryAxis;
  timeAxis_->setTitleText("Zeit");
  // Labels sit on the category end values, so each tick reads as the clock time it stands at.
  timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  valueAxis_ = new QValueAxis;
  spreadAxis_ = new QValueAxis;
  spreadAxis_->setTitleText("Spannungsdifferenz (V)");
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  chart_->addAxis(valueAxis_, Qt::AlignLeft);
  chart_->addAxis(spreadAxis_, Qt::AlignRight);
  markers_ = new TrendMarkerLayer(chart_);
  chartView = new TrendChartView(chart_, this);
}

const TrendChartModel& TTrendWindow::Shown() const {
  return fileModel_ ? *fileModel_ : *live_;
}

Quantity TTrendWindow::CurrentQuantity() const {
  // An empty box gives index −1, taken as the first quantity.
  return static_cast<Quantity>(std::max(quantityBox->currentIndex(), 0));
}

void TTrendWindow::SetRecording(bool recording) {
  recording_ = recording;
  UpdateTexts();
}

void TTrendWindow::LiveChanged() {
  // Only one redraw is pending at a time: the first live change starts the single-shot timer and
  // later ones find it active and return, so records every 100 ms cause one redraw per kRedrawMs.
  // A hidden window or a shown file ignores live changes.
  if (fileModel_ || !isVisible() || redrawTimer_->isActive()) return;
  redrawTimer_->start();
}

void TTrendWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Live changes were ignored while hidden, so showing draws at once.
  Redraw();
}

void TTrendWindow::ZoomAt(double factor, double share) {
  // The share becomes a time inside the view: with a 600000 ms view starting at s, a share of 0.25
  // anchors the zoom at s + 150000.
  view_.Zoom(factor, view_.Start() + static_cast<int64_t>(std::llround(share * view_.Span())));
  Redraw();
}

void TTrendWindow::PanBy(double share) {
  view_.Pan(share);
  Redraw();
}

void TTrendWindow::ShowWholeRecording() {
  // An empty model leaves the view as it is; the redraw still happens.
  if (!Shown().empty()) view_.ShowAll(Shown().FirstTime(), Shown().LastTime());
  Redraw();
}

void TTrendWindow::FollowNewest() {
  view_.Follow(Shown().FirstTime(), Shown().LastTime());
  Redraw();
}

void TTrendWindow::FillPool(std::vector<QLineSeries*>& pool,
                            const std::vector<TrendSegment>& segments, const QColor& colour,
                            const QString& name, bool inLegend, QValueAxis* axis,
                            Qt::PenStyle style) {
  // One series per segment, so that a gap stays a gap; the first one carries the legend.
  const bool fresh = pool.empty();
  // The pool only grows and always holds at least one series, so a first series exists to carry
  // the legend entry even with no segments; new series start with their legend marker hidden.
  while (pool.size() < std::max<size_t>(segments.size(), 1)) {
    auto* series = new QLineSeries;
    series->setName(name);
    // A one-pixel pen is drawn without the stroker: the redraw stays cheap.
    series->setPen(QPen(colour, 1, style));
    chart_->addSeries(series);
    series->attachAxis(timeAxis_);
    series->attachAxis(axis);
    for (QLegendMarker* marker : chart_->legend()->markers(series)) marker->setVisible(false);
    pool.push_back(series);
  }
  QList<QPointF> points;
  for (size_t i = 0; i < pool.size(); ++i) {
    // Every change makes the chart lay the line out anew; an empty line that stays empty
    // is left alone.
    if (i >= segments.size() && pool[i]->count() == 0) continue;
    // Surplus series get an empty list, which clears the points an earlier, longer frame left in
    // them.
    points.clear();
    if (i < segments.size()) {
      points.reserve(static_cast<qsizetype>(segments[i].size()));
      for (const TrendPoint& p : segments[i]) points.append(QPointF(static_cast<qreal>(p.t), p.v));
    }
    pool[i]->replace(points);
  }
  QLineSeries* first = pool.front();
  // The legend state is kept as a dynamic property on the first series, so its markers are touched
  // only when the pool is new or the state changes.
  if (fresh || first->property("inLegend").toBool() != inLegend) {
    first->setProperty("inLegend", inLegend);
    for (QLegendMarker* marker : chart_->legend()->markers(first)) marker->setVisible(inLegend);
  }
}

void TTrendWindow::Redraw() {
  // A direct redraw cancels a pending timed one, which would only repeat it.
  redrawTimer_->stop();
  const TrendChartModel& model = Shown();
  if (model.empty()) {
    // Nothing yet: the coming minutes.
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    view_.Update(now, now);
  } else {
    view_.Update(model.FirstTime(), model.LastTime());
  }
  const Quantity q = CurrentQuantity();
  // One slice per plot pixel, but at least 100, so a chart not yet laid out (width 0) still gets a
  // usable frame.
  const int slices = std::max(100, static_cast<int>(chart_->plotArea().width()));
  frame_ = model.Collect(q, view_.Start(), view_.End(), slices);
  const bool spread = spreadBox->isChecked();

  // The axes first: the lines are then laid out once, on their new scale.
  SetTimeRange();
  const QString title = QString("%1 (%2)").arg(QuantityName(q), QuantityUnit(q));
  if (valueAxis_->titleText() != title) valueAxis_->setTitleText(title);
  SetValueRange(valueAxis_, frame_.low, frame_.high);
  if (spreadAxis_->isVisible() != spread) spreadAxis_->setVisible(spread);
  // The spread axis gets its range even while hidden.
  SetValueRange(spreadAxis_, frame_.spreadLow, frame_.spreadHigh);

  // Modules are 1-based in names and HasModule, 0-based in the arrays; a module without records
  // keeps its series but shows no legend entry.
  for (int m = 1; m <= TrendChartModel::kModules; ++m)
    FillPool(lines_[m - 1], frame_.modules[m - 1], kModuleColours[m - 1],
             QString("Modul %1").arg(m), model.HasModule(m), valueAxis_, Qt::SolidLine);
  // An unchecked spread box passes no segments, which empties the spread series and hides its
  // legend entry.
  static const std::vector<TrendSegment> kNone;
  FillPool(spreadLines_, spread ? frame_.spread : kNone, kSpreadColour, "Spannungsdifferenz",
           spread && !model.Spread().empty(), spreadAxis_, Qt::DashLine);
  // The marker layer gets the same span as the time axis, so its lines meet the series at the same
  // times.
  markers_->Set(frame_.markers, view_.Start(), view_.End());
  UpdateTexts();
}

void TTrendWindow::SetTimeRange() {
  const int64_t t0 = view_.Start(), t1 = view_.End();
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(t0);
  // QDateTime formats the labels in local time; the start's offset from UTC, in ms, is passed to
  // MakeTimeTicks together with the span.
  const TimeTicks ticks = MakeTimeTicks(t0, t1, int64_t{start.offsetFromUtc()} * 1000);
  // Labels are rebuilt only when the ticks change, so a redraw with the same ticks leaves the
  // category axis alone.
  if (ticks != ticks_) {
    ticks_ = ticks;
    constexpr int64_t kMinute = 60 * 1000, kDay = 24 * 60 * kMinute;
    // Daily ticks show the date only, a view over a day shows date and time, minute ticks show
    // HH:mm and finer ones add seconds; a 10-minute view with 1-minute ticks reads like 10:05.
    const char* format = ticks.intervalMs >= kDay      ? "dd.MM."
                         : t1 - t0 > kDay              ? "dd.MM. HH:mm"
                         : ticks.intervalMs >= kMinute ? "HH:mm"
                                                       : "HH:mm:ss";
    // Removing by label empties every old category before the new ones are appended.
    for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
    for (int64_t t : ticks.at)
      timeAxis_->append(QDateTime::fromMSecsSinceEpoch(t).toString(format), static_cast<qreal>(t));
  }
  timeAxis_->setStartValue(static_cast<qreal>(t0));
  timeAxis_->setRange(static_cast<qreal>(t0), static_cast<qreal>(t1));
}

void TTrendWindow::UpdateTexts() {
  pauseButton->setText(view_.Following() ? "Anhalten" : "Fortsetzen");
  recordButton->setText(recording_ ? "Aufzeichnung stoppen" : "Aufzeichnung starten");
  // The live button is only enabled while a file is shown.
  liveButton->setEnabled(fileModel_ != nullptr);
  const TrendChartModel& model = Shown();
  // Example while the live view is paused: "Live – 1200 Datensätze – angehalten".
  QString status = fileModel_ ? QString("Aufzeichnung %1").arg(fileName_) : QString("Live");
  status += QString(" – %1 Datensätze").arg(model.RecordCount());
  if (!fileModel_ && !view_.Following()) status += " – angehalten";
  if (model.DroppedMarkers() > 0)
    status += QString(" – %1 weitere Ereignisse nicht gezeigt").arg(model.DroppedMarkers());
  if (fileModel_ && !fileNote_.isEmpty()) status += " – " + fileNote_;
  statusLabel->setText(status);
  setWindowTitle(fileModel_ ? QString("Diagramm - %1").arg(fileName_) : QString("Diagramm"));
}

void TTrendWindow::OpenClicked() {
  const QString path = askOpenFile ? askOpenFile() : QString();
  if (!path.isEmpty()) OpenRecording(path);
}

bool TTrendWindow::OpenRecording(const QString& path) {
  // The file is read into a fresh model, so a refused file leaves the current model and view
  // untouched.
  auto model = std::make_unique<TrendChartModel>();
  // The wait cursor covers the whole read and is restored before any message appears.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TrendCsvReadOutcome outcome =
      ReadTrendCsv(path.toStdString(), [&model](TrendRecord&& r) { model->Add(r); });
  QApplication::restoreOverrideCursor();
  if (!outcome.ok()) {
    showMessage(Text(outcome.Message()));
    return false;
  }
  fileModel_ = std::move(model);
  fileName_ = QFileInfo(path).fileName();
  fileNote_.clear();
  if (outcome.truncatedLastLine) fileNote_ = "letzte Zeile unvollständig";
  // Skipped lines are worth a message: something damaged the file.
  if (outcome.damagedLines > 0) showMessage(Text(outcome.Message()));
  ShowWholeRecording();
  return true;
}

void TTrendWindow::ShowLive() {
  // Dropping the file model makes Shown() the live model again, which FollowNewest then follows.
  fileModel_.reset();
  fileName_.clear();
  fileNote_.clear();
  FollowNewest();
}

}  // namespace talvena
