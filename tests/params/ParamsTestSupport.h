#pragma once
// Shared pieces of the parameters tests: definitions built in memory, a Parameters object
// wired to the recording user interface.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/TerminalState.h"
#include "params/DefinitionCodec.h"
#include "params/ParFile.h"
#include "params/Parameters.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/TempDir.h"

namespace talvena::testing {

inline std::string HeaderLine(int rows) {
  return "21, 730519, 100, 255, 5206, 5, 0, " + std::to_string(rows);
}

// Stored bytes of a definition file made of these plain lines (header first).
inline std::string EncodeLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += EncodeDefinitionLine(l);
  return out;
}

// A directory of its own under /tmp, removed with everything in it.
// The image of a .par file on disk; a failed expectation when the file does not decode.
inline ImageBytes DecodedParFile(const std::string& path) {
  const std::string bytes = ReadFile(path);
  ImageBytes image{};
  EXPECT_EQ(DecodeParFile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, image),
            ParDecodeStatus::Ok);
  return image;
}

inline std::string ShippedDirectory() {
  return std::string(TALVENA_BIN_DIR) + "/";
}

class ParamsTest : public ::testing::Test {
 protected:
  TerminalState state;
  RecordingUserInterface ui;
  Parameters params{state, ui};

  // Loads the rows (header added) as the definitions in use; returns the loader's result.
  // Version '6' by default, whose charger model row (24) the short tables do not reach.
  int Define(const std::vector<std::string>& rows, int version = '6') {
    std::vector<std::string> lines{HeaderLine(static_cast<int>(rows.size()))};
    lines.insert(lines.end(), rows.begin(), rows.end());
    state.paramVersion = version;
    return params.LoadParameterDefinitionsFromBytes(EncodeLines(lines), "/opt/t/SET-PAR37.SFR");
  }
  int Raw(int row) const { return params.GetParamUnadjusted(row); }
};

}  // namespace talvena::testing
