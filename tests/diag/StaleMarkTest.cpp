// Values of a lost controller: when they count as stale, what the event line says, and how a
// lamp colour is greyed.

#include "diag/StaleMark.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace talvena {
namespace {

using TimePoint = StaleMark::TimePoint;

// A local time of day, as the event line shows it.
TimePoint Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(StaleMark, OnlyValuesThatWereShownGoStaleAndTheNextRecordMakesThemLive) {
  StaleMark mark;
  mark.ControllerLost();
  EXPECT_FALSE(mark.Stale()) << "an empty page has nothing to grey";

  mark.RecordShown(Local(2024, 5, 1, 14, 3, 7));
  EXPECT_FALSE(mark.Stale());
  mark.ControllerLost();
  EXPECT_TRUE(mark.Stale());
  mark.ControllerLost();  // told again on every tick of the loss
  EXPECT_TRUE(mark.Stale());
  mark.RecordShown(Local(2024, 5, 1, 14, 9, 0));
  EXPECT_FALSE(mark.Stale());
}

TEST(StaleMark, TheEventLineSaysSinceWhenWithTheDateOnlyFromTheNextDayOn) {
  StaleMark mark;
  mark.RecordShown(Local(2024, 5, 1, 14, 3, 7));
  mark.ControllerLost();
  EXPECT_EQ(mark.EventLine(Local(2024, 5, 1, 23, 59, 59)), "Keine Daten seit 14:03:07");
  EXPECT_EQ(mark.EventLine(Local(2024, 5, 2, 0, 0, 1)), "Keine Daten seit 01.05.2024 14:03:07");
  EXPECT_EQ(mark.EventLine(Local(2025, 5, 1, 14, 3, 7)), "Keine Daten seit 01.05.2024 14:03:07");
}

TEST(StaleMark, GreyedLampsKeepNoColourAndRedAndGreenLookAlike) {
  for (const Rgb c : {kRed, kGreen, kOrange, kLightBlue, kSilver, kLampWhite}) {
    const Rgb g = Greyed(c);
    EXPECT_EQ(g.r, g.g);
    EXPECT_EQ(g.g, g.b);
  }
  // A red and a green lamp must not be told apart by brightness either.
  EXPECT_LE(std::abs(Greyed(kRed).r - Greyed(kGreen).r), 4);
}

}  // namespace
}  // namespace talvena
