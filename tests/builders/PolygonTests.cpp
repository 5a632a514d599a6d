// The polygon object builder: gathering into buffers, filling and welding the object,
// UVW with texture rotation, update-mode reuse and protection, placement in the
// instance pass and the failure codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "BuildFixture.h"
#include "SceneWriter.h"
#include "VEXAL_import_c4d_Placement.h"
#include "VEXAL_import_c4d_Polygon.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"
#include "host/HostModeling.h"
#include "host/HostTest.h"

namespace {

using scenewriter::Scene;
using scenewriter::Element;
using scenewriter::InternalShader;
using scenewriter::ParamBlock;

// Turning by pi / 2 leaves rounding residues near 1e-16 where the exact result is 0, so turned
// coordinates are compared within this distance.
constexpr double kEps = 1e-12;

// Two materials (the first with a textured internal definition turned by 90 degrees),
// an unplaced element and a placed "Lamp" with a light; two quads sharing the edge 1-2
// and a triangle.
Scene PolyScene() {
  Scene s;
  // The box is symmetric about zero, so its centre is the origin; the test of the centre shift
  // sets a box of its own.
  s.box = {-2, -2, -2, 2, 2, 2};
  s.shaders = {{"M0"}, {"M1"}};
  InternalShader textured;
  textured.hasTexture = true;
  textured.textureName = "brick.jpg";
  textured.angle = 90;
  s.internalShaders = {textured, InternalShader{}};
  s.materials = {ParamBlock{}, ParamBlock{}};
  s.classes = {{0, "C0"}};
  s.stories = {{0, "S0"}};
  s.layers = {{"L0"}};
  Element wall;
  wall.id = "WALL";
  Element lamp;
  lamp.id = "LAMP";
  lamp.placed = true;
  lamp.objectName = "Lamp";
  // The reference size over the placed size gives a scale of 2 in x and 1 in y and z, which the
  // placement tests undo in the points or put on the object.
  lamp.position = {2, 0, 0};
  lamp.angle = 90;
  lamp.refSize = {2, 1, 1};
  lamp.placedSize = {1, 1, 1};
  lamp.mirrored = true;
  s.elements = {wall, lamp};
  s.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  // A record starts with the material and then the element: polygons 0 and 2 have material 0,
  // polygon 1 has material 1, and all three belong to the wall.
  s.polygons = {{0, 0, {0, 1, 2, 3}, {}}, {1, 0, {1, 4, 5, 2}, {}}, {0, 0, {0, 1, 2}, {}}};
  // One UVW record per polygon, in the same order. The triangle starts at (1, 0), which shows a
  // turn, as (0, 0) would not.
  s.uvws = {{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}}, {{{1, 0}, {2, 0}, {2, 1}, {1, 1}}, {}},
            {{{1, 0}, {0, 0}, {0, 1}}, {}}};
  scenewriter::Light light;
  light.element = 1;
  light.name = "Lamp light";
  s.lights = {light};
  return s;
}

bool HasTag(const HostObject* object, int32_t type) { return HostObjectGetTag(object, type, 0) != nullptr; }

// Counts direct children, not deeper descendants, so it shows whether a build added an object
// beside the existing ones.
int32_t ChildCount(const HostNode* node) {
  int32_t n = 0;
  for (const HostNode* c = HostNodeGetFirstChild(node); c; c = HostNodeGetNext(c)) ++n;
  return n;
}

bool ConsoleHas(const std::string& line) {
  const auto& console = HostTestConsole();
  return std::find(console.begin(), console.end(), line) != console.end();
}

void ExpectVector(const HostVector& v, double x, double y, double z, const std::string& what) {
  EXPECT_NEAR(v.x, x, kEps) << what;
  EXPECT_NEAR(v.y, y, kEps) << what;
  EXPECT_NEAR(v.z, z, kEps) << what;
}

