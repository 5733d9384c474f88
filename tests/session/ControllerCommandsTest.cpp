// The Tools commands against the simulated controller: read, write, erase and reset, with
// what each returned, what it showed, and what went over the line taken from the simulator's
// transcript.

#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "diag/StatusReport.h"
#include "tests/session/TerminalTestSupport.h"

namespace talvena::testing {
namespace {

// Each expected message text starts with a newline, and Texts() is compared against these strings
// exactly, so a change in wording or in the leading newline breaks the comparisons.
constexpr const char* kTransferError = "\nFehler bei der Übertragung";
constexpr const char* kTransferRetry = "\nFehler bei der Übertragung - bitte um Wiederholung";
constexpr const char* kCheckError = "\nFalsche Kontrollsumme der Parameter";

// Adds two helpers to TerminalTest: one starts the simulator and connects, and the other returns
// only the message texts the UI recorded.
class ControllerCommandsTest : public TerminalTest {
 protected:
  // Starts the simulator with the given options and requires a connection. It then empties the
  // transcript and the recorded messages, calls and beeps, so that each test's requests, texts and
  // beep count come only from the command it runs. Without this, the connection's own traffic
  // would show up in Requests().
  void Connected(sim::SimOptions options) {
    StartSim(options);
    ASSERT_TRUE(Connect());
    sim->ClearTranscript();
    ui.messages.clear();
    ui.calls.clear();
    ui.beeps = 0;
  }

  std::vector<std::string> Texts() const { return ui.MessageTexts(); }
};

// --- read ------------------------------------------------------------------------------------

class ReadTest : public ControllerCommandsTest, public ::testing::WithParamInterface<int> {};

// Runs once per controller version. Range(a, b, k) lists each address from a to b inclusive k
// times; the serial-number reads elsewhere confirm this, since Range(0, 1, 2) stands for 0, 0, 1,
// 1. The parameter block of n + 1 bytes is therefore read address by address, each address twice.
TEST_P(ReadTest, ReadsTheBlockTwiceByteByByteAndTheStatisticsOf6And7) {
  const int version = GetParam();
  Connected(Quiet(version));
  const Memory memory = sim->Memory();
  const int n = ParamBlockLength(version);
  // Taken before the command, so the wake-up stamp and the pause after it can be measured from
  // here.
  const int64_t t0 = TickUs();
  const ReadOutcome read = t->controller.Readdatafromcontroller1Click();

  const std::vector<Request> r = Requests();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].kind, Request::Zero);
  // The pause after the wake-up byte: the first read cannot reach the controller earlier.
  EXPECT_GE(r[1].us - t0, 64000);
  // From version '6' on, the statistics at 64 to 210 follow the block, also read twice each. Those
  // are the 147 bytes that ImageMatches checks from address 64.
  std::vector<int> expected = Range(0, n, 2);
  if (version >= '6') expected = Concat(expected, Range(64, 210, 2));
  EXPECT_TRUE(ReadsInOrder(r, expected, 1));
  // The request count is pinned down only when a single wake-up was sent: one wake-up plus the
  // expected reads. If more wake-ups were sent, the total is left unchecked.
  if (CountKind(r, Request::Zero) == 1) {
    EXPECT_EQ(static_cast<int>(r.size()), 1 + static_cast<int>(expected.size()));
  }
  // The wake-up is stamped after t0, so it belongs to this command and not to the connection.
  EXPECT_GT(r[0].us, t0);

