#include "serial/Comm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace talvena {

namespace {

bool SpeedFor(int baudRate, speed_t& speed) {
  struct Entry {
    int baud;
    speed_t code;
  };
  static constexpr Entry kSpeeds[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
      {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const Entry& e : kSpeeds) {
    if (e.baud == baudRate) {
      speed = e.code;
      return true;
    }
  }
  return false;
}

bool SizeFor(int byteSize, tcflag_t& bits) {
  switch (byteSize) {
    case 5:
      bits = CS5;
      return true;
    case 6:
      bits = CS6;
      return true;
    case 7:
      bits = CS7;
      return true;
    case 8:
      bits = CS8;
      return true;
    default:
      return false;
  }
}

// Milliseconds to hand to poll() so that it does not return before `us` have passed.
int PollTimeoutMs(int64_t us) {
  if (us <= 0) return 0;
  return static_cast<int>((us + 999) / 1000);
}

}  // namespace

SerialPort::~SerialPort() {
  ClosePort();
}

int SerialPort::OpenPort(const std::string& name, int baudRate, int byteSize, int parity,
                         int stopBits) {
  if (fd_ >= 0) ClosePort();
  isOpen = 0;
  gone_ = false;
  const std::optional<std::string> path = DevicePathForPort(name);
  if (!path) return kOpenFailed;
  const int fd = open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kOpenFailed;
  // The advisory lock is what keeps a second terminal off the port even for root, whom
  // TIOCEXCL does not stop. Take it before TIOCEXCL so that a refused open leaves the other
  // holder's flag alone.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return kOpenFailed;
  }
  ioctl(fd, TIOCEXCL);  // a non-tty fails here and again, reported, in ConfigurePort
  fd_ = fd;
  isOpen = ConfigurePort(baudRate, byteSize, parity, stopBits) == kConfigDone ? 1 : 0;
  portName = name;
  return isOpen;
}

int SerialPort::ConfigurePort(int baudRate, int byteSize, int parity, int stopBits) {
  termios tio{};
  if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) {
    isOpen = 0;
    return kConfigReadFailed;
  }
  speed_t speed{};
  tcflag_t size{};
  const bool parityKnown = parity == kParityNone || parity == kParityOdd || parity == kParityEven;
  const bool stopKnown = stopBits == kOneStopBit || stopBits == kTwoStopBits;
  if (!SpeedFor(baudRate, speed) || !SizeFor(byteSize, size) || !parityKnown || !stopKnown) {
    isOpen = 0;
    return kConfigWriteFailed;
  }
  // Raw bytes in both directions. Hardware flow control (CRTSCTS) is the port's own business
  // and stays as found. Software flow control cannot stay: the protocol is binary, and a
  // Linux port starts with IXON set, which would swallow every 0x11 and 0x13 the controller
  // sends (addresses 17 and 19, and any value equal to them).
  tio.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IXON | IXOFF | IXANY);
  if (parity != kParityNone) tio.c_iflag |= INPCK;
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  tio.c_cflag |= size | CLOCAL | CREAD;
  if (parity != kParityNone) tio.c_cflag |= PARENB;
  if (parity == kParityOdd) tio.c_cflag |= PARODD;
  if (stopBits == kTwoStopBits) tio.c_cflag |= CSTOPB;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
    isOpen = 0;
    return kConfigWriteFailed;
  }
  // tcsetattr succeeds when any part was taken; check that all of it was.
  termios back{};
  constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CSTOPB | CLOCAL | CREAD;
  if (tcgetattr(fd_, &back) != 0 || (back.c_cflag & kLineBits) != (tio.c_cflag & kLineBits) ||
      cfgetispeed(&back) != speed || cfgetospeed(&back) != speed) {
    isOpen = 0;
    return kConfigWriteFailed;
  }

  // Reads that return at once; ReadByteWait does the waiting with poll().
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
    isOpen = 0;
    return kConfigTimeoutsFailed;
  }
  // The controller's interface is powered from DTR and RTS. Pseudo-terminals have no modem
  // lines and answer ENOTTY, which is fine.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd_, TIOCMBIS, &lines) != 0 && errno != ENOTTY) {
    isOpen = 0;
    return kConfigTimeoutsFailed;
  }
  return kConfigDone;
}

