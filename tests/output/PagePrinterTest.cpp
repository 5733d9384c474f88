#include "output/PagePrinter.h"

#include <QApplication>
#include <QPrinter>

#include <gtest/gtest.h>

#include "tests/support/WidgetTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/Texts.h"
#include "diag/DiagDisplay.h"
#include "diag/StatusReport.h"
#include "output/PageText.h"
#include "params/DefaultImages.h"
#include "params/DefinitionFile.h"
#include "params/ParameterGrid.h"
#include "tests/diag/DiagTestSupport.h"
#include "tests/output/StampMatch.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/TempDir.h"

namespace talvena {
namespace {

using testing::ReadFile;
using testing::TempDir;

class PagePrinterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApplication(); }
};

bool HavePdfToText() {
  return std::system("command -v pdftotext >/dev/null 2>&1") == 0;
}

TEST_F(PagePrinterTest, PrintsHeadingAndBodyIntoAPdfWithoutAnyPrinter) {
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  TempDir dir;
  PageContent content;
  for (int i = 0; i < 120; ++i)  // long enough for a page break
    content.paramRows.push_back({"Parameter Nummer " + std::to_string(i), std::to_string(i * 7)});
  content.paramRows.push_back({"Ladegerättemperatur", "45"});
  const auto lines =
      PrintDocumentLines(Page::Parameters, content, "/p/Anlage.par", "01.02.24", "10:11:12");

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "out.pdf"));
  ASSERT_TRUE(PrintLines(printer, lines, kPrintDocumentName));
  EXPECT_EQ(printer.docName(), "pd");
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);

  const std::string cmd =
      "pdftotext -layout '" + (dir / "out.pdf") + "' '" + (dir / "out.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string text = ReadFile(dir / "out.txt");
  // pdftotext places words by their position, so runs of blanks may come out longer.
  EXPECT_NE(testing::CollapseBlanks(text).find("Parameter 01.02.24 10:11:12"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Datei: \"/p/Anlage.par\""), std::string::npos);
  EXPECT_NE(text.find("Parameter Nummer 0"), std::string::npos);
  EXPECT_NE(text.find("Ladegerättemperatur"), std::string::npos);
  // Lines stay in order across the page break, which pdftotext marks with a form feed.
  EXPECT_LT(text.find("Parameter Nummer 5 "), text.find("Parameter Nummer 119"));
  EXPECT_NE(text.find('\f'), std::string::npos);
  // Fixed pitch: the padded name column puts every value at the same position.
  const size_t a = text.find("Parameter Nummer 1 ");
  const size_t b = text.find("Parameter Nummer 10 ");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_EQ(text.find("7", a) - a, text.find("70", b) - b);
}

// The lines of a text without blanks that only pad: runs of blanks as one, none at the
// ends, empty lines and page breaks left out. pdftotext places words by their position,
// so this is what a printed line and a page line have in common.
std::vector<std::string> Words(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string collapsed;
    for (const char c : ExpandTabs(line)) {
      if (c == '\f') continue;
      if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
      collapsed += c;
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    if (!collapsed.empty()) out.push_back(collapsed);
  }
  return out;
}

// Prints to a PDF and gives back its text as pdftotext lays it out, line by line.
std::vector<std::string> PrintedLines(const TempDir& dir, const std::vector<std::string>& lines,
                                      double* points) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "page.pdf"));
  EXPECT_TRUE(PrintLines(printer, lines, kPrintDocumentName, points));
  const std::string cmd =
      "pdftotext -layout '" + (dir / "page.pdf") + "' '" + (dir / "page.txt") + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return testing::SplitLines(ReadFile(dir / "page.txt"));
}

