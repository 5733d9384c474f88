// A start from the desktop menu: the per-user working directory, filled from the
// templates without touching what is there, and the real program started as the menu
// entry starts it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/UserWorkDir.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace talvena::testing {
namespace {

namespace fs = std::filesystem;

// Each test starts from a template folder holding ERRORS.MSG and DOC/Handbuch.pdf, next to an
// empty home folder.
class UserWorkDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "share/DOC");
    WriteText(dir / "share/ERRORS.MSG", "messages");
    WriteText(dir / "share/DOC/Handbuch.pdf", "%PDF handbook");
    fs::create_directories(dir / "home");
  }
  static void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, text.data(), text.size());
  }
  // Every file below the working directory, relative to it.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    // Only non-directory entries are collected. The result is sorted because the iteration order
    // is unspecified.
    for (const auto& e : fs::recursive_directory_iterator(dir / "home/TALVENATERM"))
      if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir / "home/TALVENATERM"));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Templates from the first folder that has them; a folder that is not there is passed by.
  std::vector<std::string> Templates() const { return {dir / "nothing", dir / "share"}; }

  TempDir dir;
};

TEST_F(UserWorkDirTest, AFirstStartMakesTheDirectoryWithBothTemplates) {
  const UserWorkDir work = PrepareUserWorkDir(dir / "home", Templates());
  ASSERT_TRUE(work.ok) << work.error;
  EXPECT_EQ(work.dir, dir / "home/TALVENATERM/");
  // copied lists the files in the order PrepareUserWorkDir reports them, ERRORS.MSG first, whereas
  // Files() is sorted with DOC first.
  EXPECT_EQ(work.copied, (std::vector<std::string>{"ERRORS.MSG", "DOC/Handbuch.pdf"}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"DOC/Handbuch.pdf", "ERRORS.MSG"}));
  EXPECT_EQ(ReadFile(dir / "home/TALVENATERM/ERRORS.MSG"), "messages");
  EXPECT_EQ(ReadFile(dir / "home/TALVENATERM/DOC/Handbuch.pdf"), "%PDF handbook");

  // The next start finds everything there and copies nothing.
  const UserWorkDir again = PrepareUserWorkDir(dir / "home", Templates());
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(again.copied.empty());
}

TEST_F(UserWorkDirTest, WhatIsThereIsKeptAndWhatIsMissingIsTold) {
  fs::create_directories(dir / "home/TALVENATERM");
  WriteText(dir / "home/TALVENATERM/ERRORS.MSG", "the technician's own texts");
  fs::remove(dir / "share/DOC/Handbuch.pdf");
  const UserWorkDir work = PrepareUserWorkDir(dir / "home", Templates());
  EXPECT_TRUE(work.ok);
  EXPECT_TRUE(work.copied.empty());
  // A template missing from the source folders is reported in missing and not in failed; the
  // existing ERRORS.MSG is left byte for byte.
  EXPECT_EQ(work.missing, std::vector<std::string>{"DOC/Handbuch.pdf"});
  EXPECT_EQ(ReadFile(dir / "home/TALVENATERM/ERRORS.MSG"), "the technician's own texts");
}

TEST_F(UserWorkDirTest, ACopyThatFailsLeavesNothingHalfAndTheRestIsDone) {
  // DOC is a file in the way: the handbook cannot go in, the message file still does.
  fs::create_directories(dir / "home/TALVENATERM");
  WriteText(dir / "home/TALVENATERM/DOC", "not a folder");
  const UserWorkDir work = PrepareUserWorkDir(dir / "home", Templates());
  EXPECT_TRUE(work.ok);
  // The failed copy is reported in failed, which names the file, while ok stays true; DOC remains
  // the plain file it was.
  EXPECT_EQ(work.copied, std::vector<std::string>{"ERRORS.MSG"});
  ASSERT_EQ(work.failed.size(), 1u);
  EXPECT_NE(work.failed[0].find("DOC/Handbuch.pdf"), std::string::npos) << work.failed[0];
  EXPECT_EQ(Files(), (std::vector<std::string>{"DOC", "ERRORS.MSG"}));
}

