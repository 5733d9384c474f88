// SerialPort on a real pseudo-terminal; the test plays the other end on the master side.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/Clock.h"
#include "serial/Comm.h"
#include "sim/PseudoTerminal.h"

namespace talvena {
namespace {

using sim::PseudoTerminal;

int OpenController(SerialPort& port, const std::string& name) {
  return port.OpenPort(name, kControllerBaudRate, kControllerByteSize, kParityNone, kOneStopBit);
}

double ThreadCpuMs() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pty.Open(&error)) << error;
    ASSERT_EQ(OpenController(port, pty.slavePath()), kOpenConfigured);
  }
  // Waits until at least n bytes from the peer are pending on the port.
  bool WaitPending(int n) {
    for (int i = 0; i < 5000; ++i) {
      int pending = 0;
      if (ioctl(port.Descriptor(), FIONREAD, &pending) == 0 && pending >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  PseudoTerminal pty;
  SerialPort port;
};

// How long the wait lasts and which late byte it still takes are the rules of the byte wait,
// tested exactly on virtual time (ByteWaitTest); here the real port keeps to their lower bounds.
TEST_F(SerialPortTest, ReadByteWaitGivesUpNoEarlierThan50MsOnASilentLine) {
  for (int i = 0; i < 3; ++i) {
    const int64_t t0 = TickUs();
    EXPECT_EQ(port.ReadByteWait(), kNoByte);
    EXPECT_GE(TickUs() - t0, 50000);
  }
}

TEST_F(SerialPortTest, ReadByteWaitTakesAByteThatArrivesWhileItWaits) {
  const int64_t t0 = TickUs();
  std::thread peer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty.WriteMaster(0xA5);
  });
  // A peer that the machine holds back past the wait is caught by the next one.
  int byte = kNoByte;
  for (int i = 0; i < 100 && byte == kNoByte; ++i) byte = port.ReadByteWait();
  peer.join();
  EXPECT_EQ(byte, 0xA5);
  EXPECT_GE(TickUs() - t0, 20000);
  EXPECT_EQ(port.ReadByteNow(), kNoByte);
}

TEST_F(SerialPortTest, ReadByteNowWritesAndFlush) {
  EXPECT_EQ(port.ReadByteNow(), kNoByte);
  EXPECT_EQ(port.FlushInput(), kNoByte);  // nothing pending: one attempt

  EXPECT_EQ(port.WriteByte(0x42), kWriteDone);
  EXPECT_EQ(pty.ReadMaster(1000), 0x42);

  // Every byte value passes unchanged, flow-control and line-ending bytes included.
  for (int b : {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0xFF}) {
    pty.WriteMaster(static_cast<uint8_t>(b));
    ASSERT_TRUE(WaitPending(1));
    EXPECT_EQ(port.ReadByteWait(), b);
  }
  pty.WriteMaster({1, 2, 3, 4, 5});
  ASSERT_TRUE(WaitPending(5));
  EXPECT_EQ(port.ReadByteWait(), 1);
  EXPECT_EQ(port.FlushInput(), kNoByte);
  EXPECT_EQ(port.ReadByteNow(), kNoByte);
}

TEST_F(SerialPortTest, LineSettingsAreRawHardwareFlowControlLeftAsFoundSoftwareOff) {
  const int fd = port.Descriptor();
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 0);

  // Hardware flow control is kept as found, both ways; XON/XOFF is always off, because
  // 0x11 and 0x13 are ordinary data bytes of the protocol.
  for (const tcflag_t hardware : {tcflag_t{CRTSCTS}, tcflag_t{0}}) {
    tio.c_cflag = (tio.c_cflag & ~CRTSCTS) | hardware;
    tio.c_iflag |= IXON | IXOFF | IXANY;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
    ASSERT_EQ(port.ConfigurePort(19200, 8, kParityNone, kOneStopBit), kConfigDone);
    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    EXPECT_EQ(after.c_cflag & CRTSCTS, hardware);
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | IXANY), 0u);
  }
}

TEST_F(SerialPortTest, RefusedSettingsLeaveTheDeviceOpenButUnusable) {
  EXPECT_EQ(port.ConfigurePort(12345, 8, kParityNone, kOneStopBit), kConfigWriteFailed);
  EXPECT_EQ(port.isOpen, 0);
  EXPECT_EQ(port.ConfigurePort(19200, 9, kParityNone, kOneStopBit), kConfigWriteFailed);

  // A device that is no terminal opens but takes no line settings.
  SerialPort other;
  EXPECT_EQ(OpenController(other, "/dev/null"), kOpenUnconfigured);
  EXPECT_EQ(other.isOpen, 0);
  EXPECT_EQ(other.portName, "/dev/null");
  EXPECT_EQ(other.ConfigurePort(19200, 8, kParityNone, kOneStopBit), kConfigReadFailed);
}

