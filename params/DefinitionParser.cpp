/*
 * Parses a definition file over the table in use. The header line's eight integers come first,
 * then as many rows as the header's RowCount. ParseRow checks each row field by field and records
 * format problems without stopping; a damaged line or a refused header ends the parse. Row
 * positions are cumulative: each row starts where the previous row's width ended.
 */
#include "params/DefinitionParser.h"

#include <cstdio>
#include <cstring>

#include "core/Texts.h"
#include "params/DefinitionCodec.h"

namespace talvena {
namespace {

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

void ParseRow(ParameterDefinition& d, int lineNumber, std::string line, int32_t& position,
              std::vector<DefinitionProblem>& problems) {
  auto report = [&](int code) { problems.push_back({lineNumber, code}); };
  // A line is a C text: a NUL byte ends it.
  line.resize(std::strlen(line.c_str()));
  auto at = [&line](size_t i) { return i < line.size() ? line[i] : '\0'; };

  if (line.size() < 5) report(11);

  const char type = at(0);
  const char upper = AsciiUpper(type);
  // An empty type is refused on its own, because strchr finds the list's terminating NUL.
  if (upper == '\0' || std::strchr("BWTVKS-", upper) == nullptr) report(1);
  // Width and position are set even for a refused type, so later rows still advance. For example,
  // rows B, W, T get positions 0, 1, 3.
  d.width = (upper == 'W' || upper == 'S') ? 2 : 1;
  d.position = position;
  position += d.width;
  d.type = type;

  d.format = at(1);
  if (d.format < '1' || d.format > '3') report(8);
  if (at(2) != ' ' && at(2) != '\t') report(9);

  // A line of 256 characters or more is treated as having no ';', which gives code 4.
  const size_t cut = line.size() >= 256 ? std::string::npos : line.find(';');
  if (cut != std::string::npos) {
    const std::string numbers = cut > 3 ? line.substr(3, cut - 3) : std::string();
    // Numbers that sscanf does not reach keep the values this row had from an earlier load.
    float n[4] = {d.minimum, d.maximum, d.scale, d.offset};
    const int got = std::sscanf(numbers.c_str(), "%f, %f, %f, %f", &n[0], &n[1], &n[2], &n[3]);
    d.minimum = n[0];
    d.maximum = n[1];
    d.scale = n[2];
    d.offset = n[3];
    if (got < 4) report(2);
    if (d.scale == 0.0f) report(3);
    // At most 254 bytes after the ';' become the text.
    d.text = Cp1252ToUtf8(std::string_view(line).substr(cut + 1, 254));
    line.resize(cut);
  } else {
    line.clear();
  }
  // The line is empty here when there was no ';' or when the ';' came first.
  if (line.empty()) report(4);
}

}  // namespace

DefinitionParse ParseDefinitionFile(std::string_view stored, const DefinitionTable& previous) {
  DefinitionParse out;
  out.table = previous;
  DefinitionTable& table = out.table;
  DefinitionLineReader reader(stored);
  const std::optional<std::string> headerLine = reader.Next(kHeaderLineLimit);
  if (!headerLine) {
    out.status = DefinitionStatus::Damaged;
    return out;
  }

  // Fields the line does not supply keep the values of the previous load.
  int v[8];
  for (int i = 0; i < 8; ++i) v[i] = table.header.value[i];
  const int got = std::sscanf(headerLine->c_str(), "%d, %d, %d, %d, %d, %d, %d, %d", &v[0], &v[1],
                              &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  for (int i = 0; i < 8; ++i) table.header.value[i] = v[i];
  // A short header is recorded as problem 1:0, but parsing goes on with the kept values.
  if (got < 8) out.problems.push_back({1, 0});

  const int count = table.header.RowCount();
  // The header fields already read stay in the table even though the rows are left untouched.
  if (table.header.Pin2User() != 255 || count < 0 || count > kMaxParameterRows) {
    out.status = DefinitionStatus::WrongMarker;
    return out;
  }

  int32_t position = 0;
  for (int r = 0; r < count; ++r) {
    std::optional<std::string> line = reader.Next(kRowLineLimit);
    if (!line) {
      out.status = DefinitionStatus::Damaged;
      return out;
    }
    ParseRow(table.rows[static_cast<size_t>(r)], r + 2, std::move(*line), position, out.problems);
  }
  // rowCount changes only here. A damaged file keeps the previous count, although rows before the
  // damage were overwritten.
  table.rowCount = count;
  out.status = DefinitionStatus::Loaded;
  return out;
}

}  // namespace talvena
