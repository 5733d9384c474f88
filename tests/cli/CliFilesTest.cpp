// talvenactl's file commands, run as the program itself beside the shipped definitions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "core/Texts.h"
#include "params/DefaultImages.h"
#include "params/DefinitionCodec.h"
#include "params/ParFile.h"
#include "params/ParameterFiles.h"
#include "tests/params/ParamsTestSupport.h"
#include "tests/support/Unprivileged.h"

namespace talvena::testing {
namespace {

using Result = ProgramResult;

// Runs the shipped command-line program as a child process in a temporary directory and checks its
// exit code, standard output and standard error for the sfr and par commands. Par writes parameter
// images as encoded .par files and Decoded reads them back, so a test can compare a file before
// and after a command. Refused inputs are expected to exit with 1, the terminal's own message and
// empty output; wrong calls exit with 2 and the usage.
std::vector<std::string> Lines(const std::string& text) {
  return SplitLines(text);
}

class Cli : public ::testing::Test {
 protected:
  // Runs talvenactl with `args` in the temporary directory.
  Result Run(const std::string& args) {
    // The program path is quoted so a shipped directory with spaces still runs.
    return RunInDirectory(dir.Path(), "'" + ShippedDirectory() + "talvenactl' " + args);
  }
  std::string Par(const std::string& name, const ImageBytes& image) {
    // Seeded random bytes make each encoded file the same from run to run.
    const ParFileBytes bytes = EncodeParFile(image, SeededRandomBytes(11));
    WriteFile(dir.File(name), bytes.data(), bytes.size());
    return dir.File(name);
  }
  ImageBytes Decoded(const std::string& path) { return DecodedParFile(path); }
  TempDir dir;
};

TEST_F(Cli, SfrDecodeAndEncodeMatchTheShippedFiles) {
  const std::string source = std::string(TALVENA_SOURCE_DIR) + "/data/definitions/SET-PAR36.txt";
  std::vector<std::string> plain;
  // Comment lines and empty lines are dropped, because decoding is expected to give only the
  // definition lines.
  for (const std::string& line : Lines(ReadFile(source)))
    if (!line.empty() && line[0] != '#') plain.push_back(line);
  const Result decoded = Run("sfr decode " + ShippedDirectory() + "SET-PAR36.SFR");
  EXPECT_EQ(decoded.exit, 0) << decoded.err;
  EXPECT_EQ(Lines(decoded.out), plain);

  const Result encoded = Run("sfr encode " + source + " -o out.SFR");
  EXPECT_EQ(encoded.exit, 0) << encoded.err;
  // Encoding the plain source must reproduce the shipped file byte for byte.
  EXPECT_EQ(ReadFile(dir.File("out.SFR")), ReadFile(ShippedDirectory() + "SET-PAR36.SFR"));

  // 36 is the length of the text: 26 bytes for the first line and 10 for the second.
  WriteFile(dir.File("bad.txt"), "21, 1, 2, 255, 3, 4, 0, 1\nB1 0, 1;x\n", 36);
  const Result refused = Run("sfr encode bad.txt -o bad.SFR");
  EXPECT_EQ(refused.exit, 1);
  // Both errors name the second line, and no output file is left behind.
  EXPECT_EQ(refused.err, "Fehler im \"SET-PAR\": #2:2\nFehler im \"SET-PAR\": #2:3\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("bad.SFR")));

  const Result damaged = Run("sfr decode bad.txt");
  EXPECT_EQ(damaged.exit, 1);
  EXPECT_NE(damaged.err.find("Fehler im \"bad.txt\""), std::string::npos);
}

TEST_F(Cli, ParShowPrintsWhatCopyAllGives) {
  ImageBytes image = DefaultParameterImage('7');
  const Result shown = Run("par show " + Par("v5.par", image));
  EXPECT_EQ(shown.exit, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  const std::vector<std::string> lines = Lines(shown.out);
  ASSERT_EQ(lines.size(), 38u);
  // Each line pads the parameter name to 52 columns and then appends the value.
  EXPECT_EQ(lines[0], PadRight("Seriennummer", 52) + "(1234)");
  EXPECT_EQ(lines[1], PadRight("Ladegerät", 52) + "TAL-B*24V/17A");
  EXPECT_EQ(lines[3], PadRight("Anzahl Zellen", 52) + "6");
  EXPECT_EQ(lines[6], PadRight("Ladeschlussspannung je Zelle [V]", 52) + "4.15");
  EXPECT_EQ(lines[15], PadRight("Ladetemperatur min. [°C]", 52) + "0");
  EXPECT_EQ(lines[19], PadRight("Strombegrenzung Ladegerät [A]", 52) + "60");
  // The reserve row has a name but no value.
  EXPECT_EQ(lines[33], PadRight("Reserve", 52));

  image[20] = 0;  // row 18: the motor variant of the names
  const Result motor = Run("par show " + Par("motor.par", image));
  EXPECT_EQ(Lines(motor.out)[19], PadRight("Strombegrenzung Motor [A]", 52) + "60");
  // Nothing is logged by a look at a file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("TALVENATERM.LOG")));
}

TEST_F(Cli, ParDumpPrintsVersionSerialAndBytes) {
  const ImageBytes image = DefaultParameterImage('6');
  const Result dump = Run("par dump " + Par("v4.par", image));
  EXPECT_EQ(dump.exit, 0) << dump.err;
  const std::vector<std::string> lines = Lines(dump.out);
  // 18 lines: the version, the serial, and 16 lines of 16 bytes for the 256-byte image.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "version: 0x36 (V4)");
  EXPECT_EQ(lines[1], "serial: 1234");
  // 04 d2 is 1234, the serial printed on the line above.
  EXPECT_EQ(lines[2].substr(0, 12), "04 d2 6c 02 ");
  // The last byte, 0x36, is the version character '6', shown as V4.
  EXPECT_EQ(lines[17], "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 36");
}

TEST_F(Cli, BadFilesGiveTheTerminalsMessage) {
  WriteFile(dir.File("short.par"), "x", 1);
  ParFileBytes bad = EncodeParFile(DefaultParameterImage('7'), SeededRandomBytes(2));
  // Flipping one bit in each of two bytes near the end of the file is reported as a wrong
  // checksum.
  bad[590] ^= 1;
  bad[591] ^= 1;
  WriteFile(dir.File("checks.par"), bad.data(), bad.size());
  ImageBytes unknown = DefaultParameterImage('7');
  // Byte 255 holds the version character; '9' names no known version.
  unknown[255] = '9';
  Par("unknown.par", unknown);
  struct Case {
    std::string args;
    std::string err;
  };
  const Case cases[] = {
      {"par show short.par", "Falsche Dateilänge (nicht 610)\n"},
      {"par dump short.par", "Falsche Dateilänge (nicht 610)\n"},
      {"par show checks.par", "Falsche Kontrollsumme der Parameterdatei\n"},
      {"par dump checks.par", "Falsche Kontrollsumme der Parameterdatei\n"},
      {"par show missing.par",
       "Datei \"missing.par\" kann nicht geöffnet werden:\n No such file or directory\n"},
      {"par show unknown.par", "Datei \"\" hat falsche Version\n"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST_F(Cli, HostileInputsAreRefusedWithTheirReasonAndNeverWaitedOn) {
  std::filesystem::create_directory(dir.File("folder.SFR"));
  // Opening a FIFO for reading blocks until a writer appears, so a command that opened it would
  // wait forever.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);  // nobody ever writes to it
  // One byte over the limit, which the message reports as 15200 bytes.
  const std::string big(kMaxDefinitionFileBytes + 1, 'x');
  WriteFile(dir.File("big.SFR"), big.data(), big.size());
  auto notRegular = [](const std::string& name) {
    return "Datei \"" + name + "\" kann nicht geöffnet werden:\n keine reguläre Datei\n";
  };
  struct Case {
    std::string args;
    std::string err;
  };
  const Case cases[] = {
      {"sfr decode /dev/zero", notRegular("/dev/zero")},
      {"sfr decode /dev/urandom", notRegular("/dev/urandom")},
      {"sfr decode fifo", notRegular("fifo")},
      {"sfr decode folder.SFR",
       "Datei \"folder.SFR\" kann nicht geöffnet werden:\n Is a directory\n"},
      {"sfr decode big.SFR", "Fehler im \"big.SFR\": größer als 15200 Bytes\n"},
      {"sfr decode missing.SFR", "Finde keine Datei \"missing.SFR\"\n"},
      {"sfr encode /dev/zero -o out.SFR", notRegular("/dev/zero")},
      {"par show /dev/zero", notRegular("/dev/zero")},
      {"par show fifo", notRegular("fifo")},
      {"par dump /dev/urandom", notRegular("/dev/urandom")},
      {"par set fifo 3 4 --pin 5206", notRegular("fifo")},
      {"par convert fifo -o out.par --pin 5206", notRegular("fifo")},
  };
  for (const Case& c : cases) {
    // A refused input ends at once; `timeout` turns a hang into a failure here.
    const Result r =
        RunInDirectory(dir.Path(), "timeout 20 '" + ShippedDirectory() + "talvenactl' " + c.args);
    EXPECT_EQ(r.exit, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.SFR")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.par")));

  // A file the account may not read says so, not that it is missing.
  const std::string program = ShippedDirectory() + "talvenactl";
  // Runs under an unprivileged account, since a privileged one could read a file with mode 0
  // anyway. The lambda returns an empty string on success, and otherwise the exit code and error
  // text.
  EXPECT_EQ(RunUnprivileged([&] {
              TempDir own;
              const std::string sfr = ReadFile(ShippedDirectory() + "SET-PAR37.SFR");
              WriteFile(own / "locked.SFR", sfr.data(), sfr.size());
              ::chmod((own / "locked.SFR").c_str(), 0);
              const Result r =
                  RunInDirectory(own.Path(), "'" + program + "' sfr decode locked.SFR");
              const std::string want =
                  "Datei \"locked.SFR\" kann nicht geöffnet werden:\n Permission denied\n";
              return r.exit == 1 && r.err == want ? std::string()
                                                  : Format("%d %s", r.exit, r.err.c_str());
            }),
            "");
}

TEST_F(Cli, ParShowAndSetRefuseASetTheDefinitionsDoNotDescribe) {
  // The oldest layout whose marker bytes name no version: version 0 has no definitions.
  ImageBytes stuck = DefaultParameterImage('5');
  // Version 0 combined with 7 in byte 23 cannot be upgraded, so every command refuses it with the
  // old-layout notice.
  stuck[255] = 0;
  stuck[23] = 7;
  Par("stuck.par", stuck);
  const std::string notice = std::string(kOldLayoutNotice) + "\n";
  struct Case {
    std::string args;
    std::string err;
  };
  const Case stuckCases[] = {
      {"par show stuck.par", "Datei \"\" hat falsche Version\n" + notice},
      {"par set stuck.par 3 4 --pin 5206", "Datei \"\" hat falsche Version\n" + notice},
      {"par convert stuck.par -o out.par --pin 5206", "Datei \"\" hat falsche Version\n" + notice},
  };
  for (const Case& c : stuckCases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }

  // An old file that upgrades cleanly is shown, with the notice as a notice.
  ImageBytes old = DefaultParameterImage('5');
  old[255] = 0;
  // With these bytes zeroed the old file upgrades, and the notice goes to standard error while the
  // exit code stays 0.
  old[18] = old[23] = old[25] = 0;
  const Result upgraded = Run("par show " + Par("old.par", old));
  EXPECT_EQ(upgraded.exit, 0) << upgraded.err;
  EXPECT_EQ(upgraded.err, notice);
  EXPECT_FALSE(upgraded.out.empty());

  // The program beside a definition file with faulty rows, and beside one without rows.
  TempDir beside;
  // A copy of the program that reads the definition files written next to it, instead of the
  // shipped ones.
  const std::string program = beside / "talvenactl";
  std::filesystem::copy_file(ShippedDirectory() + "talvenactl", program);
  const std::string faulty = EncodeLines({HeaderLine(2), "B1 0, 100, 1, 0;Gut", "B1 0, 1;Kaputt"});
  WriteFile(beside / "SET-PAR37.SFR", faulty.data(), faulty.size());
  const std::string empty = EncodeLines({HeaderLine(0)});
  WriteFile(beside / "SET-PAR36.SFR", empty.data(), empty.size());
  Par("v5.par", DefaultParameterImage('7'));
  Par("v4.par", DefaultParameterImage('6'));
  // The row errors point at the third line, after the header and the good row.
  const std::string rowErrors = "Fehler im \"SET-PAR\": #3:2\nFehler im \"SET-PAR\": #3:3\n";
  const std::string noRows =
      "talvenactl: the definition file SET-PAR36.SFR defines no parameters\n";
  const Case beside_cases[] = {
      {"par show v5.par", rowErrors},
      {"par set v5.par 0 4 --pin 5206", rowErrors},
      {"par show v4.par", noRows},
      {"par set v4.par 0 4 --pin 5206", noRows},
  };
  for (const Case& c : beside_cases) {
    const Result r = RunInDirectory(dir.Path(), "'" + program + "' " + c.args);
    EXPECT_EQ(r.exit, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.par")));
  // The refused commands left the V5 file unchanged.
  EXPECT_EQ(Decoded(dir.File("v5.par")), DefaultParameterImage('7'));
}

TEST_F(Cli, ParSetFollowsTheGridsRules) {
  const std::string file = Par("v5.par", DefaultParameterImage('7'));
  // Level 5 (entry 2): the cell count, with the voltages rescaled; written to OUT.
  Result r = Run("par set v5.par 3 4 -o out.par --pin 5206");
  EXPECT_EQ(r.exit, 0) << r.err;
  // The program prints the changed row with its new value, the same way par show does.
  EXPECT_EQ(r.out, PadRight("Anzahl Zellen", 52) + "4\n");
  ImageBytes out = Decoded(dir.File("out.par"));
  EXPECT_EQ(out[4], 4);
  EXPECT_EQ(out[9], 80);  // 120 * 4 / 6
  EXPECT_EQ(out[249], 255);
  // With -o the result goes to the new file and the source stays as it was.
  EXPECT_EQ(Decoded(file), DefaultParameterImage('7'));
  EXPECT_NE(ReadFile(dir.File("TALVENATERM.LOG")).find("Usn:255 Parameter saved:out.par"),
            std::string::npos);

  // Clamped, with the status text; in place without -o.
  r = Run("par set v5.par 3 12 --pin rovek");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "Maximaler Wert eingestellt\n");
  // 12 is above the row's maximum, so 10 is stored and the status text is printed.
  EXPECT_EQ(Decoded(file)[4], 10);

  struct Refused {
    std::string args;
    std::string err;
  };
  const Refused refused[] = {
      {"par set v5.par 3 4", "talvenactl: par set needs a PIN of access level 5 or above\n"},
      {"par set v5.par 3 4 --pin 05206",
       "talvenactl: par set needs a PIN of access level 5 or above\n"},
      {"par set v5.par 0 99 --pin 5206",
       "talvenactl: row 0 is locked; it needs access level 100\n"},
      {"par set v5.par 33 1 --pin 5206", "talvenactl: row 33 holds no value\n"},
      {"par set v5.par 38 1 --pin 5206", "talvenactl: no parameter row 38 (rows 0..37)\n"},
      {"par set v5.par 6 nan --pin 5206", "Falsche Nummer\n"},
  };
  const std::string before = ReadFile(file);
  for (const Refused& c : refused) {
    r = Run(c.args);
    EXPECT_EQ(r.exit, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // None of the refused commands changed the file.
  EXPECT_EQ(ReadFile(file), before);

  // Level 100 (entry 1) may change a locked row.
  r = Run("par set v5.par 0 4321 --pin 730519");
  EXPECT_EQ(r.exit, 0) << r.err;
  out = Decoded(file);
  // The serial is kept big-endian in the first two bytes.
  EXPECT_EQ(out[0] * 256 + out[1], 4321);
}

TEST_F(Cli, ParConvertLiftsOneVersionAtATime) {
  ImageBytes image{};
  // An all-zero image with version '3' is V1, one step below the '4' of V2.
  image[1] = 7;
  image[255] = '3';
  Par("v1.par", image);
  Result r = Run("par convert v1.par -o v2.par --pin rovek");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "version: 0x34 (V2)\n");
  const ImageBytes v2 = Decoded(dir.File("v2.par"));
  EXPECT_EQ(v2[255], '4');
  EXPECT_EQ(v2[23], 4);
  EXPECT_EQ(v2[25], 3);

  // Without a PIN, convert is refused.
  r = Run("par convert v1.par -o x.par");
  EXPECT_EQ(r.exit, 1);
  Par("v3.par", DefaultParameterImage('5'));
  // A V3 file cannot be lifted, and no output file is created.
  r = Run("par convert v3.par -o x.par --pin rovek");
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, "Not supported\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.par")));
}

// The file commands called wrongly: exit 2 with the usage; their successes, failures and
// refused inputs are tested above.
TEST_F(Cli, UsageErrorsGiveExit2) {
  const std::string file = Par("v5.par", DefaultParameterImage('7'));
  const std::pair<std::string, std::string> cases[] = {
      {"sfr", "sfr needs decode or encode"},
      {"sfr decode", "sfr decode needs FILE.SFR"},
      {"sfr encode plain.txt", "sfr encode needs PLAIN and -o FILE.SFR"},
      {"par", "par needs show, dump, set, convert, export or import"},
      {"par show", "par show needs FILE.par"},
      {"par dump", "par dump needs FILE.par"},
      {"par set v5.par 3", "par set needs FILE.par ROW VALUE"},
      {"par convert v5.par", "par convert needs FILE.par and -o OUT.par"},
      {"par set v5.par 3 4 --pin", "--pin needs a value"},
  };
  // The check looks for the usage text anywhere in the error output, as the full usage follows it.
  for (const auto& [args, err] : cases) {
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 2) << args;
    EXPECT_NE(r.err.find(err), std::string::npos) << args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
  // None of the wrong calls touched the file.
  EXPECT_EQ(Decoded(file), DefaultParameterImage('7'));
}

}  // namespace
}  // namespace talvena::testing