int SerialPort::ClosePort() {
  int result = 0;
  if (fd_ >= 0) {
    // TIOCEXCL belongs to the tty, not to our descriptor: left set, it would keep everyone
    // else off the device while any other process still holds it open.
    ioctl(fd_, TIOCNXCL);
    result = close(fd_) == 0 ? 1 : 0;
  }
  fd_ = -1;
  isOpen = 0;
  gone_ = false;
  return result;
}

void SerialPort::NoteError(int error) {
  // EIO: a hung-up tty or a pseudo-terminal without its master; ENXIO and ENODEV: a device
  // whose driver has let it go.
  if (error == EIO || error == ENXIO || error == ENODEV) gone_ = true;
}

int SerialPort::ReadByteNow() {
  if (fd_ < 0) return kNoByte;
  uint8_t byte = 0;
  ssize_t n;
  do {
    n = read(fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0) NoteError(errno);
  return n == 1 ? byte : kNoByte;
}

int SerialPort::ReadByteWait() {
  bool wokenForNothing = false;
  return WaitForByte(*this, kByteWait, [&](int64_t us) {
    if (fd_ < 0) return false;
    // A readiness that yields no byte must not turn the wait into a spin.
    if (wokenForNothing) clock().Sleep(std::chrono::milliseconds(1));
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, PollTimeoutMs(us));
    if (ready < 0 && errno != EINTR) return false;
    wokenForNothing = ready > 0;
    // POLLHUP or POLLERR stay set for good once the peer or the device has gone, so they end
    // the waiting on the descriptor (a byte still pending with them is taken first). With
    // CLOCAL set, a lost carrier raises neither: they mean the device itself.
    const bool hungUp = ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (hungUp) gone_ = true;
    return !hungUp;
  });
}

int SerialPort::WriteOnce(uint8_t byte) {
  if (fd_ < 0) return kWriteFailed;
  const int64_t deadline = clock().NowUs() + std::chrono::microseconds(kWriteRoomWait).count();
  for (;;) {
    const ssize_t n = write(fd_, &byte, 1);
    if (n == 1) return kWriteDone;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      NoteError(errno);
      return kWriteFailed;
    }
    // Output buffer full (hardware flow control holding us, or a stalled adapter): wait for
    // room within the write time-out.
    const int timeout = PollTimeoutMs(deadline - clock().NowUs());
    if (timeout <= 0) return kWriteShort;
    pollfd pfd{fd_, POLLOUT, 0};
    if (poll(&pfd, 1, timeout) <= 0) return kWriteShort;
  }
}

int SerialPort::WriteByte(uint8_t byte) {
  const int first = WriteOnce(byte);
  if (first == kWriteDone) return first;
  clock().Sleep(kWriteRetryPause);
  return WriteOnce(byte);
}

int SerialPort::FlushInput() {
  while (ReadByteNow() != kNoByte) {
  }
  return kNoByte;
}

Clock& SerialPort::clock() {
  return SystemClock();
}

std::optional<std::string> DevicePathForPort(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::string path;
  if (name.front() == '/') {
    path = name;
  } else {
    path = "/dev/" + name;
    // COMn: the n-th on-board port, so that settings written on the other platform and the
    // default "COM1" mean the first on-board port.
    if (name.size() > 3 && name.size() <= 6 && std::toupper(name[0]) == 'C' &&
        std::toupper(name[1]) == 'O' && std::toupper(name[2]) == 'M') {
      bool digits = true;
      for (size_t i = 3; i < name.size(); ++i)
        digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
      const int n = digits ? std::stoi(name.substr(3)) : 0;
      if (n >= 1) path = "/dev/ttyS" + std::to_string(n - 1);
    }
  }
  if (path.size() > kMaxDevicePathLength) return std::nullopt;
  return path;
}

}  // namespace talvena
