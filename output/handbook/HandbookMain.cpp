// talvena-handbook: lays the handbook source (HTML with its PNG pictures beside it) out on A4
// pages and writes it as a PDF, with chapter numbers, a table of contents and page numbers.
//
//   talvena-handbook SOURCE.html OUTPUT.pdf
//
// The source marks the place of the table of contents with <!--INHALT-->; every <h1> and <h2>
// except the heading "Inhalt" is numbered and listed there. No heading is left alone at the foot
// of a page, and a table shorter than about half a page is not split. A source that is not UTF-8, a
// picture that cannot be read or a PDF that cannot be written stops the program with a message
// and a non-zero exit; the PDF of an earlier run then stays as it was.

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "output/PdfPages.h"

namespace {

constexpr int kMaxLayoutPasses = 40;
constexpr double kKeepTogetherShare = 0.45;  // of a page: longer tables may be split
constexpr double kHeadingReach = 0.25;       // of a page: a heading this close goes with its table
constexpr const char* kTocMarker = "<!--INHALT-->";
constexpr const char* kTocHeading = "Inhalt";

void Complain(const QString& text) {
  std::fprintf(stderr, "talvena-handbook: %s\n", text.toLocal8Bit().constData());
}

std::optional<QString> ReadSource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Complain(QString("cannot read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder(bytes);
  if (decoder.hasError()) {
    Complain(QString("%1 is not UTF-8 text").arg(path));
    return std::nullopt;
  }
  return text;
}

using Pictures = std::map<QString, QImage>;

// Pictures come only from beside the source. A missing one stops the build rather than
// leaving an empty frame in the handbook.
std::optional<Pictures> ReadPictures(const QString& html, const QDir& dir) {
  static const QRegularExpression kImage(R"(<img\b[^>]*?\bsrc\s*=\s*["']([^"']+)["'])",
                                         QRegularExpression::CaseInsensitiveOption);
  Pictures pictures;
  for (auto it = kImage.globalMatch(html); it.hasNext();) {
    const QString name = it.next().captured(1);
    if (QDir::isAbsolutePath(name) || name.contains(':') || name.split('/').contains("..")) {
      Complain(QString("picture %1: only names beside the source are allowed").arg(name));
      return std::nullopt;
    }
    const QString path = dir.filePath(name);
    const QImage picture(path);
    if (picture.isNull()) {
      Complain(QString("cannot read the picture %1").arg(path));
      return std::nullopt;
    }
    pictures[name] = picture;
  }
  return pictures;
}

struct Heading {
  QTextBlock block;
  int level = 1;
  QString number;
  QString text;
};

struct TocEntry {
  int level = 1;
  QString number;
  QString text;
  int page = 0;
  bool operator==(const TocEntry&) const = default;
};

// Chapters (h1) and sections (h2) get numbers and are listed in the table of contents; lower
// headings are only kept with what follows them.
std::vector<Heading> NumberHeadings(QTextDocument& doc) {
  std::vector<Heading> headings;
  int chapter = 0;
  int section = 0;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const int level = b.blockFormat().headingLevel();
    const QString text = b.text().trimmed();
    if (level < 1 || level > 3 || text == kTocHeading) continue;
    QString number;
    if (level == 1) {
      number = QString::number(++chapter);
      section = 0;
    } else if (level == 2) {
      number = QString("%1.%2").arg(chapter).arg(++section);
    }
    if (!number.isEmpty()) QTextCursor(b).insertText(number + QString(2, QChar(0x00A0)));
    headings.push_back({b, level, number, text});
  }
  return headings;
}

QString TocHtml(const std::vector<TocEntry>& entries) {
  QString html = "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"3\">";
  for (const TocEntry& e : entries) {
    const QString text = e.text.toHtmlEscaped();
    if (e.level == 1) {
      html += QString(
                  "<tr><td width=\"7%\"><b>%1</b></td><td colspan=\"2\"><b>%2</b></td>"
                  "<td width=\"8%\" align=\"right\"><b>%3</b></td></tr>")
                  .arg(e.number, text)
                  .arg(e.page);
    } else {
      html += QString(
                  "<tr><td width=\"7%\"></td><td width=\"8%\">%1</td><td>%2</td>"
                  "<td width=\"8%\" align=\"right\">%3</td></tr>")
                  .arg(e.number, text)
                  .arg(e.page);
    }
  }
  return html + "</table>";
}

