#pragma once
// The numbers of one diagnostic record in display units, exactly as the Diagnostics page
// shows them. The page, the trend chart and the recordings all take their numbers from
// DecodeRecordValues, so that they can never disagree.

#include <optional>

#include "diag/DiagDisplay.h"

namespace talvena {

// What the numbers depend on besides the record itself.
struct RecordScaling {
  int paramVersion = '7';
  int controllerRevision = 0;
  double voltageMultiplicator = 1.0;
};

struct RecordValues {
  int module = 0;                    // index s of the module the record describes, 0-based
  int moduleCount = 0;               // N
  double minVoltage = 0;             // V, "Niedrigste Spannung"
  std::optional<double> maxVoltage;  // V, "Höchste Spannung"; from version '4' on
  // The multiplicator in effect once the record is shown: the oldest controllers report type 0
  // modules at the 72 V scale, and the page keeps that scale from this record on.
  double voltageMultiplicator = 1.0;
  double voltage = 0;  // V, the module's own voltage, at the multiplicator above
  // Type 64 reports two connector temperatures in place of current and ampere-hours.
  bool connectorModule = false;
  double current = 0;  // A; 0 when the byte holds the module error
  // Event 20 concerns this module: its current byte is the module error, shown as "0".
  bool currentIsModuleError = false;
  double charge = 0;                 // Ah
  double connectorTemperature1 = 0;  // deg, offset 11
  double connectorTemperature2 = 0;  // deg, offset 10
  // T1 and T2 of the temperature rule; nullopt when the sensor gives no reading ("- ").
  std::optional<int> temperature1;
  std::optional<int> temperature2;
  // Module types below 2 (from version '5' on) show T2 in the first temperature row.
  bool temperaturesSwapped = false;

  // The values of the two temperature rows: "Batterietemperatur" (or "Batterietemperatur #1")
  // and "Ladegerättemperatur" (or "Batterietemperatur #2").
  std::optional<int> FirstTemperatureRow() const {
    return temperaturesSwapped ? temperature2 : temperature1;
  }
  std::optional<int> SecondTemperatureRow() const {
    return temperaturesSwapped ? temperature1 : temperature2;
  }
};

// Volts of a raw voltage byte.
double RecordVolts(int raw, double multiplicator);

RecordValues DecodeRecordValues(const DiagnosticRecord& record, const RecordScaling& scaling);

}  // namespace talvena
