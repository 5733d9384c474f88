#pragma once
// The text that Print and Copy All make of a page. Built from what the page's widgets
// show (their models), never from the controller or the parameter image.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/TerminalState.h"
#include "core/UserInterface.h"

namespace talvena {

// Column widths of the row text of a grid.
constexpr size_t kDiagPrintWidth = 40;
constexpr size_t kParamPrintWidth = 55;
constexpr size_t kDiagCopyWidth = 47;
constexpr size_t kParamCopyWidth = 52;

// One line per grid row: column 0 filled with blanks to `width` characters (never cut),
// then the other columns directly, without separators.
std::vector<std::string> GridRowLines(const std::vector<std::vector<std::string>>& rows,
                                      size_t width);
// Lines joined with CR LF, as the clipboard receives them.
std::string JoinCrLf(const std::vector<std::string>& lines);
// Tabs replaced by blanks up to the next multiple of `tabWidth` characters, as a fixed-pitch
// view shows them.
std::string ExpandTabs(std::string_view line, size_t tabWidth = 8);

// What the three pages show at this moment. Grids hold only the rows they show (their row
// count); each row holds its columns in order.
struct PageContent {
  std::vector<std::string> statusLines;             // StatusMemo
  std::vector<std::vector<std::string>> diagRows;   // DiagString: name, value, unit
  std::vector<std::vector<std::string>> paramRows;  // ParString: name, value
};

// "Status", "Diagnostik" or "Parameter".
std::string PageTitle(Page page);

// The printed document: " ", "", the heading "title    date   time", on the Parameters page
// the "Datei:" line unless `saveDialogFileName` is "Untitled", two empty lines, the body.
std::vector<std::string> PrintDocumentLines(Page page, const PageContent& content,
                                            const std::string& saveDialogFileName,
                                            const std::string& date, const std::string& time);
// The clipboard text of a page.
std::string CopyText(Page page, const PageContent& content);

// What Print reads once the print dialog was accepted: what the pages show then, the
// current date in the system's short format and the time in its long format.
struct PrintSources {
  std::function<PageContent()> content;
  std::function<std::string()> date;
  std::function<std::string()> time;
};

// Print, Copy All and Help of the main window. Print shows the print dialog first and
// takes the page, its content, the date and the time when the dialog was accepted.
void Print1Click(UserInterface& ui, const TerminalState& state, const PrintSources& sources);
void CopyAll1Click(UserInterface& ui, const PageContent& content);
void TALDIAGHELP1Click(UserInterface& ui, const TerminalState& state);

constexpr const char* kPrintDocumentName = "pd";
constexpr const char* kHandbookPath = "DOC/Handbuch.pdf";
// Help: the handbook is not where it is looked for, or no program opened it.
constexpr const char* kHandbookMissingText = "\nKann nicht öffnen: 'DOC/Handbuch.pdf'";
constexpr const char* kNoPdfViewerText =
    "\nKann nicht öffnen: 'DOC/Handbuch.pdf'\nKein Programm zum Anzeigen von PDF-Dateien gefunden";

}  // namespace talvena