  const ParameterImage& image = t->image;
  EXPECT_EQ(read.result, ReadOutcome::Result::Ok);
  EXPECT_TRUE(read.loaded);
  EXPECT_EQ(read.version, version);
  EXPECT_TRUE(read.parameters.ok);
  EXPECT_EQ(static_cast<int>(read.parameters.bytes.size()), n + 1);
  EXPECT_EQ(read.statistics.has_value(), version >= '6');
  EXPECT_FALSE(read.StatisticsFailed());
  EXPECT_EQ(read.image, image.bytes);
  EXPECT_EQ(read.serialNumber, kDefaultSerialNumber);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(image.paramsLoaded, 1);
  EXPECT_EQ(image.paramsModified, 0);
  EXPECT_EQ(image.imageVersion, version);
  EXPECT_EQ(image[kVersionByte], version);
  EXPECT_EQ(image.serialNumber, kDefaultSerialNumber);
  EXPECT_TRUE(ImageMatches(memory, 0, n + 1));
  EXPECT_EQ(ui.page, Page::Parameters);
  EXPECT_EQ(LogText(), "01.02.2024 10:00:00 \tSN:1234\tUsn:0 Parameters read\n");
  EXPECT_EQ(t->state.openDialogFileName, "Untitled");
  // The title subtracts 50 from the version character. For example, '7' is 55 and shows as V5, and
  // '3' is 51 and shows as V1.
  EXPECT_EQ(Title(),
            "TAL-VENA V" + std::to_string(version - 50) + " Rev 17  Diagnostik-[Untitled]");
  if (version >= '6') {
    EXPECT_TRUE(ImageMatches(memory, 64, 147));
    ASSERT_FALSE(t->statusReport.empty());
    EXPECT_EQ(t->statusReport[0], "Kontrollernummer \t1234");
    EXPECT_EQ(t->statusReport[1], "Nummer der Starts \t1523");
  }

  // The simulator's set lies within the limits of the definitions of its version.
  const DefinitionTable& table = t->definitions;
  // Values of types 'V' and 'W' come out of ToDisplayValue scaled by the multiplier m. Dividing by
  // m brings them back to the scale of the definition limits. The 1e-4 margin absorbs
  // floating-point rounding at the bounds.
  const double m = t->imageScale.voltageMultiplicator;
  for (int row = 0; row < table.rowCount; ++row) {
    const ParameterDefinition& d = table.Row(row);
    // Rows of type '-' are skipped, so no limits are checked for them.
    if (d.type == '-') continue;
    double value = ToDisplayValue(table, image.bytes, version, m, row);
    if (d.UpperType() == 'V' || d.UpperType() == 'W') value /= m;
    EXPECT_GE(value, d.minimum - 1e-4) << "row " << row << " " << d.text;
    EXPECT_LE(value, d.maximum + 1e-4) << "row " << row << " " << d.text;
  }
}

// The name generator turns each version character into a test name such as V3 or V7.
INSTANTIATE_TEST_SUITE_P(Versions, ReadTest, ::testing::Values('3', '4', '5', '6', '7'),
                         [](const auto& info) { return std::string("V") + char(info.param); });

// One connection serves both levels. Every pass clears the messages, the beeps and the log file so
// that it sees only its own read. Only at level 5 is the set with the wrong check byte kept as
// loaded, and the two levels log different texts.
TEST_F(ControllerCommandsTest, AWrongCheckByteIsKeptOnlyFromLevel5) {
  const struct {
    int level;
    int loaded;
    const char* log;
  } kCases[] = {{0, 0, "Parameters read (failed)"}, {5, 1, "Parameters read (check byte wrong)"}};
  sim::SimOptions o = Quiet('7');
  o.wrongCheck = true;
  Connected(o);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    Unlock(c.level);
    ui.messages.clear();
    ui.beeps = 0;
    // Deleting the log file leaves LogText() holding only the line this read writes.
    std::remove("TALVENATERM.LOG");
    const ReadOutcome read = t->controller.Readdatafromcontroller1Click();
    EXPECT_EQ(read.result, ReadOutcome::Result::CheckByteWrong);
    EXPECT_EQ(read.loaded, c.loaded == 1);
    EXPECT_EQ(t->image.paramsLoaded, c.loaded);
    EXPECT_EQ(Texts(), std::vector<std::string>{kCheckError});
    EXPECT_EQ(ui.messages[0].caption, "");
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(ui.page, Page::Diagnostics);
    EXPECT_EQ(LogText(), std::string("01.02.2024 10:00:00 \tSN:1234\tUsn:0 ") + c.log + "\n");
    // The statistics are read whatever became of the parameters.
    EXPECT_TRUE(ImageMatches(sim->Memory(), 64, 147));
  }
}

