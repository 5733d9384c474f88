// talvena-bench-trends: what charting and recording the diagnostic records cost.
//
// Ten modules report in turn, five records a second in all, on virtual time: each record is
// decoded, written to a recording and added to the chart, and the chart window (offscreen,
// 1280 x 800) draws. Figures:
//   - processor share of charting and recording at that rate, with a redraw and a paint of
//     the window for every record (goal: below 3 % of one core), and of recording alone;
//   - redraw time of the full window showing all of 8 hours (goal: below 30 ms);
//   - memory the chart holds after 8 hours (goal: below 50 MB more than without the chart).
// Prints figures only; it asserts nothing.
//
//   talvena-bench-trends [--quick] [--hours H] [--show]
// --quick runs one hour (for the test run), --show leaves the window open afterwards.

#include <malloc.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "trends/TTrendWindow.h"
#include "trends/TrendCsvWriter.h"

namespace {

using namespace talvena;

constexpr int kModules = 10;
constexpr int kPeriodMs = 200;  // five records a second in all
constexpr int64_t kStart = 1714521600000;

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Heap in use, the blocks the allocator maps for large vectors included.
double HeapMb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double RssMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// The body of record k: modules in turn, values that wander, now and then an event.
std::vector<uint8_t> Body(int64_t k) {
  const int s = static_cast<int>(k % kModules);
  const int64_t round = k / kModules;
  std::vector<uint8_t> b(16, 0);
  const bool event = (round / 600) % 7 == 3;
  b[0] = event ? 7 : 0;
  b[1] = event ? 2 : 0;
  b[2] = 0x19;
  b[3] = 185;
  b[4] = 3;
  b[5] = static_cast<uint8_t>((kModules << 4) | s);
  b[6] = s == kModules - 1 ? 64 : 2;
  b[7] = 0x0A;
  b[8] = static_cast<uint8_t>(185 + (round / 30 + s * 3) % 20 + (k % 4099 == 0 ? 50 : 0));
  b[9] = static_cast<uint8_t>((round * 7 + s) % 160);
  b[10] = static_cast<uint8_t>(s + 10);
  b[11] = static_cast<uint8_t>(round % 256);
  b[12] = static_cast<uint8_t>(70 + (round / 100) % 20);
  b[13] = static_cast<uint8_t>(60 + s);
  b[14] = 215;
  b[15] = 7;
  return b;
}

RecordSource Source() {
  RecordSource source;
  source.serial = 4711;
  source.revision = 25;
  source.voltageMultiplicator = 0.5;
  return source;
}

struct Run {
  TrendCsvWriter writer;
  TrendChartModel* model = nullptr;  // null: recording alone
  int64_t next = 0;

  // One record at its virtual time.
  void Step() {
    const int64_t t = kStart + next * kPeriodMs;
    const std::vector<uint8_t> body = Body(next);
    const TrendRecord record = MakeTrendRecord(t, Source(), body.data(), body.size());
    writer.Append(record, t - kStart);
    if (model) model->Add(record);
    ++next;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  double hours = 8;
  bool show = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      hours = 1;
    } else if (std::strcmp(argv[i], "--hours") == 0 && i + 1 < argc) {
      hours = std::max(0.1, std::atof(argv[++i]));
    } else if (std::strcmp(argv[i], "--show") == 0) {
      show = true;
    } else {
      std::fprintf(stderr, "usage: talvena-bench-trends [--quick] [--hours H] [--show]\n");
      return 2;
    }
  }
  if (!show && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  char scratch[] = "/tmp/talvena-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    std::fprintf(stderr, "talvena-bench-trends: no scratch directory\n");
    return 1;
  }
  const std::string dir = scratch;
  const int64_t records = static_cast<int64_t>(hours * 3600 * 1000 / kPeriodMs);
  std::printf("talvena-bench-trends: %.1f h on virtual time, %lld records from %d modules\n", hours,
              static_cast<long long>(records), kModules);