// The top of a block's first line, in document coordinates. A line that the page break moved
// lies below the top of its block.
double BlockTop(const QTextDocument& doc, const QTextBlock& block) {
  const double top = doc.documentLayout()->blockBoundingRect(block).top();
  const QTextLayout* layout = block.layout();
  if (layout == nullptr || layout->lineCount() == 0) return top;
  return top - layout->boundingRect().top() + layout->lineAt(0).y();
}

int PageAt(double y, double pageHeight) {
  return static_cast<int>(std::floor(y / pageHeight)) + 1;
}

void BreakBefore(const QTextBlock& block) {
  QTextBlockFormat format = block.blockFormat();
  format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
  QTextCursor(block).setBlockFormat(format);
}

// A heading must not stand alone at the foot of a page: when the first line of what follows it
// lies on the next page, the heading goes there too.
bool KeepWithNext(const QTextDocument& doc, const Heading& h, double pageHeight) {
  const QTextBlock next = h.block.next();
  if (!next.isValid() || next.layout() == nullptr || next.layout()->lineCount() == 0) return true;
  const double headingTop = BlockTop(doc, h.block);
  const QTextLine line = next.layout()->lineAt(0);
  const double nextBottom = BlockTop(doc, next) + line.height() - 1;
  return PageAt(headingTop, pageHeight) == PageAt(nextBottom, pageHeight);
}

std::vector<QTextTable*> Tables(const QTextDocument& doc) {
  std::vector<QTextTable*> tables;
  for (QTextFrame* frame : doc.rootFrame()->childFrames())
    if (auto* table = qobject_cast<QTextTable*>(frame)) tables.push_back(table);
  return tables;
}

void BreakBefore(QTextTable* table) {
  QTextTableFormat format = table->format();
  format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
  table->setFormat(format);
}

// A short table is read as one piece: it is not split across two pages.
bool KeepTogether(const QTextDocument& doc, QTextTable* table, double pageHeight) {
  const QRectF box = doc.documentLayout()->frameBoundingRect(table);
  if (box.height() > kKeepTogetherShare * pageHeight) return true;
  return PageAt(box.top(), pageHeight) == PageAt(box.bottom() - 1, pageHeight);
}

struct Breaks {
  std::set<int> headings;  // by index among the headings
  std::set<int> tables;    // by index among the tables of the text
};

// Finds the first place, from the top, where a heading stands alone at the foot of a page or a
// short table is split, and breaks the page there. One break per pass: every later position
// moves with it, so a decision further down waits for the next layout. A table is moved
// together with the heading just above it.
bool AddFirstBreak(const QTextDocument& doc, const std::vector<Heading>& headings,
                   double pageHeight, Breaks& breaks) {
  struct Fault {
    double top = 0;
    bool table = false;
    int index = -1;
  };
  std::optional<Fault> first;
  auto note = [&first](const Fault& f) {
    if (!first || f.top < first->top) first = f;
  };
  for (size_t i = 0; i < headings.size(); ++i) {
    const int index = static_cast<int>(i);
    if (breaks.headings.count(index) == 0 && !KeepWithNext(doc, headings[i], pageHeight))
      note({BlockTop(doc, headings[i].block), false, index});
  }
  const std::vector<QTextTable*> tables = Tables(doc);
  for (size_t j = 0; j < tables.size(); ++j) {
    const int index = static_cast<int>(j);
    if (breaks.tables.count(index) != 0 || KeepTogether(doc, tables[j], pageHeight)) continue;
    const double top = doc.documentLayout()->frameBoundingRect(tables[j]).top();
    Fault fault{top, true, index};
    for (size_t i = 0; i < headings.size(); ++i) {
      const double headingTop = BlockTop(doc, headings[i].block);
      if (headingTop < top && top - headingTop < kHeadingReach * pageHeight &&
          breaks.headings.count(static_cast<int>(i)) == 0)
        fault = {headingTop, false, static_cast<int>(i)};
    }
    // A heading right above that heading ("Anhang" over "Ladegerätmodelle") goes along.
    while (!fault.table && fault.index > 0 &&
           headings[static_cast<size_t>(fault.index) - 1].block.next() ==
               headings[static_cast<size_t>(fault.index)].block &&
           breaks.headings.count(fault.index - 1) == 0) {
      --fault.index;
      fault.top = BlockTop(doc, headings[static_cast<size_t>(fault.index)].block);
    }
    note(fault);
  }
  if (!first) return false;
  (first->table ? breaks.tables : breaks.headings).insert(first->index);
  return true;
}

using Page = talvena::PdfTextArea;

