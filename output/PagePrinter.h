#pragma once
// Printing of page text: one plain document in a fixed-pitch font, on any QPrinter (a real
// printer, or a PDF file on a machine without one).

#include <functional>
#include <string>
#include <vector>

class QFont;
class QPrinter;
class QWidget;

namespace talvena {

// The font size of a printout that fits: the largest, unless a line needs a smaller one.
constexpr double kPrintFontPoints = 12;
// Below this a printout stops shrinking; a line still too long goes on in the next line.
constexpr double kMinPrintFontPoints = 6;
// Paper kept free on every side, unless the printer's own margins are wider.
constexpr double kMinPrintMarginMillimetres = 15;

// The fixed-pitch font of printouts at `points`.
QFont PrintFont(double points);

// Prints `lines` in order as one document named `documentName`, portrait, in the system's
// fixed-pitch font. Tabs stand at every eighth column, as on the Status page. The font size
// is chosen so that the longest line fits the printable width: 12 pt when it fits, smaller
// when it does not, down to 6 pt, where a line still too long continues in the next printed
// line. Each page takes as many lines as fit. Returns false when the printer could not be
// started (for instance an unwritable PDF path). `chosenPoints`, when given, receives the
// font size used.
bool PrintLines(QPrinter& printer, const std::vector<std::string>& lines,
                const std::string& documentName, double* chosenPoints = nullptr);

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
