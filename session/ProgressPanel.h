#pragma once
// The progress panel and the polling timer of a controller operation, on the terminal's
// window (or on whatever UserInterface the front end gives).

#include "core/UserInterface.h"
#include "protocol/OperationProgress.h"

namespace talvena {

class ProgressPanel final : public OperationProgress {
 public:
  explicit ProgressPanel(UserInterface& ui) : ui_(ui) {}
  void Show(int maximum, const std::string& caption) override {
    ui_.ShowProgress(maximum, caption);
  }
  void Position(int position) override { ui_.SetProgressPosition(position); }
  void Hide() override { ui_.HideProgress(); }
  void PauseTimer(bool paused) override { ui_.SetTimerEnabled(!paused); }

 private:
  UserInterface& ui_;
};

}  // namespace talvena
