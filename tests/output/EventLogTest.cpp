/*
 * Checks how EventLog writes its log file and starts the external logger, with a
 * RecordingUserInterface in place of the real interface and with stamps from a counter in place of
 * the clock. Status changes write one line for each period a text was shown. Events write a
 * stamped line, and at access level 100 they also start the logger program found under
 * state.exeDir, with its arguments as separate words. Other tests cover how long the logger
 * command may be, what happens when the logger cannot start, and a log file that cannot be
 * written.
 */
#include "output/EventLog.h"

#include <gtest/gtest.h>

#include "core/Texts.h"
#include "tests/output/StampMatch.h"
#include "tests/support/TempDir.h"
#include "tests/support/RecordingUserInterface.h"

namespace talvena {
namespace {

using testing::ReadFile;
using testing::RecordingUserInterface;
using testing::TempDir;

class EventLogTest : public ::testing::Test {
 protected:
  // dir, state and ui are declared before log, so they are built first and log can take state and
  // ui by reference.
  EventLogTest() : log(state, ui, dir / "TALVENATERM.LOG") {
    state.exeDir = "/opt/talvena/";
    // Each line gets the next stamp, so the lines show which call stamped them.
    log.now = [this] { return Format("01.02.2024 10:00:%02d ", ++tick); };
  }
  // Reads the whole file on each call, so a check sees every line written so far.
  std::string Log() const { return ReadFile(dir / "TALVENATERM.LOG"); }

