// The 100 ms polling cycle against the simulated controller, tick by tick: start-up, version
// changes, a controller that goes silent and comes back, incompatible software, and frames
// that arrive while another page is showing.

#include <gtest/gtest.h>

#include "params/ParFile.h"
#include "tests/session/TerminalTestSupport.h"

namespace talvena::testing {
namespace {

using Kinds = std::vector<Request::Kind>;

Kinds KindsOf(const std::vector<Request>& requests) {
  Kinds out;
  for (const Request& r : requests) out.push_back(r.kind);
  return out;
}

class PollingCycleTest : public TerminalTest {
 protected:
  // Runs one tick and returns what the controller received during it.
  std::vector<Request> TickRequests() {
    sim->ClearTranscript();
    lastTick = Tick();
    return Requests();
  }
  TickOutcome lastTick;
  bool Shown(const std::string& text) const {
    for (const std::string& s : ui.statusTexts)
      if (s == text) return true;
    return false;
  }
};

TEST_F(PollingCycleTest, StartUpWithAVersion7Controller) {
  StartSim(Quiet('7'));
  const Memory memory = sim->Memory();
  t->definitions.version = 0;  // shows whether the set-up loads them again

  // Tick 1: the first answer makes the controller present but confirms nothing.
  EXPECT_EQ(KindsOf(TickRequests()), Kinds{Request::Version});
  EXPECT_TRUE(lastTick.polled);
  EXPECT_TRUE(lastTick.answered);
  EXPECT_TRUE(lastTick.found);
  EXPECT_TRUE(lastTick.steady);
  EXPECT_EQ(lastTick.confirmedVersion, 0);
  EXPECT_FALSE(lastTick.setUp);
  EXPECT_EQ(t->poll.controllerPresent, 1);
  EXPECT_EQ(t->poll.lastVersionAnswer, '7');
  EXPECT_EQ(t->poll.handledVersion, 0);
  EXPECT_EQ(t->state.controllerRevision, 0);
  EXPECT_EQ(ui.Count("UpdateControls"), 1);
  EXPECT_EQ(ui.statusTexts.back(), "\nIn Ordnung");
  EXPECT_EQ(ui.panels[1], "o");

  // Tick 2: confirmed; the set-up reads the revision, reloads the definitions and reads the
  // cell count (parameter 3 under '7') with the charger model at 2, the two bytes at 19, and
  // last the serial number at 0 and 1 for the recorded records.
  const std::vector<Request> r = TickRequests();
  Kinds expected{Request::Version, Request::Revision};
  expected.insert(expected.end(), 14, Request::Read);
  EXPECT_EQ(KindsOf(r), expected);
  EXPECT_TRUE(ReadsInOrder(r, {4, 4, 5, 5, 2, 2, 19, 19, 20, 20, 0, 0, 1, 1}));
  EXPECT_EQ(lastTick.confirmedVersion, '7');
  EXPECT_TRUE(lastTick.setUp);
  EXPECT_FALSE(lastTick.found);
  EXPECT_EQ(t->poll.handledVersion, '7');
  EXPECT_EQ(t->state.paramVersion, '7');
  EXPECT_EQ(t->definitions.version, '7');
  EXPECT_EQ(t->state.controllerRevision, 17);
  // The controller's bytes go to the mirror of its memory, not into the set in memory.
  EXPECT_TRUE(MirrorMatches(memory, 4, 2));
  EXPECT_TRUE(MirrorMatches(memory, 2, 1));
  EXPECT_TRUE(MirrorMatches(memory, 19, 2));
  EXPECT_TRUE(MirrorMatches(memory, 0, 2));
  EXPECT_EQ(t->image.bytes, ImageBytes{});
  EXPECT_EQ(t->state.chargerMode, 1);
  EXPECT_EQ(Title(), "TAL-VENA V5 Rev 17  Diagnostik-[Untitled]");
  EXPECT_TRUE(ui.messages.empty());

  // Tick 3: steady, only the version request.
  EXPECT_EQ(KindsOf(TickRequests()), Kinds{Request::Version});
}

TEST_F(PollingCycleTest, AVersion3ControllerIsSetUpTwice) {
  StartSim(Quiet('3'));
  sim->SetMemoryByte(23, 6);  // the set-up takes the controller's own cell count
  sim->SetMemoryByte(25, 5);  // and charger model
  sim->SetMemoryByte(18, 1);  // and mode
  // The reads of the cell count and of the bytes at 19, each followed by the byte they miss:
  // the charger model at 25 and the mode at 18; then the serial number.
  const std::vector<int> setUpReads{23, 23, 24, 24, 25, 25, 19, 19, 20, 20, 18, 18, 0, 0, 1, 1};

  EXPECT_EQ(KindsOf(TickRequests()), Kinds{Request::Version});
  // First set-up: the revision is still asked for, since '7' was in use until now.
  std::vector<Request> r = TickRequests();
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[1].kind, Request::Revision);
  EXPECT_TRUE(ReadsInOrder(r, setUpReads));
  EXPECT_EQ(t->state.paramVersion, '3');
  EXPECT_EQ(t->poll.handledVersion, '7');
  EXPECT_EQ(t->definitions.version, '3');
  EXPECT_EQ(t->mirror.bytes[23], 6);
  EXPECT_EQ(t->mirror.bytes[25], 5);
  EXPECT_EQ(t->mirror.bytes[18], 1);
  EXPECT_EQ(t->image.bytes, ImageBytes{});
  EXPECT_DOUBLE_EQ(t->diag.scale.voltageMultiplicator, 36.0 / 12 / 6);
  EXPECT_EQ(t->state.chargerMode, 1);
  EXPECT_EQ(Title(), "TAL-VENA V1 Rev 17  Diagnostik-[Untitled]");

