/*
 * Writes a file so that it holds either its old content or all of the new: the bytes go to a
 * uniquely named temporary file beside the target, are synced, then renamed over it. A symlink is
 * resolved first so the file it points to is replaced, not the link. Special files get the bytes
 * directly, and an existing regular file keeps its permission bits. ReadWholeFile reads a file in
 * binary mode into a string.
 */
#include "params/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/Texts.h"

namespace talvena {
namespace {

// Repeats partial writes until every byte is out and retries on EINTR. A zero-byte write is
// reported as EIO so the caller always finds a reason in errno.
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

// Returns false so callers can fail and record the reason in one return statement.
bool Fail(std::string* error, int code) {
  if (error) *error = std::strerror(code);
  return false;
}

// Special files (devices, pipes) cannot be replaced by a rename; they get the bytes as they are.
bool WriteDirectly(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  // Without O_CREAT this only opens a file that exists; it is reached only after stat found one.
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

// For example, "a/b" gives "a", "/x" gives "/" and "x" gives ".".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error) {
  std::string target = path;
  mode_t mode = 0666;  // narrowed by the umask for a new file
  bool keepMode = false;
  struct stat st {};
  // lstat sees the link itself; if realpath fails, the link path stays the target.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  }
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(error, EISDIR);
    if (!S_ISREG(st.st_mode)) return WriteDirectly(target, bytes, error);
    // Keeps all mode bits, including setuid, setgid and sticky, for the fchmod below.
    mode = st.st_mode & 07777;
    keepMode = true;
  }

  std::string temp;
  int fd = -1;
  // O_EXCL ensures an existing file is never reused. Up to 100 names are tried on EEXIST, and any
  // other error stops at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    uint32_t tag = 0;
    // Without random bytes, the tag still differs from one attempt to the next.
    if (getrandom(&tag, sizeof tag, GRND_NONBLOCK) != sizeof tag)
      tag = static_cast<uint32_t>(::getpid()) * 2654435761u + static_cast<uint32_t>(attempt);
    // A tag of 0x1a2b gives "cfg.tmp00001a2b" for "cfg". It stays in the same directory, so the
    // rename stays on one filesystem.
    temp = target + Format(".tmp%08x", tag);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0 && errno != EEXIST) return Fail(error, errno);
  }
  if (fd < 0) return Fail(error, EEXIST);

  auto abandon = [&](int code) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, code);
  };
  // The mode given to open was narrowed by the umask; fchmod restores the old file's exact bits.
  if (keepMode && ::fchmod(fd, mode) != 0) return abandon(errno);
  if (!WriteAll(fd, bytes)) return abandon(errno);
  // The data reaches the disk before the name points to it.
  if (::fsync(fd) != 0) return abandon(errno);
  const int closed = ::close(fd);
  // Cleared so abandon does not close the descriptor a second time.
  fd = -1;
  if (closed != 0) return abandon(errno);
  // rename replaces the target in one step; readers see the old file or the new one.
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);

  // Make the rename itself durable; the new content is complete either way.
  const int dir = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened is passed over; the write itself has already succeeded.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  // An empty file gives an empty string and true; only a failed read gives false.
  return !in.bad();
}

}  // namespace talvena
