// The grouping levels cost what the file holds: on well-formed scenes of lone records
// (every element alone in its story, class, layer or material), four times the records
// make four times the objects, the records walked, the Escape polls of the polygon
// builder and the bytes taken from the host's allocator, however many combinations of
// records the file could name. Counts, not times: the benchmark shows the times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "BuildFixture.h"
#include "GroupingShapes.h"
#include "VEXAL_import_c4d_Hierarchy.h"
#include "host/HostData.h"

namespace {

using groupingshapes::Shape;

struct GroupingOptions {
  bool materialNulls = true, split = true, story = false, cls = false, layer = true, element = false;
};

// What one build of the index tables and the hierarchy took.
struct Cost {
  int64_t objects = 0;          // every node made below the root
  int64_t polygonObjects = 0;
  int64_t visited = 0;          // records the grouping levels walked
  int64_t polls = 0;            // Escape polls (one per object the polygon builder is asked for)
  int64_t peakBytes = 0;        // host allocator: peak above what was in use before
};

void CountBelow(const HostNode* node, Cost* cost) {
  for (const HostNode* c = HostNodeGetFirstChild(node); c; c = HostNodeGetNext(c)) {
    ++cost->objects;
    if (HostNodeGetType(c) == HOST_OBJECT_POLYGON) ++cost->polygonObjects;
    CountBelow(c, cost);
  }
}

int64_t Statistic(int32_t id) {
  HostContainer stats;
  HostGetMemoryStatistics(&stats);
  return HostContainerGetInt64(&stats, id, 0);
}

Cost BuildShape(Shape shape, int32_t n, const GroupingOptions& options) {
  Cost cost;
  HostTestReset();
  HostTestSetConsoleEcho(false);
  EnsurePluginTags();
  std::unique_ptr<BuildFixture> f = MakeBuildFixture(groupingshapes::MakeShape(shape, n));
  EXPECT_EQ(f->scene->result(), 0);
  ImportOptions& o = f->options();
  o.materialNulls = options.materialNulls;
  o.splitByMaterial = options.split;
  o.storyLevel = options.story;
  o.classLevel = options.cls;
  o.layerLevel = options.layer;
  o.elementLevel = options.element;
  o.useUvws = false;
  o.phong = false;
  f->context.buildChosenGroups = false;
  f->MakeBuilders();
  const int64_t inUse = Statistic(1);
  const int32_t polls = HostTestInputPolls();
  EXPECT_EQ(f->memory->BuildHierarchyTables(), 0);
  Hierarchy h(f->Context());
  EXPECT_EQ(h.BuildHierarchy(), 0);
  cost.peakBytes = std::max<int64_t>(0, Statistic(2) - inUse);
  cost.polls = HostTestInputPolls() - polls;
  cost.visited = h.VisitedGroups();
  CountBelow(f->root, &cost);
  return cost;
}

struct ShapeCase {
  const char* what;
  Shape shape;
  GroupingOptions options;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.what; }

class BoundedGrouping : public ::testing::TestWithParam<ShapeCase> {};

// Linear with room for the hash tables' steps: 4 n may cost at most 5 times n.
TEST_P(BoundedGrouping, FourTimesTheRecordsCostAtMostFiveTimesAsMuch) {
  constexpr int32_t n = 150;
  const ShapeCase& c = GetParam();
  const Cost small = BuildShape(c.shape, n, c.options);
  const Cost large = BuildShape(c.shape, 4 * n, c.options);
  // Every element's triangle lands in an object of its own.
  EXPECT_EQ(small.polygonObjects, n);
  EXPECT_EQ(large.polygonObjects, 4 * n);
  const struct {
    const char* what;
    int64_t small, large;
  } measures[] = {
      {"objects made", small.objects, large.objects},
      {"records walked", small.visited, large.visited},
      {"Escape polls", small.polls, large.polls},
      {"peak bytes", small.peakBytes, large.peakBytes},
  };
  for (const auto& m : measures)
    EXPECT_LE(m.large, 5 * std::max<int64_t>(m.small, 1)) << m.what << ": " << m.small << " at n, " << m.large
                                                          << " at 4 n";
}

INSTANTIATE_TEST_SUITE_P(
    Hierarchy, BoundedGrouping,
    ::testing::Values(
        // Material Nulls with the layer level: each material walks its own layers.
        ShapeCase{"LayersByMaterials", Shape::LayersByMaterials, {}},
        // Objects split per material at each layer leaf: only the leaf's own materials.
        ShapeCase{"LayersByMaterialsWithoutNulls", Shape::LayersByMaterials, {.materialNulls = false}},
        // Every level: the story and class tables by material, and every level's walk.
        ShapeCase{"EveryRecordAloneEveryLevel", Shape::EveryRecordAlone,
                  {.story = true, .cls = true, .element = true}},
        ShapeCase{"EveryRecordAloneEveryLevelWithoutNulls", Shape::EveryRecordAlone,
                  {.materialNulls = false, .story = true, .cls = true, .element = true}},
        // No class Null under a story that holds none of the class's polygons.
        ShapeCase{"StoriesByClasses", Shape::StoriesByClasses, {.story = true, .cls = true}},
        ShapeCase{"StoriesByClassesUnsplit", Shape::StoriesByClasses, {.split = false, .story = true, .cls = true}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.what); });

}  // namespace
