// The host's modelling commands: optimise (weld, degenerate polygons, unused
// points), untriangulate, align normals, phong normals, run counts and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/HostModeling.h"
#include "host/HostTest.h"

namespace {

struct NodeDeleter {
  void operator()(HostNode* n) const { HostNodeFree(n); }
};
using PolyPtr = std::unique_ptr<HostPolygonObject, NodeDeleter>;

PolyPtr MakePoly(std::vector<HostVector> points, std::vector<HostCPolygon> polygons) {
  PolyPtr p(HostPolygonObjectAlloc(0, 0));
  p->points = std::move(points);
  p->polygons = std::move(polygons);
  return p;
}

// A UVW entry whose corners say which polygon and corner they came from.
HostUvwStruct Marked(int polygon) {
  auto at = [&](int corner) { return HostVector{double(polygon), double(corner), 0}; };
  return HostUvwStruct{at(0), at(1), at(2), at(3)};
}

HostUvwTag* AddUvw(HostObject* object) {
  auto* tag = static_cast<HostUvwTag*>(HostObjectMakeTag(object, HOST_TAG_UVW, HostObjectGetLastTag(object)));
  for (size_t i = 0; i < static_cast<HostPolygonObject*>(object)->polygons.size(); ++i)
    tag->entries.push_back(Marked(static_cast<int>(i)));
  return tag;
}

struct OptimizeSettings {
  bool weld = true, polygons = true, unused = true;
  double tolerance = 0.0;
};

bool RunCommand(int32_t command, HostObject* object, HostContainer* settings = nullptr) {
  HostModelingRecord* record = HostModelingRecordAlloc();
  record->object = object;
  record->settings = settings;
  const bool ok = HostRunModelingCommand(command, record);
  HostModelingRecordFree(record);
  return ok;
}

bool Optimize(HostObject* object, const OptimizeSettings& s) {
  HostContainer c;
  HostContainerSetBool(&c, HOST_OPTIMIZE_POINTS, s.weld);
  HostContainerSetBool(&c, HOST_OPTIMIZE_POLYGONS, s.polygons);
  HostContainerSetBool(&c, HOST_OPTIMIZE_UNUSEDPOINTS, s.unused);
  HostContainerSetFloat(&c, HOST_OPTIMIZE_TOLERANCE, s.tolerance);
  return RunCommand(HOST_COMMAND_OPTIMIZE, object, &c);
}

bool Untriangulate(HostObject* object, double angle, bool convex) {
  HostContainer c;
  HostContainerSetBool(&c, HOST_UNTRIANGULATE_SELECTIONS, false);
  HostContainerSetBool(&c, HOST_UNTRIANGULATE_CONVEX, convex);
  HostContainerSetFloat(&c, HOST_UNTRIANGULATE_ANGLE, angle);
  return RunCommand(HOST_COMMAND_UNTRIANGULATE, object, &c);
}

std::string Text(const std::vector<HostCPolygon>& polygons) {
  std::string out;
  for (const HostCPolygon& p : polygons) {
    out += '(';
    for (int32_t corner : {p.a, p.b, p.c, p.d}) out.append(std::to_string(corner)).push_back(',');
    out.back() = ')';
  }
  return out;
}

// Which polygon and corner each corner of a UVW entry came from: "p.c p.c p.c p.c".
std::string Origin(const HostUvwStruct& e) {
  std::string out;
  for (const HostVector* v : {&e.a, &e.b, &e.c, &e.d}) {
    if (!out.empty()) out.push_back(' ');
    out.append(std::to_string(int(v->x))).append(".").append(std::to_string(int(v->y)));
  }
  return out;
}

// The z of a polygon's (unnormalised) normal, from its diagonals.
double NormalZ(const std::vector<HostVector>& points, const HostCPolygon& p) {
  const HostVector& a = points[static_cast<size_t>(p.a)];
  const HostVector& b = points[static_cast<size_t>(p.b)];
  const HostVector& c = points[static_cast<size_t>(p.c)];
  const HostVector& d = points[static_cast<size_t>(p.d)];
  return (c.x - a.x) * (d.y - b.y) - (c.y - a.y) * (d.x - b.x);
}

bool Near(const HostVector& a, const HostVector& b) {
  return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(a.z - b.z) < 1e-9;
}

class HostModelingTest : public ::testing::Test {
 protected:
  void SetUp() override { HostTestReset(); }
  void TearDown() override { HostTestReset(); }
};

// Two unit quads side by side, each with its own four corners (as the polygon
// builder makes them): points 1, 2 and 4, 7 coincide.
PolyPtr TwoQuads() {
  return MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}},
                  {{0, 1, 2, 3}, {4, 5, 6, 7}});
}

}  // namespace