// A silent controller fails at the first address, so no parameter bytes come back. The statistics
// read fails too.
TEST_F(ControllerCommandsTest, AFailedReadLoadsNothing) {
  Connected(Quiet('7'));
  sim->SetSilent(true);
  const ReadOutcome read = t->controller.Readdatafromcontroller1Click();
  EXPECT_EQ(read.result, ReadOutcome::Result::TransferFailed);
  EXPECT_FALSE(read.loaded);
  EXPECT_EQ(read.parameters.failedAddress, 0);
  EXPECT_TRUE(read.parameters.bytes.empty());
  EXPECT_TRUE(read.StatisticsFailed());
  EXPECT_EQ(t->image.paramsLoaded, 0);
  // Once for the parameters (with a beep), once for the statistics.
  EXPECT_EQ(Texts(), (std::vector<std::string>{kTransferError, kTransferError}));
  // Two error texts appear but only one beep sounds, the one for the parameters.
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_EQ(ui.page, Page::Diagnostics);
  EXPECT_EQ(LogText(), "01.02.2024 10:00:00 \tSN:0\tUsn:0 Parameters read (failed)\n");
  // After the failure, the progress bar is hidden and the timer runs again.
  EXPECT_FALSE(ui.progressVisible);
  EXPECT_TRUE(ui.timerEnabled);
}

// --- write -----------------------------------------------------------------------------------

TEST_F(ControllerCommandsTest, WriteKeepsTheSerialNumberBelowLevel100AndWritesItAt100) {
  using Serial = WriteOutcome::SerialAction;
  // Below level 100 the controller's own serial 1234 is kept. At level 100 the loaded set's 4321
  // is written.
  const struct {
    int level;
    int serialAfter;
    Serial action;
  } kCases[] = {{1, 1234, Serial::ControllerKept},
                {99, 1234, Serial::ControllerKept},
                {100, 4321, Serial::ImageWritten}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    // Every pass ends by closing the port and stopping the simulator, so each case starts with a
    // new terminal and a new simulator.
    NewTerminal();
    Connected(Quiet('7'));
    LoadSet('7', 4321);
    Unlock(c.level);
    std::remove("TALVENATERM.LOG");
    const WriteOutcome written = t->controller.Writedatatocontroller1Click();
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(written.result, WriteOutcome::Result::Verified);
    EXPECT_TRUE(written.Written());
    EXPECT_EQ(written.serial, c.action);
    EXPECT_EQ(written.serialNumber, c.serialAfter);
    EXPECT_EQ(written.deviceVersion, '7');
    EXPECT_FALSE(written.addressZeroRewritten);

    const Memory memory = sim->Memory();
    EXPECT_EQ(memory[0] * 256 + memory[1], c.serialAfter);
    // The expected image is the loaded set with the serial's high byte at address 0 and its low
    // byte at address 1. For example, 1234 is 0x04D2, giving bytes 0x04 and 0xD2, and 4321 gives
    // 0x10 and 0xE1. The check byte is then recomputed over the changed image.
    ParameterImage expected = t->image;
    expected[0] = static_cast<uint8_t>(c.serialAfter >> 8);
    expected[1] = static_cast<uint8_t>(c.serialAfter);
    StoreBlockCheck(expected);
    for (int a = 0; a <= 44; ++a) EXPECT_EQ(memory[static_cast<size_t>(a)], expected[a]) << a;
    EXPECT_TRUE(ImageMatches(memory, 0, 45));  // the image took the controller's serial
    EXPECT_TRUE(MirrorMatches(memory, 0, 45));
    // The journal: every address once, written once, read back as written.
    ASSERT_EQ(written.journal.size(), 45u);
    // The journal holds one step per address in order. Each step has the value written once and
    // read back equal, and is marked verified.
    for (int a = 0; a <= 44; ++a)
      EXPECT_EQ(written.journal[static_cast<size_t>(a)],
                (WriteStep{a, expected[a], 1, expected[a], true}))
          << a;

    // Wake-up, version, [serial read], prologue, every byte written and read back, epilogue.
    const std::vector<Request> r = Requests();
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[0].kind, Request::Zero);
    EXPECT_EQ(r[1].kind, Request::Version);
    // Below level 100 the serial is read first: requests 2 to 5 read addresses 0, 0, 1, 1. The
    // prologue then sits at index 6; at level 100 it sits at index 2.
    size_t i = 2;
    if (c.level < 100) {
      EXPECT_EQ(ReadAddresses({r.begin() + 2, r.begin() + 6}), (std::vector<int>{0, 0, 1, 1}));
      i = 6;
    }
    // The raw request 0x89 is the prologue named above.
    ASSERT_EQ(r[i].kind, Request::Raw);
    EXPECT_EQ(r[i].value, 0x89);
    ++i;
    // Each address takes two requests: a write whose check is the address XOR the value, then a
    // read of the same address. For example, address 3 with value 0x10 gives check 0x13.
    for (int a = 0; a <= 44; ++a, i += 2) {
      ASSERT_LT(i + 1, r.size());
      EXPECT_EQ(r[i].kind, Request::Write);
      EXPECT_EQ(r[i].address, a);
      EXPECT_EQ(r[i].value, expected[a]);
      EXPECT_EQ(r[i].check, a ^ expected[a]);
      EXPECT_EQ(r[i + 1].kind, Request::Read);
      EXPECT_EQ(r[i + 1].address, a);
      EXPECT_GE(r[i + 1].us - r[i].us, 2000);  // the pause before the read-back
    }
    // Address 0 is read once more before the epilogue closes the run.
    ASSERT_EQ(r.size(), i + 3);
    // Exactly three requests follow the last read-back: two reads of address 0, then the epilogue.
    EXPECT_EQ(ReadAddresses({r.begin() + static_cast<long>(i), r.end()}), (std::vector<int>{0, 0}));
    EXPECT_EQ(r.back().kind, Request::Raw);
    EXPECT_EQ(r.back().value, 0x88);
    // A count of 45 writes means that no address was written twice.
    EXPECT_EQ(CountKind(r, Request::Write), 45);
    EXPECT_EQ(LogText(), "01.02.2024 10:00:00 \tSN:" + std::to_string(c.serialAfter) +
                             "\tUsn:0 Parameters written: set.par\n");
    t->port.ClosePort();
    sim->Stop();
  }
}

