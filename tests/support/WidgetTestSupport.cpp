#include "tests/support/WidgetTestSupport.h"

#include <QApplication>
#include <clocale>

// fontconfig keeps its configuration caches to the end of the process on purpose.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace talvena::testing {

QApplication& EnsureApplication() {
  static int argc = 1;
  static char name[] = "talvena_widget_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // as the programs do
    return a;
  }();
  return *app;
}

}  // namespace talvena::testing