// --- optimise -------------------------------------------------------------------------

TEST_F(HostModelingTest, WeldJoinsTwoQuadsSharingAnEdge) {
  PolyPtr poly = TwoQuads();
  HostUvwTag* uvw = AddUvw(poly.get());
  ASSERT_TRUE(Optimize(poly.get(), {}));
  ASSERT_EQ(poly->points.size(), 6u);
  EXPECT_EQ(Text(poly->polygons), "(0,1,2,3)(1,4,5,2)");
  const std::vector<HostVector> want{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(Near(poly->points[i], want[i])) << i;
  // No polygon changed its corners, so the UVWs are untouched.
  ASSERT_EQ(uvw->entries.size(), 2u);
  EXPECT_EQ(Origin(uvw->entries[1]), "1.0 1.1 1.2 1.3");
}

TEST_F(HostModelingTest, WeldToleranceIsInclusiveReachesNeighbourCellsAndJoinsTheLowestKeptPoint) {
  struct Case {
    const char* name;
    double tolerance;
    std::vector<HostVector> points;
    std::vector<size_t> kept;   // indices of the points that remain, in order
  };
  const double below1 = std::nextafter(1.0, 0.0);
  const Case cases[] = {
      {"exact: equal points join", 0.0, {{1, 2, 3}, {1, 2, 3}}, {0}},
      {"exact: one step apart stay", 0.0, {{1, 2, 3}, {1, 2, std::nextafter(3.0, 4.0)}}, {0, 1}},
      {"exact: -0 is 0", 0.0, {{0, 0, 0}, {-0.0, 0, -0.0}}, {0}},
      {"exact: NaN never joins", 0.0, {{NAN, 0, 0}, {NAN, 0, 0}}, {0, 1}},
      {"at the tolerance joins", 0.5, {{0, 0, 0}, {0.5, 0, 0}}, {0}},
      {"just past it stays", 0.5, {{0, 0, 0}, {std::nextafter(0.5, 1.0), 0, 0}}, {0, 1}},
      {"across a cell boundary", 1.0, {{below1, 0, 0}, {1.0, 0, 0}}, {0}},
      {"upper neighbour cell", 1.0, {{2.0, 0, 0}, {2.9, 0, 0}}, {0}},
      {"lower neighbour cell", 1.0, {{2.9, 5, 0}, {2.0, 5, 0}}, {0}},
      {"next cell but too far", 1.0, {{1.9, 0, 0}, {3.0, 0, 0}}, {0, 1}},
      {"diagonal neighbour cell", 1.0, {{-0.1, -0.1, -0.1}, {0.1, 0.1, 0.1}}, {0}},
      {"negative side cells", 0.25, {{-1.0, -2.0, -3.0}, {-1.2, -2.0, -3.0}}, {0}},
      {"3d distance, not per axis", 1.0, {{0, 0, 0}, {0.8, 0.8, 0}}, {0, 1}},
      // A welded point is no anchor: c is within reach of b only, and b is gone.
      {"chains do not grow", 1.0, {{0, 0, 0}, {0.6, 0, 0}, {1.2, 0, 0}}, {0, 2}},
      // c reaches both kept points and joins the lower index, not the nearer one.
      {"lowest index wins", 1.0, {{0, 0, 0}, {1.5, 0, 0}, {0.9, 0, 0}}, {0, 1}},
      {"tiny tolerance on large coordinates", 1e-300, {{1e10, 0, 0}, {1e10, 0, 0}, {1e10, 1e-290, 0}}, {0, 2}},
      {"huge tolerance joins everything", 1e300, {{-1e10, 0, 0}, {1e10, 5, 5}}, {0}},
      {"infinite coordinates stay apart", 1.0, {{INFINITY, 0, 0}, {INFINITY, 0, 0}}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolyPtr poly = MakePoly(c.points, {});
    ASSERT_TRUE(Optimize(poly.get(), {true, true, false, c.tolerance}));
    ASSERT_EQ(poly->points.size(), c.kept.size());
    for (size_t i = 0; i < c.kept.size(); ++i) {
      const HostVector& want = c.points[c.kept[i]];
      const HostVector& got = poly->points[i];
      EXPECT_TRUE((got.x == want.x || (std::isnan(got.x) && std::isnan(want.x))) && got.y == want.y && got.z == want.z) << i;
    }
  }
}

TEST_F(HostModelingTest, WeldWithinToleranceKeepsWhatTheGreedyWalkOverAllPointsKeeps) {
  // Clouds where many points lie near the tolerance of others, in cells beside theirs:
  // the weld must keep exactly the points that the plain walk keeps (each point joins
  // the lowest kept point within reach, else is kept), whichever cells it skips.
  struct Case {
    const char* name;
    double spread;   // the cloud's side, in tolerances
    int points;
  };
  const Case cases[] = {{"dense: most points join", 6.0, 3000}, {"sparse: most points stay", 60.0, 3000}};
  constexpr double tolerance = 0.37;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t seed = 99;
    auto coordinate = [&] {
      seed = seed * 1664525u + 1013904223u;
      return (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * c.spread * tolerance;
    };
    std::vector<HostVector> points(static_cast<size_t>(c.points));
    for (HostVector& p : points) p = {coordinate(), coordinate(), coordinate()};
    auto within = [&](const HostVector& a, const HostVector& b) {
      const double dx = (a.x - b.x) / tolerance, dy = (a.y - b.y) / tolerance, dz = (a.z - b.z) / tolerance;
      return dx * dx + dy * dy + dz * dz <= 1.0;
    };
    std::vector<size_t> kept;
    for (size_t i = 0; i < points.size(); ++i) {
      bool joins = false;
      for (size_t k : kept) joins = joins || within(points[i], points[k]);
      if (!joins) kept.push_back(i);
    }
    ASSERT_GT(kept.size(), 1u);
    ASSERT_LT(kept.size(), points.size());
    PolyPtr poly = MakePoly(points, {});
    ASSERT_TRUE(Optimize(poly.get(), {true, true, false, tolerance}));
    ASSERT_EQ(poly->points.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(Near(poly->points[i], points[kept[i]])) << i;
  }
}

TEST_F(HostModelingTest, UnusedPointsGoOnlyWhenAsked) {
  const std::vector<HostVector> points{{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {7, 7, 7}, {1, 1, 0}};
  PolyPtr kept = MakePoly(points, {{1, 2, 4, 4}});
  ASSERT_TRUE(Optimize(kept.get(), {true, true, false, 0.0}));
  EXPECT_EQ(kept->points.size(), 5u);
  EXPECT_EQ(Text(kept->polygons), "(1,2,4,4)");

  PolyPtr dropped = MakePoly(points, {{1, 2, 4, 4}});
  ASSERT_TRUE(Optimize(dropped.get(), {false, false, true, 0.0}));
  ASSERT_EQ(dropped->points.size(), 3u);
  EXPECT_EQ(Text(dropped->polygons), "(0,1,2,2)");
  EXPECT_TRUE(Near(dropped->points[2], {1, 1, 0}));
}

TEST_F(HostModelingTest, DegeneratePolygonsCollapseOrGoAndTheirTagsFollow) {
  // Points 0..3 distinct, 4 equals 1: after the weld polygon 1 has two equal corners.
  const std::vector<HostVector> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}};
  const std::vector<HostCPolygon> polygons{
      {0, 1, 2, 3},   // stays
      {0, 1, 4, 2},   // 1 and 4 weld: a quad with three distinct corners becomes a triangle
      {1, 4, 2, 2},   // a triangle with two equal corners: goes
      {0, 1, 0, 1},   // two distinct corners: goes
      {2, 0, 3, 0},   // a repeat that is not adjacent: three distinct corners
      {3, 2, 1, 1},   // a true triangle: stays as it is
  };
  PolyPtr poly = MakePoly(points, polygons);
  HostUvwTag* uvw = AddUvw(poly.get());
  auto* normals = static_cast<HostNormalTag*>(HostObjectMakeTag(poly.get(), HOST_TAG_NORMAL, uvw));
  normals->entries = uvw->entries;
  ASSERT_TRUE(Optimize(poly.get(), {}));
  EXPECT_EQ(Text(poly->polygons), "(0,1,2,3)(0,1,2,2)(2,0,3,3)(3,2,1,1)");
  ASSERT_EQ(uvw->entries.size(), 4u);
  EXPECT_EQ(Origin(uvw->entries[0]), "0.0 0.1 0.2 0.3");
  EXPECT_EQ(Origin(uvw->entries[1]), "1.0 1.1 1.3 1.3");
  EXPECT_EQ(Origin(uvw->entries[2]), "4.0 4.1 4.2 4.2");
  EXPECT_EQ(Origin(uvw->entries[3]), "5.0 5.1 5.2 5.3");
  ASSERT_EQ(normals->entries.size(), 4u);
  EXPECT_EQ(Origin(normals->entries[2]), "4.0 4.1 4.2 4.2");

  // Without 2078 the polygons keep their corners (welded, renumbered).
  PolyPtr keep = MakePoly(points, polygons);
  ASSERT_TRUE(Optimize(keep.get(), {true, false, true, 0.0}));
  EXPECT_EQ(Text(keep->polygons), "(0,1,2,3)(0,1,1,2)(1,1,2,2)(0,1,0,1)(2,0,3,0)(3,2,1,1)");
}

TEST_F(HostModelingTest, ShortTagsKeepTheEntriesTheyHave) {
  PolyPtr poly = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 1, 1}, {0, 1, 2, 2}, {2, 1, 0, 0}});
  HostUvwTag* uvw = AddUvw(poly.get());
  uvw->entries.resize(2);   // the last polygon has no entry
  ASSERT_TRUE(Optimize(poly.get(), {}));
  EXPECT_EQ(poly->polygons.size(), 2u);
  ASSERT_EQ(uvw->entries.size(), 1u);
  EXPECT_EQ(Origin(uvw->entries[0]), "1.0 1.1 1.2 1.3");
}

