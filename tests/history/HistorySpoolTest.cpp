// The spool: records kept whole, in order, shared by several programs.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "history/HistorySpool.h"
#include "tests/history/HistoryTestSupport.h"

namespace talvena::testing {
namespace {

// A fixed timestamp shared by the samples, so comparisons of time never depend on the clock.
constexpr int64_t kT0 = 1797131045;

// std::get throws when the record is not a HistoryEvent, so a record of the wrong kind fails the
// test instead of comparing some other text.
std::string TextOf(const Record& r) {
  return std::get<HistoryEvent>(r).text;
}

TEST(HistorySpool, ALineGivesBackTheRecordExactly) {
  StoredSet set = SampleSet(65535, SetKind::AsLeft, kT0, 0xFF);
  set.follows = NewRecordKey();
  // A tab, quotes and a newline in the outcome must be escaped, since the next check requires the
  // whole record to fit on one spool line.
  set.outcome = "Fehler\tmit \"Zeichen\"\nund Umbruch";
  // The first journal entry is marked failed with a read-back that differs from its value, so both
  // fields are shown to survive the round trip.
  set.journal = WriteJournal{{{3, 255, 2, 254, false}, {4, 0, 1, 0, true}}, ""};
  const std::string line = RecordToJson(set);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const std::optional<Record> back = RecordFromJson(line);
  ASSERT_TRUE(back.has_value());
  const StoredSet& s = std::get<StoredSet>(*back);
  EXPECT_EQ(s.key, set.key);
  EXPECT_EQ(s.follows, set.follows);
  EXPECT_EQ(s.serial, 65535);
  EXPECT_EQ(s.kind, SetKind::AsLeft);
  EXPECT_EQ(s.time, kT0);
  EXPECT_EQ(s.image, set.image);
  EXPECT_EQ(s.sha256, set.sha256);
  EXPECT_EQ(s.outcome, set.outcome);
  EXPECT_EQ(s.technician, set.technician);
  ASSERT_TRUE(s.journal.has_value());
  ASSERT_EQ(s.journal->entries.size(), 2u);
  EXPECT_EQ(s.journal->entries[0].readBack, 254);
  EXPECT_FALSE(s.journal->entries[0].ok);

  HistoryEvent event = SampleEvent(0, kT0, "Parameter loaded:C:\\x.par");
  event.source = EventSource::Logger;
  // A logger event without a level checks that an absent level stays absent after the round trip
  // instead of turning into zero.
  event.level.reset();
  const std::optional<Record> e = RecordFromJson(RecordToJson(event));
  ASSERT_TRUE(e.has_value());
  const HistoryEvent& ev = std::get<HistoryEvent>(*e);
  EXPECT_EQ(ev.text, event.text);
  EXPECT_EQ(ev.source, EventSource::Logger);
  EXPECT_FALSE(ev.level.has_value());
  EXPECT_EQ(ev.key, event.key);

  // Each text must be refused: empty or unterminated JSON, an array, a set with only key and time,
  // an event without a key, an unknown type, and a time too large for an integer or not a whole
  // number.
  for (const char* bad : {"", "{", "[]", "{\"type\":\"set\",\"key\":\"k\",\"time\":1}",
                          "{\"type\":\"event\",\"time\":1,\"source\":\"terminal\"}",
                          "{\"type\":\"note\",\"key\":\"k\",\"time\":1}",
                          "{\"type\":\"event\",\"key\":\"k\",\"time\":1e67,\"source\":\"logger\"}",
                          "{\"type\":\"event\",\"key\":\"k\",\"time\":1.5,\"source\":\"logger\"}"})
    EXPECT_FALSE(RecordFromJson(bad).has_value()) << bad;
}

TEST(HistorySpool, DeliveryStopsAtTheFirstRefusalAndKeepsTheRestInOrder) {
  TempDir dir;
  HistorySpool spool(dir / "TALVENATERM.spool");
  EXPECT_FALSE(spool.HasRecords());
  std::string error;
  std::vector<Record> records;
  for (int i = 1; i <= 5; ++i) records.push_back(SampleEvent(1, kT0, std::to_string(i)));
  // The five records go in as two appends, so delivery must follow their order in the file across
  // the batch boundary.
  ASSERT_TRUE(spool.Append({records[0], records[1]}, error)) << error;
  ASSERT_TRUE(spool.Append({records[2], records[3], records[4]}, error)) << error;
  EXPECT_TRUE(spool.HasRecords());

  std::vector<std::string> got;
  // The callback accepts three records and then reports the database locked; Deliver stops there,
  // returns that status and counts the rest as remaining.
  HistorySpool::Delivery d = spool.Deliver([&](const Record& r) {
    if (got.size() == 3) return StoreStatus{Failure::Locked, "Datenbank gesperrt"};
    got.push_back(TextOf(r));
    return StoreStatus{};
  });
  EXPECT_EQ(d.delivered, 3);
  EXPECT_EQ(d.remaining, 2);
  EXPECT_EQ(d.status.failure, Failure::Locked);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3"}));

  got.clear();
  // The second delivery starts with the record that was refused, "4", and repeats none of the
  // three already delivered.
  d = spool.Deliver([&](const Record& r) {
    got.push_back(TextOf(r));
    return StoreStatus{};
  });
  EXPECT_EQ(d.delivered, 2);
  EXPECT_EQ(d.remaining, 0);
  EXPECT_TRUE(d.status.ok());
  EXPECT_EQ(got, (std::vector<std::string>{"4", "5"}));
  EXPECT_FALSE(spool.HasRecords());
}

TEST(HistorySpool, UnreadableLinesAreSetAsideNotLost) {
  TempDir dir;
  HistorySpool spool(dir / "TALVENATERM.spool");
  const std::string good1 = RecordToJson(SampleEvent(1, kT0, "eins"));
  const std::string good2 = RecordToJson(SampleEvent(1, kT0, "zwei"));
  // A line mangled by hand, and a last line cut off while it was being written.
  std::ofstream(spool.Path()) << good1 << "\n{kaputt\n" << good2 << "\n" << good1.substr(0, 40);
  std::vector<std::string> got;
  const HistorySpool::Delivery d = spool.Deliver([&](const Record& r) {
    got.push_back(TextOf(r));
    return StoreStatus{};
  });
  // Only the two whole lines are delivered; the damaged ones block nothing and leave the error
  // empty.
  EXPECT_EQ(got, (std::vector<std::string>{"eins", "zwei"}));
  EXPECT_EQ(d.remaining, 0);
  EXPECT_EQ(d.error, "");
  EXPECT_FALSE(spool.HasRecords());
  // Damaged lines are moved into a side file next to the spool, each ending in a newline,
  // including the cut-off last line that had none.
  EXPECT_EQ(ReadFile(spool.Path() + ".beschaedigt"), "{kaputt\n" + good1.substr(0, 40) + "\n");
}

TEST(HistorySpool, ProgramsAppendingAtOnceKeepEveryLineWhole) {
  TempDir dir;
  const std::string path = dir / "TALVENATERM.spool";
  constexpr int kPerChild = 150;
  pid_t children[3];
  for (int c = 0; c < 3; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      HistorySpool spool(path);
      std::string error;
      for (int i = 0; i < kPerChild; ++i) {
        HistoryEvent e = SampleEvent(c, kT0, std::to_string(i));
        // i * 37 % 3000 varies the padding from 0 to 2999 characters; for i = 100 it gives 3700 %
        // 3000 = 700.
        e.text += std::string(static_cast<size_t>(i * 37 % 3000), 'x');  // lines of many sizes
        // _exit leaves the child without running the test framework's exit handling or flushing
        // buffers copied from the parent; code 1 reports a failed append to the waitpid below.
        if (!spool.Append({e}, error)) _exit(1);
      }
      _exit(0);
    }
  }
  // Meanwhile this program delivers what is there, as the terminal's writer would.
  HistorySpool spool(path);
  // The serial carries the child's index c, and the text before the padding is its counter, so
  // seen[c] lists each child's numbers in the order they were delivered.
  std::vector<std::vector<int>> seen(3);
  const auto take = [&](const Record& r) {
    const auto& e = std::get<HistoryEvent>(r);
    seen[static_cast<size_t>(e.serial)].push_back(std::stoi(e.text.substr(0, e.text.find('x'))));
    return StoreStatus{};
  };
  // Twenty deliveries while the children are still appending read the spool while lines are being
  // written.
  for (int round = 0; round < 20; ++round) spool.Deliver(take);
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // One last delivery after every child has exited collects what was appended after the final
  // round.
  spool.Deliver(take);
  // No side file means no line was ever found damaged, so no two appends were interleaved.
  EXPECT_FALSE(std::filesystem::exists(path + ".beschaedigt"));
  for (const std::vector<int>& s : seen) {
    ASSERT_EQ(s.size(), static_cast<size_t>(kPerChild));
    // Every child's 150 lines arrive, each once and in the order that child wrote them.
    for (int i = 0; i < kPerChild; ++i) EXPECT_EQ(s[static_cast<size_t>(i)], i);
  }
}

}  // namespace
}  // namespace talvena::testing
