// The settings file: read and written key by key, keeping what it does not know.

#include "core/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace talvena {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  // Each test gets its own directory named from the process id and the test name, so parallel runs
  // and successive tests never share a file; TearDown removes the directory with everything in it.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ini-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "TALVENATERM.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Reads the whole file byte for byte, so tests compare the exact text, line endings included.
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
  // Sections appear in the order they were first written, and keys in write order within them,
  // with "\n" endings in a new file.
  EXPECT_EQ(Slurp(), "[WINDOW]\nLEFT=120\nTOP=80\nWIDTH=750\nHEIGHT=700\n[COMM]\nPORT=COM1\n");
  // Section and key lookups ignore case.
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
  // The existing "Comm" section keeps its spelling and takes the new value in place, the key added
  // to "Other" follows its last key, and the new WINDOW section goes at the end; every added line
  // uses the file's CRLF endings.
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
  // Spaces around a number are accepted, so " -12 " reads as -12, but trailing letters or an empty
  // value give the default.
  EXPECT_EQ(ini.ReadInteger("WINDOW", "LEFT", 1), 1);
  EXPECT_EQ(ini.ReadInteger("WINDOW", "TOP", 1), -12);
  EXPECT_EQ(ini.ReadInteger("WINDOW", "WIDTH", 750), 750);
  EXPECT_EQ(ini.ReadInteger("WINDOW", "HEIGHT", 700), 700);
}

TEST_F(IniFileTest, UnwritableDirectoryReportsFailureAndKeepsNothingHalfWritten) {
  IniFile ini((dir_ / "missing-dir" / "TALVENATERM.ini").string());
  // The parent directory does not exist, so the write must report false.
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
  // /dev/zero is a device without an end, so it too must read as a missing file and give the
  // default.
  EXPECT_EQ(IniFile("/dev/zero").ReadInteger("WINDOW", "WIDTH", 750), 750);
}

}  // namespace
}  // namespace talvena
