// The port list of Linux: the tty class in sysfs.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "serial/Comm.h"

namespace talvena {

namespace fs = std::filesystem;

namespace {

// The 8250 driver registers a ttySn for every possible on-board UART; those without hardware
// behind them report UART type 0 (unknown).
bool IsPlaceholderUart(const fs::path& entry) {
  std::ifstream in(entry / "type");
  int type = -1;
  return in && (in >> type) && type == 0;
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (da && db) {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Compare the runs by value: strip leading zeros, then the longer run is larger.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

std::vector<std::string>& ListSerialPorts(std::vector<std::string>& list,
                                          const std::string& sysfsRoot) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(sysfsRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    std::error_code linkError;
    // Virtual terminals, ptys and the console have no device behind them.
    if (!fs::exists(entry / "device", linkError)) continue;
    if (IsPlaceholderUart(entry)) continue;
    found.push_back(entry.filename().string());
  }
  std::sort(found.begin(), found.end(), NaturalLess);
  list.insert(list.end(), found.begin(), found.end());
  return list;
}

}  // namespace talvena
