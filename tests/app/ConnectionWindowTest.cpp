// The main window's connection as a technician meets it: the port menu following plugged and
// pulled adapters, the typed port name, and the controller that goes away and comes back at
// the same path while the values it left are greyed. Real widgets and the window's own
// timer and notifiers; the simulator on a pseudo-terminal plays the controller.

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "app/TMainForm.h"
#include "app/Widgets.h"
#include "serial/PortWatcher.h"
#include "sim/ControllerSimulator.h"
#include "tests/support/FakeDeviceSource.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/TempDir.h"
#include "tests/support/WidgetTestSupport.h"

namespace talvena {
namespace {

namespace fs = std::filesystem;
using testing::RecordingUserInterface;

const std::string kBinDir = std::string(TALVENA_BIN_DIR) + "/";
// Waits that end as soon as what they wait for is there: generous, for a loaded machine.
constexpr int kGenerousMs = 20000;

class ConnectionWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApplication(); }

  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.Dir());
    link_ = dir_.File("controller");
  }
  void TearDown() override {
    form_.reset();
    if (sim_) sim_->Stop();
    fs::current_path(previous_);
  }

  // A simulator whose pseudo-terminal is linked at link_, as talvena-sim --link does it.
  void StartLinkedSim() {
    if (sim_) sim_->Stop();
    sim::SimOptions options;
    options.frameMs = 100;
    sim_ = std::make_unique<sim::ControllerSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    ::unlink(link_.c_str());
    ASSERT_EQ(::symlink(sim_->Path().c_str(), link_.c_str()), 0);
  }

  TMainForm& Start(const std::string& port) {
    std::ofstream(dir_.File("TALVENATERM.ini")) << "[COMM]\nPORT=" << port << "\n";
    form_ = std::make_unique<TMainForm>(QStringList{}, &ui_, kBinDir);
    return *form_;
  }

  // The port entries of the "Optionen" menu, the ticked one marked with '*'.
  static QStringList PortEntries(TMainForm& form) {
    QStringList out;
    for (QAction* a : form.Options1->actions()) {
      if (a->isSeparator()) break;
      out << (a->isChecked() ? "*" : "") + a->text();
    }
    return out;
  }
  static QAction* Entry(TMainForm& form, const QString& name) {
    for (QAction* a : form.Options1->actions())
      if (a->objectName() == name) return a;
    return nullptr;
  }
  static QString Status(TMainForm& form) { return form.SB[3]->text(); }
  // No lamp shows a colour.
  static bool Greyed(TMainForm& form) {
    for (int k = 0; k < 7; ++k) {
      const QColor c = form.lampShapes[k]->Color();
      if (c.red() != c.green() || c.green() != c.blue()) return false;
    }
    return true;
  }

  testing::TempDir dir_;
  fs::path previous_;
  std::string link_;
  RecordingUserInterface ui_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<sim::ControllerSimulator> sim_;
};

TEST_F(ConnectionWindowTest, ThePortMenuFollowsTheHardwareAndAlwaysHoldsThePortInUse) {
  // A made-up sysfs and /dev, so that the test plugs and pulls adapters itself.
  const fs::path root = dir_.Dir();
  fs::create_directories(root / "sys/devices/usb");
  fs::create_directories(root / "dev");
  auto plug = [&](const std::string& name) {
    fs::create_directories(root / ("sys/tty/" + name));
    fs::create_directory_symlink(root / "sys/devices/usb", root / ("sys/tty/" + name + "/device"));
    std::ofstream(root / ("dev/" + name)) << "";
  };
  plug("ttyS0");

  StartLinkedSim();
  TMainForm& form = Start(link_);
  auto owned = std::make_unique<testing::FakeDeviceSource>();
  testing::FakeDeviceSource* source = owned.get();
  form.WatchPorts(std::make_unique<PortWatcher>(
      std::move(owned), PortWatcherRoots{(root / "sys/tty").string(), (root / "dev").string()}));
  const QString link = QString::fromStdString(link_);
  // The link is no port of the list, but it is the one in use.
  EXPECT_EQ(PortEntries(form), QStringList({"ttyS0", "*" + link}));
  EXPECT_EQ(form.Options1->actions().back()->text(), "Andere Schnittstelle…");

  plug("ttyUSB97");
  source->Signal();
  EXPECT_TRUE(QTest::qWaitFor([&] { return PortEntries(form).size() == 3; }, kGenerousMs));
  EXPECT_EQ(PortEntries(form), QStringList({"ttyS0", "ttyUSB97", "*" + link}));
  fs::remove(root / "dev/ttyS0");  // pulled: the node goes first
  source->Signal();
  EXPECT_TRUE(QTest::qWaitFor([&] { return PortEntries(form).size() == 2; }, kGenerousMs));
  EXPECT_EQ(PortEntries(form), QStringList({"ttyUSB97", "*" + link}));

  // A port picked from the menu that will not open says why in a box; nothing is ticked.
  fs::remove(root / "dev/ttyUSB97");  // gone before the menu heard of it
  ui_.messages.clear();
  Entry(form, "ttyUSB97")->trigger();
  EXPECT_EQ(Status(form), "ttyUSB97 nicht vorhanden oder besetzt");
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].text.find("ttyUSB97"), std::string::npos) << ui_.messages[0].text;
  EXPECT_EQ(form.SB[3]->toolTip().toStdString(), ui_.messages[0].text.substr(1));
  EXPECT_EQ(PortEntries(form), QStringList({"ttyUSB97"}));

  // "Andere Schnittstelle…" takes a typed path; cancelling changes nothing.
  form.OtherPort1->trigger();
  EXPECT_EQ(ui_.inputPrompts.size(), 1u);
  EXPECT_EQ(PortEntries(form), QStringList({"ttyUSB97"}));
  ui_.inputAnswers.push_back("  " + link_ + " ");
  form.OtherPort1->trigger();
  EXPECT_EQ(Status(form), "Angeschlossen");
  EXPECT_EQ(form.SB[0]->text(), link);
  EXPECT_EQ(PortEntries(form), QStringList({"ttyUSB97", "*" + link}));
  form.close();
}