// What the three pages show with a real set: the shipped definitions of V5 with their
// default set, a status report with the widest numbers, live values of a module.
struct RealPages {
  RealPages() {
    state.paramVersion = '7';
    const DefinitionLoadOutcome load =
        LoadDefinitionFile(std::string(TALVENA_BIN_DIR) + "/", '7', table);
    EXPECT_TRUE(load.Loaded());
    table = load.table;
    set.bytes = DefaultParameterImage('7');
    set.paramsLoaded = 1;
    scale = RecalcVoltageMultiplicator(table, set.bytes, '7');
    grid.SetRowCount(table.rowCount);
    grid.ShowAllValues();
    grid.FillParameterNames();
    for (const auto& cells : grid.cells) content.paramRows.push_back({cells[0], cells[1]});

    ImageBytes image = set.bytes;
    for (int i = 64; i <= 210; ++i) image[i] = 0xFF;
    // The widest start count, -2147483648, in the heading and in every history entry.
    auto widestStarts = [&image](int at) {
      image[at] = 0x80;
      image[at + 1] = image[at + 2] = image[at + 3] = 0;
    };
    widestStarts(64);
    image[114] = 3;
    for (int k = 0; k < 8; ++k) widestStarts(115 + 12 * k);
    content.statusLines = BuildStatusReport(image, 65535, 1, 21);

    diag.InitDiagGrid();
    for (int s = 0; s < 10; ++s) diag.DiagUpdate(testing::MakeRecord(s, 10));
    content.diagRows = diag.VisibleRows();
  }
  TerminalState state;
  testing::RecordingUserInterface ui;
  DefinitionTable table;
  ParameterImage set;
  VoltageScale scale;
  ParameterGrid grid{table, set, scale, state};
  DiagDisplay diag{state, ui, nullptr, nullptr};
  PageContent content;
};

TEST_F(PagePrinterTest, EveryLineOfEachPageIsOneLineOfThePrintout) {
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  TempDir dir;
  const RealPages pages;
  ASSERT_GT(pages.content.paramRows.size(), 30u);
  struct Case {
    Page page;
    std::string fileName;
    std::string mustShow;  // a line that wrapped before
    bool fullSize;         // every line fits at 12 pt
  };
  const Case cases[] = {
      {Page::Parameters, "/home/service/Anlage 7.par",
       PadRight("Ladegerät", kParamPrintWidth) + "TAL-B*24V/17A", true},
      {Page::Status, "Untitled", "", false},
      {Page::Diagnostics, "Untitled", "", true},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines =
        PrintDocumentLines(c.page, pages.content, c.fileName, "01.02.24", "10:11:12");
    double points = 0;
    const std::vector<std::string> printed = PrintedLines(dir, lines, &points);
    EXPECT_EQ(Words(printed), Words(lines)) << PageTitle(c.page);
    EXPECT_EQ(points == kPrintFontPoints, c.fullSize) << PageTitle(c.page) << " " << points;
    EXPECT_GE(points, kMinPrintFontPoints);
    if (!c.mustShow.empty()) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.mustShow), lines.end());
    }
  }
  // The history lines of the status report are its longest; they are whole on paper.
  const std::string history = pages.content.statusLines.back();
  ASSERT_NE(history.find("-2147483648"), std::string::npos);
}

TEST_F(PagePrinterTest, ALineTooLongEvenAtTheSmallestSizeGoesOnInTheNextLine) {
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  TempDir dir;
  std::string longLine;
  for (int i = 0; i < 40; ++i) longLine += Format("w%02d ", i) + "abcdefgh ";
  double points = 0;
  const std::vector<std::string> printed = PrintedLines(dir, {"Kopf", longLine, "Ende"}, &points);
  EXPECT_EQ(points, kMinPrintFontPoints);
  const std::vector<std::string> words = Words(printed);
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(words.front(), "Kopf");
  EXPECT_EQ(words.back(), "Ende");
  // Nothing lost, in order: the pieces joined give the line again.
  std::string joined;
  for (size_t i = 1; i + 1 < words.size(); ++i) joined += words[i];
  std::string expected;
  for (const char ch : longLine)
    if (ch != ' ') expected += ch;
  joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
  EXPECT_EQ(joined, expected);
}

TEST_F(PagePrinterTest, UnwritablePdfReportsFailure) {
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName("/nonexistent-dir/out.pdf");
  EXPECT_FALSE(PrintLines(printer, {"x"}, kPrintDocumentName));
}

TEST_F(PagePrinterTest, HeadingDateAndTimeComeFromTheSystem) {
  EXPECT_FALSE(PrintDateText().empty());
  EXPECT_NE(PrintTimeText().find(':'), std::string::npos);
}

}  // namespace
}  // namespace talvena
