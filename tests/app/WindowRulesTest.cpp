#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/IniFile.h"
#include "app/WindowRules.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace talvena {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ini-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "TALVENATERM.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Slurp() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(IniFileTest, MissingFileGivesDefaultsAndFirstWritesCreateBothSections) {
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("WINDOW", "WIDTH", 750), 750);
  EXPECT_EQ(ini.ReadString("COMM", "PORT", "COM1"), "COM1");
  ASSERT_TRUE(ini.WriteInteger("WINDOW", "LEFT", 120));
  ASSERT_TRUE(ini.WriteInteger("WINDOW", "TOP", 80));
  ASSERT_TRUE(ini.WriteInteger("WINDOW", "WIDTH", 750));
  ASSERT_TRUE(ini.WriteInteger("WINDOW", "HEIGHT", 700));
  ASSERT_TRUE(ini.WriteString("COMM", "PORT", "COM1"));
  EXPECT_EQ(Slurp(), "[WINDOW]\nLEFT=120\nTOP=80\nWIDTH=750\nHEIGHT=700\n[COMM]\nPORT=COM1\n");
  EXPECT_EQ(ini.ReadInteger("window", "left", 0), 120);
}

TEST_F(IniFileTest, WritesKeepForeignKeysCommentsOrderAndSpelling) {
  {
    std::ofstream out(path_);
    out << "; service PC 3\r\n[Comm]\r\nport=ttyUSB0\r\nBAUD=keep\r\n\r\n[Other]\r\nX=1\r\n";
  }
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("COMM", "PORT", "COM1"), "ttyUSB0");
  ASSERT_TRUE(ini.WriteString("COMM", "PORT", "/dev/serial/by-id/usb-x"));
  ASSERT_TRUE(ini.WriteInteger("WINDOW", "LEFT", 5));
  ASSERT_TRUE(ini.WriteString("Other", "Y", "2"));
  EXPECT_EQ(Slurp(),
            "; service PC 3\r\n[Comm]\r\nport=/dev/serial/by-id/usb-x\r\nBAUD=keep\r\n\r\n"
            "[Other]\r\nX=1\r\nY=2\r\n[WINDOW]\r\nLEFT=5\r\n");
}

TEST_F(IniFileTest, NonNumbersReadAsTheDefault) {
  {
    std::ofstream out(path_);
    out << "[WINDOW]\nLEFT=abc\nTOP= -12 \nWIDTH=12x\nHEIGHT=\n";
  }
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("WINDOW", "LEFT", 1), 1);
  EXPECT_EQ(ini.ReadInteger("WINDOW", "TOP", 1), -12);
  EXPECT_EQ(ini.ReadInteger("WINDOW", "WIDTH", 750), 750);
  EXPECT_EQ(ini.ReadInteger("WINDOW", "HEIGHT", 700), 700);
}

TEST_F(IniFileTest, UnwritableDirectoryReportsFailureAndKeepsNothingHalfWritten) {
  IniFile ini((dir_ / "missing-dir" / "TALVENATERM.ini").string());
  EXPECT_FALSE(ini.WriteInteger("WINDOW", "LEFT", 1));
}

TEST_F(IniFileTest, SavedInAReadOnlyFolderKeepingItsMode) {
  // As a technician's account meets it: the folder is not theirs to change, the file is.
  EXPECT_EQ(testing::RunUnprivileged([] {
              testing::TempDir dir;
              const std::string path = dir / "TALVENATERM.ini";
              testing::WriteFile(path, "[COMM]\nPORT=COM1\n", 17);
              ::chmod(path.c_str(), 0600);
              ::chmod(dir.Path().c_str(), 0555);
              IniFile ini(path);
              std::string failures;
              if (!ini.WriteString("COMM", "PORT", "ttyUSB0")) failures += "not saved; ";
              if (ini.ReadString("COMM", "PORT", "") != "ttyUSB0") failures += "not read back; ";
              struct stat st {};
              ::stat(path.c_str(), &st);
              if ((st.st_mode & 07777) != 0600) failures += "mode changed; ";
              ::chmod(dir.Path().c_str(), 0755);
              return failures;
            }),
            "");
}

