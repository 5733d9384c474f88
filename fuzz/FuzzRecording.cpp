// Fuzz target: recordings of the diagnostic records. Reads any bytes as a recording the way
// "Aufzeichnung öffnen…" does and charts what was accepted, and reads them as the simulator's
// replay does.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/ReplayFile.h"
#include "trends/TrendChartModel.h"
#include "trends/TrendCsv.h"
#include "trends/TrendView.h"

using namespace talvena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TrendChartModel model(64);
  const TrendCsvReadOutcome outcome = ReadTrendCsvText(text, [&model](TrendRecord&& r) {
    FormatTrendCsvLine(r);
    model.Add(r);
  });
  outcome.Message();
  TrendView view;
  view.ShowAll(model.FirstTime(), model.LastTime());
  for (int q = 0; q < kQuantityCount; ++q)
    model.Collect(static_cast<Quantity>(q), view.Start(), view.End(), 300);
  MakeTimeTicks(view.Start(), view.End(), 3600 * 1000);

  sim::ReplayFile file;
  sim::ParseReplayText(text, file, nullptr);
  return 0;
}
