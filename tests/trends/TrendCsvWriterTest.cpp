/*
 * Tests TrendCsvWriter. Open writes the header at once, and later lines are buffered. Append or
 * Tick writes the buffer once a second has passed since the last write, and Close writes the rest.
 * When the file may not grow (a process file-size limit), the device is full or the directory is
 * missing, the writer stops and refuses further records. It then reports a RecordingFailure, whose
 * kind, atStart flag and Message are checked. After a stop mid-run, the file holds only whole
 * lines and reads back cleanly.
 */
#include "trends/TrendCsvWriter.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/TrendCsv.h"

namespace talvena {
namespace {

using testing::FileSizeLimit;
using testing::ReadFile;
using testing::RunRecord;
using testing::SplitLines;
using testing::TempDir;

// Reads the whole file through ReadTrendCsv and stores the outcome through the pointer, which must
// not be null.
std::vector<TrendRecord> ReadBack(const std::string& path, TrendCsvReadOutcome* outcome) {
  std::vector<TrendRecord> out;
  *outcome = ReadTrendCsv(path, [&out](TrendRecord&& r) { out.push_back(std::move(r)); });
  return out;
}

TEST(TrendCsvWriter, WritesOnceASecondAndEverythingAtClose) {
  TempDir dir;
  const std::string path = dir / "rec.csv";
  TrendCsvWriter writer;
  // Opening at 5000 ms makes 6000 ms the first moment at which buffered lines are written.
  ASSERT_TRUE(writer.Open(path, 5000));
  EXPECT_EQ(ReadFile(path), TrendCsvHeader());  // at once: a bad place shows at the start

  // Records every 200 ms: the file grows only when a second has passed.
  std::vector<TrendRecord> records;
  for (int k = 0; k < 12; ++k) records.push_back(RunRecord(k));
  // Records at 5000 to 5800 ms stay buffered, so the file holds only the header line.
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(writer.Append(records[k], 5000 + 200 * k));
  EXPECT_EQ(SplitLines(ReadFile(path)).size(), 1u);
  // At 6000 ms, one second after opening, the six records, including this one, go out together: 7
  // lines with the header.
  EXPECT_TRUE(writer.Append(records[5], 6000));
  EXPECT_EQ(SplitLines(ReadFile(path)).size(), 7u);
  // LinesWritten counts the header line too.
  EXPECT_EQ(writer.LinesWritten(), 7);
  for (int k = 6; k < 9; ++k) EXPECT_TRUE(writer.Append(records[k], 6000 + 200 * (k - 5)));
  // 6999 ms is one short of a second since the write at 6000, so nothing is written.
  EXPECT_TRUE(writer.Tick(6999));
  EXPECT_EQ(SplitLines(ReadFile(path)).size(), 7u);
  EXPECT_TRUE(writer.Tick(7000));  // the caller's timer, with no record arriving
  EXPECT_EQ(SplitLines(ReadFile(path)).size(), 10u);
  // Appended after the last write and left for Close to write.
  for (int k = 9; k < 12; ++k) EXPECT_TRUE(writer.Append(records[k], 7100));
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(writer.IsOpen());

  TrendCsvReadOutcome outcome;
  // All twelve records, written by Append, Tick and Close, come back equal and in order.
  EXPECT_EQ(ReadBack(path, &outcome), records);
  EXPECT_TRUE(outcome.ok());
  EXPECT_FALSE(outcome.truncatedLastLine);
}

TEST(TrendCsvWriter, AFullDiskStopsTheRecordingAndKeepsTheFileWholeToItsLastLine) {
  TempDir dir;
  const std::string header = TrendCsvHeader();
  // The file size after the header and the first `lines` RunRecord lines, computed with the same
  // formatter the writer uses.
  auto bytesOf = [&header](int lines) {  // the header and the first `lines` lines
    size_t n = header.size();
    for (int k = 0; k < lines; ++k) n += FormatTrendCsvLine(RunRecord(k)).size();
    return n;
  };
  // Where the limit falls: inside a later line, exactly at a line's end, inside the first
  // flush, and within the header.
  struct Case {
    size_t limit;
    size_t recordsKept;
    bool atStart;
  };
  const Case cases[] = {
      {bytesOf(7) + 100, 7, false},
      {bytesOf(3), 3, false},
      {header.size() + 1, 0, false},
      {header.size() / 2, 0, true},
  };
  for (const Case& c : cases) {
    const std::string path = dir / ("rec" + std::to_string(c.limit) + ".csv");
    TrendCsvWriter writer;
    std::vector<TrendRecord> appended;
    bool stopped = false;
    {
      // The limit lasts only for this block, so ReadFile and the checks below run without it.
      FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.ok());
      if (!writer.Open(path, 0)) {
        stopped = true;
      } else {
        // Written at 1 s and at 2 s, the rest at Close.
        for (int k = 0; k < 12 && !stopped; ++k) {
          const TrendRecord r = RunRecord(k);
          // The times cause a write at 1000 ms (records 0 to 5, since the triggering record is
          // included) and one at 2000 ms (records 6 to 8). Records 9 to 11 are left for Close.
          if (writer.Append(r, k < 5 ? 0 : k < 8 ? 1000 : 2000))
            appended.push_back(r);
          else
            stopped = true;
        }
        // Close may be where the limit is hit, so its failure also counts as a stop.
        if (!stopped) stopped = !writer.Close();
      }
    }
    EXPECT_TRUE(stopped) << c.limit;
    EXPECT_FALSE(writer.IsOpen());
    // Once stopped, the writer refuses records for good.
    EXPECT_FALSE(writer.Append(RunRecord(20), 5000));  // stays stopped
    const RecordingFailure& failure = writer.Failure();
    EXPECT_EQ(failure.kind, RecordingFailure::TooLarge) << c.limit;
    EXPECT_EQ(failure.atStart, c.atStart) << c.limit;

    const std::string text = ReadFile(path);
    if (c.atStart) {
      // When the header itself did not fit, the file is left empty.
      EXPECT_EQ(text, "");
      EXPECT_EQ(failure.Message(), "\nAufzeichnung kann nicht gestartet werden:\nDatei \"" + path +
                                       "\": Die Datei darf nicht weiter wachsen.");
      continue;
    }
    EXPECT_EQ(failure.Message(),
              "\nAufzeichnung gestoppt: Die Datei darf nicht weiter wachsen.\nDie Datei \"" + path +
                  "\" ist bis zur letzten vollständigen Zeile erhalten.");
    // Whole lines only, and every one of them readable.
    ASSERT_FALSE(text.empty());
    // The last byte is a line end, so no partial line remains after the stop.
    EXPECT_EQ(text.back(), '\n') << c.limit;
    // The extra one is the header line.
    EXPECT_EQ(writer.LinesWritten(), static_cast<int64_t>(c.recordsKept) + 1);
    TrendCsvReadOutcome outcome;
    const std::vector<TrendRecord> read = ReadBack(path, &outcome);
    EXPECT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome.truncatedLastLine);
    EXPECT_EQ(outcome.damagedLines, 0);
    ASSERT_EQ(read.size(), c.recordsKept) << c.limit;
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], RunRecord(static_cast<int>(i)));
  }
}

