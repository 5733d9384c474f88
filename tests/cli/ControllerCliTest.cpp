// talvenactl's controller commands end to end: the real talvenactl against the real
// talvena-sim on a pseudo-terminal, in a working directory of their own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "params/DefaultImages.h"
#include "params/ParFile.h"
#include "params/Scaling.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/params/ParamsTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/TrendCsv.h"

// Declared here so that each posix_spawn call below hands the test's own environment to the child
// process.
extern char** environ;

namespace talvena::testing {
namespace {

using Result = ProgramResult;

std::vector<std::string> Lines(const std::string& text) {
  return SplitLines(text);
}

// Splits a line at every tab and keeps empty fields, so "a\t\tb" gives {"a", "", "b"}, a trailing
// tab gives a last empty field, and an empty line gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    // On the last field tab is npos, so the length tab - start wraps to a huge value, and substr
    // clamps it to the rest of the line.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The build supplies TALVENA_BIN_DIR. The slash added here lets the program names below be
// appended straight on.
const std::string kBin = std::string(TALVENA_BIN_DIR) + "/";

// Each test gets a fresh temporary directory and runs with it as the working directory, so
// relative names such as sim.out, TALVENATERM.LOG or TALVENATERM.ini land there. TearDown stops
// any simulator still running, even when an ASSERT ended the test early.
class ControllerCli : public ::testing::Test {
 protected:
  // dir_ already exists when SetUp runs. Because cwd_ is declared after dir_, it is destroyed
  // before the directory it points into.
  void SetUp() override { cwd_ = std::make_unique<ScopedWorkingDir>(dir_.Dir()); }
  void TearDown() override { StopSim(); }

