// What every program answers without a controller: --version, and talvenactl's port list.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace talvena::testing {
namespace {

const std::string kBin = std::string(TALVENA_BIN_DIR) + "/";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

TEST(Programs, VersionNamesProgramVersionAndRevisionWithoutADisplay) {
  TempDir dir;
  // Built from a git checkout, the revision is part of the line.
  const bool fromGit = std::filesystem::exists(TALVENA_SOURCE_DIR "/.git");
  for (const std::string program : {"talvenaterm", "talvenactl", "talvena-sim"}) {
    SCOPED_TRACE(program);
    // No display and a platform that needs one: a program that made its window first fails.
    const ProgramResult r =
        RunInDirectory(dir.Path(), "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" +
                                       kBin + program + "' --version");
    EXPECT_EQ(r.exit, 0) << r.err;
    const std::regex expected("^" + program + " " TALVENA_VERSION +
                              (fromGit ? " \\(git [0-9a-f]{7,}(-dirty)?\\)" : "") + "\n$");
    EXPECT_TRUE(std::regex_match(r.out, expected)) << r.out;
  }
  // Only as the one argument: talvenactl takes it in place of a command.
  EXPECT_EQ(RunInDirectory(dir.Path(), "'" + kBin + "talvenactl' --version ports").exit, 2);
}

TEST(Programs, PortsVerboseGivesOneLineOfEightFieldsPerPort) {
  TempDir dir;
  const ProgramResult names = RunInDirectory(dir.Path(), "'" + kBin + "talvenactl' ports");
  const ProgramResult verbose =
      RunInDirectory(dir.Path(), "'" + kBin + "talvenactl' ports --verbose");
  ASSERT_EQ(names.exit, 0) << names.err;
  ASSERT_EQ(verbose.exit, 0) << verbose.err;
  const std::vector<std::string> ports = SplitLines(names.out);
  const std::vector<std::string> lines = SplitLines(verbose.out);
  ASSERT_EQ(lines.size(), ports.size()) << verbose.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    ASSERT_EQ(f.size(), 8u) << lines[i];
    EXPECT_EQ(f[0], "/dev/" + ports[i]);
    EXPECT_TRUE(f[7] == "yes" || f[7] == "no") << lines[i];
    for (const std::string& field : f) EXPECT_FALSE(field.empty()) << lines[i];
  }
  EXPECT_EQ(RunInDirectory(dir.Path(), "'" + kBin + "talvenactl' ports --all").exit, 2);
}

}  // namespace
}  // namespace talvena::testing