// Load makes a fresh scene, fixture and Polygon; Build then does what a caller of the builder has
// to do: gather polygon numbers into the Memory list, pass capacities and free the list. The tests
// judge the result by the return code, the tree under f->root, the totals and the console.
class PolygonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    EnsurePluginTags();
  }

  // Replaces the whole fixture, so changes to options, context or loader records belong after this
  // call and are gone at the next one.
  void Load(const Scene& s = PolyScene()) {
    f = MakeBuildFixture(s);
    ASSERT_EQ(f->scene->result(), 0);
    f->options().materialPlacement = MATERIALS_ON_GROUP;   // materials on the group Nulls unless a test asks
    f->MakeBuilders();
    poly = std::make_unique<Polygon>(f->Context());
  }

  // Gathers the polygons and builds one object from them; the capacities are the
  // gathered corners and polygons unless given.
  int32_t Build(const std::vector<int32_t>& polygons, const char* name, HostObject* parent = nullptr,
                int32_t material = -1, int32_t element = -1, bool isBase = false, const char* layer = "",
                int32_t cornerCapacity = -1, int32_t polygonCapacity = -1) {
    Memory& m = *f->memory;
    // The list takes exactly as many entries as are appended below. A failed allocation returns -1
    // from here, before the builder is called.
    if (m.AllocIntList(static_cast<int32_t>(polygons.size())) != 0) return -1;
    for (int32_t p : polygons) m.AppendToIntList(p);
    int32_t corners = 0;
    // Corner counts come from the loaded records, so a test that changes cornerCount after Load
    // also changes the default capacity.
    for (int32_t p : polygons) corners += f->loader().polygons[p].cornerCount;
    // A negative capacity means the gathered number. Zero is passed on as it is, which the
    // capacity test uses.
    const int32_t r = poly->BuildPolygonObject(
        StringFromText(name), StringFromText(layer), parent ? parent : f->root,
        cornerCapacity >= 0 ? cornerCapacity : corners,
        polygonCapacity >= 0 ? polygonCapacity : static_cast<int32_t>(polygons.size()), material, element, isBase);
    // The list is released whatever the result was, so a failed build leaves nothing behind for
    // the next one.
    m.FreeIntList();
    return r;
  }

  HostObject* Child(HostObject* parent, const char* name) { return FindByPath(parent, {name}); }

  // A Null or an empty polygon object under `parent`, appended, as an earlier import left it.
  HostObject* Add(HostObject* parent, const char* name, int32_t type, std::initializer_list<int32_t> tags = {}) {
    // Zero points and polygons are what marks an object as ready for refilling in update mode; a
    // filled one is passed over.
    HostObject* object = type == HOST_OBJECT_POLYGON ? HostPolygonObjectAlloc(0, 0) : HostObjectAlloc(type);
    HostNodeSetName(object, StringFromText(name));
    for (int32_t tag : tags) HostObjectMakeTag(object, tag, nullptr);
    // Appending keeps the order of the Add calls, which decides which of several objects with the
    // same name is refilled first.
    HostNode* last = HostNodeGetFirstChild(parent);
    while (last && HostNodeGetNext(last)) last = HostNodeGetNext(last);
    HostDocumentInsertObject(f->doc, object, parent, static_cast<HostObject*>(last), false, true);
    return object;
  }

  std::unique_ptr<BuildFixture> f;
  // Declared after f, so it is destroyed first, while the context it was made with still exists.
  std::unique_ptr<Polygon> poly;
};

TEST_F(PolygonTest, QuadsSharingAnEdgeGetACornerPointEachThenAreWelded) {
  Load();
  ASSERT_EQ(Build({0, 1}, "Wall"), 0);
  // The totals count the points before the weld: two quads with 4 corners each make 8. The weld
  // then merges the two doubled points of the shared edge, which leaves 6 in the object.
  EXPECT_EQ(f->data.totalPoints, 8);
  EXPECT_EQ(f->data.totalPolygons, 2);
  EXPECT_TRUE(ConsoleHas("-------------------------------------------------------"));
  EXPECT_TRUE(ConsoleHas("Polygon Name:   Wall"));
  EXPECT_TRUE(ConsoleHas("Polygon datas:  8 | 2"));

  HostObject* wall = Child(f->root, "Wall");
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(HostObjectGetTagDataCount(wall, HOST_TAG_POINT), 6);
  EXPECT_EQ(HostObjectGetTagDataCount(wall, HOST_TAG_POLYGON), 2);
  EXPECT_EQ(HostObjectGetTagDataCount(wall, HOST_TAG_UVW), 2);
  EXPECT_TRUE(HasTag(wall, NEWNULL_TAG_ID));
  EXPECT_TRUE(HasTag(wall, HOST_TAG_PHONG));
  EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_OPTIMIZE), 1);
  EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_ALIGN_NORMALS), 1);
  EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_PHONG_NORMALS), 1);
  // The welded object holds exactly the scene's six points.
  const HostVector* points = HostPolygonObjectGetPoints(wall);
  // Sorted before the comparison, so the test does not depend on the order in which the weld
  // leaves the points.
  std::vector<std::vector<double>> got;
  for (int32_t k = 0; k < 6; ++k) got.push_back({points[k].x, points[k].y, points[k].z});
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::vector<double>>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}}));
}

