#pragma once
// Where a parameter set to compare comes from: the terminal's image ("Bild"), a .par file, a
// stored set of the service history ("history:ID") or the controller ("port:NAME", read now
// into scratch memory; the image stays as it was). talvenactl names them in the same words.

#include <cstdint>
#include <optional>
#include <string>

#include "history/HistoryStore.h"
#include "params/ParameterFiles.h"
#include "session/SetComparison.h"

namespace talvena {

struct Terminal;

struct SetSource {
  enum class Kind { Image, File, History, Controller };
  Kind kind = Kind::File;
  std::string argument;  // the path, the set ID or the port name

  // "Bild", the path, "history:12", "port:ttyUSB0".
  std::string Label() const;
};

// "history:ID" and "port:NAME" name those; any other text is a file's path.
SetSource ParseSetSource(const std::string& text);
// The ID of "history:ID"; nullopt when it is no number above 0.
std::optional<int64_t> StoredSetId(const std::string& argument);

// A set to compare, or why it could not be had (German, without a leading line break).
struct SourcedSet {
  ComparedSet set;
  std::string error;
  bool Loaded() const { return error.empty(); }
};

// The terminal's image as the Parameters page holds it.
SourcedSet SetOfImage(const Terminal& t);
// A .par file, decoded and upgraded as Open does, with Open's messages.
SourcedSet SetOfFile(const std::string& path);
// A stored set of the history; the set as stored into *stored when given.
SourcedSet SetOfHistory(history::HistoryStore& store, int64_t id,
                        history::StoredSet* stored = nullptr);
// A stored set as a set to compare, named "history:ID". The version is the one it was stored
// with, whatever byte 255 of the controller's memory held.
ComparedSet StoredAsCompared(const history::StoredSet& stored);
// The controller the terminal is connected to, read now: the parameter block with its check
// byte and, from '6' on, the statistics, every address confirmed by two equal readings. A
// wrong check byte does not stop it. The image is not touched.
SourcedSet SetOfController(Terminal& t, const std::string& label);

// The name the Save dialog proposes for a set of the history: serial, local date and kind,
// "1234_2026-12-13_as-found.par" ("unbekannt" for an unknown serial).
std::string StoredSetFileName(int serial, int64_t utcTime, history::SetKind kind);

// "In das Bild laden": a stored set into the image as Open puts a file there, under the name
// "history:ID": the same checks, flags and version rules, and the title, the log and a later
// Write name it so; Save proposes StoredSetFileName. nullopt when the person kept unsaved edits, or
// when the set could not be had (the message shown).
std::optional<LoadOutcome> OpenStoredSet(Terminal& t, history::HistoryStore& store, int64_t id);

}  // namespace talvena
