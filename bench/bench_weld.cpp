// The optimise command's weld on a grid of quads that each carry their own four
// corners, as the polygon builder makes them: about a million points in, a
// quarter of them out.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/HostModeling.h"

namespace {

struct Grid {
  std::vector<HostVector> points;
  std::vector<HostCPolygon> polygons;
};

// side x side quads; jitter moves every corner copy by up to +-jitter per axis.
Grid MakeGrid(int side, double jitter) {
  Grid g;
  uint32_t seed = 7;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 2 * jitter;
  };
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int base = static_cast<int>(g.points.size());
      for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
        g.points.push_back({x + dx + noise(), y + dy + noise(), noise()});
      g.polygons.push_back({base, base + 1, base + 2, base + 3});
    }
  }
  return g;
}

void Weld(benchmark::State& state, double jitter, double tolerance) {
  const Grid grid = MakeGrid(static_cast<int>(state.range(0)), jitter);
  HostContainer* settings = HostContainerAlloc(0);
  HostContainerSetBool(settings, HOST_OPTIMIZE_POINTS, true);
  HostContainerSetBool(settings, HOST_OPTIMIZE_POLYGONS, true);
  HostContainerSetBool(settings, HOST_OPTIMIZE_UNUSEDPOINTS, true);
  HostContainerSetFloat(settings, HOST_OPTIMIZE_TOLERANCE, tolerance);
  HostPolygonObject* object = HostPolygonObjectAlloc(0, 0);
  HostModelingRecord* record = HostModelingRecordAlloc();
  record->object = object;
  record->settings = settings;
  for (auto _ : state) {
    state.PauseTiming();
    object->points = grid.points;
    object->polygons = grid.polygons;
    state.ResumeTiming();
    if (!HostRunModelingCommand(HOST_COMMAND_OPTIMIZE, record)) state.SkipWithError("the weld was refused");
    benchmark::DoNotOptimize(object->points.data());
  }
  state.counters["points"] = static_cast<double>(grid.points.size());
  state.counters["welded"] = static_cast<double>(object->points.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.points.size()));
  HostModelingRecordFree(record);
  HostNodeFree(object);
  HostContainerFree(settings);
}

void BM_WeldExact(benchmark::State& state) { Weld(state, 0.0, 0.0); }
void BM_WeldTolerance(benchmark::State& state) { Weld(state, 1e-4, 1e-3); }

}  // namespace

// 500 x 500 quads: a million corner points.
BENCHMARK(BM_WeldExact)->Arg(125)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeldTolerance)->Arg(125)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
