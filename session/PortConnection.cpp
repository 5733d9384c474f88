/*
 * Opens the controller's port through the Terminal and classifies the result. OpenPort's
 * configured and unconfigured codes both count as opened; any other result is turned into a
 * failure kind by its errno. Each attempt first forgets the controller mirror and tells the
 * history that the connection changed, whether or not the open succeeds. ConnectPort adds status
 * panel 0 and the status text around it.
 */
#include "session/PortConnection.h"

#include <cerrno>
#include <cstring>

#include "serial/PortOpenFailure.h"
#include "session/Terminal.h"

namespace talvena {
namespace {

// Busy and a port held by the modem service both become Busy. Any kind not listed here becomes
// Other.
OpenOutcome::Result FailureOf(int error) {
  switch (ClassifyOpenError(error)) {
    case PortOpenFailure::Permission:
      return OpenOutcome::Result::Permission;
    case PortOpenFailure::Busy:
    case PortOpenFailure::ModemManager:
      return OpenOutcome::Result::Busy;
    case PortOpenFailure::Missing:
      return OpenOutcome::Result::Missing;
    default:
      return OpenOutcome::Result::Other;
  }
}

}  // namespace

std::string OpenOutcome::StatusText() const {
  return Opened() ? "Angeschlossen" : name + " nicht vorhanden oder besetzt";
}

std::string OpenOutcome::SystemErrorText() const {
  // The system's text is given only for a failure whose errno is known; a zero errno gives an
  // empty string.
  return Opened() || systemError == 0 ? std::string() : std::strerror(systemError);
}

PortOpenFailure OpenOutcome::Explain() const {
  return ExplainPortOpenFailure(name, systemError);
}

OpenOutcome OpenTerminalPort(Terminal& t, const std::string& name) {
  OpenOutcome out;
  out.name = name;
  t.mirror.Forget();
  t.history.ConnectionChanged();
  // OpenPort reports a failure as -1 only; the reason is the errno of the call that failed.
  errno = 0;
  const int result =
      t.port.OpenPort(name, kControllerBaudRate, kControllerByteSize, kParityNone, kOneStopBit);
  // errno is read straight after the call, before any other call can overwrite it.
  const int error = errno;
  if (result == kOpenConfigured) {
    out.result = OpenOutcome::Result::Opened;
  } else if (result == kOpenUnconfigured) {
    out.result = OpenOutcome::Result::Unconfigured;
  } else {
    out.systemError = error;
    out.result = FailureOf(error);
  }
  return out;
}

OpenOutcome ConnectPort(Terminal& t, const std::string& name) {
  t.ui.SetStatusPanel(0, name);
  const OpenOutcome out = OpenTerminalPort(t, name);
  t.ui.ShowStatusText(out.StatusText());
  return out;
}

}  // namespace talvena
