#pragma once
// What a controller operation shows while it moves a range: the progress panel, and the
// polling timer held while the line is busy. The terminal implements it with its window;
// talvenactl and tests with nothing.

#include <string>

namespace talvena {

class OperationProgress {
 public:
  virtual ~OperationProgress() = default;
  // The panel with `caption` and the bar at 0 of `maximum`.
  virtual void Show(int maximum, const std::string& caption) = 0;
  virtual void Position(int position) = 0;
  virtual void Hide() = 0;
  // The polling timer is held around a range read, so that no tick comes between its bytes.
  virtual void PauseTimer(bool paused) = 0;
};

// Shows nothing and holds no timer.
class NoProgress final : public OperationProgress {
 public:
  void Show(int, const std::string&) override {}
  void Position(int) override {}
  void Hide() override {}
  void PauseTimer(bool) override {}
};

}  // namespace talvena
