// talvenactl sfr … and par …: definition files and parameter files without a window.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/ConsoleUserInterface.h"
#include "core/AtomicFile.h"
#include "core/Texts.h"
#include "output/PageText.h"
#include "params/DefinitionCheck.h"
#include "params/DefinitionCodec.h"
#include "params/ParFile.h"
#include "params/ParameterFiles.h"
#include "session/DisplayTexts.h"
#include "session/StartUp.h"
#include "session/Terminal.h"

namespace talvena::cli {
namespace {

// Messages of the terminal begin with a line break; on a console it is noise.
void PrintError(const std::string& text) {
  // Every failure in this file goes to stderr, through here or a plain fprintf, so stdout carries
  // only the data the commands print, such as decoded lines or rows.
  std::fprintf(stderr, "%s\n", Shown(text).c_str());
}

// Reads a base-10 int. Empty text, trailing characters ("12a", "12 ") and values outside int give
// nullopt. strtol skips leading blanks and takes a sign, so " -3" gives -3. With a 64-bit long,
// "3000000000" parses without errno but fails the INT_MAX test.
std::optional<int> ParseInt(const std::string& text) {
  // Without this test "" would parse as 0, because strtol leaves end on the terminating zero.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtol sets errno only on overflow, so a value left from earlier calls must be cleared first.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

// Reads an input file of the definition tools; false after the reason was printed.
bool ReadInput(const std::string& path, size_t maxBytes, std::string& out) {
  FileReadError why;
  // The reason is read only after a failure; a file over maxBytes comes back as TooLarge.
  if (ReadWholeFile(path, maxBytes, out, &why)) return true;
  // A missing file gets its own message; every other open failure and any other reason prints the
  // reason's text. These texts start with a line break, as the terminal's do.
  if (why.kind == FileReadError::Open && why.code == ENOENT)
    PrintError(Format("\nFinde keine Datei \"%s\"", path.c_str()));
  else if (why.kind == FileReadError::TooLarge)
    PrintError(Format("\nFehler im \"%s\": %s", path.c_str(), why.Text().c_str()));
  else
    PrintError(Format("\nDatei \"%s\" kann nicht geöffnet werden:\n %s", path.c_str(),
                      why.Text().c_str()));
  return false;
}

// One parameter set loaded the way the terminal loads it, with the definitions beside us.
struct Session {
  // Declared before t because members are built in declaration order and t takes a reference to
  // ui.
  ConsoleUserInterface ui;
  Terminal t{ui};

  // Directories are set before any Load, so the terminal knows them when it loads a file.
  Session() { SetDirectories(t); }

  // Loads without logging (a read-only look); false after the message was printed.
  bool Load(const std::string& fileName) {
    // Logging is off only for the load; it is set back to true whatever the outcome, so later
    // calls on the same session, such as a save, run with it on.
    t.files.logEvents = false;
    const LoadOutcome load = t.files.LoadParameterFile(fileName);
    t.files.logEvents = true;
    // For a refused file the loader's message is printed and nothing else is tried.
    if (!load.Accepted()) {
      PrintError(load.message);
      return false;
    }
    // A version without definitions, a missing, damaged or faulty definition file: the
    // loader has said so, and the set is not shown or changed on such a footing.
    if (!load.definitions || !load.definitions->Loaded() || !load.definitions->problems.empty() ||
        ui.MainWindowClosed())
      return false;
    // Definitions that load without problems can still hold no row; ParSet would otherwise report
    // rows 0..-1.
    if (t.definitions.rowCount == 0) {
      std::fprintf(stderr, "talvenactl: the definition file %s defines no parameters\n",
                   DefinitionFileName(t.state.paramVersion).c_str());
      return false;
    }
    return true;
  }

  // Fills the grid's cells, which ParShow and RowLine read as name and value columns; it is called
  // only after a successful Load.
  void ShowAll() {
    t.grid.ShowAllValues();
    t.grid.FillParameterNames();
  }

  // Formats one grid row the way ParShow prints it. row is used as an index with no check here, so
  // callers pass a row that RowExists has accepted.
  std::string RowLine(int row) const {
    const auto& c = t.grid.cells[static_cast<size_t>(row)];
    return GridRowLines({{c[0], c[1]}}, kParamCopyWidth).front();
  }
};

// positional[0] is "decode", as CmdSfr dispatched it, and positional[1] is the file. The stored
// file is decoded in memory and each resulting line goes to stdout; a read or decode failure exits
// 1 with nothing on stdout.
int SfrDecode(const Args& args) {
  if (args.positional.size() != 2) return Usage("sfr decode needs FILE.SFR");
  const std::string& path = args.positional[1];
  std::string stored;
  if (!ReadInput(path, kMaxDefinitionFileBytes, stored)) return 1;
  std::string error;
  const auto lines = DecodeDefinitionFile(stored, &error);
  if (!lines) {
    PrintError(Format("\nFehler im \"%s\"", path.c_str()) + ": " + error);
    return 1;
  }
  for (const std::string& line : *lines) std::printf("%s\n", line.c_str());
  return 0;
}

// The plain source is read under its own size limit, then checked and written to -o in one call.
// On refusal every problem gathered is printed and the exit is 1.
int SfrEncode(const Args& args) {
  if (args.positional.size() != 2 || !args.Has("-o"))
    return Usage("sfr encode needs PLAIN and -o FILE.SFR");
  const std::string& source = args.positional[1];
  const std::string out = args.Get("-o");
  std::string plain;
  if (!ReadInput(source, kMaxDefinitionSourceBytes, plain)) return 1;
  // Only files that the terminal loads without a message are written.
  std::vector<std::string> problems;
  if (!WriteCheckedDefinitionFile(plain, out, &problems)) {
    for (const std::string& m : problems) PrintError(m);
    return 1;
  }
  return 0;
}

// All rows are gathered first, so GridRowLines lays them out in one call, at the same width
// RowLine uses.
int ParShow(const Args& args) {
  if (args.positional.size() != 2) return Usage("par show needs FILE.par");
  Session s;
  if (!s.Load(args.positional[1])) return 1;
  s.ShowAll();
  std::vector<std::vector<std::string>> rows;
  for (const auto& c : s.t.grid.cells) rows.push_back({c[0], c[1]});
  for (const std::string& line : GridRowLines(rows, kParamCopyWidth))
    std::printf("%s\n", line.c_str());
  return 0;
}

// Bypasses Session. The raw bytes are read and decoded without definitions, so this works even
// where Load would stop for lack of a definition file. Every decode status other than Ok is
// reported as a checksum error.
int ParDump(const Args& args) {
  if (args.positional.size() != 2) return Usage("par dump needs FILE.par");
  ParFileBytes file{};
  std::string error;
  if (!ReadParameterFileBytes(args.positional[1], file, &error)) {
    PrintError(error);
    return 1;
  }
  ImageBytes image{};
  if (DecodeParFile(file, image) != ParDecodeStatus::Ok) {
    PrintError("\nFalsche Kontrollsumme der Parameterdatei");
    return 1;
  }
  std::printf("version: %s\n", VersionText(image[kVersionByte]).c_str());
  // The serial is the first two bytes, high byte first: 0x12, 0x34 give 18*256+52 = 4660.
  std::printf("serial: %d\n", image[0] * 256 + image[1]);
  // Sixteen hex bytes per line: index 15 ends the first line and index 16 starts the next.
  for (size_t i = 0; i < image.size(); ++i)
    std::printf("%02x%c", image[i], (i % 16 == 15) ? '\n' : ' ');
  return 0;
}

// positional holds "set", FILE, ROW and VALUE; without -o the input file itself is rewritten. The
// checks run in this order: load, a PIN of level 5, the row number, the row lock, and whether the
// row takes a value. Only then is the edit committed and saved.
int ParSet(const Args& args) {
  if (args.positional.size() != 4) return Usage("par set needs FILE.par ROW VALUE");
  const std::string& fileName = args.positional[1];
  const std::string out = args.Get("-o", fileName);
  Session s;
  if (!s.Load(fileName)) return 1;
  if (!Unlock(s.t, args, 5, "par set")) return 1;
  const std::optional<int> row = ParseInt(args.positional[2]);
  // A ParseInt failure and an unknown row share one message, which names the valid range, e.g.
  // rows 0..41 for 42 definitions.
  if (!row || !s.t.definitions.RowExists(*row)) {
    std::fprintf(stderr, "talvenactl: no parameter row %s (rows 0..%d)\n",
                 args.positional[2].c_str(), s.t.definitions.rowCount - 1);
    return 1;
  }
  // A locked row is refused here, naming the level it needs, before the value is looked at.
  if (s.t.grid.KeyBlocked(*row)) {
    std::fprintf(stderr, "talvenactl: row %d is locked; it needs access level 100\n", *row);
    return 1;
  }
  // Column 1 is the value column; a row that takes no typing there has nothing to set.
  if (!s.t.grid.AcceptsTyping(*row, 1)) {
    std::fprintf(stderr, "talvenactl: row %d holds no value\n", *row);
    return 1;
  }
  // The grid is filled before the commit, and RowLine reads it again after the save to print the
  // row.
  s.ShowAll();
  const CommitOutcome commit = s.t.parameters.CommitParameterEdit(*row, args.positional[3]);
  // An edit that is not marked leaves the file untouched and exits 1; no message is printed here.
  if (!commit.Marked()) return 1;
  if (!s.t.files.SaveParameterFile(out).saved) return 1;
  // Cleared only once the file was saved.
  s.t.image.paramsModified = 0;
  std::printf("%s\n", s.RowLine(*row).c_str());
  return 0;
}

// Converts the loaded set to the last version through the terminal's conversion and writes the
// result only to -o, so the input stays as it was unless -o names it. On success the new version
// is printed.
int ParConvert(const Args& args) {
  if (args.positional.size() != 2 || !args.Has("-o"))
    return Usage("par convert needs FILE.par and -o OUT.par");
  Session s;
  if (!s.Load(args.positional[1])) return 1;
  if (!Unlock(s.t, args, 5, "par convert")) return 1;
  const ConvertOutcome converted = s.t.files.Converttolastversion1Click();
  // converted.definitions is read only when the result is Converted and the window is open,
  // because || stops at the first true test.
  if (converted.result != ConvertOutcome::Result::Converted || s.ui.MainWindowClosed() ||
      !converted.definitions->problems.empty())
    return 1;
  if (!s.t.files.SaveParameterFile(args.Get("-o")).saved) return 1;
  std::printf("version: %s\n", VersionText(s.t.state.paramVersion).c_str());
  return 0;
}

}  // namespace

int CmdSfr(const Args& args) {
  // An empty positional list gives "", which falls through to the usage text.
  const std::string sub = args.positional.empty() ? "" : args.positional[0];
  if (sub == "decode") return SfrDecode(args);
  if (sub == "encode") return SfrEncode(args);
  return Usage("sfr needs decode or encode");
}

int CmdPar(const Args& args) {
  const std::string sub = args.positional.empty() ? "" : args.positional[0];
  if (sub == "show") return ParShow(args);
  if (sub == "dump") return ParDump(args);
  if (sub == "set") return ParSet(args);
  if (sub == "convert") return ParConvert(args);
  // export and import are the table commands of cli/CmdRecords.cpp, reached through the same par
  // word.
  if (sub == "export") return ParExport(args);
  if (sub == "import") return ParImport(args);
  return Usage("par needs show, dump, set, convert, export or import");
}

}  // namespace talvena::cli
