/*
 * Turns the controller's diagnostic records into the texts of the diagnostics grid, its lamps and
 * the capacity bars. DiagnosticRecord::FromBytes lays up to 16 bytes into fields. DiagUpdate
 * decodes them with DecodeRecordValues, fills the summary rows and the seven-row block of the
 * reporting module, feeds the shown capacity bar, logs the event and asks the UI to repaint.
 * InitDiagGrid lays out the names and units of all rows, and DiagUpdate mostly fills in values, so
 * the grid should be laid out before the first record arrives. RefreshStatus sets the charger mode
 * that event texts and lamp captions depend on.
 */
#include "diag/DiagDisplay.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/CapacityBars.h"
#include "diag/RecordValues.h"
#include "output/EventLog.h"

namespace talvena {

// --- record ----------------------------------------------------------------------------------

DiagnosticRecord DiagnosticRecord::FromBytes(const uint8_t* body, size_t length) {
  // Shorter bodies are padded with zero bytes and only the first 16 bytes of longer ones are read,
  // so every field is set whatever the length.
  uint8_t b[16] = {};
  for (size_t i = 0; i < length && i < sizeof b; ++i) b[i] = body[i];
  DiagnosticRecord r;
  r.eventCode = b[0];
  r.eventModule = b[1];
  r.lampBits = b[2];
  r.minVoltage = b[3];
  r.minVoltageModule = b[4];
  r.moduleSlot = b[5];
  r.moduleType = b[6];
  r.moduleState = b[7];
  r.moduleVoltage = b[8];
  r.moduleCurrent = b[9];
  r.moduleAhHigh = b[10];
  r.moduleAhLow = b[11];
  r.temperatureRaw1 = b[12];
  r.temperatureRaw2 = b[13];
  r.maxVoltage = b[14];
  r.maxVoltageModule = b[15];
  return r;
}

// --- numbers ---------------------------------------------------------------------------------

NumberSeparators ReadLocaleSeparators() {
  NumberSeparators sep;
  // Reads only the numeric category of the environment's locale; when that locale cannot be
  // created, the NumberSeparators defaults stay.
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return sep;
  const std::string radix = nl_langinfo_l(RADIXCHAR, loc);
  // A radix of more than one byte is not used; the default stays.
  if (radix.size() == 1) sep.decimal = radix[0];
  // The thousands separator is taken as a whole string, which may be empty or several bytes long.
  sep.thousands = nl_langinfo_l(THOUSEP, loc);
  freelocale(loc);
  return sep;
}

namespace {

// Puts the separator before each group of three digits counted from the right: "1234567" with "."
// gives "1.234.567".
std::string GroupThousands(const std::string& digits, const std::string& separator) {
  if (separator.empty()) return digits;
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string FormatMeasurement(double value, const NumberSeparators& separators) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const bool negative = value < 0;
  // Rounding works on the value's 15 significant decimal digits, the decimal number the
  // double stands for, so that a half in decimal rounds away from zero as written.
  char buf[40];
  // Example 1234.5: buf is "1.23450000000000e+03", so digits is "123450000000000" and the exponent
  // is 3.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  std::string digits;
  for (const char* p = buf; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  int exponent = std::atoi(std::strchr(buf, 'e') + 1);  // value = d.ddd... x 10^exponent
  if (digits.find_first_not_of('0') == std::string::npos) exponent = 0;

  // Keep 4 significant digits, but none below the hundredths.
  const int keep = std::min(4, exponent + 3);
  long long kept = 0;  // the kept digits as an integer, in units of 10^(exponent - keep + 1)
  if (keep >= 0) {
    for (int i = 0; i < keep; ++i) kept = kept * 10 + (digits[i] - '0');
    // Rounds half up on the first dropped digit: 1234.5 keeps 1234, then digits[4] is '5', giving
    // 1235. For 0.005, digits[0] is '5' and kept becomes 1.
    if (digits[keep] >= '5') ++kept;
  }
  // For 1234.5, place is 0; for 0.005 it is -2, so a kept value of 1 means 0.01.
  int place = exponent - keep + 1;  // power of ten of the last kept digit
  // keep < 0 means a value below 0.001; kept stays 0.
  if (keep < 0) place = -2;         // far below the hundredths: rounds to zero

  // More than four digits before the point: scientific notation.
  const long long limit = 10000;
  // integerValue is the integer part of the rounded value, scaled up only until it reaches the
  // limit. Example 123456: kept is 1235 at place 2, and one multiplication gives 12350, which
  // reaches the limit.
  long long integerValue = kept;
  for (int p = place; p < 0; ++p) integerValue /= 10;
  for (int p = place; p > 0 && integerValue < limit; --p) integerValue *= 10;
  // That case gives mant "1235" and exp10 2 + 4 - 1 = 5, printed "1,235E5" with ',' as the decimal
  // separator. 9999.5 rounds to 10000 at place 0: five digits, exp10 4, trailing zeros stripped,
  // giving "1E4".
  if (integerValue >= limit) {
    std::string mant = std::to_string(kept);  // 4 or 5 digits after a carry
    int exp10 = place + static_cast<int>(mant.size()) - 1;
    while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
    std::string out = negative ? "-" : "";
    out += mant[0];
    if (mant.size() > 1) out += separators.decimal + mant.substr(1);
    return out + "E" + std::to_string(exp10);
  }

  // The value in hundredths: 1235 at place 0 becomes 123500, printed as "1.235,00" with '.'
  // grouping and ',' as the decimal separator.
  long long hundredths = kept;
  for (int p = place; p > -2; --p) hundredths *= 10;
  const std::string whole = GroupThousands(std::to_string(hundredths / 100), separators.thousands);
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02lld", hundredths % 100);
  // The minus sign is written only when something is left after rounding, so -0.001 prints as zero
  // without a sign.
  return (negative && hundredths != 0 ? "-" : "") + whole + separators.decimal + frac;
}

// --- texts -----------------------------------------------------------------------------------

std::optional<std::string> KnownEventName(int code, int chargerMode, int controllerRevision) {
  // Codes without a fixed name return nullopt; codes 33 and 34 pick their text by charger mode and
  // code 35 by controller revision.
  switch (code) {
    case 0:
      return "-";
    case 1:
      return "Batterietemperatur niedrig bei Entladung";
    case 2:
      return "Batterietemperatur hoch bei Entladung";
    case 3:
      return "Batterietemperatur niedrig bei Laden";
    case 4:
      return "Batterietemperatur hoch bei Laden";
    case 5:
      return "Batteriekonnektortemperatur hoch";
    case 6:
      return "Batteriespannungsdifferenz hoch";
    case 7:
      return "Batteriespannung niedrig";
    case 8:
      return "Batteriespannung hoch";
    case 17:
      return "Modul meldet sich nicht";
    case 18:
      return "Ladegerät am Netz beim Start";
    case 19:
      return "Batteriemodul Datei CRC Fehler";
    case 21:
      return "Konfiguration Fehlanpassung";
    case 33:
      return chargerMode == 1 ? "Spannung zu hoch" : "Spannung zu niedrig für Regler";
    case 34:
      return chargerMode == 1 ? "Spannung zu niedrig für Regler" : "Spannung zu niedrig - ECO";
    case 35:
      return controllerRevision >= 20 ? "Temperature Power-platine Sicherung" : "Absolut Ah Fehler";
    case 36:
      return "Relativ Ah Fehler";
    case 37:
      return "Batterietemperatur Fehler";
    case 38:
      return "Batterietemperatur zu niedrig ";
    case 39:
      return "Batterietemperatur zu hoch ";
    case 40:
      return "Batteriespannungsdifferenz hoch";
    case 49:
      return "Spannungsversorgung fehlt";
    case 50:
      return "Parameter CRC Fehler";
    default:
      return std::nullopt;
  }
}

std::string EventText(int code, int chargerMode, int controllerRevision,
                      std::optional<int> moduleError) {
  if (auto known = KnownEventName(code, chargerMode, controllerRevision)) return *known;
  // Codes 9..15 share one warning text.
  if (code >= 9 && code <= 15) return "Warnung Interner";
  if (code == 20) {
    // Code 20 without a module error gives an empty text, which DiagUpdate treats as no new error
    // line.
    if (!moduleError) return {};
    return std::string("Batteriemodulfehler ") + ":" + ModuleErrorText(*moduleError);
  }
  return "Unbekannter fehler";
}

int ChargerModeOf(int version, int modeValue) {
  // Version code '7' always counts as charger mode; other versions follow the controller's mode
  // value.
  return (version == '7' || modeValue != 0) ? 1 : 0;
}

std::string ModuleErrorText(int n) {
  static const char* const kTexts[] = {
      "Ausfall vom Ladegerättemperaturfühler (Interner Fehler)",
      "Zeitlimit beim Laden wurde überschritten",
      "Ausfall vom Batterietemperaturfühler oder Fuehler nicht angeschlossen",
      "Zu hohe Ladegerättemperatur beim Laden",
      "Zu hohe Batteriespannung beim Starten",
      "Zu niedrige Batterietemperatur beim Laden",
      "Zu hohe Batterietemperatur beim Laden",
      "Ladegerät wurde von der Batterie getrennt waehrend der Ladung",
      "Falsche Kontrollsumme der Parameter im Festspeicher",
      "Problem mit Strommessung (Interner Fehler)",
      "Falsche Parameterwerte im Festspeicher",
      "Es kann kein Strom gemessen werden (Interner Fehler)",
      "Ladestrommessung außer der Toleranz (Interner Fehler)",
      "Ladestrom kann nicht richtig geregelt werden (Interner Fehler)",
  };
  // Numbers outside 1..14 give an empty text. DiagUpdate passes the current byte plus one, so byte
  // 0 selects the first entry.
  if (n < 1 || n > 14) return {};
  return kTexts[n - 1];
}

std::string ModuleStateText(int f) {
  std::string text;
  // With bit 3 clear, bits 0..2 give the phase, so 0x02 reads "Phase 3". With bit 3 set, bits 0..1
  // choose the word and bit 2 adds the suffix, so 0x0D reads "Standby 220V".
  if ((f & 0x08) == 0) {
    text = "Phase " + std::to_string((f & 7) + 1);
  } else {
    switch (f & 3) {
      case 2:
        text = "Laden";
        break;
      case 3:
        text = "0";
        break;
      default:
        text = "Standby";
    }
  }
  if (f & 0x04) text += " 220V";
  // A high nibble of exactly 1 replaces whatever text was built.
  if ((f & 0xF0) == 0x10) text = "Modul meldet sich nicht";
  return text;
}

// --- grid layout -----------------------------------------------------------------------------

namespace {

struct RowText {
  const char* name;
  const char* unit;
};

// Rows 0..3 are the summary, rows 4..73 are ten blocks of seven module rows, and row 74 and beyond
// are blank rows.
RowText RowTable(int row) {
  static const RowText kSummary[4] = {{"Niedrigste Spannung", "V"},
                                      {"Modul mit der niedrigsten Spannung", "V"},
                                      {"Höchste Spannung", "V"},
                                      {"Modul mit der höchsten Spannung", "V"}};
  static const RowText kModule[7] = {{"Batteriemodul", " "},
                                     {"Status", "-"},
                                     {"Spannung", "V"},
                                     {"Strom", "A"},
                                     {"Ah", "Ah"},
                                     {"Batterietemperatur", "deg"},
                                     {"Ladegerättemperatur", "deg"}};
  if (row < 4) return kSummary[row];
  if (row >= 74) return {"", "-"};
  return kModule[(row - 4) % 7];
}

}  // namespace

bool DiagRowHighlighted(int row) {
  // True only for the first row of each module block (4, 11, 18, ...); rows 2 and 3 give negative
  // remainders in C++.
  return row >= 2 && (row - 4) % 7 == 0;
}

CapacityClick DiagStringClick(int row, int chargerModel, int mainLeft, int mainTop, int mainWidth) {
  CapacityClick click;
  click.tag = (row - 4) % 7;  // truncating: the summary rows give -4..-1
  // The tag is the row's place in its module block and matches the kinds that DiagUpdate passes to
  // FeedBar, from 2 (voltage) to 6; other places get no caption.
  switch (click.tag) {
    case 2:
      click.caption = "Spannung";
      break;
    case 3:
    case 4:
      click.caption = "Batteriekonnektortemperatur";
      break;
    case 5:
      click.caption = "Batterietemperatur";
      break;
    case 6:
      click.caption = chargerModel < 2 ? "Batterietemperatur" : "Ladegerättemperatur";
      break;
    default:
      break;
  }
  // The capacity window opens 220 left of the main window's right edge and 30 below its top, in
  // the same coordinates as the arguments.
  click.left = mainLeft + mainWidth - 220;
  click.top = mainTop + 30;
  return click;
}

// --- the display -----------------------------------------------------------------------------

DiagDisplay::DiagDisplay(TerminalState& state, UserInterface& ui, EventLog* log,
                         CapacityBars* capacity)
    : state_(state), ui_(ui), log_(log), capacity_(capacity) {
  // The 220 V lamp starts hidden; DiagUpdate only changes its colour.
  lamps[S220V].visible = false;
}

std::string DiagDisplay::LampCaption(Lamp lamp) const {
  switch (lamp) {
    case SDCDC:
      return captionDCDC_;
    case SMotor:
      return captionMotor_;
    case S220V:
      return "220 V";
    case SStart:
      return "Start";
    case SECO:
      return "ECO";
    case SR4:
      return "R4";
    case SWarning:
      return "Warning";
    case kLampCount:
      break;
  }
  return {};
}

std::vector<std::vector<std::string>> DiagDisplay::VisibleRows() const {
  std::vector<std::vector<std::string>> rows;
  // At most rowCount rows are returned, and never more than kRows.
  for (int i = 0; i < rowCount && i < kRows; ++i)
    rows.push_back({cells[i][0], cells[i][1], cells[i][2]});
  return rows;
}

void DiagDisplay::InitDiagGrid() {
  // All rows are visible until a record sets rowCount from its module count.
  rowCount = kRows;
  selectedRow = 0;
  selectedColumn = 0;
  int number = 0;
  for (int row = 0; row < kRows; ++row) {
    const RowText t = RowTable(row);
    cells[row][0] = t.name;
    cells[row][1].clear();
    cells[row][2] = t.unit;
    // The first row of each module block gets its number: row 4 reads "Batteriemodul #1", row 11
    // "Batteriemodul #2".
    if (row >= 4 && (row - 4) % 7 == 0) cells[row][0] += " #" + std::to_string(++number);
  }
}

void DiagDisplay::FeedBar(int kind, int s, int value) {
  // A bar is fed only when the capacity window is shown and set to this kind; values of other
  // kinds are dropped.
  if (capacity_ && capacity_->IsShown() && capacity_->Tag() == kind) capacity_->SetBar(s, value);
}

void DiagDisplay::DiagUpdate(const DiagnosticRecord& rec) {
  const int s = rec.ModuleIndex();
  const int n = rec.ModuleCount();
  // A record whose module index or count goes beyond kModules is dropped whole, before any cell
  // changes.
  if (s >= kModules || n > kModules) return;
  // Module 0 starts at row 4 and module 2 at row 18.
  const int r = 4 + 7 * s;
  const int version = state_.paramVersion;
  const int type = rec.moduleType;
  // Decoding uses the multiplicator stored from the previous record; the new one is stored after
  // the summary rows, for the next record.
  const RecordValues v =
      DecodeRecordValues(rec, {version, state_.controllerRevision, scale.voltageMultiplicator});

  cells[74][0] = RowTable(74).name;

  // When the record reports the two temperatures in the other order, the rows that show the values
  // swap, but the row names do not.
  const int t1Row = v.temperaturesSwapped ? r + 6 : r + 5;
  const int t2Row = v.temperaturesSwapped ? r + 5 : r + 6;

  // Event line.
  errColour = rec.eventCode >= 16 ? kRed : kOrange;
  // eventModule counts from 1, so module index s matches eventModule s + 1; only then is the
  // current byte read as a module error number.
  const bool eventOfThisModule = rec.eventModule == s + 1;
  std::optional<int> moduleError;
  if (eventOfThisModule) moduleError = rec.moduleCurrent + 1;
  const std::string text =
      EventText(rec.eventCode, state_.chargerMode, state_.controllerRevision, moduleError);
  const std::string prefix = "Batteriemodul #" + std::to_string(rec.eventModule) + ":";
  // Code 0 ("-") clears the error line, an empty text leaves the previous one, and any other text
  // replaces it. The log gets prefix and text on every record.
  if (text == "-")
    errText.clear();
  else if (!text.empty())
    errText = prefix + text;
  if (log_) log_->LogStatusChange(prefix + text);
  // The capacity window is resized to the module count on every record.
  if (capacity_) capacity_->ChargerNum(n);

  // Lamps.
  auto bit = [&rec](int b) { return ((rec.lampBits >> b) & 1) != 0; };
  // Lamp bits 0..3 colour the first four lamps; a clear bit 0 or 1 shows red, and a clear bit 2 or
  // 3 shows silver.
  lamps[SDCDC].colour = bit(0) ? kGreen : kRed;
  lamps[SMotor].colour = bit(1) ? kGreen : kRed;
  lamps[SStart].colour = bit(3) ? kGreen : kSilver;
  lamps[S220V].colour = bit(2) ? kGreen : kSilver;
  // Only version codes from '7' up show the ECO, R4 and Warning lamps.
  const bool extraLamps = version >= '7';
  lamps[SECO].visible = lamps[SR4].visible = lamps[SWarning].visible = extraLamps;
  if (extraLamps) {
    lamps[SECO].colour = bit(4) ? kLightBlue : kSilver;
    lamps[SR4].colour = bit(5) ? kGreen : kSilver;
    lamps[SWarning].colour = bit(6) ? kLightBlue : kSilver;
  }

  // Summary rows.
  cells[0][1] = FormatMeasurement(v.minVoltage, separators);
  cells[1][1] = std::to_string(rec.minVoltageModule);
  // When the record has no maximum voltage, both of its rows show "-".
  if (v.maxVoltage) {
    cells[2][1] = FormatMeasurement(*v.maxVoltage, separators);
    cells[3][1] = std::to_string(rec.maxVoltageModule);
  } else {
    cells[2][1] = "-";
    cells[3][1] = "-";
  }

  // The oldest controllers report type 0 modules at the 72 V scale.
  scale.voltageMultiplicator = v.voltageMultiplicator;

  // Module block.
  cells[r][1] = ChargerModelName(type, version);
  cells[r + 1][1] = ModuleStateText(rec.moduleState);
  cells[r + 2][1] = FormatMeasurement(v.voltage, separators);
  FeedBar(2, s, rec.moduleVoltage);

  // The charge counter as a 16-bit number, high byte first: bytes 1 and 2 give 258.
  const int ahRaw = rec.moduleAhHigh * 256 + rec.moduleAhLow;
  // Connector modules carry two temperatures where other modules carry current and charge; their
  // bars get the raw low and high Ah bytes.
  if (v.connectorModule) {
    cells[r + 3][1] = FormatMeasurement(v.connectorTemperature1, separators);
    FeedBar(3, s, rec.moduleAhLow);
    cells[r + 4][1] = FormatMeasurement(v.connectorTemperature2, separators);
    FeedBar(4, s, rec.moduleAhHigh);
  } else {
    if (v.currentIsModuleError) {
      cells[r + 3][1] = "0";  // the byte holds the module error, not a current
    } else {
      cells[r + 3][1] = FormatMeasurement(v.current, separators);
      FeedBar(3, s, rec.moduleCurrent);
    }
    cells[r + 4][1] = FormatMeasurement(v.charge, separators);
    // Bar scale: 255 raw units become 200, and 258 becomes 202.
    FeedBar(4, s, ahRaw * 200 / 255);
  }

  cells[t1Row][1] = v.temperature1 ? FormatMeasurement(*v.temperature1, separators) : "- ";
  // Temperature bars are shifted by 55, so -55 sits at the bar's zero and a missing temperature
  // feeds 55. Kind 5 always gets temperature1, whichever row shows it.
  FeedBar(5, s, v.temperature1.value_or(0) + 55);
  cells[t2Row][1] = v.temperature2 ? FormatMeasurement(*v.temperature2, separators) : "- ";
  FeedBar(6, s, v.temperature2.value_or(0) + 55);

  // Names that depend on the module; a later record of another type does not restore them.
  if ((type < 2 || type == kConnectorModuleType) && version > '4') {
    cells[r + 5][0] = "Batterietemperatur #1";
    cells[r + 6][0] = "Batterietemperatur #2";
  }
  if (type == kConnectorModuleType) {
    cells[r + 3][0] = "Batteriekonnektortemperatur #1";
    cells[r + 4][0] = "Batteriekonnektortemperatur #2";
    cells[r + 3][2] = "deg";
    cells[r + 4][2] = "deg";
  } else {
    cells[r + 3][0] = "Strom";
    cells[r + 3][2] = "A";
    cells[r + 4][0] = "Ah";
    cells[r + 4][2] = "Ah";
  }

  // Version '3' records hide the last two rows: with 2 modules, 16 rows show instead of 18, ending
  // before the second block's temperature rows.
  rowCount = version > '3' ? 7 * n + 4 : 7 * n + 2;

  // The repaint comes only after every cell of this record is set.
  ui_.RepaintDiagnostics();
  if (capacity_) capacity_->RepaintBar(s);
}

void DiagDisplay::RefreshStatus(int modeValue) {
  // Sets the shared charger mode that later event texts read, and swaps the captions of the first
  // two lamps.
  state_.chargerMode = ChargerModeOf(state_.paramVersion, modeValue);
  if (state_.chargerMode == 1) {
    captionDCDC_ = "Ladegerät";
    captionMotor_ = "Motor";
  } else {
    captionDCDC_ = "Motor";
    captionMotor_ = "ECO";
  }
}

}  // namespace talvena