  // Second set-up, for '3' now: no revision request.
  r = TickRequests();
  EXPECT_EQ(CountKind(r, Request::Revision), 0);
  EXPECT_TRUE(ReadsInOrder(r, setUpReads));
  EXPECT_EQ(t->poll.handledVersion, '3');

  // From then on only the version request.
  EXPECT_EQ(KindsOf(TickRequests()), Kinds{Request::Version});
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PollingCycleTest, CablePulledAndPluggedBackOnTheDiagnosticsPage) {
  StartSim(Quiet('7'));
  ASSERT_TRUE(Connect());
  ASSERT_EQ(t->poll.silenceCount, 0);
  sim->SetSilent(true);
  ui.statusTexts.clear();

  const std::string lost = "\n>>> TAL-VENA meldet sich nicht <<<";
  for (int tick = 1; tick <= 3; ++tick) {
    EXPECT_FALSE(Tick().answered);
    EXPECT_EQ(t->poll.silenceCount, tick);
    EXPECT_EQ(t->poll.controllerPresent, 1);
  }
  EXPECT_FALSE(Shown(lost));
  EXPECT_TRUE(Tick().lost);  // tick 4: lost
  EXPECT_EQ(ui.statusTexts.back(), lost);
  EXPECT_EQ(t->poll.controllerPresent, 0);
  EXPECT_EQ(t->poll.handledVersion, 0);
  EXPECT_EQ(t->poll.lastVersionAnswer, 0);
  EXPECT_EQ(t->state.controllerRevision, 0);
  EXPECT_EQ(Title(), "TAL-VENA V5 Diagnostik-[Untitled]");
  Tick(8);
  EXPECT_EQ(t->poll.silenceCount, 10);
  EXPECT_EQ(std::count(ui.statusTexts.begin(), ui.statusTexts.end(), lost), 1);
  EXPECT_EQ(ui.panels[1], "x");

  // Plugged back: the first answer makes it present; "In Ordnung" waits for the count to
  // come down to 0, and the set-up runs again on the way.
  sim->SetSilent(false);
  ui.statusTexts.clear();
  EXPECT_TRUE(Tick().found);
  EXPECT_EQ(t->poll.controllerPresent, 1);
  EXPECT_EQ(t->poll.silenceCount, 9);
  Tick(9);
  EXPECT_EQ(t->poll.silenceCount, 0);
  EXPECT_EQ(t->poll.handledVersion, '7');
  EXPECT_EQ(t->state.controllerRevision, 17);
  EXPECT_FALSE(Shown("\nIn Ordnung"));
  EXPECT_TRUE(Tick().steady);
  EXPECT_EQ(ui.statusTexts.back(), "\nIn Ordnung");
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PollingCycleTest, TheParametersPageNeverDeclaresTheControllerLost) {
  StartSim(Quiet('7'));
  ASSERT_TRUE(Connect());
  ui.page = Page::Parameters;
  sim->SetSilent(true);
  ui.statusTexts.clear();
  Tick(4);  // four unanswered ticks would have lost it on the Diagnostics page
  EXPECT_EQ(t->poll.controllerPresent, 1);
  EXPECT_EQ(t->poll.silenceCount, 0);
  // The unanswered revision request clears the revision; panel 3 was cleared once.
  EXPECT_EQ(t->state.controllerRevision, 0);
  EXPECT_EQ(ui.statusTexts, std::vector<std::string>{""});

  // Only a count built up on the Diagnostics page loses it here, silently.
  ui.page = Page::Diagnostics;
  Tick(3);
  ASSERT_EQ(t->poll.silenceCount, 3);
  ui.page = Page::Parameters;
  ui.statusTexts.clear();
  Tick();
  EXPECT_EQ(t->poll.controllerPresent, 0);
  EXPECT_EQ(t->poll.silenceCount, 3);
  EXPECT_EQ(ui.statusTexts, std::vector<std::string>{""});
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PollingCycleTest, AnIncompatibleControllerEndsTheProgram) {
  StartSim(Quiet('8'));
  EXPECT_FALSE(Tick().incompatible);
  EXPECT_FALSE(ui.closed);
  sim->ClearTranscript();
  EXPECT_TRUE(Tick().incompatible);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Benutzen sie diese Software für TAL-VENA: v0.51 .. 0.55.\n"
            "Software im TAL-VENA ist: v0.56");
  EXPECT_EQ(ui.messages[0].caption, "Inkompatible Software");
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_TRUE(ui.closed);
  // The tick ended there: two version requests, nothing after them.
  EXPECT_EQ(KindsOf(Requests()), (Kinds{Request::Version, Request::Version}));
  sim->ClearTranscript();
  EXPECT_FALSE(Tick().polled);
  EXPECT_TRUE(sim->Received().empty());
}