TEST_F(HostModelingTest, LargeGridWeldsToItsSharedCorners) {
  // 224 x 224 quads, each with its own four corners (200704 points), moved by a
  // jitter well inside the tolerance; the weld must leave 225 x 225 points.
  constexpr int n = 224;
  constexpr double tolerance = 1e-3;
  std::vector<HostVector> points;
  std::vector<HostCPolygon> polygons;
  uint32_t seed = 12345;
  auto jitter = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * tolerance * 0.4;
  };
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int base = static_cast<int>(points.size());
      for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
        points.push_back({x + dx + jitter(), y + dy + jitter(), jitter()});
      polygons.push_back({base, base + 1, base + 2, base + 3});
    }
  }
  PolyPtr poly = MakePoly(points, polygons);
  ASSERT_TRUE(Optimize(poly.get(), {true, true, true, tolerance}));
  ASSERT_EQ(poly->points.size(), size_t{(n + 1) * (n + 1)});
  ASSERT_EQ(poly->polygons.size(), size_t{n * n});
  // Every corner still sits where it was, and no two points share a grid place.
  std::set<std::pair<long, long>> places;
  for (const HostVector& p : poly->points) places.insert({std::lround(p.x), std::lround(p.y)});
  EXPECT_EQ(places.size(), poly->points.size());
  for (size_t i = 0; i < polygons.size(); ++i) {
    for (int k = 0; k < 4; ++k) {
      const int32_t before = k == 0 ? polygons[i].a : k == 1 ? polygons[i].b : k == 2 ? polygons[i].c : polygons[i].d;
      const int32_t after = k == 0 ? poly->polygons[i].a : k == 1 ? poly->polygons[i].b : k == 2 ? poly->polygons[i].c : poly->polygons[i].d;
      const HostVector& was = points[static_cast<size_t>(before)];
      const HostVector& now = poly->points[static_cast<size_t>(after)];
      ASSERT_LE(std::hypot(was.x - now.x, was.y - now.y, was.z - now.z), tolerance) << i;
    }
  }
}