  TempDir dir;
  TerminalState state;
  RecordingUserInterface ui;
  EventLog log;
  int tick = 0;
};

// Repeating the same text writes nothing and asks now() for nothing: ticks 1, 2 and 3 fall on the
// changes A, B and A, so B's period runs from :02 to :03.
TEST_F(EventLogTest, StatusChangesWriteOneLinePerPeriodOfTheOldText) {
  log.LogStatusChange("A");
  log.LogStatusChange("A");
  log.LogStatusChange("A");
  log.LogStatusChange("B");
  log.LogStatusChange("B");
  log.LogStatusChange("A");
  // The first line starts with a tab (no stamp yet) and carries the new text; each later
  // change writes the period of the text it replaces.
  EXPECT_EQ(Log(),
            "\t01.02.2024 10:00:01 \tA\n"
            "01.02.2024 10:00:01 \t01.02.2024 10:00:02 \tA\n"
            "01.02.2024 10:00:02 \t01.02.2024 10:00:03 \tB\n");
}

// A line reads stamp, tab, "SN:" and the third argument, tab, then "Usn:" and the second argument;
// here SN is 1234 and Usn is 7.
TEST_F(EventLogTest, EventLineKeepsBackslashesAndStartsNothingBelowLevel100) {
  state.AccessLevel = 99;
  log.LogEvent("Parameter loaded:C:\\par\\a.par", 7, 1234);
  EXPECT_EQ(Log(), "01.02.2024 10:00:01 \tSN:1234\tUsn:7 Parameter loaded:C:\\par\\a.par\n");
  EXPECT_TRUE(ui.started.empty());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(EventLogTest, LineBreakInAnEventTextCannotForgeALogLine) {
  // CR and LF come out as the two-character escapes \r and \n, so the forged stamp stays inside a
  // single log line.
  log.LogEvent("Parameter loaded:/tmp/a\n01.01.2024 00:00:00 \tSN:1\tUsn:999 x\r.par", 7, 1);
  EXPECT_EQ(Log(),
            "01.02.2024 10:00:01 \tSN:1\tUsn:7 Parameter loaded:/tmp/a\\n01.01.2024 00:00:00 "
            "\tSN:1\tUsn:999 x\\r.par\n");
}

TEST_F(EventLogTest, Level100HandsEveryEventToTheLoggerAsSeparateWords) {
  state.AccessLevel = 100;
  // Each piece goes to the logger as its own argv word, so quotes, ';' and '$(' are passed as
  // text; only the logger's copy swaps backslashes for forward slashes, and the log file keeps
  // them.
  log.LogEvent("Parameter saved:C:\\x \"q\"; $(rm -rf /)", 3, 65535);
  log.LogEvent("Parameters read", 3, 65535);
  ASSERT_EQ(ui.started.size(), 2u);
  EXPECT_EQ(ui.started[0].path, "/opt/talvena/mysqltest.exe");
  EXPECT_EQ(ui.started[0].argv,
            (std::vector<std::string>{"m", "TAL-VENA", "65535", "3",
                                      "Parameter saved:C:/x \"q\"; $(rm -rf /)"}));
  EXPECT_EQ(ui.started[1].argv.back(), "Parameters read");
  EXPECT_NE(Log().find("C:\\x"), std::string::npos);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(EventLogTest, LoggerCommandIsCutTo259Characters) {
  state.AccessLevel = 100;
  // The budget is 259 characters: 17 for the head, then the text, then 1 for the quote. With 241
  // characters, 17+241+1 = 259 and the quote fits; with 242, 17+242 = 259 and the quote is
  // dropped; a 300-character text is cut to 242.
  const std::string head = "m TAL-VENA 12 5 \"";  // 17 characters before the text
  struct Case {
    size_t textChars;
    size_t expectedChars;
  };
  // 241 characters fill the command with the closing quote, 242 lose the quote, longer
  // texts are cut; umlauts count as one character each.
  for (const Case c : {Case{241, 241}, Case{242, 242}, Case{300, 242}}) {
    std::string text;
    for (size_t i = 0; i < c.textChars; ++i) text += (i % 2) ? "ä" : "x";
    ui.started.clear();
    log.LogEvent(text, 5, 12);
    ASSERT_EQ(ui.started.size(), 1u);
    const std::string& word = ui.started[0].argv[4];
    EXPECT_EQ(CharCount(word), c.expectedChars) << c.textChars;
    EXPECT_EQ(word, text.substr(0, word.size()));
    const bool quoteFits = CharCount(head) + c.textChars + 1 <= 259;
    EXPECT_EQ(CharCount(head + word) + (quoteFits ? 1 : 0),
              std::min<size_t>(259, 18 + c.textChars));
  }
}

TEST_F(EventLogTest, FailedLoggerStartIsReportedAndTheNextEventTriesAgain) {
  state.AccessLevel = 100;
  // Every start fails, but each event still tries again, and each failure shows one message with
  // an empty caption.
  ui.startProgramResult = false;
  log.LogEvent("Parameters read", 1, 2);
  log.LogEvent("Parameters read", 1, 2);
  EXPECT_EQ(ui.started.size(), 2u);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "Error executing mysqltest.exe");
  EXPECT_EQ(ui.messages[0].caption, "");
}

TEST(EventLog, UnwritableLogLosesTheLineSilently) {
  TerminalState state;
  RecordingUserInterface ui;
  // The directory does not exist, so both writes fail, and the test checks that no message is
  // shown.
  EventLog log(state, ui, "/nonexistent-dir/TALVENATERM.LOG");
  log.LogStatusChange("A");
  log.LogEvent("Parameters read", 1, 2);
  EXPECT_TRUE(ui.messages.empty());
}

TEST(EventLog, StampHasTheDayMonthYearFormWithTrailingBlank) {
  // "dd.mm.yyyy hh:mm:ss " is 10 + 1 + 8 + 1 = 20 characters.
  const std::string stamp = CurrentStamp();
  EXPECT_TRUE(testing::StartsWithStamp(stamp)) << stamp;
  EXPECT_EQ(stamp.size(), 20u);
  EXPECT_EQ(stamp.back(), ' ');
  EXPECT_EQ(ToForwardSlashes("C:\\a\\b.par"), "C:/a/b.par");
}

}  // namespace
}  // namespace talvena