// A controller of another version, confirmed by a second answer, is named in the caption; one
// that does not answer is no other version: the transfer failed.
TEST_F(ControllerCommandsTest, AWriteToAnotherVersionWritesNothing) {
  // The mismatch case names both versions in the caption, each shown as character minus 50: '7'
  // gives V5 and '6' gives V4. It counts two version requests, the answer and its confirmation.
  // The silent case has no device version (0) and an empty caption.
  const struct {
    int imageVersion;
    bool silent;
    const char* caption;
    int versionRequests;
    WriteOutcome::Result result;
    int deviceVersion;
  } kCases[] = {
      {'6', false, "Device V5 Parameter V4", 2, WriteOutcome::Result::VersionMismatch, '7'},
      {'7', true, "", 6, WriteOutcome::Result::NoVersionAnswer, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.imageVersion);
    NewTerminal();
    Connected(Quiet('7'));
    const Memory before = sim->Memory();
    LoadSet(c.imageVersion, 4321);
    Unlock(5);
    // Silence starts only after the set is loaded and unlocked, so only the write command meets
    // it.
    if (c.silent) sim->SetSilent(true);
    const WriteOutcome written = t->controller.Writedatatocontroller1Click();
    EXPECT_EQ(written.result, c.result);
    EXPECT_EQ(written.deviceVersion, c.deviceVersion);
    EXPECT_EQ(written.imageVersion, c.imageVersion);
    EXPECT_FALSE(written.Written());
    EXPECT_TRUE(written.journal.empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, kTransferError);
    EXPECT_EQ(ui.messages[0].caption, c.caption);
    const std::vector<Request> r = Requests();
    // The silent controller's requests cannot be told apart: each is followed by 00 00 00.
    if (!c.silent) {
      EXPECT_EQ(CountKind(r, Request::Version), c.versionRequests);
    }
    EXPECT_EQ(CountKind(r, Request::Write), 0);
    EXPECT_EQ(CountKind(r, Request::Raw), 0);
    // Neither case changes any byte of the controller's memory.
    EXPECT_EQ(sim->Memory(), before);
    t->port.ClosePort();
    sim->Stop();
  }
}