TEST_F(PolygonTest, TriangleRepeatsItsThirdCorner) {
  Load();
  ASSERT_EQ(Build({2}, "Tri"), 0);
  HostObject* tri = Child(f->root, "Tri");
  ASSERT_NE(tri, nullptr);
  const HostCPolygon p = HostPolygonObjectGetPolygons(tri)[0];
  // Three corners make three points; the fourth index repeats the third instead of getting a point
  // of its own.
  EXPECT_EQ(p.c, p.d);
  EXPECT_NE(p.a, p.b);
  EXPECT_NE(p.b, p.c);
  EXPECT_EQ(HostObjectGetTagDataCount(tri, HOST_TAG_POINT), 3);
}

TEST_F(PolygonTest, RecordsWithFewerThanThreeCornersAddNothing) {
  Load();
  // Changed in the loaded record, so the scene itself stays valid for the reader. With nothing
  // left to build the result is still 0, but there is no object and no console block.
  f->loader().polygons[1].cornerCount = 2;
  ASSERT_EQ(Build({1}, "Line"), 0);
  EXPECT_EQ(Child(f->root, "Line"), nullptr);
  EXPECT_FALSE(ConsoleHas("Polygon Name:   Line"));
  ASSERT_EQ(Build({0, 1}, "Quad"), 0);
  HostObject* quad = Child(f->root, "Quad");
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(HostObjectGetTagDataCount(quad, HOST_TAG_POLYGON), 1);
  // The four corners of the quad alone: neither the first build nor the two-cornered record added
  // to the total.
  EXPECT_EQ(f->data.totalPoints, 4);
}

TEST_F(PolygonTest, EmptyNameKeepsTheHostsDefaultName) {
  Load();
  HostPolygonObject* fresh = HostPolygonObjectAlloc(0, 0);
  // The name is read from a fresh object rather than written out, so the test holds whatever the
  // host's default is. That object was not inserted into the document and has to be freed here.
  const std::string defaultName = HostNodeGetName(fresh).Utf8();
  HostNodeFree(fresh);
  ASSERT_EQ(Build({2}, ""), 0);
  HostNode* built = HostNodeGetFirstChild(f->root);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(HostNodeGetName(built).Utf8(), defaultName);
}

TEST_F(PolygonTest, WithoutTheMaterialPassOnlyTheMaterialsPolygonsAreTaken) {
  Load();
  f->context.materialPass = false;
  // The list holds all three polygons, but material 0 owns only 0 and 2, so the quad of material 1
  // is left out.
  ASSERT_EQ(Build({0, 1, 2}, "Wall M0", nullptr, 0), 0);
  EXPECT_TRUE(ConsoleHas("Material name:  M0"));
  HostObject* wall = Child(f->root, "Wall M0");
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(HostObjectGetTagDataCount(wall, HOST_TAG_POLYGON), 2);   // the first quad and the triangle
  // The capacities cover only the material's share.
  EXPECT_EQ(Build({0, 1, 2}, "Wall M1", nullptr, 1, -1, false, "", 4, 1), 0);
}

TEST_F(PolygonTest, GatheredSetBeyondTheCapacitiesFailsWithoutOverflow) {
  Load();
  struct Case {
    int32_t corners, polygons;
  };
  // The two quads need 8 corners and 2 polygons: the cases are one corner short, one polygon short
  // and without any room.
  for (const Case& c : {Case{7, 2}, Case{8, 1}, Case{0, 0}}) {
    EXPECT_EQ(Build({0, 1}, "Wall", nullptr, -1, -1, false, "", c.corners, c.polygons), RESULT_POLYGON_FILL_FAILED)
        << c.corners << " corners, " << c.polygons << " polygons";
  }
  // The failure comes before the insertion, so no partly filled object is left under the root.
  EXPECT_EQ(ChildCount(f->root), 0);
}