// --- untriangulate ------------------------------------------------------------------------

TEST_F(HostModelingTest, UntriangulateJoinsCoplanarPairsIntoQuadsWithTheirUvws) {
  // A unit square cut along its diagonal, then a lone triangle.
  PolyPtr poly = MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 0}},
                          {{0, 1, 2, 2}, {0, 2, 3, 3}, {1, 4, 2, 2}});
  HostUvwTag* uvw = AddUvw(poly.get());
  ASSERT_TRUE(Untriangulate(poly.get(), 0.0, true));
  EXPECT_EQ(Text(poly->polygons), "(0,1,2,3)(1,4,2,2)");
  ASSERT_EQ(uvw->entries.size(), 2u);
  EXPECT_EQ(Origin(uvw->entries[0]), "0.0 0.1 0.2 1.2");
  EXPECT_EQ(Origin(uvw->entries[1]), "2.0 2.1 2.2 2.3");
}

TEST_F(HostModelingTest, UntriangulateRespectsAngleConvexityAndWinding) {
  struct Case {
    const char* name;
    std::vector<HostVector> points;
    std::vector<HostCPolygon> polygons;
    double angle;
    bool convex;
    size_t polygonsAfter;
  };
  const double quarter = std::acos(-1.0) / 2;
  // Folded about 55 degrees along the edge 0-2.
  const std::vector<HostVector> folded{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}};
  // A dart: the quad turns the wrong way at corner 2.
  const std::vector<HostVector> dart{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {3, 3.5, 0}};
  const Case cases[] = {
      {"fold beyond the angle", folded, {{0, 1, 2, 2}, {0, 2, 3, 3}}, 0.1, true, 2},
      {"fold within the angle", folded, {{0, 1, 2, 2}, {0, 2, 3, 3}}, quarter + 0.01, true, 1},
      {"concave kept apart", dart, {{0, 1, 2, 2}, {0, 2, 3, 3}}, quarter, true, 2},
      {"concave joined without 2121", dart, {{0, 1, 2, 2}, {0, 2, 3, 3}}, quarter, false, 1},
      {"opposite windings", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 2}, {0, 3, 2, 2}}, 4.0, false, 2},
      {"quads are left alone", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}, 4.0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolyPtr poly = MakePoly(c.points, c.polygons);
    ASSERT_TRUE(Untriangulate(poly.get(), c.angle, c.convex));
    EXPECT_EQ(poly->polygons.size(), c.polygonsAfter);
  }
}