TEST_F(ControllerCommandsTest, AVersionAnswerLostOnTheLineIsAskedAgain) {
  Connected(Quiet('7'));
  LoadSet('7', 4321);
  Unlock(5);
  // DropEchoes(0x56, 1) loses the echo of the first version request, and the command must still
  // end verified.
  sim->DropEchoes(0x56, 1);  // the first version request fails on the line
  EXPECT_EQ(t->controller.Writedatatocontroller1Click().result, WriteOutcome::Result::Verified);
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(ImageMatches(sim->Memory(), 0, 45));
  // The failed request, then two agreeing answers (more when the machine stalls a transfer).
  EXPECT_GE(CountKind(Requests(), Request::Version), 3);
}

TEST_F(ControllerCommandsTest, AFailedSerialNumberReadStopsTheWrite) {
  Connected(Quiet('7'));
  const Memory before = sim->Memory();
  LoadSet('7', 4321);
  Unlock(5);
  // SetSilentAfter(2) mutes the controller just before the serial-number read.
  sim->SetSilentAfter(2);  // hears the wake-up byte and the version request, then nothing
  const WriteOutcome written = t->controller.Writedatatocontroller1Click();
  EXPECT_EQ(written.result, WriteOutcome::Result::SerialReadFailed);
  EXPECT_TRUE(written.journal.empty());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, kTransferError);
  EXPECT_EQ(ui.messages[0].caption, "");
  EXPECT_EQ(sim->Memory(), before);
  const Bytes received = sim->Received();
  // Neither a 0x42 byte, the first byte of a write frame, nor a 0x08 byte reached the controller.
  EXPECT_EQ(std::count(received.begin(), received.end(), 0x42), 0);
  EXPECT_EQ(std::count(received.begin(), received.end(), 0x08), 0);
  // The image keeps its own serial number.
  EXPECT_EQ(t->image.SerialFromBytes(), 4321);
}

// SetBadCell makes the simulator keep the value with its lowest bit flipped. The read-back at
// address 10 therefore differs by 0x01, and the write stops at that address.
TEST_F(ControllerCommandsTest, AReadBackOfAnotherValueStopsTheWriteThere) {
  // The cell at 10 answers the write request cleanly but keeps another value.
  constexpr int kBadCell = 10;
  Connected(Quiet('7'));
  const Memory before = sim->Memory();
  LoadSet('7', 4321);
  Unlock(5);
  sim->SetBadCell(kBadCell);
  const WriteOutcome outcome = t->controller.Writedatatocontroller1Click();

  EXPECT_EQ(Texts(), std::vector<std::string>{kTransferRetry});
  EXPECT_NE(t->link.commErrors, 0);
  EXPECT_EQ(outcome.result, WriteOutcome::Result::Failed);
  EXPECT_EQ(outcome.failedAddress, kBadCell);
  ASSERT_GE(outcome.journal.size(), static_cast<size_t>(kBadCell + 1));
  const WriteStep& bad = outcome.journal[kBadCell];
  EXPECT_EQ(bad.address, kBadCell);
  EXPECT_FALSE(bad.verified);
  EXPECT_EQ(bad.readBack, t->image[kBadCell] ^ 0x01);
  // Every address before the bad cell was verified.
  for (int a = 0; a < kBadCell; ++a) EXPECT_TRUE(outcome.journal[static_cast<size_t>(a)].verified);
  const std::vector<Request> r = Requests();
  std::set<int> written;
  for (const Request& q : r)
    if (q.kind == Request::Write) written.insert(q.address);
  std::set<int> expected;
  for (int a = 0; a <= kBadCell; ++a) expected.insert(a);
  EXPECT_EQ(written, expected);  // up to the bad cell, nothing after it
  const Memory after = sim->Memory();
  EXPECT_EQ(after[kBadCell], t->image[kBadCell] ^ 0x01);
  // Addresses after the bad cell keep the values they had before the command.
  for (int a = kBadCell + 1; a < 256; ++a)
    EXPECT_EQ(after[static_cast<size_t>(a)], before[static_cast<size_t>(a)]) << a;
  // The run is closed and logged as every write is.
  EXPECT_EQ(r.back().kind, Request::Raw);
  EXPECT_EQ(r.back().value, 0x88);
  // The log shows serial 1234, because at level 5 the controller's serial number is kept.
  EXPECT_EQ(LogText(), "01.02.2024 10:00:00 \tSN:1234\tUsn:0 Parameters written: set.par\n");
}