struct Layout {
  std::unique_ptr<QTextDocument> doc;
  std::vector<Heading> headings;
};

// One complete layout of the source: headings numbered, the given table of contents in place
// and page breaks before the headings and tables named in breaks. Each pass starts from a fresh
// document, because a document changed after it was laid out is laid out again only in part.
Layout LayOut(const QString& source, const Pictures& pictures, QPaintDevice& device,
              const Page& page, const std::vector<TocEntry>& toc, const Breaks& breaks) {
  Layout layout;
  layout.doc = std::make_unique<QTextDocument>();
  QTextDocument& doc = *layout.doc;
  for (const auto& [name, picture] : pictures)
    doc.addResource(QTextDocument::ImageResource, QUrl(name), picture);
  doc.setDefaultFont(talvena::DocumentFont(10));
  doc.documentLayout()->setPaintDevice(&device);

  QString html = source;
  html.replace(kTocMarker, TocHtml(toc));
  doc.setHtml(html);
  layout.headings = NumberHeadings(doc);
  for (const int i : breaks.headings) BreakBefore(layout.headings[i].block);
  const std::vector<QTextTable*> tables = Tables(doc);
  for (const int i : breaks.tables) BreakBefore(tables[i]);
  doc.setDocumentMargin(0);
  doc.setPageSize(QSizeF(page.width, page.height));
  doc.documentLayout()->documentSize();
  return layout;
}

// A block with text but no laid-out line would silently be missing from the PDF.
bool AllTextLaidOut(const QTextDocument& doc) {
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    if (b.length() > 1 && (b.layout() == nullptr || b.layout()->lineCount() == 0)) {
      Complain(QString("the layout lost the text \"%1\"").arg(b.text().left(60)));
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A build machine has no display; the layout needs fonts only.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: talvena-handbook SOURCE.html OUTPUT.pdf\n");
    return 2;
  }
  const QString sourcePath = QString::fromLocal8Bit(argv[1]);
  const QString outputPath = QString::fromLocal8Bit(argv[2]);

  const std::optional<QString> source = ReadSource(sourcePath);
  if (!source) return 1;
  const std::optional<Pictures> pictures =
      ReadPictures(*source, QFileInfo(sourcePath).absoluteDir());
  if (!pictures) return 1;

  if (!QDir().mkpath(QFileInfo(outputPath).absolutePath())) {
    Complain(QString("cannot create the folder of %1").arg(outputPath));
    return 1;
  }
  // Written beside the target and renamed over it only when complete.
  QSaveFile out(outputPath);
  if (!out.open(QIODevice::WriteOnly)) {
    Complain(QString("cannot write %1: %2").arg(outputPath, out.errorString()));
    return 1;
  }
  QPdfWriter writer(&out);
  talvena::SetUpPdfWriter(writer, "talvena-handbook");
  const Page page = talvena::TextArea(writer);

  // The table of contents changes the layout it reports on, so the pages are counted again
  // until they hold still.
  std::vector<TocEntry> toc;
  Breaks breaks;
  Layout layout;
  bool settled = false;
  for (int pass = 0; pass < kMaxLayoutPasses && !settled; ++pass) {
    layout = LayOut(*source, *pictures, writer, page, toc, breaks);
    const QTextDocument& doc = *layout.doc;
    // Until the table of contents holds its entries, the pages below it are not yet where
    // they will be.
    const bool moved = pass > 0 && AddFirstBreak(doc, layout.headings, page.height, breaks);
    std::vector<TocEntry> entries;
    for (const Heading& h : layout.headings)
      if (!h.number.isEmpty())
        entries.push_back({h.level, h.number, h.text, PageAt(BlockTop(doc, h.block), page.height)});
    settled = !moved && entries == toc;
    toc = entries;
  }
  if (!settled) Complain("warning: the page numbers of the table of contents did not settle");
  QTextDocument& doc = *layout.doc;
  if (!AllTextLaidOut(doc)) return 1;

  QString title = doc.metaInformation(QTextDocument::DocumentTitle);
  if (title.isEmpty()) title = "Handbuch";
  writer.setTitle(title);

  if (!talvena::PaintPages(writer, doc, title)) {
    Complain(QString("cannot write %1").arg(outputPath));
    return 1;
  }
  if (!out.commit()) {
    Complain(QString("cannot write %1: %2").arg(outputPath, out.errorString()));
    return 1;
  }
  std::printf("%s: %d pages\n", outputPath.toLocal8Bit().constData(), doc.pageCount());
  return 0;
}
