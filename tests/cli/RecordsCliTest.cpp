// talvenactl diff, history show, par export and par import, report-visit: run as the program
// beside the shipped definitions, in a working directory with a history of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/Texts.h"
#include "history/HistoryRecords.h"
#include "history/HistoryStore.h"
#include "params/DefaultImages.h"
#include "params/ParFile.h"
#include "params/ParameterImage.h"
#include "sim/ControllerSimulator.h"
#include "tests/params/ParamsTestSupport.h"

namespace talvena::testing {
namespace {

using history::SetKind;
using history::StoredSet;
using Result = ProgramResult;

// Runs the shipped talvenactl in a temporary working directory and checks its exit code, standard
// output and standard error for diff, history show, par export, par import and report-visit. The
// fixture's helpers build sets from the factory V5 image with chosen bytes changed. They write
// those sets as .par files, and store sets and events for serial 1234 straight into the database
// the program then reads. Most cases are tables of arguments and expected results, run in a loop
// so that each failure names its arguments. Stored times are offsets from kT0.
constexpr int64_t kT0 = 1797131045;  // 2026-12-13T03:04:05Z

// Error messages are checked with this, since standard error may carry more than the one message.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The factory V5 set with `changes` made and its check byte right.
ImageBytes SetWith(std::initializer_list<std::pair<int, uint8_t>> changes) {
  ParameterImage image;
  // Image version '7' is the code 0x37 that par import takes with --version, and the set the
  // messages call V5.
  image.bytes = DefaultParameterImage('7');
  image.imageVersion = '7';
  // Each pair is a byte address and its new value; two pairs on one address leave the later value.
  for (const auto& [address, value] : changes) image.bytes[static_cast<size_t>(address)] = value;
  // Recomputes the check byte after the changes, so the set passes BlockCheckValid.
  StoreBlockCheck(image);
  return image.bytes;
}

// Each test gets its own TempDir, which is both the program's working directory and the home of
// its history database, so no test sees another's files.
class RecordsCli : public ::testing::Test {
 protected:
  // In UTC, so that the visit's local days are the stored times' days.
  Result Run(const std::string& args) {
    // args goes into a shell command as it stands, so callers quote values with spaces themselves,
    // as the report's remark does.
    return RunInDirectory(dir_.Path(), "TZ=UTC '" + ShippedDirectory() + "talvenactl' " + args);
  }
  std::string Par(const std::string& name, const ImageBytes& image) {
    // The fixed seed makes the encoded file the same on every run; the name returned is relative
    // to the working directory Run starts the program in.
    const ParFileBytes bytes = EncodeParFile(image, SeededRandomBytes(3));
    WriteFile(dir_.File(name), bytes.data(), bytes.size());
    return name;
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.File(name), std::ios::binary) << text;
  }
  history::DatabaseLocation History() const {
    history::DatabaseLocation location;
    // The database the program opens in its working directory, as the history:ID cases show; what
    // is stored here is what the program reads.
    location.path = dir_ / "TALVENATERM.db";
    return location;
  }
  // Stores a set of serial 1234 and returns its ID.
  int64_t Store(SetKind kind, int64_t time, const ImageBytes& image,
                std::optional<history::WriteJournal> journal = std::nullopt) {
    StoredSet set;
    set.key = history::NewRecordKey();
    set.serial = 1234;
    set.versionCode = '7';
    set.revision = 17;
    set.kind = kind;
    set.time = time;
    set.user = 255;
    set.level = 5;
    set.host = "werkstatt-3";
    set.technician = "Petra Lindqvist";
    std::copy(image.begin(), image.end(), set.image.begin());
    set.checkOk = true;
    set.journal = std::move(journal);
    // The set is finished only once every field above is filled in.
    history::FinishSet(set);
    history::HistoryStore store(History());
    // A failed store marks the test failed but goes on, so the ID returned may then be 0.
    EXPECT_TRUE(store.Store(set).ok());
    // This asks for the latest set of serial 1234 rather than the ID of the one just stored, so
    // callers store each serial's sets in rising time, as the report test does.
    std::optional<StoredSet> latest;
    EXPECT_TRUE(store.LatestSetOf(1234, latest).ok());
    return latest ? latest->id : 0;
  }
  // Events belong to no set; the report shows their text, as "Parameters written" below proves.
  void StoreEvent(int64_t time, const std::string& text) {
    history::HistoryEvent event;
    event.key = history::NewRecordKey();
    event.time = time;
    event.serial = 1234;
    event.user = 255;
    event.level = 5;
    event.text = text;
    event.host = "werkstatt-3";
    event.technician = "Petra Lindqvist";
    history::HistoryStore store(History());
    EXPECT_TRUE(store.Store(event).ok());
  }

