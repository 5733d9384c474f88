/*
 * Tests the plain-text rendering of the three terminal pages and the commands that print, copy or
 * open the help file for them. SampleContent supplies one PageContent for most tests: status lines
 * with raw tabs, three-cell diagnostic rows and two-cell parameter rows, including names with
 * umlauts. GridRowLines, ExpandTabs, PrintDocumentLines and CopyText are checked on their own,
 * padding by characters and not bytes. The PageCommands tests drive Print1Click, CopyAll1Click and
 * TALDIAGHELP1Click through a RecordingUserInterface. Its call log, filled by FixedSources, shows
 * the order in which the print dialog and the page, date and time sources are used.
 */
#include "output/PageText.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/Texts.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/TempDir.h"

namespace talvena {
namespace {

using testing::RecordingUserInterface;
using testing::TempDir;

PageContent SampleContent() {
  PageContent c;
  // The tabs stay raw here: print output and CopyText both pass status lines through unchanged.
  c.statusLines = {"Kontrollernummer \t1234", "", "Fehler       \t\t\t\tNummer"};
  // The blank unit " " of the second row and the "- " value of the third show that cells are
  // joined as given, with nothing trimmed.
  c.diagRows = {{"Niedrigste Spannung", "12.34", "V"},
                {"Batteriemodul #1", "TAL-C 48V/18A", " "},
                {"Ladegerättemperatur", "- ", "deg"}};
  c.paramRows = {{"Anzahl Zellen", "6"}, {"Ladeschlussspannung", "2.40"}};
  return c;
}

TEST(GridRowLines, FillsTheFirstColumnByCharactersAndNeverCuts) {
  // With kDiagPrintWidth the first column is padded to 40 characters, not bytes, so
  // "Ladegerättemperatur" (19 characters, 20 bytes) gives 40 + 8 = 48 characters.
  const std::string forty(40, 'N');
  const auto lines = GridRowLines(
      {{"Ladegerättemperatur", "25.00", "deg"}, {forty, "1", "V"}, {forty + "xy", "2", "A"}, {}},
      kDiagPrintWidth);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], PadRight("Ladegerättemperatur", 40) + "25.00deg");
  EXPECT_EQ(CharCount(lines[0]), 48u);
  EXPECT_EQ(lines[1], forty + "1V");  // a first column of 40 runs into the value
  // A 42-character name is neither cut nor padded, and the value follows at once.
  EXPECT_EQ(lines[2], forty + "xy2A");
  // An empty row still yields a first column of 40 blanks and nothing after it.
  EXPECT_EQ(lines[3], std::string(40, ' '));
  // CRLF goes between lines, not after the last, so an empty middle line gives two CRLFs in a row.
  EXPECT_EQ(JoinCrLf({"a", "", "b"}), "a\r\n\r\nb");
  EXPECT_EQ(JoinCrLf({}), "");
}

// Tab stops fall on every eighth character column, e.g. "1234567\t" gets one blank to reach column
// 8, while "12345678\t" already stands on a stop and gets a full eight.
TEST(ExpandTabs, StopsAtEveryEighthCharacterCountingUmlautsOnce) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Kontrollernummer \t1234", "Kontrollernummer        1234"},
      {"\tx", "        x"},
      {"1234567\tx", "1234567 x"},
      {"12345678\tx", "12345678        x"},
      {"Ladegerät\t|", "Ladegerät       |"},  // nine characters, ten bytes
      {"a\t\tb", "a               b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandTabs(c.in), c.out) << c.in;
}

