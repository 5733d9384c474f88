#pragma once
// Why a serial port could not be opened, in words a technician can act on.
//
// The status bar keeps its short "<port> nicht vorhanden oder besetzt"; the sentence built
// here goes into its tooltip and into the message box. It is found from the error of the
// failed call and from the system around the device: the group that owns it, the
// processes that hold it open (/proc), the ports that are there (sysfs).

#include <string>
#include <vector>

namespace talvena {

// A process that holds a device open.
struct PortHolder {
  int pid = 0;
  std::string program;  // the process's command name ("minicom"), or "?" when unreadable
};

// Where the explanation looks; tests point these at made-up trees.
struct PortSystemRoots {
  std::string proc = "/proc";
  std::string sysfsTty = "/sys/class/tty";
};

struct PortOpenFailure {
  enum Kind {
    Permission,    // the device is there, but this user may not open it
    Busy,          // another program (or another port object of ours) holds it
    ModemManager,  // ModemManager holds it: it probes every new adapter for a modem
    Missing,       // no device at that path (or a link pointing nowhere)
    BadName,       // the name gives no usable path (empty, or too long)
    Other,         // anything else: `error` tells
  };
  Kind kind = Other;
  int error = 0;       // errno of the failed call
  std::string device;  // the device path tried, e.g. "/dev/ttyUSB0"

  // Permission: the group that owns the device ("dialout"), empty when unknown; whether the
  // user is listed in it, and whether this login already has it (it gains it only when
  // logging in again).
  std::string group;
  bool userInGroup = false;
  bool sessionHasGroup = false;

  std::vector<PortHolder> holders;   // Busy, ModemManager: those we could see
  std::vector<std::string> present;  // Missing: the serial ports there are, in list order

  // The reason as one or two German sentences, without a leading line break.
  std::string Text() const;
};

// The kind of failure an errno of open() or flock() stands for (EACCES -> Permission,
// EBUSY and EWOULDBLOCK -> Busy, ENOENT/ENODEV/ENXIO/ENOTDIR -> Missing, else Other).
// Busy does not become ModemManager here: that takes a look at the holders.
PortOpenFailure::Kind ClassifyOpenError(int error);

// Explains the failed open of port `name` (a port name as SerialPort::OpenPort takes it)
// that failed with `error`: classifies the error and gathers what the text needs from the
// system. Reads only; takes a few milliseconds on a busy machine (the /proc scan), so call
// it once per failure, not per tick.
PortOpenFailure ExplainPortOpenFailure(const std::string& name, int error,
                                       const PortSystemRoots& roots = {});

// The processes under `procRoot` that hold `devicePath` open, in pid order. A link is
// followed, so a /dev/serial/by-id/... name finds the holders of its tty. Processes whose
// descriptors we may not read (other users', without privileges) are not seen.
std::vector<PortHolder> FindPortHolders(const std::string& devicePath,
                                        const std::string& procRoot = "/proc");

}  // namespace talvena
