#include "output/PagePrinter.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

namespace talvena {

bool PrintLines(QPrinter& printer, const std::vector<std::string>& lines,
                const std::string& documentName) {
  printer.setDocName(QString::fromStdString(documentName));
  printer.setPageOrientation(QPageLayout::Portrait);

  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSize(kPrintFontPoints);

  QString text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += QChar('\n');
    text += QString::fromStdString(lines[i]);
  }
  QTextDocument doc;
  doc.setDefaultFont(font);
  doc.setPlainText(text);

  // QTextDocument::print gives no result; a printer that could not start (an unwritable
  // PDF file, say) is left in the error state.
  doc.print(&printer);
  return printer.printerState() != QPrinter::Error;
}

bool PrintLinesWithDialog(QWidget* parent,
                          const std::function<std::vector<std::string>()>& document,
                          const std::string& documentName) {
  QPrinter printer;
  QPrintDialog dialog(&printer, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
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
