/*
 * Tests StartDetachedProgram, which starts a program with a given argument vector so that the
 * caller is left with no child to reap, and the event logger program that appends one
 * tab-separated line per event. A probe program writes its arguments NUL-separated to a file, then
 * a "fds:" line and a parent-process line; WaitForFile polls for that file and SplitNul takes it
 * apart. The logger is run once through fork and execv and once detached, each time with a TempDir
 * as working directory through ScopedWorkingDir.
 */
#include "output/ProgramStart.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "core/Clock.h"
#include "tests/output/StampMatch.h"
#include "tests/support/TempDir.h"

namespace talvena {
namespace {

using testing::ReadFile;
using testing::ScopedWorkingDir;
using testing::TempDir;

// Both paths come from build-time macros, so the tests run the programs built alongside them.
const std::string kProbe = TALVENA_TEST_BIN_DIR "/output_child_probe";
const std::string kLogger = TALVENA_BIN_DIR "/mysqltest.exe";

// Waits up to 10 s for a file that a detached child writes.
bool WaitForFile(const std::string& path) {
  // 1000 polls 10 ms apart give the 10 s limit.
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(path)) return true;
    SleepMs(10);
  }
  return false;
}

// Each NUL ends one part and the text after the last NUL goes to *rest, e.g. "a\0\0fds: 0 1" gives
// {"a", ""} and rest "fds: 0 1", so empty arguments survive.
std::vector<std::string> SplitNul(const std::string& s, std::string* rest) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  *rest = s.substr(start);
  return parts;
}

TEST(StartDetachedProgram, ArgumentsArriveIntactWithoutOurDescriptorsOrAZombie) {
  TempDir dir;
  const std::string out = dir / "probe.out";
  // A descriptor of ours without close-on-exec must still not reach the child.
  const int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  // Quotes, command substitution, backticks, a semicolon, a newline and a backslash; if any shell
  // read them, "pwned" would be created, which the check at the end of the test rules out.
  const std::string nasty = "a \"quoted\" $(touch " + dir.Dir() + "pwned); echo `id` ; 'x'\n\\";
  const std::vector<std::string> argv = {"m", out, std::to_string(getpid()), nasty, ""};
  // Starts non-empty so the check below shows that success clears it.
  std::string error = "unchanged";
  ASSERT_TRUE(StartDetachedProgram(kProbe, argv, &error)) << error;
  EXPECT_EQ(error, "");
  close(leaky);

  // Detached: nothing is left for us to reap, at once.
  int status = 0;
  errno = 0;
  // -1 with ECHILD means no child of this process is left, running or finished.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  ASSERT_TRUE(WaitForFile(out));
  std::string rest;
  EXPECT_EQ(SplitNul(ReadFile(out), &rest), argv);
  // Only the standard descriptors (as far as the test runner left them open).
  std::istringstream fds(rest.substr(0, rest.find('\n')));
  std::string word;
  fds >> word;
  EXPECT_EQ(word, "fds:");
  // Every descriptor the probe lists must be below 3.
  for (int fd; fds >> fd;) EXPECT_LT(fd, 3) << rest;
  EXPECT_NE(rest.find("ppid-is-starter:0\n"), std::string::npos) << rest;
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(StartDetachedProgram, MissingOrUnrunnableProgramIsReported) {
  TempDir dir;
  const std::string notExecutable = dir / "plain.txt";
  { std::ofstream(notExecutable) << "no program"; }
  for (const std::string& path : {dir / "missing.exe", notExecutable}) {
    std::string error;
    EXPECT_FALSE(StartDetachedProgram(path, {"m"}, &error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  std::string error;
  // An empty argument vector is refused as well.
  EXPECT_FALSE(StartDetachedProgram(kProbe, {}, &error));
  int status = 0;
  // The failed starts leave no child behind either.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
}

TEST(EventLogger, AppendsOneLinePerEventWhateverTheWordsHold) {
  TempDir dir;
  ScopedWorkingDir cwd(dir.Dir());
  const std::vector<std::vector<std::string>> events = {
      {"m", "TAL-VENA", "1234", "7", "Parameter loaded:C:/par/a.par"},
      {"m", "TAL-VENA", "1234", "7", "two\nlines\tand a \\ \"quote\"; $(x)"},
  };
  for (const auto& argv : events) {
    // fork and execv use no shell; _exit(127) after a failed execv makes the exit-status check
    // fail.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(kLogger.c_str(), args.data());
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::istringstream log(ReadFile(dir / "talvena-events.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(testing::StartsWithStamp(lines[0])) << lines[0];
  // The first 19 characters are the "dd.mm.yyyy hh:mm:ss" stamp; the other words follow, each
  // after a tab.
  EXPECT_EQ(lines[0].substr(19), "\tTAL-VENA\t1234\t7\tParameter loaded:C:/par/a.par");
  // Newline, tab and backslash come out escaped, so each event stays on one line, while quotes and
  // "$(x)" are written as they are.
  EXPECT_NE(lines[1].find("\t7\ttwo\\nlines\\tand a \\\\ \"quote\"; $(x)"), std::string::npos)
      << lines[1];
}

TEST(EventLogger, StartedDetachedItWritesInTheWorkingDirectory) {
  TempDir dir;
  ScopedWorkingDir cwd(dir.Dir());
  std::string error;
  ASSERT_TRUE(StartDetachedProgram(kLogger, {"m", "TAL-VENA", "1", "2", "Parameters read"}, &error))
      << error;
  ASSERT_TRUE(WaitForFile(dir / "talvena-events.log"));
  // The line may still be on its way after the file appeared.
  std::string content;
  // Polls up to 1000 times, 10 ms apart, until the line ends with its newline.
  for (int i = 0; i < 1000 && content.find('\n') == std::string::npos; ++i) {
    content = ReadFile(dir / "talvena-events.log");
    if (content.find('\n') == std::string::npos) SleepMs(10);
  }
  EXPECT_NE(content.find("\tTAL-VENA\t1\t2\tParameters read\n"), std::string::npos) << content;
}

}  // namespace
}  // namespace talvena
