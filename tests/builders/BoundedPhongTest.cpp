// Imports whose cost is bounded by the file: shapes that crowd many polygons onto one
// point or one edge are built (weld, normals, phong) and optimised (untriangulate,
// optimise) at n and 4n, and the work of the host's modelling commands may grow
// with the file, n log n at most, never with the square of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "BuildFixture.h"
#include "SceneWriter.h"
#include "VEXAL_import_c4d_Normals.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostModeling.h"
#include "host/HostTest.h"

namespace {

using scenewriter::Scene;

Scene OneMaterial() {
  Scene s;
  s.box = {-10, -10, -10, 10, 10, 10};
  s.shaders = {{"M0"}};
  s.classes = {{0, "C0"}};
  s.stories = {{0, "S0"}};
  s.layers = {{"L0"}};
  s.elements.resize(1);
  s.elements[0].id = "E0";
  return s;
}

// n triangles sharing the edge 0-1, their far corners turning once round it.
Scene TrianglesOnOneEdge(int n) {
  Scene s = OneMaterial();
  s.points = {{0, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    s.points.push_back({std::cos(a), 0.5, std::sin(a)});
    scenewriter::Polygon p;
    p.points = {0, 1, i + 2};
    s.polygons.push_back(p);
  }
  return s;
}

// One concave polygon of n corners: a comb of n / 2 teeth, which the reader fans
// from its first corner.
Scene ConcavePolygon(int n) {
  Scene s = OneMaterial();
  scenewriter::Polygon p;
  for (int i = 0; i < n / 2; ++i) s.points.push_back({double(i), 0, 0});
  for (int i = n / 2 - 1; i >= 0; --i) s.points.push_back({i + 0.5, 0, i % 2 ? 1.0 : 3.0});
  for (int i = 0; i < static_cast<int>(s.points.size()); ++i) p.points.push_back(i);
  s.polygons = {p};
  return s;
}

struct Work {
  int64_t steps = 0;     // normals, edge uses and partners the commands looked at
  int32_t polygons = 0;  // polygons the import built
};

// The whole build of the scene and the optimise pass, as an import runs them.
Work Import(const Scene& scene) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  EnsurePluginTags();
  auto f = MakeBuildFixture(scene);
  EXPECT_EQ(f->scene->result(), 0);
  ImportOptions& o = f->options();
  o.useUvws = false;
  o.phong = o.breakPhong = o.fileNormals = true;
  o.phongAngle = M_PI / 6;
  o.untriangulate = o.optimise = true;
  EXPECT_EQ(BuildImportTree(*f), RESULT_OK);
  Normals normals(&o);
  EXPECT_EQ(RunOptimise(normals, f->root, 1), RESULT_OK);
  EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_PHONG_NORMALS), 1);
  return {HostTestModelingSteps(), f->data.totalPolygons};
}

TEST(BoundedPhongTest, CrowdedPointsAndEdgesCostLinearTime) {
  struct Case {
    const char* name;
    Scene (*make)(int);
  };
  const Case cases[] = {
      {"triangles on one edge", TrianglesOnOneEdge},
      {"one concave polygon", ConcavePolygon},
  };
  constexpr int n = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Work small = Import(c.make(n));
    const Work large = Import(c.make(4 * n));
    EXPECT_GE(small.polygons, n - 2);
    EXPECT_GE(large.polygons, 4 * (n - 2));
    EXPECT_GE(small.steps, small.polygons) << "every polygon is looked at";
    // 4n costs 4 times n, a little more for n log n (4.6 here); the square, 16 times.
    EXPECT_LE(large.steps, 6 * small.steps) << "n: " << small.steps << ", 4n: " << large.steps;
  }
  HostTestReset();
}

}  // namespace
