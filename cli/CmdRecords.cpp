// talvenactl diff, par export and par import, report-visit: two sets side by side, a set as
// named rows for spreadsheets and production lines, and the service report of a visit.

#include <QGuiApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/Cli.h"
#include "cli/ConsoleUserInterface.h"
#include "core/AtomicFile.h"
#include "core/Texts.h"
#include "history/HistoryRecords.h"
#include "output/PageText.h"
#include "output/ReportPdf.h"
#include "params/DefinitionFile.h"
#include "session/ProgramDirectory.h"
#include "session/ServiceReport.h"
#include "session/SetSources.h"
#include "session/SetTable.h"
#include "session/StartUp.h"
#include "session/Terminal.h"

namespace talvena::cli {
namespace {

// A table of a set has some fifty lines; a file much larger is no such table.
constexpr size_t kMaxTableBytes = 1 << 20;

// Returns 1, so callers can end with return Fail(...).
int Fail(const std::string& problem) {
  std::fprintf(stderr, "talvenactl: %s\n", problem.c_str());
  return 1;
}

// diff's exit codes, as diff(1) has them.
constexpr int kSame = 0;
constexpr int kDifferent = 1;
// A side that cannot be loaded, or sets that cannot be compared, count as trouble, not as a
// difference.
constexpr int kTrouble = 2;

int Trouble(const std::string& problem) {
  std::fprintf(stderr, "talvenactl: %s\n", problem.c_str());
  return kTrouble;
}

// One side of diff, from the words talvenactl takes: a .par path, history:ID, port:NAME.
SourcedSet LoadSide(const Args& args, const std::string& text) {
  const SetSource source = ParseSetSource(text);
  SourcedSet out;
  out.set.label = source.Label();
  switch (source.kind) {
    case SetSource::Kind::Image:
    case SetSource::Kind::File:
      return SetOfFile(source.argument);
    case SetSource::Kind::History: {
      // history:ID with an ID that is not a number is refused before the store is opened.
      const std::optional<int64_t> id = StoredSetId(source.argument);
      if (!id) {
        out.error = "'" + source.argument + "' is no set ID";
        return out;
      }
      out.error = "the service history could not be read";
      QueryHistory(args, [&](history::HistoryStore& store) {
        out = SetOfHistory(store, *id);
        return out.Loaded();
      });
      return out;
    }
    case SetSource::Kind::Controller:
      out.error = "the controller on " + source.argument + " could not be read";
      WithController(source.argument, [&](Terminal& t) {
        out = SetOfController(t, source.Label());
        return out.Loaded();
      });
      return out;
  }
  return out;
}

// A value as diff prints it: the value alone, or the byte of a placeholder.
std::string DiffValue(const ComparedRow& row, bool sideA) {
  const SetRow& r = sideA ? row.a : row.b;
  return r.placeholder ? ComparedValue(row, sideA) : WithRawWhenAlike(row, sideA, r.value);
}

// The definitions of `version` beside the program; nullopt after the reason was printed.
std::optional<DefinitionTable> DefinitionsFor(int version) {
  // Loads the definition file of version from the program directory, starting from an empty table,
  // and accepts only a load with no problems. WrongVersion adds a line of its own, then every
  // message of the load is printed.
  const DefinitionLoadOutcome load =
      LoadDefinitionFile(ProgramDirectory(), version, DefinitionTable{});
  if (load.Loaded() && load.problems.empty()) return load.table;
  if (load.status == DefinitionLoadOutcome::Status::WrongVersion)
    Fail("no parameter definitions for version " + VersionName(version));
  for (const std::string& m : DefinitionMessages(load))
    std::fprintf(stderr, "%s\n", Shown(m).c_str());
  return std::nullopt;
}

// "0x37" or 55: a version code '3'..'7'.
std::optional<int> ParseVersionCode(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  // Base 0 lets strtol read "0x37" as hex and "55" as decimal; a leading 0 means octal. The range
  // '3'..'7' is 51..55, i.e. 0x33..0x37, so "0x37" passes and "0x38" (56) fails.
  const long code = std::strtol(text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0 || code < '3' || code > '7') return std::nullopt;
  return static_cast<int>(code);
}

// --format wins. Otherwise the text after the last dot, lowercased, names the format, so "SET.CSV"
// reads as csv; a path with no dot has no format.
std::optional<TableFormat> FormatOf(const Args& args, const std::string& path) {
  if (args.Has("--format")) return TableFormatFromName(args.Get("--format"));
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return TableFormatFromName(extension);
}

}  // namespace

// Takes the version from the image's version byte and loads that version's definitions. "text"
// gives the two-column grid layout of par show; any other format must be one TableFormatFromName
// knows. An empty out writes to stdout, otherwise the text goes through WriteFileAtomically.
int PrintSetRows(const ImageBytes& image, const std::string& format, const std::string& out) {
  const int version = image[kVersionByte];
  std::optional<TableFormat> table;
  if (format != "text") {
    table = TableFormatFromName(format);
    if (!table) return Fail("--format takes text, csv or json, not '" + format + "'");
  }
  const std::optional<DefinitionTable> definitions = DefinitionsFor(version);
  if (!definitions) return 1;
  const std::vector<SetRow> rows = ShowSetRows(*definitions, image, version);
  std::string text;
  if (table) {
    text = WriteSetTable(rows, *table);
  } else {
    std::vector<std::vector<std::string>> cells;
    for (const SetRow& r : rows) cells.push_back({r.name, r.cell});
    for (const std::string& line : GridRowLines(cells, kParamCopyWidth)) text += line + "\n";
  }
  if (out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::string error;
  if (!WriteFileAtomically(
          out, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &error))
    return Fail(out + ": " + error);
  return 0;
}

// A is loaded first, and a failure there stops B from being read. Differing rows print as row,
// name, A and B, then differing statistics with - in the row column. cmp.Same() decides between
// exit 0 and 1.
int CmdDiff(const Args& args) {
  if (args.positional.size() != 2)
    return Trouble("diff needs two sets A B (each FILE.par, history:ID or port:NAME)");
  const SourcedSet a = LoadSide(args, args.positional[0]);
  if (!a.Loaded()) return Trouble(a.set.label + ": " + a.error);
  const SourcedSet b = LoadSide(args, args.positional[1]);
  if (!b.Loaded()) return Trouble(b.set.label + ": " + b.error);
  const SetComparison cmp = CompareSets(ProgramDirectory(), a.set, b.set);
  if (!cmp.Compared()) return Trouble(cmp.refusal);
  for (const ComparedRow& r : cmp.rows)
    if (r.differs)
      std::printf("%d\t%s\t%s\t%s\n", r.row, r.name.c_str(), DiffValue(r, true).c_str(),
                  DiffValue(r, false).c_str());
  for (const ComparedStatistic& s : cmp.statistics)
    if (s.differs) std::printf("-\t%s\t%s\t%s\n", s.name.c_str(), s.a.c_str(), s.b.c_str());
  return cmp.Same() ? kSame : kDifferent;
}

// The format is checked with TableFormatFromName before the file is loaded. The table goes to the
// path Get("-o") returns, and to stdout when that path is empty.
int ParExport(const Args& args) {
  if (args.positional.size() != 2) return Fail("par export needs FILE.par");
  if (!args.Has("--format")) return Fail("par export needs --format csv or json");
  const std::string format = args.Get("--format");
  if (!TableFormatFromName(format)) return Fail("--format takes csv or json, not '" + format + "'");
  const SourcedSet set = SetOfFile(args.positional[1]);
  if (!set.Loaded()) return Fail(set.error);
  return PrintSetRows(set.set.image, format, args.Get("-o"));
}

// Builds a parameter file from a csv or json table. All options are checked before the table is
// read. The rows then go onto the set of --base, or onto a fresh image of --version. That
// version's definitions are loaded, a PIN of level 5 is needed, and nothing is written unless
// every row was understood.
int ParImport(const Args& args) {
  if (args.positional.size() != 2) return Fail("par import needs FILE.csv or FILE.json");
  const std::string path = args.positional[1];
  if (!args.Has("-o")) return Fail("par import needs -o FILE.par");
  if (!args.Has("--version")) return Fail("par import needs --version 0x33..0x37");
  if (!args.Has("--pin")) return Fail("par import needs --pin PIN");
  const std::optional<int> version = ParseVersionCode(args.Get("--version"));
  if (!version)
    return Fail("--version takes a version code 0x33..0x37, not '" + args.Get("--version") + "'");
  const std::optional<TableFormat> format = FormatOf(args, path);
  if (!format)
    return Fail("the format of " + path + " is not known: name it .csv or .json, or give --format");

  std::string text;
  FileReadError why;
  if (!ReadWholeFile(path, kMaxTableBytes, text, &why)) return Fail(path + ": " + why.Text());
  const TableRead table = ReadSetTable(text, *format);
  if (!table.error.empty()) return Fail(path + ": " + table.error);

  ConsoleUserInterface ui;
  Terminal t(ui);
  SetDirectories(t);
  // The base is loaded without logging, as Session::Load does; logging is back on before the
  // definitions load.
  t.files.logEvents = false;
  const bool hasBase = args.Has("--base");
  if (hasBase) {
    const LoadOutcome base = t.files.LoadParameterFile(args.Get("--base"));
    if (!base.Accepted()) return Fail(Shown(base.message));
    // The base must already be of the requested version; no conversion happens here.
    if (t.state.paramVersion != *version)
      return Fail("the set of " + args.Get("--base") + " is of version " +
                  VersionName(t.state.paramVersion) + ", not " + VersionName(*version));
  } else {
    // Without a base, the image starts as a new ImageBytes with only the version byte set, and
    // paramsLoaded and paramVersion are set as a load would leave them.
    t.image.bytes = ImageBytes{};
    t.image[kVersionByte] = static_cast<uint8_t>(*version);
    t.image.imageVersion = *version;
    t.image.paramsLoaded = 1;
    t.state.paramVersion = *version;
  }
  t.files.logEvents = true;
  const DefinitionLoadOutcome definitions = t.parameters.LoadParameterDefinitions(*version);
  // The run stops on a failed or faulty definition load, and when the window was closed.
  if (!definitions.Loaded() || !definitions.problems.empty() || ui.MainWindowClosed()) return 1;
  t.RecalcVoltageMultiplicator();
  if (!Unlock(t, args, 5, "par import")) return 1;

  // The third argument is true when no base set was loaded.
  const TableImport imported = ImportSetTable(t, table, !hasBase);
  for (const std::string& p : imported.problems)
    std::fprintf(stderr, "talvenactl: %s: %s\n", path.c_str(), p.c_str());
  if (!imported.Understood()) {
    // Without a set to start from, every locked row is a change.
    if (!hasBase && t.state.AccessLevel < 100)
      std::fprintf(stderr,
                   "talvenactl: below access level 100 the locked rows keep the values of the "
                   "set given with --base B.par\n");
    return Fail("nothing written: not every row of " + path + " was understood");
  }
  // A set made from rows is whole: its block check byte fits it.
  StoreBlockCheck(t.image);
  if (!t.files.SaveParameterFile(args.Get("-o")).saved) return 1;
  // After the save, each limited row is listed: row, name, the value given and the value stored.
  for (const TableImport::Limited& l : imported.limited)
    std::printf("%d\t%s\t%s\t%s\n", l.row, l.name.c_str(), l.given.c_str(), l.stored.c_str());
  return 0;
}

// Builds a PDF service report for one serial from the history. The options are checked first, then
// the serial; the report is then built from the store and laid out.
int CmdReportVisit(const Args& args) {
  if (!args.positional.empty()) return Fail("report-visit takes no words but its options");
  if (!args.Has("--serial")) return Fail("report-visit needs --serial N");
  if (!args.Has("-o")) return Fail("report-visit needs -o FILE.pdf");
  if (args.Has("--to") && !args.Has("--from")) return Fail("report-visit --to needs --from");
  const std::string serialText = args.Get("--serial");
  char* end = nullptr;
  errno = 0;
  // Decimal only, 0..65535; errno catches overflow.
  const long serial = std::strtol(serialText.c_str(), &end, 10);
  if (serialText.empty() || *end != '\0' || errno != 0 || serial < 0 || serial > 65535)
    return Fail("'" + serialText + "' is no serial number (0..65535)");

  ReportRequest request;
  request.serial = static_cast<int>(serial);
  request.from = args.Get("--from");
  request.to = args.Get("--to");
  request.remark = args.Get("--remark");
  request.exeDir = ProgramDirectory();
  request.now = history::NowUtc();
  ServiceReport report;
  // The lambda always returns true, so QueryHistory fails only when the store cannot be opened. A
  // report that could not be made is handled below.
  if (!QueryHistory(args, [&](history::HistoryStore& store) {
        report = BuildServiceReport(store, request);
        return true;
      }))
    return 1;
  if (!report.Made()) return Fail(report.error);

  // The layout needs fonts, not a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt needs argc and argv to stay valid for as long as the application lives, so they are locals
  // in the same scope as app.
  int argc = 1;
  char name[] = "talvenactl";
  char* argv[] = {name, nullptr};
  const QGuiApplication app(argc, argv);
  const std::string out = args.Get("-o");
  std::string error;
  if (!WriteReportPdf(report.document, out, &error)) return Fail(out + ": " + error);
  // On success the line gives the output path, then the from and to values the report used.
  std::printf("%s\t%s\t%s\n", out.c_str(), report.from.c_str(), report.to.c_str());
  return 0;
}

}  // namespace talvena::cli
