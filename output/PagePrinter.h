#pragma once
// Printing of page text: one plain document in a fixed-pitch font, on any QPrinter (a real
// printer, or a PDF file on a machine without one).

#include <functional>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace talvena {

constexpr int kPrintFontPoints = 12;

// Prints `lines` in order as one document named `documentName`, portrait, in the system's
// fixed-pitch font at 12 pt; page breaks fall where the text layout puts them. Returns
// false when the printer could not be started (for instance an unwritable PDF path).
bool PrintLines(QPrinter& printer, const std::vector<std::string>& lines,
                const std::string& documentName);

constexpr const char* kPrintFailedText = "\nDrucken nicht möglich";

// Shows the print dialog; when the person accepts it, takes the lines from `document` (so
// that they show the page and the time after the dialog) and prints them. False when the
// person cancelled the dialog or printing failed (which is shown with kPrintFailedText).
bool PrintLinesWithDialog(QWidget* parent,
                          const std::function<std::vector<std::string>()>& document,
                          const std::string& documentName);

// The current date in the system's short date format and the time in its long format (with
// seconds), for the print heading.
std::string PrintDateText();
std::string PrintTimeText();

}  // namespace talvena