TEST_F(ControllerCommandsTest, AZeroCompletedWriteFrameCannotCostTheSerialNumber) {
  // The echo of one write request is lost; the three zero bytes after the failed attempt
  // complete it on the controller as "write 0 to address 0".
  Connected(Quiet('7'));
  LoadSet('7', 4321);
  Unlock(5);
  // The third argument of DropEchoes is passed through as given. The lost echo makes the
  // controller write 0 to address 0, as described above.
  sim->DropEchoes(0x42, 1, 20);
  const WriteOutcome written = t->controller.Writedatatocontroller1Click();
  EXPECT_EQ(written.result, WriteOutcome::Result::Verified);
  // The command notices this: its journal ends with a verified rewrite of address 0, and the
  // serial read from memory is again 1234.
  EXPECT_TRUE(written.addressZeroRewritten);
  ASSERT_FALSE(written.journal.empty());
  EXPECT_EQ(written.journal.back().address, 0);
  EXPECT_TRUE(written.journal.back().verified);
  EXPECT_TRUE(Texts().empty());
  const Memory memory = sim->Memory();
  EXPECT_EQ(memory[0] * 256 + memory[1], 1234);
  EXPECT_TRUE(ImageMatches(memory, 0, 45));
}

// Revision 14 is the last paced revision, and 15 the first unpaced one.
TEST_F(ControllerCommandsTest, WriteFramesArePacedUpToRevision14) {
  const struct {
    int revision;
    bool paced;
  } kCases[] = {{14, true}, {15, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.revision);
    sim::SimOptions o = Quiet('7');
    o.revision = c.revision;
    NewTerminal();
    Connected(o);
    ASSERT_EQ(t->state.controllerRevision, c.revision);
    t->image[40] = 0x11;
    t->image[41] = 0x22;
    t->link.commErrors = 0;
    // Only addresses 40 and 41 are written, which gives exactly two write frames to time.
    EXPECT_TRUE(t->ops.WriteImageRange(t->image.bytes, 40, 2, "Schreiben").ok);
    EXPECT_EQ(t->link.commErrors, 0);
    EXPECT_EQ(sim->MemoryByte(40), 0x11);
    EXPECT_EQ(sim->MemoryByte(41), 0x22);

    // Time stamps of the bytes of each write frame.
    std::vector<std::vector<int64_t>> frames;
    const auto w = sim->Transcript();
    // A frame starts at a 0x42 from the terminal; its first four terminal bytes are stamped.
    // Skipping seven entries, plus the loop's own step, passes over eight entries: the four bytes
    // and their four echoes. This also keeps a value or check byte of 0x42 from being taken as a
    // new frame.
    for (size_t i = 0; i < w.size(); ++i) {
      if (!w[i].fromTerminal || w[i].byte != 0x42) continue;
      std::vector<int64_t> stamps;
      for (size_t k = i; k < w.size() && stamps.size() < 4; ++k)
        if (w[k].fromTerminal) stamps.push_back(w[k].us);
      frames.push_back(stamps);
      i += 7;  // past the frame and its echoes
    }
    ASSERT_EQ(frames.size(), 2u);
    // A stamp is taken when the controller reads a byte, before it echoes it, so byte 0 is
    // stamped before byte 1 is sent, and bytes 1 to 3 go out 60 ms apart: however late the
    // stamps, a paced frame spans at least 120 ms. The exact pacing, and that an unpaced byte
    // follows its echo at once, are checked on virtual time (FrameExchangeTest).
    for (const auto& f : frames) {
      ASSERT_EQ(f.size(), 4u);
      if (c.paced) {
        // The threshold is 120000 µs, the 120 ms bound explained above.
        EXPECT_GE(f[3] - f[0], 120000);
      }
    }
    t->port.ClosePort();
    sim->Stop();
  }
}

// --- erase -----------------------------------------------------------------------------------

