// The handbook as the build lays it out: a PDF of several pages whose text carries the chapters
// and the terminal's own texts, a table of contents that names the right pages, pictures that
// exist, and no PIN of level 100. Also the generator's refusals of bad input.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

using talvena::testing::ReadFile;
using talvena::testing::TempDir;

// The paths come from build-time macros, so the tests find the built PDF, the generator and the
// handbook sources wherever the build tree lies.
const std::string kBinDir = TALVENA_BIN_DIR;
const std::string kSourceDir = TALVENA_SOURCE_DIR;
const std::string kPdf = kBinDir + "/DOC/Handbuch.pdf";
const std::string kHandbookDir = kSourceDir + "/data/handbook";
const std::string kHandbookSource = kHandbookDir + "/Handbuch.html";
const std::string kGenerator = kBinDir + "/talvena-handbook";

// True when the shell finds pdftotext on PATH; the PDF tests skip without it rather than fail.
bool HavePdfToText() {
  return std::system("command -v pdftotext >/dev/null 2>&1") == 0;
}

// Wraps text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s' and blanks or $ pass literally.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes exactly as given, including the non-UTF-8 bytes the generator
  // tests need.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The text of a PDF, one string per page.
std::vector<std::string> PdfPages(const std::string& pdf, const TempDir& dir) {
  // Each call overwrites the same text.txt in the given directory.
  const std::string text = dir / "text.txt";
  const std::string command =
      "pdftotext -raw -enc UTF-8 " + Quote(pdf) + " " + Quote(text) + " 2>/dev/null";
  // An empty result means pdftotext failed, and callers treat it as an unreadable PDF.
  if (std::system(command.c_str()) != 0) return {};
  std::vector<std::string> pages;
  std::stringstream all(ReadFile(text));
  // pdftotext ends each page with a form feed, so splitting on it yields one string per page.
  for (std::string page; std::getline(all, page, '\f');) pages.push_back(page);
  // The piece after the last form feed holds only blanks and is not a page.
  if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos)
    pages.pop_back();
  return pages;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Line breaks fall wherever the layout puts them, so texts are compared without any blanks.
std::string Squeeze(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    // U+00A0 is the two UTF-8 bytes C2 A0, and both are skipped together.
    if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {  // no-break space
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

// The names in src="…" of every <img> tag.
std::vector<std::string> PictureNames(const std::string& html) {
  std::vector<std::string> names;
  // Searching again from tag + 1 finds the next <img even when the current tag has no src.
  for (size_t tag = html.find("<img"); tag != std::string::npos; tag = html.find("<img", tag + 1)) {
    const size_t end = html.find('>', tag);
    const size_t src = html.find("src=\"", tag);
    // A src=" found only after this tag's '>' belongs to a later tag, so this tag is skipped.
    if (src == std::string::npos || src > end) continue;
    const size_t close = html.find('"', src + 5);
    names.push_back(html.substr(src + 5, close - src - 5));
  }
  return names;
}

bool IsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// An entry of the table of contents reads "2.3 Schnittstelle wählen 3": the heading as it stands
// above its section, then the page.
std::optional<std::pair<std::string, size_t>> TocEntry(const std::string& line) {
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  // At least two spaces are needed: one after the number and one before the page.
  if (first == std::string::npos || last <= first) return std::nullopt;
  const std::string number = line.substr(0, first);
  const size_t dot = number.find('.');
  // The number is either one digit run or two runs around a single dot; "2.3.1" fails because
  // "3.1" is not all digits.
  const bool numbered = dot == std::string::npos
                            ? IsNumber(number)
                            : IsNumber(number.substr(0, dot)) && IsNumber(number.substr(dot + 1));
  const std::string page = line.substr(last + 1);
  if (!numbered || !IsNumber(page)) return std::nullopt;
  return std::make_pair(line.substr(0, last), std::stoul(page));
}

class HandbookPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    ASSERT_TRUE(std::filesystem::exists(kPdf)) << kPdf << " was not built";
    pages_ = PdfPages(kPdf, dir_);
    ASSERT_FALSE(pages_.empty()) << "pdftotext could not read " << kPdf;
    // all_ joins the pages without separators and is only searched after Squeeze.
    for (const std::string& page : pages_) all_ += page;
  }

  TempDir dir_;
  std::vector<std::string> pages_;
  std::string all_;
};

