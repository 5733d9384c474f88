/*
 * Sets up a PDF writer for A4 portrait at kPdfDpi with no margins of its own, and paints a
 * QTextDocument onto it page by page, drawing the margins and footer itself. The document must
 * already be laid out with the page size from TextArea before PaintPages is called. For each page,
 * PaintPages shifts the painter so that page's slice of the document lands inside the margins,
 * clips to that slice, then draws the footer in paper coordinates.
 */
#include "output/PdfPages.h"

#include <QAbstractTextDocumentLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

namespace talvena {
namespace {

constexpr double kSideMarginMm = 18.0;
constexpr double kTopMarginMm = 15.0;
constexpr double kBottomMarginMm = 20.0;  // the footer lies inside it

void PaintFooter(QPainter& painter, const QRectF& paper, int page, int pages,
                 const QString& title) {
  const double left = MmToDots(kSideMarginMm);
  const double right = paper.width() - MmToDots(kSideMarginMm);
  // The footer rule sits 7 mm below the foot of the text area, inside the bottom margin.
  const double lineY = paper.height() - MmToDots(kBottomMarginMm) + MmToDots(7);
  painter.save();
  // A 0.5 pt pen converted to dots: 300 × 0.5 / 72 ≈ 2.08 dots.
  painter.setPen(QPen(QColor(120, 120, 120), kPdfDpi * 0.5 / 72.0));
  painter.drawLine(QPointF(left, lineY), QPointF(right, lineY));
  painter.setFont(DocumentFont(8));
  painter.setPen(QColor(80, 80, 80));
  const QRectF box(left, lineY + MmToDots(1.5), right - left, MmToDots(6));
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, title);
  painter.drawText(box, Qt::AlignRight | Qt::AlignTop,
                   QString("Seite %1 von %2").arg(page).arg(pages));
  painter.restore();
}

}  // namespace

double MmToDots(double mm) {
  // For example, 18 mm gives 18 × 300 / 25.4 ≈ 212.6 dots.
  return mm * kPdfDpi / 25.4;
}

void SetUpPdfWriter(QPdfWriter& writer, const QString& creator) {
  writer.setResolution(kPdfDpi);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageOrientation(QPageLayout::Portrait);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setCreator(creator);
}

PdfTextArea TextArea(const QPdfWriter& writer) {
  return {writer.width() - 2 * MmToDots(kSideMarginMm),
          writer.height() - MmToDots(kTopMarginMm) - MmToDots(kBottomMarginMm)};
}

QFont DocumentFont(double points) {
  QFont font;
  font.setFamilies({"DejaVu Sans", "Sans Serif"});
  font.setPointSizeF(points);
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

bool PaintPages(QPdfWriter& writer, QTextDocument& doc, const QString& footerTitle) {
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  const QRectF paper(0, 0, writer.width(), writer.height());
  const PdfTextArea page = TextArea(writer);
  // The page count follows the document's page size, so the caller must set it to TextArea(writer)
  // before this call.
  const int pages = doc.pageCount();
  for (int i = 0; i < pages; ++i) {
    // The writer already stands on its first page, so a new page is started only between pages.
    if (i > 0) writer.newPage();
    painter.save();
    // Page i holds document y from i × height, so the painter is shifted up by that amount. For i
    // = 2 it moves up by two text heights, and the slice starts at the top margin.
    painter.translate(MmToDots(kSideMarginMm), MmToDots(kTopMarginMm) - i * page.height);
    QAbstractTextDocumentLayout::PaintContext context;
    // One dot less at the foot: a line moved to the next page may start a fraction of a dot
    // before the break and would leave its top edge here.
    context.clip = QRectF(0, i * page.height, page.width, page.height - 1);
    context.palette.setColor(QPalette::Text, Qt::black);
    painter.setClipRect(context.clip);
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
    // Drawn after restore, so the footer uses paper coordinates and is not cut off by the text
    // clip.
    PaintFooter(painter, paper, i + 1, pages, footerTitle);
  }
  painter.end();
  return true;
}

}  // namespace talvena
