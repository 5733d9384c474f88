/*
 * Turns the names a person gives for a parameter set into ComparedSet values. "history:" names a
 * stored set, "port:" names the connected controller, any other text names a file, and "Bild" is
 * the terminal's image. Each loader returns a SourcedSet with the set's label and either the bytes
 * or a German error. Each loader writes a version code into the version byte, so CompareSets reads
 * the version of every source from the same place. OpenStoredSet loads a stored set into the
 * terminal by encoding it as a .par file and opening that.
 */
#include "session/SetSources.h"

#include <cerrno>
#include <cstdlib>

#include "core/Texts.h"
#include "params/ParameterFiles.h"
#include "session/ServiceReport.h"
#include "session/Terminal.h"

namespace talvena {
namespace {

// Label and ParseSetSource share these prefixes, so a label of a history or controller source
// parses back to the same kind.
constexpr const char* kHistoryPrefix = "history:";
constexpr const char* kPortPrefix = "port:";

// Loader messages begin with line breaks meant for message boxes, and these are dropped here.
std::string WithoutLeadingBreaks(std::string text) {
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  return text;
}

// An rfind starting at 0 can only match at the start, so the prefix check does not scan the whole
// text.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::string SetSource::Label() const {
  switch (kind) {
    case Kind::Image:
      return "Bild";
    case Kind::File:
      return argument;
    case Kind::History:
      return kHistoryPrefix + argument;
    case Kind::Controller:
      return kPortPrefix + argument;
  }
  // Reached only when kind holds a value outside the enum.
  return argument;
}

// The prefixes are case-sensitive, and "history:12" gives History with "12". Any other text,
// including an empty one, is taken as a file path.
SetSource ParseSetSource(const std::string& text) {
  if (StartsWith(text, kHistoryPrefix))
    return {SetSource::Kind::History, text.substr(std::string(kHistoryPrefix).size())};
  if (StartsWith(text, kPortPrefix))
    return {SetSource::Kind::Controller, text.substr(std::string(kPortPrefix).size())};
  return {SetSource::Kind::File, text};
}

// Requiring a leading digit rejects the signs and spaces that strtoll would accept. "12" gives 12,
// while "12a", "0" and out-of-range numbers, through errno, give nullopt.
std::optional<int64_t> StoredSetId(const std::string& argument) {
  if (argument.empty() || argument[0] < '0' || argument[0] > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long id = std::strtoll(argument.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || id < 1) return std::nullopt;
  return id;
}

SourcedSet SetOfImage(const Terminal& t) {
  SourcedSet out;
  out.set.label = "Bild";
  if (t.image.paramsLoaded == 0) {
    out.error = "Im Bild ist kein Parametersatz geladen.";
    return out;
  }
  out.set.image = t.image.bytes;
  // The grid shows the image under the definitions in use, which is the version of the set.
  out.set.image[kVersionByte] = static_cast<uint8_t>(t.state.paramVersion);
  out.set.revision = t.state.controllerRevision;
  return out;
}

SourcedSet SetOfFile(const std::string& path) {
  SourcedSet out;
  out.set.label = path;
  const LoadOutcome load = ReadParameterFile(path);
  if (!load.Accepted()) {
    out.error = WithoutLeadingBreaks(load.message);
    return out;
  }
  out.set.image = load.image;
  out.set.image[kVersionByte] = static_cast<uint8_t>(load.version);
  return out;
}

// There are three outcomes: the store's own failure message, no record with that id, or the set.
// The record itself is copied out only when storedOut is given.
SourcedSet SetOfHistory(history::HistoryStore& store, int64_t id, history::StoredSet* storedOut) {
  SourcedSet out;
  out.set.label = kHistoryPrefix + std::to_string(id);
  std::optional<history::StoredSet> stored;
  const history::StoreStatus status = store.SetById(id, stored);
  if (!status.ok()) {
    out.error = status.message;
  } else if (!stored) {
    out.error = "Im Verlauf gibt es keinen Parametersatz " + std::to_string(id) + ".";
  } else {
    out.set = StoredAsCompared(*stored);
    if (storedOut) *storedOut = *stored;
  }
  return out;
}

// The name is built from the serial, the local date of the store time, and the kind's name.
std::string StoredSetFileName(int serial, int64_t utcTime, history::SetKind kind) {
  return history::SerialText(serial) + "_" + LocalDate(utcTime) + "_" + history::KindName(kind) +
         ".par";
}

ComparedSet StoredAsCompared(const history::StoredSet& stored) {
  ComparedSet set;
  std::copy(stored.image.begin(), stored.image.end(), set.image.begin());
  // A version code of 0 leaves the version byte as stored in the image.
  if (stored.versionCode != 0) set.image[kVersionByte] = static_cast<uint8_t>(stored.versionCode);
  set.revision = stored.revision;
  set.label = kHistoryPrefix + std::to_string(stored.id);
  return set;
}

SourcedSet SetOfController(Terminal& t, const std::string& label) {
  SourcedSet out;
  out.set.label = label;
  if (!t.ControllerConfirmed()) {
    out.error = "Der TAL-VENA antwortet nicht.";
    return out;
  }
  const int version = t.state.paramVersion;
  // Bytes that no read covers stay zero.
  ImageBytes scratch{};
  t.ops.WakeUp();
  RangeRead read = t.ops.ReadParameterBlock(version);
  read.CopyTo(scratch);
  t.mirror.Take(read.start, read.bytes);
  // Statistics are read only after the parameter block arrived, and only from '6' on. Because read
  // is reused, the check below judges the last read made.
  if (read.ok && version >= '6') {
    read = t.ops.ReadStatistics();
    read.CopyTo(scratch);
    t.mirror.Take(read.start, read.bytes);
  }
  if (!read.ok) {
    out.error = WithoutLeadingBreaks("\nFehler bei der Übertragung");
    return out;
  }
  scratch[kVersionByte] = static_cast<uint8_t>(version);
  out.set.image = scratch;
  out.set.revision = t.state.controllerRevision;
  return out;
}

std::optional<LoadOutcome> OpenStoredSet(Terminal& t, history::HistoryStore& store, int64_t id) {
  // When CheckLoadPar refuses, nothing is loaded and this function shows no message of its own.
  if (!t.files.CheckLoadPar()) return std::nullopt;
  history::StoredSet record;
  const SourcedSet stored = SetOfHistory(store, id, &record);
  if (!stored.Loaded()) {
    // The leading break matches the layout of the loaders' messages.
    t.ui.MessageBox("\n" + stored.set.label + ": " + stored.error);
    return std::nullopt;
  }
  // As a file of that set: the one load path there is, with its checks and upgrades.
  const ParFileBytes file = EncodeParFile(stored.set.image, t.files.randomBytes);
  LoadOutcome outcome = t.files.OpenNamed(stored.set.label, file);
  // "history:12" names the set in the title and the log, but is no name for a file.
  if (outcome.Accepted() && t.image.paramsLoaded == 1)
    t.state.saveDialogFileName = StoredSetFileName(record.serial, record.time, record.kind);
  return outcome;
}

}  // namespace talvena