TEST_F(ConnectionWindowTest, TheControllerThatWentAwayIsWaitedForGreyedAndFoundAgain) {
  StartLinkedSim();
  TMainForm& form = Start(link_);
  form.show();
  // The window's own timer polls; the controller's first records arrive.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status(form) == "In Ordnung"; }, kGenerousMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.terminal().poll.recordsShown >= 2; }, kGenerousMs));
  const QString eventLine = form.ERRLabel->text();
  EXPECT_FALSE(eventLine.startsWith("Keine Daten seit"));
  auto greyed = [&form] { return Greyed(form); };
  ASSERT_FALSE(greyed()) << "the simulator's lamps include coloured ones";

  // Pulled: the wait shows, and the last values are greyed with the time since when. The
  // link goes with the pseudo-terminal, as when talvena-sim ends.
  sim_->Stop();
  ::unlink(link_.c_str());
  const QString waiting = QString::fromStdString("Getrennt – warte auf " + link_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status(form) == waiting; }, kGenerousMs))
      << Status(form).toStdString();
  EXPECT_TRUE(form.ERRLabel->text().startsWith("Keine Daten seit "))
      << form.ERRLabel->text().toStdString();
  EXPECT_TRUE(greyed());
  EXPECT_EQ(PortEntries(form).filter("*"), QStringList({"*" + QString::fromStdString(link_)}));

  // Plugged back at the same path: "In Ordnung" without a click, the values live again.
  StartLinkedSim();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status(form) == "In Ordnung"; }, kGenerousMs))
      << Status(form).toStdString();
  const int shown = form.terminal().poll.recordsShown;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form.terminal().poll.recordsShown > shown; }, kGenerousMs));
  EXPECT_FALSE(form.ERRLabel->text().startsWith("Keine Daten seit"));
  EXPECT_FALSE(greyed());
  EXPECT_TRUE(ui_.messages.empty());

  // Another port picked: what the page shows came from the one given up.
  ui_.inputAnswers.push_back(dir_.File("nothing"));
  form.OtherPort1->trigger();
  EXPECT_EQ(ui_.messages.size(), 1u);
  EXPECT_TRUE(greyed());
  EXPECT_TRUE(form.ERRLabel->text().startsWith("Keine Daten seit "));
  form.close();
}

// The controller falls silent while its port stays: the page greys once it is declared lost.
TEST_F(ConnectionWindowTest, ASilentControllerGreysThePageUntilItsNextRecord) {
  StartLinkedSim();
  TMainForm& form = Start(link_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.terminal().poll.recordsShown >= 2; }, kGenerousMs));
  ASSERT_FALSE(Greyed(form));

  sim_->SetSilent(true);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Status(form).contains("meldet sich nicht"); }, kGenerousMs));
  EXPECT_TRUE(Greyed(form));
  EXPECT_TRUE(form.ERRLabel->text().startsWith("Keine Daten seit "));

  sim_->SetSilent(false);
  const int shown = form.terminal().poll.recordsShown;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form.terminal().poll.recordsShown > shown; }, kGenerousMs));
  EXPECT_FALSE(Greyed(form));
  EXPECT_FALSE(form.ERRLabel->text().startsWith("Keine Daten seit"));
  form.close();
}

}  // namespace
}  // namespace talvena
