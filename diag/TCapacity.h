#pragma once
// The module capacity window: one quantity of all battery modules side by side as bars,
// chosen by the last clicked row of the diagnostics grid. The live display fills the bars.

#include <QWidget>

#include <array>

#include "diag/CapacityBars.h"
#include "diag/DiagDisplay.h"

class QLabel;
class QProgressBar;

namespace talvena {

class TCapacity : public QWidget, public CapacityBars {
 public:
  static constexpr int kBars = 10;
  static constexpr int kClientWidth = 211;
  static constexpr int kClientHeight = 249;

  explicit TCapacity(QWidget* parent = nullptr);

  // CapacityBars
  bool IsShown() const override { return isVisible(); }
  int Tag() const override { return tag_; }
  void SetBar(int s, int value) override;
  void RepaintBar(int s) override;
  void ChargerNum(int count) override;

  void SetTag(int tag) { tag_ = tag; }
  // Moves the window's outer frame to the screen position and shows it.
  void Show(int left, int top);
  // A click on the diagnostics grid: selector, caption, position, all bars back to 0.
  void Open(const CapacityClick& click);
  void FormClose();
  void FormShow() {}

  // Outer height of the window for `count` bars.
  static int OuterHeight(int count) { return 24 * count + 29; }

  // Designed controls, in module order.
  std::array<QProgressBar*, kBars> bar{};
  std::array<QLabel*, kBars> label{};

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int tag_ = 0;
};

}  // namespace talvena