  // Recording alone, for the reference figures.
  double recordOnlyCpuPct = 0, recordOnlyHeap = 0;
  {
    const double heap0 = HeapMb();
    Run run;
    run.writer.Open(dir + "/alone.csv", 0);
    const double cpu0 = CpuMs();
    while (run.next < records) run.Step();
    run.writer.Close();
    recordOnlyCpuPct = (CpuMs() - cpu0) / (hours * 3600 * 1000) * 100;
    recordOnlyHeap = HeapMb() - heap0;
  }
  const auto fileMb = static_cast<double>(std::filesystem::file_size(dir + "/alone.csv")) / 1e6;

  // Recording and charting: fill the hours, with a redraw every simulated minute. The window
  // is painted into an image of its size, made beforehand so that it is not counted.
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  const double heapBefore = HeapMb();
  const double rssBefore = RssMb();
  TrendChartModel model;
  TTrendWindow window(&model);
  window.resize(1280, 800);
  window.show();
  QApplication::processEvents();
  Run run;
  run.model = &model;
  run.writer.Open(dir + "/chart.csv", 0);
  const double fillWall0 = WallMs();
  while (run.next < records) {
    run.Step();
    if (run.next % 300 == 0) window.Redraw();
  }
  window.Redraw();
  window.render(&image);
  const double fillWallS = (WallMs() - fillWall0) / 1000;
  const double heapAfter = HeapMb();
  const double rssAfter = RssMb();

  // Redraw of the whole recording: the lines gathered for the view, handed to the chart, and
  // the window painted.
  window.wholeButton->click();
  std::vector<double> redraws;
  for (int i = 0; i < 21; ++i) {
    const double t0 = WallMs();
    window.Redraw();
    window.render(&image);
    redraws.push_back(WallMs() - t0);
  }
  std::vector<double> followRedraws;
  window.ShowLive();
  for (int i = 0; i < 21; ++i) {
    const double t0 = WallMs();
    window.Redraw();
    window.render(&image);
    followRedraws.push_back(WallMs() - t0);
  }

  // Two more minutes at five records a second, each one decoded, recorded, charted, redrawn
  // and painted: the processor time against the two minutes.
  const int64_t liveRecords = 2 * 60 * 1000 / kPeriodMs;
  const double cpu0 = CpuMs();
  for (int64_t i = 0; i < liveRecords; ++i) {
    run.Step();
    window.Redraw();
    window.render(&image);
  }
  const double liveCpuPct = (CpuMs() - cpu0) / (2 * 60 * 1000.0) * 100;
  run.writer.Close();

  std::printf("  recording alone:           %6.3f %% of a core, heap %+.1f MB, file %.1f MB\n",
              recordOnlyCpuPct, recordOnlyHeap, fileMb);
  std::printf(
      "  charting + recording:      %6.3f %% of a core at 5 records/s, a redraw each "
      "(goal < 3 %%)\n",
      liveCpuPct);
  std::printf("  redraw, whole %.1f h:       %6.2f ms median, %.2f ms max (goal < 30 ms)\n", hours,
              Median(redraws), *std::max_element(redraws.begin(), redraws.end()));
  std::printf("  redraw, last 10 minutes:   %6.2f ms median, %.2f ms max\n", Median(followRedraws),
              *std::max_element(followRedraws.begin(), followRedraws.end()));
  std::printf(
      "  chart memory after %.1f h:  heap %+.1f MB, resident %+.1f MB, lines and markers "
      "%.1f MB (goal < 50 MB)\n",
      hours, heapAfter - heapBefore, rssAfter - rssBefore,
      static_cast<double>(model.MemoryBytes()) / (1024.0 * 1024.0));
  std::printf("  filling %.1f h took %.1f s of wall time\n", hours, fillWallS);

  std::filesystem::remove_all(dir);
  if (show) {
    window.wholeButton->click();
    return app.exec();
  }
  return 0;
}
