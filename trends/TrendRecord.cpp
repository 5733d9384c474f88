/*
 * Names the plotted quantities, picks one of a record's values by Quantity, and builds a
 * TrendRecord from a received frame body. MakeTrendRecord decodes the body with
 * DecodeRecordValues, scaled by what the RecordSource knew of the controller. Every number is
 * passed through ShownValue, so the record holds what the Diagnostics page shows. The bytes and
 * the controller bytes are kept so the record can be written to and read back from a recording.
 */
#include "trends/TrendRecord.h"

#include <algorithm>
#include <cstdlib>

#include "diag/DiagDisplay.h"
#include "diag/RecordValues.h"

namespace talvena {

const char* QuantityName(Quantity q) {
  switch (q) {
    case Quantity::Voltage:
      return "Spannung";
    case Quantity::Current:
      return "Strom";
    case Quantity::Charge:
      return "Ah";
    case Quantity::BatteryTemperature:
      return "Batterietemperatur";
    case Quantity::ChargerTemperature:
      return "Ladegerättemperatur";
  }
  // Reached only for a value outside the enum, which gets an empty name.
  return "";
}

const char* QuantityUnit(Quantity q) {
  switch (q) {
    case Quantity::Voltage:
      return "V";
    case Quantity::Current:
      return "A";
    case Quantity::Charge:
      return "Ah";
    case Quantity::BatteryTemperature:
    case Quantity::ChargerTemperature:
      return "deg";
  }
  return "";
}

std::optional<double> TrendRecord::Value(Quantity q) const {
  switch (q) {
    case Quantity::Voltage:
      return voltage;
    case Quantity::Current:
      return current;
    case Quantity::Charge:
      return charge;
    case Quantity::BatteryTemperature:
      return batteryTemperature;
    case Quantity::ChargerTemperature:
      return chargerTemperature;
  }
  return std::nullopt;
}

std::string TrendRecord::EventLine() const {
  return "Batteriemodul #" + std::to_string(eventModule) + ":" + eventText;
}

double ShownValue(double value) {
  // The page's own text read back: whatever it rounds to, the chart and the file show too.
  return std::strtod(FormatMeasurement(value).c_str(), nullptr);
}

namespace {

std::optional<double> Shown(std::optional<int> value) {
  if (!value) return std::nullopt;
  return ShownValue(*value);
}

}  // namespace

TrendRecord MakeTrendRecord(int64_t timeMs, const RecordSource& source, const uint8_t* body,
                            size_t length) {
  // Longer bodies are cut to kMaxRecordBytes, so raw never holds more than 17 bytes.
  length = std::min(length, kMaxRecordBytes);
  const DiagnosticRecord rec = DiagnosticRecord::FromBytes(body, length);
  const RecordValues v =
      DecodeRecordValues(rec, {source.versionCode, source.revision, source.voltageMultiplicator});

  TrendRecord t;
  t.timeMs = timeMs;
  t.serial = source.serial;
  t.versionCode = source.versionCode;
  t.revision = source.revision;
  // The decoded module number counts from 0; the record counts from 1.
  t.module = v.module + 1;
  t.moduleCount = v.moduleCount;

  t.minVoltage = ShownValue(v.minVoltage);
  t.minVoltageModule = rec.minVoltageModule;
  if (v.maxVoltage) {
    t.maxVoltage = ShownValue(*v.maxVoltage);
    t.maxVoltageModule = rec.maxVoltageModule;
  }
  t.lamps = rec.lampBits;
  t.moduleType = rec.moduleType;
  t.moduleState = ModuleStateText(rec.moduleState);
  t.voltage = ShownValue(v.voltage);
  // A connector module gives connector temperatures; otherwise current and charge, with current 0
  // while its byte holds a module error.
  if (v.connectorModule) {
    t.connectorTemperature1 = ShownValue(v.connectorTemperature1);
    t.connectorTemperature2 = ShownValue(v.connectorTemperature2);
  } else {
    t.current = v.currentIsModuleError ? 0.0 : ShownValue(v.current);
    t.charge = ShownValue(v.charge);
  }
  t.batteryTemperature = Shown(v.FirstTemperatureRow());
  t.chargerTemperature = Shown(v.SecondTemperatureRow());

  t.eventModule = rec.eventModule;
  t.eventCode = rec.eventCode;
  std::optional<int> moduleError;
  // An event text gets the module-error value (the record's moduleCurrent plus one) only when the
  // event names this record's own module.
  if (rec.eventModule == v.module + 1) moduleError = rec.moduleCurrent + 1;
  t.eventText = EventText(rec.eventCode, source.chargerMode, source.revision, moduleError);

  t.raw.assign(body, body + length);
  t.controllerBytes = source.controllerBytes;
  return t;
}

}  // namespace talvena
