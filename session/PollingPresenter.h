#pragma once
// TimerTimer as the person sees it: the polling cycle's events turned into the activity
// mark, status texts, title, enabling, message boxes and the live display.

#include "protocol/PollEvents.h"
#include "protocol/PollingCycle.h"

namespace talvena {

struct Terminal;

// Status panel 3 when the controller was lost, and while it answers steadily.
constexpr const char* kControllerLostText = "\n>>> TAL-VENA meldet sich nicht <<<";
constexpr const char* kSteadyText = "\nIn Ordnung";

class PollingPresenter final : public PollEvents {
 public:
  explicit PollingPresenter(Terminal& t) : t_(t) {}

  // One tick of the Timer, on the page that is showing.
  TickOutcome TimerTimer();

  void ActivityMark(bool silent) override;
  void ControllerFound() override;
  void ControllerLost(bool announced) override;
  void Steady() override;
  void RevisionChanged() override;
  void DiagnosticsPageLeft() override;
  void VersionRefused(int paramVersion) override;
  bool DefinitionsNeeded(int version) override;
  void ScaleBytesRead() override;
  void ModeBytesRead() override;
  void VersionSetUp() override;
  void IncompatibleSoftware(int version) override;
  void RecordReady(const uint8_t* body, size_t length) override;
  void PauseTimer(bool paused) override;
  bool Ended() const override;

 private:
  Terminal& t_;
};

}  // namespace talvena
