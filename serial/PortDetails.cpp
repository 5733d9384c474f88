/*
 * Builds one detail record per serial port from sysfs and /dev, without opening any port.
 * ListSerialPortDetails takes the names from ListSerialPorts, derives each node path, then fills
 * the by-id link, driver, USB ids and strings, and access flag. PortDetailsLine turns one record
 * into a tab-separated line.
 */
#include "serial/PortDetails.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "serial/Comm.h"

namespace talvena {

namespace fs = std::filesystem;

namespace {

// A sysfs attribute without its line break; empty when missing.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string value;
  // getline already drops the newline; trailing blanks and carriage returns are trimmed next.
  if (!in || !std::getline(in, value)) return {};
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
  return value;
}

// The by-id link that leads to `node`, the first in name order.
std::string ByIdLink(const fs::path& node, const fs::path& byIdDir) {
  std::error_code ec;
  // Both the node and each link are resolved to their final target, so the two compare by the
  // device they reach; a missing node yields no link.
  const fs::path target = fs::canonical(node, ec);
  if (ec) return {};
  std::vector<std::string> links;
  for (fs::directory_iterator it(byIdDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    // A dangling link sets linkError and is skipped.
    if (fs::canonical(it->path(), linkError) == target && !linkError)
      links.push_back(it->path().string());
  }
  // Sorting makes the result independent of directory order when several links lead to the same
  // node.
  std::sort(links.begin(), links.end());
  return links.empty() ? std::string() : links.front();
}

void FillFromSysfs(const fs::path& entry, PortDetails& d) {
  std::error_code ec;
  const fs::path device = fs::canonical(entry / "device", ec);
  if (ec) return;
  // The driver link's last component is the driver name.
  const fs::path driver = fs::read_symlink(device / "driver", ec);
  if (!ec) d.driver = driver.filename().string();
  // The USB device is an ancestor of the tty's device: the interface of a CDC-ACM port,
  // the port of a usb-serial driver below its interface.
  fs::path dir = device;
  // Checks the device and at most three ancestors; the first with both idVendor and idProduct
  // supplies all USB fields.
  for (int up = 0; up < 4 && dir.has_relative_path(); ++up, dir = dir.parent_path()) {
    const std::string vid = Attribute(dir / "idVendor");
    const std::string pid = Attribute(dir / "idProduct");
    if (vid.empty() || pid.empty()) continue;
    d.vidPid = vid + ":" + pid;
    d.manufacturer = Attribute(dir / "manufacturer");
    d.product = Attribute(dir / "product");
    d.serial = Attribute(dir / "serial");
    return;
  }
}

std::string Field(const std::string& value) {
  // Replacing an empty field with "-" keeps the column count visible between tabs.
  if (value.empty()) return "-";
  std::string out = value;
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

}  // namespace

std::vector<PortDetails> ListSerialPortDetails(const std::string& sysfsRoot,
                                               const std::string& devRoot) {
  std::vector<std::string> names;
  ListSerialPorts(names, sysfsRoot);
  std::vector<PortDetails> out;
  for (const std::string& name : names) {
    PortDetails d;
    d.name = name;
    d.path = devRoot + "/" + name;
    d.byId = ByIdLink(d.path, fs::path(devRoot) / "serial" / "by-id");
    FillFromSysfs(fs::path(sysfsRoot) / name, d);
    // Fails for a missing node as well as for missing permissions.
    d.access = ::access(d.path.c_str(), R_OK | W_OK) == 0;
    out.push_back(std::move(d));
  }
  return out;
}

std::string PortDetailsLine(const PortDetails& d) {
  std::string line;
  for (const std::string* field :
       {&d.path, &d.byId, &d.driver, &d.vidPid, &d.manufacturer, &d.product, &d.serial})
    line += Field(*field) + "\t";
  // The access field ends the line, so it gets no trailing tab.
  return line + (d.access ? "yes" : "no");
}

}  // namespace talvena
