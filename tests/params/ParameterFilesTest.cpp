// The .par codec and the File commands: load, save, the question before replacing edits,
// the oldest layout and the conversion to the next version.

#include <gtest/gtest.h>

#include "output/EventLog.h"
#include "params/DefaultImages.h"
#include "params/ParFile.h"
#include "params/ParameterFiles.h"
#include "tests/params/ParamsTestSupport.h"

namespace talvena::testing {
namespace {

TEST(ParCodec, LayoutChecksAndRoundTrip) {
  const ImageBytes image = DefaultParameterImage('7');
  const ParFileBytes file = EncodeParFile(image, SeededRandomBytes(7));
  uint8_t x = 1, s = 1;
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t e = file[256 + i];
    EXPECT_EQ(e, file[i] ^ image[i] ^ i ^ 0xB3);
    x ^= e;
    s = static_cast<uint8_t>(s + e);
  }
  EXPECT_EQ(file[590], x);
  EXPECT_EQ(file[591], s);
  ImageBytes back{};
  EXPECT_EQ(DecodeParFile(file, back), ParDecodeStatus::Ok);
  EXPECT_EQ(back, image);
  // Another mask and filler, the same image.
  const ParFileBytes other = EncodeParFile(image, SeededRandomBytes(8));
  EXPECT_NE(other, file);
  ImageBytes again{};
  EXPECT_EQ(DecodeParFile(other, again), ParDecodeStatus::Ok);
  EXPECT_EQ(again, image);
}

TEST(ParCodec, OneRightCheckByteIsEnoughAndAFailureWritesNothing) {
  const ImageBytes image = DefaultParameterImage('5');
  ParFileBytes file = EncodeParFile(image, SeededRandomBytes(1));
  ImageBytes out{};
  file[590] ^= 1;
  EXPECT_EQ(DecodeParFile(file, out), ParDecodeStatus::Ok);
  EXPECT_EQ(out, image);
  file[590] ^= 1;
  file[591] ^= 1;
  EXPECT_EQ(DecodeParFile(file, out), ParDecodeStatus::Ok);
  file[590] ^= 1;
  out.fill(0x5A);
  const ImageBytes untouched = out;
  EXPECT_EQ(DecodeParFile(file, out), ParDecodeStatus::WrongChecks);
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(DecodeParFile(std::span(file).first(609), out), ParDecodeStatus::WrongLength);
}

class ParFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    state.exeDir = ShippedDirectory();
    files.randomBytes = SeededRandomBytes(42);
    log.now = [] { return std::string("01.02.2024 10:11:12 "); };
    state.userNumber = 21;
  }

  // Writes a .par file of `image` and returns its path.
  std::string ParFile(const std::string& name, const ImageBytes& image, uint64_t seed = 3) {
    const ParFileBytes bytes = EncodeParFile(image, SeededRandomBytes(seed));
    const std::string path = dir.File(name);
    WriteFile(path, bytes.data(), bytes.size());
    return path;
  }
  std::string LogText() const { return ReadFile(logPath); }

  TempDir dir;
  std::string logPath = dir.File("TALVENATERM.LOG");
  TerminalState state;
  RecordingUserInterface ui;
  Parameters params{state, ui};
  EventLog log{state, ui, logPath};
  int refreshed = 0;
  ParameterFiles files{params, state, ui, log, [this] { ++refreshed; }};
};

TEST_F(ParFiles, LoadTakesTheSetWithItsVersionAndLogsIt) {
  const std::string path = ParFile("v4.par", DefaultParameterImage('6'));
  state.paramVersion = '7';
  params.image.paramsModified = 1;
  files.LoadParameterFile(path);
  EXPECT_EQ(params.image.paramsLoaded, 1);
  EXPECT_EQ(params.image.paramsModified, 0);
  EXPECT_EQ(state.paramVersion, '6');
  EXPECT_EQ(params.image.imageVersion, '6');
  EXPECT_EQ(params.image.serialNumber, 1234);
  EXPECT_EQ(params.definitionsVersion, '6');
  EXPECT_DOUBLE_EQ(params.voltageMultiplicator, 24.0 / 12 / 6);
  EXPECT_EQ(refreshed, 1);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(LogText(), "01.02.2024 10:11:12 \tSN:1234\tUsn:21 Parameter loaded:" + path + "\n");
}

