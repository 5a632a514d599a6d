// The modelling commands the import runs on every polygon object, one at a time, on
// grids of quads about the size of the generated building's largest objects:
// - the optimise command's weld on quads that each carry their own four corners, as
//   the polygon builder makes them (a million points in, a quarter of them out),
//   exactly and within a tolerance over jittered copies;
// - align normals on such an object and on a welded one with every other row turned;
// - phong normals on a bent sheet and on a flat wall, where the polygons at a point
//   share their normal, and on shapes that crowd polygons onto one point: triangles
//   piled on one edge and a concave polygon fanned from its first corner (n and 4n,
//   so that the times show the growth), and normals crafted to lie on the phong
//   angle's border in bulk at one point (n and 4n);
// - untriangulate on quads and on the same grid split into triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tests/support/GroupingShapes.h"
#include "host/HostModeling.h"

namespace {

struct Mesh {
  std::vector<HostVector> points;
  std::vector<HostCPolygon> polygons;
};

struct GridShape {
  int side = 500;             // side x side quads
  bool ownCorners = false;    // every corner a point of its own
  bool turnRows = false;      // every other row wound the other way
  bool triangles = false;     // each quad split in two
  bool flat = false;          // a flat wall instead of a bent sheet
  double jitter = 0;          // each corner copy moved by up to +-jitter per axis
};

Mesh Grid(const GridShape& g) {
  Mesh m;
  uint32_t seed = 7;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 2 * g.jitter;
  };
  auto at = [&](int x, int y) {
    const double z = g.flat ? 0.0 : 0.3 * std::sin(x * 0.05) * std::cos(y * 0.07);
    return HostVector{x + noise(), y + noise(), z + noise()};
  };
  auto point = [&](int x, int y) {
    if (!g.ownCorners) return y * (g.side + 1) + x;
    m.points.push_back(at(x, y));
    return static_cast<int>(m.points.size()) - 1;
  };
  if (!g.ownCorners)
    for (int y = 0; y <= g.side; ++y)
      for (int x = 0; x <= g.side; ++x) m.points.push_back(at(x, y));
  for (int y = 0; y < g.side; ++y) {
    for (int x = 0; x < g.side; ++x) {
      const int a = point(x, y), b = point(x + 1, y), c = point(x + 1, y + 1), d = point(x, y + 1);
      const HostCPolygon q = g.turnRows && y % 2 ? HostCPolygon{a, d, c, b} : HostCPolygon{a, b, c, d};
      if (g.triangles) {
        m.polygons.push_back({q.a, q.b, q.c, q.c});
        m.polygons.push_back({q.a, q.c, q.d, q.d});
      } else {
        m.polygons.push_back(q);
      }
    }
  }
  return m;
}

// Runs the command on a fresh copy of the mesh per iteration (the copy is not timed).
void Run(benchmark::State& state, int32_t command, const Mesh& mesh, HostContainer* settings = nullptr,
         bool phong = false) {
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
  state.counters["points"] = static_cast<double>(mesh.points.size());
  state.counters["pointsAfter"] = static_cast<double>(object->points.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.polygons.size()));
  HostModelingRecordFree(record);
  HostNodeFree(object);
}

void Weld(benchmark::State& state, double jitter, double tolerance) {
  const Mesh mesh = Grid({.side = static_cast<int>(state.range(0)), .ownCorners = true, .flat = true, .jitter = jitter});
  HostContainer* settings = HostContainerAlloc(0);
  HostContainerSetFloat(settings, HOST_OPTIMIZE_TOLERANCE, tolerance);
  Run(state, HOST_COMMAND_OPTIMIZE, mesh, settings);
  HostContainerFree(settings);
}
void BM_WeldExact(benchmark::State& state) { Weld(state, 0.0, 0.0); }
void BM_WeldTolerance(benchmark::State& state) { Weld(state, 1e-4, 1e-3); }

void BM_AlignOwnCorners(benchmark::State& state) {
  Run(state, HOST_COMMAND_ALIGN_NORMALS, Grid({.ownCorners = true}));
}
void BM_AlignTurnedRows(benchmark::State& state) {
  Run(state, HOST_COMMAND_ALIGN_NORMALS, Grid({.turnRows = true}));
}

void BM_Phong(benchmark::State& state) { Run(state, HOST_COMMAND_PHONG_NORMALS, Grid({}), nullptr, true); }
void BM_PhongFlat(benchmark::State& state) {
  Run(state, HOST_COMMAND_PHONG_NORMALS, Grid({.flat = true}), nullptr, true);
}

