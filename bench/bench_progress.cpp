// The host's progress display under the importer's update rate: the cost of one status
// update on a terminal and in a log, where nearly every update changes nothing shown.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "host/HostProgress.h"

namespace {

void BM_ProgressUpdate(benchmark::State& state) {
  const bool terminal = state.range(0) != 0;
  int64_t now = 0;
  size_t bytes = 0;
  HostProgressDisplay display(
      terminal, 80, [&bytes](std::string_view text) { bytes += text.size(); }, [&now] { return now; });
  const std::string text = "Building polygon objects...";
  constexpr int64_t kUpdates = 100000;   // one stage of a large building
  int64_t i = 0;
  for (auto _ : state) {
    ++now;
    display.Show(text, static_cast<int32_t>(i * 100 / kUpdates));
    if (++i > kUpdates) i = 0;
  }
  benchmark::DoNotOptimize(bytes);
  state.SetLabel(terminal ? "terminal" : "log");
}
BENCHMARK(BM_ProgressUpdate)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