TEST_F(ParFiles, ADamagedDefinitionFileEndsTheProgramButTheLoadIsCompleteAndLogged) {
  TempDir programDir;
  std::string damaged =
      EncodeLines({HeaderLine(2), "B1 0, 255, 1, 0;Eins", "B1 0, 255, 1, 0;Zwei"});
  damaged.back() ^= 1;  // the check byte of the last row
  WriteFile(programDir / "SET-PAR36.SFR", damaged.data(), damaged.size());
  state.exeDir = programDir.Dir();
  const std::string path = ParFile("v4.par", DefaultParameterImage('6'));
  files.LoadParameterFile(path);
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"\nFehler im \"" + programDir / "SET-PAR36.SFR" + "\""}));
  EXPECT_TRUE(ui.closed);
  EXPECT_EQ(params.image.paramsLoaded, 1);
  EXPECT_EQ(params.image.imageVersion, '6');
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(LogText(), "01.02.2024 10:11:12 \tSN:1234\tUsn:21 Parameter loaded:" + path + "\n");
}

TEST_F(ParFiles, RefusedFilesKeepTheImageAndSayWhy) {
  files.LoadParameterFile(ParFile("good.par", DefaultParameterImage('7')));
  ASSERT_EQ(params.image.paramsLoaded, 1);
  params.image.paramsModified = 1;
  const ParameterImage before = params.image;
  const std::string logBefore = LogText();

  ParFileBytes bad = EncodeParFile(DefaultParameterImage('5'), SeededRandomBytes(5));
  bad[590] ^= 1;
  bad[591] ^= 1;
  WriteFile(dir.File("bad.par"), bad.data(), bad.size());
  WriteFile(dir.File("short.par"), bad.data(), 609);
  std::string longer(611, 'x');
  WriteFile(dir.File("long.par"), longer.data(), longer.size());
  std::filesystem::create_directory(dir.File("folder.par"));

  struct Case {
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {dir.File("bad.par"), "\nFalsche Kontrollsumme der Parameterdatei"},
      {dir.File("short.par"), "\nFalsche Dateilänge (nicht 610)"},
      {dir.File("long.par"), "\nFalsche Dateilänge (nicht 610)"},
      {dir.File("missing.par"), "\nDatei \"" + dir.File("missing.par") +
                                    "\" kann nicht geöffnet werden:\n No such file or directory"},
      {dir.File("folder.par"),
       "\nDatei \"" + dir.File("folder.par") + "\" kann nicht geöffnet werden:\n Is a directory"},
  };
  for (const Case& c : cases) {
    params.image.paramsLoaded = 1;
    files.LoadParameterFile(c.name);
    EXPECT_EQ(params.image.paramsLoaded, 0) << c.name;
    EXPECT_EQ(params.image.lastLoadError, c.error);
    EXPECT_EQ(params.image.bytes, before.bytes) << c.name;
    EXPECT_EQ(params.image.paramsModified, 1);
    EXPECT_EQ(params.image.imageVersion, '7');
    EXPECT_EQ(params.image.serialNumber, 1234);
    EXPECT_EQ(state.paramVersion, '7');
  }
  EXPECT_TRUE(ui.messages.empty());  // the callers show the error
  EXPECT_EQ(LogText(), logBefore);
  EXPECT_EQ(refreshed, 1);
}

