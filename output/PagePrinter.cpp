/*
 * Prints page text on a QPrinter in a fixed-pitch font. PrintLines widens the margins to at least
 * the minimum and expands tabs. It then measures each line at 12 pt to find the widest one, and
 * FittingPoints lowers the size until that line fits or 6 pt is reached. Pieces cuts any line
 * still too wide into equal character chunks. Lines are drawn top to bottom, and a new page starts
 * when the next line would pass the bottom. PrintLinesWithDialog builds the document only after
 * the dialog is accepted.
 */
#include "output/PagePrinter.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "output/PageText.h"

namespace talvena {
namespace {

double Advance(const QString& text, double points, QPaintDevice* device) {
  return QFontMetricsF(PrintFont(points), device).horizontalAdvance(text);
}

// The largest size, in tenths of a point from 12 pt down to 6 pt, at which a line of
// `widest` advance at 12 pt fits `width`.
double FittingPoints(const QString& widest, double width, QPaintDevice* device) {
  const double full = Advance(widest, kPrintFontPoints, device);
  if (full <= width) return kPrintFontPoints;
  // The first guess scales linearly: a widest line of 1000 units at 12 pt on a 700-unit width
  // gives floor(84)/10 = 8.4 pt. The loop then steps down by 0.1 only while the measured advance
  // still overflows.
  double points = std::floor(kPrintFontPoints * width / full * 10) / 10;
  while (points > kMinPrintFontPoints && Advance(widest, points, device) > width) points -= 0.1;
  // The 0.1 steps can end just below 6 pt, and this clamps the result back to 6.
  return std::max(points, kMinPrintFontPoints);
}

// A line wider than the page even at the smallest size, in pieces that fit.
QStringList Pieces(const QString& line, double width, const QFontMetricsF& metrics) {
  if (metrics.horizontalAdvance(line) <= width) return {line};
  // The width of '0' holds for every character only because the font is fixed-pitch. A piece
  // always gets at least one character, so the loop always advances.
  const double pitch = metrics.horizontalAdvance(QChar('0'));
  const int perLine = std::max(1, static_cast<int>(width / pitch));
  QStringList pieces;
  for (int start = 0; start < line.size();) {
    int count = std::min<int>(perLine, static_cast<int>(line.size()) - start);
    // A piece that would end on a high surrogate is shortened by one, so the surrogate pair stays
    // together in the next piece.
    if (count > 1 && line.at(start + count - 1).isHighSurrogate()) --count;
    pieces << line.mid(start, count);
    start += count;
  }
  return pieces;
}

}  // namespace

QFont PrintFont(double points) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSizeF(points);
  return font;
}

bool PrintLines(QPrinter& printer, const std::vector<std::string>& lines,
                const std::string& documentName, double* chosenPoints) {
  printer.setDocName(QString::fromStdString(documentName));
  printer.setPageOrientation(QPageLayout::Portrait);
  QMarginsF margins = printer.pageLayout().margins(QPageLayout::Millimeter);
  const double least = kMinPrintMarginMillimetres;
  margins = QMarginsF(std::max(margins.left(), least), std::max(margins.top(), least),
                      std::max(margins.right(), least), std::max(margins.bottom(), least));
  printer.setPageMargins(margins, QPageLayout::Millimeter);

  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(ExpandTabs(line));

  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // This is the printable area inside the margins, in the same device pixels that the metrics
  // measure.
  const QRectF area = printer.pageRect(QPrinter::DevicePixel);
  QString widest;
  double widestAdvance = 0;
  for (const QString& line : text) {
    const double advance = Advance(line, kPrintFontPoints, &printer);
    if (advance > widestAdvance) {
      widestAdvance = advance;
      widest = line;
    }
  }
  const double points = FittingPoints(widest, area.width(), &printer);
  if (chosenPoints) *chosenPoints = points;
  const QFont font = PrintFont(points);
  const QFontMetricsF metrics(font, &printer);
  painter.setFont(font);

  double baseline = metrics.ascent();
  bool pageEmpty = true;
  for (const QString& line : text) {
    for (const QString& piece : Pieces(line, area.width(), metrics)) {
      // The first piece on a page is drawn even when it is taller than the page, so no page stays
      // empty and the loop cannot keep opening new pages.
      if (!pageEmpty && baseline + metrics.descent() > area.height()) {
        printer.newPage();
        baseline = metrics.ascent();
      }
      painter.drawText(QPointF(0, baseline), piece);
      baseline += metrics.lineSpacing();
      pageEmpty = false;
    }
  }
  painter.end();
  // Failures after begin() show only in the printer state.
  return printer.printerState() != QPrinter::Error;
}

bool PrintLinesWithDialog(QWidget* parent,
                          const std::function<std::vector<std::string>()>& document,
                          const std::string& documentName) {
  // At the printer's own resolution, so that the size that fits is measured as printed.
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // document() runs only now, so the heading carries the time of the accepted dialog.
  if (PrintLines(printer, document(), documentName)) return true;
  QMessageBox::warning(parent, QString(), QString::fromUtf8(kPrintFailedText));
  return false;
}

std::string PrintDateText() {
  return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

std::string PrintTimeText() {
  return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
}

}  // namespace talvena
