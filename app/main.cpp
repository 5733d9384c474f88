// talvenaterm — service terminal for the TAL-VENA battery controller.

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/GermanTranslations.h"
#include "app/TAboutBox.h"
#include "app/TMainForm.h"
#include "app/UserWorkDir.h"
#include "core/Version.h"
#include "diag/TCapacity.h"

namespace {

// A start from the desktop menu works in ~/TALVENATERM. False when that cannot be had;
// the person has been told.
bool EnterUserWorkDir() {
  const std::string exeDir = QCoreApplication::applicationDirPath().toStdString() + "/";
  const talvena::UserWorkDir work =
      talvena::PrepareUserWorkDir(talvena::HomeDirectory(), talvena::TemplateDirectories(exeDir));
  if (work.ok && ::chdir(work.dir.c_str()) != 0) {
    QMessageBox::critical(nullptr, "",
                          QString::fromUtf8("\nDas Arbeitsverzeichnis %1 lässt sich nicht "
                                            "öffnen: %2")
                              .arg(QString::fromStdString(work.dir), std::strerror(errno)));
    return false;
  }
  if (!work.ok) {
    QMessageBox::critical(nullptr, "",
                          QString::fromUtf8("\nDas Arbeitsverzeichnis lässt sich nicht anlegen: %1")
                              .arg(QString::fromStdString(work.error)));
    return false;
  }
  for (const std::string& name : work.missing)
    std::fprintf(stderr, "talvenaterm: no template of %s beside the installed program\n",
                 name.c_str());
  if (!work.failed.empty()) {
    QString list;
    for (const std::string& line : work.failed) list += "\n" + QString::fromStdString(line);
    QMessageBox::warning(nullptr, "", QString::fromUtf8("\nNicht kopiert:%1").arg(list));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: needs no display, and "--version" alone is not taken for the name
  // of a parameter file.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", talvena::VersionLine("talvenaterm").c_str());
    return 0;
  }
  const bool desktopStart = argc >= 2 && std::strcmp(argv[1], talvena::kDesktopStartOption) == 0;
  QApplication app(argc, argv);
  // Qt adopts the person's locale for the C library; numbers in texts, files and formats of
  // this program are written with '.', so LC_NUMERIC stays "C". The person's separators are
  // asked for explicitly where measured values are shown.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("TALVENATERM");
  // The menu entry's name and icon, where the package installed them.
  QGuiApplication::setDesktopFileName("talvenaterm");
  QApplication::setWindowIcon(QIcon::fromTheme("talvenaterm"));
  if (!talvena::InstallGermanTranslations(app))
    std::fprintf(stderr,
                 "talvenaterm: Qt's German texts (qtbase_de.qm) are not installed; "
                 "the standard dialogs stay English\n");
  try {
    if (desktopStart && !EnterUserWorkDir()) return 1;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (desktopStart) arguments.removeFirst();
    talvena::TMainForm form(arguments);
    if (form.MainWindowClosed()) return 0;  // start-up failed and closed the window
    talvena::TAboutBox about(&form);
    talvena::TCapacity capacity;
    form.AttachAboutBox(&about);
    form.AttachCapacity(&capacity);
    form.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "TALVENATERM", QString::fromUtf8(e.what()));
    return 1;
  }
}
