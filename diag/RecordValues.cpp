/*
 * Turns the raw bytes of one diagnostic record into volts, amperes, ampere-hours and degrees. The
 * decoding depends on the parameter version, the module type and the controller revision.
 * DecodeRecordValues fills a fresh RecordValues on each call and keeps no state between calls.
 */
#include "diag/RecordValues.h"

#include "params/Scaling.h"

namespace talvena {

namespace {

// -99 and 200 are the sensor's "no reading"; 199 is a reading.
std::optional<int> Reading(int t) {
  if (t == -99 || t == 200) return std::nullopt;
  return t;
}

}  // namespace

double RecordVolts(int raw, double multiplicator) {
  // Each raw step is 16.9/256 V times the multiplicator, so raw 128 at multiplicator 1.0 gives
  // 8.45 V.
  return raw * 16.9 * (1.0 / 256) * multiplicator;
}

RecordValues DecodeRecordValues(const DiagnosticRecord& rec, const RecordScaling& scaling) {
  RecordValues v;
  const int version = scaling.paramVersion;
  const int type = rec.moduleType;
  v.module = rec.ModuleIndex();
  v.moduleCount = rec.ModuleCount();

  v.minVoltage = RecordVolts(rec.minVoltage, scaling.voltageMultiplicator);
  if (version >= '4') v.maxVoltage = RecordVolts(rec.maxVoltage, scaling.voltageMultiplicator);

  // The summary above is scaled before the fallback, the module's voltage after it.
  v.voltageMultiplicator = scaling.voltageMultiplicator;
  if (type == 0 && version < '5') v.voltageMultiplicator = 1.0;
  v.voltage = RecordVolts(rec.moduleVoltage, v.voltageMultiplicator);

  v.connectorModule = type == kConnectorModuleType;
  if (v.connectorModule) {
    v.connectorTemperature1 = rec.moduleAhLow - 55;
    v.connectorTemperature2 = rec.moduleAhHigh - 55;
  } else {
    v.currentIsModuleError = rec.eventModule == v.module + 1 && rec.eventCode == 20;
    // Current is a quarter ampere per step (raw 40 gives 10 A). Charge is the 16-bit high/low pair
    // in 1/128 Ah, so high 1 and low 128 give 3 Ah.
    if (!v.currentIsModuleError) v.current = rec.moduleCurrent * 64 * (1.0 / 256);
    v.charge = (rec.moduleAhHigh * 256 + rec.moduleAhLow) * (1.0 / 128);
  }

  // From revision 20 on, the bytes hold degrees plus 55 and their order is swapped, so raw 80 in
  // temperatureRaw2 becomes T1 = 25.
  if (scaling.controllerRevision < 20) {
    v.temperature1 = Reading(RawToTemperature(rec.temperatureRaw1, version));
    v.temperature2 = Reading(RawToTemperature(rec.temperatureRaw2, version));
  } else {
    v.temperature1 = Reading(rec.temperatureRaw2 - 55);
    v.temperature2 = Reading(rec.temperatureRaw1 - 55);
  }
  v.temperaturesSwapped = type < 2 && version > '4';
  return v;
}

}  // namespace talvena
