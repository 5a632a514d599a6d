// Imports whose cost is bounded by the file: shapes that crowd many polygons onto one
// point or one edge are built (weld, normals, phong) and optimised (untriangulate,
// optimise) at n and 4n, and the work of the host's modelling commands may grow
// with the file, n log n at most, never with the square of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "BuildFixture.h"
#include "GroupingShapes.h"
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

// The crafted border shapes at the test's phong angle, as a scene.
double BorderCos() { return std::cos(M_PI / 6) - 1e-12; }
Scene OnTheBorder(int n, groupingshapes::Border shape) {
  const groupingshapes::Triangles t = groupingshapes::NormalsOnTheBorder(n, shape, BorderCos());
  Scene s = OneMaterial();
  s.points = t.points;
  for (const auto& corners : t.triangles) {
    scenewriter::Polygon p;
    p.points = {corners[0], corners[1], corners[2]};
    s.polygons.push_back(p);
  }
  return s;
}
Scene BorderCluster(int n) { return OnTheBorder(n, groupingshapes::Border::Cluster); }
Scene BorderRing(int n) { return OnTheBorder(n, groupingshapes::Border::Ring); }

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
  Normals normals(&f->context);
  EXPECT_EQ(RunOptimise(normals, f->root, 1), RESULT_OK);
  EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_PHONG_NORMALS), 1);
  return {HostTestModelingSteps(), f->data.totalPolygons};
}

