#pragma once
// The pages of the PDFs the terminal writes (the handbook, the service report): A4 portrait
// at 300 dots per inch, fixed margins, and a footer with the document's title and
// "Seite X von Y". A QTextDocument laid out on the text area is painted page by page.

#include <QFont>
#include <QString>

class QPdfWriter;
class QTextDocument;

namespace talvena {

constexpr int kPdfDpi = 300;

double MmToDots(double mm);

// The text area of one page, in dots.
struct PdfTextArea {
  double width = 0;
  double height = 0;
};

// A4 portrait at kPdfDpi, without margins of the writer's own (ours are painted).
void SetUpPdfWriter(QPdfWriter& writer, const QString& creator);
PdfTextArea TextArea(const QPdfWriter& writer);

// The documents' face at `points`, without ligatures, so that text searched or copied from
// the PDF reads "ff", not one glyph.
QFont DocumentFont(double points);

// Paints every page of `doc`, laid out with the page size of TextArea(writer), each with the
// footer. False when the painter could not start on the writer.
bool PaintPages(QPdfWriter& writer, QTextDocument& doc, const QString& footerTitle);

}  // namespace talvena