TEST_F(IniFileTest, APipeOrDeviceReadsAsMissing) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);  // no writer: reading must not wait for one
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("COMM", "PORT", "COM1"), "COM1");
  EXPECT_EQ(IniFile("/dev/zero").ReadInteger("WINDOW", "WIDTH", 750), 750);
}

TEST(ControlsRules, EnablingFollowsLinkParamsLevelAndPage) {
  struct Case {
    ControlsInput in;
    ControlsState out;
  };
  ControlsInput none;
  ControlsInput linked{true, true, false, 0, false, '7'};
  ControlsInput portOnly{true, false, true, 100, true, '7'};
  ControlsInput service{true, true, true, 5, false, '7'};
  ControlsInput writer{true, true, true, 1, true, '7'};
  ControlsInput v4{false, false, true, 5, true, '4'};
  const Case cases[] = {
      {none, {false, false, false, false, false, false, false}},
      {linked, {false, true, false, false, false, false, false}},
      {portOnly, {true, false, false, false, true, true, false}},
      {service, {true, true, true, false, true, true, true}},
      {writer, {true, true, false, true, true, false, true}},
      {v4, {true, false, false, false, true, false, false}},
  };
  for (const auto& c : cases) {
    const ControlsState s = ComputeControls(c.in);
    EXPECT_EQ(s.parametersTabVisible, c.out.parametersTabVisible);
    EXPECT_EQ(s.readEnabled, c.out.readEnabled);
    EXPECT_EQ(s.eraseEnabled, c.out.eraseEnabled);
    EXPECT_EQ(s.writeEnabled, c.out.writeEnabled);
    EXPECT_EQ(s.saveEnabled, c.out.saveEnabled);
    EXPECT_EQ(s.chargerComboVisible, c.out.chargerComboVisible);
    EXPECT_EQ(s.statusTabVisible, c.out.statusTabVisible);
  }
}

TEST(Title, PiecesInOrder) {
  EXPECT_EQ(BuildTitle('7', 0, 0, "", 0), "TAL-VENA V5 Diagnostik-[Untitled]");
  EXPECT_EQ(BuildTitle('7', 17, 0, "", 0), "TAL-VENA V5 Rev 17  Diagnostik-[Untitled]");
  EXPECT_EQ(BuildTitle('3', 0, 1, "/home/t/a.par", 1), "TAL-VENA V1 Diagnostik-[/home/t/a.par] *");
  EXPECT_EQ(BuildTitle('7', 0, 1, "", 0), "TAL-VENA V5 Diagnostik-[]");
  EXPECT_EQ(BuildTitle(0, 0, 0, "", 1), "TAL-VENA V0 Diagnostik-[Untitled] *");
}

TEST(GridColumns, DiagnosticsWidthsIncludingTheNarrowCase) {
  EXPECT_EQ(DiagColumnWidths(200), (std::array<int, 3>{109, 63, 24}));
  EXPECT_EQ(DiagColumnWidths(700),
            (std::array<int, 3>{384, 243, 69}));  // 0.35 x 700 lies just below 245
  EXPECT_EQ(ParamColumnWidths(700), (std::array<int, 2>{524, 174}));
  const Box b = ChargerComboBox(524, 174, 22, 25, 3);
  EXPECT_EQ(b.left, 526);
  EXPECT_EQ(b.top, 23 * 22 + 2);
  EXPECT_EQ(b.width, 175);
  EXPECT_EQ(b.height, 23);
}

TEST(Centring, TruncatesAndNeverGoesNegative) {
  EXPECT_EQ(CenteredPosition(1280, 1024, 750, 700), std::make_pair(265, 162));
  EXPECT_EQ(CenteredPosition(1281, 1025, 750, 700), std::make_pair(265, 162));
  EXPECT_EQ(CenteredPosition(640, 480, 750, 700), std::make_pair(0, 0));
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

}  // namespace
}  // namespace talvena