TEST(BoundedPhongTest, CrowdedPointsAndEdgesCostLinearTime) {
  struct Case {
    const char* name;
    Scene (*make)(int);
    int n;
  };
  // The crafted shapes from 4000 on: below that, a query at the crafted point still
  // opens fewer branches than it may, and the work per corner still grows towards
  // that bound (6 times from 2000 to 8000).
  const Case cases[] = {
      {"triangles on one edge", TrianglesOnOneEdge, 2000},
      {"one concave polygon", ConcavePolygon, 2000},
      {"normals on the angle's border, two clusters", BorderCluster, 4000},
      {"normals on the angle's border, a cluster and a ring", BorderRing, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.n;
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

// --- the phong command at a crafted point ----------------------------------------------

struct PolygonObjectDeleter {
  void operator()(HostPolygonObject* p) const { HostNodeFree(p); }
};

HostVector Minus(const HostVector& a, const HostVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const HostVector& a, const HostVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A triangle's unit normal as the command works it out.
HostVector TriangleNormal(const std::vector<HostVector>& points, const HostCPolygon& p) {
  const HostVector u = Minus(points[size_t(p.b)], points[size_t(p.a)]);
  const HostVector v = Minus(points[size_t(p.c)], points[size_t(p.a)]);
  const HostVector c{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const double len = std::sqrt(Dot(c, c));
  return {c.x / len, c.y / len, c.z / len};
}

// A polygon object of the triangles; the phong command on it at the test's angle; the
// normal tag that command leaves.
using PolygonObjectPtr = std::unique_ptr<HostPolygonObject, PolygonObjectDeleter>;
PolygonObjectPtr PolygonObjectOf(const groupingshapes::Triangles& t) {
  PolygonObjectPtr poly(HostPolygonObjectAlloc(0, 0));
  for (const auto& p : t.points) poly->points.push_back({p[0], p[1], p[2]});
  for (const auto& c : t.triangles) poly->polygons.push_back({c[0], c[1], c[2], c[2]});
  return poly;
}
bool RunPhong(HostPolygonObject* poly) {
  if (!HostObjectSetPhong(poly, true, true, M_PI / 6)) return false;
  HostModelingRecord* record = HostModelingRecordAlloc();
  record->object = poly;
  const bool ok = HostRunModelingCommand(HOST_COMMAND_PHONG_NORMALS, record);
  HostModelingRecordFree(record);
  return ok;
}
const HostNormalTag* NormalTag(HostPolygonObject* poly) {
  return static_cast<const HostNormalTag*>(HostObjectGetTag(poly, HOST_TAG_NORMAL, 0));
}

// Two clusters of normals, each within rounding of its own normal, at the phong angle
// from each other to within rounding: the exact test takes about half of the other
// cluster for each corner, by the last bits. Once the point is bounded, every corner
// takes all of them, the first corners visited as well as the last: one normal for the
// whole point.
TEST(BoundedPhongTest, BoundedPointDecidesEveryCornerByOneRule) {
  HostTestReset();
  const auto shape = groupingshapes::Border::Cluster;
  PolygonObjectPtr poly = PolygonObjectOf(groupingshapes::NormalsOnTheBorder(2000, shape, BorderCos(), 2.0));
  ASSERT_TRUE(RunPhong(poly.get()));
  const HostNormalTag* tag = NormalTag(poly.get());
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(tag->entries.size(), poly->polygons.size());
  HostVector sum;
  for (const HostCPolygon& p : poly->polygons) {
    const HostVector n = TriangleNormal(poly->points, p);
    sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
  }
  const double len = std::sqrt(Dot(sum, sum));
  const HostVector all{sum.x / len, sum.y / len, sum.z / len};
  int wrong = 0;
  for (size_t i = 0; i < tag->entries.size() && wrong < 3; ++i) {
    const HostVector& got = tag->entries[i].a;   // the corner at the crowded point
    if (std::fabs(got.x - all.x) + std::fabs(got.y - all.y) + std::fabs(got.z - all.z) > 1e-12) {
      ++wrong;
      ADD_FAILURE() << "polygon " << i;
    }
  }
  HostTestReset();
}

// Normals crafted on the border in bulk make a point spend its allowance; the corners
// worked out after that still get sensible normals (unit length, inside the angle
// round their own polygon's normal, one normal per polygon normal), and the corners of
// polygons that face elsewhere, away from every border, keep the exact sum in index
// order.
TEST(BoundedPhongTest, CraftedBorderNormalsStaySensible) {
  const double angle = M_PI / 6;
  constexpr int kElsewhere = 100;
  for (groupingshapes::Border shape : {groupingshapes::Border::Cluster, groupingshapes::Border::Ring}) {
    SCOPED_TRACE(shape == groupingshapes::Border::Ring ? "ring" : "cluster");
    HostTestReset();
    const groupingshapes::Triangles t = groupingshapes::NormalsOnTheBorder(2000, shape, BorderCos());
    PolygonObjectPtr poly = PolygonObjectOf(t);
    // Last, so that they are worked out once the point is bounded: triangles facing
    // every way, none of them near the border of another.
    for (int i = 0; i < kElsewhere; ++i) {
      const double turn = 2.399963 * i, rise = 1 - 2 * (i + 0.5) / kElsewhere;
      const double r = std::sqrt(1 - rise * rise);
      const HostVector far{r * std::cos(turn) + 0.1, rise, r * std::sin(turn)};
      const auto first = static_cast<int32_t>(poly->points.size());
      poly->points.push_back(far);
      poly->points.push_back({far.z, far.x, far.y});
      poly->polygons.push_back({0, first, first + 1, first + 1});
    }
    ASSERT_TRUE(RunPhong(poly.get()));
    const HostNormalTag* tag = NormalTag(poly.get());
    ASSERT_NE(tag, nullptr);
    const size_t count = poly->polygons.size();
    ASSERT_EQ(tag->entries.size(), count);

    std::vector<HostVector> own(count);
    for (size_t i = 0; i < count; ++i) own[i] = TriangleNormal(poly->points, poly->polygons[i]);
    std::map<std::tuple<double, double, double>, HostVector> byOwn;
    int wrong = 0;
    for (size_t i = 0; i < count && wrong < 3; ++i) {
      const HostVector& got = tag->entries[i].a;   // the corner at the crowded point
      const bool unit = std::fabs(Dot(got, got) - 1) < 1e-12;
      const bool inside = Dot(got, own[i]) >= std::cos(angle) - 1e-9;
      const auto [at, fresh] = byOwn.try_emplace({own[i].x, own[i].y, own[i].z}, got);
      const bool same = fresh || (at->second.x == got.x && at->second.y == got.y && at->second.z == got.z);
      if (!unit || !inside || !same) {
        ++wrong;
        ADD_FAILURE() << "polygon " << i << (unit ? "" : ": not unit") << (inside ? "" : ": outside the angle")
                      << (same ? "" : ": another normal for the same polygon normal");
      }
    }
    for (size_t i = count - kElsewhere; i < count; ++i) {
      HostVector sum;
      for (const HostVector& n : own) {
        const double d = Dot(own[i], n) - BorderCos();
        ASSERT_GT(std::fabs(d), 1e-9) << "polygon " << i << " lies near a border";
        if (d >= 0) sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
      }
      const double len = std::sqrt(Dot(sum, sum));
      const HostVector want{sum.x / len, sum.y / len, sum.z / len}, got = tag->entries[i].a;
      EXPECT_NEAR(got.x, want.x, 1e-12) << "polygon " << i;
      EXPECT_NEAR(got.y, want.y, 1e-12) << "polygon " << i;
      EXPECT_NEAR(got.z, want.z, 1e-12) << "polygon " << i;
    }
  }
  HostTestReset();
}

}  // namespace