TEST_F(PollingCycleTest, ASetOfAnUnsupportedVersionStopsThePolling) {
  StartSim(Quiet('7'));
  ASSERT_TRUE(Connect());
  // A parameter file that names version code '8' is loaded; its definitions do not exist.
  ImageBytes image = DefaultParameterImage('7');
  image[kVersionByte] = '8';
  t->files.LoadParameterBytes(EncodeParFile(image, SeededRandomBytes(3)), "v8.par");
  ASSERT_EQ(t->state.paramVersion, '8');
  ui.messages.clear();

  EXPECT_TRUE(Tick().refused);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "V6 not supported, max V4");
  EXPECT_EQ(ui.messages[0].caption, "");
  EXPECT_EQ(t->port.isOpen, 0);
  // The rest of the set-up still ran and took the controller's version.
  EXPECT_EQ(t->poll.handledVersion, '8');
  EXPECT_EQ(t->state.paramVersion, '7');
  sim->ClearTranscript();
  Tick(2);
  EXPECT_TRUE(sim->Received().empty());
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(PollingCycleTest, AFrameReceivedOnTheStatusPageIsShownOnTheDiagnosticsPage) {
  sim::SimOptions o = Quiet('7');
  o.frames = true;
  o.frameMs = 50;
  o.modules = 3;
  StartSim(o);
  ASSERT_TRUE(Connect());
  ui.page = Page::Status;
  Tick();  // whatever came during the set-up is taken here
  const int before = sim->FramesSent();
  for (int i = 0; i < 100 && sim->FramesSent() == before; ++i) SleepMs(10);
  sim->SetFrames(false);  // no later frame can replace it
  t->diag.InitDiagGrid();
  ui.statusTexts.clear();
  Tick();
  ASSERT_EQ(t->link.diagFrameReady, 1);
  EXPECT_EQ(ui.statusTexts, std::vector<std::string>{});  // cleared once, on the first visit
  const DiagnosticRecord record = DiagnosticRecord::FromBytes(
      t->link.diagRecord, static_cast<size_t>(t->link.diagRecordLength));
  const int row = 4 + 7 * record.ModuleIndex();
  EXPECT_EQ(t->diag.cells[row][1], "");

  ui.page = Page::Diagnostics;
  const TickOutcome shown = Tick();
  EXPECT_TRUE(shown.recordShown);
  EXPECT_EQ(shown.record, std::vector<uint8_t>(t->link.diagRecord,
                                               t->link.diagRecord + t->link.diagRecordLength));
  EXPECT_EQ(t->link.diagFrameReady, 0);
  EXPECT_EQ(t->diag.cells[row][1], ChargerModelName(record.moduleType, '7'));
  EXPECT_EQ(t->diag.cells[row + 1][1], ModuleStateText(record.moduleState));
}

