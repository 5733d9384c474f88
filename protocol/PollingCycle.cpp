#include "protocol/PollingCycle.h"

#include "params/DefinitionTable.h"
#include "params/Scaling.h"
#include "protocol/ControllerOps.h"
#include "protocol/FrameExchange.h"
#include "serial/Comm.h"

namespace talvena {

PollingCycle::PollingCycle(FrameExchange& link, SerialPort& port, TerminalState& state,
                           const DefinitionTable& definitions, ControllerOps& ops,
                           ControllerMirror& mirror, PollEvents& events)
    : link_(link),
      port_(port),
      state_(state),
      definitions_(definitions),
      ops_(ops),
      mirror_(mirror),
      events_(events) {}

int PollingCycle::PollController() {
  events_.ActivityMark(silenceCount > 0);
  link_.commErrors = 0;
  if (!link_.ReceiveDiagFrames()) return 0;  // a damaged frame ends the poll; it counts as answered

  link_.commErrors = 0;
  const int v = link_.RequestVersion();
  // A new code must be answered twice in a row.
  if (ConfirmVersionAnswer(lastVersionAnswer, link_.commErrors == 0, v) == 0) return 0;
  if (v >= '3' && v <= '7') return v;

  // An unsupported version confirmed twice: a third equal answer ends the program.
  const int w = link_.RequestVersion();
  if (ConfirmVersionAnswer(lastVersionAnswer, link_.commErrors == 0, w) == 0) return 0;
  incompatible_ = true;
  events_.IncompatibleSoftware(v);
  return 0;
}

void PollingCycle::PortClosed() {
  controllerPresent = 0;
  silenceCount = 0;
  lastVersionAnswer = 0;
  handledVersion = 0;
  state_.controllerRevision = 0;
  link_.diagFrameReady = 0;  // a frame of the device that went away
}

TickOutcome PollingCycle::TimerTimer(bool diagnosticsPage) {
  TickOutcome out;
  if (inTick_ || events_.Ended()) return out;
  inTick_ = true;
  incompatible_ = false;
  if (diagnosticsPage)
    DiagnosticsPageTick(out);
  else
    OtherPageTick(out);
  inTick_ = false;
  return out;
}

bool PollingCycle::ReadIntoMirror(int start, int count) {
  const RangeRead r = ops_.ReadImageRange(start, count);
  mirror_.Take(r.start, r.bytes);
  return r.ok;
}

bool PollingCycle::ReadUnlessCovered(int address, int pairStart) {
  if (address == pairStart || address == ((pairStart + 1) & 0xFF)) return true;
  return ReadIntoMirror(address, 1);
}

void PollingCycle::SetUpVersion(int v, TickOutcome& out) {
  out.setUp = true;
  if (state_.paramVersion > '7') {
    port_.isOpen = 0;  // polling stops until a port is picked again
    out.refused = true;
    events_.VersionRefused(state_.paramVersion);
  }
  handledVersion = state_.paramVersion;
  if (state_.paramVersion >= '6') state_.controllerRevision = link_.RequestRevision();
  if (events_.DefinitionsNeeded(v)) {
    state_.paramVersion = v;
    // The cell count, the charger model and the mode bytes come from the controller itself,
    // into the mirror of its memory: the live values follow the controller's own set from the
    // first record on, while the set in memory stays as it was loaded.
    mirror_.Forget();
    const int cellAddress = definitions_.ParamAddress(v, 23);
    if (ReadIntoMirror(cellAddress, 2) && ReadUnlessCovered(ChargerModelAddress(v), cellAddress))
      events_.ScaleBytesRead();
    const int modeAddress = v == '6' ? 26 : 19;
    if (ReadIntoMirror(modeAddress, 2) &&
        ReadUnlessCovered(definitions_.ParamAddress(v, kNameVariantRow), modeAddress))
      events_.ModeBytesRead();
    // The serial number (bytes 0..1), which the recorded records carry; read last, so that
    // the reads the display depends on come first.
    ReadIntoMirror(0, 2);
  } else {
    out.definitionsFailed = true;
  }
  if (events_.Ended()) return;
  events_.VersionSetUp();
}

void PollingCycle::DiagnosticsPageTick(TickOutcome& out) {
  if (port_.isOpen == 0) return;
  out.polled = true;
  link_.commErrors = 0;
  statusCleared = 0;
  const int v = PollController();
  out.confirmedVersion = v;
  out.incompatible = incompatible_;
  if (events_.Ended()) return;

  if (v != 0 && (handledVersion != state_.paramVersion ||
                 (state_.paramVersion >= '7' && state_.controllerRevision == 0))) {
    SetUpVersion(v, out);
    if (events_.Ended()) return;
  }

  if (link_.diagFrameReady != 0 && handledVersion == state_.paramVersion) {
    events_.RecordReady(link_.diagRecord, static_cast<size_t>(link_.diagRecordLength));
    // A valid frame proves the controller is there, whether or not the page could show it.
    link_.commErrors = 0;
    link_.diagFrameReady = 0;
    ++recordsShown;
    out.recordShown = true;
    out.record.assign(link_.diagRecord, link_.diagRecord + link_.diagRecordLength);
  }

  if (link_.commErrors != 0) {
    if (controllerPresent == 1 && silenceCount > kLostAfter) {
      controllerPresent = 0;
      state_.controllerRevision = 0;
      lastVersionAnswer = 0;
      handledVersion = 0;
      out.lost = true;
      events_.ControllerLost(true);
    }
    if (silenceCount < kMaxSilence) ++silenceCount;
    return;
  }
  out.answered = true;
  if (controllerPresent == 0) {
    controllerPresent = 1;
    out.found = true;
    events_.ControllerFound();
  }
  if (silenceCount > 0) {
    --silenceCount;
  } else {
    out.steady = true;
    events_.Steady();
  }
}

void PollingCycle::OtherPageTick(TickOutcome& out) {
  if (port_.isOpen == 1) {
    out.polled = true;
    out.confirmedVersion = PollController();
    out.incompatible = incompatible_;
    if (events_.Ended()) return;
    if (link_.commErrors != 0) {
      if (controllerPresent == 1 && silenceCount > kLostAfter) {
        controllerPresent = 0;
        out.lost = true;
        events_.ControllerLost(false);
      }
      if (silenceCount < kMaxSilence) ++silenceCount;
    } else {
      out.answered = true;
      if (controllerPresent == 0) {
        controllerPresent = 1;
        out.found = true;
        events_.ControllerFound();
      }
    }
    // Also after a failed poll: on these pages an unanswered tick leaves the count as it was.
    if (silenceCount > 0) --silenceCount;

    events_.PauseTimer(true);
    const int r = link_.RequestRevision();
    if (r != state_.controllerRevision) {
      state_.controllerRevision = r;
      events_.RevisionChanged();
    }
    events_.PauseTimer(false);
  }
  if (statusCleared == 0) {
    statusCleared = 1;
    events_.DiagnosticsPageLeft();
  }
}

}  // namespace talvena