TEST(TrendCsvWriter, NoSpaceAndNoPlaceGiveTheirMessages) {
  TrendCsvWriter full;
  // Every write to /dev/full fails for lack of space, so the header write in Open already fails.
  EXPECT_FALSE(full.Open("/dev/full", 0));
  EXPECT_EQ(full.Failure().kind, RecordingFailure::DiskFull);
  EXPECT_EQ(full.Failure().Message(),
            "\nAufzeichnung kann nicht gestartet werden:\nDatei \"/dev/full\": Der Datenträger ist "
            "voll.");
  // Clearing atStart on a copy shows the message for a stop during a run.
  RecordingFailure stopped = full.Failure();
  stopped.atStart = false;
  EXPECT_EQ(stopped.Message(),
            "\nAufzeichnung gestoppt: Der Datenträger ist voll.\nDie Datei \"/dev/full\" ist bis "
            "zur letzten vollständigen Zeile erhalten.");

  TempDir dir;
  TrendCsvWriter nowhere;
  const std::string path = dir / "missing/rec.csv";
  EXPECT_FALSE(nowhere.Open(path, 0));
  EXPECT_EQ(nowhere.Failure().kind, RecordingFailure::Open);
  EXPECT_EQ(nowhere.Failure().Message(),
            "\nAufzeichnung kann nicht gestartet werden:\nDatei \"" + path +
                "\" kann nicht geöffnet werden:\n No such file or directory");
  EXPECT_FALSE(nowhere.Append(testing::RunRecord(0), 0));

  // Built directly: a kind, an errno value and a path are all Message needs.
  const RecordingFailure removed{RecordingFailure::Write, EIO, "/media/stick/rec.csv"};
  EXPECT_EQ(removed.Message(),
            "\nAufzeichnung gestoppt: Fehler beim Schreiben:\n Input/output error\nDie Datei "
            "\"/media/stick/rec.csv\" ist bis zur letzten vollständigen Zeile erhalten.");
}

}  // namespace
}  // namespace talvena
