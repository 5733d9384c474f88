/*
 * Turns the terminal's logged events and the outcomes of Read, Write, Erase and file saves into
 * history sets handed to a HistoryWriter. Every set is stamped by NewSet and passed through
 * Submit. Two snapshots link the hooks: held_ is the last complete read of this connection,
 * dropped by a write that wrote, a started erase, a reset or a connection change. before_ is
 * filled by BeforeWrite or BeforeErase and taken by the matching After hook, whose set then names
 * it in follows. Every hook except AfterReset and ConnectionChanged returns at once until Start
 * has set a writer.
 */
#include "session/HistoryRecorder.h"

#include <algorithm>
#include <utility>

#include "core/IniFile.h"
#include "session/Terminal.h"

namespace talvena {
namespace {

using namespace history;

// BlockCheckValid takes a ParameterImage, so the bytes are wrapped in one carrying the given
// version.
bool CheckOk(const Image& image, int version) {
  ParameterImage p;
  p.bytes = image;
  p.imageVersion = version;
  return BlockCheckValid(p);
}

std::string Unconfirmed(int address) {
  return "Adresse " + std::to_string(address) + " nicht bestätigt";
}

// Joins two notes with "; " and drops an empty side: ("a", "") gives "a", and ("", "b") gives "b".
std::string Joined(std::string a, const std::string& b) {
  if (b.empty()) return a;
  return a.empty() ? b : a + "; " + b;
}

// The controller as the reads found it: only confirmed bytes, the rest zero.
ControllerSnapshot FromReads(int version, const RangeRead& parameters,
                             const std::optional<RangeRead>& statistics) {
  ControllerSnapshot s;
  s.version = version;
  parameters.CopyTo(s.image);
  if (statistics) statistics->CopyTo(s.image);
  s.image[kVersionByte] = static_cast<uint8_t>(version);
  // A serial number of which one byte was not confirmed is no serial number.
  if (parameters.bytes.size() >= 2) s.serial = s.image[0] * 256 + s.image[1];
  s.complete = parameters.ok && (!statistics || statistics->ok);
  // The parameter block's failed address wins; the statistics' one is used only when the parameter
  // block was complete.
  if (!parameters.ok)
    s.failedAddress = parameters.failedAddress;
  else if (statistics && !statistics->ok)
    s.failedAddress = statistics->failedAddress;
  return s;
}

// A successful read yields an empty text unless the statistics failed; a statistics failure is
// appended to any parameter failure.
std::string ReadText(const ReadOutcome& read) {
  std::string text;
  if (read.result == ReadOutcome::Result::TransferFailed)
    text = "Übertragungsfehler, " + Unconfirmed(read.parameters.failedAddress);
  else if (read.result == ReadOutcome::Result::CheckByteWrong)
    text = "Kontrollsumme falsch";
  if (read.StatisticsFailed())
    text = Joined(text,
                  "Statistik: Übertragungsfehler, " + Unconfirmed(read.statistics->failedAddress));
  return text;
}

std::string WriteText(const WriteOutcome& write) {
  switch (write.result) {
    case WriteOutcome::Result::Verified:
      return "geschrieben und geprüft";
    case WriteOutcome::Result::Failed:
      return write.failedAddress >= 0
                 ? "Übertragungsfehler an Adresse " + std::to_string(write.failedAddress) +
                       ": teilweise geschrieben"
                 : "Übertragungsfehler: teilweise geschrieben";
    case WriteOutcome::Result::VersionMismatch:
      // Codes are shown minus 50: a device at '7' (55) and a set at '6' (54) read V5 and V4.
      return "nicht geschrieben: Gerät V" + std::to_string(write.deviceVersion - 50) +
             ", Parameter V" + std::to_string(write.imageVersion - 50);
    case WriteOutcome::Result::NoVersionAnswer:
      return "nicht geschrieben: Version des Geräts nicht bestätigt";
    case WriteOutcome::Result::SerialReadFailed:
      return "nicht geschrieben: Seriennummer nicht gelesen";
    case WriteOutcome::Result::Declined:
      return "nicht geschrieben: nicht bestätigt";
  }
  return {};
}

std::string EraseText(const EraseOutcome& erase) {
  std::string text;
  switch (erase.result) {
    case EraseOutcome::Result::Erased:
      break;
    case EraseOutcome::Result::RetriesNeeded:
      text = "gelöscht, mit Wiederholungen";
      break;
    case EraseOutcome::Result::BudgetSpent:
      // lastFailed counts from the counters' start, so kCounterStart is added to give the
      // controller address.
      text = "teilweise gelöscht: Wiederholungen erschöpft bei Adresse " +
             std::to_string(kCounterStart + erase.counters.lastFailed);
      break;
    case EraseOutcome::Result::SerialReadFailed:
      text = "nicht gelöscht: Seriennummer nicht gelesen";
      break;
    case EraseOutcome::Result::Declined:
      text = "nicht gelöscht: nicht bestätigt";
      break;
  }
  if (erase.serialGuard && erase.serialGuard->rewritten)
    text = Joined(text, "Seriennummer zurückgeschrieben");
  return text;
}

}  // namespace

HistorySettings ReadHistorySettings(const std::string& dir,
                                    const std::optional<std::string>& databaseUrl) {
  const IniFile ini(dir + "TALVENATERM.ini");
  HistorySettings settings = ParseHistorySettings(
      [&](const std::string& key) { return ini.ReadString("HISTORY", key, ""); });
  if (databaseUrl) {
    // The password file belongs to the person, not to the database named.
    const std::string passwordFile = settings.database.passwordFile;
    settings.database = ParseDatabaseUrl(*databaseUrl);
    settings.database.passwordFile = passwordFile;
  }
  return settings;
}

HistoryRecorder::~HistoryRecorder() {
  // Only a started recorder installed the log callback that captures this, so only then is it
  // removed.
  if (writer_) t_.log.onEvent = nullptr;
}

void HistoryRecorder::Start(const HistorySettings& settings, StatusCallback status,
                            const std::string& spoolPath) {
  HistoryWriter::Options options;
  options.spoolPath = spoolPath;
  Start(settings, std::make_unique<HistoryWriter>(settings.database, std::move(status), options));
}

void HistoryRecorder::Start(const HistorySettings& settings,
                            std::unique_ptr<HistoryWriter> writer) {
  settings_ = settings;
  host_ = HostName();
  writer_ = std::move(writer);
  t_.log.onEvent = [this](const std::string& text, int user, int serial) {
    EventLogged(text, user, serial);
  };
}

StoredSet HistoryRecorder::NewSet(SetKind kind, const Image& image, int serial, int version) {
  StoredSet set;
  set.key = NewRecordKey();
  set.serial = serial;
  set.versionCode = version;
  set.revision = t_.state.controllerRevision;
  set.kind = kind;
  set.time = NowUtc();
  set.user = t_.state.userNumber;
  set.level = t_.state.AccessLevel;
  set.host = host_;
  set.technician = settings_.technician;
  set.image = image;
  // The check is judged for the version given, not for any version the image's own flags name.
  set.checkOk = CheckOk(image, version);
  return set;
}

void HistoryRecorder::Submit(StoredSet set) {
  FinishSet(set);
  writer_->Submit(std::move(set));
}

int HistoryRecorder::ControllerVersion() const {
  // A set loaded from a file sets paramVersion to its own version; the controller's is the
  // one its answers confirmed.
  const int v = t_.poll.lastVersionAnswer;
  // An answer of '5' gives '5' even when a loaded file set paramVersion to '4'; an answer outside
  // '3'..'7' falls back to paramVersion.
  return v >= '3' && v <= '7' ? v : t_.state.paramVersion;
}

ControllerSnapshot HistoryRecorder::ReadController(int version) {
  t_.ops.WakeUp();
  const RangeRead block = t_.ops.ReadParameterBlock(version);
  t_.mirror.Take(block.start, block.bytes);
  std::optional<RangeRead> statistics;
  // From '6' on the statistics block is read too; for older versions it stays empty and FromReads
  // ignores it.
  if (version >= '6') {
    statistics = t_.ops.ReadStatistics();
    t_.mirror.Take(statistics->start, statistics->bytes);
  }
  return FromReads(version, block, statistics);
}

RangeRead HistoryRecorder::ReadStatisticsNow() {
  t_.ops.WakeUp();
  const RangeRead statistics = t_.ops.ReadStatistics();
  t_.mirror.Take(statistics.start, statistics.bytes);
  return statistics;
}

void HistoryRecorder::StoreBefore(ControllerSnapshot& snapshot, SetKind kind) {
  StoredSet set = NewSet(kind, snapshot.image, snapshot.serial, snapshot.version);
  // An incomplete snapshot is still stored, with its first unconfirmed address as the outcome.
  if (!snapshot.complete) set.outcome = "unvollständig: " + Unconfirmed(snapshot.failedAddress);
  // The new key and kind are written back, so the After hook can link its set through follows.
  snapshot.key = set.key;
  snapshot.kind = kind;
  Submit(std::move(set));
}

void HistoryRecorder::EventLogged(const std::string& text, int user, int serial) {
  if (!Active()) return;
  HistoryEvent event;
  event.key = NewRecordKey();
  event.time = NowUtc();
  event.serial = serial;
  event.user = user;
  event.level = t_.state.AccessLevel;
  event.text = text;
  event.host = host_;
  event.technician = settings_.technician;
  event.source = EventSource::Terminal;
  writer_->Submit(std::move(event));
}

void HistoryRecorder::AfterRead(const ReadOutcome& read) {
  // A cancelled read stores nothing and leaves any held read in place.
  if (!Active() || read.result == ReadOutcome::Result::Cancelled) return;
  ControllerSnapshot s = FromReads(read.version, read.parameters, read.statistics);
  StoredSet set = NewSet(SetKind::AsFound, s.image, s.serial, s.version);
  set.outcome = ReadText(read);
  s.key = set.key;
  s.kind = SetKind::AsFound;
  Submit(std::move(set));
  // An incomplete read leaves an earlier complete one standing: nothing was written since.
  if (s.complete) held_ = std::move(s);
}

void HistoryRecorder::BeforeWrite() {
  // Cleared on entry, so an inactive recorder or switched-off snapshots never leave an earlier
  // operation's snapshot for AfterWrite.
  before_.reset();
  if (!Active()) return;
  if (held_) {
    // A held read is reused as it stands and not stored again.
    before_ = held_;
    return;
  }
  if (!settings_.snapshot) return;
  ControllerSnapshot s = ReadController(ControllerVersion());
  StoreBefore(s, SetKind::BeforeWrite);
  // Only a complete read becomes the held one; an incomplete one still serves as before_ for this
  // write.
  if (s.complete) held_ = s;
  before_ = std::move(s);
}

void HistoryRecorder::AfterWrite(const WriteOutcome& write) {
  if (!Active()) return;
  const std::optional<ControllerSnapshot> before = std::exchange(before_, std::nullopt);
  // Once Written() holds, the held read no longer describes the controller.
  if (write.Written()) held_.reset();
  // A write refused before it began changed nothing; without a snapshot nothing is known of
  // the controller to store.
  if (!write.Written() && !before) return;

  // Without a before snapshot the image starts as zeros and the serial as 0.
  Image image = before ? before->image : Image{};
  int version = before ? before->version : write.imageVersion;
  int serial = before ? before->serial : 0;
  if (write.Written()) {
    // The controller as left: every address read back as written, the rest as it was.
    for (const WriteStep& step : write.journal)
      if (step.verified)
        image[static_cast<size_t>(step.address & 0xFF)] = static_cast<uint8_t>(step.value);
    version = write.imageVersion;
    image[kVersionByte] = static_cast<uint8_t>(version);
    serial = write.serialNumber;
  }
  StoredSet set = NewSet(SetKind::AsLeft, image, serial, version);
  WriteJournal journal;
  for (const WriteStep& step : write.journal)
    journal.entries.push_back(
        {step.address, step.value, step.attempts, step.readBack, step.verified});
  journal.outcome = WriteText(write);
  // A verified write leaves the set's outcome empty; any other result copies the journal's text.
  if (write.result != WriteOutcome::Result::Verified) set.outcome = journal.outcome;
  set.journal = std::move(journal);
  if (before) set.follows = before->key;
  Submit(std::move(set));
}

void HistoryRecorder::BeforeErase() {
  before_.reset();
  // The statistics are read fresh in every case, which is a read of its own.
  if (!Active() || !settings_.snapshot) return;
  const int version = ControllerVersion();
  ControllerSnapshot s;
  // The held parameter block is reused only when its version matches the controller's current one;
  // otherwise both blocks are read now.
  if (held_ && held_->version == version) {
    s = *held_;
    // Cleared because StoreBefore stores this as a new set with a key of its own.
    s.key.clear();
    if (version >= '6') {
      const RangeRead statistics = ReadStatisticsNow();
      // The statistics range is zeroed first, so addresses the fresh read did not confirm show 0
      // rather than the held values.
      std::fill(s.image.begin() + kStatisticsStart,
                s.image.begin() + kStatisticsStart + kStatisticsLength, uint8_t{0});
      statistics.CopyTo(s.image);
      s.complete = statistics.ok;
      s.failedAddress = statistics.ok ? -1 : statistics.failedAddress;
    }
  } else {
    s = ReadController(version);
  }
  StoreBefore(s, SetKind::BeforeErase);
  if (s.complete) held_ = s;
  before_ = std::move(s);
}

void HistoryRecorder::AfterErase(const EraseOutcome& erase) {
  if (!Active()) return;
  const std::optional<ControllerSnapshot> before = std::exchange(before_, std::nullopt);
  // An erase stopped at the serial read or by the person changed nothing; every other result
  // counts as started.
  const bool started = erase.result != EraseOutcome::Result::SerialReadFailed &&
                       erase.result != EraseOutcome::Result::Declined;
  if (started) held_.reset();
  if (!started && !before) return;

  Image image = before ? before->image : Image{};
  const int version = before ? before->version : ControllerVersion();
  int serial = before ? before->serial : 0;
  std::string outcome = EraseText(erase);
  if (started) {
    serial = erase.serialNumber;
    // The erase's serial goes into bytes 0 and 1, high byte first: 4660 gives 0x12 and 0x34.
    image[0] = static_cast<uint8_t>(serial >> 8);
    image[1] = static_cast<uint8_t>(serial & 0xFF);
    // Every counter the erase got to was read back as 0 by the erase itself.
    const int cleared = erase.counters.budgetSpent ? erase.counters.lastFailed : kCounterLength;
    for (int i = 0; i < cleared; ++i) image[static_cast<size_t>(kCounterStart + i)] = 0;
    // With snapshots on, the statistics read back replace those from before, and a failed
    // read-back is added to the outcome.
    if (settings_.snapshot && version >= '6') {
      const RangeRead back = ReadStatisticsNow();
      back.CopyTo(image);
      if (!back.ok)
        outcome =
            Joined(outcome, "Statistik: Übertragungsfehler, " + Unconfirmed(back.failedAddress));
    }
  }
  StoredSet set = NewSet(SetKind::AfterErase, image, serial, version);
  set.outcome = outcome;
  if (before) set.follows = before->key;
  Submit(std::move(set));
}

void HistoryRecorder::AfterReset() {
  // After a reset neither snapshot counts, so a later write or erase cannot rest on a read taken
  // before it.
  held_.reset();
  before_.reset();
}

void HistoryRecorder::FileSaved(const std::string& path) {
  if (!Active()) return;
  const ParameterImage& image = t_.image;
  const int stored = image[kVersionByte];
  // The version byte stored in the image is preferred; outside '3'..'7' the image's imageVersion
  // is used.
  const int version = stored >= '3' && stored <= '7' ? stored : image.imageVersion;
  StoredSet set = NewSet(SetKind::File, image.bytes, image.SerialFromBytes(), version);
  set.revision = 0;  // a file does not tell the controller's firmware
  set.checkOk = BlockCheckValid(image);
  set.outcome = "Gespeichert als " + path;
  Submit(std::move(set));
}

void HistoryRecorder::ConnectionChanged() {
  // Only the held read is dropped; the before_ of an operation under way stays for its After hook.
  held_.reset();
}

}  // namespace talvena
