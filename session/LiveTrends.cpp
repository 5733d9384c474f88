#include "session/LiveTrends.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>

#include "core/Clock.h"
#include "params/Scaling.h"
#include "session/Terminal.h"

namespace talvena {

namespace {

// The bytes of a definition row at its place under `version`.
void TakeRowBytes(const DefinitionTable& d, int version, int row, const ImageBytes& from,
                  std::map<int, uint8_t>& out) {
  if (!d.RowExists(row)) return;
  const int at = d.ParamAddress(version, row);
  for (int i = 0; i < d.Row(row).width; ++i)
    if (at + i >= 0 && at + i < kImageSize) out[at + i] = from[static_cast<size_t>(at + i)];
}

}  // namespace

LiveTrends::LiveTrends(Terminal& t)
    : wallClock([] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
      }),
      monotonicClock([] { return TickMs(); }),
      t_(t) {}

RecordSource LiveTrends::Source() const {
  const int version = t_.state.paramVersion;
  const ControllerMirror& mirror = t_.mirror;
  RecordSource s;
  if (mirror.known[0] && mirror.known[1]) s.serial = mirror.bytes[0] * 256 + mirror.bytes[1];
  s.versionCode = version;
  s.revision = t_.state.controllerRevision;
  s.voltageMultiplicator = t_.diag.scale.voltageMultiplicator;
  s.chargerMode = t_.state.chargerMode;

  // The bytes the multiplicator and chargerMode came from, taken where the Terminal takes
  // them: from the controller once its bytes are known, else from the set in memory. A replay
  // plays them back, and the terminal watching it scales alike.
  const DefinitionTable& d = t_.definitions;
  const ImageBytes& scaleFrom =
      ScaleBytesKnown(d, mirror.known, version) ? mirror.bytes : t_.image.bytes;
  const ImageBytes& modeFrom =
      d.Covers(mirror.known, version, kNameVariantRow) ? mirror.bytes : t_.image.bytes;
  std::map<int, uint8_t> bytes;
  TakeRowBytes(d, version, CellCountRow(version), scaleFrom, bytes);
  const int model = ChargerModelAddress(version);
  bytes[model] = scaleFrom[static_cast<size_t>(model)];
  TakeRowBytes(d, version, kNameVariantRow, modeFrom, bytes);
  for (const auto& [address, value] : bytes)
    s.controllerBytes.emplace_back(static_cast<uint8_t>(address), value);
  return s;
}

void LiveTrends::Take(const RecordSource& source, const uint8_t* body, size_t length) {
  const TrendRecord record = MakeTrendRecord(wallClock(), source, body, length);
  model_.Add(record);
  if (writer_.IsOpen() && !writer_.Append(record, monotonicClock())) Failed();
  if (recordTaken) recordTaken();
}

void LiveTrends::Pause() {
  model_.Pause();
}

void LiveTrends::Tick() {
  if (writer_.IsOpen() && !writer_.Tick(monotonicClock())) Failed();
}

bool LiveTrends::StartRecording(const std::string& path) {
  StopRecording();
  const bool ok = writer_.Open(path, monotonicClock());
  if (recordingChanged) recordingChanged();
  if (!ok) t_.ui.MessageBox(writer_.Failure().Message());
  return ok;
}

bool LiveTrends::StopRecording() {
  if (!writer_.IsOpen()) return true;
  const bool ok = writer_.Close();
  if (recordingChanged) recordingChanged();
  if (!ok) t_.ui.MessageBox(writer_.Failure().Message());
  return ok;
}

int64_t LiveTrends::RecordedCount() const {
  return std::max<int64_t>(0, writer_.LinesWritten() - 1);  // the header is no record
}

void LiveTrends::Failed() {
  // The state first: the message box lets further ticks through while it is open.
  if (recordingChanged) recordingChanged();
  t_.ui.MessageBox(writer_.Failure().Message());
}

std::string ProposedRecordingName(int64_t wallMs) {
  const time_t t = static_cast<time_t>(wallMs / 1000);
  tm local{};
  localtime_r(&t, &local);
  char name[64];
  std::strftime(name, sizeof name, "Aufzeichnung_%Y-%m-%d_%H-%M-%S.csv", &local);
  return name;
}

}  // namespace talvena
