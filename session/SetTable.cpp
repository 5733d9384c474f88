/*
 * Turns a list of set rows into CSV or JSON text and reads such text back as rows of line, row,
 * name and value. Both writers take their strings from Fields, so CSV columns and JSON keys carry
 * the same text in kColumns' order. Reading collects every record before checking any. The first
 * bad line or element ends the read with an error, keeping the rows read before it.
 */
#include "session/SetTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include "core/Csv.h"
#include "core/Texts.h"

namespace talvena {
namespace {

// The CSV header order and the order of Fields; WriteSetTable's JSON line relies on the same
// positions, f[0] row through f[7] locked.
constexpr const char* kColumns[] = {"row", "name", "value", "unit", "raw", "min", "max", "locked"};
// A table of a set has some fifty lines; anything near this is no such table.
constexpr size_t kMaxLineBytes = 4096;

// Numbers as C writes them, whatever the locale: '.' as the decimal point.
std::string Number(double value) {
  char buffer[64];
  // Six significant digits in fixed or exponent form, whichever is shorter: 12.5 gives "12.5",
  // 1234567 gives "1.23457e+06".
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

// A placeholder row writes an empty value; locked is written as true or false, which JSON reads as
// a literal.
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
  // Drops a UTF-8 byte order mark so that the first header name still matches.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CsvSplitter splitter(kMaxLineBytes);
  std::vector<CsvSplitter::Record> records;
  auto keep = [&records](CsvSplitter::Record&& r) { records.push_back(std::move(r)); };
  splitter.Feed(text, keep);
  // A last line without a line break is still a record.
  if (auto last = splitter.TakeUnfinished()) keep(std::move(*last));
  if (records.empty()) {
    out.error = "no header line";
    return out;
  }
  std::map<std::string, size_t> at;
  // Header names are trimmed; with a duplicate name the first column wins, since emplace keeps an
  // existing key.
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
    // Every data line must have the header's field count; an overlong line is reported with 0
    // fields.
    if (r.overlong || r.fields.size() != width) {
      out.error = Format("line %lld: %zu fields where the header has %zu",
                         static_cast<long long>(r.line), r.overlong ? 0 : r.fields.size(), width);
      return out;
    }
    // Only row, name and value are taken; the other columns are ignored. A file with only a header
    // gives no rows and no error.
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
    // Whole numbers below 1e15 print without a fraction, so a row given as 12 or 12.0 reads "12";
    // others take the shortest form, 2.5 giving "2.5".
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
  }
  // null reads as empty text; booleans, arrays and objects give nullopt, which the caller reports
  // as a missing key.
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
    // Elements count from 1, as CSV lines do.
    const int element = static_cast<int>(i + 1);
    if (!array[i].isObject()) {
      out.error = Format("element %d is not an object", element);
      return out;
    }
    const QJsonObject o = array[i].toObject();
    TableRow row;
    row.line = element;
    // Each of the three keys must be present with a string, number or null value; any other keys
    // are ignored.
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

}  // namespace

std::optional<TableFormat> TableFormatFromName(std::string_view name) {
  // Names match exactly; "CSV" gives nullopt.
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
    // row, raw, min and max go in unquoted as numbers and locked as a literal; only name, value
    // and unit are escaped strings. The last object takes no comma, and an empty list gives
    // "[\n]\n".
    out += "  {\"row\": " + f[0] + ", \"name\": " + JsonString(f[1]) +
           ", \"value\": " + JsonString(f[2]) + ", \"unit\": " + JsonString(f[3]) +
           ", \"raw\": " + f[4] + ", \"min\": " + f[5] + ", \"max\": " + f[6] +
           ", \"locked\": " + f[7] + "}" + (i + 1 < rows.size() ? ",\n" : "\n");
  }
  return out + "]\n";
}

TableRead ReadSetTable(std::string_view text, TableFormat format) {
  // Any format other than Csv is read as JSON.
  return format == TableFormat::Csv ? ReadCsv(text) : ReadJson(text);
}

}  // namespace talvena