  TempDir dir_;
};

// diff exits as diff does: 0 for equal sets, 1 when rows differ, 2 when a set cannot be loaded or
// compared.
TEST_F(RecordsCli, DiffPrintsTheDifferingRowsThenStatisticsAndExitsLikeDiff) {
  Par("a.par", SetWith({}));
  // Row 14 from 80 to 90 A, five starts more.
  Par("b.par", SetWith({{16, 90}, {67, 5}}));
  // Version '6' is V4; a V4 set compared with a V5 one is refused.
  ImageBytes v4 = DefaultParameterImage('6');
  Par("v4.par", v4);
  // Stored as read from the controller: byte 255 is its memory's, the version the record's.
  const int64_t stored = Store(SetKind::AsLeft, kT0, SetWith({{16, 90}, {67, 5}, {255, 0}}));
  // Each differing row is row number, name, value in A and value in B, tab-separated; statistics
  // rows carry "-" as row number and follow the parameter rows.
  const std::string differing =
      "14\tMax. Entladestrom [A]\t80\t90\n"
      "-\tNummer der Starts\t0\t5\n";
  // The last case has the stored set differ from b.par only in byte 255, yet diff finds them equal
  // and exits 0.
  const struct {
    std::string args;
    int exit;
    std::string out;
  } cases[] = {
      {"diff a.par a.par", 0, ""},
      {"diff a.par b.par", 1, differing},
      {"diff a.par history:" + std::to_string(stored), 1, differing},
      {"diff history:" + std::to_string(stored) + " b.par", 0, ""},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
  }

  // Each failure exits 2 with nothing on standard output, and the message starts with the operand
  // that failed; for port:/nirgends only that prefix is checked.
  const std::pair<std::string, std::string> trouble[] = {
      {"diff a.par", "diff needs two sets A B (each FILE.par, history:ID or port:NAME)"},
      {"diff a.par fehlt.par", "fehlt.par: Datei \"fehlt.par\" kann nicht geöffnet werden"},
      {"diff a.par v4.par",
       "Die Parametersätze haben verschiedene Versionen (a.par: V5, v4.par: V4) und lassen "
       "sich nicht vergleichen."},
      {"diff a.par history:999", "history:999: Im Verlauf gibt es keinen Parametersatz 999."},
      {"diff a.par history:x", "history:x: 'x' is no set ID"},
      {"diff a.par port:/nirgends", "port:/nirgends: "},
  };
  for (const auto& [args, message] : trouble) {
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_TRUE(Contains(r.err, "talvenactl: " + message)) << args << "\n" << r.err;
  }
}

// port:NAME is read now, into scratch memory: the controller's set as it is, with a wrong check
// byte too, and nothing written.
TEST_F(RecordsCli, DiffReadsTheControllerNow) {
  // wrongCheck makes the simulator hold a set whose check byte does not match, which diff must
  // still read.
  sim::SimOptions options;
  options.wrongCheck = true;
  auto controller = std::make_unique<sim::ControllerSimulator>(options);
  ASSERT_TRUE(controller->Start());
  const std::string port = "port:" + controller->Path();
  // A copy of the simulator's memory, compared at the end to show that the two reads wrote
  // nothing.
  const auto before = controller->Memory();
  Par("b.par", SetWith({{16, 90}}));
  // b.par has row 14 at 90 and the simulator the factory 80, so the line reads 90 then 80; the
  // starts are the simulator's count against 0 from the file.
  Result r = Run("diff b.par " + port);
  EXPECT_EQ(r.exit, 1) << r.err;
  // The file holds no statistics; the controller's are read with its set.
  EXPECT_TRUE(
      r.out.starts_with("14\tMax. Entladestrom [A]\t90\t80\n"
                        "-\tNummer der Starts\t0\t1523\n"))
      << r.out;
  EXPECT_EQ(r.err, "");
  // Two reads of the same controller give the same set, wrong check byte and all, so diff finds no
  // difference.
  r = Run("diff " + port + " " + port);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(controller->Memory(), before);
  // Once the simulator is gone its port is too, so the read fails with exit 2; port.substr(5)
  // drops the "port:" prefix from the expected path.
  controller.reset();
  r = Run("diff b.par " + port);
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.ends_with("talvenactl: " + port + ": the controller on " + port.substr(5) +
                              " could not be read\n"))
      << r.err;
}

