#pragma once
// What the polling cycle tells about the controller while it runs. The terminal shows these
// on its window; talvenactl and tests record them. The cycle itself shows nothing.

#include <cstddef>
#include <cstdint>

namespace talvena {

class PollEvents {
 public:
  virtual ~PollEvents() = default;

  // Every poll: `silent` while unanswered polls are still counted ('x'), else 'o'.
  virtual void ActivityMark(bool silent) = 0;
  // The controller answers again (or for the first time).
  virtual void ControllerFound() = 0;
  // The controller stopped answering. `announced` on the Diagnostics page, where the loss is
  // shown and the revision and version state have been dropped; elsewhere it goes silently.
  virtual void ControllerLost(bool announced) = 0;
  // An answered poll on the Diagnostics page with no unanswered ones left to count down.
  virtual void Steady() = 0;
  // Another page than Diagnostics: the firmware revision changed (0 when it did not answer).
  virtual void RevisionChanged() = 0;
  // The first poll on another page after the Diagnostics page.
  virtual void DiagnosticsPageLeft() = 0;

  // --- the set-up for a confirmed version --------------------------------------------------
  // The set in use names a version above '7': polling stops until a port is picked again.
  virtual void VersionRefused(int paramVersion) = 0;
  // The definitions of `version` are needed; true when they were loaded.
  virtual bool DefinitionsNeeded(int version) = 0;
  // The controller's cell count and charger model were read into the mirror.
  virtual void ScaleBytesRead() = 0;
  // The controller's mode bytes were read into the mirror.
  virtual void ModeBytesRead() = 0;
  // The set-up for the confirmed version is done.
  virtual void VersionSetUp() = 0;
  // The same unsupported version answered three times in a row: the program must end.
  virtual void IncompatibleSoftware(int version) = 0;

  // A valid diagnostic record for the Diagnostics page.
  virtual void RecordReady(const uint8_t* body, size_t length) = 0;

  // The polling timer is held around the revision request of the other pages.
  virtual void PauseTimer(bool paused) = 0;
  // The program is ending (its window has closed): the cycle does nothing more.
  virtual bool Ended() const = 0;
};

}  // namespace talvena