// Each printed page starts with " " and "", then the page name, date and time joined by four and
// three blanks, then two empty lines and the body.
TEST(PrintDocument, HeadingAndBodyOfEachPage) {
  const PageContent c = SampleContent();
  const std::vector<std::string> head = {" ", ""};
  const std::vector<std::string> gap = {"", ""};

  auto status = PrintDocumentLines(Page::Status, c, "/p/a.par", "01.02.24", "10:11:12");
  std::vector<std::string> want = head;
  want.push_back("Status    01.02.24   10:11:12");
  want.insert(want.end(), gap.begin(), gap.end());
  want.insert(want.end(), c.statusLines.begin(), c.statusLines.end());
  EXPECT_EQ(status, want);

  auto diag = PrintDocumentLines(Page::Diagnostics, c, "/p/a.par", "d", "t");
  // Two leading lines, heading, two empty lines and three rows: 8 lines, with the first column
  // padded to 40 for print.
  ASSERT_EQ(diag.size(), 8u);
  EXPECT_EQ(diag[2], "Diagnostik    d   t");
  EXPECT_EQ(diag[5], PadRight("Niedrigste Spannung", 40) + "12.34V");
  EXPECT_EQ(diag[7], PadRight("Ladegerättemperatur", 40) + "- deg");

  auto params = PrintDocumentLines(Page::Parameters, c, "/home/u/Anlage 1.par", "d", "t");
  // Heading, a quoted "Datei:" line with the path, two empty lines and two rows padded to 55 give
  // 8 lines.
  ASSERT_EQ(params.size(), 8u);
  EXPECT_EQ(params[2], "Parameter    d   t");
  EXPECT_EQ(params[3], "Datei: \"/home/u/Anlage 1.par\"");
  EXPECT_EQ(params[4], "");
  EXPECT_EQ(params[5], "");
  EXPECT_EQ(params[6], PadRight("Anzahl Zellen", 55) + "6");
}

TEST(PrintDocument, FileLineOnlyOnTheParametersPageAndNotForUntitled) {
  const PageContent c = SampleContent();
  // The name "Untitled" leaves out the file line, so the parameters print has 7 lines.
  auto fromController = PrintDocumentLines(Page::Parameters, c, "Untitled", "d", "t");
  EXPECT_EQ(fromController.size(), 7u);
  for (const auto& line : fromController) EXPECT_EQ(line.rfind("Datei:", 0), std::string::npos);
  auto diag = PrintDocumentLines(Page::Diagnostics, c, "/p/a.par", "d", "t");
  for (const auto& line : diag) EXPECT_EQ(line.rfind("Datei:", 0), std::string::npos);
  // A page without rows prints the heading only.
  EXPECT_EQ(PrintDocumentLines(Page::Diagnostics, {}, "", "d", "t"),
            (std::vector<std::string>{" ", "", "Diagnostik    d   t", "", ""}));
}

// Copy pads the first column to 52 on the parameters page and to 47 on the diagnostics page,
// unlike print; a 60-character name runs straight into its value, and a trailing blank unit stays
// as a trailing space.
TEST(CopyText, EachPageWithCrLfAndItsOwnWidth) {
  PageContent c = SampleContent();
  const std::string longName(60, 'P');
  c.paramRows.push_back({longName, "99"});
  EXPECT_EQ(CopyText(Page::Status, c),
            "Kontrollernummer \t1234\r\n\r\nFehler       \t\t\t\tNummer");
  EXPECT_EQ(CopyText(Page::Parameters, c), PadRight("Anzahl Zellen", 52) + "6\r\n" +
                                               PadRight("Ladeschlussspannung", 52) + "2.40\r\n" +
                                               longName + "99");
  EXPECT_EQ(CopyText(Page::Diagnostics, c),
            PadRight("Niedrigste Spannung", 47) + "12.34V\r\n" + PadRight("Batteriemodul #1", 47) +
                "TAL-C 48V/18A \r\n" + PadRight("Ladegerättemperatur", 47) + "- deg");
  // No rows give an empty string, with no stray CRLF.
  EXPECT_EQ(CopyText(Page::Diagnostics, {}), "");
}

// Print sources that hand out fixed texts and note in the recorder when they are asked.
PrintSources FixedSources(RecordingUserInterface& ui, const PageContent& c, std::string date,
                          std::string time) {
  // The lambdas copy content, date and time but hold the recorder by reference, so each call adds
  // its name to ui.calls; ui must outlive the returned sources.
  return {[&ui, c] {
            ui.calls.push_back("content");
            return c;
          },
          [&ui, date] {
            ui.calls.push_back("date");
            return date;
          },
          [&ui, time] {
            ui.calls.push_back("time");
            return time;
          }};
}

