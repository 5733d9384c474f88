#include "session/PortKeeper.h"

#include <algorithm>
#include <cerrno>

#include "core/Texts.h"
#include "serial/Comm.h"
#include "session/Terminal.h"

namespace talvena {

using SteadyClock = std::chrono::steady_clock;

std::vector<PortMenuEntry> PortMenuEntries(const std::vector<std::string>& ports,
                                           const std::string& inUse) {
  std::vector<PortMenuEntry> entries;
  for (const std::string& name : ports) entries.push_back({name, !inUse.empty() && name == inUse});
  if (!inUse.empty() && std::find(ports.begin(), ports.end(), inUse) == ports.end())
    entries.push_back({inUse, true});
  return entries;
}

namespace {

// A pseudo-terminal named by its number: the number goes to the next program that asks for
// a pseudo-terminal (a new shell window), so the name never means the same device again and
// is not waited for. A link to one (talvena-sim --link) is made anew by its owner.
bool NumberedPseudoTerminal(const std::string& name) {
  const std::optional<std::string> path = DevicePathForPort(name);
  return path && path->starts_with("/dev/pts/");
}

}  // namespace

PortKeeper::PortKeeper(Terminal& t) : t_(t) {}

PortKeeper::~PortKeeper() = default;

OpenOutcome PortKeeper::Connect(const std::string& name, PortOrigin origin) {
  StopWaiting();
  const OpenOutcome out = ConnectPort(t_, name);
  if (out.Opened()) return out;
  const PortOpenFailure why = out.Explain();
  t_.ui.SetStatusTip(why.Text());
  if (origin == PortOrigin::Picked) t_.ui.MessageBox("\n" + why.Text(), "", MsgButtons::Ok);
  // An adapter plugged in after the start is taken up by itself; one that another program
  // holds or this user may not open is left to the person.
  if (origin == PortOrigin::Start && !NumberedPseudoTerminal(name) &&
      (why.kind == PortOpenFailure::Missing || why.kind == PortOpenFailure::ModemManager))
    StartWaiting(name, false);
  return out;
}

bool PortKeeper::CheckDevice() {
  if (t_.port.Descriptor() < 0 || !t_.port.DeviceGone()) return false;
  const std::string name = t_.port.portName;
  t_.port.ClosePort();
  t_.poll.PortClosed();
  t_.mirror.Forget();
  if (NumberedPseudoTerminal(name)) {
    t_.ui.ShowStatusText(Format(kPortGoneFormat, name.c_str()));
  } else {
    t_.ui.ShowStatusText(Format(kPortWaitFormat, name.c_str()));
    StartWaiting(name, true);
  }
  t_.ui.UpdateControls();
  t_.ui.UpdateTitle();
  return true;
}

int PortKeeper::Descriptor() const {
  return watch_ != nullptr ? watch_->Descriptor() : -1;
}

std::optional<OpenOutcome> PortKeeper::Look() {
  if (watch_ == nullptr) return std::nullopt;
  const PortReturnWatch::State state = watch_->Check();
  if (state == PortReturnWatch::Ready) return Reopen();
  // udev gives a new node its group a moment after the kernel made it; should the right
  // not come, the tooltip says why nothing happens.
  if (state == PortReturnWatch::NoAccess && lastState_ != PortReturnWatch::NoAccess)
    t_.ui.SetStatusTip(ExplainPortOpenFailure(waitName_, EACCES).Text());
  lastState_ = state;
  return std::nullopt;
}

std::optional<OpenOutcome> PortKeeper::Wait(std::chrono::milliseconds timeout) {
  const SteadyClock::time_point deadline = SteadyClock::now() + timeout;
  while (watch_ != nullptr) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return std::nullopt;
    // Not Ready: the time-out, or a signal the caller wants to look at.
    if (watch_->Wait(left) != PortReturnWatch::Ready) return std::nullopt;
    const OpenOutcome out = Reopen();
    if (out.Opened()) return out;
  }
  return std::nullopt;
}

OpenOutcome PortKeeper::Reopen() {
  lastState_ = PortReturnWatch::Ready;
  const std::string name = waitName_;
  const OpenOutcome out = OpenTerminalPort(t_, name);
  if (!out.Opened()) {
    // Back, but not to be had yet (ModemManager probing it, a node still being set up):
    // the wait goes on, and the tooltip tells why.
    t_.ui.SetStatusTip(out.Explain().Text());
    return out;
  }
  StopWaiting();
  t_.ui.SetStatusPanel(0, name);
  t_.ui.ShowStatusText(out.StatusText());
  t_.ui.UpdateControls();
  return out;
}

std::string PortKeeper::PortInUse() const {
  if (t_.port.Descriptor() >= 0) return t_.port.portName;
  if (watch_ != nullptr && afterLoss_) return waitName_;
  return {};
}

void PortKeeper::StartWaiting(const std::string& name, bool afterLoss) {
  watch_ = std::make_unique<PortReturnWatch>(name);
  waitName_ = name;
  afterLoss_ = afterLoss;
  lastState_ = PortReturnWatch::Absent;
  if (onWaitChanged) onWaitChanged();
}

void PortKeeper::StopWaiting() {
  if (watch_ == nullptr) return;
  watch_.reset();
  waitName_.clear();
  afterLoss_ = false;
  if (onWaitChanged) onWaitChanged();
}

}  // namespace talvena