// A record proves that the controller is there, whether or not the page can show it: a
// tick whose version request goes unanswered counts as answered when a record came.
TEST_F(PollingCycleTest, AFrameStillCountsAsAnAnswerShownOrNot) {
  for (int modules : {3, 12}) {  // 12: more modules than the page has blocks
    SCOPED_TRACE(modules);
    NewTerminal();
    sim::SimOptions o = Quiet('7');
    o.frames = true;
    o.frameMs = 50;
    o.modules = modules;
    StartSim(o);
    ASSERT_TRUE(Connect());
    ASSERT_EQ(t->poll.silenceCount, 0);
    t->diag.InitDiagGrid();
    const int before = sim->FramesSent();
    for (int i = 0; i < 100 && sim->FramesSent() == before; ++i) SleepMs(10);
    ASSERT_GT(sim->FramesSent(), before);
    // One frame waits in the input; from now on no frames, and the version request goes
    // unanswered (a frame's first byte would otherwise be taken for the answer).
    sim->SetFrames(false);
    sim->SetEchoOnly(true);

    const TickOutcome withFrame = Tick();
    EXPECT_TRUE(withFrame.recordShown);
    EXPECT_TRUE(withFrame.answered);
    EXPECT_EQ(t->poll.silenceCount, 0);
    EXPECT_EQ(t->poll.controllerPresent, 1);
    const DiagnosticRecord record =
        DiagnosticRecord::FromBytes(withFrame.record.data(), withFrame.record.size());
    if (modules > 10) {
      EXPECT_EQ(t->diag.cells[4][1], "");  // nothing shown
    } else {
      EXPECT_EQ(t->diag.cells[4 + 7 * record.ModuleIndex()][1],
                ChargerModelName(record.moduleType, '7'));
    }
    EXPECT_FALSE(Tick().answered);  // no frame: silence
    EXPECT_EQ(t->poll.silenceCount, 1);
    t->port.ClosePort();
    sim->Stop();
  }
}

// What the Diagnostics page shows for a record of module 2: the summary rows and the module's
// block, the event line, the lamp captions.
struct ShownRecord {
  std::vector<std::string> cells;
  std::string event;
  std::string captionDCDC, captionMotor;
  bool operator==(const ShownRecord&) const = default;
};

void PrintTo(const ShownRecord& s, std::ostream* os) {
  *os << "voltages " << s.cells[0] << " " << s.cells[13] << ", event \"" << s.event << "\", lamps "
      << s.captionDCDC << "/" << s.captionMotor;
}

