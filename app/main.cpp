// talvenaterm — service terminal for the TAL-VENA battery controller.

#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/GermanTranslations.h"
#include "app/TAboutBox.h"
#include "app/TMainForm.h"
#include "core/Version.h"
#include "diag/TCapacity.h"

int main(int argc, char** argv) {
  // Before anything else: needs no display, and "--version" alone is not taken for the name
  // of a parameter file.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", talvena::VersionLine("talvenaterm").c_str());
    return 0;
  }
  QApplication app(argc, argv);
  // Qt adopts the person's locale for the C library; numbers in texts, files and formats of
  // this program are written with '.', so LC_NUMERIC stays "C". The person's separators are
  // asked for explicitly where measured values are shown.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("TALVENATERM");
  if (!talvena::InstallGermanTranslations(app))
    std::fprintf(stderr,
                 "talvenaterm: Qt's German texts (qtbase_de.qm) are not installed; "
                 "the standard dialogs stay English\n");
  try {
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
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
