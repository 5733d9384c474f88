// Playing a recording back: the simulator's own reading of the file, and the frames it sends
// as the recorded controller, seen through the terminal's side of the line.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "core/Clock.h"
#include "sim/ReplayFile.h"
#include "tests/protocol/FrameExchangeTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/TrendCsv.h"

namespace talvena::testing {
namespace {

constexpr int64_t kStart = 1714521600000;

// The controller of the recording: another version and revision than the simulator plays
// by default, a serial, and the memory bytes the terminal scaled by.
RecordSource RecordedController() {
  RecordSource source;
  source.serial = 4711;
  source.versionCode = '6';
  source.revision = 25;
  source.voltageMultiplicator = 0.75;
  source.chargerMode = 1;
  source.controllerBytes = {{23, 6}, {24, 3}, {26, 1}};
  return source;
}

// Twelve records a fifth of a second apart with a pause of a second, events, and one body
// with its check byte.
std::vector<TrendRecord> Recording() {
  std::vector<TrendRecord> records;
  const RecordSource source = RecordedController();
  for (int k = 0; k < 12; ++k) {
    DiagnosticRecord r = MakeRecord(k % 4, 4);
    r.moduleVoltage = static_cast<uint8_t>(190 + k);
    r.moduleCurrent = static_cast<uint8_t>(k * 9);
    r.maxVoltage = 210;
    r.maxVoltageModule = 2;
    r.temperatureRaw1 = static_cast<uint8_t>(40 + k);  // below zero
    if (k >= 5 && k < 8) {
      r.eventCode = 20;
      r.eventModule = 3;
    }
    std::vector<uint8_t> body = Body(r);
    if (k == 9) {
      uint8_t sum = 0x88;
      for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
      body.push_back(sum);
    }
    const int64_t t = kStart + 200 * k + (k >= 6 ? 1000 : 0);
    records.push_back(MakeTrendRecord(t, source, body.data(), body.size()));
  }
  return records;
}

std::string CsvOf(const std::vector<TrendRecord>& records) {
  std::string text = TrendCsvHeader();
  for (const TrendRecord& r : records) text += FormatTrendCsvLine(r);
  return text;
}

TEST(ReplayFile, ReadsTheTerminalsRecordingOnItsOwn) {
  const std::vector<TrendRecord> records = Recording();
  sim::ReplayFile file;
  std::string error;
  ASSERT_TRUE(sim::ParseReplayText(CsvOf(records), file, &error)) << error;
  ASSERT_EQ(file.frames.size(), records.size());
  EXPECT_EQ(file.skippedLines, 0);
  EXPECT_FALSE(file.truncated);
  for (size_t i = 0; i < records.size(); ++i) {
    const sim::ReplayFrame& f = file.frames[i];
    EXPECT_EQ(f.atMs, records[i].timeMs - kStart) << i;
    EXPECT_EQ(f.body, records[i].raw) << i;
    EXPECT_EQ(f.versionCode, '6');
    EXPECT_EQ(f.revision, 25);
    EXPECT_EQ(f.serial, 4711);
    EXPECT_EQ(f.memory, records[i].controllerBytes);
  }

  // A damaged line is left out, a last line cut short too, and a quoted text with commas
  // does not shift the columns.
  std::vector<TrendRecord> odd = records;
  odd[1].eventText = "a, \"b\", c";
  std::string text = CsvOf(odd);
  const std::string second = FormatTrendCsvLine(odd[2]);
  text.replace(text.find(second), second.size(), "2024-05-01T00:00:00Z,kaputt\r\n");
  text.resize(text.size() - 20);
  ASSERT_TRUE(sim::ParseReplayText(text, file, &error)) << error;
  EXPECT_EQ(file.frames.size(), records.size() - 2);
  EXPECT_EQ(file.frames[1].body, records[1].raw);
  EXPECT_EQ(file.frames[2].body, records[3].raw);
  EXPECT_EQ(file.skippedLines, 1);
  EXPECT_TRUE(file.truncated);

  for (const char* foreign : {"", "a,b,c\n1,2,3\n", "time,version\n"}) {
    EXPECT_FALSE(sim::ParseReplayText(foreign, file, &error)) << foreign;
    EXPECT_FALSE(error.empty());
  }
  TempDir dir;
  EXPECT_FALSE(sim::LoadReplayFile(dir / "missing.csv", file, &error));
  EXPECT_EQ(error, dir / "missing.csv" + ": No such file or directory");
  EXPECT_FALSE(sim::LoadReplayFile(dir.Path(), file, &error));
  EXPECT_EQ(error, dir.Path() + ": not a regular file");
}

class ReplayTest : public SimulatorTest {};

// Played at twice the speed, the terminal receives every recorded body in order, meets the
// recorded controller, and records the same values again.
TEST_F(ReplayTest, TheTerminalSeesWhatWasRecorded) {
  const std::vector<TrendRecord> records = Recording();
  sim::ReplayFile file;
  ASSERT_TRUE(sim::ParseReplayText(CsvOf(records), file, nullptr));
  sim::SimOptions options;
  options.replay = file.frames;
  options.replaySpeed = 2;
  t.state.paramVersion = '6';
  StartSim(options);
  SleepMs(300);
  EXPECT_EQ(sim->ReplayedFrames(), 0);  // nobody asked yet: nothing is lost into the void
  // The terminal's first request starts the replay, as the recorded controller.
  const int64_t started = TickMs();
  EXPECT_EQ(t.fx.RequestVersion(), '6');

  std::vector<std::vector<uint8_t>> bodies;
  const int64_t deadline = TickMs() + 10000;
  while (TickMs() < deadline && bodies.size() < records.size()) {
    t.fx.ReceiveDiagFrames();
    if (t.fx.diagFrameReady) {
      bodies.emplace_back(t.fx.diagRecord, t.fx.diagRecord + t.fx.diagRecordLength);
      t.fx.diagFrameReady = 0;
    }
    SleepMs(5);
  }
  ASSERT_EQ(bodies.size(), records.size());
  EXPECT_EQ(sim->ReplayedFrames(), static_cast<int>(records.size()));
  // Not faster than the recording at twice its pace (3.2 s of records, 1.6 s here).
  EXPECT_GE(TickMs() - started, (records.back().timeMs - kStart) / 2);

  // The recorded controller: version, revision, serial and the bytes the values depend on.
  t.fx.commErrors = 0;
  EXPECT_EQ(t.fx.RequestRevision(), 25);
  const int serial = t.fx.ReadControllerByte(0) * 256 + t.fx.ReadControllerByte(1);
  EXPECT_EQ(serial, 4711);
  std::vector<ControllerByte> memory;
  for (const auto& [address, value] : RecordedController().controllerBytes)
    memory.emplace_back(address, static_cast<uint8_t>(t.fx.ReadControllerByte(address)));
  EXPECT_EQ(memory, RecordedController().controllerBytes);
  EXPECT_EQ(t.fx.commErrors, 0);

  // Recorded again from what came over the line, the values are the same.
  RecordSource seen = RecordedController();
  seen.serial = serial;
  seen.controllerBytes = memory;
  for (size_t i = 0; i < records.size(); ++i) {
    TrendRecord again =
        MakeTrendRecord(records[i].timeMs, seen, bodies[i].data(), bodies[i].size());
    EXPECT_EQ(again, records[i]) << i;
    EXPECT_EQ(FormatTrendCsvLine(again), FormatTrendCsvLine(records[i])) << i;
  }
}

int RunSim(const std::string& arguments, std::string* err) {
  const std::string command =
      std::string(TALVENA_BIN_DIR) + "/talvena-sim " + arguments + " 2>&1 >/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  err->clear();
  while (fgets(buf, sizeof buf, p)) *err += buf;
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReplayCommandLine, RefusesWhatItCannotPlay) {
  TempDir dir;
  std::string err;
  EXPECT_EQ(RunSim("--replay " + dir / "missing.csv", &err), 1);
  EXPECT_EQ(err,
            "talvena-sim: cannot replay " + dir / "missing.csv" + ": No such file or directory\n");
  const std::string notes = dir / "notes.csv";
  WriteFile(notes, "a,b\n", 4);
  EXPECT_EQ(RunSim("--replay " + notes, &err), 1);
  EXPECT_EQ(err,
            "talvena-sim: cannot replay " + notes + ": not a recording of diagnostic records\n");
  EXPECT_EQ(RunSim("--replay " + notes + " --speed 0", &err), 2);
  EXPECT_NE(err.find("--speed takes a number above 0"), std::string::npos);
}

}  // namespace
}  // namespace talvena::testing
