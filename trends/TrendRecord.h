#pragma once
// One diagnostic record as the trends keep it: when it came, from which controller, its
// bytes, and its numbers in display units rounded exactly as the Diagnostics page shows them.
// Live records and records read back from a recording are the same thing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvena {

// The quantities the chart plots per module, in the order of its chooser.
enum class Quantity { Voltage, Current, Charge, BatteryTemperature, ChargerTemperature };
constexpr int kQuantityCount = 5;
// "Spannung", "Strom", "Ah", "Batterietemperatur", "Ladegerättemperatur".
const char* QuantityName(Quantity q);
// The unit the Diagnostics page shows beside it: "V", "A", "Ah", "deg".
const char* QuantityUnit(Quantity q);

// (address, value) of a controller memory byte.
using ControllerByte = std::pair<uint8_t, uint8_t>;

// What the terminal knew of the controller when a record came, and what it scaled it by.
struct RecordSource {
  int serial = -1;  // bytes 0..1 of the controller, high byte first; -1 while unknown
  int versionCode = '7';
  int revision = 0;  // the controller's firmware revision; 0 until it answered
  double voltageMultiplicator = 1.0;
  int chargerMode = 0;
  // The controller's memory bytes the numbers were scaled by (cell count, charger model,
  // mode), as the polling set-up read them. A replay plays them back, so that the terminal
  // watching it scales the records the same way.
  std::vector<ControllerByte> controllerBytes;
};

struct TrendRecord {
  int64_t timeMs = 0;  // milliseconds since 1970-01-01 UTC
  int serial = -1;
  int versionCode = 0;
  int revision = 0;
  int module = 0;  // 1-based, as in "Batteriemodul #1"
  int moduleCount = 0;

  // The numbers as the page shows them, rounded as shown; nullopt where it shows none
  // ("-", "- ", or a row that holds another quantity for this module type).
  double minVoltage = 0;
  int minVoltageModule = 0;
  std::optional<double> maxVoltage;
  std::optional<int> maxVoltageModule;
  int lamps = 0;
  int moduleType = 0;
  std::string moduleState;
  double voltage = 0;
  std::optional<double> current;  // 0 while the byte holds the module error
  std::optional<double> charge;
  std::optional<double> connectorTemperature1;
  std::optional<double> connectorTemperature2;
  std::optional<double> batteryTemperature;  // the row "Batterietemperatur" (or "... #1")
  std::optional<double> chargerTemperature;  // the row "Ladegerättemperatur" (or "... #2")

  int eventModule = 0;
  int eventCode = 0;
  std::string eventText;  // EventText: "-" for none, empty for a module error of another module

  std::vector<uint8_t> raw;  // the frame body as received: 14, 16 or 17 bytes
  std::vector<ControllerByte> controllerBytes;

  std::optional<double> Value(Quantity q) const;
  // The event line's text: "Batteriemodul #2:Batteriespannung niedrig".
  std::string EventLine() const;

  bool operator==(const TrendRecord&) const = default;
};

// Largest body of a diagnostic frame (with its check byte).
constexpr size_t kMaxRecordBytes = 17;

// The record of a frame body received at `timeMs` from the controller `source` describes.
TrendRecord MakeTrendRecord(int64_t timeMs, const RecordSource& source, const uint8_t* body,
                            size_t length);

// A value as the page shows it, as a number: 4 significant digits, at most 2 decimals.
double ShownValue(double value);

}  // namespace talvena
