// Per-port details from a made-up sysfs and /dev: a usb-serial adapter, a CDC-ACM board
// without its node, and an on-board UART.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/PortDetails.h"
#include "tests/support/TempDir.h"

namespace talvena {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& value) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << value << "\n";  // sysfs ends every attribute in a line break
}

TEST(PortDetails, UsbIdsDriverByIdAndAccessPerPort) {
  testing::TempDir dir;
  const fs::path sys = dir / "sys", dev = dir / "dev";
  const fs::path ftdi = sys / "devices/pci0/usb1/1-1";
  const fs::path arduino = sys / "devices/pci0/usb1/1-2";
  Write(ftdi / "idVendor", "0403");
  Write(ftdi / "idProduct", "6001");
  Write(ftdi / "manufacturer", "FTDI");
  Write(ftdi / "product", "FT232R USB UART");
  Write(ftdi / "serial", "A50285BI");
  Write(arduino / "idVendor", "2341");
  Write(arduino / "idProduct", "0043");
  Write(arduino / "manufacturer", "Arduino\t(www.arduino.cc)");
  for (const char* driver : {"ftdi_sio", "cdc_acm", "serial8250"})
    fs::create_directories(sys / "drivers" / driver);
  // The tty's device: the port below the interface for usb-serial, the interface for ACM.
  const fs::path ftdiPort = ftdi / "1-1:1.0/ttyUSB0";
  const fs::path acmInterface = arduino / "1-2:1.0";
  const fs::path uart = sys / "devices/platform/serial8250";
  for (const auto& [device, driver] :
       {std::pair{ftdiPort, "ftdi_sio"}, std::pair{acmInterface, "cdc_acm"},
        std::pair{uart, "serial8250"}}) {
    fs::create_directories(device);
    fs::create_directory_symlink(sys / "drivers" / driver, device / "driver");
  }
  for (const auto& [name, device] :
       {std::pair{"ttyUSB0", ftdiPort}, std::pair{"ttyACM0", acmInterface},
        std::pair{"ttyS0", uart}}) {
    fs::create_directories(sys / "class/tty" / name);
    fs::create_directory_symlink(device, sys / "class/tty" / name / "device");
  }
  Write(sys / "class/tty/ttyS0/type", "4");
  // Nodes for two of them; the ACM board's node is missing, so no access.
  Write(dev / "ttyUSB0", "");
  Write(dev / "ttyS0", "");
  fs::create_directories(dev / "serial/by-id");
  const std::string byId = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  fs::create_symlink("../../ttyUSB0", dev / "serial/by-id" / byId);

  std::vector<std::string> lines;
  for (const PortDetails& d : ListSerialPortDetails(sys / "class/tty", dev))
    lines.push_back(PortDetailsLine(d));
  const std::string d = dev.string();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       d + "/ttyACM0\t-\tcdc_acm\t2341:0043\tArduino (www.arduino.cc)\t-\t-\tno",
                       d + "/ttyS0\t-\tserial8250\t-\t-\t-\t-\tyes",
                       d + "/ttyUSB0\t" + d + "/serial/by-id/" + byId +
                           "\tftdi_sio\t0403:6001\tFTDI\tFT232R USB UART\tA50285BI\tyes",
                   }));
}

TEST(PortDetails, AMissingTreeGivesNoPorts) {
  EXPECT_TRUE(ListSerialPortDetails("/nonexistent/tty", "/nonexistent/dev").empty());
}

}  // namespace
}  // namespace talvena
