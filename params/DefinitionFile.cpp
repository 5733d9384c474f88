/*
 * Turns a definition file, or its bytes, into a DefinitionLoadOutcome, and an outcome into the
 * terminal's message texts. LoadDefinitionFile resolves the name and reads the file, then passes
 * the bytes to LoadDefinitionBytes. That function runs the parser and maps its status onto the
 * outcome's.
 */
#include "params/DefinitionFile.h"

#include <cstdio>

#include "core/Texts.h"
#include "params/DefinitionCodec.h"

namespace talvena {

DefinitionLoadOutcome LoadDefinitionBytes(std::string_view stored, const std::string& path,
                                          int version, const DefinitionTable& previous) {
  using Status = DefinitionLoadOutcome::Status;
  DefinitionParse parse = ParseDefinitionFile(stored, previous);
  DefinitionLoadOutcome out;
  out.version = version;
  out.path = path;
  out.table = std::move(parse.table);
  out.problems = std::move(parse.problems);
  switch (parse.status) {
    case DefinitionStatus::Loaded:
      out.status = Status::Loaded;
      // Only a full load stamps the version into the table. A refused or damaged file keeps the
      // version of the previous table.
      out.table.version = version;
      break;
    case DefinitionStatus::WrongMarker:
      out.status = Status::WrongMarker;
      break;
    case DefinitionStatus::Damaged:
      out.status = Status::Damaged;
      break;
  }
  return out;
}

DefinitionLoadOutcome LoadDefinitionFile(const std::string& exeDir, int version,
                                         const DefinitionTable& previous) {
  DefinitionLoadOutcome out;
  out.version = version;
  // The early returns hand back the previous table unchanged. For a wrong version, path stays
  // empty.
  out.table = previous;
  const std::string name = DefinitionFileName(version);
  if (name.empty()) {
    out.status = DefinitionLoadOutcome::Status::WrongVersion;
    return out;
  }
  out.path = exeDir + name;
  FILE* f = std::fopen(out.path.c_str(), "rbe");
  if (!f) {
    out.status = DefinitionLoadOutcome::Status::Missing;
    return out;
  }
  // At most kMaxDefinitionFileBytes are read, and anything past that is never seen. A shorter file
  // shrinks the buffer to what was read.
  std::string stored(kMaxDefinitionFileBytes, '\0');
  const size_t got = std::fread(stored.data(), 1, stored.size(), f);
  std::fclose(f);
  stored.resize(got);
  return LoadDefinitionBytes(stored, out.path, version, previous);
}

std::vector<std::string> DefinitionMessages(const DefinitionLoadOutcome& outcome) {
  using Status = DefinitionLoadOutcome::Status;
  std::vector<std::string> out;
  for (const DefinitionProblem& p : outcome.problems)
    out.push_back(Format("\nFehler im \"%s\": #%d:%d", "SET-PAR", p.line, p.code));
  switch (outcome.status) {
    case Status::Loaded:
      break;
    case Status::WrongVersion:
      out.push_back(Format("\nDatei \"%s\" hat falsche Version", ""));
      break;
    case Status::Missing:
      out.push_back(Format("\nFinde keine Datei \"%s\"", outcome.path.c_str()));
      break;
    case Status::WrongMarker:
    // A refused header and a damaged line give the same message.
    case Status::Damaged:
      out.push_back(Format("\nFehler im \"%s\"", outcome.path.c_str()));
      break;
  }
  return out;
}

}  // namespace talvena
