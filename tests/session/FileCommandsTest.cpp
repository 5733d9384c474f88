// The File commands through the terminal's command layer: Open, Save, the questions before
// unsaved edits are replaced or the window closes, loading with its log line and messages,
// and the conversion to the next version.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/session/SessionTestSupport.h"

namespace talvena::testing {
namespace {

// Fixture for the File commands; the constructor seeds the random bytes so that saved files are
// reproducible, and sets user 21, which every log line below carries as "Usn:21".
class ParFiles : public SessionTest {
 protected:
  ParFiles() {
    t.files.randomBytes = SeededRandomBytes(42);
    t.state.userNumber = 21;
  }
  // Counts the diagnostics repaints the fake UI recorded; a load that is taken should repaint
  // exactly once, a refused one not at all.
  int Refreshed() const { return ui.Count("RepaintDiagnostics"); }
};

// The version '7' and the modified mark are set first so that the load is seen to replace both:
// the file's '6' goes to the state, the image and the definitions, and the mark is cleared.
TEST_F(ParFiles, LoadTakesTheSetWithItsVersionAndLogsIt) {
  const std::string path = ParFile("v4.par", DefaultParameterImage('6'));
  t.state.paramVersion = '7';
  t.image.paramsModified = 1;
  const LoadOutcome load = t.files.LoadParameterFile(path);
  EXPECT_TRUE(load.Accepted());
  ASSERT_TRUE(load.definitions.has_value());
  EXPECT_TRUE(load.definitions->Loaded());
  EXPECT_EQ(t.image.paramsLoaded, 1);
  EXPECT_EQ(t.image.paramsModified, 0);
  EXPECT_EQ(t.state.paramVersion, '6');
  EXPECT_EQ(t.image.imageVersion, '6');
  EXPECT_EQ(t.image.serialNumber, 1234);
  EXPECT_EQ(t.definitions.version, '6');
  // Both scale copies, the image's and the diagnostics', are expected to change together on a
  // load.
  EXPECT_DOUBLE_EQ(t.imageScale.voltageMultiplicator, 24.0 / 12 / 6);
  EXPECT_DOUBLE_EQ(t.diag.scale.voltageMultiplicator, 24.0 / 12 / 6);
  EXPECT_EQ(Refreshed(), 1);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(LogText(), "01.02.2024 10:11:12 \tSN:1234\tUsn:21 Parameter loaded:" + path + "\n");
}

// A definition file with a bad check byte shows an error and closes the window, yet the parameter
// set is still taken, repainted and logged.
TEST_F(ParFiles, ADamagedDefinitionFileEndsTheProgramButTheLoadIsCompleteAndLogged) {
  TempDir programDir;
  std::string damaged = EncodeLines(
      {"21, 730519, 100, 255, 5206, 5, 0, 2", "B1 0, 255, 1, 0;Eins", "B1 0, 255, 1, 0;Zwei"});
  // Flipping the lowest bit of the final byte leaves the length intact, so only the row check can
  // catch it.
  damaged.back() ^= 1;  // the check byte of the last row
  WriteFile(programDir / "SET-PAR36.SFR", damaged.data(), damaged.size());
  t.state.exeDir = programDir.Dir();
  const std::string path = ParFile("v4.par", DefaultParameterImage('6'));
  const LoadOutcome load = t.files.LoadParameterFile(path);
  EXPECT_TRUE(load.Accepted());
  EXPECT_TRUE(load.definitions->Damaged());
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"\nFehler im \"" + programDir / "SET-PAR36.SFR" + "\""}));
  EXPECT_TRUE(ui.closed);
  EXPECT_EQ(t.image.paramsLoaded, 1);
  EXPECT_EQ(t.image.imageVersion, '6');
  EXPECT_EQ(Refreshed(), 1);
  EXPECT_EQ(LogText(), "01.02.2024 10:11:12 \tSN:1234\tUsn:21 Parameter loaded:" + path + "\n");
}

