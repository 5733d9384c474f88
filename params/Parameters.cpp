/*
 * Holds the definition rows and the image, and reads and writes raw row values at byte positions.
 * A load reads a version's definition file, parses the header line and then one line per row,
 * giving each row a cumulative position from the row widths. Row faults are only reported, while a
 * bad marker, a bad row count or a missing line stops the load. Unadjusted accessors use stored
 * positions, the others AdjustedPosition.
 */
#include "params/Parameters.h"

#include <cstdio>
#include <cstring>

#include "core/Texts.h"
#include "params/DefinitionCodec.h"

namespace talvena {
namespace {

bool OldLayoutVersion(int version) {
  return version >= '3' && version <= '5';
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

}  // namespace

Parameters::Parameters(TerminalState& state, UserInterface& ui)
    : grid(*this, state, ui), state(state), ui(ui) {}

// --- loading ---------------------------------------------------------------------------------

int Parameters::LoadParameterDefinitions(int version) {
  const std::string name = DefinitionFileName(version);
  if (name.empty()) {
    // An unknown version is reported with an empty file name in the text.
    ui.MessageBox(Format("\nDatei \"%s\" hat falsche Version", ""));
    return 1;
  }
  const std::string path = state.exeDir + name;
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) {
    ui.MessageBox(Format("\nFinde keine Datei \"%s\"", path.c_str()));
    return 1;
  }
  // Reads at most kMaxDefinitionFileBytes, ignoring anything longer, and cuts the buffer to what
  // was read.
  std::string stored(kMaxDefinitionFileBytes, '\0');
  const size_t got = std::fread(stored.data(), 1, stored.size(), f);
  std::fclose(f);
  stored.resize(got);
  const int result = LoadParameterDefinitionsFromBytes(stored, path);
  // definitionsVersion changes only after a complete load.
  if (result == 0) definitionsVersion = version;
  return result;
}

int Parameters::DamagedFile(const std::string& path) {
  ui.MessageBox(Format("\nFehler im \"%s\"", path.c_str()));
  // A damaged file also closes the main window.
  ui.CloseMainWindow();
  return 1;
}

void Parameters::ReportRowError(int line, int code) {
  ui.MessageBox(Format("\nFehler im \"%s\": #%d:%d", "SET-PAR", line, code));
}

int Parameters::LoadParameterDefinitionsFromBytes(std::string_view stored,
                                                  const std::string& path) {
  DefinitionLineReader reader(stored);
  const std::optional<std::string> headerLine = reader.Next(kHeaderLineLimit);
  if (!headerLine) return DamagedFile(path);

  // Fields the line does not supply keep the values of the previous load.
  int v[8];
  for (int i = 0; i < 8; ++i) v[i] = header.value[i];
  const int got = std::sscanf(headerLine->c_str(), "%d, %d, %d, %d, %d, %d, %d, %d", &v[0], &v[1],
                              &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  for (int i = 0; i < 8; ++i) header.value[i] = v[i];
  // A short header is only reported; whether loading goes on is decided by the marker and count
  // check below.
  if (got < 8) ReportRowError(1, 0);

  const int count = header.RowCount();
  if (header.Pin2User() != 255 || count < 0 || count > kMaxParameterRows) {
    ui.MessageBox(Format("\nFehler im \"%s\"", path.c_str()));
    return 1;
  }

  // Positions accumulate across rows: widths 1, 2, 1 give positions 0, 1 and 3.
  int32_t position = 0;
  for (int r = 0; r < count; ++r) {
    std::optional<std::string> line = reader.Next(kRowLineLimit);
    // Rows parsed before a missing line stay changed, but rowCount and the grid keep their
    // previous size.
    if (!line) return DamagedFile(path);
    ParseRow(r, std::move(*line), position);
  }

  rowCount = count;
  grid.SetRowCount(count);
  grid.FillParameterNames();
  ui.RepaintParameters();
  return 0;
}

void Parameters::ParseRow(int r, std::string line, int32_t& position) {
  const int lineNumber = r + 2;
  ParameterDefinition& d = rows[static_cast<size_t>(r)];
  // A line is a C text: a NUL byte ends it.
  line.resize(std::strlen(line.c_str()));
  auto at = [&line](size_t i) { return i < line.size() ? line[i] : '\0'; };

  // Faults are reported and parsing goes on, so a bad row still gets a width and position and
  // later rows stay aligned.
  if (line.size() < 5) ReportRowError(lineNumber, 11);

  const char type = at(0);
  const char upper = AsciiUpper(type);
  if (upper == '\0' || std::strchr("BWTVKS-", upper) == nullptr) ReportRowError(lineNumber, 1);
  // 'W' and 'S' take two bytes; every other type, even an unknown one, takes one.
  d.width = (upper == 'W' || upper == 'S') ? 2 : 1;
  d.position = position;
  position += d.width;
  d.type = type;

  d.format = at(1);
  if (d.format < '1' || d.format > '3') ReportRowError(lineNumber, 8);
  if (at(2) != ' ' && at(2) != '\t') ReportRowError(lineNumber, 9);

  // A line of 256 or more characters is handled as if it had no ';': it keeps no numbers or text
  // and reports code 4.
  const size_t cut = line.size() >= 256 ? std::string::npos : line.find(';');
  if (cut != std::string::npos) {
    // Numbers start at column 3, after type, format and separator.
    const std::string numbers = cut > 3 ? line.substr(3, cut - 3) : std::string();
    // Fields sscanf cannot read keep the row's previous values.
    float n[4] = {d.minimum, d.maximum, d.scale, d.offset};
    const int got = std::sscanf(numbers.c_str(), "%f, %f, %f, %f", &n[0], &n[1], &n[2], &n[3]);
    d.minimum = n[0];
    d.maximum = n[1];
    d.scale = n[2];
    d.offset = n[3];
    if (got < 4) ReportRowError(lineNumber, 2);
    if (d.scale == 0.0f) ReportRowError(lineNumber, 3);
    // At most 254 bytes after ';' become the text, converted from CP-1252.
    d.text = Cp1252ToUtf8(std::string_view(line).substr(cut + 1, 254));
    line.resize(cut);
  } else {
    line.clear();
  }
  if (line.empty()) ReportRowError(lineNumber, 4);
}

// --- accessors -------------------------------------------------------------------------------

int Parameters::ReadAt(int position, int width) const {
  // Out-of-range reads give 0 and such writes are dropped; two bytes are high first: 0x01, 0x2C
  // read as 300.
  if (position < 0 || position + width > kImageSize) return 0;
  if (width == 2) return image.bytes[position] * 256 + image.bytes[position + 1];
  return image.bytes[position];
}

void Parameters::WriteAt(int position, int width, int value) {
  if (position < 0 || position + width > kImageSize) return;
  if (width == 2) {
    image.bytes[position] = static_cast<uint8_t>((value >> 8) & 0xFF);
    image.bytes[position + 1] = static_cast<uint8_t>(value & 0xFF);
  } else {
    image.bytes[position] = static_cast<uint8_t>(value & 0xFF);
  }
}

// Sets of versions '3'..'5' lie one byte further on than their stored positions, except for
// row 0 and the named rows. Older sets and their files keep the cell count at byte 23, the
// charger model at byte 25 and the mode (the name variant row) at byte 18; the shift cannot
// reach those bytes from cumulative positions, so the named rows use their stored positions,
// which the definition files set to exactly these bytes. The grid, the multiplicator, the
// combo box and the polling set-up thus all meet the same bytes.
int Parameters::AdjustedPosition(int row) const {
  const int position = rows[static_cast<size_t>(row)].position;
  const int version = state.paramVersion;
  if (!OldLayoutVersion(version) || row == 0) return position;
  if (row == kNameVariantRow || row == CellCountRow(version) || row == ChargerModelRow(version))
    return position;
  return position + 1;
}

int Parameters::GetParamUnadjusted(int row) const {
  if (!RowExists(row)) return 0;
  const ParameterDefinition& d = rows[static_cast<size_t>(row)];
  return ReadAt(d.position, d.width);
}

void Parameters::SetParamUnadjusted(int row, int value) {
  if (!RowExists(row)) return;
  const ParameterDefinition& d = rows[static_cast<size_t>(row)];
  WriteAt(d.position, d.width, value);
}

int Parameters::GetParamValue(int row) const {
  if (!RowExists(row)) return 0;
  return ReadAt(AdjustedPosition(row), rows[static_cast<size_t>(row)].width);
}

void Parameters::SetParamValue(int row, int value) {
  if (!RowExists(row)) return;
  WriteAt(AdjustedPosition(row), rows[static_cast<size_t>(row)].width, value);
}

int Parameters::ParamAddress(int row) const {
  // For version '7' row 23 is answered with row 3, where that version keeps the cell count.
  if (state.paramVersion == '7' && row == 23) row = 3;
  if (!RowExists(row)) return 0;
  // 0 is returned both for a missing row and for row 0, whose position is 0.
  return AdjustedPosition(row);
}

}  // namespace talvena
