// What both front ends share about the person: the service PIN and the levels it grants,
// the texts of the title, panel 2 and the About box, and opening the controller's port.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "session/Access.h"
#include "session/DisplayTexts.h"
#include "session/PortConnection.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/Unprivileged.h"

namespace talvena::testing {
namespace {

TEST(Title, PiecesInOrder) {
  EXPECT_EQ(BuildTitle('7', 0, 0, "", 0), "TAL-VENA V5 Diagnostik-[Untitled]");
  EXPECT_EQ(BuildTitle('7', 17, 0, "", 0), "TAL-VENA V5 Rev 17  Diagnostik-[Untitled]");
  EXPECT_EQ(BuildTitle('3', 0, 1, "/home/t/a.par", 1), "TAL-VENA V1 Diagnostik-[/home/t/a.par] *");
  EXPECT_EQ(BuildTitle('7', 0, 1, "", 0), "TAL-VENA V5 Diagnostik-[]");
  EXPECT_EQ(BuildTitle(0, 0, 0, "", 1), "TAL-VENA V0 Diagnostik-[Untitled] *");
}

TEST(Pin, MasterThenEntriesInOrderExactTextOnly) {
  DefinitionHeader h;
  const int32_t values[8] = {7, 4711, 100, 255, 1234, 5, 0, 40};
  std::copy(values, values + 8, h.value);
  struct Case {
    const char* pin;
    int level, user;
  };
  const Case cases[] = {{"rovek", 5, 100}, {"Rovek", 0, 0},  {"4711", 100, 7}, {"04711", 0, 0},
                        {"4711 ", 0, 0},   {"1234", 5, 255}, {"", 0, 0}};
  for (const auto& c : cases) {
    const AccessGrant g = EvaluatePin(c.pin, h);
    EXPECT_EQ(g.level, c.level) << c.pin;
    EXPECT_EQ(g.user, c.user) << c.pin;
  }
  h.value[4] = 4711;  // both entries with the same PIN: entry 1 wins
  EXPECT_EQ(EvaluatePin("4711", h).level, 100);
  EXPECT_EQ(AccessPanelText(100, 5), "U100 L5");
  EXPECT_EQ(AboutVersionText(), "v3.12 => TAL-VENA: \nv0.51..0.55");
}

TEST(VersionTexts, CodesAsTalvenactlPrintsThem) {
  EXPECT_EQ(VersionText('7'), "0x37 (V5)");
  EXPECT_EQ(VersionText('3'), "0x33 (V1)");
  EXPECT_EQ(VersionText('9'), "0x39 (unknown)");
  EXPECT_EQ(VersionText(0), "0x00 (unknown)");
}

using AccessTest = SessionTest;

// The About box's PIN sets level and user and shows them; an empty one logs out. The same
// rule unlocks talvenactl's commands by level.
TEST_F(AccessTest, AboutBoxPinAndUnlockForALevel) {
  ASSERT_TRUE(t.parameters.LoadParameterDefinitions('7').Loaded());
  const AccessGrant grant = EvaluateAboutPin(t, "730519");
  EXPECT_EQ(grant.level, 100);
  EXPECT_EQ(grant.user, 21);
  EXPECT_EQ(t.state.AccessLevel, 100);
  EXPECT_EQ(t.state.userNumber, 21);
  EXPECT_EQ(ui.panels[2], "U21 L100");
  EvaluateAboutPin(t, "");
  EXPECT_EQ(t.state.AccessLevel, 0);
  EXPECT_EQ(t.state.userNumber, 0);
  EXPECT_EQ(ui.panels[2], "U0 L0");

  const struct {
    const char* pin;
    int level;
    bool unlocked;
    int grantedLevel;
  } kCases[] = {{"5206", 5, true, 5},   {"5206", 100, false, 5},    {"rovek", 5, true, 5},
                {"05206", 1, false, 0}, {"730519", 100, true, 100}, {"", 0, true, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(UnlockForLevel(t, c.pin, c.level), c.unlocked) << c.pin << " " << c.level;
    EXPECT_EQ(t.state.AccessLevel, c.grantedLevel) << c.pin;
  }
}

// ConnectPort: the status texts, and why a port did not open.
TEST_F(AccessTest, OpeningThePortSaysWhatHappened) {
  const OpenOutcome missing = ConnectPort(t, dir.File("nothing"));
  EXPECT_FALSE(missing.Opened());
  EXPECT_EQ(missing.result, OpenOutcome::Result::Missing);
  EXPECT_EQ(missing.SystemErrorText(), "No such file or directory");
  EXPECT_EQ(ui.panels[0], dir.File("nothing"));
  EXPECT_EQ(ui.panels[3], dir.File("nothing") + " nicht vorhanden oder besetzt");
  EXPECT_EQ(t.port.isOpen, 0);

  // A file is no serial device: it opens, but takes no line settings.
  WriteFile(dir.File("plain"), "x", 1);
  const OpenOutcome plain = ConnectPort(t, dir.File("plain"));
  EXPECT_TRUE(plain.Opened());
  EXPECT_EQ(plain.result, OpenOutcome::Result::Unconfigured);
  EXPECT_EQ(ui.panels[3], "Angeschlossen");
  EXPECT_EQ(t.port.isOpen, 0);
  t.port.ClosePort();

  const std::string locked = dir.File("locked");
  WriteFile(locked, "x", 1);
  ::chmod(locked.c_str(), 0);
  EXPECT_EQ(RunUnprivileged([&] {
              RecordingUserInterface own;
              Terminal other(own);
              const OpenOutcome o = ConnectPort(other, locked);
              return o.result == OpenOutcome::Result::Permission ? std::string() : o.StatusText();
            }),
            "");
}

}  // namespace
}  // namespace talvena::testing
