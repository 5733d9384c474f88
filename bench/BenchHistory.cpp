// talvena-bench-history: the service history's costs on SQLite and on a private MariaDB
// server (when installed).
//
//   storing one as-left set with a journal of 44 addresses: median and worst
//   with N sets over N/100 controllers: a controller's sets (history sets SERIAL) and its
//   latest set, in the store and as a talvenactl run; database size per stored set
//
// --quick: 10,000 sets (what CI runs); --full: 1,000,000 sets over 10,000 controllers;
// --sets N for any other size; --engine sqlite|mariadb|both (default both). Prints figures
// only; it asserts nothing.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "history/HistoryStore.h"
#include "tests/history/MariaDbServer.h"
#include "tests/support/TempDir.h"

// Handed to posix_spawn so each talvenactl run inherits this process's environment, including
// TALVENA_DB_PASSWORD once main has set it for the MariaDB pass.
extern char** environ;

namespace {

using namespace talvena::history;

// Fill set i gets time kT0 + i and the 200 timed stores get kT0 + sets + i, so the timed sets come
// after every filled one.
constexpr int64_t kT0 = 1797131045;
// Sets per controller decide the controller count: 10,000 sets give 100 controllers, 1,000,000
// give 10,000.
constexpr int kSetsPerController = 100;
// The fill goes to Store in slices of this size; the last slice may be shorter, e.g. 10,500 sets
// make five of 2000 and one of 500.
constexpr int kBatch = 2000;

struct Figures {
  double median = 0;
  double worst = 0;
};

// Takes a copy so sorting leaves the caller's samples alone; needs at least one value. The median
// is the element at size/2, so for 200 samples it is index 100, the upper of the two middle ones.
Figures Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

// The i-th set of the fill: as-found, before-write, as-left with its journal, in turn.
StoredSet FillSet(int64_t i, int controllers) {
  StoredSet set;
  // Sets cycle over the controllers: with 100 controllers, sets 0, 100, 200 … belong to serial 1.
  set.serial = 1 + static_cast<int>(i % controllers);
  set.versionCode = 0x37;
  set.revision = 12;
  // i % 3 picks the kind, so index 2 is the first as-left set and a third of the fill carries a
  // journal.
  set.kind = i % 3 == 0 ? SetKind::AsFound : i % 3 == 1 ? SetKind::BeforeWrite : SetKind::AsLeft;
  set.time = kT0 + i;
  set.user = 100;
  set.level = 5;
  set.host = "werkstatt-3";
  set.technician = "Benchmark";
  for (size_t b = 0; b < set.image.size(); ++b) set.image[b] = static_cast<uint8_t>(b * 7 + i);
  // The first two image bytes hold the serial, high byte first, over the generated pattern.
  set.image[0] = static_cast<uint8_t>(set.serial >> 8);
  set.image[1] = static_cast<uint8_t>(set.serial);
  set.checkOk = true;
  if (set.kind == SetKind::AsLeft) {
    WriteJournal journal;
    for (int a = 0; a < 44; ++a)
      journal.entries.push_back({a, set.image[a], 1, set.image[a], true});
    set.journal = std::move(journal);
  }
  // Called last, once image, kind and journal are final.
  FinishSet(set);
  return set;
}

// Times a whole child process, from spawn to exit; returns -1 if it cannot be started.
double RunMs(const std::vector<std::string>& words) {
  // A copy, because posix_spawn wants non-const char* arguments, terminated by the null pushed
  // below.
  std::vector<std::string> w = words;
  std::vector<char*> argv;
  for (std::string& s : w) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to /dev/null so its listing does not mix with the printed
  // figures.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int64_t start = talvena::TickUs();
  pid_t pid = 0;
  // posix_spawn uses argv[0] as given, without a PATH search, so it must be a full path.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<double>(talvena::TickUs() - start) / 1000.0;
}

void Bench(const char* name, const DatabaseLocation& location, int64_t sets,
           talvena::testing::MariaDbServer* server, const std::string& scratch) {
  const int controllers = static_cast<int>(std::max<int64_t>(1, sets / kSetsPerController));
  HistoryStore store(location);
  StoreStatus status = store.Open();
  if (!status.ok()) {
    std::printf("%s: %s\n", name, status.message.c_str());
    return;
  }

  const int64_t fillStart = talvena::TickMs();
  for (int64_t i = 0; i < sets; i += kBatch) {
    std::vector<Record> batch;
    for (int64_t j = i; j < std::min(sets, i + kBatch); ++j)
      batch.push_back(FillSet(j, controllers));
    status = store.Store(std::span(batch));
    if (!status.ok()) {
      std::printf("%s: fill failed: %s\n", name, status.message.c_str());
      return;
    }
  }
  std::printf("%s: %lld sets over %d controllers stored in batches of %d in %.1f s\n", name,
              static_cast<long long>(sets), controllers, kBatch,
              static_cast<double>(talvena::TickMs() - fillStart) / 1000.0);

  std::vector<double> storeMs;
  for (int i = 0; i < 200; ++i) {
    // Index 2 gives an as-left set; a fresh key and a later time make each of the 200 stores a new
    // record.
    StoredSet set = FillSet(2, controllers);  // an as-left set with its journal
    set.key = NewRecordKey();
    set.time = kT0 + sets + i;
    const int64_t start = talvena::TickUs();
    store.Store(set);
    storeMs.push_back(static_cast<double>(talvena::TickUs() - start) / 1000.0);
  }
  Figures f = Summarise(storeMs);
  std::printf(
      "%s: store one as-left set with a 44-address journal: median %.2f ms, worst %.2f ms"
      " (200 stores, each a transaction)\n",
      name, f.median, f.worst);

  // Fixed seed, and a new generator per Bench call, so both engines query the same serials in the
  // same order.
  std::mt19937 random(7);
  std::vector<double> setsMs, latestMs;
  size_t listed = 0;
  for (int i = 0; i < 200; ++i) {
    const int serial = 1 + static_cast<int>(random() % static_cast<unsigned>(controllers));
    std::vector<SetSummary> list;
    int64_t start = talvena::TickUs();
    store.SetsOf(serial, list);
    setsMs.push_back(static_cast<double>(talvena::TickUs() - start) / 1000.0);
    listed += list.size();
    std::optional<StoredSet> latest;
    start = talvena::TickUs();
    store.LatestSetOf(serial, latest);
    latestMs.push_back(static_cast<double>(talvena::TickUs() - start) / 1000.0);
  }
  f = Summarise(setsMs);
  // listed / 200 is the average list length, about kSetsPerController since serials are drawn
  // evenly.
  std::printf(
      "%s: sets of a controller (%zu on average): median %.2f ms, worst %.2f ms"
      " (goal: under 50 ms)\n",
      name, listed / 200, f.median, f.worst);
  f = Summarise(latestMs);
  std::printf("%s: latest set of a controller: median %.2f ms, worst %.2f ms (goal: under 50 ms)\n",
              name, f.median, f.worst);

  // As a person or a script meets it: a whole talvenactl run.
  std::vector<double> cliMs;
  const std::string program = std::string(TALVENA_BIN_DIR) + "/talvenactl";
  for (int i = 0; i < 20; ++i) {
    const int serial = 1 + static_cast<int>(random() % static_cast<unsigned>(controllers));
    // SQLite is named by its file path, MariaDB by the location's Describe() text.
    cliMs.push_back(RunMs(
        {program, "--database",
         location.engine == DatabaseLocation::Engine::SQLite ? location.path : location.Describe(),
         "history", "sets", std::to_string(serial)}));
  }
  f = Summarise(cliMs);
  std::printf("%s: talvenactl history sets SERIAL, whole run: median %.1f ms, worst %.1f ms\n",
              name, f.median, f.worst);

  // The 200 timed stores count too when dividing the size per set.
  const int64_t total = sets + 200;
  if (location.engine == DatabaseLocation::Engine::SQLite) {
    store.Close();
    const auto bytes = std::filesystem::file_size(location.path);
    std::printf("%s: database %.1f MB, %.0f bytes per stored set (a third with a journal)\n", name,
                static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / total);
  } else if (server) {
    const std::string file = scratch + "/size.txt";
    // ANALYZE refreshes the statistics that information_schema's data_length and index_length come
    // from.
    server->Sql("ANALYZE TABLE " + location.database + ".sets, " + location.database +
                ".journal, " + location.database + ".controllers;");
    // -N drops the column header, so the file holds just the number that atof reads back.
    const std::string command =
        "mariadb --no-defaults --socket='" + server->Socket() +
        "' -uroot -N -e \"SELECT SUM(data_length + index_length) FROM information_schema.tables"
        " WHERE table_schema = '" +
        location.database + "'\" > '" + file + "'";
    // If the client fails, the size line is left out and nothing else changes.
    if (std::system(command.c_str()) == 0) {
      const double bytes = std::atof(talvena::testing::ReadFile(file).c_str());
      std::printf("%s: database %.1f MB (InnoDB's estimate), %.0f bytes per stored set\n", name,
                  bytes / 1e6, bytes / static_cast<double>(total));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show as they come, also into a file
  int64_t sets = 10000;
  std::string engine = "both";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      sets = 10000;
    } else if (std::strcmp(argv[i], "--full") == 0) {
      sets = 1000000;
    } else if (std::strcmp(argv[i], "--sets") == 0 && i + 1 < argc) {
      // A missing or non-numeric N reads as 0 and, like anything below 100, is raised to 100.
      sets = std::max<int64_t>(100, std::atoll(argv[++i]));
    } else if (std::strcmp(argv[i], "--engine") == 0 && i + 1 < argc) {
      engine = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: talvena-bench-history [--quick | --full | --sets N]"
                   " [--engine sqlite|mariadb|both]\n");
      return 2;
    }
  }
  talvena::testing::TempDir scratch;
  if (engine != "mariadb") {
    DatabaseLocation location;
    location.path = scratch / "TALVENATERM.db";
    Bench("sqlite", location, sets, nullptr, scratch.Path());
  }
  if (engine != "sqlite") {
    talvena::testing::MariaDbServer* server = talvena::testing::MariaDbServer::Get();
    if (!server) {
      // Without a server the MariaDB pass is skipped with its reason and the exit is still 0,
      // after any SQLite figures.
      std::printf("mariadb: not measured: %s\n", talvena::testing::MariaDbServer::Why().c_str());
      return 0;
    }
    // Put in the environment before Bench, so the spawned talvenactl runs find it.
    setenv("TALVENA_DB_PASSWORD", talvena::testing::MariaDbServer::kPassword, 1);
    Bench("mariadb", server->NewDatabase(), sets, server, scratch.Path());
  }
  return 0;
}