TEST_F(ParFiles, OldestLayoutIsUpgradedByItsMarkerBytes) {
  struct Case {
    int b18, b23, b25;
    int version, cells, model;
    std::vector<std::string> messages;
  };
  const std::string notice = "Parameter Version ist alt. Bitte überprüfen Sie die Parameter.";
  const Case cases[] = {
      {0, 0, 0, '3', 4, 3, {notice}},
      {5, 0, 0, '4', 6, 0, {notice}},
      {0, 7, 0, 0, 7, 0, {"\nDatei \"\" hat falsche Version", notice}},
      {1, 0, 2, 0, 0, 2, {"\nDatei \"\" hat falsche Version", notice}},
  };
  for (const Case& c : cases) {
    ui.messages.clear();
    ImageBytes image = DefaultParameterImage('5');
    image[255] = 0;
    image[18] = static_cast<uint8_t>(c.b18);
    image[23] = static_cast<uint8_t>(c.b23);
    image[25] = static_cast<uint8_t>(c.b25);
    files.LoadParameterFile(ParFile("old.par", image));
    EXPECT_EQ(params.image.paramsLoaded, 1);
    EXPECT_EQ(state.paramVersion, c.version);
    EXPECT_EQ(params.image[255], c.version);
    EXPECT_EQ(params.image.imageVersion, c.version);
    EXPECT_EQ(params.image[23], c.cells);
    EXPECT_EQ(params.image[25], c.model);
    EXPECT_EQ(ui.MessageTexts(), c.messages) << c.b18 << c.b23 << c.b25;
  }
}

TEST_F(ParFiles, SavedFilesDifferButLoadToTheSameImage) {
  files.randomBytes = SystemRandomBytes;
  params.image.bytes = DefaultParameterImage('7');
  params.image[0] = 0x12;
  params.image[1] = 0x34;
  ASSERT_TRUE(files.SaveParameterFile(dir.File("a.par")));
  ASSERT_TRUE(files.SaveParameterFile(dir.File("b.par")));
  const std::string a = ReadFile(dir.File("a.par"));
  const std::string b = ReadFile(dir.File("b.par"));
  ASSERT_EQ(a.size(), 610u);
  ASSERT_EQ(b.size(), 610u);
  EXPECT_NE(a, b);
  const ImageBytes saved = params.image.bytes;
  for (const char* name : {"a.par", "b.par"}) {
    params.image.bytes.fill(0);
    files.LoadParameterFile(dir.File(name));
    EXPECT_EQ(params.image.bytes, saved);
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("SN:4660\tUsn:21 Parameter saved:" + dir.File("a.par") + "\n"),
            std::string::npos);
  // Nothing but the two files and the log is left in the directory.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 3);
}

TEST_F(ParFiles, FailedSaveKeepsTheModifiedMarkAndLogsNothing) {
  params.image.bytes = DefaultParameterImage('7');
  params.image.paramsLoaded = 1;
  params.image.paramsModified = 1;
  state.openDialogFileName = "/old/name.par";
  struct Case {
    std::string name;
    std::string reason;
  };
  std::filesystem::create_directory(dir.File("taken"));
  const Case cases[] = {
      {dir.File("no/such/dir/x.par"), "No such file or directory"},
      {dir.File("taken"), "Is a directory"},
      {"/dev/full", "No space left on device"},
  };
  for (const Case& c : cases) {
    ui.messages.clear();
    ui.calls.clear();
    ui.saveDialog.push_back(c.name);
    files.Save1Click();
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"\nDatei kann nicht geöffnet werden: " +
                                                           c.name + " \n " + c.reason}));
    EXPECT_EQ(params.image.paramsModified, 1);
    EXPECT_EQ(state.openDialogFileName, "/old/name.par");
    EXPECT_EQ(ui.Count("UpdateTitle"), 1);
  }
  EXPECT_EQ(LogText(), "");
}