// Each file here is refused: the image keeps its bytes, its modified mark, its version and its
// serial number, only paramsLoaded drops to 0 and lastLoadError takes the text.
TEST_F(ParFiles, RefusedFilesKeepTheImageAndSayWhy) {
  // A good load first, so that there is a loaded, edited set whose survival can be checked.
  t.files.LoadParameterFile(ParFile("good.par", DefaultParameterImage('7')));
  ASSERT_EQ(t.image.paramsLoaded, 1);
  t.image.paramsModified = 1;
  const ParameterImage before = t.image;
  const std::string logBefore = LogText();

  // Correct length with two bytes flipped, so the checksum is the only test that rejects it.
  ParFileBytes bad = EncodeParFile(DefaultParameterImage('5'), SeededRandomBytes(5));
  bad[590] ^= 1;
  bad[591] ^= 1;
  WriteFile(dir.File("bad.par"), bad.data(), bad.size());
  // 609 and 611 bytes bracket the required 610, and both give the same length error.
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
    // Set back to 1 on every pass so that each case on its own is seen to clear it.
    t.image.paramsLoaded = 1;
    const LoadOutcome load = t.files.LoadParameterFile(c.name);
    EXPECT_FALSE(load.Accepted()) << c.name;
    EXPECT_EQ(load.message, c.error);
    EXPECT_FALSE(load.definitions.has_value());
    EXPECT_EQ(t.image.paramsLoaded, 0) << c.name;
    EXPECT_EQ(t.image.lastLoadError, c.error);
    EXPECT_EQ(t.image.bytes, before.bytes) << c.name;
    EXPECT_EQ(t.image.paramsModified, 1);
    EXPECT_EQ(t.image.imageVersion, '7');
    EXPECT_EQ(t.image.serialNumber, 1234);
    EXPECT_EQ(t.state.paramVersion, '7');
  }
  // The refused loads add nothing to the log, and the repaint count stays at the single one from
  // the first good load.
  EXPECT_TRUE(ui.messages.empty());  // the callers show the error
  EXPECT_EQ(LogText(), logBefore);
  EXPECT_EQ(Refreshed(), 1);
}

// A zero in byte 255 marks the oldest layout, and the version is then derived from bytes 18, 23
// and 25.
TEST_F(ParFiles, OldestLayoutIsUpgradedByItsMarkerBytes) {
  struct Case {
    int b18, b23, b25;
    int version, cells, model;
    std::vector<std::string> messages;
  };
  const std::string notice = "Parameter Version ist alt. Bitte überprüfen Sie die Parameter.";
  // Traced from the table: all three zero gives '3' with 4 cells and model 3; byte 18 at 5 gives
  // '4' with 6 cells and model 0; a nonzero byte 23 or 25 gives version 0, keeps that byte, and
  // puts the wrong-version message before the notice.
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
    const LoadOutcome load = t.files.LoadParameterFile(ParFile("old.par", image));
    EXPECT_TRUE(load.oldLayout);
    EXPECT_EQ(t.image.paramsLoaded, 1);
    EXPECT_EQ(t.state.paramVersion, c.version);
    EXPECT_EQ(t.image[255], c.version);
    EXPECT_EQ(t.image.imageVersion, c.version);
    EXPECT_EQ(t.image[23], c.cells);
    EXPECT_EQ(t.image[25], c.model);
    EXPECT_EQ(ui.MessageTexts(), c.messages) << c.b18 << c.b23 << c.b25;
  }
}

