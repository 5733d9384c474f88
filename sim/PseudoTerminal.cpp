/*
 * Opens a pseudo-terminal pair, sets the slave end to a raw 19200-baud line whose reads return at
 * once, and makes the master non-blocking. Close and CloseMaster reset each descriptor to -1 after
 * closing it, so either can run again without closing a descriptor twice.
 */
#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace talvena::sim {

PseudoTerminal::~PseudoTerminal() {
  Close();
}

bool PseudoTerminal::Open(std::string* error) {
  // Any earlier pair is closed first, so a second Open replaces it.
  Close();
  // Reports the failing call with errno's text, then closes whatever this Open had already opened.
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    Close();
    return false;
  };
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) return fail("unlockpt");
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname");
  slavePath_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slave_ < 0) return fail("open slave");
  termios tio{};
  if (tcgetattr(slave_, &tio) != 0) return fail("tcgetattr");
  cfmakeraw(&tio);
  cfsetispeed(&tio, B19200);
  cfsetospeed(&tio, B19200);
  // With VMIN and VTIME both 0, a read on the slave returns at once with whatever is there, even
  // nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(slave_, TCSANOW, &tio) != 0) return fail("tcsetattr");
  const int flags = fcntl(master_, F_GETFL);
  // The simulator's Run reads the master after ppoll; without O_NONBLOCK a spurious wake-up would
  // block that read.
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
  return true;
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PseudoTerminal::Close() {
  CloseMaster();
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

int PseudoTerminal::ReadMaster(int timeoutMs) {
  if (master_ < 0) return -1;
  pollfd pfd{master_, POLLIN, 0};
  // A timeout and an error both give -1, as does a failed read; otherwise the byte comes back as
  // 0..255.
  if (poll(&pfd, 1, timeoutMs) <= 0) return -1;
  uint8_t byte = 0;
  return read(master_, &byte, 1) == 1 ? byte : -1;
}

bool PseudoTerminal::WriteMaster(uint8_t byte) {
  return master_ >= 0 && write(master_, &byte, 1) == 1;
}

bool PseudoTerminal::WriteMaster(const std::vector<uint8_t>& bytes) {
  // Stops at the first byte that fails; the bytes before it have already been written.
  for (uint8_t b : bytes)
    if (!WriteMaster(b)) return false;
  return true;
}

}  // namespace talvena::sim