// Each failing step ends the build with its code; an object that never reached the
// document is freed (the sanitizer build sees a leak), one already inserted stays.
TEST_F(PolygonTest, FailuresGiveTheirCodes) {
  struct Case {
    const char* what;
    void (*inject)();
    int32_t code;
    bool objectStays;
  };
  // The numbers give the place of a step in the build: node allocations are the object, the
  // NewNullTag, the UVW tag and the phong tag, in that order. Phong comes after the insertion,
  // which is why its two failures leave the object in the document.
  const Case cases[] = {
      {"buffers", [] { HostTestFailAllocationAt(2); }, RESULT_OUT_OF_MEMORY, false},   // after the gathered list
      {"object", [] { HostTestFailNodeAllocAt(1); }, RESULT_POLYGON_OBJECT_FAILED, false},
      {"NewNullTag", [] { HostTestFailNodeAllocAt(2); }, RESULT_NEWNULLTAG_FAILED, false},
      {"UVW tag", [] { HostTestFailNodeAllocAt(3); }, RESULT_UVW_TAG_FAILED, false},
      {"normals", [] { HostTestFailModelingCommandAt(HOST_COMMAND_ALIGN_NORMALS, 1); }, RESULT_NORMALS_FAILED, false},
      {"weld", [] { HostTestFailModelingCommandAt(HOST_COMMAND_OPTIMIZE, 1); }, RESULT_POLYGON_FILL_FAILED, false},
      {"phong tag", [] { HostTestFailNodeAllocAt(4); }, RESULT_PHONG_FAILED, true},
      {"phong normals", [] { HostTestFailModelingCommandAt(HOST_COMMAND_PHONG_NORMALS, 1); }, RESULT_PHONG_FAILED,
       true},
  };
  for (const Case& c : cases) {
    // Run by hand for each case, so that counters, console and armed failures of the previous case
    // do not carry over.
    SetUp();
    Load();
    // Armed after Load, so that the allocations of the fixture are not counted and the numbers
    // refer to the build alone.
    c.inject();
    EXPECT_EQ(Build({0, 1}, "Wall"), c.code) << c.what;
    EXPECT_EQ(Child(f->root, "Wall") != nullptr, c.objectStays) << c.what;
    // Zero disarms both counters; a failure still waiting would otherwise hit the next Load.
    HostTestFailAllocationAt(0);
    HostTestFailNodeAllocAt(0);
  }
}

TEST_F(PolygonTest, EscapeWhileCollectingCancelsWhenConfirmed) {
  Load();
  HostTestPressEscapeAtPoll(1);
  HostTestQueueAnswer(HOST_ANSWER_YES);   // the first poll is at the first polygon
  EXPECT_EQ(Build({0, 1}, "Wall"), RESULT_CANCELED);
  EXPECT_EQ(Child(f->root, "Wall"), nullptr);
  // The poll number counts from this call, so 1 means the first poll of the second build. The
  // answer No lets that build run to its end.
  HostTestPressEscapeAtPoll(1);
  HostTestQueueAnswer(HOST_ANSWER_NO);
  EXPECT_EQ(Build({0, 1}, "Wall"), 0);
  EXPECT_NE(Child(f->root, "Wall"), nullptr);
}

// Progress and Escape polls at gathered positions 0, 200, 400 and at the end; the
// ordinary pass counts against the polygons outside instance groups, the instance pass
// against those inside (none here: 0 %, never a division by zero).
TEST_F(PolygonTest, CollectingShowsProgressEveryTwoHundredPolygons) {
  Scene s = PolyScene();
  // 401 is one more than a multiple of 200, so position 400 is still a polygon and its poll is
  // separate from the one at the end. The UVW records are extended to match.
  s.polygons.assign(401, {0, 0, {0, 1, 2}, {}});
  s.uvws.assign(401, {{{0, 0}, {1, 0}, {1, 1}}, {}});
  Load(s);
  std::vector<int32_t> all(401);
  std::iota(all.begin(), all.end(), 0);
  const int32_t polls = HostTestInputPolls();
  // A copy, since the history grows during the build; its length marks where the new entries
  // start.
  const std::vector<int32_t> before = HostTestGetStatus().percentHistory;
  ASSERT_EQ(Build(all, "Slab"), 0);
  EXPECT_EQ(HostTestInputPolls() - polls, 4);
  const std::vector<int32_t>& after = HostTestGetStatus().percentHistory;
  // Percentages are rounded to the nearest: 200 of 401 is 49.9 and gives 50, 400 of 401 is 99.8
  // and gives 100, and the end adds another 100.
  EXPECT_EQ(std::vector<int32_t>(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()),
            (std::vector<int32_t>{0, 50, 100, 100}));
  EXPECT_EQ(poly->OrdinaryTotal(), 401);

  f->context.instancePass = true;
  ASSERT_EQ(Build({0}, "Base", nullptr, 0), 0);  // the instance pass builds one material's object
  EXPECT_EQ(HostTestGetStatus().percentHistory.back(), 0);
  // The instance pass keeps a total of its own, so the 401 polygons of the ordinary pass are not
  // in it.
  EXPECT_EQ(poly->InstanceTotal(), 1);
}