// With the system's random bytes two saves of one image give different files, yet each loads back
// to the same bytes.
TEST_F(ParFiles, SavedFilesDifferButLoadToTheSameImage) {
  t.files.randomBytes = SystemRandomBytes;
  t.image.bytes = DefaultParameterImage('7');
  // Serial 0x1234, which is 4660 in the log line below.
  t.image[0] = 0x12;
  t.image[1] = 0x34;
  ASSERT_TRUE(t.files.SaveParameterFile(dir.File("a.par")).saved);
  ASSERT_TRUE(t.files.SaveParameterFile(dir.File("b.par")).saved);
  const std::string a = ReadFile(dir.File("a.par"));
  const std::string b = ReadFile(dir.File("b.par"));
  ASSERT_EQ(a.size(), 610u);
  ASSERT_EQ(b.size(), 610u);
  EXPECT_NE(a, b);
  const ImageBytes saved = t.image.bytes;
  for (const char* name : {"a.par", "b.par"}) {
    t.image.bytes.fill(0);
    t.files.LoadParameterFile(dir.File(name));
    EXPECT_EQ(t.image.bytes, saved);
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("SN:4660\tUsn:21 Parameter saved:" + dir.File("a.par") + "\n"),
            std::string::npos);
  // Nothing but the two files and the log is left in the directory.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  // Three entries, the two files and the log, so a save leaves no temporary file behind.
  EXPECT_EQ(entries, 3);
}

// A save that fails keeps the modified mark and the old dialog name, writes no log line, and shows
// the operating system's reason in the message.
TEST_F(ParFiles, FailedSaveKeepsTheModifiedMarkAndLogsNothing) {
  t.image.bytes = DefaultParameterImage('7');
  t.image.paramsLoaded = 1;
  t.image.paramsModified = 1;
  t.state.openDialogFileName = "/old/name.par";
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
    const std::optional<SaveOutcome> saved = t.files.Save1Click();
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->saved);
    EXPECT_EQ(saved->error, c.reason);
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"\nDatei kann nicht geöffnet werden: " +
                                                           c.name + " \n " + c.reason}));
    EXPECT_EQ(t.image.paramsModified, 1);
    EXPECT_EQ(t.state.openDialogFileName, "/old/name.par");
    // The title is refreshed once even though nothing was saved.
    EXPECT_EQ(ui.Count("UpdateTitle"), 1);
  }
  EXPECT_EQ(LogText(), "");
}

// An empty Save dialog queue stands for a cancelled dialog, and Save1Click then returns nullopt
// and changes nothing.
TEST_F(ParFiles, SaveCommandClearsTheMarkAndTakesTheName) {
  t.image.bytes = DefaultParameterImage('6');
  t.image.paramsModified = 1;
  EXPECT_FALSE(t.files.Save1Click().has_value());  // cancelled
  EXPECT_EQ(t.image.paramsModified, 1);
  ui.saveDialog.push_back(dir.File("neu.par"));
  EXPECT_TRUE(t.files.Save1Click()->saved);
  EXPECT_EQ(t.image.paramsModified, 0);
  EXPECT_EQ(t.state.openDialogFileName, dir.File("neu.par"));
  EXPECT_EQ(t.state.saveDialogFileName, dir.File("neu.par"));
  EXPECT_EQ(ReadFile(dir.File("neu.par")).size(), 610u);
  // After a save the controls are updated, then the title, and nothing else is called.
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"UpdateControls", "UpdateTitle"}));
}

// Without edits there is no question; with edits the answer "No" ends Open before its file dialog
// is shown.
TEST_F(ParFiles, UnsavedEditsAreAskedAboutBeforeOpening) {
  const std::string path = ParFile("set.par", DefaultParameterImage('6'));
  EXPECT_TRUE(t.files.CheckLoadPar());
  EXPECT_TRUE(ui.messages.empty());
  t.image.paramsModified = 1;
  ui.answers.push_back(MsgAnswer::No);
  ui.openDialog.push_back(path);
  EXPECT_FALSE(t.files.Open1Click().has_value());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Neue Parameter lesen?");
  EXPECT_EQ(ui.messages[0].caption, "Parameter wurden geändert!");
  EXPECT_EQ(ui.messages[0].buttons, MsgButtons::YesNo);
  // Still 0 because nothing was ever loaded in this test.
  EXPECT_EQ(t.image.paramsLoaded, 0);
  EXPECT_EQ(ui.openDialog.size(), 1u);  // the dialog was not even shown
  ui.answers.push_back(MsgAnswer::Yes);
  EXPECT_TRUE(t.files.CheckLoadPar());
}