TEST_F(SerialPortTest, TheOpenIsExclusiveAndReopeningClosesFirst) {
  SerialPort second;
  second.portName = "COM1";
  EXPECT_EQ(OpenController(second, pty.slavePath()), kOpenFailed);
  EXPECT_EQ(second.isOpen, 0);
  EXPECT_EQ(second.portName, "COM1");  // only a device that opened changes the name

  // Re-opening the same port with the same object closes it first, so its own lock does not
  // stand in the way.
  EXPECT_EQ(OpenController(port, pty.slavePath()), kOpenConfigured);
  EXPECT_EQ(port.isOpen, 1);
  EXPECT_EQ(OpenController(second, pty.slavePath()), kOpenFailed);

  EXPECT_EQ(port.ClosePort(), 1);
  EXPECT_EQ(port.isOpen, 0);
  EXPECT_EQ(port.ClosePort(), 0);
  EXPECT_EQ(port.ReadByteNow(), kNoByte);
  EXPECT_EQ(port.WriteByte(1), kWriteFailed);
  EXPECT_EQ(OpenController(second, pty.slavePath()), kOpenConfigured);
  EXPECT_EQ(second.portName, pty.slavePath());
}

TEST_F(SerialPortTest, AMissingDeviceLeavesTheNameAsItWas) {
  port.ClosePort();
  port.portName = "ttyUSB0";
  EXPECT_EQ(OpenController(port, "ttyNoSuchPort7"), kOpenFailed);
  EXPECT_EQ(port.isOpen, 0);
  EXPECT_EQ(port.portName, "ttyUSB0");
  EXPECT_EQ(OpenController(port, ""), kOpenFailed);
  EXPECT_EQ(OpenController(port, "/" + std::string(300, 'x')), kOpenFailed);
  EXPECT_EQ(port.portName, "ttyUSB0");
}

TEST_F(SerialPortTest, AHungUpPeerCountsAsSilenceWithoutSpinning) {
  // A silent line is no lost device.
  EXPECT_EQ(port.ReadByteWait(), kNoByte);
  EXPECT_EQ(port.ReadByteNow(), kNoByte);
  EXPECT_FALSE(port.DeviceGone());
  pty.CloseMaster();
  const double cpu0 = ThreadCpuMs();
  const int64_t t0 = TickUs();
  for (int i = 0; i < 8; ++i) {
    const int64_t s = TickUs();
    EXPECT_EQ(port.ReadByteWait(), kNoByte);
    EXPECT_GE(TickUs() - s, 50000);
  }
  const double cpu = ThreadCpuMs() - cpu0;
  const double wall = (TickUs() - t0) / 1000.0;
  // A spinning wait would burn about as much CPU as wall time.
  EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " ms in " << wall << " ms";
  EXPECT_EQ(port.WriteByte(1), kWriteFailed);
  // The port remembers it, so that its owner can close it and wait for the device.
  EXPECT_TRUE(port.DeviceGone());
  EXPECT_EQ(port.isOpen, 1);
  port.ClosePort();
  EXPECT_FALSE(port.DeviceGone());
}

// A hung-up tty reads as an empty one (0 bytes), so the one-byte read cannot tell; the wait
// and the write, which every transfer makes, can.
TEST_F(SerialPortTest, TheWaitAndTheWriteNoticeTheHangUp) {
  const struct {
    const char* call;
    std::function<void(SerialPort&)> run;
  } kCalls[] = {
      {"ReadByteWait", [](SerialPort& p) { p.ReadByteWait(); }},
      {"WriteByte", [](SerialPort& p) { p.WriteByte(0x56); }},
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(c.call);
    PseudoTerminal peer;
    ASSERT_TRUE(peer.Open());
    SerialPort line;
    ASSERT_EQ(OpenController(line, peer.slavePath()), kOpenConfigured);
    peer.CloseMaster();
    c.run(line);
    EXPECT_TRUE(line.DeviceGone());
    // Opening anew starts with a device that is there.
    PseudoTerminal next;
    ASSERT_TRUE(next.Open());
    ASSERT_EQ(OpenController(line, next.slavePath()), kOpenConfigured);
    EXPECT_FALSE(line.DeviceGone());
  }
}

TEST(PortNames, DevicePaths) {
  const struct {
    const char* name;
    const char* path;
  } kCases[] = {
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"ttyACM1", "/dev/ttyACM1"},
      {"COM1", "/dev/ttyS0"},
      {"COM10", "/dev/ttyS9"},
      {"com3", "/dev/ttyS2"},
      {"COM0", "/dev/COM0"},
      {"COMX", "/dev/COMX"},
      {"/dev/pts/7", "/dev/pts/7"},
      {"/dev/serial/by-id/usb-FTDI-if00", "/dev/serial/by-id/usb-FTDI-if00"},
      {"serial/by-path/pci-1", "/dev/serial/by-path/pci-1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DevicePathForPort(c.name), std::string(c.path)) << c.name;

  EXPECT_EQ(DevicePathForPort(""), std::nullopt);
  const std::string longest = "/" + std::string(kMaxDevicePathLength - 1, 'p');
  EXPECT_EQ(DevicePathForPort(longest), longest);
  EXPECT_EQ(DevicePathForPort(longest + "p"), std::nullopt);
  // Under /dev the prefix counts too.
  EXPECT_TRUE(DevicePathForPort(std::string(kMaxDevicePathLength - 5, 'n')).has_value());
  EXPECT_EQ(DevicePathForPort(std::string(kMaxDevicePathLength - 4, 'n')), std::nullopt);
}

}  // namespace
}  // namespace talvena