TEST_F(PolygonTest, UpdateModeRefillsTheEmptyObjectInPlace) {
  Load();
  f->options().targetMode = kTargetUpdate;
  // With materials on objects a new object gets a texture tag, so the lack of one on the refilled
  // object shows that the reuse left it out.
  f->options().materialPlacement = MATERIALS_ON_OBJECTS;   // objects would get their material
  HostObject* group = Add(f->root, "Group", HOST_OBJECT_NULL);
  Add(group, "Wall", HOST_OBJECT_NULL);   // same name, not a polygon object
  HostObject* first = Add(group, "Wall", HOST_OBJECT_POLYGON, {HOST_TAG_UVW});
  HostObject* second = Add(group, "Wall", HOST_OBJECT_POLYGON);

  // The material is given but does not filter here, because the material pass is on: both quads go
  // in although the second has material 1. The search passes over the Null and takes the first
  // empty polygon object named "Wall".
  ASSERT_EQ(Build({0, 1}, "Wall", group, 0, -1, false, "L1"), 0);
  EXPECT_EQ(ChildCount(group), 3);
  EXPECT_EQ(HostObjectGetTagDataCount(first, HOST_TAG_POINT), 6);
  // One entry for each new polygon. The phong, texture and NewNullTag checks below show that a
  // reused object is not given the extras of a new one, while the layer is still set.
  EXPECT_EQ(HostObjectGetTagDataCount(first, HOST_TAG_UVW), 2);
  EXPECT_FALSE(HasTag(first, HOST_TAG_PHONG));
  EXPECT_FALSE(HasTag(first, HOST_TAG_TEXTURE));
  EXPECT_FALSE(HasTag(first, NEWNULL_TAG_ID));
  ASSERT_NE(HostNodeGetLayer(first), nullptr);
  EXPECT_EQ(HostNodeGetName(HostNodeGetLayer(first)).Utf8(), "L1");

  // The next object of the name is the next one still empty.
  ASSERT_EQ(Build({2}, "Wall", group, 0), 0);
  // The first object now has polygons and no longer counts as empty, so the search goes on to its
  // next sibling of that name.
  EXPECT_EQ(HostObjectGetTagDataCount(second, HOST_TAG_POLYGON), 1);
  // With both refilled a new object is made, with phong and material.
  ASSERT_EQ(Build({2}, "Wall", group, 0), 0);
  EXPECT_EQ(ChildCount(group), 4);
  auto* made = static_cast<HostObject*>(HostNodeGetFirstChild(group));   // new objects go first
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(HasTag(made, NEWNULL_TAG_ID));
  EXPECT_TRUE(HasTag(made, HOST_TAG_PHONG));
  EXPECT_TRUE(HasTag(made, HOST_TAG_TEXTURE));
}