// Closing the window with unsaved edits asks as Open does, with a third answer that stays.
TEST_F(ParFiles, UnsavedEditsAreAskedAboutBeforeClosing) {
  // Loaded but not modified: closing asks nothing.
  t.image.bytes = DefaultParameterImage('7');
  t.image.paramsLoaded = 1;
  EXPECT_TRUE(t.files.CheckSaveOnClose());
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
    // The file is removed on every pass so that the existence check below reflects only this case.
    std::filesystem::remove(dir.File("gesichert.par"));
    t.image.paramsModified = 1;
    ui.messages.clear();
    ui.answers = {c.answer};
    // The Save dialog gets an answer only for "Ja", so after the call the queue is empty in every
    // case only if "Ja" took that answer.
    ui.saveDialog.clear();
    if (c.answer == MsgAnswer::Yes) ui.saveDialog.push_back(c.saveAs);
    EXPECT_EQ(t.files.CheckSaveOnClose(), c.closes) << c.what;
    ASSERT_GE(ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(ui.messages[0].text, "Parameter speichern?");
    EXPECT_EQ(ui.messages[0].caption, "Parameter wurden geändert!");
    EXPECT_EQ(ui.messages[0].buttons, MsgButtons::YesNoCancel);
    EXPECT_TRUE(ui.saveDialog.empty()) << c.what;  // "Ja" always goes through the Save dialog
    EXPECT_EQ(std::filesystem::exists(dir.File("gesichert.par")), c.savedFile) << c.what;
    // The mark is cleared only when a file was actually written; a cancelled dialog or a failed
    // save leaves it set.
    EXPECT_EQ(t.image.paramsModified, c.savedFile ? 0 : 1) << c.what;
  }
}

// A good file switches to the Parameters page, focuses the grid and fills it; a missing one shows
// the load's own error and leaves the page and the Save dialog name alone.
TEST_F(ParFiles, OpenShowsTheSetOrTheError) {
  const std::string path = ParFile("set.par", DefaultParameterImage('7'));
  ui.openDialog.push_back(path);
  const std::optional<LoadOutcome> opened = t.files.Open1Click();
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->Accepted());
  EXPECT_EQ(t.image.currentFileName, path);
  EXPECT_EQ(t.state.openDialogFileName, path);
  EXPECT_EQ(t.state.saveDialogFileName, path);
  EXPECT_EQ(ui.page, Page::Parameters);
  EXPECT_EQ(ui.Count("FocusParameterGrid"), 1);
  // Row 3 holds the cell count and row 1 the model text of the loaded set.
  EXPECT_EQ(t.grid.cells[3][0], "Anzahl Zellen");
  EXPECT_EQ(t.grid.cells[3][1], "6");
  EXPECT_EQ(t.grid.cells[1][1], "TAL-B*24V/17A");

  ui.calls.clear();
  ui.page = Page::Diagnostics;
  ui.openDialog.push_back(dir.File("missing.par"));
  const std::optional<LoadOutcome> missing = t.files.Open1Click();
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->reason, LoadOutcome::Reason::CannotOpen);
  EXPECT_EQ(t.image.paramsLoaded, 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  // Open1Click shows the error that LoadParameterFile only recorded, so the message, lastLoadError
  // and the outcome carry the same text.
  EXPECT_EQ(ui.messages[0].text, t.image.lastLoadError);
  EXPECT_EQ(ui.messages[0].text, missing->message);
  EXPECT_EQ(ui.page, Page::Diagnostics);
  EXPECT_EQ(t.state.saveDialogFileName, path);
}

