/*
 * Builds the service report of one visit from the history store. BuildServiceReport settles the
 * visit's days, using the latest day with stored sets when none is given. It then loads the sets
 * and terminal events inside those local days and lays out the header, the parameter comparison,
 * the writes, the statistics, the events and the checksums in that order, ending with a signature
 * block. Dates are local-time strings of the form YYYY-MM-DD, while set and event times are
 * seconds. Any failure returns error text with the document left unbuilt.
 */
#include "session/ServiceReport.h"

#include <time.h>

#include <algorithm>
#include <set>

#include "core/Texts.h"
#include "diag/DiagDisplay.h"
#include "diag/StatusReport.h"
#include "params/DefinitionFile.h"
#include "session/SetComparison.h"
#include "session/SetSources.h"

namespace talvena {
namespace {

using history::SetKind;
using history::StoredSet;
using Kind = ReportBlock::Kind;

// This is a nominal day; the end of the visit is found from local midnights instead.
constexpr int64_t kDay = 24 * 3600;

std::string Joined(const std::set<std::string>& items) {
  std::string out;
  // A std::set makes the list sorted and free of duplicates. An empty list gives "-".
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out.empty() ? "-" : out;
}

std::string SetName(const StoredSet& set) {
  return "history:" + std::to_string(set.id);
}

// "history:12, as-found, 13.12.2026 14:03:07, Kontrollsumme richtig".
std::string SetLine(const StoredSet& set) {
  return SetName(set) + ", " + history::KindName(set.kind) + ", " + LocalDateTime(set.time) +
         ", Kontrollsumme " + (set.checkOk ? "richtig" : "falsch");
}

std::string WithUnit(const ComparedRow& compared, bool sideA) {
  const SetRow& row = sideA ? compared.a : compared.b;
  // A placeholder row shows its raw byte in hex, so raw 7 gives "Byte 0x07". Other rows get the
  // unit appended when there is one.
  if (row.placeholder) return Format("Byte 0x%02x", row.raw);
  return WithRawWhenAlike(compared, sideA,
                          row.unit.empty() ? row.value : row.value + " " + row.unit);
}

// The earliest set of one of `kinds` (the sets are in time order).
const StoredSet* First(const std::vector<StoredSet>& sets, std::initializer_list<SetKind> kinds) {
  // The sets are in time order, so the first match is the earliest one; nullptr when no set is of
  // these kinds.
  for (const StoredSet& s : sets)
    if (std::find(kinds.begin(), kinds.end(), s.kind) != kinds.end()) return &s;
  return nullptr;
}

const StoredSet* Last(const std::vector<StoredSet>& sets, SetKind kind) {
  for (auto it = sets.rbegin(); it != sets.rend(); ++it)
    if (it->kind == kind) return &*it;
  return nullptr;
}

void Header(ReportDocument& doc, const std::vector<StoredSet>& sets,
            const std::vector<history::EventRow>& events, const ReportRequest& request,
            const std::string& from, const std::string& to) {
  // BuildServiceReport returns before this point when there are no sets, so sets.back() always
  // exists here.
  const StoredSet& latest = sets.back();
  std::set<std::string> technicians, hosts, users;
  for (const StoredSet& s : sets) {
    if (!s.technician.empty()) technicians.insert(s.technician);
    if (!s.host.empty()) hosts.insert(s.host);
    // Every set adds its user together with its level, so one user seen at two levels is listed
    // twice.
    users.insert(std::to_string(s.user) + " (Stufe " + std::to_string(s.level) + ")");
  }
  for (const history::EventRow& e : events) {
    if (!e.event.technician.empty()) technicians.insert(e.event.technician);
    if (!e.event.host.empty()) hosts.insert(e.event.host);
  }
  ReportBlock& fields = doc.Add(Kind::Fields);
  fields.rows = {
      {"TAL-VENA Seriennummer", history::SerialText(request.serial)},
      {"Version", VersionName(latest.versionCode) + Format(" (0x%02x)", latest.versionCode)},
      {"Revision", latest.revision > 0 ? std::to_string(latest.revision) : "unbekannt"},
      {"Techniker", Joined(technicians)},
      {"Rechner", Joined(hosts)},
      {"Benutzer", Joined(users)},
      {"Besuch", from == to ? from : from + " bis " + to},
      {"Bericht erstellt", LocalDateTime(request.now)},
  };
  doc.Add(Kind::Heading, "Bemerkungen");
  // A remark that is blank after trimming shows as "-"; any other remark is shown untrimmed.
  doc.Add(Kind::Text, Trimmed(request.remark).empty() ? "-" : request.remark);
}

void Parameters(ReportDocument& doc, const std::string& exeDir, const StoredSet* found,
                const StoredSet* left) {
  doc.Add(Kind::Heading, "Parametersatz");
  if (found == nullptr && left == nullptr) {
    doc.Add(Kind::Text, "Im Besuch wurde kein Parametersatz gelesen oder geschrieben.");
    return;
  }
  // With one side missing, the present set is compared with itself, so every row can be listed
  // while the missing side's column stays empty.
  const StoredSet& a = found ? *found : *left;
  const StoredSet& b = left ? *left : *found;
  doc.Add(Kind::Text, "Vorgefunden: " + (found ? SetLine(*found) : std::string("nicht gelesen")));
  doc.Add(Kind::Text,
          "Hinterlassen: " + (left ? SetLine(*left) : std::string("nicht geschrieben")));
  const SetComparison cmp = CompareSets(exeDir, StoredAsCompared(a), StoredAsCompared(b));
  if (!cmp.Compared()) {
    doc.Add(Kind::Text, cmp.refusal);
    return;
  }
  ReportBlock& table = doc.Add(Kind::Table);
  table.header = {"Zeile", "Parameter", "Vorgefunden", "Hinterlassen"};
  std::vector<const ComparedRow*> changed;
  for (const ComparedRow& r : cmp.rows) {
    table.rows.push_back({std::to_string(r.row), r.name, found ? ComparedValue(r, true) : "",
                          left ? ComparedValue(r, false) : ""});
    table.marked.push_back(r.differs);
    if (r.differs) changed.push_back(&r);
  }
  // The list of changed parameters needs both sets. With only one, the table above ends the
  // section.
  if (!found || !left) return;
  doc.Add(Kind::Heading, "Geänderte Parameter");
  if (changed.empty()) {
    doc.Add(Kind::Text,
            "Keine: der hinterlassene Satz zeigt dieselben Werte wie der vorgefundene.");
    return;
  }
  ReportBlock& list = doc.Add(Kind::Table);
  list.header = {"Zeile", "Parameter", "Alt", "Neu"};
  for (const ComparedRow* r : changed)
    list.rows.push_back({std::to_string(r->row), r->name, WithUnit(*r, true), WithUnit(*r, false)});
}

void Writes(ReportDocument& doc, const std::vector<StoredSet>& sets) {
  doc.Add(Kind::Heading, "Schreiben");
  // This table is built apart and added only when it has rows, so a visit without writes gets a
  // sentence instead of an empty table.
  ReportBlock table;
  table.kind = Kind::Table;
  table.header = {"Satz", "Zeit", "Ergebnis", "Adressen", "Wiederholt", "Fehlerhaft"};
  for (const StoredSet& s : sets) {
    if (s.kind != SetKind::AsLeft) continue;
    int retried = 0;
    std::string failed;
    size_t addresses = 0;
    if (s.journal) {
      addresses = s.journal->entries.size();
      for (const history::JournalEntry& e : s.journal->entries) {
        // A write that took more than one attempt counts as retried, and every failed address is
        // listed.
        retried += e.attempts > 1;
        if (!e.ok) failed += (failed.empty() ? "" : ", ") + std::to_string(e.address);
      }
    }
    std::string outcome = s.outcome;
    // The set's own outcome takes precedence over the journal's. When both are empty the write
    // shows as "verifiziert" and the row is not marked.
    if (outcome.empty() && s.journal) outcome = s.journal->outcome;
    table.rows.push_back({SetName(s), LocalDateTime(s.time),
                          outcome.empty() ? "verifiziert" : outcome, std::to_string(addresses),
                          std::to_string(retried), failed.empty() ? "-" : failed});
    table.marked.push_back(!outcome.empty() || !failed.empty());
  }
  if (table.rows.empty())
    doc.Add(Kind::Text, "Im Besuch wurde nichts in den TAL-VENA geschrieben.");
  else
    doc.blocks.push_back(std::move(table));
}

void Statistics(ReportDocument& doc, const std::string& exeDir, const std::vector<StoredSet>& sets,
                const StoredSet* found) {
  const StoredSet* before = First(sets, {SetKind::BeforeErase});
  // The earliest set read before an erase takes precedence over the as-found set for the counters.
  const StoredSet* source = before ? before : found;
  doc.Add(Kind::Heading, before ? "Statistik vor dem Löschen" : "Statistik wie vorgefunden");
  if (source == nullptr || source->versionCode < '6') {
    doc.Add(Kind::Text, "Keine Statistik: der TAL-VENA führt sie erst ab V4.");
    return;
  }
  doc.Add(Kind::Text, "Aus " + SetLine(*source));
  if (const StoredSet* after = Last(sets, SetKind::AfterErase))
    doc.Add(Kind::Text, "Gelöscht: " + SetLine(*after));
  const ImageBytes image = StoredAsCompared(*source).image;
  int mode = 0;
  // The definitions are loaded into an empty table. A failed load leaves mode at 0.
  const DefinitionLoadOutcome load = LoadDefinitionFile(exeDir, source->versionCode, {});
  if (load.Loaded()) mode = load.table.GetParamValue(image, source->versionCode, kNameVariantRow);
  const int chargerMode = ChargerModeOf(source->versionCode, mode);
  const std::vector<StatisticValue> values = StatisticValues(image, chargerMode, source->revision);
  ReportBlock& counters = doc.Add(Kind::Table);
  counters.header = {"Zähler", "Wert"};
  // Only the first 2 + kCounterCount values are used, or fewer when the list is shorter.
  for (size_t i = 0; i < 2 + kCounterCount && i < values.size(); ++i)
    counters.rows.push_back({values[i].name, values[i].value});

  doc.Add(Kind::Heading, "Letzte acht Fehler");
  ReportBlock& errors = doc.Add(Kind::Table);
  errors.header = {"", "Fehler", "#", "Nummer", "Bei Betriebszeit", "Start"};
  int k = 0;
  // The rows are numbered from 1, newest first. The start count is shown as a signed 32-bit
  // number.
  for (const ErrorHistoryEntry& e : ErrorHistoryNewestFirst(image))
    errors.rows.push_back(
        {std::to_string(++k), Trimmed(HistoryEventName(e.code, chargerMode, source->revision)),
         std::to_string(e.module), std::to_string(e.number), FormatOperatingTime(e.operatingTime),
         std::to_string(static_cast<int32_t>(e.starts))});
}

void Events(ReportDocument& doc, const std::vector<history::EventRow>& events) {
  doc.Add(Kind::Heading, "Ereignisse");
  // No events gives the sentence "Keine." instead of a table.
  if (events.empty()) {
    doc.Add(Kind::Text, "Keine.");
    return;
  }
  ReportBlock& table = doc.Add(Kind::Table);
  table.header = {"Zeit", "Benutzer", "Stufe", "Ereignis"};
  for (const history::EventRow& r : events)
    table.rows.push_back({LocalDateTime(r.event.time), std::to_string(r.event.user),
                          r.event.level ? std::to_string(*r.event.level) : "-", r.event.text});
}

void Checksums(ReportDocument& doc, const std::vector<StoredSet>& sets) {
  doc.Add(Kind::Heading, "Gespeicherte Sätze des Besuchs");
  ReportBlock& table = doc.Add(Kind::Table);
  table.header = {"Satz", "Art", "Zeit", "SHA-256"};
  // This is the only table here that turns monospace off.
  table.monospace = false;
  for (const StoredSet& s : sets)
    table.rows.push_back({SetName(s), history::KindName(s.kind), LocalDateTime(s.time), s.sha256});
}

}  // namespace

std::string LocalDate(int64_t utc) {
  const time_t t = static_cast<time_t>(utc);
  tm local{};
  localtime_r(&t, &local);
  return Format("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string LocalDateTime(int64_t utc) {
  const time_t t = static_cast<time_t>(utc);
  tm local{};
  localtime_r(&t, &local);
  return Format("%02d.%02d.%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<int64_t> LocalDayStart(const std::string& date) {
  int y = 0, m = 0, d = 0;
  char end = 0;
  // The date must be exactly ten characters with dashes at positions 4 and 7, and must yield three
  // numbers.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
      std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &end) != 3)
    return std::nullopt;
  tm local{};
  local.tm_year = y - 1900;
  local.tm_mon = m - 1;
  local.tm_mday = d;
  // A tm_isdst of -1 lets mktime decide whether summer time applies at that midnight.
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  // mktime moves a 31st of February on; such a day is no date.
  if (t == static_cast<time_t>(-1) || local.tm_year != y - 1900 || local.tm_mon != m - 1 ||
      local.tm_mday != d)
    return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<std::string> LatestVisitDay(history::HistoryStore& store, int serial,
                                          std::string* error) {
  std::vector<history::SetSummary> sets;
  const history::StoreStatus status = store.SetsOf(serial, sets);
  if (!status.ok()) {
    // error is set only when the store fails. Having no sets returns nullopt with error untouched,
    // which the caller turns into its "no sets" message.
    if (error) *error = status.message;
    return std::nullopt;
  }
  if (sets.empty()) return std::nullopt;
  int64_t newest = sets.front().time;
  // The newest time is taken by maximum, so the order SetsOf returns is not relied on.
  for (const history::SetSummary& s : sets) newest = std::max(newest, s.time);
  return LocalDate(newest);
}

ServiceReport BuildServiceReport(history::HistoryStore& store, const ReportRequest& request) {
  ServiceReport out;
  const std::string serial = history::SerialText(request.serial);
  std::string error;
  if (request.from.empty()) {
    const std::optional<std::string> day = LatestVisitDay(store, request.serial, &error);
    if (!day) {
      out.error = error.empty()
                      ? "Im Verlauf gibt es keine Parametersätze des TAL-VENA " + serial + "."
                      : error;
      return out;
    }
    out.from = *day;
  } else {
    out.from = request.from;
  }
  // An empty end date makes a one-day visit.
  out.to = request.to.empty() ? out.from : request.to;
  const std::optional<int64_t> start = LocalDayStart(out.from);
  const std::optional<int64_t> last = LocalDayStart(out.to);
  if (!start || !last) {
    // The message names the first date that fails: from when it is bad, else to.
    out.error =
        "Ein Datum muss die Form JJJJ-MM-TT haben: \"" + (start ? out.to : out.from) + "\".";
    return out;
  }
  if (*last < *start) {
    out.error = "Der Besuch endet (" + out.to + ") vor seinem Anfang (" + out.from + ").";
    return out;
  }
  // The end of the last day, whatever its length (a change of the clocks).
  const std::optional<int64_t> end = LocalDayStart(LocalDate(*last + kDay + 3 * 3600));
  // The added 3 hours land 4 hours into the following day after a 23-hour day and 2 hours into it
  // after a 25-hour day. Should that date not parse, a nominal day is used instead.
  const int64_t stop = end ? *end : *last + kDay;

  std::vector<history::SetSummary> summaries;
  history::StoreStatus status = store.SetsOf(request.serial, summaries);
  std::vector<StoredSet> sets;
  // The loop stops at the first store failure. Sets outside [start, stop) are skipped without
  // being loaded, and an id that yields no set is passed over.
  for (auto it = summaries.rbegin(); status.ok() && it != summaries.rend(); ++it) {
    if (it->time < *start || it->time >= stop) continue;
    std::optional<StoredSet> set;
    status = store.SetById(it->id, set);
    if (set) sets.push_back(std::move(*set));
  }
  std::vector<history::EventRow> events;
  // The events are read only when every set was read.
  if (status.ok()) status = store.Events(request.serial, events);
  if (!status.ok()) {
    out.error = status.message;
    return out;
  }
  // A stable sort keeps sets with equal times in the order they were loaded.
  std::stable_sort(sets.begin(), sets.end(),
                   [](const StoredSet& a, const StoredSet& b) { return a.time < b.time; });
  if (sets.empty()) {
    out.error = "Vom " + out.from + (out.to != out.from ? " bis " + out.to : "") +
                " gibt es im Verlauf keine Parametersätze des TAL-VENA " + serial + ".";
    return out;
  }
  // Only events inside the visit that came from the terminal are kept. This filtering runs after
  // the empty check, so a visit with events but no sets is still an error.
  std::erase_if(events, [&](const history::EventRow& r) {
    return r.event.time < *start || r.event.time >= stop ||
           r.event.source != history::EventSource::Terminal;
  });

  ReportDocument& doc = out.document;
  doc.title = "Servicebericht TAL-VENA " + serial;
  doc.footer =
      doc.title + ", Besuch " + (out.from == out.to ? out.from : out.from + " bis " + out.to);
  Header(doc, sets, events, request, out.from, out.to);
  // The as-found side is the earliest set read before any change; the as-left side is the latest
  // written set.
  const StoredSet* found =
      First(sets, {SetKind::AsFound, SetKind::BeforeWrite, SetKind::BeforeErase});
  const StoredSet* left = Last(sets, SetKind::AsLeft);
  Parameters(doc, request.exeDir, found, left);
  Writes(doc, sets);
  Statistics(doc, request.exeDir, sets, found);
  Events(doc, events);
  Checksums(doc, sets);
  doc.Add(Kind::Signature, "Datum, Unterschrift des Technikers");
  return out;
}

}  // namespace talvena
