#pragma once
// Fixture of the session tests without a controller: a whole Terminal with a recording user
// interface, the shipped definition files beside it, and a working directory of its own,
// where the log goes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/DefaultImages.h"
#include "params/ParFile.h"
#include "session/Terminal.h"
#include "tests/support/DefinitionRows.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/TempDir.h"

namespace talvena::testing {

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    t.state.exeDir = ShippedDirectory();
    t.log.now = [] { return std::string("01.02.2024 10:11:12 "); };
  }

  // Writes a .par file of `image` into the working directory and returns its path.
  std::string ParFile(const std::string& name, const ImageBytes& image, uint64_t seed = 3) {
    const ParFileBytes bytes = EncodeParFile(image, SeededRandomBytes(seed));
    const std::string path = dir.File(name);
    WriteFile(path, bytes.data(), bytes.size());
    return path;
  }
  std::string LogText() const { return ReadFile(dir.File("TALVENATERM.LOG")); }

  TempDir dir;
  ScopedWorkingDir cwd{dir.Dir()};
  RecordingUserInterface ui;
  Terminal t{ui};
};

}  // namespace talvena::testing
