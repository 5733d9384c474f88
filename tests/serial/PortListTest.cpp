// The port list from a made-up sysfs tty tree.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/Comm.h"

namespace talvena {
namespace {

namespace fs = std::filesystem;

class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("talvena-ports-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "devices" / "uart");
    fs::create_directories(root / "tty");
  }
  void TearDown() override { fs::remove_all(root); }

  // An entry of the tty class; `device` links it to hardware, `uartType` writes the type file.
  void Entry(const std::string& name, bool device, const char* uartType = nullptr) {
    const fs::path dir = root / "tty" / name;
    fs::create_directories(dir);
    if (device) fs::create_directory_symlink(root / "devices" / "uart", dir / "device");
    if (uartType) std::ofstream(dir / "type") << uartType;
  }

  fs::path root;
};

TEST_F(PortListTest, PortsBackedByADeviceInNaturalOrderWithoutPlaceholders) {
  Entry("ttyS10", true, "4\n");
  Entry("ttyS2", true, "4\n");
  Entry("ttyS0", true, "4\n");
  Entry("ttyS1", true, "0\n");  // an on-board UART that is not there
  Entry("ttyS3", true, "0\n");
  Entry("ttyUSB0", true);  // USB adapters have no UART type
  Entry("ttyACM0", true);
  Entry("ttyUSB10", true);
  Entry("ttyUSB9", true);
  Entry("tty0", false);  // virtual consoles, the console and ptmx have no device
  Entry("console", false);
  Entry("ptmx", false);

  std::vector<std::string> list = {"kept"};
  std::vector<std::string>& back = ListSerialPorts(list, (root / "tty").string());
  EXPECT_EQ(&back, &list);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "ttyACM0", "ttyS0", "ttyS2", "ttyS10",
                                            "ttyUSB0", "ttyUSB9", "ttyUSB10"}));
}

TEST_F(PortListTest, AMissingTreeAddsNothing) {
  std::vector<std::string> list;
  EXPECT_TRUE(ListSerialPorts(list, (root / "nothing").string()).empty());
}

TEST(NaturalOrder, DigitRunsCompareByValue) {
  EXPECT_TRUE(NaturalLess("ttyS2", "ttyS10"));
  EXPECT_FALSE(NaturalLess("ttyS10", "ttyS2"));
  EXPECT_TRUE(NaturalLess("ttyS9", "ttyUSB0"));
  EXPECT_TRUE(NaturalLess("ttyS", "ttyS0"));
  EXPECT_FALSE(NaturalLess("ttyS01", "ttyS1"));
  EXPECT_FALSE(NaturalLess("ttyS1", "ttyS01"));
  EXPECT_FALSE(NaturalLess("ttyS1", "ttyS1"));
}

}  // namespace
}  // namespace talvena
