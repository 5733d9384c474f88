#pragma once
// Keeps the controller's port: opens it as the settings file or the person names it and says
// why when it will not open; notices when the device of the open port goes away (an adapter
// pulled, the simulator stopped), closes it, and opens the same name again as soon as the
// device is back, so that the polling cycle finds the controller as at start.
//
// Plain C++ for both front ends. The owner calls CheckDevice() after every tick and every
// command, and while Waiting() calls Look() whenever Descriptor() is readable and at least
// every kLookInterval (the window with a socket notifier and a timer), or blocks in Wait()
// (talvenactl monitor). Nothing here spins: the wait sleeps in poll().

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/PortReturnWatch.h"
#include "session/PortConnection.h"

namespace talvena {

struct Terminal;

// Status panel 3 while the port's device is away; %s is the port name.
constexpr const char* kPortWaitFormat = "Getrennt – warte auf %s";
// Status panel 3 when a pseudo-terminal named by its number went away: it is not waited for.
constexpr const char* kPortGoneFormat = "Getrennt – %s";
// The last entry of the "Optionen" menu, and its dialog.
constexpr const char* kOtherPortCaption = "Andere Schnittstelle…";
constexpr const char* kOtherPortPrompt =
    "Name oder Pfad der Schnittstelle (ttyUSB0, /dev/serial/by-id/…):";

// Where the name of a port to open came from. At start a failure's reason goes into the
// tooltip of the status text; a port the person picked gets a message box with it as well.
enum class PortOrigin { Start, Picked };

// One port entry of the "Optionen" menu: its caption and name are the port name.
struct PortMenuEntry {
  std::string name;
  bool checked = false;
  bool operator==(const PortMenuEntry&) const = default;
};

// The port entries of the "Optionen" menu: one per port of `ports`, in their order, the one
// named exactly `inUse` checked. The port in use is always there: a name the list does not
// hold (a path, "COM1") is added at the end. `inUse` empty: none is in use.
std::vector<PortMenuEntry> PortMenuEntries(const std::vector<std::string>& ports,
                                           const std::string& inUse);

class PortKeeper {
 public:
  static constexpr std::chrono::milliseconds kLookInterval = PortReturnWatch::kFallbackInterval;

  explicit PortKeeper(Terminal& t);
  ~PortKeeper();
  PortKeeper(const PortKeeper&) = delete;
  PortKeeper& operator=(const PortKeeper&) = delete;

  // ConnectPort, and what a failure needs: the reason into the status text's tooltip, and
  // for a port the person picked a message box with it. A port named at start that is not
  // there yet (or that ModemManager is probing) is waited for and opened once it appears.
  // Any earlier wait ends.
  OpenOutcome Connect(const std::string& name, PortOrigin origin);

  // When the device of the open port went away: closes the port, counts the controller as
  // lost, shows "Getrennt – warte auf <port>" and waits for the port (not for a
  // pseudo-terminal named by its number, /dev/pts/N, whose number the next program that
  // asks gets). true when it did.
  bool CheckDevice();

  // Waiting for a port to come back (or to appear).
  bool Waiting() const { return watch_ != nullptr; }
  // The port waited for; empty while not waiting.
  const std::string& WaitingFor() const { return waitName_; }
  // Readable when Look() has news; -1 while not waiting or without inotify.
  int Descriptor() const;

  // Looks whether the port waited for is back and opens it if so. The open's outcome when
  // one was tried; a failed one keeps the wait (at most one try a second).
  std::optional<OpenOutcome> Look();
  // Waits up to `timeout` for the port to come back and opens it. The outcome of the open
  // that succeeded; nullopt at the time-out, when a signal ended the wait, or when not
  // waiting.
  std::optional<OpenOutcome> Wait(std::chrono::milliseconds timeout);

  // The port the terminal holds: open, or waited for after its device went away. Empty when
  // none. The "Optionen" menu shows it checked.
  std::string PortInUse() const;

  // Called when a wait begins or ends, so that the owner can arm or disarm its notifier.
  std::function<void()> onWaitChanged;

 private:
  void StartWaiting(const std::string& name, bool afterLoss);
  void StopWaiting();
  OpenOutcome Reopen();

  Terminal& t_;
  std::unique_ptr<PortReturnWatch> watch_;
  std::string waitName_;
  bool afterLoss_ = false;  // waiting because the open port went away
  PortReturnWatch::State lastState_ = PortReturnWatch::Absent;
};

}  // namespace talvena