// --- normals --------------------------------------------------------------------------------

TEST_F(HostModelingTest, AlignTurnsEachPartToItsFirstPolygonsWinding) {
  // Part one: a strip of three quads, the middle one and the last one turned.
  // Part two: a lone triangle, turned the other way, which stays as it is.
  PolyPtr poly = MakePoly({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0},
                           {9, 9, 0}, {8, 9, 0}, {9, 8, 0}},
                          {{0, 1, 5, 4}, {1, 5, 6, 2}, {2, 6, 7, 3}, {8, 9, 10, 10}});
  HostUvwTag* uvw = AddUvw(poly.get());
  auto* normals = static_cast<HostNormalTag*>(HostObjectMakeTag(poly.get(), HOST_TAG_NORMAL, uvw));
  normals->entries = uvw->entries;
  ASSERT_TRUE(RunCommand(HOST_COMMAND_ALIGN_NORMALS, poly.get()));
  EXPECT_EQ(Text(poly->polygons), "(0,1,5,4)(1,2,6,5)(2,3,7,6)(8,9,10,10)");
  for (size_t i = 0; i < 3; ++i) EXPECT_GT(NormalZ(poly->points, poly->polygons[i]), 0) << i;
  EXPECT_EQ(Origin(uvw->entries[1]), "1.0 1.3 1.2 1.1");
  EXPECT_EQ(Origin(uvw->entries[0]), "0.0 0.1 0.2 0.3");
  EXPECT_DOUBLE_EQ(normals->entries[1].b.x, -1.0);   // turned normals point the other way
  EXPECT_DOUBLE_EQ(normals->entries[0].b.x, 0.0);
}