// An image empty except for serial 1234 and a preset byte 20; each conversion step fills only zero
// bytes and moves the version by one.
TEST_F(ParFiles, ConversionFillsEmptyBytesStepByStep) {
  ImageBytes image{};
  image[0] = 0x04;
  image[1] = 0xD2;
  image[20] = 77;  // already set: kept
  image[255] = '3';
  t.files.LoadParameterFile(ParFile("v1.par", image));
  ASSERT_EQ(t.state.paramVersion, '3');
  // Cleared so that the test shows the conversion does not set the modified mark.
  t.image.paramsModified = 0;

  using Result = ConvertOutcome::Result;
  // At access level 0 the conversion is refused and the version stays.
  EXPECT_EQ(t.files.Converttolastversion1Click().result, Result::NotAllowed);  // level 0
  EXPECT_EQ(t.state.paramVersion, '3');

  t.state.AccessLevel = 5;
  const ConvertOutcome first = t.files.Converttolastversion1Click();
  EXPECT_EQ(first.result, Result::Converted);
  EXPECT_EQ(first.from, '3');
  EXPECT_EQ(first.to, '4');
  EXPECT_EQ(t.state.paramVersion, '4');
  EXPECT_EQ(t.image[255], '4');
  const std::pair<int, int> after4[] = {{19, 109}, {20, 77}, {21, 140}, {22, 140},
                                        {23, 4},   {24, 0},  {25, 3}};
  for (auto [byte, value] : after4) EXPECT_EQ(t.image[byte], value) << byte;
  EXPECT_EQ(t.definitions.version, '4');
  // The definitions follow the new version, but the image's own version stays at what was loaded.
  EXPECT_EQ(t.image.imageVersion, '3');
  EXPECT_EQ(t.image.paramsModified, 0);
  EXPECT_EQ(ui.page, Page::Parameters);

  // The second step, to '5', keeps bytes 23 and 25 as the first step filled them and sets the
  // voltage multiplier to 1.0.
  EXPECT_EQ(t.files.Converttolastversion1Click().result, Result::Converted);
  EXPECT_EQ(t.state.paramVersion, '5');
  EXPECT_EQ(t.image[255], '5');
  EXPECT_EQ(t.image[23], 4);
  EXPECT_EQ(t.image[25], 3);
  EXPECT_DOUBLE_EQ(t.imageScale.voltageMultiplicator, 1.0);

  ui.messages.clear();
  // Beyond '5' there is no step, and the outcome says so with a message.
  EXPECT_EQ(t.files.Converttolastversion1Click().result, Result::NotSupported);
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"Not supported"}));
  EXPECT_EQ(t.state.paramVersion, '5');
}

// With byte 18 at 1 the step to '5' gives 6 cells, model 0, and 109 in byte 19.
TEST_F(ParFiles, ConversionOfAChargerSetOfVersion4) {
  ImageBytes image{};
  image[18] = 1;
  image[255] = '4';
  t.files.LoadParameterFile(ParFile("v2.par", image));
  t.state.AccessLevel = 5;
  t.files.Converttolastversion1Click();
  EXPECT_EQ(t.image[23], 6);
  EXPECT_EQ(t.image[25], 0);
  EXPECT_EQ(t.image[19], 109);
}

// No set is loaded, yet the version still moves from '3' to '4', and the single message shown is
// the text in lastLoadError.
TEST_F(ParFiles, ConversionWithoutASetOrWithoutDefinitions) {
  t.state.AccessLevel = 5;
  t.state.paramVersion = '3';
  t.image.lastLoadError = "";
  t.files.Converttolastversion1Click();
  EXPECT_EQ(t.state.paramVersion, '4');
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{""}));

  // The program directory is pointed at the test directory, which holds no definition file, so the
  // next step stops at DefinitionsMissing.
  t.state.exeDir = dir.Path() + "/";
  ui.messages.clear();
  const ConvertOutcome missing = t.files.Converttolastversion1Click();
  EXPECT_EQ(missing.result, ConvertOutcome::Result::DefinitionsMissing);
  EXPECT_EQ(missing.definitions->status, DefinitionLoadOutcome::Status::Missing);
  EXPECT_EQ(t.state.paramVersion, '4');
  // The status line and the message report the missing file in different wording, and the version
  // stays at '4'.
  EXPECT_EQ(ui.statusTexts.back(), "\nDatei \"SET-PAR35.SFR\" hat falsche Version");
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"\nFinde keine Datei \"" + t.state.exeDir +
                                                         "SET-PAR35.SFR\""}));
}

}  // namespace
}  // namespace talvena::testing