TEST_F(RecordsCli, HistoryShowPrintsAStoredSetAsParShowAndParExportDo) {
  const ImageBytes image = SetWith({{16, 90}});
  Par("b.par", image);
  const std::string id = std::to_string(Store(SetKind::AsFound, kT0, image));
  // history show without --format prints what par show prints; csv and json match par export of
  // the .par file holding the same image.
  const std::pair<std::string, std::string> same[] = {
      {"history show " + id, "par show b.par"},
      {"history show " + id + " --format text", "par show b.par"},
      {"history show " + id + " --format csv", "par export b.par --format csv"},
      {"history show " + id + " --format json", "par export b.par --format json"},
  };
  for (const auto& [shown, expected] : same) {
    const Result a = Run(shown);
    const Result b = Run(expected);
    EXPECT_EQ(a.exit, 0) << shown << ": " << a.err;
    EXPECT_EQ(b.exit, 0) << expected << ": " << b.err;
    EXPECT_EQ(a.out, b.out) << shown;
    EXPECT_FALSE(a.out.empty()) << shown;
  }
  const Result csv = Run("history show " + id + " --format csv");
  const std::vector<std::string> lines = SplitLines(csv.out);
  // A header line plus one line for each of rows 0..37 makes 39; CSV lines end in CR LF, so each
  // split line keeps its \r.
  ASSERT_EQ(lines.size(), 39u);
  EXPECT_EQ(lines[0], "row,name,value,unit,raw,min,max,locked\r");
  // Row 0 shows the serial the set was stored with; it is locked and spans the full 16-bit range.
  EXPECT_EQ(lines[1], "0,Seriennummer,1234,,1234,0,65535,true\r");
  EXPECT_EQ(lines[2], "1,Ladegerät,TAL-B*24V/17A,,2,0,64,false\r");
  EXPECT_EQ(lines[7], "6,Ladeschlussspannung je Zelle [V],4.15,V,1245,1.66667,8.33333,false\r");
  EXPECT_EQ(lines[15], "14,Max. Entladestrom [A],90,A,90,0,250,false\r");
  const Result json = Run("history show " + id + " --format json");
  EXPECT_TRUE(Contains(json.out,
                       "{\"row\": 14, \"name\": \"Max. Entladestrom [A]\", \"value\": \"90\", "
                       "\"unit\": \"A\", \"raw\": 90, \"min\": 0, \"max\": 250, \"locked\": "
                       "false},\n"))
      << json.out;

  // These refusals exit 1, unlike diff's 2, and no operand comes before the message.
  const std::pair<std::string, std::string> refused[] = {
      {"history show", "history show needs ID"},
      {"history show x", "'x' is no set ID"},
      {"history show 999", "no set 999 in the history"},
      {"history show " + id + " --format xml", "--format takes text, csv or json, not 'xml'"},
      {"par export b.par", "par export needs --format csv or json"},
      {"par export b.par --format text", "--format takes csv or json, not 'text'"},
      {"par export fehlt.par --format csv", "Datei \"fehlt.par\" kann nicht geöffnet werden"},
  };
  for (const auto& [args, message] : refused) {
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 1) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_TRUE(Contains(r.err, "talvenactl: " + message)) << args << "\n" << r.err;
  }
}