TEST_F(PolygonTest, UpdateModeLeavesProtectedPlacesAlone) {
  struct Case {
    const char* what;
    // parentUpdate and rootUpdate put an UpdateTag on the parent and on Top above it;
    // parentNewNull marks the parent as made by this import, which lifts its protection;
    // vexalBetween puts an import root between Top and the parent, where the search upwards for an
    // UpdateTag ends.
    bool parentUpdate, parentNewNull, rootUpdate, vexalBetween, objectUpdate;
    bool built;
  };
  const Case cases[] = {
      {"parent with UpdateTag", true, false, false, false, false, false},
      {"parent with UpdateTag made by this import", true, true, false, false, false, true},
      {"below an UpdateTag", false, false, true, false, false, false},
      {"import root between", false, false, true, true, false, true},
      {"object with UpdateTag", false, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    Load();
    f->options().targetMode = kTargetUpdate;
    HostObject* top = Add(f->root, "Top", HOST_OBJECT_NULL);
    if (c.rootUpdate) HostObjectMakeTag(top, UPDATE_TAG_ID, nullptr);
    HostObject* above = c.vexalBetween ? Add(top, "Inner root", HOST_OBJECT_NULL, {VEXAL_TAG_ID}) : top;
    HostObject* parent = Add(above, "Parent", HOST_OBJECT_NULL);
    if (c.parentUpdate) HostObjectMakeTag(parent, UPDATE_TAG_ID, nullptr);
    if (c.parentNewNull) HostObjectMakeTag(parent, NEWNULL_TAG_ID, nullptr);
    HostObject* existing = Add(parent, "Wall", HOST_OBJECT_POLYGON);
    if (c.objectUpdate) HostObjectMakeTag(existing, UPDATE_TAG_ID, nullptr);

    // Leaving a protected place alone is not an error: the build returns 0, the existing object
    // stays empty and no new one is put beside it.
    EXPECT_EQ(Build({0, 1}, "Wall", parent), 0) << c.what;
    EXPECT_EQ(HostObjectGetTagDataCount(existing, HOST_TAG_POLYGON), c.built ? 2 : 0) << c.what;
    EXPECT_EQ(ChildCount(parent), 1) << c.what;
  }
}

// A reused object's normal tag holds an entry for each of its polygons of before (here
// seven stale ones): its normals are made anew from its new polygons, by the phong tag it
// kept, as a new object's are; never carried over by polygon number.
TEST_F(PolygonTest, AReusedObjectsNormalsAreMadeFromItsNewPolygons) {
  struct Case {
    const char* what;
    bool keptPhong, breakPhong;
    bool normals;   // a normal tag afterwards, equal to a new object's
  };
  const Case cases[] = {
      {"phong kept, broken into normals", true, true, true},
      {"phong kept, not broken", true, false, false},
      {"phong tag removed by the user", false, true, false},
  };
  // Flattens the corners of all entries into one list of numbers, so two tags can be compared as a
  // whole. Without a normal tag the list is empty.
  auto normalsOf = [](const HostObject* object) {
    std::vector<double> values;
    if (const auto* tag = static_cast<const HostNormalTag*>(HostObjectGetTag(object, HOST_TAG_NORMAL, 0)))
      for (const HostUvwStruct& e : tag->entries)
        for (const HostVector& v : {e.a, e.b, e.c, e.d}) values.insert(values.end(), {v.x, v.y, v.z});
    return values;
  };
  for (const Case& c : cases) {
    Load();
    // Set before the first build, so "Fresh" and "Old" are made with the same phong options and
    // their normals can be compared.
    f->options().phong = true;
    f->options().breakPhong = c.breakPhong;
    // What a new object of the same polygons gets.
    ASSERT_EQ(Build({0, 1, 2}, "Fresh"), 0) << c.what;
    const std::vector<double> fresh = normalsOf(Child(f->root, "Fresh"));
    ASSERT_EQ(fresh.empty(), !c.breakPhong) << c.what;

    // Switched on only after "Fresh" was built as a new object; from here on the builder looks for
    // an existing "Old" to refill.
    f->options().targetMode = kTargetUpdate;
    HostObject* kept = Add(f->root, "Old", HOST_OBJECT_POLYGON, {HOST_TAG_NORMAL});
    if (c.keptPhong) ASSERT_TRUE(HostObjectSetPhong(kept, true, true, f->options().phongAngle));
    // Seven entries against three new polygons, with values that no computed normal has: a single
    // stale entry carried over would break the comparison with "Fresh".
    static_cast<HostNormalTag*>(HostObjectGetTag(kept, HOST_TAG_NORMAL, 0))
        ->entries.assign(7, HostUvwStruct{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}});
    ASSERT_EQ(Build({0, 1, 2}, "Old"), 0) << c.what;
    // Without this check a new object beside the old one could hide that nothing was reused.
    ASSERT_EQ(HostObjectGetTagDataCount(kept, HOST_TAG_POLYGON), 3) << c.what << ": refilled in place";
    EXPECT_EQ(HasTag(kept, HOST_TAG_PHONG), c.keptPhong) << c.what << ": the phong tag is the user's";
    // New normals need both a kept phong tag and breakPhong. If either is missing, the old normal
    // tag has to go as well, since its entries belong to polygons that no longer exist.
    if (c.normals)
      EXPECT_EQ(normalsOf(kept), fresh) << c.what;
    else
      EXPECT_FALSE(HasTag(kept, HOST_TAG_NORMAL)) << c.what;
  }
}

