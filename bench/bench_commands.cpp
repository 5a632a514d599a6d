// The modelling commands the import runs on every polygon object, one at a time, on
// a bent grid of a quarter of a million quads (about the size of the generated
// building's largest objects): align normals on the builder's unwelded object and on
// a welded one with every other row turned, phong normals, and untriangulate on quads
// and on the same grid split into triangles. Phong normals also on a flat grid, where
// the polygons at a point share their normal, as on a building's walls.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/HostModeling.h"

namespace {

constexpr int kSide = 500;

struct Mesh {
  std::vector<HostVector> points;
  std::vector<HostCPolygon> polygons;
};

bool gFlat = false;   // a flat wall instead of a bent sheet

HostVector GridPoint(int x, int y) {
  return {double(x), double(y), gFlat ? 0.0 : 0.3 * std::sin(x * 0.05) * std::cos(y * 0.07)};
}

// side x side quads on shared points; `ownCorners` gives every corner a point of its
// own, as the polygon builder does; `turnRows` reverses every other row.
Mesh Grid(bool ownCorners, bool turnRows, bool triangles) {
  Mesh m;
  auto point = [&](int x, int y) {
    if (!ownCorners) return y * (kSide + 1) + x;
    m.points.push_back(GridPoint(x, y));
    return static_cast<int>(m.points.size()) - 1;
  };
  if (!ownCorners)
    for (int y = 0; y <= kSide; ++y)
      for (int x = 0; x <= kSide; ++x) m.points.push_back(GridPoint(x, y));
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int a = point(x, y), b = point(x + 1, y), c = point(x + 1, y + 1), d = point(x, y + 1);
      HostCPolygon q = turnRows && y % 2 ? HostCPolygon{a, d, c, b} : HostCPolygon{a, b, c, d};
      if (triangles) {
        m.polygons.push_back({q.a, q.b, q.c, q.c});
        m.polygons.push_back({q.a, q.c, q.d, q.d});
      } else {
        m.polygons.push_back(q);
      }
    }
  }
  return m;
}

void Run(benchmark::State& state, int32_t command, const Mesh& mesh, bool phong, HostContainer* settings = nullptr) {
  HostPolygonObject* object = HostPolygonObjectAlloc(0, 0);
  if (phong) HostObjectSetPhong(object, true, true, 80.0 * M_PI / 180.0);
  HostModelingRecord* record = HostModelingRecordAlloc();
  record->object = object;
  record->settings = settings;
  for (auto _ : state) {
    state.PauseTiming();
    object->points = mesh.points;
    object->polygons = mesh.polygons;
    state.ResumeTiming();
    if (!HostRunModelingCommand(command, record)) state.SkipWithError("the command was refused");
    benchmark::DoNotOptimize(object->polygons.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.polygons.size()));
  HostModelingRecordFree(record);
  HostNodeFree(object);
}

void BM_AlignOwnCorners(benchmark::State& state) {
  static const Mesh mesh = Grid(true, false, false);
  Run(state, HOST_COMMAND_ALIGN_NORMALS, mesh, false);
}
void BM_AlignTurnedRows(benchmark::State& state) {
  static const Mesh mesh = Grid(false, true, false);
  Run(state, HOST_COMMAND_ALIGN_NORMALS, mesh, false);
}
void BM_Phong(benchmark::State& state) {
  static const Mesh mesh = Grid(false, false, false);
  Run(state, HOST_COMMAND_PHONG_NORMALS, mesh, true);
}
void BM_PhongFlat(benchmark::State& state) {
  gFlat = true;
  const Mesh mesh = Grid(false, false, false);
  gFlat = false;
  Run(state, HOST_COMMAND_PHONG_NORMALS, mesh, true);
}
// Within 10 degrees, so that the halves of the bent quads join again.
void Untriangulate(benchmark::State& state, bool triangles) {
  const Mesh mesh = Grid(false, false, triangles);
  HostContainer* settings = HostContainerAlloc(0);
  HostContainerSetFloat(settings, HOST_UNTRIANGULATE_ANGLE, 10.0 * M_PI / 180.0);
  Run(state, HOST_COMMAND_UNTRIANGULATE, mesh, false, settings);
  HostContainerFree(settings);
}
void BM_UntriangulateQuads(benchmark::State& state) { Untriangulate(state, false); }
void BM_UntriangulateTriangles(benchmark::State& state) { Untriangulate(state, true); }

}  // namespace

BENCHMARK(BM_AlignOwnCorners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignTurnedRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Phong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhongFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UntriangulateQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UntriangulateTriangles)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
