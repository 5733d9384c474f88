#pragma once
// The one serial port of the terminal, over POSIX termios, and the list of serial ports.
//
// Everything above this layer sees the port as a ByteLine: four byte operations (write one
// byte, read one byte now, read one byte within 50 ms, throw away what is pending) and the
// system clock to wait on. Results are small integer codes (named below and in ByteLine.h),
// never exceptions. All calls block the calling thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/ByteLine.h"

namespace talvena {

// --- result codes ------------------------------------------------------------------------------
// OpenPort
inline constexpr int kOpenConfigured = 1;    // open and configured, isOpen = 1
inline constexpr int kOpenUnconfigured = 0;  // device open, but its settings were refused
inline constexpr int kOpenFailed = -1;       // device missing, in use, or its name unusable
// ConfigurePort
inline constexpr int kConfigDone = 0;
inline constexpr int kConfigReadFailed = -2;      // the line settings could not be read
inline constexpr int kConfigWriteFailed = -3;     // the line settings were refused
inline constexpr int kConfigTimeoutsFailed = -4;  // the read time-outs or modem lines were refused
// ReadByteWait, ReadByteNow, FlushInput, WriteByte: kNoByte, kWriteDone, kWriteFailed and
// kWriteShort of ByteLine.h.

// Line settings in the codes the callers pass (the Windows codes of the original terminal).
inline constexpr int kParityNone = 0;
inline constexpr int kParityOdd = 1;
inline constexpr int kParityEven = 2;
inline constexpr int kOneStopBit = 0;
inline constexpr int kTwoStopBits = 2;

// The controller link: 19200 baud, 8 data bits, no parity, one stop bit.
inline constexpr int kControllerBaudRate = 19200;
inline constexpr int kControllerByteSize = 8;

// Device paths longer than this are refused: the original kept them in a 260-byte buffer.
inline constexpr size_t kMaxDevicePathLength = 259;

class SerialPort : public ByteLine {
 public:
  // Pause before the single retry of a write that did not go out.
  static constexpr std::chrono::milliseconds kWriteRetryPause{10};
  // Longest wait for room in the output buffer inside one write call (the original's write
  // time-outs: 30 ms per byte plus 10 ms).
  static constexpr std::chrono::milliseconds kWriteRoomWait{40};

  SerialPort() = default;
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // The name as the person or the settings file gave it ("ttyUSB0", "COM1", "/dev/pts/3").
  // Changed only by an OpenPort that could open the device (results 1 and 0).
  std::string portName;
  // 1 only after an open whose configuration fully succeeded; 0 after every failure, after
  // ClosePort, and when the polling cycle refuses the controller (the device stays open then).
  int isOpen = 0;

  // Opens the named port exclusively and configures it (see ConfigurePort). An open port is
  // closed first, so re-opening the same port closes and re-opens it.
  // name: port name, see DevicePathForPort(). baudRate in bit/s; byteSize 5..8; parity
  // kParityNone/Odd/Even; stopBits kOneStopBit or kTwoStopBits.
  // Returns kOpenConfigured (1), kOpenUnconfigured (0: open, but the settings were refused;
  // isOpen stays 0) or kOpenFailed (-1: no such device, in use by another program or another
  // SerialPort, not openable, or a name whose path is too long; portName is left as it was).
  int OpenPort(const std::string& name, int baudRate, int byteSize, int parity, int stopBits);

  // Puts the open device into raw mode with the given line settings, CLOCAL and CREAD, DTR and
  // RTS asserted, flow control (CRTSCTS, IXON, IXOFF, IXANY) left as found, and reads that
  // return at once when nothing is pending (VMIN = 0, VTIME = 0).
  // Returns kConfigDone (0), kConfigReadFailed (-2), kConfigWriteFailed (-3: refused or an
  // unsupported setting) or kConfigTimeoutsFailed (-4). Every failure sets isOpen to 0.
  int ConfigurePort(int baudRate, int byteSize, int parity, int stopBits);

  // Closes the device. Returns 1 when an open device was closed, 0 when none was open or the
  // system's close failed. Afterwards the port holds no device and isOpen is 0.
  int ClosePort();

  // Reads one byte, waiting for it up to 50 ms (kByteWait): a byte that arrives is returned at
  // once; on a silent line the result is kNoByte (-1), never earlier than 50 ms after the call.
  // A hung-up device (peer gone, adapter pulled) counts as silent and is waited out by
  // sleeping, never by spinning.
  // Returns 0..255 or kNoByte.
  int ReadByteWait() override;

  // One read attempt that does not wait. Returns 0..255, or kNoByte (-1) when nothing is
  // pending, the device hung up or no device is open.
  int ReadByteNow() override;

  // Writes one byte; if it did not go out, retries once after 10 ms. Returns kWriteDone (0),
  // kWriteFailed (-1: the write call failed, e.g. no device) or kWriteShort (-3: the output
  // buffer stayed full).
  int WriteByte(uint8_t byte) override;

  // Throws away every byte pending in the input. Always returns kNoByte (-1), the result of the
  // last read attempt.
  int FlushInput() override;

  // The system clock (SystemClock()).
  Clock& clock() override;

  // The open descriptor, or -1.
  int Descriptor() const { return fd_; }

  // The open device went away: a read, write or wait met a hang-up or EIO (an adapter
  // pulled, the other end of a pseudo-terminal closed). The byte calls go on answering as
  // on a silent line; the owner closes the port and waits for the device to come back.
  // Cleared by OpenPort and ClosePort.
  bool DeviceGone() const { return gone_; }

 private:
  int WriteOnce(uint8_t byte);
  // Remembers a failed call's errno that means the device has gone.
  void NoteError(int error);

  int fd_ = -1;
  bool gone_ = false;
};

// Device path of a port name: a name starting with '/' is a path used as it stands; "COMn"
// (n >= 1, any case) is the n-th on-board port /dev/ttyS(n-1); any other name is the device's
// name under /dev ("ttyUSB0" -> "/dev/ttyUSB0"). nullopt for an empty name and for a path longer
// than kMaxDevicePathLength characters.
std::optional<std::string> DevicePathForPort(const std::string& name);

// Appends the names of the serial ports present (device names under /dev, such as "ttyS0" or
// "ttyUSB0") to `list` and returns it. The ports are the entries of `sysfsRoot` (normally
// /sys/class/tty) backed by a device, without the on-board UART placeholders whose UART type is
// unknown, in natural name order (ttyS2 before ttyS10). A missing or unreadable root adds
// nothing.
std::vector<std::string>& ListSerialPorts(std::vector<std::string>& list,
                                          const std::string& sysfsRoot = "/sys/class/tty");

// Natural order of port names: digit runs compare by value ("ttyS2" < "ttyS10").
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace talvena
