#pragma once
// The live records of the Diagnostics page over time: every record the page shows goes to the
// chart model, and to the recording file while one runs. The main window's chart window and
// talvenactl monitor --csv both take them from here, so that they record the same thing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "trends/TrendChartModel.h"
#include "trends/TrendCsvWriter.h"
#include "trends/TrendRecord.h"

namespace talvena {

struct Terminal;

class LiveTrends {
 public:
  explicit LiveTrends(Terminal& t);
  LiveTrends(const LiveTrends&) = delete;
  LiveTrends& operator=(const LiveTrends&) = delete;

  // Milliseconds since 1970 UTC for the records' time, and the monotonic milliseconds the
  // recording is flushed by; tests replace them.
  std::function<int64_t()> wallClock;
  std::function<int64_t()> monotonicClock;
  // Told after each record the chart took (the chart window redraws), and when the recording
  // started or stopped (menu text, status bar, the chart window's button).
  std::function<void()> recordTaken;
  std::function<void()> recordingChanged;

  // What the terminal knows of the controller now and scales the next record by: taken before
  // the page shows the record, because showing it may change the multiplicator.
  RecordSource Source() const;
  // A record the Diagnostics page showed, with the source taken just before.
  void Take(const RecordSource& source, const uint8_t* body, size_t length);
  // The Diagnostics page was left: the chart's lines break; the recording waits.
  void Pause();
  // For a timer of about a second: writes what the recording has gathered.
  void Tick();

  // Starts a recording into `path`, replacing the file. false after the message was shown.
  bool StartRecording(const std::string& path);
  // Writes what has gathered and closes the file; false after the message was shown.
  bool StopRecording();
  bool Recording() const { return writer_.IsOpen(); }
  const std::string& RecordingPath() const { return writer_.Path(); }
  // Records that reached the file of the recording that runs or ran last.
  int64_t RecordedCount() const;

  const TrendChartModel& Model() const { return model_; }

 private:
  // The recording stopped by itself: the person is told why.
  void Failed();

  Terminal& t_;
  TrendChartModel model_;
  TrendCsvWriter writer_;
};

// The name the save dialog proposes for a new recording: "Aufzeichnung_2024-05-01_14-03-07.csv"
// in local time.
std::string ProposedRecordingName(int64_t wallMs);

}  // namespace talvena