TEST_F(ControllerCommandsTest, EraseWritesOnlyTheCountersThatAreNotZero) {
  Connected(Quiet('7'));
  Memory memory = sim->Memory();
  // The counters 64 to 254 are zeroed except six, each set to its own address and so non-zero.
  // Only those six may be written.
  for (int a = 64; a <= 254; ++a) memory[static_cast<size_t>(a)] = 0;
  const std::vector<int> nonZero = {64, 67, 100, 131, 210, 254};
  for (int a : nonZero) memory[static_cast<size_t>(a)] = static_cast<uint8_t>(a);
  sim->SetMemory(memory);
  Unlock(5);
  const EraseOutcome erased = t->controller.Eraseerrorcounters1Click();

  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(erased.result, EraseOutcome::Result::Erased);
  EXPECT_EQ(erased.serialNumber, 1234);
  EXPECT_EQ(erased.counters.retries, 0);
  ASSERT_TRUE(erased.serialGuard.has_value());
  EXPECT_FALSE(erased.serialGuard->rewritten);
  EXPECT_EQ(erased.serialGuard->highByteRead, 1234 >> 8);
  const Memory after = sim->Memory();
  for (int a = 64; a <= 254; ++a) EXPECT_EQ(after[static_cast<size_t>(a)], 0) << a;
  for (int a = 0; a < 64; ++a)
    EXPECT_EQ(after[static_cast<size_t>(a)], memory[static_cast<size_t>(a)]);
  const std::vector<Request> r = Requests();
  std::vector<int> written;
  for (const Request& q : r)
    if (q.kind == Request::Write) {
      written.push_back(q.address);
      EXPECT_EQ(q.value, 0);
      // Writing value 0 makes the check equal to the address, since address XOR 0 is the address.
      EXPECT_EQ(q.check, q.address);
    }
  EXPECT_EQ(written, nonZero);
  // Serial number, then each counter read twice (and twice more after its write), then the
  // serial guard's reading of address 0.
  std::vector<int> reads = Range(0, 1, 2);
  for (int a = 64; a <= 254; ++a) {
    reads.push_back(a);
    reads.push_back(a);
    if (std::find(nonZero.begin(), nonZero.end(), a) != nonZero.end()) {
      reads.push_back(a);
      reads.push_back(a);
    }
  }
  reads.push_back(0);
  reads.push_back(0);
  EXPECT_EQ(ReadAddresses(r), reads);
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[0].kind, Request::Zero);
  // The first raw request must be 0x89 and the second 0x8A. There are exactly two, and the run
  // ends with a raw request.
  int raws = 0;
  for (const Request& q : r) {
    if (q.kind == Request::Raw) {
      EXPECT_EQ(q.value, raws++ == 0 ? 0x89 : 0x8A);
    }
  }
  EXPECT_EQ(raws, 2);
  EXPECT_EQ(r.back().kind, Request::Raw);

  // The report is rebuilt from the zeroed image; nothing is logged.
  EXPECT_EQ(t->image.serialNumber, 1234);
  ASSERT_GT(t->statusReport.size(), 6u);
  EXPECT_EQ(t->statusReport[1], "Nummer der Starts \t0");
  EXPECT_EQ(t->statusReport[5].substr(t->statusReport[5].size() - 2), " 0");
  EXPECT_EQ(LogText(), "");
}

TEST_F(ControllerCommandsTest, TheEleventhFailedCounterEndsTheErase) {
  Connected(Quiet('7'));
  const Memory before = sim->Memory();
  // Reads of address 70 keep failing, so the erase spends its budget on counter index 6, which is
  // 70 - 64.
  sim->GlitchReads(70, 1000);
  Unlock(5);
  const EraseOutcome erased = t->controller.Eraseerrorcounters1Click();
  EXPECT_EQ(erased.result, EraseOutcome::Result::BudgetSpent);
  EXPECT_TRUE(erased.counters.budgetSpent);
  EXPECT_EQ(erased.counters.retries, 11);
  EXPECT_EQ(erased.counters.lastFailed, 70 - 64);
  EXPECT_EQ(Texts(), std::vector<std::string>{kTransferRetry});
  const std::vector<int> reads = ReadAddresses(Requests());
  // The budget allows eleven tries of two readings each, 22 reads of 70 in all. Address 71 is
  // never read.
  EXPECT_EQ(std::count(reads.begin(), reads.end(), 70), 22);  // eleven double readings
  EXPECT_EQ(std::count(reads.begin(), reads.end(), 71), 0);
  const Memory after = sim->Memory();
  // The counters before 70 were erased; 70 and every address after it keep their old values.
  for (int a = 64; a < 70; ++a) EXPECT_EQ(after[static_cast<size_t>(a)], 0) << a;
  for (int a = 70; a <= 254; ++a)
    EXPECT_EQ(after[static_cast<size_t>(a)], before[static_cast<size_t>(a)]) << a;
}

