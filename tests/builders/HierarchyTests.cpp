// The object hierarchy: which polygons end up in which object, under which Nulls and
// with which names, for every grouping mode; the objects and instances of the chosen
// groups; update imports that reuse earlier objects and leave protected parts alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BuildFixture.h"
#include "VEXAL_import_c4d_Hierarchy.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"

namespace {

namespace sw = scenewriter;

// Polygon k gets points of its own at x = 100 k, so the object it lands in tells
// which polygon it was and in which order it was gathered.
void AddPolygon(sw::Scene& s, int32_t shader, int32_t element, int32_t corners = 4) {
  const auto k = static_cast<double>(s.polygons.size());
  const auto first = static_cast<int32_t>(s.points.size());
  const double xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
  sw::Polygon p;
  p.shader = shader;
  p.element = element;
  for (int32_t i = 0; i < corners; ++i) {
    s.points.push_back({100.0 * k + xs[i], ys[i], 0});
    p.points.push_back(first + i);
  }
  s.polygons.push_back(p);
}

sw::Element Unplaced(const char* id, int32_t story, int32_t cls, int32_t layer) {
  sw::Element e;
  e.id = id;
  e.story = story;
  e.cls = cls;
  e.layer = layer;
  return e;
}

sw::Element Placed(const char* id, const char* name, int32_t layer, double x, bool mirrored) {
  sw::Element e = Unplaced(id, 0, 0, layer);
  e.placed = true;
  e.objectName = name;
  e.position = {x, 0, 0};
  e.refSize = {1, 1, 1};
  e.placedSize = {2, 2, 2};
  e.mirrored = mirrored;
  return e;
}

// Two stories, two classes, three layers (one unused), three materials (one unused),
// and polygons whose file order differs from their element order:
//   p0 W2 Brick, p1 W1 Brick, p2 W1 Glass, p3 S1 Brick (triangle), p4 W1 Brick.
// X0 has no polygons.
sw::Scene GroupScene() {
  sw::Scene s;
  s.shaders = {{"Brick"}, {"Glass"}, {"Wood"}};
  s.classes = {{0, "Wall"}, {0, "Slab"}};
  s.stories = {{0, "EG"}, {0, "OG"}};
  s.layers = {{"L1"}, {"L2"}, {"L3"}};
  s.elements = {Unplaced("W1", 0, 0, 0), Unplaced("W2", 1, 0, 1), Unplaced("S1", 0, 1, 1),
                Unplaced("X0", 1, 1, 0)};
  AddPolygon(s, 0, 1);
  AddPolygon(s, 0, 0);
  AddPolygon(s, 1, 0);
  AddPolygon(s, 0, 2, 3);
  AddPolygon(s, 0, 0);
  return s;
}

// One unplaced wall, a group of three chairs (the middle one without polygons but with
// a light, the last mirrored) and a group of two tables (the second mirrored).
sw::Scene InstanceScene() {
  sw::Scene s;
  s.shaders = {{"Brick"}};
  s.classes = {{0, "Furniture"}};
  s.stories = {{0, "EG"}};
  s.layers = {{"L1"}, {"Props"}};
  s.elements = {Unplaced("W1", 0, 0, 0),         Placed("C0", "Chair", 1, 1, false),
                Placed("C1", "Chair", 1, 2, false), Placed("C2", "Chair", 1, 3, true),
                Placed("T0", "Table", 1, 4, false), Placed("T1", "Table", 1, 5, true)};
  AddPolygon(s, 0, 0);
  AddPolygon(s, 0, 1);
  AddPolygon(s, 0, 3);
  AddPolygon(s, 0, 4);
  AddPolygon(s, 0, 5);
  sw::Light lamp;
  lamp.element = 2;
  lamp.name = "Lamp";
  s.lights = {lamp};
  return s;
}

// The scene polygons an object holds, in its polygon order.
std::vector<int32_t> PolygonsOf(HostObject* object) {
  std::vector<int32_t> out;
  if (!object || HostNodeGetType(object) != HOST_OBJECT_POLYGON) return out;
  const HostVector* points = HostPolygonObjectGetPoints(object);
  const HostCPolygon* polygons = HostPolygonObjectGetPolygons(object);
  for (int32_t i = 0; i < HostObjectGetTagDataCount(object, HOST_TAG_POLYGON); ++i)
    out.push_back(static_cast<int32_t>(points[polygons[i].a].x / 100.0));
  return out;
}

std::string LayerOf(const HostNode* node) {
  const HostNode* layer = HostNodeGetLayer(node);
  return layer ? HostNodeGetName(layer).Utf8() : std::string("-");
}

bool HasTag(HostObject* object, int32_t type) { return HostObjectGetTag(object, type, 0) != nullptr; }

// Options of one grouping mode. Everything else keeps its default.
struct Grouping {
  bool materialNulls = true, split = true, story = false, cls = false, layer = false, element = false;
  bool blanks = true;
  const char* separator = "::";
};

class HierarchyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    EnsurePluginTags();
    HostTestSetResourceString(13002, "Objects");
    HostTestSetResourceString(13003, "Instances");
    HostTestSetResourceString(13004, "Instance Bases");
  }

  void Load(const sw::Scene& scene) {
    f = MakeBuildFixture(scene);
    ASSERT_EQ(f->scene->result(), 0);
    // No UVW records in these scenes: the driver switches UVWs off then.
    f->options().useUvws = false;
  }

  void Apply(const Grouping& g) {
    ImportOptions& o = f->options();
    o.materialNulls = g.materialNulls;
    o.splitByMaterial = g.split;
    o.storyLevel = g.story;
    o.classLevel = g.cls;
    o.layerLevel = g.layer;
    o.elementLevel = g.element;
    o.blankAroundSeparator = g.blanks;
    o.separator = StringFromText(g.separator);
  }

  // Attrib, Memory and the index tables as the driver makes them; `chosen` names the
  // groups the chooser picked, with their kind. Without any, instances are off.
  void MakeTables(const std::vector<std::pair<std::string, int32_t>>& chosen = {}) {
    f->MakeBuilders();
    Memory& m = *f->memory;
    f->context.buildChosenGroups = !chosen.empty();
    if (f->context.buildChosenGroups) {
      ASSERT_EQ(m.CollectObjectGroups(), 0);
      std::vector<std::pair<int32_t, int32_t>> groupKinds;
      for (int32_t i = 0; i < static_cast<int32_t>(m.ObjectGroups().size()); ++i)
        for (const auto& [name, kind] : chosen)
          if (m.ObjectGroups()[i].name.Utf8() == name) groupKinds.emplace_back(i, kind);
      ChooseGroups(m, groupKinds);
      ASSERT_EQ(m.BuildInstanceGroups(), 0);
    }
    ASSERT_EQ(m.BuildHierarchyTables(), 0);
    h = std::make_unique<Hierarchy>(f->Context());
  }

  // The create-objects pass with the run state the driver sets around it.
  int32_t CreateObjects() {
    BuildContext& context = f->context;
    context.instancePass = true;
    context.materialPass = false;
    const int32_t result = h->CreateObjects();
    context.instancePass = false;
    return result;
  }

  HostObject* At(const std::vector<std::string>& path) { return FindByPath(f->root, path); }

  std::unique_ptr<BuildFixture> f;
  std::unique_ptr<Hierarchy> h;
};