TEST_F(PolygonTest, UvwTagIsRemovedEvenWithUvwOff) {
  Load();
  f->options().targetMode = kTargetUpdate;
  HostObject* object = Add(f->root, "Old", HOST_OBJECT_POLYGON, {HOST_TAG_UVW});
  // No new UVW tag is made, but the old one describes the previous polygons and must not stay on
  // the refilled object.
  f->options().useUvws = false;
  ASSERT_EQ(Build({0}, "Old"), 0);
  ASSERT_EQ(HostObjectGetTagDataCount(object, HOST_TAG_POLYGON), 1) << "refilled in place";
  EXPECT_FALSE(HasTag(object, HOST_TAG_UVW));
}

TEST_F(PolygonTest, RotationTurnsUsedCornersAndClearsTheRest) {
  HostVector corners[4] = {{1, 0, 0.5}, {0, 2, 0.5}, {3, 3, 3}, {9, 9, 9}};
  // A quarter turn maps (u, v) to (-v, u), so (0, 2) becomes (-2, 0). The third component is
  // cleared, and so is the fourth corner, because only 3 are in use.
  UvwTurn(std::numbers::pi / 2).Apply(corners, 3);
  ExpectVector(corners[0], 0, 1, 0, "a");
  ExpectVector(corners[1], -2, 0, 0, "b");
  ExpectVector(corners[2], -3, 3, 0, "c");
  ExpectVector(corners[3], 0, 0, 0, "unused d");
}

// Corner (1, 0) of the triangle as the reader stores it, turned by the material mode:
// the internal definition's angle (90 degrees, stored inverted) or the material file's.
TEST_F(PolygonTest, UvwRotationFollowsTheMaterialMode) {
  struct Case {
    const char* what;
    int32_t mode;
    bool fromFiles, sizeData;
    double u, v;
  };
  // A positive quarter turn takes (1, 0) to (0, 1), the inverted one to (0, -1). An unscanned file
  // record gives no turn at all, while a material not taken from files falls back to its internal
  // definition.
  const Case cases[] = {
      {"plain", kMaterialModePlain, false, false, 1, 0},
      {"internal", kMaterialModeInternal, false, false, 0, -1},
      {"files, scanned", kMaterialModeC4d, true, true, 0, 1},
      {"files, not scanned", kMaterialModeC4d, true, false, 1, 0},
      {"not from files", kMaterialModeC4d, false, true, 0, -1},
  };
  for (const Case& c : cases) {
    Load();
    f->attrib->SetMaterialMode(c.mode);
    MaterialTextureRecord& t = f->loader().materialTextures[0];
    t.takenFromFiles = c.fromFiles;
    t.sizeDataComplete = c.sizeData;
    // Set in all cases, so the ones that ignore the file's angle show that they do.
    t.angle = std::numbers::pi / 2;
    f->options().phong = false;
    ASSERT_EQ(Build({2}, "Tri"), 0) << c.what;
    auto* tag = static_cast<HostUvwTag*>(HostObjectGetTag(Child(f->root, "Tri"), HOST_TAG_UVW, 0));
    ASSERT_NE(tag, nullptr) << c.what;
    ASSERT_EQ(tag->entries.size(), 1u);
    ExpectVector(tag->entries[0].a, c.u, c.v, 0, c.what);
    // The unused fourth UVW corner is zero, unlike the polygon's fourth index, which repeats the
    // third.
    ExpectVector(tag->entries[0].d, 0, 0, 0, c.what);
  }
}