TEST_F(ControllerCommandsTest, TheSerialGuardWritesTheHighByteBack) {
  Connected(Quiet('7'));
  // Counter index 10 is address 74. The lost write echo clears address 0, so the guard reads a
  // high byte of 0 and writes it back.
  sim->GlitchReads(74, 1);   // counter index 10 needs a second try
  sim->DropEchoes(0x42, 1);  // and a zero-completed write frame clears address 0
  Unlock(5);
  const EraseOutcome erased = t->controller.Eraseerrorcounters1Click();
  EXPECT_EQ(erased.result, EraseOutcome::Result::RetriesNeeded);
  EXPECT_EQ(erased.counters.lastFailed, 10);
  ASSERT_TRUE(erased.serialGuard.has_value());
  EXPECT_TRUE(erased.serialGuard->rewritten);
  EXPECT_EQ(erased.serialGuard->highByteRead, 0);
  EXPECT_TRUE(erased.serialGuard->write.ok);
  // The retry text comes first, then "Serial Error10", both with an empty caption. The guard's
  // rewrite shows the "Serial update" progress once.
  EXPECT_EQ(Texts(), (std::vector<std::string>{kTransferRetry, "Serial Error10"}));
  EXPECT_EQ(ui.messages[1].caption, "");
  EXPECT_EQ(ui.Count("ShowProgress:Serial update"), 1);
  const Memory after = sim->Memory();
  // Address 0 is restored, so the serial again reads 1234.
  EXPECT_EQ(after[0] * 256 + after[1], 1234);
  for (int a = 64; a <= 254; ++a) EXPECT_EQ(after[static_cast<size_t>(a)], 0) << a;
}

TEST_F(ControllerCommandsTest, EraseNeedsTheSerialNumberFirst) {
  Connected(Quiet('7'));
  const Memory before = sim->Memory();
  // Address 1 holds the serial's low byte. When its read fails, no prologue or write is sent and
  // memory stays as it was.
  sim->GlitchReads(1, 1);
  Unlock(5);
  const EraseOutcome erased = t->controller.Eraseerrorcounters1Click();
  EXPECT_EQ(erased.result, EraseOutcome::Result::SerialReadFailed);
  EXPECT_FALSE(erased.serialGuard.has_value());
  EXPECT_EQ(Texts(), std::vector<std::string>{kTransferError});
  EXPECT_EQ(sim->Memory(), before);
  EXPECT_EQ(CountKind(Requests(), Request::Raw), 0);
  EXPECT_EQ(CountKind(Requests(), Request::Write), 0);
}

// --- reset -----------------------------------------------------------------------------------

TEST_F(ControllerCommandsTest, ResetSendsTwoBytesAndWaitsForNothing) {
  Connected(Quiet('7'));
  const int64_t t0 = TickUs();
  EXPECT_TRUE(t->controller.Reser1Click().sent);
  // The command waits for no answer; the test waits up to 2000 for both bytes to arrive.
  ASSERT_TRUE(sim->WaitForReceived(2, 2000));
  // The extra 50 ms gives any further traffic time to appear before the transcript is taken.
  SleepMs(50);
  const auto w = sim->Transcript();
  // The transcript, which records both directions, holds only the two bytes 0x08 and 0x88.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(sim->Received(), (Bytes{0x08, 0x88}));
  // The first byte arrives no earlier than 10 ms after the command starts.
  EXPECT_GE(w[0].us - t0, 10000);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(LogText(), "");
}

}  // namespace
}  // namespace talvena::testing