// A hub shared by more edges than a point's usual handful: every other triangle of the
// fan is turned, and all of them end up with the first one's winding.
TEST_F(HostModelingTest, AlignReachesEveryTriangleOfAWideFan) {
  constexpr int kBlades = 24;
  std::vector<HostVector> points{{0, 0, 0}};
  for (int i = 0; i < kBlades; ++i)
    points.push_back({std::cos(2 * M_PI * i / kBlades), std::sin(2 * M_PI * i / kBlades), 0});
  std::vector<HostCPolygon> polygons;
  for (int i = 0; i < kBlades; ++i) {
    const int32_t a = 1 + i, b = 1 + (i + 1) % kBlades;
    polygons.push_back(i % 2 ? HostCPolygon{0, b, a, a} : HostCPolygon{0, a, b, b});
  }
  PolyPtr poly = MakePoly(points, polygons);
  ASSERT_TRUE(RunCommand(HOST_COMMAND_ALIGN_NORMALS, poly.get()));
  for (int i = 0; i < kBlades; ++i) EXPECT_GT(NormalZ(poly->points, poly->polygons[i]), 0) << i;
}

// A file can pile thousands of polygons on one edge; the edge walks stay linear (the
// test would take minutes if each polygon walked the whole pile again).
TEST_F(HostModelingTest, EdgesSharedByThousandsOfPolygonsStayCheap) {
  constexpr int kCopies = 40000;
  std::vector<HostCPolygon> polygons;
  for (int i = 0; i < kCopies; ++i) {
    polygons.push_back({0, 1, 2, 2});   // the same triangle again and again
    polygons.push_back({1, 0, 3, 3});   // its neighbour across the edge 0-1
  }
  PolyPtr poly = MakePoly({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 0}}, polygons);
  ASSERT_TRUE(RunCommand(HOST_COMMAND_ALIGN_NORMALS, poly.get()));
  HostContainer c;
  HostContainerSetFloat(&c, HOST_UNTRIANGULATE_ANGLE, 0.1);
  ASSERT_TRUE(RunCommand(HOST_COMMAND_UNTRIANGULATE, poly.get(), &c));
  EXPECT_LT(poly->polygons.size(), polygons.size());   // some pairs became quads
}

TEST_F(HostModelingTest, PhongNormalsSmoothWithinTheAngle) {
  // Two triangles folded 90 degrees along the edge 1-2 (x = 1).
  auto folded = [] {
    return MakePoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, -1}}, {{0, 1, 2, 2}, {1, 3, 2, 2}});
  };
  const double s = std::sqrt(0.5);
  struct Case {
    const char* name;
    bool limit;
    double angle;
    HostVector sharedCorner;   // polygon 0's normal at point 1
  };
  const Case cases[] = {
      {"no limit smooths all", false, 0.0, {s, 0, s}},
      {"within the limit", true, 1.6, {s, 0, s}},
      {"beyond the limit", true, 1.5, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolyPtr poly = folded();
    EXPECT_FALSE(RunCommand(HOST_COMMAND_PHONG_NORMALS, poly.get())) << "needs a phong tag";
    ASSERT_TRUE(HostObjectSetPhong(poly.get(), true, c.limit, c.angle));
    ASSERT_TRUE(RunCommand(HOST_COMMAND_PHONG_NORMALS, poly.get()));
    ASSERT_TRUE(RunCommand(HOST_COMMAND_PHONG_NORMALS, poly.get()));
    ASSERT_EQ(HostObjectGetTag(poly.get(), HOST_TAG_NORMAL, 1), nullptr) << "a second run reuses the tag";
    const auto* tag = static_cast<const HostNormalTag*>(HostObjectGetTag(poly.get(), HOST_TAG_NORMAL, 0));
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(tag->entries.size(), 2u);
    EXPECT_TRUE(Near(tag->entries[0].a, {0, 0, 1}));   // point 0 lies on polygon 0 only
    EXPECT_TRUE(Near(tag->entries[0].b, c.sharedCorner));
    EXPECT_TRUE(Near(tag->entries[0].d, tag->entries[0].c));
  }
}

