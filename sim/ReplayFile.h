#pragma once
// A recording of diagnostic records, read for playing it back as frames. The simulator reads
// only what a controller would send or hold: the time of each record, the software version
// code, the frame body as recorded, the firmware revision and the memory bytes the terminal
// scaled the records by. It shares no code with the terminal: it is an independent check.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvena::sim {

struct ReplayFrame {
  int64_t atMs = 0;           // since the first record of the file
  int versionCode = 0;        // answer to 'V' while this record plays
  int revision = -1;          // answer to 'R'; -1 when the file does not tell
  int serial = -1;            // memory bytes 0..1 (high first); -1 when the file does not tell
  std::vector<uint8_t> body;  // 14, 16 or 17 bytes
  std::vector<std::pair<uint8_t, uint8_t>> memory;  // (address, value)
};

struct ReplayFile {
  std::vector<ReplayFrame> frames;
  int skippedLines = 0;    // lines that could not be read
  bool truncated = false;  // the last line was cut short
};

// Reads a recording. false with the reason in *error (English, for the simulator's stderr)
// when the file cannot be read or is not a recording, or holds no record.
bool LoadReplayFile(const std::string& path, ReplayFile& out, std::string* error);
bool ParseReplayText(std::string_view text, ReplayFile& out, std::string* error);

}  // namespace talvena::sim
