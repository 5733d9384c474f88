#pragma once
// Two parameter sets side by side, row by row, each as the Parameters page would show it
// (its own multiplicator, temperature rule, charger model names and name variant), the rows
// that differ marked, and the statistics of both (starts, operating time, the fifteen
// counters, the eight history entries) with those that differ marked.

#include <string>
#include <vector>

#include "params/ParameterImage.h"
#include "params/SetRows.h"

namespace talvena {

// One side of a comparison.
struct ComparedSet {
  ImageBytes image{};  // byte 255 holds the version code of the set
  int revision = 0;    // the controller's firmware revision when known, else 0
  std::string label;   // how the person names it: "Bild", "a.par", "history:12", "port:ttyUSB0"
};

struct ComparedRow {
  int row = 0;
  std::string name;  // A's name; "A / B" when the two sets show different name variants
  SetRow a, b;
  bool differs = false;  // the raw values or the shown values differ
};

struct ComparedStatistic {
  std::string name;  // A's name; "A / B" when the counter names differ
  std::string a, b;
  bool differs = false;
};

struct SetComparison {
  // Why the two sets cannot be compared (German); empty when they were.
  std::string refusal;
  int version = 0;
  bool checkOkA = false;  // block check byte right
  bool checkOkB = false;
  std::vector<ComparedRow> rows;
  std::vector<ComparedStatistic> statistics;  // none below version '6'

  bool Compared() const { return refusal.empty(); }
  int DifferingRows() const;
  int DifferingStatistics() const;
  bool Same() const { return DifferingRows() == 0 && DifferingStatistics() == 0; }
};

// Compares two sets of the same version under the definitions of that version from `exeDir`.
// Sets of different versions, or of a version without usable definitions, are refused.
SetComparison CompareSets(const std::string& exeDir, const ComparedSet& a, const ComparedSet& b);

// A row's value as a comparison shows it: the grid's cell, and for a placeholder whose byte
// differs, the byte itself ("Byte 0x12"), which the grid does not show.
std::string ComparedValue(const ComparedRow& row, bool sideA);
// `shown`, and when the row differs although both sides show the same value (a rounding, a
// voltage rescaled by another cell count), the stored value behind it: "4.15 (roh 1245)".
std::string WithRawWhenAlike(const ComparedRow& row, bool sideA, const std::string& shown);

// "V5" for '7'; "0x39" for a code outside '3'..'7'.
std::string VersionName(int code);

// The comparison as text for Copy and Print: the two sources, one line per row (changed rows
// marked with '*'), then the statistics. With `onlyDifferences` only what differs.
std::vector<std::string> ComparisonLines(const SetComparison& comparison, const std::string& labelA,
                                         const std::string& labelB, bool onlyDifferences);

}  // namespace talvena
