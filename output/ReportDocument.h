#pragma once
// A printed report as plain data: headings, text, tables with marked rows and a signature
// line. The service report is built as one; the PDF writer lays it out.

#include <string>
#include <vector>

namespace talvena {

struct ReportBlock {
  enum class Kind {
    Heading,    // a section heading
    Text,       // a paragraph; line breaks are kept
    Fields,     // label/value pairs in two columns (rows hold two cells)
    Table,      // a table with a header row
    Signature,  // a line to sign on, with `text` below it
  };
  Kind kind = Kind::Text;
  std::string text;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> marked;  // per row: shown highlighted
  bool monospace = false;    // numbers and check sums that must line up
};

struct ReportDocument {
  std::string title;   // the first heading and the PDF's title
  std::string footer;  // left of the page number on every page
  std::vector<ReportBlock> blocks;

  ReportBlock& Add(ReportBlock::Kind kind, std::string text = {}) {
    blocks.push_back({});
    blocks.back().kind = kind;
    blocks.back().text = std::move(text);
    return blocks.back();
  }
};

}  // namespace talvena