TEST(PageCommands, PrintAndCopyFollowTheActivePage) {
  RecordingUserInterface ui;
  TerminalState state;
  // With "Untitled" the parameters print has no file line, which the expected document below
  // relies on.
  state.saveDialogFileName = "Untitled";
  const PageContent c = SampleContent();

  ui.page = Page::Parameters;
  Print1Click(ui, state, FixedSources(ui, c, "01.02.24", "10:11:12"));
  CopyAll1Click(ui, c);
  ui.page = Page::Status;
  Print1Click(ui, state, FixedSources(ui, c, "01.02.24", "10:11:12"));
  CopyAll1Click(ui, c);

  ASSERT_EQ(ui.printed.size(), 2u);
  // Both print jobs go out under the name "pd", whichever page is active.
  EXPECT_EQ(ui.printedNames, (std::vector<std::string>{"pd", "pd"}));
  EXPECT_EQ(ui.printed[0],
            PrintDocumentLines(Page::Parameters, c, "Untitled", "01.02.24", "10:11:12"));
  EXPECT_EQ(ui.printed[1][2], "Status    01.02.24   10:11:12");
  // Copy takes the memo exactly, without the print heading.
  EXPECT_EQ(ui.clipboard,
            (std::vector<std::string>{CopyText(Page::Parameters, c), CopyText(Page::Status, c)}));
  ui.printAccepted = false;  // a cancelled dialog prints nothing
  Print1Click(ui, state, FixedSources(ui, c, "d", "t"));
  // The count stays at two, so the refused dialog added no document.
  EXPECT_EQ(ui.printed.size(), 2u);
}

TEST(PageCommands, PrintShowsTheDialogBeforeItReadsPageTimeOrFileName) {
  RecordingUserInterface ui;
  TerminalState state;
  state.saveDialogFileName = "/p/vorher.par";
  ui.page = Page::Diagnostics;
  const PageContent c = SampleContent();
  Print1Click(ui, state, FixedSources(ui, c, "01.02.24", "10:11:12"));
  // The dialog comes first; content, date and time are only fetched after it returns, in that
  // order.
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"PrintDialog", "content", "date", "time"}));

  // Cancelled: nothing is read at all.
  ui.calls.clear();
  ui.printAccepted = false;
  Print1Click(ui, state, FixedSources(ui, c, "d", "t"));
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"PrintDialog"}));

  // What changes while the dialog is open (the page, a save under a new name) is printed.
  struct TurningDialog : RecordingUserInterface {
    TerminalState* state = nullptr;
    bool PrintText(const std::function<std::vector<std::string>()>& document,
                   const std::string& name) override {
      page = Page::Parameters;
      state->saveDialogFileName = "/p/nachher.par";
      return RecordingUserInterface::PrintText(document, name);
    }
  } turning;
  turning.state = &state;
  Print1Click(turning, state, FixedSources(turning, c, "d", "t"));
  ASSERT_EQ(turning.printed.size(), 1u);
  EXPECT_EQ(turning.printed[0][2], "Parameter    d   t");
  EXPECT_EQ(turning.printed[0][3], "Datei: \"/p/nachher.par\"");
}

// TALDIAGHELP1Click looks for DOC/Handbuch.pdf under state.startDir and shows messages with an
// empty caption.
TEST(PageCommands, HelpOpensTheHandbookOnlyWhenItIsThere) {
  TempDir start;
  RecordingUserInterface ui;
  TerminalState state;
  state.startDir = start.Dir();

  TALDIAGHELP1Click(ui, state);  // no DOC folder: the opener is not even asked
  EXPECT_TRUE(ui.openedDocuments.empty());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "\nKann nicht öffnen: 'DOC/Handbuch.pdf'");
  EXPECT_EQ(ui.messages[0].caption, "");

  std::filesystem::create_directory(start / "DOC");
  { std::ofstream(start / "DOC/Handbuch.pdf") << "%PDF-1.4\n"; }
  TALDIAGHELP1Click(ui, state);
  // When the file exists, the opener gets the full path and no new message appears.
  EXPECT_EQ(ui.openedDocuments, (std::vector<std::string>{start / "DOC/Handbuch.pdf"}));
  EXPECT_EQ(ui.messages.size(), 1u);

  ui.openDocumentResult = false;  // no PDF viewer: said so, not that the file is missing
  TALDIAGHELP1Click(ui, state);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text,
            "\nKann nicht öffnen: 'DOC/Handbuch.pdf'\n"
            "Kein Programm zum Anzeigen von PDF-Dateien gefunden");
  EXPECT_EQ(ui.messages[1].caption, "");

  // A folder of that name is no handbook either.
  std::filesystem::remove(start / "DOC/Handbuch.pdf");
  // A directory with the handbook's name counts as missing, so the opener count stays at 2.
  std::filesystem::create_directory(start / "DOC/Handbuch.pdf");
  TALDIAGHELP1Click(ui, state);
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages[2].text, "\nKann nicht öffnen: 'DOC/Handbuch.pdf'");
  EXPECT_EQ(ui.openedDocuments.size(), 2u);
}

}  // namespace
}  // namespace talvena