TEST_F(RecordsCli, ExportedRowsImportBackToTheSameSet) {
  Par("a.par", SetWith({{16, 90}, {2, 3}}));
  for (const std::string format : {"csv", "json"}) {
    // With -o the rows go to the file, leaving standard output empty.
    Result r = Run("par export a.par --format " + format + " -o rows." + format);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // From the rows alone, at level 100; the file's name tells the format.
    r = Run("par import rows." + format + " --version 0x37 --pin 730519 -o back.par");
    EXPECT_EQ(r.exit, 0) << format << ": " << r.err;
    EXPECT_EQ(r.out, "") << format;
    // diff compares the rows; the byte comparison below then checks the whole decoded image.
    r = Run("diff a.par back.par");
    EXPECT_EQ(r.exit, 0) << format << ": " << r.out << r.err;
    ImageBytes expected = SetWith({{16, 90}, {2, 3}});
    expected[kEditMarkByte] = 255;  // values were typed in
    EXPECT_EQ(DecodedParFile(dir_.File("back.par")), expected) << format;
  }
}

// Changes typed into an exported table of the factory set, imported at level 5 on that set.
TEST_F(RecordsCli, ImportTakesWhatTheGridTakesAndWritesOnlyAWholeSet) {
  // Every case starts from one exported table of the unchanged factory set.
  Par("a.par", SetWith({}));
  ASSERT_EQ(Run("par export a.par --format csv -o rows.csv").exit, 0);
  const std::string rows = ReadFile(dir_.File("rows.csv"));
  // Replaces only the first occurrence; a from not found in the table fails the test and leaves
  // the table as it was.
  auto with = [&rows](const std::string& from, const std::string& to) {
    std::string text = rows;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // These prefixes run up to the value column, so each with() changes only the value of its row.
  const std::string charger = "1,Ladegerät,TAL-B*24V/17A,";
  const std::string current = "14,Max. Entladestrom [A],80,";
  const std::string serial = "0,Seriennummer,1234,";
  // What import reports for the 48 V model: each row with the cell voltage given and the one it
  // was raised to.
  const std::string lowered =
      "10\tUnterspannung Warnung je Zelle [V]\t3.30\t3.33\n"
      "11\tUnterspannung Abschaltung je Zelle [V]\t3.00\t3.33\n";

  // Serial 1234 is stored as 0x04 0xD2 and 4321 as 0x10 0xE1 in bytes 0 and 1, high byte first.
  // 999 is above row 14's maximum of 250, so 250 is stored and the row is reported. A locked row
  // passes below level 100 as long as its value is unchanged.
  const struct {
    const char* what;
    std::string table;
    std::string pin;
    std::string out;                             // the values it had to limit
    std::vector<std::pair<int, uint8_t>> bytes;  // as stored in the set written
  } accepted[] = {
      {"a value", with(current, "14,Max. Entladestrom [A],95,"), "5206", "", {{16, 95}}},
      {"limited",
       with(current, "14,Max. Entladestrom [A],999,"),
       "5206",
       "14\tMax. Entladestrom [A]\t999\t250\n",
       {{16, 250}}},
      // The voltages per cell stay as the table gives them (half the raw values under the 48 V
      // model); two lie below its limits.
      {"charger model by name",
       with(charger, "1,Ladegerät,TAL-B 48V/9A,"),
       "5206",
       lowered,
       {{2, 3}, {9, 60}, {12, 50}, {13, 50}}},
      {"charger model by raw value",
       with(charger, "1,Ladegerät,3,"),
       "5206",
       lowered,
       {{2, 3}, {9, 60}, {12, 50}, {13, 50}}},
      {"a locked row as it stands", rows, "5206", "", {{0, 0x04}, {1, 0xD2}}},
      {"a locked row at level 100",
       with(serial, "0,Seriennummer,4321,"),
       "730519",
       "",
       {{0, 0x10}, {1, 0xE1}}},
  };
  for (const auto& c : accepted) {
    // Removed first, so that a file from the previous case cannot pass for this case's output.
    std::filesystem::remove(dir_.File("out.par"));
    Write("in.csv", c.table);
    const Result r =
        Run("par import in.csv --version 0x37 --pin " + c.pin + " --base a.par -o out.par");
    EXPECT_EQ(r.exit, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    const ImageBytes out = DecodedParFile(dir_.File("out.par"));
    for (const auto& [address, value] : c.bytes) EXPECT_EQ(out[address], value) << c.what;
    // Whatever was changed, the written set must carry a valid check byte.
    ParameterImage checked;
    checked.bytes = out;
    checked.imageVersion = '7';
    EXPECT_TRUE(BlockCheckValid(checked)) << c.what;
  }

  const struct {
    const char* what;
    std::string table;
    std::string options;
    std::string message;
  } refused[] = {
      {"another name", with(current, "14,Max. Ladestrom [A],80,"), "--pin 5206 --base a.par",
       "line 16, row 14: the name \"Max. Ladestrom [A]\" is not that of row 14"},
      {"no such row", rows + "38,Reserve,0,,0,0,0,false\r\n", "--pin 5206 --base a.par",
       "row 38: no parameter row (rows 0..37)"},
      {"no number", with(current, "14,Max. Entladestrom [A],viel,"), "--pin 5206 --base a.par",
       "line 16, row 14: \"viel\" is no number"},
      {"no charger model", with(charger, "1,Ladegerät,TAL-X,"), "--pin 5206 --base a.par",
       "line 3, row 1: \"TAL-X\" is no charger model"},
      {"a locked row below level 100", with(serial, "0,Seriennummer,4321,"),
       "--pin 5206 --base a.par",
       "line 2, row 0: the row is locked; changing it needs access level 100"},
      {"a row given twice", rows + "14,Max. Entladestrom [A],70,A,80,0,250,false\r\n",
       "--pin 5206 --base a.par", "row 14: given twice"},
      {"a row missing without a set to start from",
       with("14,Max. Entladestrom [A],80,A,80,0,250,false\r\n", ""), "--pin 730519",
       "row 14 (Max. Entladestrom [A]) is missing"},
      {"locked rows without a set to start from", rows, "--pin 5206",
       "below access level 100 the locked rows keep the values of the set given with --base"},
      {"no PIN", rows, "--base a.par", "par import needs --pin PIN"},
      {"a wrong PIN", rows, "--pin 1111 --base a.par",
       "par import needs a PIN of access level 5 or above"},
      {"a damaged table", "row;name;value\r\n", "--pin 5206",
       "in.csv: the header line has no column \"row\""},
  };
  for (const auto& c : refused) {
    // As above, so that a leftover file cannot hide a refused write.
    std::filesystem::remove(dir_.File("out.par"));
    Write("in.csv", c.table);
    const Result r = Run("par import in.csv --version 0x37 " + c.options + " -o out.par");
    EXPECT_EQ(r.exit, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.what << "\n" << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out.par"))) << c.what;
  }
  // A valid table, so each usage case fails on its options alone.
  Write("in.csv", rows);
  // 0x39 lies outside 0x33..0x37, and 0x36 is V4's code, which a V5 base does not match; the name
  // in.txt tells no format.
  const std::pair<std::string, std::string> usage[] = {
      {"par import in.csv --pin 5206 -o out.par", "par import needs --version 0x33..0x37"},
      {"par import in.csv --version 0x39 --pin 5206 -o out.par",
       "--version takes a version code 0x33..0x37, not '0x39'"},
      {"par import in.csv --version 0x37 --pin 5206", "par import needs -o FILE.par"},
      {"par import in.txt --version 0x37 --pin 5206 -o out.par", "the format of in.txt"},
      {"par import in.csv --version 0x36 --pin 5206 --base a.par -o out.par",
       "the set of a.par is of version V5, not V4"},
  };
  for (const auto& [args, message] : usage) {
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 1) << args;
    EXPECT_TRUE(Contains(r.err, message)) << args << "\n" << r.err;
  }
}

TEST_F(RecordsCli, TheReportOfAVisitNamesTheChangedRowsWithBothValues) {
  // The report is a PDF whose text is checked through pdftotext, so without that tool the test is
  // skipped.
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  // A day before, another visit; then read, change two rows, write.
  const int64_t before = Store(SetKind::AsFound, kT0 - 86400, SetWith({{16, 70}}));
  // The visit: the set as found, the set read before writing a minute later, and the set as left
  // with its write journal, each event a second after its set.
  const int64_t found = Store(SetKind::AsFound, kT0, SetWith({{67, 9}}));
  Store(SetKind::BeforeWrite, kT0 + 60, SetWith({{67, 9}}));
  // 0x46 is 70, so the charger current limit row changes to 70 A from the 60 A of the set as
  // found.
  const int64_t left =
      Store(SetKind::AsLeft, kT0 + 61, SetWith({{16, 90}, {21, 0x46}, {67, 9}}),
            history::WriteJournal{{{16, 90, 1, 90, true}, {21, 0x46, 2, 0x46, true}}, ""});
  StoreEvent(kT0 + 1, "Parameters read");
  StoreEvent(kT0 + 62, "Parameters written");

  // Without --from the report covers the day of the latest set; standard output names the file and
  // the visit's first and last day.
  Result r = Run("report-visit --serial 1234 --remark 'Lüfter getauscht' -o bericht.pdf");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "bericht.pdf\t2026-12-13\t2026-12-13\n");
  ASSERT_EQ(std::system(("pdftotext -layout -enc UTF-8 '" + dir_.File("bericht.pdf") + "' '" +
                         dir_.File("bericht.txt") + "'")
                            .c_str()),
            0);
  const std::string text = ReadFile(dir_.File("bericht.txt"));
  for (const std::string& part : std::vector<std::string>{
           "Servicebericht TAL-VENA 1234", "Lüfter getauscht", "Petra Lindqvist", "werkstatt-3",
           "history:" + std::to_string(found), "history:" + std::to_string(left), "80 A", "90 A",
           "Strombegrenzung Ladegerät [A]", "Nummer der Starts", "Parameters written",
           "Unterschrift", "Seite 1 von"})
    EXPECT_TRUE(Contains(text, part)) << part;
  // The rows changed, each with both values on its line.
  bool current = false, limit = false;
  // Each changed row must carry both its values on one line of the layout text, not merely
  // somewhere in the report.
  for (const std::string& line : SplitLines(text)) {
    current |=
        Contains(line, "Max. Entladestrom [A]") && Contains(line, "80 A") && Contains(line, "90 A");
    limit |= Contains(line, "Strombegrenzung Ladegerät [A]") && Contains(line, "60 A") &&
             Contains(line, "70 A");
  }
  EXPECT_TRUE(current) << text;
  EXPECT_TRUE(limit) << text;
  // The visit of the day before is not in it; no PIN of the definitions is.
  std::istringstream words(text);
  // Each word is cut at a comma, so that history:ID is compared whole and an ID that only starts
  // with the same digits is not taken for it.
  for (std::string word; words >> word;)
    EXPECT_NE(word.substr(0, word.find(',')), "history:" + std::to_string(before));
  for (const char* pin : {"730519", "5206"}) EXPECT_FALSE(Contains(text, pin)) << pin;

  // --from alone makes a one-day visit of that day, which holds only the earlier set.
  r = Run("report-visit --serial 1234 --from 2026-12-12 -o vorher.pdf");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "vorher.pdf\t2026-12-12\t2026-12-12\n");

  // These refusals exit 1 with exactly one line on standard error and leave no x.pdf; an
  // impossible day of the month is refused, not rolled over.
  const std::pair<std::string, std::string> refused[] = {
      {"report-visit -o x.pdf", "report-visit needs --serial N"},
      {"report-visit --serial 1234", "report-visit needs -o FILE.pdf"},
      {"report-visit --serial 99999 -o x.pdf", "'99999' is no serial number (0..65535)"},
      {"report-visit --serial 4321 -o x.pdf",
       "Im Verlauf gibt es keine Parametersätze des TAL-VENA 4321."},
      {"report-visit --serial 1234 --from 2026-02-31 -o x.pdf",
       "Ein Datum muss die Form JJJJ-MM-TT haben: \"2026-02-31\"."},
      {"report-visit --serial 1234 --from 2026-12-13 --to 2026-12-01 -o x.pdf",
       "Der Besuch endet (2026-12-01) vor seinem Anfang (2026-12-13)."},
      {"report-visit --serial 1234 --from 2026-11-01 -o x.pdf",
       "Vom 2026-11-01 gibt es im Verlauf keine Parametersätze des TAL-VENA 1234."},
      {"report-visit --serial 1234 --to 2026-12-13 -o x.pdf", "report-visit --to needs --from"},
  };
  for (const auto& [args, message] : refused) {
    r = Run(args);
    EXPECT_EQ(r.exit, 1) << args;
    EXPECT_EQ(r.err, "talvenactl: " + message + "\n") << args;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("x.pdf"))) << args;
  }
}

}  // namespace
}  // namespace talvena::testing