TEST_F(HandbookPdf, HasSeveralNumberedPagesWithTheChaptersAndTheTerminalsTexts) {
  EXPECT_EQ(ReadFile(kPdf).substr(0, 5), "%PDF-");
  EXPECT_GE(pages_.size(), 6u);
  const std::string total = std::to_string(pages_.size());
  // Squeezed, the footer of page 2 of 7 must contain "Seite2von7".
  for (size_t i = 0; i < pages_.size(); ++i)
    EXPECT_NE(Squeeze(pages_[i]).find("Seite" + std::to_string(i + 1) + "von" + total),
              std::string::npos)
        << "footer of page " << i + 1;

  const std::string text = Squeeze(all_);
  const char* const kExpected[] = {
      // chapters
      "Inhalt", "Überblick", "Anschließen und Starten", "Seite „Diagnostik“",
      "Parameter lesen, ändern und schreiben", "Parameterdateien", "Seite „Status“",
      "Zugriffsstufen und Service-PIN", "Protokoll", "Drucken, Kopieren und Hilfe", "Meldungen",
      // connecting
      "dialout", "Optionen", "Angeschlossen", "nicht vorhanden oder besetzt", "In Ordnung",
      ">>> TAL-VENA meldet sich nicht <<<", "TALVENATERM.ini",
      // commands
      "Lese die Parameter und Daten aus dem TAL-VENA", "Schreibe die Parameter in den TAL-VENA",
      "Lösche Fehlerinformationen", "Convert to last version", "Kopiere alles",
      // editing
      "Minimaler Wert eingestellt", "Maximaler Wert eingestellt", "Falsche Nummer",
      // diagnostics
      "Batteriemodul #2:Batteriespannung niedrig", "Unbekannter fehler",
      "Ladestrom kann nicht richtig geregelt werden (Interner Fehler)",
      // messages
      "Falsche Kontrollsumme der Parameter", "Falsche Kontrollsumme der Parameterdatei",
      "Fehler bei der Übertragung - bitte um Wiederholung", "Falsche Dateilänge (nicht 610)",
      "Neue Parameter lesen?", "Parameter wurden geändert!", "Inkompatible Software",
      "Finde keine Datei \"ERRORS.MSG\"", "Error executing mysqltest.exe",
      "Kann nicht öffnen: 'DOC/Handbuch.pdf'",
      // log and access
      "TALVENATERM.LOG", "Parameters read", "U100 L5", "PIN:"};
  // The expected texts are squeezed the same way, so a line break inside a phrase does not matter.
  for (const char* expected : kExpected)
    EXPECT_NE(text.find(Squeeze(expected)), std::string::npos) << "missing: " << expected;
}

TEST_F(HandbookPdf, TableOfContentsNamesThePageOfEveryHeadingAndNoHeadingEndsAPage) {
  std::vector<std::pair<std::string, size_t>> entries;
  // Only lines of the first page that parse as entries count; every other line there is ignored.
  for (const std::string& line : Lines(pages_[0]))
    if (const auto entry = TocEntry(line)) entries.push_back(*entry);
  ASSERT_GE(entries.size(), 10u);

  std::set<std::string> headings;
  for (const auto& [heading, page] : entries) {
    headings.insert(heading);
    // Page numbers are 1-based, so page - 1 indexes pages_.
    ASSERT_GE(page, 1u);
    ASSERT_LE(page, pages_.size()) << heading;
    const std::vector<std::string> lines = Lines(pages_[page - 1]);
    // The heading must be a whole line of its page, not just a substring.
    EXPECT_NE(std::find(lines.begin(), lines.end(), heading), lines.end())
        << "\"" << heading << "\" is not on page " << page;
  }
  for (size_t i = 0; i < pages_.size(); ++i) {
    std::vector<std::string> lines = Lines(pages_[i]);
    // A page needs its footer and at least one line above it.
    ASSERT_GE(lines.size(), 2u);
    lines.pop_back();  // the footer
    // A heading as the last line before the footer would stand apart from its section.
    EXPECT_EQ(headings.count(lines.back()), 0u)
        << "page " << i + 1 << " ends with the heading \"" << lines.back() << "\"";
  }
}

