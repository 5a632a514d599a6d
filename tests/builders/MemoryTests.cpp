// Index tables over a loaded scene: polygon lists per element and material, counts per
// story and class, object groups for the chooser and the instance groups after it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BuildFixture.h"
#include "SceneWriter.h"
#include "VEXAL_import_c4d_Memory.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"
#include "host/HostTest.h"

namespace {

using scenewriter::Scene;
using scenewriter::Element;

std::vector<int32_t> List(const int32_t* list, int32_t n) { return list ? std::vector<int32_t>(list, list + n) : std::vector<int32_t>{}; }

Element MakeElement(int32_t story, int32_t cls, const char* name = nullptr) {
  Element e;
  e.story = story;
  e.cls = cls;
  if (name) {
    e.placed = true;
    e.objectName = name;
    e.refSize = {1, 1, 1};
    e.placedSize = {1, 1, 1};
  }
  return e;
}

// Three materials (the last without polygons), two stories and classes, four elements
// (the third without polygons), five triangles.
Scene TableScene() {
  Scene s;
  s.shaders = {{"M0"}, {"M1"}, {"M2"}};
  s.classes = {{0, "C0"}, {0, "C1"}};
  s.stories = {{0, "S0"}, {0, "S1"}};
  s.layers = {{"L0"}};
  s.elements = {MakeElement(0, 0), MakeElement(1, 1), MakeElement(0, 1), MakeElement(1, 0)};
  s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  s.polygons = {{0, 0, {0, 1, 2}, {}}, {1, 1, {0, 1, 2}, {}}, {1, 0, {0, 1, 2}, {}}, {0, 3, {0, 1, 2}, {}},
                {1, 1, {0, 1, 2}, {}}};
  return s;
}

// Placed objects "Door", "door", "Door", "Chair" around two unplaced elements; lights of
// the chair, of no element and of an unplaced element.
Scene GroupScene() {
  Scene s;
  s.shaders = {{"M0"}};
  s.classes = {{0, "C0"}, {0, "C1"}};
  s.stories = {{0, "S0"}};
  s.layers = {{"L0"}};
  s.elements = {MakeElement(0, 1, "Door"), MakeElement(0, 0), MakeElement(0, 0, "door"),
                MakeElement(0, 0, "Door"), MakeElement(0, 0),   MakeElement(0, 1, "Chair")};
  s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int32_t e : {0, 0, 2, 3, 5, 4}) s.polygons.push_back({0, e, {0, 1, 2}, {}});
  scenewriter::Light chair, free, unplaced;
  chair.element = 5;
  chair.name = "Chair light";
  free.name = "Free light";
  unplaced.element = 4;
  unplaced.name = "Unplaced light";
  s.lights = {chair, free, unplaced};
  return s;
}

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    EnsurePluginTags();
    HostTestSetResourceString(13002, "Objects");
    HostTestSetResourceString(13004, "Instance Bases");
  }
  void Load(const Scene& s) {
    f = MakeBuildFixture(s);
    ASSERT_EQ(f->scene->result(), 0);
    f->MakeBuilders();
  }
  Memory& memory() { return *f->memory; }
  std::vector<std::string> GroupNames() {
    std::vector<std::string> names;
    for (const ObjectGroup& group : memory().ObjectGroups()) names.push_back(group.name.Utf8());
    return names;
  }
  // Appends a Null named `name` as the last child of `parent`.
  HostObject* AddNull(HostObject* parent, const char* name) {
    HostObject* null = HostObjectAlloc(HOST_OBJECT_NULL);
    HostNodeSetName(null, StringFromText(name));
    HostNode* last = HostNodeGetFirstChild(parent);
    while (last && HostNodeGetNext(last)) last = HostNodeGetNext(last);
    HostDocumentInsertObject(f->doc, null, parent, static_cast<HostObject*>(last), false, true);
    return null;
  }
  std::unique_ptr<BuildFixture> f;
};

