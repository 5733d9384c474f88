#pragma once
// What the system knows about each serial port: the stable by-id name, the driver, and for
// USB adapters the ids and strings of the adapter. From sysfs and /dev only; nothing is
// opened.

#include <string>
#include <vector>

namespace talvena {

struct PortDetails {
  std::string name;          // "ttyUSB0", as in the port list
  std::string path;          // the device node, "/dev/ttyUSB0"
  std::string byId;          // its /dev/serial/by-id/... link, empty when it has none
  std::string driver;        // "ftdi_sio", "cdc_acm", "serial"
  std::string vidPid;        // "0403:6001" for a USB adapter
  std::string manufacturer;  // the USB strings of the adapter
  std::string product;
  std::string serial;
  bool access = false;  // the node exists and this user may read and write it
};

// One entry per port of ListSerialPorts(sysfsRoot), in its order. `devRoot` holds the nodes
// and serial/by-id. Unknown fields stay empty.
std::vector<PortDetails> ListSerialPortDetails(const std::string& sysfsRoot = "/sys/class/tty",
                                               const std::string& devRoot = "/dev");

// One line, tab-separated: PATH BYID DRIVER VID:PID MANUFACTURER PRODUCT SERIAL ACCESS
// (yes or no), '-' for an unknown field; tabs and line breaks inside a field become blanks.
std::string PortDetailsLine(const PortDetails& details);

}  // namespace talvena
