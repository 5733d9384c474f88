#pragma once
// Records, engines and small helpers shared by the history tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryRecords.h"
#include "history/HistorySettings.h"
#include "history/HistoryStore.h"
#include "tests/history/MariaDbServer.h"
#include "tests/support/TempDir.h"

namespace talvena::testing {

using namespace talvena::history;

// A set whose image bytes tell it apart: serial high/low first, then `fill`.
inline StoredSet SampleSet(int serial, SetKind kind, int64_t time, uint8_t fill = 0x11) {
  StoredSet set;
  set.serial = serial;
  set.versionCode = 0x37;
  set.revision = 12;
  set.kind = kind;
  set.time = time;
  set.user = 100;
  set.level = 5;
  set.host = "werkstatt-3";
  set.technician = "Jürgen O'Neil";
  set.image.fill(fill);
  set.image[0] = static_cast<uint8_t>(serial >> 8);
  set.image[1] = static_cast<uint8_t>(serial & 0xFF);
  set.image[255] = '7';
  set.checkOk = true;
  FinishSet(set);
  return set;
}

// The stored sets of a controller, oldest first, with their journals.
inline std::vector<StoredSet> StoredSetsOf(const DatabaseLocation& location, int serial) {
  HistoryStore store(location);
  std::vector<SetSummary> list;
  EXPECT_TRUE(store.SetsOf(serial, list).ok());
  std::vector<StoredSet> out;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    std::optional<StoredSet> set;
    EXPECT_TRUE(store.SetById(it->id, set).ok());
    if (set) out.push_back(*set);
  }
  return out;
}

inline HistoryEvent SampleEvent(int serial, int64_t time, std::string text) {
  HistoryEvent event;
  event.key = NewRecordKey();
  event.time = time;
  event.serial = serial;
  event.user = 7;
  event.level = 100;
  event.text = std::move(text);
  event.host = "werkstatt-3";
  event.technician = "Jürgen";
  return event;
}

enum class Engine { SQLite, MariaDB };

inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::SQLite ? "SQLite" : "MariaDB";
}
inline void PrintTo(Engine engine, std::ostream* os) {
  *os << (engine == Engine::SQLite ? "SQLite" : "MariaDB");
}

// A fresh, empty history on the engine of the test's parameter.
class EngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Engine::SQLite) {
      location_.path = dir_ / "TALVENATERM.db";
      return;
    }
    server_ = MariaDbServer::Get();
    if (!server_) GTEST_SKIP() << MariaDbServer::Why();
    location_ = server_->NewDatabase();
  }
  bool IsSqlite() const { return GetParam() == Engine::SQLite; }

  TempDir dir_;
  DatabaseLocation location_;
  MariaDbServer* server_ = nullptr;
};

// A database that goes away while in use and comes back: an SQLite file on a share whose
// directory disappears (`location` is moved into it here), or the MariaDB server stopped.
struct DatabaseOutage {
  std::function<void()> takeAway, bringBack;
};
inline DatabaseOutage PrepareOutage(const TempDir& dir, DatabaseLocation& location,
                                    MariaDbServer* server) {
  if (server) return {[server] { server->Stop(); }, [server] { ASSERT_TRUE(server->Start()); }};
  const std::string share = dir / "share", away = dir / "share.weg";
  std::filesystem::create_directory(share);
  location.path = share + "/TALVENATERM.db";
  return {[=] { std::filesystem::rename(share, away); },
          [=] { std::filesystem::rename(away, share); }};
}

#define TALVENA_ON_BOTH_ENGINES(Suite)                                                         \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(Engine::SQLite, Engine::MariaDB), \
                           EngineName)

}  // namespace talvena::testing
