#include "session/SetTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "core/Csv.h"
#include "core/Texts.h"
#include "params/Scaling.h"
#include "session/Terminal.h"

namespace talvena {
namespace {

constexpr const char* kColumns[] = {"row", "name", "value", "unit", "raw", "min", "max", "locked"};
// A table of a set has some fifty lines; anything near this is no such table.
constexpr size_t kMaxLineBytes = 4096;

// Numbers as C writes them, whatever the locale: '.' as the decimal point.
std::string Number(double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += Format("\\u%04x", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

std::vector<std::string> Fields(const SetRow& r) {
  return {std::to_string(r.row),
          r.name,
          r.placeholder ? "" : r.value,
          r.unit,
          std::to_string(r.raw),
          Number(r.minimum),
          Number(r.maximum),
          r.locked ? "true" : "false"};
}

TableRead ReadCsv(std::string_view text) {
  TableRead out;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CsvSplitter splitter(kMaxLineBytes);
  std::vector<CsvSplitter::Record> records;
  auto keep = [&records](CsvSplitter::Record&& r) { records.push_back(std::move(r)); };
  splitter.Feed(text, keep);
  if (auto last = splitter.TakeUnfinished()) keep(std::move(*last));
  if (records.empty()) {
    out.error = "no header line";
    return out;
  }
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < records[0].fields.size(); ++i)
    at.emplace(Trimmed(records[0].fields[i]), i);
  for (const char* needed : {"row", "name", "value"})
    if (at.count(needed) == 0) {
      out.error = std::string("the header line has no column \"") + needed + "\"";
      return out;
    }
  const size_t width = records[0].fields.size();
  for (size_t k = 1; k < records.size(); ++k) {
    const CsvSplitter::Record& r = records[k];
    if (r.overlong || r.fields.size() != width) {
      out.error = Format("line %lld: %zu fields where the header has %zu",
                         static_cast<long long>(r.line), r.overlong ? 0 : r.fields.size(), width);
      return out;
    }
    out.rows.push_back({static_cast<int>(r.line), r.fields[at["row"]], r.fields[at["name"]],
                        r.fields[at["value"]]});
  }
  return out;
}

// A JSON value as text: strings as they are, numbers as C writes them.
std::optional<std::string> JsonText(const QJsonValue& v) {
  if (v.isString()) return v.toString().toStdString();
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
  }
  if (v.isNull()) return std::string();
  return std::nullopt;
}

TableRead ReadJson(std::string_view text) {
  TableRead out;
  QJsonParseError error{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
  if (error.error != QJsonParseError::NoError) {
    out.error = Format("not JSON (%s at offset %lld)", error.errorString().toStdString().c_str(),
                       static_cast<long long>(error.offset));
    return out;
  }
  if (!doc.isArray()) {
    out.error = "not a JSON array of rows";
    return out;
  }
  const QJsonArray array = doc.array();
  for (qsizetype i = 0; i < array.size(); ++i) {
    const int element = static_cast<int>(i + 1);
    if (!array[i].isObject()) {
      out.error = Format("element %d is not an object", element);
      return out;
    }
    const QJsonObject o = array[i].toObject();
    TableRow row;
    row.line = element;
    for (const auto& [key, slot] : {std::pair<const char*, std::string*>{"row", &row.row},
                                    {"name", &row.name},
                                    {"value", &row.value}}) {
      const std::optional<std::string> value = JsonText(o.value(key));
      if (!o.contains(key) || !value) {
        out.error = Format("element %d has no \"%s\"", element, key);
        return out;
      }
      *slot = *value;
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::optional<int> WholeNumber(const std::string& text) {
  const std::string t = Trimmed(text);
  if (t.empty()) return std::nullopt;
  int value = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

// The number a value cell holds: '.' or ',' as the decimal point, parentheses around it
// allowed (the grid shows a locked row so). nullopt when it is no number as a whole.
std::optional<double> ValueNumber(const std::string& text) {
  std::string t = PlainValue(text, true);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// The model index a value of the charger model row names: a model's name or a raw value.
std::optional<int> ChargerIndex(const std::string& text, int version) {
  const std::string name = PlainValue(text, false);
  for (int k = 0; k < 256; ++k)
    if (ChargerModelName(k, version) == name && name != "?") return k;
  const std::optional<int> raw = WholeNumber(name);
  if (raw && *raw >= 0 && *raw <= 255) return raw;
  return std::nullopt;
}

bool NameMatches(const std::string& given, const std::string& definitionText) {
  const std::string name = Trimmed(given);
  const size_t semi = definitionText.find(';');
  if (semi == std::string::npos) return name == Trimmed(definitionText);
  return name == Trimmed(definitionText.substr(0, semi)) ||
         name == Trimmed(definitionText.substr(semi + 1));
}

}  // namespace

std::optional<TableFormat> TableFormatFromName(std::string_view name) {
  if (name == "csv") return TableFormat::Csv;
  if (name == "json") return TableFormat::Json;
  return std::nullopt;
}

std::string WriteSetTable(const std::vector<SetRow>& rows, TableFormat format) {
  std::string out;
  if (format == TableFormat::Csv) {
    for (size_t c = 0; c < std::size(kColumns); ++c)
      out += (c ? "," : "") + std::string(kColumns[c]);
    out += "\r\n";
    for (const SetRow& r : rows) {
      const std::vector<std::string> fields = Fields(r);
      for (size_t c = 0; c < fields.size(); ++c) {
        if (c) out += ',';
        AppendCsvField(out, fields[c]);
      }
      out += "\r\n";
    }
    return out;
  }
  out = "[\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const SetRow& r = rows[i];
    const std::vector<std::string> f = Fields(r);
    out += "  {\"row\": " + f[0] + ", \"name\": " + JsonString(f[1]) +
           ", \"value\": " + JsonString(f[2]) + ", \"unit\": " + JsonString(f[3]) +
           ", \"raw\": " + f[4] + ", \"min\": " + f[5] + ", \"max\": " + f[6] +
           ", \"locked\": " + f[7] + "}" + (i + 1 < rows.size() ? ",\n" : "\n");
  }
  return out + "]\n";
}

TableRead ReadSetTable(std::string_view text, TableFormat format) {
  return format == TableFormat::Csv ? ReadCsv(text) : ReadJson(text);
}

TableImport ImportSetTable(Terminal& t, const TableRead& table, bool everyRowNeeded) {
  TableImport out;
  const int version = t.state.paramVersion;
  const DefinitionTable& defs = t.definitions;
  auto problem = [&out](const TableRow& r, const std::string& text) {
    out.problems.push_back(Format("line %d, row %s: ", r.line, r.row.c_str()) + text);
  };

  // Which table row gives which parameter row; each parameter row once.
  std::map<int, const TableRow*> byRow;
  for (const TableRow& r : table.rows) {
    const std::optional<int> row = WholeNumber(r.row);
    if (!row || !defs.RowExists(*row)) {
      problem(r, Format("no parameter row (rows 0..%d)", defs.rowCount - 1));
      continue;
    }
    if (!NameMatches(r.name, defs.Row(*row).text)) {
      problem(r, "the name \"" + r.name + "\" is not that of row " + std::to_string(*row) + " (\"" +
                     defs.Row(*row).text + "\")");
      continue;
    }
    if (!byRow.emplace(*row, &r).second) problem(r, "given twice");
  }
  if (everyRowNeeded)
    for (int row = 0; row < defs.rowCount; ++row)
      if (defs.Row(row).type != '-' && byRow.count(row) == 0)
        out.problems.push_back(Format("row %d (%s) is missing", row, defs.Row(row).text.c_str()));

  // Every value must read as one before anything is stored.
  std::map<int, std::string> typed;  // row -> the text to commit
  for (const auto& [row, r] : byRow) {
    if (defs.Row(row).type == '-') {
      if (!Trimmed(r->value).empty()) problem(*r, "the row holds no value");
    } else if (row == ChargerModelRow(version)) {
      if (const std::optional<int> index = ChargerIndex(r->value, version))
        typed[row] = std::to_string(*index);
      else
        problem(*r, "\"" + r->value + "\" is no charger model");
    } else if (ValueNumber(r->value)) {
      typed[row] = PlainValue(r->value, true);
    } else {
      problem(*r, "\"" + r->value + "\" is no number");
    }
  }
  if (!out.problems.empty()) return out;

  // The rows the others' values depend on go first: the charger model and the cell count
  // set the multiplicator, and the cell count rescales rows the table may give as well.
  std::vector<int> order;
  for (int first : {ChargerModelRow(version), CellCountRow(version), kNameVariantRow})
    if (typed.count(first) && std::find(order.begin(), order.end(), first) == order.end())
      order.push_back(first);
  for (const auto& [row, text] : typed)
    if (std::find(order.begin(), order.end(), row) == order.end()) order.push_back(row);

  for (int row : order) {
    const TableRow& r = *byRow[row];
    const ParameterDefinition& d = defs.Row(row);
    t.grid.ShowParameterValue(row);
    const bool charger = row == ChargerModelRow(version);
    // A value the row holds already is not typed: a locked row may stand as it is.
    const bool unchanged =
        charger ? std::to_string(defs.GetParamUnadjusted(t.image.bytes, row)) == typed[row]
                : ValueNumber(t.grid.cells[static_cast<size_t>(row)][1]) == ValueNumber(typed[row]);
    if (unchanged) continue;
    if (!t.grid.MayEdit(row, 1)) {
      problem(r, d.Locked() ? "the row is locked; changing it needs access level 100"
                            : "this access level may not change values");
      continue;
    }
    const CommitOutcome c = t.parameters.CommitParameterEdit(row, typed[row]);
    if (charger) t.RecalcVoltageMultiplicator();
    if (!c.Marked()) {
      problem(r, "\"" + r.value + "\" could not be stored");
      continue;
    }
    if (c.limit && *c.limit != CommitOutcome::Limit::None)
      out.limited.push_back({row, t.grid.RowName(row), Trimmed(r.value),
                             PlainValue(t.grid.cells[static_cast<size_t>(row)][1], true)});
    // Rows the cell count rescaled beyond their field; those the table gives come later.
    for (int rescaled : c.limitedRows) {
      if (byRow.count(rescaled)) continue;
      t.grid.ShowParameterValue(rescaled);
      out.limited.push_back({rescaled, t.grid.RowName(rescaled), "",
                             PlainValue(t.grid.cells[static_cast<size_t>(rescaled)][1], true)});
    }
  }
  t.grid.ShowAllValues();
  return out;
}

}  // namespace talvena