class LiveValuesTest : public PollingCycleTest, public ::testing::WithParamInterface<int> {
 protected:
  ShownRecord Show(const std::vector<uint8_t>& body) {
    t->diag.DiagUpdate(body.data(), body.size());
    ShownRecord s;
    for (int row = 0; row < 18; ++row) s.cells.push_back(t->diag.cells[row][1]);
    s.event = t->diag.errText;
    s.captionDCDC = t->diag.LampCaption(SDCDC);
    s.captionMotor = t->diag.LampCaption(SMotor);
    return s;
  }
};

// The set-up reads what the voltage multiplicator and the mode depend on, so a record shows
// the same before the first parameter read as after it, whatever image was in memory.
TEST_P(LiveValuesTest, ARecordShowsTheSameBeforeAndAfterAParameterRead) {
  const int version = GetParam();
  StartSim(Quiet(version));
  // The controller's set: a 12 V charger with 6 cells, motor mode.
  ParameterImage set;
  set.bytes = sim->Memory();
  set.imageVersion = version;
  const int modelByte = version == '7' ? 2 : version == '6' ? 24 : 25;
  const int cellByte = version == '7' ? 4 : 23;
  const int modeByte = version == '7' ? 20 : 18;
  set[modelByte] = 4;
  set[cellByte] = 6;
  set[modeByte] = 0;
  StoreBlockCheck(set);
  sim->SetMemory(set.bytes);
  // The image in memory is another set: a 24 V charger, one cell, charger mode.
  t->image.bytes.fill(1);

  sim->ClearTranscript();
  ASSERT_TRUE(Connect());
  // Each set-up reads the cell-count pair and the pair at 19 (26 under '6'), each followed by
  // the byte it misses, if any: the charger model, the mode; then the serial number. '3'..'6'
  // are set up twice, first from the '7' in use at start.
  const std::vector<int> setUp =
      version == '7' ? std::vector<int>{4, 4, 5, 5, 2, 2, 19, 19, 20, 20, 0, 0, 1, 1}
      : version == '6'
          ? std::vector<int>{23, 23, 24, 24, 26, 26, 27, 27, 18, 18, 0, 0, 1, 1}
          : std::vector<int>{23, 23, 24, 24, 25, 25, 19, 19, 20, 20, 18, 18, 0, 0, 1, 1};
  std::vector<int> reads = setUp;
  if (version != '7') reads.insert(reads.end(), setUp.begin(), setUp.end());
  EXPECT_TRUE(ReadsInOrder(Requests(), reads));
  // A record of module 2 of 3 of the controller's model, with event 33, whose text follows
  // the mode.
  std::vector<uint8_t> body = {33,  2,  0x0B, 200, 1,   0x31, 4,   0x0A,
                               210, 40, 12,   34,  130, 131,  220, 3};
  if (version < '4') body.resize(14);
  const ShownRecord before = Show(body);

  ASSERT_EQ(t->image.paramsLoaded, 0);
  const ReadOutcome read = t->controller.Readdatafromcontroller1Click();
  ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
  ASSERT_EQ(t->image.paramsLoaded, 1);
  EXPECT_TRUE(read.loaded);
  EXPECT_EQ(Show(body), before);
  // And it is the controller's set that the record is shown with; after the read the set in
  // memory is that set too, so the Parameters page and the live display agree.
  const double cells = version == '4' ? 4 : 6;
  EXPECT_DOUBLE_EQ(t->diag.scale.voltageMultiplicator, 12.0 / 12 / cells);
  EXPECT_EQ(t->imageScale, t->diag.scale);
  EXPECT_EQ(t->state.chargerMode, version == '7' ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, LiveValuesTest, ::testing::Values('3', '4', '5', '6', '7'),
                         [](const auto& info) { return std::string("V") + char(info.param); });

TEST_F(PollingCycleTest, AnswersBelowTwoCountAsPresenceOnly) {
  StartSim(Quiet(1));
  Tick(3);
  EXPECT_EQ(t->poll.controllerPresent, 1);
  EXPECT_EQ(t->poll.lastVersionAnswer, 0);
  EXPECT_EQ(t->poll.handledVersion, 0);
  EXPECT_EQ(t->state.controllerRevision, 0);
}

// A set opened from a file stays what was opened when a controller with another set is found:
// the set-up reads the controller's bytes into the mirror of its memory, the live display
// follows them, and the image stays byte for byte as loaded, unmarked.
TEST_P(LiveValuesTest, AnOpenedSetStaysAsLoadedWhenTheControllerIsFound) {
  const int version = GetParam();
  StartSim(Quiet(version));
  const int modelByte = version == '7' ? 2 : version == '6' ? 24 : 25;
  const int cellByte = version == '7' ? 4 : 23;
  const int modeByte = version == '7' ? 20 : 18;
  // The controller: a 12 V charger with 6 cells, motor mode.
  Memory controller = sim->Memory();
  controller[static_cast<size_t>(modelByte)] = 4;
  controller[static_cast<size_t>(cellByte)] = 6;
  controller[static_cast<size_t>(modeByte)] = 0;
  sim->SetMemory(controller);
  // The file: a 48 V charger with 4 cells, charger mode.
  ImageBytes file = DefaultParameterImage(version);
  file[static_cast<size_t>(modelByte)] = 3;
  file[static_cast<size_t>(cellByte)] = 4;
  file[static_cast<size_t>(modeByte)] = 1;
  const LoadOutcome opened =
      t->files.LoadParameterBytes(EncodeParFile(file, SeededRandomBytes(9)), "set.par");
  ASSERT_TRUE(opened.Accepted());
  ASSERT_TRUE(opened.definitions && opened.definitions->Loaded());
  ui.calls.clear();
  ui.messages.clear();
  // Before any set-up both follow the set in memory ('4' counts 4 cells for model 3 too).
  const double fileCells = 4;
  EXPECT_DOUBLE_EQ(t->diag.scale.voltageMultiplicator, 48.0 / 12 / fileCells);
  EXPECT_EQ(t->imageScale, t->diag.scale);

  ASSERT_TRUE(Connect());
  EXPECT_EQ(t->image.bytes, file);
  EXPECT_EQ(t->image.paramsModified, 0);
  EXPECT_FALSE(Title().ends_with(" *"));
  // The live display follows the controller, the Parameters page the set.
  const double controllerCells = version == '4' ? 4 : 6;
  EXPECT_DOUBLE_EQ(t->diag.scale.voltageMultiplicator, 12.0 / 12 / controllerCells);
  EXPECT_EQ(t->diag.scale.chargerModel, 4);
  EXPECT_DOUBLE_EQ(t->imageScale.voltageMultiplicator, 48.0 / 12 / fileCells);
  EXPECT_EQ(t->state.chargerMode, version == '7' ? 1 : 0);
  EXPECT_EQ(t->diag.LampCaption(SDCDC), version == '7' ? "Ladegerät" : "Motor");
  // The grid still shows the file's model.
  t->grid.ShowAllValues();
  EXPECT_EQ(t->grid.chargerComboText, ChargerModelName(3, version));

  // A write puts the file's set into the controller, and the live display follows it.
  Unlock(5);
  ui.page = Page::Parameters;
  EXPECT_EQ(t->controller.Writedatatocontroller1Click().result, WriteOutcome::Result::Verified);
  const Memory written = sim->Memory();
  for (int b : {modelByte, cellByte, modeByte})
    EXPECT_EQ(written[static_cast<size_t>(b)], file[static_cast<size_t>(b)]) << b;
  EXPECT_EQ(t->imageScale, t->diag.scale);
  EXPECT_TRUE(ui.messages.empty()) << ui.messages[0].text;
}

}  // namespace
}  // namespace talvena::testing
