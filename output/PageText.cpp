#include "output/PageText.h"

#include <sys/stat.h>

#include "core/Texts.h"

namespace talvena {

std::vector<std::string> GridRowLines(const std::vector<std::vector<std::string>>& rows,
                                      size_t width) {
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const auto& row : rows) {
    std::string line = row.empty() ? PadRight("", width) : PadRight(row[0], width);
    for (size_t c = 1; c < row.size(); ++c) line += row[c];
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::string ExpandTabs(std::string_view line, size_t tabWidth) {
  std::string out;
  size_t column = 0;
  for (const char c : line) {
    if (c == '\t') {
      const size_t blanks = tabWidth - column % tabWidth;
      out.append(blanks, ' ');
      column += blanks;
      continue;
    }
    out += c;
    // A character is counted at its first byte; UTF-8 continuation bytes add none.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
  }
  return out;
}

std::string PageTitle(Page page) {
  switch (page) {
    case Page::Status:
      return "Status";
    case Page::Diagnostics:
      return "Diagnostik";
    case Page::Parameters:
      return "Parameter";
  }
  return {};
}

std::vector<std::string> PrintDocumentLines(Page page, const PageContent& content,
                                            const std::string& saveDialogFileName,
                                            const std::string& date, const std::string& time) {
  std::vector<std::string> lines = {" ", "", PageTitle(page) + "    " + date + "   " + time};
  // Parameters read from the controller carry the name "Untitled" and no file line.
  if (page == Page::Parameters && saveDialogFileName != "Untitled")
    lines.push_back("Datei: \"" + saveDialogFileName + "\"");
  lines.push_back("");
  lines.push_back("");
  std::vector<std::string> body;
  switch (page) {
    case Page::Status:
      body = content.statusLines;
      break;
    case Page::Diagnostics:
      body = GridRowLines(content.diagRows, kDiagPrintWidth);
      break;
    case Page::Parameters:
      body = GridRowLines(content.paramRows, kParamPrintWidth);
      break;
  }
  lines.insert(lines.end(), body.begin(), body.end());
  return lines;
}

std::string CopyText(Page page, const PageContent& content) {
  switch (page) {
    case Page::Status:
      return JoinCrLf(content.statusLines);
    case Page::Parameters:
      // "%-52s%s" on names counted in characters, as the names are UTF-8 here.
      return JoinCrLf(GridRowLines(content.paramRows, kParamCopyWidth));
    case Page::Diagnostics:
      return JoinCrLf(GridRowLines(content.diagRows, kDiagCopyWidth));
  }
  return {};
}

void Print1Click(UserInterface& ui, const TerminalState& state, const PrintSources& sources) {
  // Nothing is read before the dialog: the page may change while it is open (the polling
  // cycle runs on), and the heading carries the time of the print.
  ui.PrintText(
      [&] {
        const Page page = ui.ActivePage();
        const PageContent content = sources.content();
        const std::string date = sources.date();
        const std::string time = sources.time();
        return PrintDocumentLines(page, content, state.saveDialogFileName, date, time);
      },
      kPrintDocumentName);
}

void CopyAll1Click(UserInterface& ui, const PageContent& content) {
  ui.SetClipboardText(CopyText(ui.ActivePage(), content));
}

void TALDIAGHELP1Click(UserInterface& ui, const TerminalState& state) {
  const std::string path = state.startDir + kHandbookPath;
  // The desktop opener hands the path on and reports success even for a missing file, so
  // the file is looked for first; a failed open of a file that is there means that no
  // program took it.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    ui.MessageBox(kHandbookMissingText, "");
  else if (!ui.OpenDocument(path))
    ui.MessageBox(kNoPdfViewerText, "");
}

}  // namespace talvena
