#include "output/ProgramStart.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace talvena {

namespace {

// Everything in the child runs between fork and exec, where only async-signal-safe calls
// are allowed: no allocation, no locks.

void WriteErrno(int fd, int err) {
  while (write(fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
}

// Closes every descriptor from 3 upward except `keep`, which is close-on-exec already.
void CloseInheritedDescriptors(int keep) {
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd)
    if (fd != keep) close(fd);
}

[[noreturn]] void RunGrandchild(const char* path, char* const* argv, int errFd) {
  CloseInheritedDescriptors(errFd);
  // A program we start should not inherit our blocked or ignored signals.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGCHLD, SIG_DFL);
  execv(path, argv);
  WriteErrno(errFd, errno);
  _exit(127);
}

}  // namespace

bool StartDetachedProgram(const std::string& path, const std::vector<std::string>& argv,
                          std::string* error) {
  auto fail = [error](const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return false;
  };
  if (argv.empty()) return fail(path, EINVAL);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(path, errno);

  const pid_t pid = fork();
  if (pid < 0) {
    const int err = errno;
    close(fds[0]);
    close(fds[1]);
    return fail(path, err);
  }
  if (pid == 0) {
    // Intermediate child: starts the program and leaves at once, so the program is
    // adopted by init and never waits as a zombie of ours.
    close(fds[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild < 0) {
      WriteErrno(fds[1], errno);
      _exit(127);
    }
    if (grandchild == 0) RunGrandchild(path.c_str(), args.data(), fds[1]);
    _exit(0);
  }

  close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int childErr = 0;
  ssize_t n;
  while ((n = read(fds[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  close(fds[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) return fail(path, childErr);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(path, ECHILD);
  if (error) error->clear();
  return true;
}

}  // namespace talvena
