#pragma once
// Loading the definition file of a parameter version from the program directory, and the
// messages that report how it went.

#include <string>
#include <string_view>
#include <vector>

#include "params/DefinitionParser.h"

namespace talvena {

struct DefinitionLoadOutcome {
  enum class Status {
    Loaded,        // the table is the file's
    WrongVersion,  // a version outside '3'..'7': no file to look for
    Missing,       // the file could not be opened
    WrongMarker,   // refused header: only the header fields it supplied were taken
    Damaged,       // a damaged line: the program cannot go on with this file
  };
  Status status = Status::Missing;
  int version = 0;
  std::string path;  // exeDir + file name; empty for a wrong version
  // What the terminal holds afterwards: the previous table with what the file changed.
  DefinitionTable table;
  std::vector<DefinitionProblem> problems;

  // LoadParameterDefinitions' result 0.
  bool Loaded() const { return status == Status::Loaded; }
  bool Damaged() const { return status == Status::Damaged; }
};

// Loads exeDir + DefinitionFileName(version) over `previous`.
DefinitionLoadOutcome LoadDefinitionFile(const std::string& exeDir, int version,
                                         const DefinitionTable& previous);
// The same on the stored bytes of a definition file; `path` names it in the messages and
// `version` is what the table is loaded for.
DefinitionLoadOutcome LoadDefinitionBytes(std::string_view stored, const std::string& path,
                                          int version, const DefinitionTable& previous);

// The loader's messages in the order it reports them: each problem as
// "\nFehler im \"SET-PAR\": #line:code", then the reason of a refusal ("hat falsche Version",
// "Finde keine Datei", "Fehler im \"path\""). None for a clean load.
std::vector<std::string> DefinitionMessages(const DefinitionLoadOutcome& outcome);

}  // namespace talvena
