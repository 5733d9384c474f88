#pragma once
// The service history as the terminal keeps it: every event it logs, the controller's set
// as found by a Read, before and after a Write or an Erase, and every .par file saved.
// The command layer calls the hooks below; the records go to a HistoryWriter, which
// stores them on a thread of its own, so nothing here waits for the database.
//
// Before a Write or an Erase the history needs the controller as it was: a complete read
// of it (both blocks, each address confirmed by two equal readings) from this connection
// with nothing written since. A Read leaves one; otherwise it is read here first, into a
// snapshot of its own, never into the image about to be written. Such a held read stops
// counting after a Write, an Erase or a Reset, when a port is (re)opened and when the
// controller is lost. The statistics of a before-erase set are always read fresh, because
// the controller's counters go on running after a Read.
//
// Until Start() the recorder does nothing at all, and reads nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "history/HistoryRecords.h"
#include "history/HistorySettings.h"
#include "history/HistoryWriter.h"
#include "protocol/Outcomes.h"

namespace talvena {

struct Terminal;

// [HISTORY] of the TALVENATERM.ini in `dir` (ending in '/'; empty: the working directory),
// with `databaseUrl` (talvenactl's --database) in place of DATABASE= when given. The
// terminal and talvenactl read their settings through this one function.
history::HistorySettings ReadHistorySettings(
    const std::string& dir, const std::optional<std::string>& databaseUrl = std::nullopt);

// The controller as one complete read found it.
struct ControllerSnapshot {
  history::Image image{};  // what was read; zero where nothing was; byte 255 the version
  int version = 0;
  int serial = 0;
  bool complete = false;   // every address of the blocks confirmed
  int failedAddress = -1;  // the first address not confirmed
  std::string key;         // of the set it was stored as
  history::SetKind kind = history::SetKind::AsFound;
};

class HistoryRecorder {
 public:
  // Called on the writer's thread: "Verlauf nicht gespeichert: …", or "" once all is stored.
  using StatusCallback = history::HistoryWriter::StatusCallback;

  explicit HistoryRecorder(Terminal& t) : t_(t) {}
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // Starts recording into the database of `settings`; what it cannot store goes to the
  // spool at `spoolPath`.
  void Start(const history::HistorySettings& settings, StatusCallback status,
             const std::string& spoolPath = "TALVENATERM.spool");
  // The same with a writer made by the caller (tests: short retry intervals).
  void Start(const history::HistorySettings& settings,
             std::unique_ptr<history::HistoryWriter> writer);
  bool Active() const { return writer_ != nullptr; }
  // Null until started.
  history::HistoryWriter* Writer() { return writer_.get(); }

  // --- hooks of the command layer ------------------------------------------------------------
  void EventLogged(const std::string& text, int user, int serial);
  void AfterRead(const ReadOutcome& read);
  // Before the Write's own sequence: the held read, or a complete read of the controller
  // now (stored as before-write), unless snapshots are switched off.
  void BeforeWrite();
  // The as-left set with the write's journal, also when the write failed or was refused.
  void AfterWrite(const WriteOutcome& write);
  // Before the Erase's own sequence: the statistics read fresh, the parameter block from
  // the held read or read with them; stored as before-erase.
  void BeforeErase();
  // The after-erase set: the statistics read back after the erase.
  void AfterErase(const EraseOutcome& erase);
  void AfterReset();
  void FileSaved(const std::string& path);
  // A port was (re)opened or the controller was lost: a held read no longer counts.
  void ConnectionChanged();

  // The complete read held for this connection, if any.
  const std::optional<ControllerSnapshot>& HeldRead() const { return held_; }
  // Between BeforeWrite or BeforeErase and the matching After hook: the controller as the
  // operation found it, if known.
  const std::optional<ControllerSnapshot>& Before() const { return before_; }

 private:
  history::StoredSet NewSet(history::SetKind kind, const history::Image& image, int serial,
                            int version);
  void Submit(history::StoredSet set);
  // The controller's version as the polling cycle confirmed it.
  int ControllerVersion() const;
  // Reads the parameter block of `version` and, from '6' on, the statistics, into a
  // snapshot of its own (and into what is known of the controller's memory).
  ControllerSnapshot ReadController(int version);
  // The statistics block as the controller holds it now.
  RangeRead ReadStatisticsNow();
  // Stores a snapshot taken before a write or an erase.
  void StoreBefore(ControllerSnapshot& snapshot, history::SetKind kind);

  Terminal& t_;
  std::unique_ptr<history::HistoryWriter> writer_;
  history::HistorySettings settings_;
  std::string host_;
  std::optional<ControllerSnapshot> held_;
  // The controller before the operation that runs now (a Write or an Erase).
  std::optional<ControllerSnapshot> before_;
};

}  // namespace talvena
