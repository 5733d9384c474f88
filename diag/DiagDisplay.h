#pragma once
// The live Diagnostics page as plain data: the grid DiagString, the seven lamps with their
// captions and the event line ERRLabel, filled from the diagnostic records the controller
// sends. The widgets only mirror this model.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/TerminalState.h"
#include "core/UserInterface.h"
#include "params/Scaling.h"

namespace talvena {

class CapacityBars;
class EventLog;

// One diagnostic frame body. Offsets 14 and 15 exist only from version code '4' on.
struct DiagnosticRecord {
  uint8_t eventCode = 0;
  uint8_t eventModule = 0;  // 1-based
  uint8_t lampBits = 0;
  uint8_t minVoltage = 0;
  uint8_t minVoltageModule = 0;
  uint8_t moduleSlot = 0;  // low nibble: module index s, high nibble: module count N
  uint8_t moduleType = 0;
  uint8_t moduleState = 0;
  uint8_t moduleVoltage = 0;
  uint8_t moduleCurrent = 0;
  uint8_t moduleAhHigh = 0;  // type 64: second connector temperature + 55
  uint8_t moduleAhLow = 0;   // type 64: first connector temperature + 55
  uint8_t temperatureRaw1 = 0;
  uint8_t temperatureRaw2 = 0;
  uint8_t maxVoltage = 0;
  uint8_t maxVoltageModule = 0;

  int ModuleIndex() const { return moduleSlot & 0x0F; }
  int ModuleCount() const { return moduleSlot >> 4; }

  // Decodes `length` bytes of a body; fields beyond it read 0.
  static DiagnosticRecord FromBytes(const uint8_t* body, size_t length);
};

constexpr int kConnectorModuleType = 64;  // two connector temperatures, no current or Ah

struct Rgb {
  uint8_t r = 255, g = 255, b = 255;
  bool operator==(const Rgb&) const = default;
};
constexpr Rgb kLampWhite{255, 255, 255};  // the shapes' colour before the first record
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 128, 0};
constexpr Rgb kSilver{192, 192, 192};
constexpr Rgb kLightBlue{102, 178, 255};
constexpr Rgb kOrange{255, 140, 0};

// Lamps in the order of their bits in lampBits.
enum Lamp { SDCDC, SMotor, S220V, SStart, SECO, SR4, SWarning, kLampCount };

struct LampState {
  Rgb colour = kLampWhite;
  bool visible = true;  // the lamp and its caption label
};

// Decimal and thousands separators of the person's locale, for measured values.
struct NumberSeparators {
  char decimal = '.';
  std::string thousands;  // empty: none
};
// The separators of the environment's LC_NUMERIC locale, read without touching the
// process's C locale; '.' and none when it cannot be read.
NumberSeparators ReadLocaleSeparators();

// Value rounded to 4 significant digits (half away from zero, at most 2 decimals) and
// written with exactly 2 decimals: 27.3 -> "27.30", 123.456 -> "123.50".
std::string FormatMeasurement(double value, const NumberSeparators& separators = {});

// Text of an event code of the live display; `moduleError` is the module error number for
// code 20 when the record concerns the module of the event, nullopt otherwise (empty text).
std::string EventText(int code, int chargerMode, int controllerRevision,
                      std::optional<int> moduleError);
// Texts shared by the live event line and the error history (codes 0..8, 17..19, 21,
// 33..40, 49, 50); nullopt for the others.
std::optional<std::string> KnownEventName(int code, int chargerMode, int controllerRevision);
// chargerMode of a set of `version` whose mode parameter (row 18) is `modeValue`: 1 under '7'
// and whenever the mode is not 0.
int ChargerModeOf(int version, int modeValue);
std::string ModuleErrorText(int n);
std::string ModuleStateText(int f);

// Module rows of DiagString (4 + 7s .. 10 + 7s) get the active-border background.
bool DiagRowHighlighted(int row);

// A click on DiagString row `row`: the capacity window's selector, its new caption (none for
// the name, state and summary rows) and where it appears, given the main window's outer
// frame in screen coordinates.
struct CapacityClick {
  int tag = 0;
  std::optional<std::string> caption;
  int left = 0;
  int top = 0;
};
CapacityClick DiagStringClick(int row, int chargerModel, int mainLeft, int mainTop, int mainWidth);

class DiagDisplay {
 public:
  static constexpr int kRows = 75;
  static constexpr int kColumns = 3;
  static constexpr int kModules = 10;

  // `log` and `capacity` may be null (talvenactl, tests).
  DiagDisplay(TerminalState& state, UserInterface& ui, EventLog* log, CapacityBars* capacity);

  // --- what the page shows -----------------------------------------------------------------
  std::array<std::array<std::string, kColumns>, kRows> cells;
  int rowCount = 0;
  int selectedRow = 0;
  int selectedColumn = 0;
  std::array<LampState, kLampCount> lamps;
  std::string errText;  // ERRLabel
  Rgb errColour = kRed;
  NumberSeparators separators;
  // The charger model and voltage multiplicator the records are shown with: those of the
  // controller's own set once the terminal knows it, else those of the set in memory.
  VoltageScale scale;

  // Caption label of a lamp; those of SDCDC and SMotor follow chargerMode.
  std::string LampCaption(Lamp lamp) const;

  // The rows the grid shows (rowCount), for print and copy.
  std::vector<std::vector<std::string>> VisibleRows() const;

  // --- operations --------------------------------------------------------------------------
  void InitDiagGrid();
  // Shows one record. A record whose module index is 10 or more or whose module count is
  // above 10 lies outside the ten blocks and bars and is not shown.
  void DiagUpdate(const DiagnosticRecord& record);
  void DiagUpdate(const uint8_t* body, size_t length) {
    DiagUpdate(DiagnosticRecord::FromBytes(body, length));
  }
  // Sets chargerMode and the two lamp captions from the mode parameter (row 18) `modeValue`.
  void RefreshStatus(int modeValue);

  // The capacity window, created after the main window; null for none.
  void SetCapacity(CapacityBars* capacity) { capacity_ = capacity; }

 private:
  void FeedBar(int kind, int s, int value);

  TerminalState& state_;
  UserInterface& ui_;
  EventLog* log_;
  CapacityBars* capacity_;
  std::string captionDCDC_ = "DC/DC";
  std::string captionMotor_ = "Motor";
};

}  // namespace talvena
