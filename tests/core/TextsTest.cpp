/*
 * Checks the text helpers: the round trip between CP1252 bytes and UTF-8, refusal of characters
 * the code page lacks and of cut UTF-8 sequences, padding that counts characters, printf-style
 * Format, and that SleepMs waits at least the asked time as measured by TickUs.
 */
#include <gtest/gtest.h>

#include "core/Clock.h"
#include "core/Texts.h"

namespace talvena {
namespace {

TEST(Texts, Cp1252RoundTripOfGermanAndSpecialCharacters) {
  const std::string cp = "Ladeger\xE4t \x80 \x84Gr\xFC\xDF\x93";
  const std::string utf8 = Cp1252ToUtf8(cp);
  EXPECT_EQ(utf8, "Ladegerät € „Grüß“");
  EXPECT_EQ(Utf8ToCp1252(utf8), cp);
}

TEST(Texts, Utf8ToCp1252RefusesWhatTheCodePageLacks) {
  EXPECT_FALSE(Utf8ToCp1252("Ω").has_value());
  EXPECT_FALSE(Utf8ToCp1252("\xC3").has_value());  // cut sequence
}

TEST(Texts, PaddingCountsCharactersNotBytes) {
  // "Lösche" is six characters but seven bytes, so two spaces bring it to eight; a text longer
  // than the width comes back unchanged.
  EXPECT_EQ(PadRight("Lösche", 8), "Lösche  ");
  EXPECT_EQ(CharCount(PadRight("Ladegerät am Netz beim Start", 41)), 41u);
  EXPECT_EQ(PadRight("longer than four", 4), "longer than four");
}

TEST(Texts, FormatBehavesLikePrintf) {
  EXPECT_EQ(Format("%-4.2f|%02d|%s", 1.5, 7, "x"), "1.50|07|x");
  EXPECT_EQ(Format("%s", ""), "");
}

TEST(Clock, SleepLastsAtLeastTheRequestedTime) {
  const int64_t t0 = TickUs();
  SleepMs(5);
  EXPECT_GE(TickUs() - t0, 5000);
}

}  // namespace
}  // namespace talvena
