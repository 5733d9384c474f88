#pragma once
// Widget tests share one QApplication (offscreen platform, set by the test registration).

class QApplication;

namespace talvena::testing {

QApplication& EnsureApplication();

}  // namespace talvena::testing
