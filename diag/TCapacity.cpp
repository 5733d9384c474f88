#include "diag/TCapacity.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace talvena {

TCapacity::TCapacity(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setWindowTitle("Capacity");
  // It shows values beside the main window; the keyboard stays with the main window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  QFont f = font();
  f.setPixelSize(11);
  setFont(f);
  setFixedSize(kClientWidth, kClientHeight);  // a tool window of fixed size

  // Created in the designed order PB1, L1, PB2, L2, PB4, L4, PB3, L3, ... so that the
  // stacking and tab order stay as designed; bar[] and label[] are in module order.
  static constexpr int kDesignOrder[kBars] = {1, 2, 4, 3, 6, 5, 8, 7, 10, 9};
  for (int n : kDesignOrder) {
    auto* pb = new QProgressBar(this);
    pb->setObjectName(QString("PB%1").arg(n));
    pb->setRange(0, 255);
    pb->setValue(20);
    pb->setTextVisible(false);
    pb->setGeometry(24, 24 * (n - 1), 180, 25);
    auto* l = new QLabel(QString("#%1").arg(n), this);
    l->setObjectName(QString("L%1").arg(n));
    l->move(4, 5 + 24 * (n - 1));
    l->adjustSize();
    bar[n - 1] = pb;
    label[n - 1] = l;
  }
}

void TCapacity::SetBar(int s, int value) {
  if (s < 0 || s >= kBars) return;
  // The bar ignores values outside its range; the window shows them as empty or full.
  bar[s]->setValue(std::clamp(value, bar[s]->minimum(), bar[s]->maximum()));
}

void TCapacity::RepaintBar(int s) {
  if (s < 0 || s >= kBars) return;
  bar[s]->update();
}

void TCapacity::ChargerNum(int count) {
  if (!isVisible()) return;
  count = std::clamp(count, 0, kBars);
  for (int i = 0; i < kBars; ++i) {
    bar[i]->setVisible(i < count);
    label[i]->setVisible(i < count);
  }
  // The height counts the frame; what the window manager adds is taken off the client.
  const int decoration = frameGeometry().height() - height();
  setFixedHeight(std::max(0, OuterHeight(count) - decoration));
}

void TCapacity::Show(int left, int top) {
  move(left, top);
  show();
  raise();
}

void TCapacity::Open(const CapacityClick& click) {
  tag_ = click.tag;
  if (click.caption) setWindowTitle(QString::fromStdString(*click.caption));
  Show(click.left, click.top);
  for (QProgressBar* b : bar) b->setValue(0);
}

void TCapacity::FormClose() {
  hide();
}

void TCapacity::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TCapacity::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

}  // namespace talvena