TEST(HandbookSource, EveryPictureExistsAsASmallPng) {
  const std::vector<std::string> names = PictureNames(ReadFile(kHandbookSource));
  ASSERT_GE(names.size(), 5u);
  for (const std::string& name : names) {
    const std::string path = kHandbookDir + "/" + name;
    ASSERT_TRUE(std::filesystem::exists(path)) << name;
    // The first eight bytes must be the PNG signature.
    EXPECT_EQ(ReadFile(path).substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    // Each file must be under 200 KiB, that is 204800 bytes.
    EXPECT_LT(std::filesystem::file_size(path), 200u * 1024u) << name;
  }
}

// The PIN of level 100 belongs to the manufacturer's staff; the handbook is handed out.
TEST_F(HandbookPdf, PrintsNoPinOfLevel100) {
  const std::string text = Squeeze(all_);
  const std::string source = ReadFile(kHandbookSource);
  int checked = 0;
  for (const char* version : {"33", "34", "35", "36", "37"}) {
    std::stringstream file(
        ReadFile(kSourceDir + "/data/definitions/SET-PAR" + std::string(version) + ".txt"));
    std::string header;
    // Skips blank and '#' lines up to the first data line, which must hold eight comma-separated
    // integers.
    while (std::getline(file, header) && (header.empty() || header[0] == '#')) {
    }
    int v[8] = {};
    ASSERT_EQ(std::sscanf(header.c_str(), "%d, %d, %d, %d, %d, %d, %d, %d", &v[0], &v[1], &v[2],
                          &v[3], &v[4], &v[5], &v[6], &v[7]),
              8)
        << "SET-PAR" << version;
    // Two groups start at 0 and 3; in each, the value at +1 is a PIN and the value at +2 is its
    // level.
    for (const int entry : {0, 3}) {
      if (v[entry + 2] < 100) continue;
      const std::string pin = std::to_string(v[entry + 1]);
      // The text searched has no blanks, so a PIN is found even if a line break splits it.
      EXPECT_EQ(text.find(pin), std::string::npos) << "SET-PAR" << version;
      EXPECT_EQ(source.find(pin), std::string::npos) << "SET-PAR" << version;
      ++checked;
    }
  }
  // Keeps the test from passing when no file grants level 100 and nothing was checked.
  EXPECT_GT(checked, 0) << "no definition file grants level 100";
}

// Any picture of the handbook serves as a picture for the generator's own tests.
std::string SomePng() {
  const std::vector<std::string> names = PictureNames(ReadFile(kHandbookSource));
  // Empty when the handbook has no pictures, and the generator then gets an empty bild.png.
  return names.empty() ? std::string() : ReadFile(kHandbookDir + "/" + names.front());
}

struct GeneratorRun {
  // Stays -1 unless the generator exited normally.
  int exitCode = -1;
  std::string errors;
};

GeneratorRun RunGenerator(const TempDir& dir, const std::string& source,
                          const std::string& output) {
  const std::string errors = dir / "stderr.txt";
  // Standard output is discarded, and standard error goes to a file that is read back after the
  // run.
  const std::string command = Quote(kGenerator) + " " + Quote(source) + " " + Quote(output) +
                              " >/dev/null 2>" + Quote(errors);
  const int status = std::system(command.c_str());
  GeneratorRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = ReadFile(errors);
  return run;
}

TEST(HandbookGenerator, NumbersTheHeadingsAndListsThemWithTheirPages) {
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  TempDir dir;
  WriteFile(dir / "bild.png", SomePng());
  // The <!--INHALT--> marker after the contents heading is where the list goes, and the two forced
  // page breaks make three pages.
  WriteFile(dir / "h.html",
            "<html><head><title>Probe</title></head><body><h1>Inhalt</h1><!--INHALT-->"
            "<h1 style=\"page-break-before: always\">Erstes</h1><p><img src=\"bild.png\"></p>"
            "<h2>Unterpunkt</h2><p>Text</p>"
            "<h1 style=\"page-break-before: always\">Zweites</h1><p>Mehr Text</p></body></html>");
  const GeneratorRun run = RunGenerator(dir, dir / "h.html", dir / "out/Probe.pdf");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const std::vector<std::string> pages = PdfPages(dir / "out/Probe.pdf", dir);
  ASSERT_EQ(pages.size(), 3u);
  const std::vector<std::string> toc = Lines(pages[0]);
  // The h1 headings are numbered 1 and 2 and the h2 under the first is 1.1; both headings of the
  // first chapter are on page 2.
  for (const char* entry : {"1 Erstes 2", "1.1 Unterpunkt 2", "2 Zweites 3"})
    EXPECT_NE(std::find(toc.begin(), toc.end(), entry), toc.end()) << entry;
  // In the body the heading also carries its number.
  EXPECT_NE(pages[2].find("2 Zweites"), std::string::npos);
  EXPECT_NE(pages[2].find("Probe"), std::string::npos);  // the title in the footer
}

// Bad input stops the generator with a message that names the problem, and the PDF of an
// earlier run stays as it was.
TEST(HandbookGenerator, RefusesBadSourcesAndKeepsTheEarlierPdf) {
  struct Case {
    const char* what;
    std::string source;  // empty: no source file at all
    const char* message;
  };
  const Case cases[] = {
      {"missing picture", "<html><body><p><img src=\"fehlt.png\"></p></body></html>", "fehlt.png"},
      {"picture outside the folder", "<html><body><img src=\"../bild.png\"></body></html>",
       "only names beside the source"},
      {"absolute picture path", "<html><body><img src=\"/etc/bild.png\"></body></html>",
       "only names beside the source"},
      {"not UTF-8", "<html><body><p>Gr\xf6\xdf\x65</p></body></html>", "not UTF-8"},
      {"no source", "", "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "bild.png", SomePng());
    // A PDF from an earlier run, whose content must survive each refusal.
    WriteFile(dir / "Handbuch.pdf", "earlier");
    // The no-source case leaves h.html absent.
    if (!c.source.empty()) WriteFile(dir / "h.html", c.source);
    const GeneratorRun run = RunGenerator(dir, dir / "h.html", dir / "Handbuch.pdf");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_EQ(ReadFile(dir / "Handbuch.pdf"), "earlier");
  }
}

}  // namespace
