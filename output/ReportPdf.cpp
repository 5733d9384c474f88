/*
 * Turns a ReportDocument into a QTextDocument and writes it as a PDF through a QSaveFile. Build
 * puts the title in the document's first block, then adds blocks for each ReportBlock with top
 * spacing set by its kind. Fields and Table blocks become QTextTables through AddTable.
 * WriteReportPdf gives the layout the writer as its paint device, builds the document, sets the
 * page size from TextArea and calls PaintPages. The file is committed only after painting succeeds
 * and is cancelled otherwise.
 */
#include "output/ReportPdf.h"

#include <QAbstractTextDocumentLayout>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include "output/PdfPages.h"

namespace talvena {
namespace {

constexpr double kBodyPoints = 9.5;
constexpr double kHeadingPoints = 12.5;
constexpr double kTitlePoints = 17;
const QColor kMarked(255, 236, 160);
const QColor kHeaderBackground(228, 232, 238);

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QTextCharFormat Chars(double points, bool bold = false, bool monospace = false) {
  QTextCharFormat f;
  QFont font = DocumentFont(points);
  // Only the family changes; size and weight stay as requested.
  if (monospace) font.setFamilies({"DejaVu Sans Mono", "Monospace"});
  font.setBold(bold);
  f.setFont(font);
  return f;
}

// With first set, the block the new document already holds is reused, so the text does not begin
// with an empty paragraph. Otherwise a new block is inserted, and spaceAbove becomes its top
// margin.
void NewBlock(QTextCursor& cursor, bool first, double spaceAbove) {
  QTextBlockFormat block;
  block.setTopMargin(spaceAbove);
  if (first)
    cursor.setBlockFormat(block);
  else
    cursor.insertBlock(block);
}

void AddTable(QTextCursor& cursor, const ReportBlock& b, bool withHeader) {
  // A Table takes its width from the header and Fields from the first row. Fields rows of two
  // cells give 2 columns, and Fields with no rows give 0, so nothing is inserted.
  const int columns =
      static_cast<int>(withHeader ? b.header.size() : (b.rows.empty() ? 0 : b.rows.front().size()));
  // One extra row holds the header.
  const int rows = static_cast<int>(b.rows.size()) + (withHeader ? 1 : 0);
  if (columns == 0 || rows == 0) return;
  QTextTableFormat format;
  // Fields are drawn without borders and with tighter padding; only real tables get lines.
  format.setBorder(withHeader ? 0.5 : 0);
  format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  format.setBorderBrush(QColor(150, 150, 150));
  format.setCellPadding(withHeader ? 3 : 1.5);
  format.setCellSpacing(0);
  format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
  // One header row, which Qt repeats at the top of each page when the table is split.
  if (withHeader) format.setHeaderRowCount(1);
  QTextTable* table = cursor.insertTable(rows, columns, format);
  const QTextCharFormat normal = Chars(kBodyPoints, false, b.monospace);
  const QTextCharFormat bold = Chars(kBodyPoints, true);
  auto put = [&](int row, int column, const std::string& text, const QTextCharFormat& chars,
                 const QColor* background) {
    QTextTableCell cell = table->cellAt(row, column);
    if (background != nullptr) {
      // The background goes into the cell's own format, so the whole cell is filled, not just
      // behind the text.
      QTextCharFormat cellFormat = cell.format();
      cellFormat.setBackground(*background);
      cell.setFormat(cellFormat);
    }
    cell.firstCursorPosition().insertText(Q(text), chars);
  };
  int r = 0;
  if (withHeader) {
    for (int c = 0; c < columns; ++c)
      put(0, c, b.header[static_cast<size_t>(c)], bold, &kHeaderBackground);
    r = 1;
  }
  for (size_t i = 0; i < b.rows.size(); ++i, ++r) {
    // A row with no entry in marked is shown unmarked.
    const bool marked = i < b.marked.size() && b.marked[i];
    const std::vector<std::string>& cells = b.rows[i];
    // Cells beyond the column count are dropped, and shorter rows leave empty cells. In Fields the
    // first column, the label, is bold.
    for (int c = 0; c < columns && c < static_cast<int>(cells.size()); ++c)
      put(r, c, cells[static_cast<size_t>(c)], !withHeader && c == 0 ? bold : normal,
          marked ? &kMarked : nullptr);
  }
  // Leaves the table so the next NewBlock is inserted after it, not inside its last cell.
  cursor.movePosition(QTextCursor::End);
}

void Build(QTextDocument& doc, const ReportDocument& report) {
  QTextCursor cursor(&doc);
  NewBlock(cursor, true, 0);
  cursor.insertText(Q(report.title), Chars(kTitlePoints, true));
  for (const ReportBlock& b : report.blocks) {
    switch (b.kind) {
      case ReportBlock::Kind::Heading:
        NewBlock(cursor, false, 14);
        cursor.insertText(Q(b.text), Chars(kHeadingPoints, true));
        break;
      case ReportBlock::Kind::Text:
        NewBlock(cursor, false, 4);
        cursor.insertText(Q(b.text), Chars(kBodyPoints, false, b.monospace));
        break;
      case ReportBlock::Kind::Fields:
        NewBlock(cursor, false, 4);
        AddTable(cursor, b, false);
        break;
      case ReportBlock::Kind::Table:
        NewBlock(cursor, false, 6);
        AddTable(cursor, b, true);
        break;
      case ReportBlock::Kind::Signature:
        NewBlock(cursor, false, 36);
        // Sixty underscores form the line to sign on; the larger top space above it leaves room
        // for a signature.
        cursor.insertText(QString(60, QChar('_')), Chars(kBodyPoints));
        NewBlock(cursor, false, 2);
        cursor.insertText(Q(b.text), Chars(kBodyPoints - 1));
        break;
    }
  }
}

}  // namespace

bool WriteReportPdf(const ReportDocument& report, const std::string& path, std::string* error) {
  QSaveFile out(Q(path));
  if (!out.open(QIODevice::WriteOnly)) {
    if (error) *error = out.errorString().toStdString();
    return false;
  }
  QPdfWriter writer(&out);
  SetUpPdfWriter(writer, "TALVENATERM");
  writer.setTitle(Q(report.title));
  const PdfTextArea page = TextArea(writer);
  QTextDocument doc;
  doc.setDefaultFont(DocumentFont(kBodyPoints));
  // The layout then measures fonts at the writer's resolution, so the page breaks match what
  // PaintPages draws.
  doc.documentLayout()->setPaintDevice(&writer);
  doc.setDocumentMargin(0);
  Build(doc, report);
  // Set after Build, and PaintPages counts pages from this size.
  doc.setPageSize(QSizeF(page.width, page.height));
  if (!PaintPages(writer, doc, Q(report.footer))) {
    if (error) *error = "the PDF could not be started";
    // Nothing replaces the existing file when painting could not start.
    out.cancelWriting();
    return false;
  }
  // Only the commit puts the complete file in place at path.
  if (!out.commit()) {
    if (error) *error = out.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace talvena