TEST_F(UserWorkDirTest, ADirectoryThatCannotBeHadIsRefusedWithTheReason) {
  WriteText(dir / "home/TALVENATERM", "a file where the folder belongs");
  const UserWorkDir blocked = PrepareUserWorkDir(dir / "home", Templates());
  EXPECT_FALSE(blocked.ok);
  EXPECT_NE(blocked.error.find(dir / "home/TALVENATERM"), std::string::npos) << blocked.error;
  // An empty home path is refused as well.
  EXPECT_FALSE(PrepareUserWorkDir("", Templates()).ok);
}

// --- the real program, started as the menu entry starts it ------------------------------------

// The Exec line of the menu entry, as words, without field codes.
std::vector<std::string> DesktopEntryCommand() {
  // Every Exec= line contributes its words, split on whitespace with no quote handling. Words of
  // exactly two characters that start with '%', such as %U, are dropped.
  std::vector<std::string> words;
  for (const std::string& line :
       SplitLines(ReadFile(std::string(TALVENA_SOURCE_DIR) + "/packaging/talvenaterm.desktop"))) {
    if (line.rfind("Exec=", 0) != 0) continue;
    std::istringstream in(line.substr(5));
    for (std::string word; in >> word;)
      if (word.size() != 2 || word[0] != '%') words.push_back(word);
  }
  return words;
}

TEST(DesktopEntry, IsValidAndStartsTheTerminalInTheUsersWorkingDirectory) {
  TempDir dir;
  const ProgramResult valid = RunInDirectory(
      dir.Path(), "desktop-file-validate '" TALVENA_SOURCE_DIR "/packaging/talvenaterm.desktop'");
  EXPECT_EQ(valid.exit, 0) << "needs desktop-file-utils (scripts/install-deps)\n"
                           << valid.out << valid.err;
  EXPECT_EQ(valid.out + valid.err, "");

  std::vector<std::string> words = DesktopEntryCommand();
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words[0], "talvenaterm");
  // posix_spawn does not search PATH, so the command name is replaced with the built binary's full
  // path, which also ensures this build is the one tested.
  words[0] = std::string(TALVENA_BIN_DIR) + "/talvenaterm";
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  fs::create_directories(dir / "home");
  // The environment is minimal: HOME points at the temporary home so the working directory is made
  // there, and the offscreen platform needs no display.
  std::vector<std::string> env = {"HOME=" + dir / "home", "QT_QPA_PLATFORM=offscreen",
                                  "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Starting in "/" shows that the program moves into its working directory itself rather than
  // inheriting it. addchdir_np is a glibc extension.
  posix_spawn_file_actions_addchdir_np(&actions, "/");
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The terminal runs in ~/TALVENATERM with the templates beside it.
  const fs::path work = dir / "home/TALVENATERM";
  std::error_code ec;
  bool there = false;
  // Polls up to 600 × 50 ms = 30 s. When the /proc link cannot be read, ec is set and the empty
  // result never equals work.
  for (int i = 0; i < 600 && !there; ++i) {
    there = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec) == work;
    if (!there) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs; checking before the kill reveals a
  // program that exited early.
  const bool running = waitpid(pid, &status, WNOHANG) == 0;
  kill(pid, SIGKILL);
  // Reaping the killed child leaves no zombie behind.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(there) << ReadFile(dir / "stderr");
  EXPECT_TRUE(running) << ReadFile(dir / "stderr");
  // The copied message file must match the repository's data/ERRORS.MSG byte for byte.
  EXPECT_EQ(ReadFile(work / "ERRORS.MSG"), ReadFile(TALVENA_SOURCE_DIR "/data/ERRORS.MSG"));
  EXPECT_TRUE(fs::is_regular_file(work / "DOC/Handbuch.pdf"));
}

}  // namespace
}  // namespace talvena::testing
