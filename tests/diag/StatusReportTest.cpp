/*
 * Checks the status report built from a parameter image: the operating-time format, the full line
 * layout, name lookup by mode and revision, and loading of the message file. The fixture writes a
 * statistics block into a zeroed image with big-endian helpers, so each expected line traces back
 * to the bytes that produce it. The layout is a header, fifteen counters and an eight-entry
 * history. History entries are listed newest first, starting at the index in byte 114 and wrapping
 * over eight slots. The message-file tests cover line splitting and the refusal of directories,
 * pipes, devices, oversized files and unreadable files.
 */
#include "diag/StatusReport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/Texts.h"
#include "params/ParameterImage.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace talvena {
namespace {

// Writes v big-endian into four bytes, so 90061 at offset 68 becomes 00 01 5F CD; offset + 3 must
// lie inside the image.
void PutLong(ImageBytes& image, int offset, uint32_t v) {
  image[offset] = v >> 24;
  image[offset + 1] = (v >> 16) & 0xFF;
  image[offset + 2] = (v >> 8) & 0xFF;
  image[offset + 3] = v & 0xFF;
}
// Big-endian 16-bit counterpart; only the low two bytes of v are stored.
void PutWord(ImageBytes& image, int offset, uint32_t v) {
  image[offset] = (v >> 8) & 0xFF;
  image[offset + 1] = v & 0xFF;
}

TEST(StatusReport, OperatingTime) {
  EXPECT_EQ(FormatOperatingTime(0), "0d 00:00:00");
  // 90061 s is one day (86400 s) plus 3661 s, giving 01:01:01; the largest 32-bit count is 49710
  // days plus 23295 s, so the day field has no upper limit.
  EXPECT_EQ(FormatOperatingTime(90061), "1d 01:01:01");
  EXPECT_EQ(FormatOperatingTime(4294967295u), "49710d 06:28:15");
}

// A statistics block with counters 1..15 and history entry k holding event code 30 + k
// (codes 17, 20, 9 in three of them), module k + 1, number 100 + k, time k hours, starts k.
class StatusReportTest : public ::testing::Test {
 protected:
  StatusReportTest() {
    // 0xFFFFFFFF here prints as -1 on the "Nummer der Starts" line, so the field is read as
    // signed.
    PutLong(image, 64, 0xFFFFFFFFu);
    PutLong(image, 68, 90061);
    // Fifteen counters at 72..101; counter i + 1 holds the value i + 1, which the report prints
    // after its name.
    for (int i = 0; i < 15; ++i) PutWord(image, 72 + 2 * i, i + 1);
    image[102] = 0xEE;  // not shown
    // Eight 12-byte entries from byte 115: starts (4 bytes), operating time (4), event code (1),
    // number (2) and module (1); the last entry ends at byte 210.
    for (int k = 0; k < 8; ++k) {
      const int e = 115 + 12 * k;
      PutLong(image, e, k);
      PutLong(image, e + 4, 3600u * k);
      image[e + 8] = 30 + k;
      PutWord(image, e + 9, 100 + k);
      image[e + 11] = k + 1;
    }
    // Three entries get the codes 17, 20 and 9 instead of 30 + k, so the history also shows those
    // names.
    image[115 + 12 * 0 + 8] = 17;
    image[115 + 12 * 1 + 8] = 20;
    image[115 + 12 * 2 + 8] = 9;
    // Entry 3's starts become 0xFFFFFFFF, printed as -1 on the last history line.
    PutLong(image, 115 + 12 * 3, 0xFFFFFFFFu);
    image[114] = 2;
  }
  ImageBytes image{};
};

TEST_F(StatusReportTest, WholeReport) {
  const auto lines = BuildStatusReport(image, 4660, 1, 25);
  // 30 lines: controller, starts, time and a blank line; the column header and 15 counters; a
  // blank line and the history header; then eight entries.
  ASSERT_EQ(lines.size(), 4u + 1 + 15 + 1 + 1 + 8);
  EXPECT_EQ(lines[0], "Kontrollernummer \t4660");
  EXPECT_EQ(lines[1], "Nummer der Starts \t-1");
  EXPECT_EQ(lines[2], "Betriebszeit \t\t1d 01:01:01");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Fehler       \t\t\t\tNummer");
  EXPECT_EQ(lines[5], PadRight("Modul meldet sich nicht", 41) + " 1");
  EXPECT_EQ(lines[6], PadRight("Ladegerät am Netz beim Start", 41) + " 2");
  // The line has 43 characters although "ä" takes two UTF-8 bytes, because padding to 41 counts
  // characters, not bytes.
  EXPECT_EQ(CharCount(lines[6]), 43u);
  EXPECT_EQ(lines[19], PadRight("Batteriespannungsdifferenz hoch", 41) + " 15");
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(lines[21], "Fehler    \t\t\t\t  #  Nummer\tBei Betriebszeit Nummer der Starts");
  // Newest first from byte 114 = 2: entries 2, 1, 0, 7, 6, 5, 4, 3.
  EXPECT_EQ(lines[22], PadRight("Unbekannter fehler", 41) + ":3 \t102\t0d 02:00:00\t\t2");
  EXPECT_EQ(lines[23], PadRight("Batteriemodulfehler ", 41) + ":2 \t101\t0d 01:00:00\t\t1");
  EXPECT_EQ(lines[24], PadRight("Modul meldet sich nicht", 41) + ":1 \t100\t0d 00:00:00\t\t0");
  // After entry 0 the order wraps around to slot 7.
  EXPECT_EQ(lines[25], PadRight("Batterietemperatur Fehler", 41) + ":8 \t107\t0d 07:00:00\t\t7");
  EXPECT_EQ(lines[29], PadRight("Spannung zu hoch", 41) + ":4 \t103\t0d 03:00:00\t\t-1");
}

TEST_F(StatusReportTest, TerminalImageGivesTheSameReportWithItsSerialNumber) {
  ParameterImage terminalImage;
  terminalImage.bytes = image;
  terminalImage.serialNumber = 4660;
  // A ParameterImage gives the same lines as its raw bytes with its serialNumber passed
  // explicitly.
  EXPECT_EQ(BuildStatusReport(terminalImage, 1, 25), BuildStatusReport(image, 4660, 1, 25));
}

TEST_F(StatusReportTest, HistoryIndexBeyondSevenIsTakenModuloEight) {
  const auto reference = BuildStatusReport(image, 1, 0, 0);
  // 10 mod 8 = 2, the fixture's own index, so the report is unchanged.
  image[114] = 10;
  EXPECT_EQ(BuildStatusReport(image, 1, 0, 0), reference);
  image[114] = 255;  // 7: entries 7, 6, ..., 0
  const auto lines = BuildStatusReport(image, 1, 0, 0);
  // Text after the 41-character padded name holds module, number, time and starts, with slot 7
  // first and slot 0 last.
  EXPECT_EQ(lines[22].substr(41), ":8 \t107\t0d 07:00:00\t\t7");
  EXPECT_EQ(lines[29].substr(41), ":1 \t100\t0d 00:00:00\t\t0");
}

TEST(StatusReport, NamesByModeAndRevision) {
  // Counter 5 reads differently when the second argument is 1, and counter 7 changes its name
  // between revisions 19 and 20.
  EXPECT_EQ(CounterName(5, 1, 0), PadRight("Spannung zu hoch", 41));
  EXPECT_EQ(CounterName(5, 0, 0), PadRight("Spannung zu niedrig für Regler", 41));
  EXPECT_EQ(CounterName(6, 0, 0), PadRight("Spannung zu niedrig - ECO", 41));
  EXPECT_EQ(CounterName(7, 0, 19), PadRight("Absolut Ah Fehler", 41));
  EXPECT_EQ(CounterName(7, 0, 20), PadRight("Temperature Power-platine Sicherung", 41));
  EXPECT_EQ(CounterName(12, 0, 0), PadRight("Batterietemperatur zu niedrig ", 41));
  EXPECT_EQ(CounterName(3, 0, 0), PadRight("Batteriemodulfehler ", 41));
  // The history knows no internal warnings and no module error details.
  EXPECT_EQ(HistoryEventName(9, 0, 0), PadRight("Unbekannter fehler", 41));
  EXPECT_EQ(HistoryEventName(20, 0, 0), PadRight("Batteriemodulfehler ", 41));
  EXPECT_EQ(HistoryEventName(0, 0, 0), PadRight("-", 41));
  EXPECT_EQ(HistoryEventName(7, 0, 0), PadRight("Batteriespannung niedrig", 41));
  EXPECT_EQ(ImageWord(ImageBytes{}, 255), 0u);  // nothing beyond the image is read
}

TEST(MessageFile, LinesEndInCrLfLfOrCr) {
  using V = std::vector<std::string>;
  // CR LF counts as one break, and a lone LF or CR is also a break.
  EXPECT_EQ(SplitMessageLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitMessageLines("a\r\n"), (V{"a"}));
  // A final break ends the last line without adding an empty one, but a blank line before it is
  // kept.
  EXPECT_EQ(SplitMessageLines("a\r\n\r\n"), (V{"a", ""}));
  // LF followed by CR is not a CR LF pair, so it gives two breaks and two empty lines.
  EXPECT_EQ(SplitMessageLines("\n\r"), (V{"", ""}));
  EXPECT_EQ(SplitMessageLines(""), V{});
  EXPECT_FALSE(ReadMessageFile("/nonexistent-dir/ERRORS.MSG").has_value());
}

TEST(MessageFile, WhatCannotBeLoadedAsAFileIsNotLoaded) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: not waited on
  const std::string huge(kMaxMessageFileBytes + 1, '\n');
  testing::WriteFile(dir / "huge", huge.data(), huge.size());
  // /dev/zero and /dev/urandom never reach end of file, so reading them has to stop at the size
  // limit.
  for (const std::string& path : {dir / "folder", dir / "fifo", dir / "huge",
                                  std::string("/dev/zero"), std::string("/dev/urandom")})
    EXPECT_FALSE(ReadMessageFile(path).has_value()) << path;

  // A file the account may not read.
  EXPECT_EQ(testing::RunUnprivileged([] {
              // Mode 0 only denies reading to an unprivileged account; the lambda's string is what
              // gets compared.
              testing::TempDir own;
              const std::string text(47, '\n');
              testing::WriteFile(own / "ERRORS.MSG", text.data(), text.size());
              ::chmod((own / "ERRORS.MSG").c_str(), 0);
              // Returns "read" only if the file loaded, so an empty result means it was refused.
              return ReadMessageFile(own / "ERRORS.MSG") ? std::string("read") : std::string();
            }),
            "");
}

TEST(MessageFile, ShippedFileHoldsExactly47LinesOfPlainText) {
  const auto lines = ReadMessageFile(TALVENA_SOURCE_DIR "/data/ERRORS.MSG");
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(lines->size(), static_cast<size_t>(kMessageFileLines));
  for (const auto& line : *lines) {
    EXPECT_FALSE(line.empty());
    // Bytes below 0x20 and DEL are refused, while bytes from 0x80 up pass, so UTF-8 letters are
    // allowed.
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << line;
  }
}

}  // namespace
}  // namespace talvena
