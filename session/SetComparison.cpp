/*
 * Compares two parameter sets of one version and renders the comparison as text. CompareSets
 * refuses sets whose version bytes differ or whose version has no loadable definitions. Otherwise
 * it notes each side's block check, shows both images through ShowSetRows under the same table,
 * and pairs rows and statistics by index. ComparisonLines then turns the result into two grids,
 * and ComparedValue and WithRawWhenAlike decide each value cell's text.
 */
#include "session/SetComparison.h"

#include "core/Texts.h"
#include "diag/DiagDisplay.h"
#include "diag/StatusReport.h"
#include "output/PageText.h"
#include "params/DefinitionFile.h"

namespace talvena {
namespace {

// ComparisonLines pads value A to this width so that value B starts in the same column on every
// line.
constexpr size_t kValueWidth = 20;  // column of value A in the text of a comparison

// Equal names give the one name, so "Ladestrom" and "Ladestrom" stay "Ladestrom". Different names
// give "Ladestrom / Strom".
std::string JoinedName(const std::string& a, const std::string& b) {
  return a == b ? a : a + " / " + b;
}

// Each side takes the mode from its own name variant row and uses its own revision, so the two
// sides' statistics may be named and read differently.
std::vector<StatisticValue> StatisticsOf(const DefinitionTable& table, const ComparedSet& set,
                                         int version) {
  const int mode = table.GetParamValue(set.image, version, kNameVariantRow);
  return StatisticValues(set.image, ChargerModeOf(version, mode), set.revision);
}

// Wraps the bytes in a ParameterImage so BlockCheckValid can judge them under the comparison's
// version.
bool CheckByteRight(const ImageBytes& image, int version) {
  ParameterImage checked;
  checked.bytes = image;
  checked.imageVersion = version;
  return BlockCheckValid(checked);
}

}  // namespace

// The differs flag is a bool that counts as 1 when true.
int SetComparison::DifferingRows() const {
  int n = 0;
  for (const ComparedRow& r : rows) n += r.differs;
  return n;
}

int SetComparison::DifferingStatistics() const {
  int n = 0;
  for (const ComparedStatistic& s : statistics) n += s.differs;
  return n;
}

// Codes outside '3'..'7' are printed in hex, so a refusal can still name an unknown version byte.
std::string VersionName(int code) {
  if (code >= '3' && code <= '7') return "V" + std::to_string(VersionNumber(code));
  return Format("0x%02x", code);
}

SetComparison CompareSets(const std::string& exeDir, const ComparedSet& a, const ComparedSet& b) {
  SetComparison out;
  const int versionA = a.image[kVersionByte];
  const int versionB = b.image[kVersionByte];
  // Definitions belong to one version, so the rows of sets of different versions have no common
  // meaning.
  if (versionA != versionB) {
    out.refusal = "Die Parametersätze haben verschiedene Versionen (" + a.label + ": " +
                  VersionName(versionA) + ", " + b.label + ": " + VersionName(versionB) +
                  ") und lassen sich nicht vergleichen.";
    return out;
  }
  out.version = versionA;
  const DefinitionLoadOutcome load = LoadDefinitionFile(exeDir, out.version, DefinitionTable{});
  if (!load.Loaded()) {
    std::string why;
    for (const std::string& m : DefinitionMessages(load)) why += m;
    while (!why.empty() && why.front() == '\n') why.erase(0, 1);
    // The loader's messages are joined and their leading line breaks dropped, because the text
    // follows a colon.
    out.refusal = "Für die Version " + VersionName(out.version) +
                  " gibt es keine Parameterdefinitionen: " + why;
    return out;
  }
  const DefinitionTable& table = load.table;
  // A wrong check byte does not refuse the comparison; ComparisonLines only marks that side.
  out.checkOkA = CheckByteRight(a.image, out.version);
  out.checkOkB = CheckByteRight(b.image, out.version);

  const std::vector<SetRow> rowsA = ShowSetRows(table, a.image, out.version);
  const std::vector<SetRow> rowsB = ShowSetRows(table, b.image, out.version);
  // Rows are paired by index up to the shorter list, and any rows beyond it on the longer side are
  // dropped.
  for (size_t i = 0; i < rowsA.size() && i < rowsB.size(); ++i) {
    ComparedRow row;
    row.row = rowsA[i].row;
    row.name = JoinedName(rowsA[i].name, rowsB[i].name);
    row.a = rowsA[i];
    row.b = rowsB[i];
    // A row differs when its raw bytes differ, even if both cells look alike, or when its cells
    // differ over equal raw bytes, as under another multiplicator.
    row.differs = row.a.raw != row.b.raw || row.a.cell != row.b.cell;
    out.rows.push_back(std::move(row));
  }

  // Statistics exist only from version code '6' on. Below that the list stays empty and the text
  // has no statistics section.
  if (out.version >= '6') {
    const std::vector<StatisticValue> statsA = StatisticsOf(table, a, out.version);
    const std::vector<StatisticValue> statsB = StatisticsOf(table, b, out.version);
    for (size_t i = 0; i < statsA.size() && i < statsB.size(); ++i)
      out.statistics.push_back({JoinedName(statsA[i].name, statsB[i].name), statsA[i].value,
                                statsB[i].value, statsA[i].value != statsB[i].value});
  }
  return out;
}

std::string WithRawWhenAlike(const ComparedRow& row, bool sideA, const std::string& shown) {
  const SetRow& r = sideA ? row.a : row.b;
  // The raw value is added only when the row differs but both values match. For example, raw 1245
  // and 1246 both shown as 4.15 become "4.15 (roh 1245)" and "4.15 (roh 1246)".
  if (!row.differs || row.a.value != row.b.value) return shown;
  return shown + Format(" (roh %d)", r.raw);
}

std::string ComparedValue(const ComparedRow& row, bool sideA) {
  const SetRow& r = sideA ? row.a : row.b;
  // A placeholder's cell shows nothing of its byte, so a differing placeholder shows the byte in
  // hex instead. An equal placeholder keeps its cell.
  if (r.placeholder && row.differs) return Format("Byte 0x%02x", r.raw);
  return WithRawWhenAlike(row, sideA, Trimmed(r.cell));
}

std::vector<std::string> ComparisonLines(const SetComparison& comparison, const std::string& labelA,
                                         const std::string& labelB, bool onlyDifferences) {
  std::vector<std::string> lines;
  // A refused comparison becomes a single line, its refusal.
  if (!comparison.Compared()) {
    lines.push_back(comparison.refusal);
    return lines;
  }
  auto check = [](bool ok) { return ok ? "" : " (Kontrollsumme falsch)"; };
  lines.push_back("A: " + labelA + check(comparison.checkOkA));
  lines.push_back("B: " + labelB + check(comparison.checkOkB));
  lines.push_back("");
  std::vector<std::vector<std::string>> rows;
  for (const ComparedRow& r : comparison.rows) {
    if (onlyDifferences && !r.differs) continue;
    // The two-space prefix on unchanged rows keeps names aligned with the rows marked "* ".
    rows.push_back({(r.differs ? "* " : "  ") + r.name,
                    PadRight(ComparedValue(r, true), kValueWidth), ComparedValue(r, false)});
  }
  const std::vector<std::string> body = GridRowLines(rows, kParamCopyWidth);
  lines.insert(lines.end(), body.begin(), body.end());
  // Without statistics, no heading is written.
  if (comparison.statistics.empty()) return lines;
  lines.push_back("");
  lines.push_back("Statistik");
  // The vector is reused for the statistics grid, so it must be emptied first.
  rows.clear();
  for (const ComparedStatistic& s : comparison.statistics) {
    if (onlyDifferences && !s.differs) continue;
    rows.push_back({(s.differs ? "* " : "  ") + s.name, PadRight(s.a, kValueWidth), s.b});
  }
  const std::vector<std::string> stats = GridRowLines(rows, kParamCopyWidth);
  lines.insert(lines.end(), stats.begin(), stats.end());
  return lines;
}

}  // namespace talvena