// Phong worked out as its definition reads: per corner, the normals of the polygons at
// the point within the angle, summed in polygon and corner order.
std::vector<HostUvwStruct> PhongByDefinition(const HostPolygonObject& poly, double angle) {
  const double minCos = std::cos(angle) - 1e-12;
  auto normal = [&](const HostCPolygon& p) {
    auto at = [&](int32_t i) { return poly.points[static_cast<size_t>(i)]; };
    auto sub = [](HostVector a, HostVector b) { return HostVector{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto cross = [](HostVector a, HostVector b) {
      return HostVector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const HostVector c = p.c == p.d ? cross(sub(at(p.b), at(p.a)), sub(at(p.c), at(p.a)))
                                    : cross(sub(at(p.c), at(p.a)), sub(at(p.d), at(p.b)));
    const double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    return len > 0 ? HostVector{c.x / len, c.y / len, c.z / len} : HostVector{};
  };
  auto dot = [](HostVector a, HostVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  std::vector<HostVector> normals;
  for (const HostCPolygon& p : poly.polygons) normals.push_back(normal(p));
  std::vector<HostUvwStruct> out(poly.polygons.size());
  for (size_t i = 0; i < poly.polygons.size(); ++i) {
    const HostCPolygon& p = poly.polygons[i];
    const int32_t corners = p.c == p.d ? 3 : 4;
    const HostVector own = normals[i];
    HostVector* slot[4] = {&out[i].a, &out[i].b, &out[i].c, &out[i].d};
    for (int32_t k = 0; k < corners; ++k) {
      const int32_t point = k == 0 ? p.a : k == 1 ? p.b : k == 2 ? p.c : p.d;
      HostVector sum;
      for (size_t j = 0; j < poly.polygons.size(); ++j) {
        const HostCPolygon& q = poly.polygons[j];
        for (int32_t m = 0; m < (q.c == q.d ? 3 : 4); ++m) {
          const HostVector& n = normals[j];
          if ((m == 0 ? q.a : m == 1 ? q.b : m == 2 ? q.c : q.d) == point && !(dot(own, n) < minCos))
            sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
        }
      }
      const double len = std::sqrt(dot(sum, sum));
      *slot[k] = len > 0 ? HostVector{sum.x / len, sum.y / len, sum.z / len} : own;
    }
    if (corners == 3) out[i].d = out[i].c;
  }
  return out;
}

// k triangles around the edge 0-1 (the y axis), their far corners turning once round it.
PolyPtr EdgeFan(int k) {
  std::vector<HostVector> points{{0, 0, 0}, {0, 1, 0}};
  std::vector<HostCPolygon> polygons;
  for (int i = 0; i < k; ++i) {
    const double a = 2 * M_PI * i / k;
    points.push_back({std::cos(a), 0.5, std::sin(a)});
    polygons.push_back({0, 1, i + 2, i + 2});
  }
  return MakePoly(points, polygons);
}

// k triangles from point 0 to far corners scattered round it: normals all over the sphere.
PolyPtr Urchin(int k) {
  std::vector<HostVector> points{{0, 0, 0}};
  std::vector<HostCPolygon> polygons;
  uint32_t seed = 11;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / (1u << 24) - 0.5;
  };
  for (int i = 0; i < k; ++i) {
    const auto first = static_cast<int32_t>(points.size());
    points.push_back({noise(), noise(), noise()});
    points.push_back({noise(), noise(), noise()});
    polygons.push_back({0, first, first + 1, first + 1});
  }
  return MakePoly(points, polygons);
}

// A flat comb of k teeth fanned from its first corner, as the reader triangulates a
// concave polygon: triangles turned either way and collinear ones without a normal.
PolyPtr FannedComb(int k) {
  std::vector<HostVector> points;
  for (int i = 0; i < k; ++i) points.push_back({double(i), 0, 0});
  for (int i = k - 1; i >= 0; --i) points.push_back({i + 0.5, i % 2 ? 1.0 : 3.0, 0});
  std::vector<HostCPolygon> polygons;
  for (int i = 2; i < 2 * k; ++i) polygons.push_back({0, i - 1, i, i});
  return MakePoly(points, polygons);
}

TEST_F(HostModelingTest, PhongAtCrowdedPointsMatchesItsDefinition) {
  // Few polygons at a point are summed in index order, bit for bit; crowded points
  // with normals of every direction may differ in the last bits only.
  struct Case {
    const char* name;
    PolyPtr (*make)(int);
    int k;
    double angle;
    bool bitForBit;
  };
  const Case cases[] = {
      {"a small fan", EdgeFan, 60, 0.5, true},
      {"a crowded edge", EdgeFan, 700, 0.5, false},
      {"a crowded edge, wide angle", EdgeFan, 700, 2.5, false},
      {"an urchin", Urchin, 500, 0.5, false},
      {"a fanned comb", FannedComb, 400, 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolyPtr poly = c.make(c.k);
    ASSERT_TRUE(HostObjectSetPhong(poly.get(), true, true, c.angle));
    ASSERT_TRUE(RunCommand(HOST_COMMAND_PHONG_NORMALS, poly.get()));
    const auto* tag = static_cast<const HostNormalTag*>(HostObjectGetTag(poly.get(), HOST_TAG_NORMAL, 0));
    ASSERT_NE(tag, nullptr);
    const std::vector<HostUvwStruct> want = PhongByDefinition(*poly, c.angle);
    ASSERT_EQ(tag->entries.size(), want.size());
    int wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      const HostUvwStruct& got = tag->entries[i];
      const HostVector* g[4] = {&got.a, &got.b, &got.c, &got.d};
      const HostVector* w[4] = {&want[i].a, &want[i].b, &want[i].c, &want[i].d};
      for (int k = 0; k < 4; ++k) {
        const double tolerance = c.bitForBit ? 0.0 : 1e-12;
        const bool near = std::fabs(g[k]->x - w[k]->x) <= tolerance && std::fabs(g[k]->y - w[k]->y) <= tolerance &&
                          std::fabs(g[k]->z - w[k]->z) <= tolerance;
        if (!near && ++wrong <= 3) ADD_FAILURE() << "polygon " << i << " corner " << k;
      }
    }
  }
}

// --- running commands -----------------------------------------------------------------------

TEST_F(HostModelingTest, RefusalsLeaveTheObjectAsItWas) {
  PolyPtr bad = MakePoly({{0, 0, 0}, {0, 0, 0}}, {{0, 1, 2, 2}});
  for (int32_t command : {HOST_COMMAND_OPTIMIZE, HOST_COMMAND_UNTRIANGULATE, HOST_COMMAND_ALIGN_NORMALS}) {
    EXPECT_FALSE(RunCommand(command, bad.get())) << command;
    EXPECT_EQ(bad->points.size(), 2u);
  }
  std::unique_ptr<HostObject, NodeDeleter> null(HostObjectAlloc(HOST_OBJECT_NULL));
  EXPECT_FALSE(RunCommand(HOST_COMMAND_OPTIMIZE, null.get()));
  EXPECT_FALSE(RunCommand(HOST_COMMAND_OPTIMIZE, nullptr));
  PolyPtr poly = TwoQuads();
  EXPECT_FALSE(RunCommand(12345, poly.get()));
  EXPECT_FALSE(HostRunModelingCommand(HOST_COMMAND_OPTIMIZE, nullptr));
}

TEST_F(HostModelingTest, InjectedFailureHitsTheNthRunAndResetClearsCounts) {
  PolyPtr poly = TwoQuads();
  HostTestFailModelingCommandAt(HOST_COMMAND_OPTIMIZE, 2);
  EXPECT_TRUE(RunCommand(HOST_COMMAND_ALIGN_NORMALS, poly.get())) << "other commands do not count";
  EXPECT_TRUE(RunCommand(HOST_COMMAND_OPTIMIZE, poly.get()));
  PolyPtr fresh = TwoQuads();
  EXPECT_FALSE(Optimize(fresh.get(), {}));
  EXPECT_EQ(fresh->points.size(), 8u) << "a failed run changes nothing";
  EXPECT_TRUE(Optimize(fresh.get(), {}));
  EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_OPTIMIZE), 3);
  EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_ALIGN_NORMALS), 1);

  HostTestFailModelingCommandAt(HOST_COMMAND_OPTIMIZE, 1);
  HostTestReset();
  EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_OPTIMIZE), 0);
  EXPECT_TRUE(Optimize(fresh.get(), {})) << "the reset forgets the failure";
}