// --- names and grouping -----------------------------------------------------------------------

struct GroupingCase {
  const char* what;
  Grouping grouping;
  const char* tree;
};

class GroupingModes : public HierarchyTest, public ::testing::WithParamInterface<GroupingCase> {};

TEST_P(GroupingModes, BuildTheTreeTheOptionsAskFor) {
  Load(GroupScene());
  Apply(GetParam().grouping);
  MakeTables();
  ASSERT_EQ(h->BuildHierarchy(), 0);
  EXPECT_EQ(MadeTree(f->root), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    Hierarchy, GroupingModes,
    ::testing::Values(
        // No Nulls: one object per material of each story and class, named story, class, material.
        GroupingCase{"StoryClassSplitWithoutNulls", {.materialNulls = false, .story = true, .cls = true},
                     "Root{EG :: Wall :: Brick,EG :: Wall :: Glass,EG :: Slab :: Brick,OG :: Wall :: Brick}"},
        GroupingCase{"JoinerWithoutBlanks", {.materialNulls = false, .story = true, .cls = true, .blanks = false},
                     "Root{EG::Wall::Brick,EG::Wall::Glass,EG::Slab::Brick,OG::Wall::Brick}"},
        GroupingCase{"OtherSeparator", {.materialNulls = false, .story = true, .cls = true, .blanks = false, .separator = "/"},
                     "Root{EG/Wall/Brick,EG/Wall/Glass,EG/Slab/Brick,OG/Wall/Brick}"},
        GroupingCase{"StoryLayerWithoutNulls", {.materialNulls = false, .split = false, .story = true, .layer = true},
                     "Root{EG :: L1,EG :: L2,OG :: L2}"},
        GroupingCase{"FlatOneObject", {.materialNulls = false, .split = false}, "Root{}"},
        GroupingCase{"FlatSplitPerMaterial", {.materialNulls = false}, "Root{Brick,Glass}"},
        // Group Nulls without material split: a story leaf is an object under the root.
        GroupingCase{"StoryOnlyWithNulls", {.split = false, .story = true}, "Root{EG,OG}"},
        GroupingCase{"ClassElementWithNulls", {.split = false, .cls = true, .element = true},
                     "Root{Wall{Wall :: W1,Wall :: W2},Slab{Slab :: S1}}"},
        GroupingCase{"MaterialOnly", {}, "Root{Brick{},Glass{}}"},
        GroupingCase{"MaterialStoryClass", {.story = true, .cls = true},
                     "Root{Brick{EG{Wall{EG :: Wall :: Brick},Slab{EG :: Slab :: Brick}},OG{Wall{OG :: Wall :: Brick}}},"
                     "Glass{EG{Wall{EG :: Wall :: Glass}}}}"},
        // Slab has Brick polygons in EG only: OG gets no Slab Null.
        GroupingCase{"MaterialStoryClassLayer", {.story = true, .cls = true, .layer = true},
                     "Root{Brick{EG{Wall{EG :: Wall :: L1 :: Brick},Slab{EG :: Slab :: L2 :: Brick}},"
                     "OG{Wall{OG :: Wall :: L2 :: Brick}}},Glass{EG{Wall{EG :: Wall :: L1 :: Glass}}}}"},
        GroupingCase{"MaterialLayerElement", {.layer = true, .element = true},
                     "Root{Brick{W1{L1 :: W1 :: Brick},W2{L2 :: W2 :: Brick},S1{L2 :: S1 :: Brick}},"
                     "Glass{W1{L1 :: W1 :: Glass}}}"}),
    [](const ::testing::TestParamInfo<GroupingCase>& info) { return std::string(info.param.what); });

TEST_F(HierarchyTest, GathersInElementOrderEachElementsListInFileOrder) {
  Load(GroupScene());
  Apply({.split = false, .story = true});   // one object per story, all materials
  MakeTables();
  ASSERT_EQ(h->BuildHierarchy(), 0);
  EXPECT_EQ(PolygonsOf(At({"EG"})), (std::vector<int32_t>{1, 2, 4, 3}));
  EXPECT_EQ(PolygonsOf(At({"OG"})), (std::vector<int32_t>{0}));
}

// Every element alone in its story, class and layer: each level below a story or class
// that gathers nothing there builds nothing, so the levels cost what the records hold
// instead of stories × classes × layers. A story's Null holds the one class Null of its
// element and no empty ones.
TEST_F(HierarchyTest, LevelsOfManyLoneRecordsBuildOnlyTheirOwnObjects) {
  constexpr int32_t kRecords = 256;
  sw::Scene s;
  s.shaders = {{"M"}};
  for (int32_t i = 0; i < kRecords; ++i) {
    const std::string n = std::to_string(i);
    s.stories.push_back({0, "s" + n});
    s.classes.push_back({0, "c" + n});
    s.layers.push_back({"l" + n});
    s.elements.push_back(Unplaced(("e" + n).c_str(), i, i, i));
    AddPolygon(s, 0, i, 3);
  }
  const struct {
    Grouping grouping;
    std::vector<std::string> (*path)(const std::string& n);
  } cases[] = {
      {{.materialNulls = false, .split = false, .story = true, .cls = true, .layer = true}, [](const std::string& n) {
         return std::vector<std::string>{"s" + n + " :: c" + n + " :: l" + n};
       }},
      {{.story = true, .cls = true, .layer = true}, [](const std::string& n) {
         return std::vector<std::string>{"M", "s" + n, "c" + n, "s" + n + " :: c" + n + " :: l" + n + " :: M"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grouping.materialNulls ? "material levels" : "plain levels");
    Load(s);
    Apply(c.grouping);
    MakeTables();
    ASSERT_EQ(h->BuildHierarchy(), 0);
    for (int32_t i : {0, 1, kRecords / 2, kRecords - 1}) {
      SCOPED_TRACE(i);
      EXPECT_EQ(PolygonsOf(At(c.path(std::to_string(i)))), (std::vector<int32_t>{i}));
    }
    int32_t objects = 0;
    for (HostNode* n = HostNodeGetFirstChild(f->root); n; n = HostNodeGetNext(n))
      objects += HostNodeGetType(n) == HOST_OBJECT_POLYGON ? 1 : 0;
    if (!c.grouping.materialNulls) {
      EXPECT_EQ(objects, kRecords);
    } else {
      int32_t classNulls = 0;
      for (HostNode* n = HostNodeGetFirstChild(At({"M", "s7"})); n; n = HostNodeGetNext(n)) ++classNulls;
      EXPECT_EQ(classNulls, 1);
    }
    h.reset();
  }
}

TEST_F(HierarchyTest, SplitObjectsHoldOnlyTheirMaterial) {
  Load(GroupScene());
  Apply({.materialNulls = false, .story = true, .cls = true});
  MakeTables();
  ASSERT_EQ(h->BuildHierarchy(), 0);
  EXPECT_EQ(PolygonsOf(At({"EG :: Wall :: Brick"})), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(PolygonsOf(At({"EG :: Wall :: Glass"})), (std::vector<int32_t>{2}));
  EXPECT_EQ(PolygonsOf(At({"EG :: Slab :: Brick"})), (std::vector<int32_t>{3}));
}

TEST_F(HierarchyTest, LayersGoToLayerObjectsAndElementNulls) {
  Load(GroupScene());
  Apply({.layer = true, .element = true});
  MakeTables();
  ASSERT_EQ(h->BuildHierarchy(), 0);
  EXPECT_EQ(LayerOf(At({"Brick", "W1"})), "L1");
  EXPECT_EQ(LayerOf(At({"Brick", "W1", "L1 :: W1 :: Brick"})), "L1");
  EXPECT_EQ(LayerOf(At({"Brick", "S1", "L2 :: S1 :: Brick"})), "L2");
  EXPECT_EQ(PolygonsOf(At({"Brick", "W1", "L1 :: W1 :: Brick"})), (std::vector<int32_t>{1, 4}));
}

TEST_F(HierarchyTest, MaterialSitsOnItsNullOrOnEveryObject) {
  for (int32_t placement : {0, 1}) {
    SCOPED_TRACE(placement);
    Load(GroupScene());
    Apply({.layer = true});
    f->options().materialPlacement = placement;
    MakeTables();
    ASSERT_EQ(h->BuildHierarchy(), 0);
    EXPECT_EQ(HasTag(At({"Brick"}), HOST_TAG_TEXTURE), placement == 0);
    EXPECT_EQ(HasTag(At({"Brick", "L1 :: Brick"}), HOST_TAG_TEXTURE), placement == 1);
    h.reset();
  }
}

TEST_F(HierarchyTest, MissingGroupNullEndsTheBuild) {
  Load(GroupScene());
  Apply({.story = true});
  MakeTables();
  HostTestFailNodeAllocAt(1);
  EXPECT_EQ(h->BuildHierarchy(), RESULT_GROUP_NULL_FAILED);
}

// --- objects and instances of the chosen groups ----------------------------------------------------

TEST_F(HierarchyTest, ChosenGroupsBecomeObjectsAndInstances) {
  Load(InstanceScene());
  Apply({.layer = true});
  MakeTables({{"Chair", kInstanceKindObjects}, {"Table", kInstanceKindInstances}});
  ASSERT_EQ(h->BuildHierarchy(), 0);
  ASSERT_EQ(CreateObjects(), 0);

  // The grouping levels leave the chosen elements out; positions run from last to first;
  // the chair without polygons still gets its element Null for its light.
  EXPECT_EQ(MadeTree(f->root),
            "Root{Brick{L1 :: Brick},"
            "Objects{Chair{Chair :: 2{Chair :: 2 :: Brick},Chair :: 1,Chair :: 0{Chair :: 0 :: Brick}}},"
            "Instances{Table{Table :: 1,Table :: 0}},Instance Bases{Table{Table :: Brick}}}");
  EXPECT_EQ(PolygonsOf(At({"Brick", "L1 :: Brick"})), (std::vector<int32_t>{0}));
  EXPECT_EQ(HostObjectGetTagDataCount(At({"Objects", "Chair", "Chair :: 2", "Chair :: 2 :: Brick"}), HOST_TAG_POLYGON), 1);

  // Objects of kind 1 are placed without mirroring, instances with it.
  EXPECT_DOUBLE_EQ(HostObjectGetScale(At({"Objects", "Chair", "Chair :: 2"})).x, 0.5);
  HostObject* base = At({"Instance Bases", "Table"});
  HostObject* mirrored = At({"Instances", "Table", "Table :: 1"});
  HostObject* plain = At({"Instances", "Table", "Table :: 0"});
  ASSERT_TRUE(base && mirrored && plain);
  EXPECT_DOUBLE_EQ(HostObjectGetScale(mirrored).x, -0.5);
  EXPECT_DOUBLE_EQ(HostObjectGetScale(plain).x, 0.5);
  EXPECT_DOUBLE_EQ(HostObjectGetPosition(mirrored).x, f->loader().elements[5].x);
  for (HostObject* instance : {mirrored, plain}) {
    EXPECT_EQ(HostNodeGetType(instance), HOST_OBJECT_INSTANCE);
    EXPECT_EQ(HostContainerGetLink(HostNodeGetDataContainer(instance), 1001), base);
    EXPECT_EQ(LayerOf(instance), "Props");
  }
  // The bases are hidden; the containers keep out of the Sorter's order.
  HostObject* bases = At({"Instance Bases"});
  EXPECT_EQ(HostObjectGetMode(bases, 0), HOST_MODE_OFF);
  EXPECT_EQ(HostObjectGetMode(bases, 1), HOST_MODE_OFF);
  for (const char* name : {"Objects", "Instances", "Instance Bases"}) {
    HostTag* sort = HostObjectGetTag(At({name}), SORT_TAG_ID, 0);
    ASSERT_TRUE(sort) << name;
    EXPECT_FALSE(HostContainerGetBool(HostNodeGetDataContainer(sort), SORTTAG_KEEP_ORDER, true)) << name;
  }

  const std::vector<std::string>& console = HostTestConsole();
  auto printed = [&](const std::string& line) {
    return std::find(console.begin(), console.end(), line) != console.end();
  };
  EXPECT_TRUE(printed("Object number: 1 | Instance number 1"));
  EXPECT_TRUE(printed("Create Object: Chair :: 2  Isbase: 0  Element index 3"));
  EXPECT_TRUE(printed("Create Object: Table  Isbase: 1  Element index 4"));
  EXPECT_TRUE(printed("Create Instace: Table :: 1"));
}

TEST_F(HierarchyTest, SingleObjectModePutsElementObjectsDirectlyInTheGroup) {
  Load(InstanceScene());
  Apply({.split = false, .layer = true});   // no split by material: one object per element, no element Null
  MakeTables({{"Chair", kInstanceKindObjects}});
  ASSERT_EQ(h->BuildHierarchy(), 0);
  ASSERT_EQ(CreateObjects(), 0);
  // The chair without polygons gets a Null from the polygon builder to hold its light.
  EXPECT_EQ(MadeTree(At({"Objects"})), "Objects{Chair{Chair :: 2,Chair :: 1,Chair :: 0}}");
  // Placed by the polygon builder from the element, without mirroring.
  EXPECT_DOUBLE_EQ(HostObjectGetScale(At({"Objects", "Chair", "Chair :: 2"})).x, 0.5);
}

TEST_F(HierarchyTest, EmptyContainerNameIsAnError) {
  Load(InstanceScene());
  Apply({.layer = true});
  MakeTables({{"Table", kInstanceKindInstances}});
  HostTestSetResourceString(13004, "");
  EXPECT_EQ(CreateObjects(), RESULT_RESOURCE_STRING_EMPTY);
}

// --- update imports ------------------------------------------------------------------------------

// What the clean-up of an update import leaves of an earlier import: its Nulls without
// their NewNullTags and its polygon objects emptied.
void ClearEarlierImport(HostNode* node) {
  for (HostNode* c = HostNodeGetFirstChild(node); c; c = HostNodeGetNext(c)) {
    auto* object = static_cast<HostObject*>(c);
    while (HostObjectRemoveTag(object, NEWNULL_TAG_ID, 0)) {
    }
    if (HostNodeGetType(c) == HOST_OBJECT_POLYGON) HostPolygonObjectSetCounts(object, 0, 0);
    ClearEarlierImport(c);
  }
}

TEST_F(HierarchyTest, UpdateReusesEarlierObjectsAndLeavesProtectedPartsAlone) {
  Load(GroupScene());
  Apply({.story = true});
  MakeTables();
  ASSERT_EQ(h->BuildHierarchy(), 0);
  ASSERT_EQ(MadeTree(f->root), "Root{Brick{EG{EG :: Brick},OG{OG :: Brick}},Glass{EG{EG :: Glass}}}");
  HostObject* brick = At({"Brick", "EG", "EG :: Brick"});
  ClearEarlierImport(f->root);
  // The user protected the Glass group and removed a part of it.
  HostObjectMakeTag(At({"Glass"}), UPDATE_TAG_ID, nullptr);
  HostNodeFree(At({"Glass", "EG"}));

  f->options().targetMode = kTargetUpdate;
  f->context.originMoved = true;
  f->context.origin = HostVector{5, 0, 0};
  f->context.previousOrigin = HostVector{2, 0, 0};
  h.reset();
  MakeTables();
  ASSERT_EQ(h->BuildHierarchy(), 0);

  EXPECT_EQ(MadeTree(f->root), "Root{Brick{EG{EG :: Brick},OG{OG :: Brick}},Glass}");
  EXPECT_EQ(At({"Brick", "EG", "EG :: Brick"}), brick);
  EXPECT_EQ(PolygonsOf(brick), (std::vector<int32_t>{1, 4, 3}));
  EXPECT_DOUBLE_EQ(HostObjectGetPosition(f->root).x, 3.0);
}

TEST_F(HierarchyTest, ProtectedInstanceGroupOnlyMovesItsBase) {
  Load(InstanceScene());
  Apply({.layer = true});
  MakeTables({{"Table", kInstanceKindInstances}});
  ASSERT_EQ(h->BuildHierarchy(), 0);
  ASSERT_EQ(CreateObjects(), 0);
  ClearEarlierImport(f->root);
  HostObjectMakeTag(At({"Instances", "Table"}), UPDATE_TAG_ID, nullptr);
  HostObject* instance = At({"Instances", "Table", "Table :: 0"});
  const HostVector placed = HostObjectGetPosition(instance);

  f->options().targetMode = kTargetUpdate;
  f->context.originMoved = true;
  f->context.originDelta = HostVector{0, 7, 0};
  h.reset();
  MakeTables({{"Table", kInstanceKindInstances}});
  ASSERT_EQ(CreateObjects(), 0);

  EXPECT_EQ(MadeTree(At({"Instances"})), "Instances{Table{Table :: 1,Table :: 0}}");
  EXPECT_DOUBLE_EQ(HostObjectGetPosition(instance).y, placed.y);
  EXPECT_DOUBLE_EQ(HostObjectGetPosition(At({"Instance Bases", "Table"})).y, 7.0);
}

}  // namespace
