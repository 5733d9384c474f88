#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/Texts.h"

namespace talvena {
namespace {

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Fail(std::string* error, int code) {
  if (error) *error = std::strerror(code);
  return false;
}

// Special files (devices, pipes) cannot be replaced by a rename; they get the bytes as they are.
bool WriteDirectly(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(error, errno);
  if (!WriteAll(fd, bytes)) {
    const int code = errno;
    ::close(fd);
    return Fail(error, code);
  }
  if (::close(fd) != 0) return Fail(error, errno);
  return true;
}

// Reads from `fd` until its end, at most `maxBytes` bytes; more is reported as TooLarge.
bool ReadToEnd(int fd, size_t maxBytes, std::string& out, FileReadError& error) {
  out.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = {FileReadError::Read, errno, 0};
      return false;
    }
    if (n == 0) return true;
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      error = {FileReadError::TooLarge, 0, maxBytes};
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The directory refuses a new entry or the replacement of this one; the file itself may
// still be writable.
bool DirectoryRefuses(int code) {
  return code == EACCES || code == EPERM;
}

// Overwrites a regular file in place. Its old content is read first and written back when
// a write fails, so that the file never stays half-written.
bool OverwriteInPlace(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(error, errno);
  std::string old;
  FileReadError readError;
  if (!ReadToEnd(fd, SIZE_MAX, old, readError)) {
    ::close(fd);
    return Fail(error, readError.code);
  }
  auto writeFrom0 = [fd](std::span<const uint8_t> content) {
    return ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, content) &&
           ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 && ::fsync(fd) == 0;
  };
  if (!writeFrom0(bytes)) {
    const int code = errno;
    writeFrom0({reinterpret_cast<const uint8_t*>(old.data()), old.size()});
    ::close(fd);
    return Fail(error, code);
  }
  if (::close(fd) != 0) return Fail(error, errno);
  return true;
}

}  // namespace

std::string FileReadError::Text() const {
  switch (kind) {
    case None:
      return {};
    case NotRegular:
      return "keine reguläre Datei";
    case TooLarge:
      return Format("größer als %zu Bytes", limit);
    case Open:
    case Read:
      break;
  }
  return std::strerror(code);
}

bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out,
                   FileReadError* error) {
  FileReadError local;
  FileReadError& e = error ? *error : local;
  e = {};
  // Looked at before it is opened: opening a device may already do something.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    e = {FileReadError::Open, errno, 0};
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    e = {FileReadError::Open, EISDIR, 0};
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    e = {FileReadError::NotRegular, 0, 0};
    return false;
  }
  // Non-blocking, in case the name was swapped for a pipe since it was looked at.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    e = {FileReadError::Open, errno, 0};
    return false;
  }
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok)
    e = {FileReadError::Open, errno, 0};
  else if (!S_ISREG(st.st_mode))
    e = {FileReadError::NotRegular, 0, 0};
  else if (static_cast<uintmax_t>(st.st_size) > maxBytes)
    e = {FileReadError::TooLarge, 0, maxBytes};
  ok = e.kind == FileReadError::None && ReadToEnd(fd, maxBytes, out, e);
  ::close(fd);
  return ok;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error) {
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return Fail(error, EISDIR);
    if (!S_ISREG(st.st_mode)) return WriteDirectly(target, bytes, error);
  }
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;  // a new file: narrowed by the umask

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    uint32_t tag = 0;
    if (getrandom(&tag, sizeof tag, GRND_NONBLOCK) != sizeof tag)
      tag = static_cast<uint32_t>(::getpid()) * 2654435761u + static_cast<uint32_t>(attempt);
    temp = target + Format(".tmp%08x", tag);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0 && errno != EEXIST) {
      if (exists && DirectoryRefuses(errno)) return OverwriteInPlace(target, bytes, error);
      return Fail(error, errno);
    }
  }
  if (fd < 0) return Fail(error, EEXIST);

  auto abandon = [&](int code) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, code);
  };
  if (exists) {
    // The replacement belongs to whoever owned the file, where we may say so (root, or a
    // group we are in); a change of owner clears set-id bits, so the mode comes after it.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // ours, then: the content matters more than the owner
    }
    if (::fchmod(fd, mode) != 0) return abandon(errno);
  }
  if (!WriteAll(fd, bytes)) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    // A sticky directory lets us create our file but not replace another user's.
    if (exists && DirectoryRefuses(code)) return OverwriteInPlace(target, bytes, error);
    return Fail(error, code);
  }

  // Make the rename itself durable; the new content is complete either way.
  const int dir = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace talvena