TEST_F(MemoryTest, PolygonListsFollowFileOrderAndSkipEmptyRecords) {
  Load(TableScene());
  Memory& m = memory();
  ASSERT_EQ(m.BuildElementPolygons(), 0);
  ASSERT_EQ(m.BuildShaderPolygons(), 0);
  EXPECT_EQ(List(m.ElementPolygons(0), 2), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(List(m.ElementPolygons(1), 2), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(m.ElementPolygons(2), nullptr);
  EXPECT_EQ(List(m.ElementPolygons(3), 1), (std::vector<int32_t>{3}));
  EXPECT_EQ(List(m.ShaderPolygons(0), 2), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(List(m.ShaderPolygons(1), 3), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(m.ShaderPolygons(2), nullptr);
}

// Every (group, material) look-up as a full table would answer it, and per material
// only the groups that hold its polygons, ascending: M2 has none, class C1 no M0.
TEST_F(MemoryTest, StoryAndClassCountsAreByMaterial) {
  Load(TableScene());
  Memory& m = memory();
  ASSERT_EQ(m.BuildStoryShaderCounts(), 0);
  ASSERT_EQ(m.BuildClassShaderCounts(), 0);
  const struct {
    const MaterialGroupCounts& table;
    std::vector<std::vector<int32_t>> counts;   // [group][material]
  } cases[] = {
      {m.StoryShaderCounts(), {{1, 1, 0}, {1, 2, 0}}},
      {m.ClassShaderCounts(), {{2, 1, 0}, {0, 2, 0}}},
  };
  for (const auto& c : cases) {
    int32_t pairs = 0;
    for (int32_t material = 0; material < 3; ++material) {
      std::vector<int32_t> groups;
      for (int32_t group = 0; group < 2; ++group) {
        EXPECT_EQ(c.table.Count(group, material), c.counts[group][material]) << group << ", " << material;
        if (c.counts[group][material] > 0) groups.push_back(group);
      }
      const auto listed = c.table.Groups(material);
      EXPECT_EQ(std::vector<int32_t>(listed.begin(), listed.end()), groups) << material;
      pairs += static_cast<int32_t>(groups.size());
    }
    EXPECT_EQ(c.table.PairCount(), pairs);
  }
}

TEST_F(MemoryTest, GatheredListIsReplacedAndFreed) {
  Load(TableScene());
  Memory& m = memory();
  ASSERT_EQ(m.AllocIntList(5), 0);
  for (int32_t p = 0; p < 5; ++p) m.AppendToIntList(10 + p);
  // The polygon builder reads the whole list, or the run of it that one object takes.
  EXPECT_EQ(std::vector<int32_t>(m.IntListRange().begin(), m.IntListRange().end()),
            (std::vector<int32_t>{10, 11, 12, 13, 14}));
  m.SetIntListRange(1, 3);
  EXPECT_EQ(std::vector<int32_t>(m.IntListRange().begin(), m.IntListRange().end()), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(m.IntListCount(), 5);
  ASSERT_EQ(m.AllocIntList(0), 0);
  EXPECT_TRUE(m.IntListRange().empty());
  EXPECT_EQ(m.IntList().data(), nullptr);
  EXPECT_EQ(m.IntListCount(), 0);
  ASSERT_EQ(m.AllocIntList(3), 0);
  EXPECT_EQ(m.IntListCapacity(), 3);
  m.FreeIntList();
  EXPECT_EQ(m.IntList().data(), nullptr);
}

// Every allocation of every builder may fail: 10005 once reported, and what was made
// so far is freed with the tables (the sanitizer build sees any leak).
TEST_F(MemoryTest, EveryFailedAllocationGivesOutOfMemory) {
  const std::vector<std::pair<const char*, std::function<int32_t(Memory&)>>> builders = {
      {"elements", [](Memory& m) { return m.BuildElementPolygons(); }},
      {"materials", [](Memory& m) { return m.BuildShaderPolygons(); }},
      {"stories", [](Memory& m) { return m.BuildStoryShaderCounts(); }},
      {"classes", [](Memory& m) { return m.BuildClassShaderCounts(); }},
      {"list", [](Memory& m) { return m.AllocIntList(4); }},
      {"groups", [](Memory& m) { return m.CollectObjectGroups(); }},
      {"instances",
       [](Memory& m) {
         if (int32_t r = m.CollectObjectGroups()) return r;
         m.ChooseGroup(0, {.instance = true});
         m.ChooseGroup(1, {.object = true});
         m.SetInstanceGroupCount(2);
         return m.BuildInstanceGroups();
       }},
  };
  for (const auto& [what, build] : builders) {
    Load(GroupScene());
    int32_t failures = 0;
    for (int32_t n = 1;; ++n) {
      f->memory = std::make_unique<Memory>(f->Context());
      const int32_t errorsBefore = HostTestAllocationErrors();
      HostTestFailAllocationAt(n);
      const int32_t r = build(*f->memory);
      const int32_t errors = HostTestAllocationErrors() - errorsBefore;
      HostTestFailAllocationAt(0);
      if (r == 0) break;
      EXPECT_EQ(r, RESULT_OUT_OF_MEMORY) << what << " allocation " << n;
      EXPECT_EQ(errors, 1) << what << " allocation " << n;
      ++failures;
    }
    EXPECT_GT(failures, 0) << what;
  }
}

TEST_F(MemoryTest, GroupsAreByExactNameInOrderOfFirstElement) {
  Load(GroupScene());
  Memory& m = memory();
  ASSERT_EQ(m.CollectObjectGroups(), 0);
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"Door", "door", "Chair"}));
  const int32_t counts[] = {2, 1, 1}, classes[] = {1, 0, 1};
  for (int32_t g = 0; g < 3; ++g) {
    const ObjectGroup& group = m.ObjectGroups()[g];
    EXPECT_EQ(group.elementCount, counts[g]) << g;
    EXPECT_EQ(group.classIndex, classes[g]) << g;
    // Outside update mode nothing is preselected.
    EXPECT_FALSE(group.object || group.instance || group.update) << g;
  }
}

TEST_F(MemoryTest, UpdateModePreselectsGroupsAsTheyWereBuilt) {
  Load(GroupScene());
  f->options().targetMode = kTargetUpdate;
  HostObject* bases = AddNull(f->root, "Instance Bases");
  HostObject* objects = AddNull(f->root, "Objects");
  // "door" was built as instances and protected; "Door" both ways, which counts as
  // instances only; "Chair" as objects. A polygon object named like a group is no Null.
  HostObject* door = AddNull(bases, "door");
  HostObjectMakeTag(door, UPDATE_TAG_ID, nullptr);
  AddNull(bases, "Door");
  AddNull(objects, "Door");
  AddNull(objects, "Chair");
  HostObject* wrongType = HostPolygonObjectAlloc(0, 0);
  HostNodeSetName(wrongType, StringFromText("Chair"));
  HostDocumentInsertObject(f->doc, wrongType, bases, nullptr, false, true);

  Memory& m = memory();
  ASSERT_EQ(m.CollectObjectGroups(), 0);
  ASSERT_EQ(GroupNames(), (std::vector<std::string>{"Door", "door", "Chair"}));
  struct Expect {
    bool object, instance, update;
  };
  const Expect expected[] = {{false, true, false}, {false, true, true}, {true, false, false}};
  for (int32_t g = 0; g < 3; ++g) {
    EXPECT_EQ(m.ObjectGroups()[g].object, expected[g].object) << g;
    EXPECT_EQ(m.ObjectGroups()[g].instance, expected[g].instance) << g;
    EXPECT_EQ(m.ObjectGroups()[g].update, expected[g].update) << g;
  }
  EXPECT_EQ(m.BasesContainer(), bases);
  EXPECT_EQ(m.ObjectsContainer(), objects);
}

TEST_F(MemoryTest, InstanceGroupsCollectTheirElementsAndLights) {
  Load(GroupScene());
  Memory& m = memory();
  ASSERT_EQ(m.CollectObjectGroups(), 0);
  m.ChooseGroup(0, {.object = true, .update = true});   // only an instance group keeps the mark
  m.ChooseGroup(2, {.instance = true, .update = true});
  m.SetInstanceGroupCount(2);
  ASSERT_EQ(m.BuildInstanceGroups(), 0);

  ASSERT_EQ(m.InstanceGroups().size(), 2u);
  const InstanceGroup& doors = m.InstanceGroups()[0];
  const InstanceGroup& chairs = m.InstanceGroups()[1];
  EXPECT_EQ(doors.name.Utf8(), "Door");
  EXPECT_EQ(doors.kind, kInstanceKindObjects);
  EXPECT_FALSE(doors.update);
  EXPECT_EQ(List(doors.elements, doors.filled), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(chairs.name.Utf8(), "Chair");
  EXPECT_EQ(chairs.kind, kInstanceKindInstances);
  EXPECT_TRUE(chairs.update);
  EXPECT_EQ(List(chairs.elements, chairs.filled), (std::vector<int32_t>{5}));
  EXPECT_EQ(m.ObjectKindCount(), 1);
  EXPECT_EQ(m.InstanceKindCount(), 1);
  EXPECT_EQ(m.InstancePolygonTotal(), 2 + 1 + 1);   // the two doors' polygons and the chair's

  const Loader& s = f->loader();
  const int32_t elementGroups[] = {0, -1, -1, 0, -1, 1};
  for (int32_t e = 0; e < 6; ++e) EXPECT_EQ(s.elements[e].instanceGroup, elementGroups[e]) << e;
  EXPECT_EQ(s.lights[0].instanceGroup, 1);    // the chair's light
  EXPECT_EQ(s.lights[1].instanceGroup, -1);   // no element
  EXPECT_EQ(s.lights[2].instanceGroup, -1);   // an element in no group
}

TEST_F(MemoryTest, GroupsThatDisagreeWithTheCountFailWithoutOverflow) {
  struct Case {
    const char* what;
    int32_t count;
  };
  for (const Case& c : {Case{"fewer counted than chosen", 1}, Case{"more counted than chosen", 3}}) {
    Load(GroupScene());
    Memory& m = memory();
    ASSERT_EQ(m.CollectObjectGroups(), 0);
    ChooseGroups(m, {{0, kInstanceKindObjects}, {1, kInstanceKindInstances}});
    m.SetInstanceGroupCount(c.count);
    EXPECT_EQ(m.BuildInstanceGroups(), RESULT_INSTANCE_GROUPS_FAILED) << c.what;
  }
}

// A placed object without a name groups with every nameless element: the group's array
// is full before they are all in, which ends the build rather than writing past it.
TEST_F(MemoryTest, NamelessPlacedObjectEndsWithGroupFailure) {
  Scene s = GroupScene();
  s.elements[0].objectName = "";
  Load(s);
  Memory& m = memory();
  ASSERT_EQ(m.CollectObjectGroups(), 0);
  ASSERT_EQ(m.ObjectGroups()[0].name.Length(), 0);
  ChooseGroups(m, {{0, kInstanceKindObjects}});
  EXPECT_EQ(m.BuildInstanceGroups(), RESULT_INSTANCE_GROUPS_FAILED);
}

}  // namespace
