// Reading files within a limit and writing them completely or not at all, as a technician's
// account meets them: read-only folders, sticky folders, special files, a full quota.

#include "core/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace talvena::testing {
namespace {

namespace fs = std::filesystem;

// Checks ReadWholeFile's refusals and their reasons. It also checks WriteFileAtomically's two ways
// of saving: replacing the file through a temporary one, or overwriting it in place where the
// folder allows no new names, putting the old content back when the write fails. Cases that need
// an ordinary user run inside RunUnprivileged and report their failures as the string Checks
// gathers, empty when all passed. LimitFileSize imitates a full quota by capping file size for the
// process, and StatOf and Entries then show mode, owner, inode and leftover files.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Collects what went wrong in a child, where gtest's expectations do not reach the parent.
struct Checks {
  // Grows with each failed check; an empty Result is what the test expects from the child.
  std::ostringstream failures;
  void Expect(bool ok, const std::string& what) {
    if (!ok) failures << what << "; ";
  }
  template <typename A, typename B>
  void Equal(const A& actual, const B& expected, const std::string& what) {
    // Only the actual value is printed; the expected one stands in the test's source.
    if (!(actual == expected)) failures << what << ": got '" << actual << "'; ";
  }
  std::string Result() const { return failures.str(); }
};

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// Counts a folder's entries, so a temporary file left behind by a save shows up as one entry too
// many.
int Entries(const std::string& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Files larger than `bytes` cannot be written by this process from now on.
void LimitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
  // Soft and hard limit alike, so the process cannot raise it again; it lasts as long as the
  // process, which is why callers set it inside the unprivileged child.
  const struct rlimit limit = {bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(ReadWholeFile, TakesRegularFilesWithinTheLimitAndSaysWhyItRefusesTheRest) {
  TempDir dir;
  const std::string text(100, 'x');
  WriteFile(dir / "file", text.data(), text.size());
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: must not wait

  struct Case {
    std::string path;
    size_t limit;
    FileReadError::Kind kind;
    std::string text;
  };
  // A limit equal to the file's size passes and one byte less is TooLarge, so the limit is
  // inclusive; the link is followed to its file, and the FIFO and devices are refused as not
  // regular.
  const Case cases[] = {
      {dir / "file", 100, FileReadError::None, ""},
      {dir / "link", 1000, FileReadError::None, ""},
      {dir / "file", 99, FileReadError::TooLarge, "größer als 99 Bytes"},
      {dir / "missing", 100, FileReadError::Open, "No such file or directory"},
      {dir / "folder", 100, FileReadError::Open, "Is a directory"},
      {dir / "fifo", 100, FileReadError::NotRegular, "keine reguläre Datei"},
      {"/dev/zero", 100, FileReadError::NotRegular, "keine reguläre Datei"},
      {"/dev/urandom", 100, FileReadError::NotRegular, "keine reguläre Datei"},
  };
  for (const Case& c : cases) {
    std::string out;
    FileReadError why;
    // ReadWholeFile succeeds exactly when the case expects no error, and the reason text is empty
    // then.
    EXPECT_EQ(ReadWholeFile(c.path, c.limit, out, &why), c.kind == FileReadError::None) << c.path;
    EXPECT_EQ(why.kind, c.kind) << c.path;
    EXPECT_EQ(why.Text(), c.text) << c.path;
    if (c.kind == FileReadError::None) {
      EXPECT_EQ(out, text);
    }
  }

  // A file we may not read, as a technician's account sees it.
  ASSERT_EQ(::chmod((dir / "file").c_str(), 0600), 0);
  // The other user must be able to enter the folder, or the read would fail on the folder rather
  // than on the file's mode.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string path = dir / "file";
  EXPECT_EQ(RunUnprivileged([&] {
              Checks check;
              std::string out;
              FileReadError why;
              check.Expect(!ReadWholeFile(path, 1000, out, &why), "read a file of another user");
              check.Equal(why.Text(), std::string("Permission denied"), "reason");
              return check.Result();
            }),
            "");
}

TEST(WriteFileAtomically, ReplacesThroughATemporaryFileAndKeepsTheMode) {
  EXPECT_EQ(RunUnprivileged([] {
              Checks check;
              TempDir dir;
              const std::string path = dir / "set.par";
              WriteFile(path, "old", 3);
              ::chmod(path.c_str(), 0640);
              std::string error;
              check.Expect(WriteFileAtomically(path, Bytes("new content"), &error), error);
              check.Equal(ReadFile(path), std::string("new content"), "content");
              // The replaced file keeps the old file's mode, 0640.
              check.Equal(StatOf(path).st_mode & 07777, 0640u, "mode");
              // One entry: no temporary file is left after a successful save.
              check.Equal(Entries(dir.Path()), 1, "files left in the folder");

              // A write that fails half-way (a full quota) leaves the old file and no
              // temporary one.
              LimitFileSize(64);
              check.Expect(!WriteFileAtomically(path, Bytes(std::string(200, 'z')), &error),
                           "an oversized write succeeded");
              check.Equal(error, std::string("File too large"), "reason");
              check.Equal(ReadFile(path), std::string("new content"), "content after failure");
              check.Equal(Entries(dir.Path()), 1, "files left after failure");
              return check.Result();
            }),
            "");
}

TEST(WriteFileAtomically, ReadOnlyFolderGetsTheFileOverwrittenInPlace) {
  EXPECT_EQ(RunUnprivileged([] {
              Checks check;
              TempDir dir;
              const std::string path = dir / "set.par";
              const std::string other = dir / "zweiter-name.par";
              WriteFile(path, "the old content, longer than the new", 36);
              ::chmod(path.c_str(), 0604);
              ::link(path.c_str(), other.c_str());
              // Kept to prove below that the file was overwritten, not replaced.
              const ino_t inode = StatOf(path).st_ino;
              ::chmod(dir.Path().c_str(), 0555);

              std::string error;
              // With no write permission on the folder no temporary file can be made there, so the
              // save must write into the existing file.
              check.Expect(WriteFileAtomically(path, Bytes("new"), &error), "save: " + error);
              check.Equal(ReadFile(path), std::string("new"), "content");
              check.Equal(ReadFile(other), std::string("new"), "content by the other link");
              // Same inode, link count 2 and new content through the other name show the file was
              // written in place.
              check.Equal(StatOf(path).st_ino, inode, "inode");
              check.Equal(StatOf(path).st_mode & 07777, 0604u, "mode");
              check.Equal(StatOf(path).st_nlink, 2u, "links");

              // No file to overwrite: the folder's refusal stands.
              check.Expect(!WriteFileAtomically(dir / "neu.par", Bytes("x"), &error),
                           "created a file in a read-only folder");
              check.Equal(error, std::string("Permission denied"), "reason for a new file");

              // A write that fails half-way puts the old content back.
              LimitFileSize(64);
              check.Expect(!WriteFileAtomically(path, Bytes(std::string(200, 'z')), &error),
                           "an oversized write succeeded");
              check.Equal(error, std::string("File too large"), "reason");
              check.Equal(ReadFile(path), std::string("new"), "content after failure");
              // Two entries are the file's two names; the failed write left nothing else.
              check.Equal(Entries(dir.Path()), 2, "files in the folder");
              ::chmod(dir.Path().c_str(), 0755);
              return check.Result();
            }),
            "");
}

TEST(WriteFileAtomically, OwnerStaysAndAStickyFolderIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other users";
  TempDir dir;
  // Root saves a file of a technician: it stays theirs.
  const std::string theirs = dir / "theirs.par";
  WriteFile(theirs, "old", 3);
  // Root's save must not pass the file to root: owner, group and mode stay as they were.
  ASSERT_EQ(::chown(theirs.c_str(), kNobodyUser, kNobodyGroup), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0604), 0);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(theirs, Bytes("new"), &error)) << error;
  EXPECT_EQ(ReadFile(theirs), "new");
  EXPECT_EQ(StatOf(theirs).st_uid, kNobodyUser);
  EXPECT_EQ(StatOf(theirs).st_gid, kNobodyGroup);
  EXPECT_EQ(StatOf(theirs).st_mode & 07777, 0604u);

  // A shared folder like /tmp: anyone may create files, nobody may replace another's.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
  const std::string shared = dir / "shared.par";
  WriteFile(shared, "old", 3);
  ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
  EXPECT_EQ(RunUnprivileged([&] {
              Checks check;
              std::string why;
              check.Expect(WriteFileAtomically(shared, Bytes("by nobody"), &why), "save: " + why);
              check.Equal(ReadFile(shared), std::string("by nobody"), "content");
              return check.Result();
            }),
            "");
  // Root still owns the file, which only an in-place write keeps.
  EXPECT_EQ(StatOf(shared).st_uid, 0u);
  // No temporary file was left in the shared folder.
  EXPECT_EQ(Entries(dir.Path()), 2);
}

}  // namespace
}  // namespace talvena::testing