  // Starts talvena-sim with a link "tty" in the working directory.
  void StartSim(std::vector<std::string> options = {}) {
    // argv holds pointers into the strings of words, so words must stay alive until posix_spawn
    // has returned.
    std::vector<std::string> words = {kBin + "talvena-sim", "--link", Link()};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens these relative names in the working directory it inherits, which is the
    // test's temporary directory.
    posix_spawn_file_actions_addopen(&actions, 1, "sim.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "sim.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does not search PATH, so argv[0] must be the full path built from kBin. A failed
    // ASSERT returns from StartSim before the wait below.
    ASSERT_EQ(posix_spawn(&sim_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Polls every 10 ms for up to 200 rounds, about 2 s, until the simulator has created its link.
    // The loop stops as soon as the link appears.
    for (int i = 0; i < 200 && !std::filesystem::is_symlink(Link()); ++i) SleepMs(10);
    ASSERT_TRUE(std::filesystem::is_symlink(Link())) << ReadFile("sim.err");
  }
  void StopSim() {
    // A zero sim_ means no simulator is running. This lets StopSim run from a test and again from
    // TearDown without a second kill.
    if (sim_ <= 0) return;
    kill(sim_, SIGTERM);
    int status = 0;
    // Reaping the child here leaves no zombie. Resetting sim_ allows a later StartSim in the same
    // test.
    waitpid(sim_, &status, 0);
    sim_ = 0;
  }
  // The link sits inside the temporary directory and is addressed by its full path.
  std::string Link() const { return dir_ / "tty"; }

  // Runs talvenactl with `args` (words without quoting needs) in the working directory.
  Result Run(const std::string& args) {
    // Only the binary path is single-quoted, so a bin directory with spaces still works, while
    // args are passed on unchanged.
    return RunInDirectory(dir_.Path(), "'" + kBin + "talvenactl' " + args);
  }
  Result RunOnPort(const std::string& command, const std::string& rest = "") {
    // rest is appended only when it is non-empty. For example, RunOnPort("peek", "0 45") runs
    // "peek --port <dir>/tty 0 45" with no trailing space.
    return Run(command + " --port " + Link() + (rest.empty() ? "" : " " + rest));
  }

  ImageBytes Decoded(const std::string& path) { return DecodedParFile(path); }

  TempDir dir_;
  std::unique_ptr<ScopedWorkingDir> cwd_;
  // The process id of the running simulator, or 0 when none is running.
  pid_t sim_ = 0;
};

TEST_F(ControllerCli, ReadSavesTheSetThatParShowShows) {
  StartSim();
  const Result read = RunOnPort("read", "-o out.par");
  ASSERT_EQ(read.exit, 0) << read.err;
  // The version byte '7' is 0x37, which talvenactl prints as V5. The serial comes from the
  // simulator.
  EXPECT_EQ(read.out, "version: 0x37 (V5)\nserial: 1234\nsaved: out.par\n");
  EXPECT_EQ(read.err, "");
  const ImageBytes image = Decoded(dir_ / "out.par");
  ImageBytes expected = DefaultParameterImage('7');
  // Addresses 0 through 44 inclusive, 45 bytes in all. This is the same span that the write test
  // reads back with peek.
  for (int a = 0; a <= 44; ++a) EXPECT_EQ(image[a], expected[a]) << a;
  EXPECT_EQ(image[kVersionByte], '7');

  const Result shown = Run("par show out.par");
  ASSERT_EQ(shown.exit, 0) << shown.err;
  const std::vector<std::string> lines = Lines(shown.out);
  ASSERT_GT(lines.size(), 20u);
  EXPECT_TRUE(lines[0].starts_with("Seriennummer")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("(1234)")) << lines[0];
  // The read is also logged in the working directory's TALVENATERM.LOG, with tab-separated serial
  // and user fields.
  EXPECT_TRUE(Contains(ReadFile("TALVENATERM.LOG"), "\tSN:1234\tUsn:0 Parameters read\n"));
}

TEST_F(ControllerCli, AWrongCheckByteIsSavedOnlyWithAPinOfLevel5) {
  StartSim({"--wrong-check"});
  // Without a PIN the bad check byte stops the read before anything is saved.
  const Result refused = RunOnPort("read", "-o out.par");
  EXPECT_EQ(refused.exit, 1);
  EXPECT_TRUE(Contains(refused.err, "Falsche Kontrollsumme der Parameter")) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.par"));

  // With the PIN the file is kept, yet the exit stays 1 and the message repeats, so a caller still
  // learns of the bad check byte.
  const Result kept = RunOnPort("read", "-o out.par --pin rovek");
  EXPECT_EQ(kept.exit, 1);
  EXPECT_TRUE(Contains(kept.err, "Falsche Kontrollsumme der Parameter")) << kept.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out.par"));
}

// A read that fails on the parameter block or on the statistics writes no file, and leaves
// one that was there as it was.
TEST_F(ControllerCli, AFailedReadLeavesNoFile) {
  // One address inside the 45-byte block and one beyond it. Each pass starts its own simulator and
  // stops it at the end of the body, so the next StartSim does not find one already running.
  for (const char* cell : {"10", "100"}) {
    SCOPED_TRACE(cell);
    StartSim({"--unstable-cell", cell});
    // The previous pass leaves its "an earlier set" file behind, so it is removed to test the case
    // with no file first.
    std::filesystem::remove(dir_ / "out.par");
    const Result fresh = RunOnPort("read", "-o out.par");
    EXPECT_EQ(fresh.exit, 1);
    EXPECT_EQ(fresh.out, "");
    EXPECT_TRUE(Contains(fresh.err, "Fehler bei der Übertragung")) << fresh.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.par"));

    {
      // The inner scope closes the stream, so the old content is on disk before talvenactl runs.
      std::ofstream old(dir_ / "out.par", std::ios::binary);
      old << "an earlier set";
    }
    const Result over = RunOnPort("read", "-o out.par");
    EXPECT_EQ(over.exit, 1);
    // The unchanged content shows that a failed read neither truncates nor replaces an existing
    // file.
    EXPECT_EQ(ReadFile(dir_ / "out.par"), "an earlier set");
    StopSim();
  }
}

TEST_F(ControllerCli, WriteWithAPinThenPeekShowsTheSet) {
  StartSim();
  ImageBytes image = DefaultParameterImage('7');
  image[0] = 0x22;  // a serial number of its own, which level 5 does not write
  image[1] = 0x33;
  // A value that differs from the factory set, so the write actually changes something.
  image[5] = 3;
  // Seeded bytes keep the encoded file the same on every run.
  const ParFileBytes file = EncodeParFile(image, SeededRandomBytes(5));
  std::string bytes(file.begin(), file.end());
  {
    std::ofstream out(dir_ / "in.par", std::ios::binary);
    out << bytes;
  }
  // PIN 0000 is refused with the level-1 message, and the run stops there.
  const Result level0 = RunOnPort("write", "--pin 0000 in.par");
  EXPECT_EQ(level0.exit, 1);
  EXPECT_TRUE(Contains(level0.err, "needs a PIN of access level 1")) << level0.err;

  const Result written = RunOnPort("write", "--pin rovek in.par");
  ASSERT_EQ(written.exit, 0) << written.err;
  EXPECT_EQ(written.out, "version: 0x37 (V5)\nserial: 1234\nwritten: in.par\n");

  // Reads 45 addresses starting at 0.
  const Result peek = RunOnPort("peek", "0 45");
  ASSERT_EQ(peek.exit, 0) << peek.err;
  std::istringstream hex(peek.out);
  std::vector<int> controller;
  // peek prints whitespace-separated hex words, and each one is parsed with base 16.
  for (std::string word; hex >> word;) controller.push_back(std::stoi(word, nullptr, 16));
  ASSERT_EQ(controller.size(), 45u);
  // The controller keeps its own serial instead of the file's: 1234 >> 8 is 4 and 1234 & 0xFF is
  // 210, which replace the 0x22 and 0x33 that were written.
  image[0] = 1234 >> 8;
  image[1] = 1234 & 0xFF;
  // The expected byte at address 44 is the XOR of bytes 0 through 43, starting from 0xAC, taken
  // over the image with the controller's serial in place.
  uint8_t check = 0xAC;
  for (int a = 0; a < 44; ++a) {
    EXPECT_EQ(controller[static_cast<size_t>(a)], image[a]) << a;
    check ^= image[a];
  }
  EXPECT_EQ(controller[44], check);
}

TEST_F(ControllerCli, AWriteThatTheControllerDoesNotHoldFails) {
  StartSim({"--bad-cell", "10"});
  ImageBytes image = DefaultParameterImage('7');
  // Addresses 10 and 20 both differ from the factory set: 10 is raised by one and 20 has its
  // lowest bit flipped.
  image[10] = static_cast<uint8_t>(image[10] + 1);
  image[20] = static_cast<uint8_t>(image[20] ^ 1);
  const ParFileBytes file = EncodeParFile(image, SeededRandomBytes(5));
  {
    std::ofstream out(dir_ / "in.par", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  const Result written = RunOnPort("write", "--pin rovek in.par");
  EXPECT_EQ(written.exit, 1);
  EXPECT_EQ(written.out, "");
  // Both lines must follow each other exactly: the transfer error, then the notice that the set in
  // the controller is incomplete.
  EXPECT_TRUE(Contains(written.err,
                       "Fehler bei der Übertragung - bitte um Wiederholung\n"
                       "Der Parametersatz im TAL-VENA ist unvollständig.\n"))
      << written.err;

  // The write stopped at the cell: address 20 keeps the controller's value.
  const Result peek = RunOnPort("peek", "10 11");
  // peek from address 10 with count 11 covers addresses 10 through 20, so index 0 is address 10
  // and index 10 is address 20.
  ASSERT_EQ(peek.exit, 0) << peek.err;
  std::istringstream hex(peek.out);
  std::vector<int> controller;
  for (std::string word; hex >> word;) controller.push_back(std::stoi(word, nullptr, 16));
  ASSERT_EQ(controller.size(), 11u);
  // Address 10 holds the sent value with its lowest bit flipped, so it does not hold what was
  // written.
  EXPECT_EQ(controller[0], image[10] ^ 0x01);
  EXPECT_EQ(controller[10], DefaultParameterImage('7')[20]);
}

TEST_F(ControllerCli, EraseLeavesZeroCountersInTheReport) {
  StartSim();
  const Result before = RunOnPort("report");
  ASSERT_EQ(before.exit, 0) << before.err;
  // The simulator starts with 1523 starts, so the later 0 shows the erase took effect.
  EXPECT_TRUE(Contains(before.out, "Nummer der Starts \t1523\n"));

  // PIN 730 is refused with the level-5 message. PIN 5206 is then accepted.
  const Result refused = RunOnPort("erase", "--pin 730");
  EXPECT_EQ(refused.exit, 1);
  EXPECT_TRUE(Contains(refused.err, "needs a PIN of access level 5")) << refused.err;

  const Result erased = RunOnPort("erase", "--pin 5206");
  ASSERT_EQ(erased.exit, 0) << erased.err;
  EXPECT_EQ(erased.out, "serial: 1234\nerased: error counters\n");

  const Result report = RunOnPort("report");
  ASSERT_EQ(report.exit, 0) << report.err;
  const std::vector<std::string> lines = Lines(report.out);
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0], "Kontrollernummer \t1234");
  EXPECT_EQ(lines[1], "Nummer der Starts \t0");
  EXPECT_EQ(lines[2], "Betriebszeit \t\t0d 00:00:00");
  for (int i = 5; i < 20; ++i)
    EXPECT_TRUE(lines[static_cast<size_t>(i)].ends_with(" 0")) << lines[i];
}

TEST_F(ControllerCli, VersionAndRevision) {
  StartSim({"--version-code", "6", "--revision", "21"});
  const Result shown = RunOnPort("version");
  ASSERT_EQ(shown.exit, 0) << shown.err;
  // The code '6' is 0x36, which talvenactl prints as V4.
  EXPECT_EQ(shown.out, "version: 0x36 (V4)\nrevision: 21\n");
  // StartSim overwrites sim_ without stopping anything, so the first simulator has to be stopped
  // first.
  StopSim();

  StartSim({"--silent"});
  const Result silent = RunOnPort("version");
  EXPECT_EQ(silent.exit, 1);
  EXPECT_EQ(silent.out, "");
  EXPECT_TRUE(Contains(silent.err, "no answer to the version request")) << silent.err;
}

TEST_F(ControllerCli, ResetAndMonitor) {
  StartSim({"--frame-ms", "50"});
  const Result reset = RunOnPort("reset");
  EXPECT_EQ(reset.exit, 0) << reset.err;
  EXPECT_EQ(reset.out, "reset: sent\n");

  // With 50 ms frames, three records come quickly. Each one is printed as a line of nine
  // tab-separated fields.
  const Result monitor = RunOnPort("monitor", "--count 3");
  ASSERT_EQ(monitor.exit, 0) << monitor.err;
  const std::vector<std::string> lines = Lines(monitor.out);
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    const std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 9u) << line;
    // The first field must lie in 1..4.
    EXPECT_GE(std::stoi(f[0]), 1);
    EXPECT_LE(std::stoi(f[0]), 4);
    EXPECT_FALSE(f[1].empty());                            // charger model name
    EXPECT_FALSE(f[2].empty());                            // state text
    EXPECT_NE(f[3].find('.'), std::string::npos) << f[3];  // voltage, two decimals
  }
}

// A free function, so it uses EXPECT rather than ASSERT. A failed read is reported, and the
// records received before the failure are still returned.
std::vector<TrendRecord> ReadRecording(const std::string& path) {
  std::vector<TrendRecord> records;
  const TrendCsvReadOutcome outcome =
      ReadTrendCsv(path, [&records](TrendRecord&& r) { records.push_back(std::move(r)); });
  EXPECT_TRUE(outcome.ok()) << path << ": " << outcome.Message();
  return records;
}

// A recording played back by talvena-sim and recorded again by talvenactl gives the same
// values: events, a module error, temperatures below zero, checked bodies, a gap.
TEST_F(ControllerCli, AReplayRecordedAgainEqualsTheOriginal) {
  // What talvenactl records of this controller (serial, revision, the bytes it scales by),
  // for the records made up below.
  StartSim({"--version-code", "6", "--revision", "25", "--modules", "10", "--frame-ms", "50"});
  // A short recording shows what talvenactl stores of this simulated controller. The made-up
  // records below are built from the same source, so they compare equal.
  const Result probe = RunOnPort("monitor", "--count 10 --csv probe.csv");
  ASSERT_EQ(probe.exit, 0) << probe.err;
  EXPECT_TRUE(Contains(probe.err, "10 records recorded in probe.csv")) << probe.err;
  StopSim();
  const std::vector<TrendRecord> probed = ReadRecording(dir_ / "probe.csv");
  ASSERT_EQ(probed.size(), 10u);
  RecordSource source;
  source.serial = probed[0].serial;
  source.versionCode = probed[0].versionCode;
  source.revision = probed[0].revision;
  source.controllerBytes = probed[0].controllerBytes;
  EXPECT_EQ(source.serial, 1234);
  EXPECT_EQ(source.versionCode, '6');
  EXPECT_FALSE(source.controllerBytes.empty());
  // The multiplicator is no column: the charger model's voltage over 12 cells' worth per cell
  // that gives every probed record exactly.
  auto reproduces = [&probed](const RecordSource& s) {
    for (const TrendRecord& r : probed)
      if (MakeTrendRecord(r.timeMs, s, r.raw.data(), r.raw.size()) != r) return false;
    return true;
  };
  bool found = false;
  // Tries every charger model against 1 to 64 cells. The !found checks stop both loops at the
  // first fit; for example, with two cells the multiplicator is the model voltage divided by 24.
  for (int model = 0; model < kChargerModelCount && !found; ++model)
    for (int cells = 1; cells <= 64 && !found; ++cells) {
      source.voltageMultiplicator = ChargerModelVoltage(model) * (1.0 / 12) / cells;
      found = reproduces(source);
    }
  ASSERT_TRUE(found);

  // A fixed start in milliseconds keeps the made-up records the same on every run.
  constexpr int64_t kStart = 1714521600000;
  std::vector<TrendRecord> original;
  for (int k = 0; k < 12; ++k) {
    DiagnosticRecord r = MakeRecord(k % 5, 5);
    // Module values rise with k, so each record differs from the one before it.
    r.moduleVoltage = static_cast<uint8_t>(185 + 3 * k);
    r.moduleCurrent = static_cast<uint8_t>(k * 21);
    r.moduleAhHigh = static_cast<uint8_t>(k);
    r.temperatureRaw1 = static_cast<uint8_t>(30 + 4 * k);  // from -25 °C on
    r.temperatureRaw2 = static_cast<uint8_t>(50 + k);
    r.maxVoltage = 225;
    r.maxVoltageModule = 3;
    // The comma joins both assignments under the one if. Records 4 to 6 carry code 20 on module 2,
    // and record 9 carries code 7 on module 1.
    if (k >= 4 && k < 7) r.eventCode = 20, r.eventModule = 2;
    if (k == 9) r.eventCode = 7, r.eventModule = 1;
    std::vector<uint8_t> body = Body(r);
    // Records 1, 4, 7 and 10 get one more byte: the sum of the body bytes starting from 0x88, kept
    // modulo 256 by the uint8_t cast.
    if (k % 3 == 1) {
      uint8_t sum = 0x88;
      for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
      body.push_back(sum);
    }
    // Records are 200 ms apart. From record 8 on, 1500 ms are added, so 7 is at +1400 and 8 is at
    // +3100, a gap of 1700 ms.
    const int64_t t = kStart + 200 * k + (k >= 8 ? 1500 : 0);
    original.push_back(MakeTrendRecord(t, source, body.data(), body.size()));
  }
  std::string text = TrendCsvHeader();
  for (const TrendRecord& r : original) text += FormatTrendCsvLine(r);
  WriteFile(dir_ / "original.csv", text.data(), text.size());

  // Replays the file just written, at speed 2.
  StartSim({"--replay", dir_ / "original.csv", "--speed", "2"});
  // The 20-second duration bounds the run if fewer than 12 records arrive.
  const Result again = RunOnPort("monitor", "--count 12 --duration 20 --csv again.csv");
  ASSERT_EQ(again.exit, 0) << again.err;
  std::vector<TrendRecord> recorded = ReadRecording(dir_ / "again.csv");
  ASSERT_EQ(recorded.size(), original.size());
  for (size_t i = 0; i < original.size(); ++i) {
    // The recorded times must strictly increase, and the first only has to be above 0.
    EXPECT_GT(recorded[i].timeMs, i == 0 ? 0 : recorded[i - 1].timeMs) << i;
    // The recorded time is the clock of this run, so it is replaced before comparing. The records
    // are compared both as values and as CSV text.
    recorded[i].timeMs = original[i].timeMs;  // when it came, here and now
    EXPECT_EQ(recorded[i], original[i]) << i;
    EXPECT_EQ(FormatTrendCsvLine(recorded[i]), FormatTrendCsvLine(original[i])) << i;
  }
  // The made-up records do hold what the comment above promises.
  auto any = [&original](auto test) { return std::any_of(original.begin(), original.end(), test); };
  EXPECT_TRUE(any([](const TrendRecord& r) { return r.current == 0.0 && r.eventCode == 20; }));
  EXPECT_TRUE(any([](const TrendRecord& r) { return r.batteryTemperature < 0.0; }));
  EXPECT_TRUE(any([](const TrendRecord& r) { return r.raw.size() == 17; }));
}

TEST_F(ControllerCli, ASilentOrOldControllerGivesExit1WithAMessage) {
  StartSim({"--silent"});
  // Taken before the read, so the check below measures the whole wait for an answer.
  const int64_t t0 = TickMs();
  const Result silent = RunOnPort("read", "-o out.par");
  EXPECT_EQ(silent.exit, 1);
  EXPECT_TRUE(Contains(silent.err, "does not answer")) << silent.err;
  EXPECT_EQ(silent.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.par"));
  EXPECT_GE(TickMs() - t0, 1000);  // it gave the controller a few seconds
  // monitor gives up the same way when the controller stays silent, with nothing on stdout.
  const Result monitor = RunOnPort("monitor", "--count 1");
  EXPECT_EQ(monitor.exit, 1);
  EXPECT_TRUE(Contains(monitor.err, "does not answer")) << monitor.err;
  EXPECT_EQ(monitor.out, "");
  StopSim();

  // Version code 3 is reported as V1, which keeps no statistics, so report fails with that exact
  // message.
  StartSim({"--version-code", "3"});
  const Result old = RunOnPort("report");
  EXPECT_EQ(old.exit, 1);
  EXPECT_EQ(old.err, "talvenactl: a V1 controller keeps no statistics\n");

  // The port names a path that does not exist, and the message must name that path.
  const Result missing = Run("reset --port " + (dir_ / "nothing"));
  EXPECT_EQ(missing.exit, 1);
  EXPECT_TRUE(Contains(missing.err, "nicht vorhanden oder besetzt")) << missing.err;
  EXPECT_TRUE(Contains(missing.err, dir_ / "nothing" + " ist nicht vorhanden.")) << missing.err;
}

// monitor rides out a pulled adapter: the simulator stopped and started again at the same link.
TEST_F(ControllerCli, MonitorWaitsForItsPortAndGoesOnWhenItIsBack) {
  StartSim();
  // monitor is spawned directly rather than through Run, because it keeps running until it is
  // signalled. Its output goes to mon.out and mon.err.
  std::string talvenactl = kBin + "talvenactl";
  std::string port = Link();
  // posix_spawn takes non-const char pointers, hence the casts on the literals.
  std::vector<char*> argv = {talvenactl.data(), const_cast<char*>("monitor"),
                             const_cast<char*>("--port"), port.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "mon.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "mon.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t monitor = 0;
  ASSERT_EQ(posix_spawn(&monitor, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Generous waits that end as soon as the output is there.
  auto waitFor = [](const std::function<bool()>& done) {
    // Up to 2000 rounds of 10 ms, about 20 s. The final call returns whether the condition holds
    // after the last sleep.
    for (int i = 0; i < 2000 && !done(); ++i) SleepMs(10);
    return done();
  };
  // Counts the lines written so far, one per record.
  auto records = [] { return Lines(ReadFile("mon.out")).size(); };

  // At least two records must arrive before the simulator is pulled.
  EXPECT_TRUE(waitFor([&] { return records() >= 2; })) << ReadFile("mon.err");
  StopSim();
  const std::string waiting = "Getrennt – warte auf " + Link();
  EXPECT_TRUE(waitFor([&] { return Contains(ReadFile("mon.err"), waiting); }))
      << ReadFile("mon.err");
  // Counted after the disconnect message, so only records that arrive after the restart count
  // towards the next check.
  const size_t before = records();
  StartSim();
  EXPECT_TRUE(waitFor([&] { return Contains(ReadFile("mon.err"), "In Ordnung"); }))
      << ReadFile("mon.err");
  // More than one new record shows that monitor is reading again, not merely reconnected.
  EXPECT_TRUE(waitFor([&] { return records() > before + 1; }));

  // SIGINT ends monitor, which must then exit with 0.
  kill(monitor, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(monitor, &status, 0), monitor);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The whole of stderr must be exactly these three messages, in this order, and nothing else.
  EXPECT_EQ(ReadFile("mon.err"), waiting + "\nAngeschlossen\nIn Ordnung\n");
}

// What each controller command does when the controller fails it, when its input is refused,
// and when it is called wrongly: exit 1 for the first two, 2 for the last, with the reason.
// Success of each is tested above.
TEST_F(ControllerCli, FailuresAndRefusedInputsGiveExit1AndUsageErrorsExit2) {
  StartSim({"--unstable-cell", "100"});  // every reading of address 100 answers another value
  // A one-byte set file, which fails the length check.
  WriteFile(dir_ / "short.par", "x", 1);
  const std::string port = "--port " + Link();
  struct Case {
    std::string args;
    int exit;
    std::string err;  // a part of what stderr says
  };
  const Case cases[] = {
      // The controller fails the command.
      {"peek " + port + " 100", 1, "reading address 100 (0x64) failed: two readings differ"},
      {"erase " + port + " --pin 5206", 1, "Fehler bei der Übertragung - bitte um Wiederholung"},
      {"report " + port, 1, "Fehler bei der Übertragung"},
      // The input is refused.
      {"write " + port + " --pin rovek short.par", 1, "Falsche Dateilänge (nicht 610)"},
      {"write " + port + " --pin rovek missing.par", 1, "kann nicht geöffnet werden"},
      {"erase " + port + " --pin 730", 1, "needs a PIN of access level 5"},
      {"monitor " + port + " --csv nowhere/rec.csv", 1, "Aufzeichnung kann nicht gestartet werden"},
      // Called wrongly.
      {"read " + port, 2, "read needs -o OUT.par"},
      {"read -o out.par", 2, "read needs --port NAME"},
      {"report " + port + " extra", 2, "report takes no further arguments"},
      {"write " + port + " short.par", 2, "write needs --pin PIN"},
      {"write " + port + " --pin rovek", 2, "write needs IN.par"},
      {"erase " + port, 2, "erase needs --pin PIN"},
      {"reset " + port + " extra", 2, "reset takes no further arguments"},
      {"monitor " + port + " --count 0", 2, "--count takes a number of records"},
      {"monitor " + port + " --duration 0", 2, "--duration takes a number of seconds above 0"},
      {"monitor " + port + " --duration 5s", 2, "--duration takes a number of seconds above 0"},
      {"version", 2, "version needs --port NAME"},
      {"peek " + port + " 300", 2, "ADDR must be 0..255"},
      {"peek " + port + " 0 257", 2, "COUNT must be 1..256"},
      {"ports extra", 2, "ports takes no arguments"},
      {"frobnicate", 2, "unknown command 'frobnicate'"},
  };
  // Every case, whether exit 1 or 2, must print nothing to stdout.
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
  // ports and --help need no controller, and both succeed.
  const Result ports = Run("ports");
  EXPECT_EQ(ports.exit, 0) << ports.err;
  EXPECT_EQ(Run("--help").exit, 0);
}

// --- the service history -------------------------------------------------------------------

// The controller commands store into the history the [HISTORY] of the ini names: the default
// SQLite file, or the private MariaDB server.
class ControllerCliHistory : public ControllerCli, public ::testing::WithParamInterface<Engine> {
 protected:
  // SQLite runs with no ini and so uses the default file. For MariaDB the test is skipped if no
  // server is available; otherwise it gets a new database, named in an ini in the working
  // directory where talvenactl reads it.
  void SetUp() override {
    ControllerCli::SetUp();
    if (GetParam() == Engine::SQLite) return;
    MariaDbServer* server = MariaDbServer::Get();
    if (!server) GTEST_SKIP() << MariaDbServer::Why();
    const history::DatabaseLocation location = server->NewDatabase();
    const std::string ini = "[HISTORY]\nDATABASE=" + location.Describe() +
                            "\nPASSWORDFILE=" + location.passwordFile + "\n";
    WriteFile(dir_ / "TALVENATERM.ini", ini.data(), ini.size());
  }

  // The set file of the factory set with one value changed.
  void WriteSetFile(const std::string& name) {
    // Address 5 is set to 3, which the history test later finds in the journal.
    ImageBytes image = DefaultParameterImage('7');
    image[5] = 3;
    const ParFileBytes file = EncodeParFile(image, SeededRandomBytes(5));
    WriteFile(dir_ / name, file.data(), file.size());
  }

  // One column of every line of a history listing.
  std::vector<std::string> Column(const std::string& command, size_t column) {
    const Result r = Run(command);
    EXPECT_EQ(r.exit, 0) << command << "\n" << r.err;
    std::vector<std::string> out;
    for (const std::string& line : Lines(r.out)) {
      const std::vector<std::string> f = Fields(line);
      out.push_back(column < f.size() ? f[column] : "");
    }
    return out;
  }
};
TALVENA_ON_BOTH_ENGINES(ControllerCliHistory);

TEST_P(ControllerCliHistory, ReadWriteAndEraseStoreAsTheTerminalDoes) {
  StartSim();
  WriteSetFile("in.par");
  ASSERT_EQ(RunOnPort("read", "-o a.par").exit, 0);
  const Result written = RunOnPort("write", "--pin rovek in.par");
  ASSERT_EQ(written.exit, 0) << written.err;
  EXPECT_EQ(written.err, "");
  ASSERT_EQ(RunOnPort("erase", "--pin rovek").exit, 0);

  // Newest first. A run holds no earlier read, so the write and the erase read first.
  EXPECT_EQ(Column("history sets 1234", 2),
            (std::vector<std::string>{"after-erase", "before-erase", "as-left", "before-write",
                                      "file", "as-found"}));
  // The two rows from the read without a PIN show 0, and the four from commands run with --pin
  // rovek show 5.
  EXPECT_EQ(Column("history sets 1234", 4),
            (std::vector<std::string>{"5", "5", "5", "5", "0", "0"}));
  // Index 2 of the newest-first list is the as-left set.
  const std::string asLeft = Column("history sets 1234", 0)[2];
  const std::vector<std::string> journal = Column("history journal " + asLeft, 4);
  // Forty-five journal lines, one per address of the written block, each marked ok.
  EXPECT_EQ(journal, std::vector<std::string>(45, "ok"));
  // The sixth journal line holds 3, the value WriteSetFile put at address 5.
  EXPECT_EQ(Column("history journal " + asLeft, 1)[5], "3");
  // Four events are listed, newest first: the read and its save, then the load and the write.
  EXPECT_EQ(Column("history events --serial 1234", 6),
            (std::vector<std::string>{"Parameters read", "Parameter saved:a.par",
                                      "Parameter loaded:in.par", "Parameters written: in.par"}));
}

TEST_F(ControllerCli, NoSnapshotLeavesOutTheReadBeforeAWriteOrAnErase) {
  StartSim();
  ImageBytes image = DefaultParameterImage('7');
  image[5] = 3;
  const ParFileBytes file = EncodeParFile(image, SeededRandomBytes(5));
  WriteFile(dir_ / "in.par", file.data(), file.size());
  // This fixture has no history parameter, so it uses the default history.
  ASSERT_EQ(RunOnPort("write", "--pin rovek --no-snapshot in.par").exit, 0);
  ASSERT_EQ(RunOnPort("erase", "--pin rovek --no-snapshot").exit, 0);
  const Result sets = Run("history sets 1234");
  ASSERT_EQ(sets.exit, 0) << sets.err;
  std::vector<std::string> kinds;
  for (const std::string& line : Lines(sets.out)) kinds.push_back(Fields(line)[2]);
  // Without snapshots, the before-write and before-erase reads are not stored.
  EXPECT_EQ(kinds, (std::vector<std::string>{"after-erase", "as-left"}));

  // --no-history stores nothing at all.
  ASSERT_EQ(RunOnPort("read", "-o a.par --no-history").exit, 0);
  // The count stays at two, so the read with --no-history added no rows.
  EXPECT_EQ(Lines(Run("history sets 1234").out).size(), 2u);
}

// With CONFIRM=1 a console cannot ask: the commands that change the controller print what
// they would change and run only with --yes; the answer is on record either way.
TEST_F(ControllerCli, WithConfirmTheChangingCommandsRunOnlyWithYes) {
  StartSim();
  // CONFIRM=1 with no database line, so the default history still records the answers.
  const std::string ini = "[HISTORY]\nCONFIRM=1\n";
  WriteFile(dir_ / "TALVENATERM.ini", ini.data(), ini.size());
  ImageBytes image = DefaultParameterImage('7');
  // Exactly two addresses differ, which the arrow count below relies on.
  image[10] = static_cast<uint8_t>(image[10] + 1);
  image[20] = static_cast<uint8_t>(image[20] ^ 1);
  const ParFileBytes file = EncodeParFile(image, SeededRandomBytes(5));
  WriteFile(dir_ / "in.par", file.data(), file.size());
  // A copy of addresses 0 through 254, taken so that each refused command can be shown to leave
  // the controller untouched.
  const std::string before = RunOnPort("peek", "0 255").out;

  struct Case {
    const char* command;
    const char* rest;
    const char* listed;  // the head of what it prints before it asks
    const char* done;    // stdout once run with --yes
  };
  const Case cases[] = {
      {"write", "--pin rovek in.par", "Beim Schreiben ändert sich im TAL-VENA:\n",
       "written: in.par\n"},
      {"erase", "--pin rovek", "Das Löschen setzt im TAL-VENA auf 0:\n",
       "erased: error counters\n"},
      {"reset", "", "Der TAL-VENA startet neu.\n", "reset: sent\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Result refused = RunOnPort(c.command, c.rest);
    EXPECT_EQ(refused.exit, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(Contains(refused.err, c.listed)) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "CONFIRM=1 asks first; --yes answers Ja")) << refused.err;
    // Reset changes no memory either way, but the same check applies to all three commands.
    EXPECT_EQ(RunOnPort("peek", "0 255").out, before);
  }
  // The write lists exactly the two rows that change.
  const Result write = RunOnPort("write", "--pin rovek in.par");
  size_t arrows = 0;
  // Each line containing an arrow adds 1, through the bool-to-size_t conversion.
  for (const std::string& line : Lines(write.err)) arrows += Contains(line, " → ");
  EXPECT_EQ(arrows, 2u) << write.err;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The commands run in the order write, erase, reset, each with --yes appended.
    const Result done = RunOnPort(c.command, std::string(c.rest) + " --yes");
    EXPECT_EQ(done.exit, 0) << done.err;
    EXPECT_TRUE(Contains(done.out, c.done)) << done.out;
  }
  const Result events = Run("history events");
  for (const char* text :
       {"Schreiben nicht bestätigt", "Löschen nicht bestätigt", "Reset nicht bestätigt",
        "Schreiben bestätigt", "Löschen bestätigt", "Reset bestätigt"})
    EXPECT_TRUE(Contains(events.out, std::string("\t") + text + "\n")) << text;
}

// A run that cannot reach the database succeeds and spools; the next run that reaches it
// delivers the spool first. When the spool cannot take the records either, the run says how
// many are lost and fails, though its own work was done.
TEST_F(ControllerCli, AnUnreachableDatabaseSpoolsAndAFullSpoolFailsTheRun) {
  StartSim();
  // The socket named here does not exist in the temporary directory, so every connection attempt
  // fails.
  const std::string away =
      "--database 'mysql://service@localhost/talvena?socket=" + (dir_ / "kein.sock") + "'";
  // The read itself succeeds and saves a.par; only the history fails, and its records are spooled.
  const Result spooled = RunOnPort("read", "-o a.par " + away);
  EXPECT_EQ(spooled.exit, 0) << spooled.err;
  EXPECT_EQ(spooled.out, "version: 0x37 (V5)\nserial: 1234\nsaved: a.par\n");
  EXPECT_TRUE(Contains(spooled.err, "talvenactl: Verlauf nicht gespeichert: ")) << spooled.err;
  // The one read leaves four records in the spool.
  EXPECT_EQ(Lines(ReadFile(dir_ / "TALVENATERM.spool")).size(), 4u);

  // This run can reach the default history, so it delivers the spool first and then lists the two
  // sets.
  const Result delivered = Run("history sets 1234");
  ASSERT_EQ(delivered.exit, 0) << delivered.err;
  EXPECT_EQ(Lines(delivered.out).size(), 2u);  // the as-found and the file
  // After delivery the spool is either gone or empty.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "TALVENATERM.spool") &&
               !ReadFile(dir_ / "TALVENATERM.spool").empty());

  std::filesystem::remove(dir_ / "TALVENATERM.spool");
  // A directory at the spool's path means no record can be appended to it.
  std::filesystem::create_directory(dir_ / "TALVENATERM.spool");
  const Result lost = RunOnPort("read", "-o b.par " + away);
  EXPECT_EQ(lost.exit, 1);
  EXPECT_TRUE(Contains(lost.err, "talvenactl: 4 history records neither stored nor spooled"))
      << lost.err;
  // The read itself was done and b.par is saved, although the run exits with 1.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "b.par"));
}

}  // namespace
}  // namespace talvena::testing
