#include "output/PagePrinter.h"

#include <QApplication>
#include <QPrinter>

#include <gtest/gtest.h>

#include "tests/support/WidgetTestSupport.h"

#include <cstdlib>
#include <filesystem>

#include "output/PageText.h"
#include "tests/output/StampMatch.h"
#include "tests/support/TempDir.h"

namespace talvena {
namespace {

using testing::ReadFile;
using testing::TempDir;

class PagePrinterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::EnsureApplication();
  }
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
