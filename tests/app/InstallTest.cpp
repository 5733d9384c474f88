// Installing: everything lands under the prefix (and under DESTDIR), and the installed
// programs run through their links.

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "params/DefaultImages.h"
#include "params/ParFile.h"
#include "tests/support/TempDir.h"

namespace talvena::testing {
namespace {

namespace fs = std::filesystem;

const char* const kPrograms[] = {"talvenaterm", "talvenactl", "talvena-sim"};

// Every file, link and folder below `root`.
std::vector<fs::path> Entries(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path());
  return out;
}

bool Below(const fs::path& path, const fs::path& dir) {
  const std::string p = path.lexically_normal().string();
  const std::string d = dir.lexically_normal().string() + "/";
  return p.rfind(d, 0) == 0;
}

// What the configured bin folder holds of our programs: inode and change time, or nothing.
std::string BinSnapshot() {
  std::string out;
  for (const char* program : kPrograms) {
    struct stat st {};
    const std::string path = std::string(TALVENA_CONFIGURED_BINDIR) + "/" + program;
    if (::lstat(path.c_str(), &st) == 0)
      out += path + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_ctim.tv_sec) +
             "." + std::to_string(st.st_ctim.tv_nsec) + "\n";
  }
  return out;
}

TEST(Install, EverythingGoesUnderThePrefixAndTheInstalledProgramsRun) {
  TempDir dir;
  const std::string build = TALVENA_BUILD_DIR;
  const std::string before = BinSnapshot();

  // Staged for a package first: everything below DESTDIR + prefix, nothing beside it. A
  // build that writes elsewhere stops the test here, before an install without DESTDIR.
  const fs::path stage = dir / "stage";
  ProgramResult r =
      RunInDirectory(dir.Path(), "DESTDIR='" + stage.string() + "' cmake --install '" + build +
                                     "' --prefix /opt/talvena");
  ASSERT_EQ(r.exit, 0) << r.err;
  const fs::path staged = stage / "opt/talvena";
  std::vector<std::string> outside;
  for (const fs::path& entry : Entries(stage)) {
    if (fs::is_directory(entry) && !fs::is_symlink(entry)) continue;  // folders lead there
    if (!Below(entry, staged)) outside.push_back(entry.string());
  }
  ASSERT_EQ(outside, std::vector<std::string>{});
  for (const char* program : kPrograms)
    EXPECT_TRUE(fs::exists(staged / "bin" / program)) << program << " does not resolve";

  // Into a prefix of its own: nothing appears in the configured bin folder.
  const fs::path prefix = dir / "prefix";
  r = RunInDirectory(dir.Path(),
                     "cmake --install '" + build + "' --prefix '" + prefix.string() + "'");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(BinSnapshot(), before);
  for (const std::string& line : SplitLines(ReadFile(build + "/install_manifest.txt")))
    EXPECT_TRUE(Below(line, prefix)) << line;
  for (const char* program : kPrograms) {
    const fs::path link = prefix / "bin" / program;
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    ASSERT_TRUE(fs::exists(link)) << link << " points at nothing";
    EXPECT_TRUE(Below(fs::canonical(link), prefix)) << fs::canonical(link);
  }

  // The installed talvenactl runs through its link and finds its definition files.
  const std::string ctl = "'" + (prefix / "bin" / "talvenactl").string() + "'";
  r = RunInDirectory(dir.Path(), ctl + " --help");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out.rfind("usage: talvenactl", 0), 0u) << r.out;
  const ParFileBytes par = EncodeParFile(DefaultParameterImage('7'), SeededRandomBytes(3));
  WriteFile(dir / "set.par", par.data(), par.size());
  r = RunInDirectory(dir.Path(), ctl + " par show set.par");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("TAL-B*24V/17A"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace talvena::testing
