#pragma once
// Writes a report as a PDF: A4 pages with the document's title on every page's foot and the
// page numbers ("Seite X von Y"). Needs a QGuiApplication (for its fonts).

#include <string>

#include "output/ReportDocument.h"

namespace talvena {

// Writes `report` to `path` completely or not at all; false with the reason in *error.
bool WriteReportPdf(const ReportDocument& report, const std::string& path, std::string* error);

}  // namespace talvena