// n triangles on the edge 0-1, their far corners turning once round it.
Mesh EdgeFan(int n) {
  Mesh m;
  m.points = {{0, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    m.points.push_back({std::cos(a), 0.5, std::sin(a)});
    m.polygons.push_back({0, 1, i + 2, i + 2});
  }
  return m;
}

// A flat comb of n corners fanned from its first corner, as the reader triangulates it.
Mesh FannedComb(int n) {
  Mesh m;
  for (int i = 0; i < n / 2; ++i) m.points.push_back({double(i), 0, 0});
  for (int i = n / 2 - 1; i >= 0; --i) m.points.push_back({i + 0.5, i % 2 ? 1.0 : 3.0, 0});
  for (int i = 2; i < static_cast<int>(m.points.size()); ++i) m.polygons.push_back({0, i - 1, i, i});
  return m;
}

// n triangles from point 0 to far corners scattered round it: normals in every
// direction, the hardest case for the tree of a crowded point (about n^(5/3)).
Mesh Urchin(int n) {
  Mesh m;
  m.points.push_back({0, 0, 0});
  uint32_t seed = 11;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / (1u << 24) - 0.5;
  };
  for (int i = 0; i < n; ++i) {
    const int first = static_cast<int>(m.points.size());
    m.points.push_back({noise(), noise(), noise()});
    m.points.push_back({noise(), noise(), noise()});
    m.polygons.push_back({0, first, first + 1, first + 1});
  }
  return m;
}

void BM_PhongUrchin(benchmark::State& state) {
  Run(state, HOST_COMMAND_PHONG_NORMALS, Urchin(static_cast<int>(state.range(0))), nullptr, true);
}
void BM_PhongCrowdedEdge(benchmark::State& state) {
  Run(state, HOST_COMMAND_PHONG_NORMALS, EdgeFan(static_cast<int>(state.range(0))), nullptr, true);
}
void BM_PhongFannedPolygon(benchmark::State& state) {
  Run(state, HOST_COMMAND_PHONG_NORMALS, FannedComb(static_cast<int>(state.range(0))), nullptr, true);
}

// n triangles whose normals lie within rounding of one normal and n whose normals lie
// within rounding of the phong angle (80 degrees, as Run sets it) from it.
Mesh OnTheBorder(int n, groupingshapes::Border shape) {
  const groupingshapes::Triangles t =
      groupingshapes::NormalsOnTheBorder(n, shape, std::cos(80.0 * M_PI / 180.0) - 1e-12);
  Mesh m;
  for (const auto& p : t.points) m.points.push_back({p[0], p[1], p[2]});
  for (const auto& c : t.triangles) m.polygons.push_back({c[0], c[1], c[2], c[2]});
  return m;
}
void BM_PhongBorderCluster(benchmark::State& state) {
  const Mesh mesh = OnTheBorder(static_cast<int>(state.range(0)), groupingshapes::Border::Cluster);
  Run(state, HOST_COMMAND_PHONG_NORMALS, mesh, nullptr, true);
}
void BM_PhongBorderRing(benchmark::State& state) {
  const Mesh mesh = OnTheBorder(static_cast<int>(state.range(0)), groupingshapes::Border::Ring);
  Run(state, HOST_COMMAND_PHONG_NORMALS, mesh, nullptr, true);
}

// Within 10 degrees, so that the halves of the bent quads join again.
void Untriangulate(benchmark::State& state, bool triangles) {
  HostContainer* settings = HostContainerAlloc(0);
  HostContainerSetFloat(settings, HOST_UNTRIANGULATE_ANGLE, 10.0 * M_PI / 180.0);
  Run(state, HOST_COMMAND_UNTRIANGULATE, Grid({.triangles = triangles}), settings);
  HostContainerFree(settings);
}
void BM_UntriangulateQuads(benchmark::State& state) { Untriangulate(state, false); }
void BM_UntriangulateTriangles(benchmark::State& state) { Untriangulate(state, true); }

}  // namespace

// 125 x 125 and 500 x 500 quads: 62,500 and a million corner points.
BENCHMARK(BM_WeldExact)->Arg(125)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeldTolerance)->Arg(125)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignOwnCorners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignTurnedRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Phong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhongFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhongCrowdedEdge)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhongFannedPolygon)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhongUrchin)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhongBorderCluster)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhongBorderRing)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UntriangulateQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UntriangulateTriangles)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
