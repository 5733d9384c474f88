/*
 * Runs the terminal's definition loader on encoded bytes without touching the disk. Writing a
 * definition file is allowed only if that load comes out clean: encode, check, then write,
 * stopping at the first stage that fails.
 */
#include "params/DefinitionCheck.h"

#include "core/AtomicFile.h"
#include "params/DefinitionCodec.h"
#include "params/DefinitionFile.h"

namespace talvena {

DefinitionCheck CheckDefinitionFile(std::string_view stored, const std::string& path) {
  // Loading over an empty DefinitionTable{} means no earlier load fills in what the file leaves
  // out.
  const DefinitionLoadOutcome load = LoadDefinitionBytes(stored, path, 0, DefinitionTable{});
  DefinitionCheck check;
  check.loaded = load.Loaded();
  check.messages = DefinitionMessages(load);
  return check;
}

bool WriteCheckedDefinitionFile(std::string_view source, const std::string& outPath,
                                std::vector<std::string>* problems) {
  std::string error;
  const std::optional<std::string> stored = EncodeDefinitionSource(source, &error);
  if (!stored) {
    problems->push_back(error);
    return false;
  }
  DefinitionCheck check = CheckDefinitionFile(*stored, outPath);
  if (!check.loaded || !check.messages.empty()) {
    *problems = std::move(check.messages);
    if (problems->empty()) problems->push_back("does not load");
    return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(stored->data());
  if (!WriteFileAtomically(outPath, {bytes, stored->size()}, &error)) {
    problems->push_back(outPath + ": " + error);
    return false;
  }
  return true;
}

}  // namespace talvena