TEST_F(ParFiles, SaveCommandClearsTheMarkAndTakesTheName) {
  params.image.bytes = DefaultParameterImage('6');
  params.image.paramsModified = 1;
  files.Save1Click();  // cancelled
  EXPECT_EQ(params.image.paramsModified, 1);
  ui.saveDialog.push_back(dir.File("neu.par"));
  files.Save1Click();
  EXPECT_EQ(params.image.paramsModified, 0);
  EXPECT_EQ(state.openDialogFileName, dir.File("neu.par"));
  EXPECT_EQ(state.saveDialogFileName, dir.File("neu.par"));
  EXPECT_EQ(ReadFile(dir.File("neu.par")).size(), 610u);
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"UpdateControls", "UpdateTitle"}));
}

TEST_F(ParFiles, UnsavedEditsAreAskedAboutBeforeOpening) {
  const std::string path = ParFile("set.par", DefaultParameterImage('6'));
  EXPECT_TRUE(files.CheckLoadPar());
  EXPECT_TRUE(ui.messages.empty());
  params.image.paramsModified = 1;
  ui.answers.push_back(MsgAnswer::No);
  ui.openDialog.push_back(path);
  files.Open1Click();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Neue Parameter lesen?");
  EXPECT_EQ(ui.messages[0].caption, "Parameter wurden geändert!");
  EXPECT_EQ(ui.messages[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(params.image.paramsLoaded, 0);
  EXPECT_EQ(ui.openDialog.size(), 1u);  // the dialog was not even shown
  ui.answers.push_back(MsgAnswer::Yes);
  EXPECT_TRUE(files.CheckLoadPar());
}

// Closing the window with unsaved edits asks as Open does, with a third answer that stays.
TEST_F(ParFiles, UnsavedEditsAreAskedAboutBeforeClosing) {
  params.image.bytes = DefaultParameterImage('7');
  params.image.paramsLoaded = 1;
  EXPECT_TRUE(files.CheckSaveOnClose());
  EXPECT_TRUE(ui.messages.empty());
  struct Case {
    const char* what;
    MsgAnswer answer;
    std::optional<std::string> saveAs;  // the Save dialog's answer; nullopt: cancelled
    bool closes;
    bool savedFile;
  };
  const Case cases[] = {
      {"Ja, saved", MsgAnswer::Yes, dir.File("gesichert.par"), true, true},
      {"Ja, dialog cancelled", MsgAnswer::Yes, std::nullopt, false, false},
      {"Ja, save failed", MsgAnswer::Yes, dir.File("no/such/dir/x.par"), false, false},
      {"Nein", MsgAnswer::No, std::nullopt, true, false},
      {"Abbrechen", MsgAnswer::Cancel, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.File("gesichert.par"));
    params.image.paramsModified = 1;
    ui.messages.clear();
    ui.answers = {c.answer};
    ui.saveDialog.clear();
    if (c.answer == MsgAnswer::Yes) ui.saveDialog.push_back(c.saveAs);
    EXPECT_EQ(files.CheckSaveOnClose(), c.closes) << c.what;
    ASSERT_GE(ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(ui.messages[0].text, "Parameter speichern?");
    EXPECT_EQ(ui.messages[0].caption, "Parameter wurden geändert!");
    EXPECT_EQ(ui.messages[0].buttons, MsgButtons::YesNoCancel);
    EXPECT_TRUE(ui.saveDialog.empty()) << c.what;  // "Ja" always goes through the Save dialog
    EXPECT_EQ(std::filesystem::exists(dir.File("gesichert.par")), c.savedFile) << c.what;
    EXPECT_EQ(params.image.paramsModified, c.savedFile ? 0 : 1) << c.what;
  }
}

TEST_F(ParFiles, OpenShowsTheSetOrTheError) {
  const std::string path = ParFile("set.par", DefaultParameterImage('7'));
  ui.openDialog.push_back(path);
  files.Open1Click();
  EXPECT_EQ(params.image.currentFileName, path);
  EXPECT_EQ(state.openDialogFileName, path);
  EXPECT_EQ(state.saveDialogFileName, path);
  EXPECT_EQ(ui.page, Page::Parameters);
  EXPECT_EQ(ui.Count("FocusParameterGrid"), 1);
  EXPECT_EQ(params.grid.cells[3][0], "Anzahl Zellen");
  EXPECT_EQ(params.grid.cells[3][1], "6");
  EXPECT_EQ(params.grid.cells[1][1], "TAL-B*24V/17A");

  ui.calls.clear();
  ui.page = Page::Diagnostics;
  ui.openDialog.push_back(dir.File("missing.par"));
  files.Open1Click();
  EXPECT_EQ(params.image.paramsLoaded, 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, params.image.lastLoadError);
  EXPECT_EQ(ui.page, Page::Diagnostics);
  EXPECT_EQ(state.saveDialogFileName, path);
}

TEST_F(ParFiles, ConversionFillsEmptyBytesStepByStep) {
  ImageBytes image{};
  image[0] = 0x04;
  image[1] = 0xD2;
  image[20] = 77;  // already set: kept
  image[255] = '3';
  files.LoadParameterFile(ParFile("v1.par", image));
  ASSERT_EQ(state.paramVersion, '3');
  params.image.paramsModified = 0;

  files.Converttolastversion1Click();  // level 0: nothing
  EXPECT_EQ(state.paramVersion, '3');

  state.AccessLevel = 5;
  files.Converttolastversion1Click();
  EXPECT_EQ(state.paramVersion, '4');
  EXPECT_EQ(params.image[255], '4');
  const std::pair<int, int> after4[] = {{19, 109}, {20, 77}, {21, 140}, {22, 140},
                                        {23, 4},   {24, 0},  {25, 3}};
  for (auto [byte, value] : after4) EXPECT_EQ(params.image[byte], value) << byte;
  EXPECT_EQ(params.definitionsVersion, '4');
  EXPECT_EQ(params.image.imageVersion, '3');
  EXPECT_EQ(params.image.paramsModified, 0);
  EXPECT_EQ(ui.page, Page::Parameters);

  files.Converttolastversion1Click();
  EXPECT_EQ(state.paramVersion, '5');
  EXPECT_EQ(params.image[255], '5');
  EXPECT_EQ(params.image[23], 4);
  EXPECT_EQ(params.image[25], 3);
  EXPECT_DOUBLE_EQ(params.voltageMultiplicator, 1.0);

  ui.messages.clear();
  files.Converttolastversion1Click();
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"Not supported"}));
  EXPECT_EQ(state.paramVersion, '5');
}

TEST_F(ParFiles, ConversionOfAChargerSetOfVersion4) {
  ImageBytes image{};
  image[18] = 1;
  image[255] = '4';
  files.LoadParameterFile(ParFile("v2.par", image));
  state.AccessLevel = 5;
  files.Converttolastversion1Click();
  EXPECT_EQ(params.image[23], 6);
  EXPECT_EQ(params.image[25], 0);
  EXPECT_EQ(params.image[19], 109);
}

TEST_F(ParFiles, ConversionWithoutASetOrWithoutDefinitions) {
  state.AccessLevel = 5;
  state.paramVersion = '3';
  params.image.lastLoadError = "";
  files.Converttolastversion1Click();
  EXPECT_EQ(state.paramVersion, '4');
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{""}));

  state.exeDir = dir.Path() + "/";
  ui.messages.clear();
  files.Converttolastversion1Click();
  EXPECT_EQ(state.paramVersion, '4');
  EXPECT_EQ(ui.statusTexts.back(), "\nDatei \"SET-PAR35.SFR\" hat falsche Version");
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"\nFinde keine Datei \"" + state.exeDir +
                                                         "SET-PAR35.SFR\""}));
}

}  // namespace
}  // namespace talvena::testing
