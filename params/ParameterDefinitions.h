#pragma once
// Rows of a parameter definition file and the fixed facts about named rows.

#include <cstdint>
#include <string>

namespace talvena {

constexpr int kMaxParameterRows = 50;
constexpr int kNameVariantRow = 18;  // selects the name variant; also read for chargerMode

struct ParameterDefinition {
  char type = 0;    // 'B','W','T','V','K','S','-' as written; lower case marks a locked row
  char format = 0;  // '1', '2' or '3': display format
  float minimum = 0.0f;
  float maximum = 0.0f;
  float scale = 0.0f;    // raw units per display unit
  float offset = 0.0f;   // raw value of display value 0
  std::string text;      // UTF-8; two name variants may be separated by ';'
  int32_t position = 0;  // image position before version adjustment
  uint8_t width = 0;     // 1 or 2 bytes

  char UpperType() const {
    return (type >= 'a' && type <= 'z') ? static_cast<char>(type - 32) : type;
  }
  bool Locked() const { return type >= 'a' && type <= 'z'; }
};

// The eight integers of the header line, in file order.
struct DefinitionHeader {
  int32_t value[8] = {};
  int Pin1User() const { return value[0]; }
  int Pin1() const { return value[1]; }
  int Pin1Level() const { return value[2]; }
  int Pin2User() const { return value[3]; }  // the marker: always 255 in a valid file
  int Pin2() const { return value[4]; }
  int Pin2Level() const { return value[5]; }
  int RowCount() const { return value[7]; }
};

// "SET-PAR33.SFR".."SET-PAR37.SFR"; empty for a version outside '3'..'7'.
std::string DefinitionFileName(int version);
int CellCountRow(int version);     // '7': 3, else 23
int ChargerModelRow(int version);  // '7': 1, '6': 24, else 25
int MapParamRow(int row, int version);

}  // namespace talvena