// The lamp sits at (2, 0, 0), turned by 90 degrees, twice as long in x as placed, and
// mirrored (which only a base object takes into its points).
TEST_F(PolygonTest, InstancePassMovesPointsIntoTheElementsFrame) {
  struct Case {
    const char* what;
    bool isBase, singleObject;
    double x0, x1;
    bool placed;
  };
  // For the second point, (2, 4, 1) less the position is (0, 4, 1), turned back by 90 degrees (1,
  // 4, 0), and divided by the scale of 2 in x (0.5, 4, 0). Mirroring makes the x of the base
  // object -0.5.
  const Case cases[] = {
      {"element object", false, false, 0, 0.5, false},
      {"base object", true, false, 0, -0.5, false},
      {"single object", false, true, 0, 0.5, true},
  };
  for (const Case& c : cases) {
    Load();
    // With one object per element, the position, rotation and scale taken out of the points go
    // onto the object itself, so that it still appears where the element stood.
    f->options().objectPerElement = c.singleObject;
    HostPolygonObject* object = HostPolygonObjectAlloc(2, 0);
    HostVector* points = HostPolygonObjectGetPoints(object);
    points[0] = {3, 0, 0};
    points[1] = {2, 4, 1};
    ASSERT_EQ(TransformToElement(*f->Context(), object, 1, c.isBase), 0);
    ExpectVector(points[0], c.x0, 0, -1, c.what);
    ExpectVector(points[1], c.x1, 4, 0, c.what);
    if (c.placed) {
      ExpectVector(HostObjectGetPosition(object), 2, 0, 0, c.what);
      ExpectVector(HostObjectGetRotation(object), std::numbers::pi / 2, 0, 0, c.what);
      ExpectVector(HostObjectGetScale(object), 2, 1, 1, c.what);
    } else {
      ExpectVector(HostObjectGetScale(object), 1, 1, 1, c.what);
    }
    // The object was not inserted into the document, so the test frees it.
    HostNodeFree(object);
  }
  // An object without points has no array to move; both functions report that with the same code
  // instead of returning success.
  HostPolygonObject* empty = HostPolygonObjectAlloc(0, 0);
  EXPECT_EQ(TransformToElement(*f->Context(), empty, 1, false), RESULT_NO_POINT_ARRAY);
  EXPECT_EQ(ShiftByCentre(f->loader(), empty), RESULT_NO_POINT_ARRAY);
  HostNodeFree(empty);
}

TEST_F(PolygonTest, UnusableElementSizesScaleByOneWithAWarning) {
  Scene s = PolyScene();
  // The scale is the reference size over the placed size, so zeros here would mean a division by
  // zero on all three axes.
  s.elements[1].placedSize = {0, 0, 0};
  Load(s);
  HostPolygonObject* object = HostPolygonObjectAlloc(1, 0);
  HostPolygonObjectGetPoints(object)[0] = {3, 0, 0};
  ASSERT_EQ(TransformToElement(*f->Context(), object, 1, false), 0);
  const HostVector p = HostPolygonObjectGetPoints(object)[0];
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  // Only the move and the turn remain: (3, 0, 0) less (2, 0, 0) is (1, 0, 0), turned back (0, 0,
  // -1).
  ExpectVector(p, 0, 0, -1, "scale 1");
  const auto& console = HostTestConsole();
  EXPECT_TRUE(std::any_of(console.begin(), console.end(), [](const std::string& l) { return l.rfind("Warning: ", 0) == 0; }));
  HostNodeFree(object);
}

TEST_F(PolygonTest, RelativeToOriginShiftsPointsByTheSceneCentre) {
  Scene s = PolyScene();
  s.box = {0, 0, 0, 2, 4, 6};   // exporter's axes: the centre is (1, 3, 2) in the host's
  Load(s);
  f->options().relativeToOrigin = true;
  ASSERT_EQ(Build({2}, "Tri"), 0);
  const HostVector* points = HostPolygonObjectGetPoints(Child(f->root, "Tri"));
  std::vector<double> xs;
  for (int32_t k = 0; k < 3; ++k) {
    // The triangle lies at z = 0, so taking off the centre's z of 2 gives -2 at all its points. In
    // x, 0, 1 and 1 less 1 give -1, 0 and 0.
    EXPECT_NEAR(points[k].z, -2, kEps);
    xs.push_back(points[k].x);
  }
  // Sorted because the weld may leave the points in another order than the scene has them.
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<double>{-1, 0, 0}));
}

}  // namespace
