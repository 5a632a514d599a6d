// The light builder: standalone lights under the lights group, plain lights from the
// base fields of every file layout, mapped lights from parameter blocks, names, targets,
// placement in an element's frame, layers, element lights where the hierarchy and the
// polygon builder create an element's object, guards and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BuildFixture.h"
#include "VEXAL_import_c4d_Hierarchy.h"
#include "VEXAL_import_c4d_Light.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"

namespace {

namespace sw = scenewriter;

constexpr double kPi = 3.14159265358979323846;
constexpr double kEps = 1e-12;

sw::Light MakeLight(const char* name, int32_t fileType, sw::Vec3 position, sw::Vec3 target = {0, 0, 0},
                    int32_t element = -1, int32_t nameNumber = -1) {
  sw::Light l;
  l.name = name;
  l.type = fileType;
  l.position = position;
  l.target = target;
  l.element = element;
  l.nameNumber = nameNumber;
  l.colour = {0.5, 0.25, 1};
  l.brightness = 0.75;
  l.shadowType = 2;
  l.spot = {2, 10, 30, 0, 1, 5, 0.5};
  return l;
}

// A placed element at (10, 0, 0) of reference size 1 and placed size 2.
sw::Element Placed(const char* name, int32_t layer, bool mirrored = false, double angle = 0) {
  sw::Element e;
  e.id = name;
  e.layer = layer;
  e.placed = true;
  e.objectName = name;
  e.position = {10, 0, 0};
  e.angle = angle;
  e.refSize = {1, 1, 1};
  e.placedSize = {2, 2, 2};
  e.mirrored = mirrored;
  return e;
}

// A scene with what placed elements refer to: a class, a story, layers "Walls" and "Props".
sw::Scene ElementScene() {
  sw::Scene s;
  s.classes = {{0, "Furniture"}};
  s.stories = {{0, "EG"}};
  s.layers = {{"Walls"}, {"Props"}};
  return s;
}

HostObject* TargetOf(HostObject* light) {
  HostTag* tag = HostObjectGetTag(light, HOST_TAG_TARGET, 0);
  return tag ? static_cast<HostObject*>(HostContainerGetLink(HostNodeGetDataContainer(tag), 1001)) : nullptr;
}

std::vector<int32_t> ParameterIds(HostObject* object) {
  const HostContainer* c = HostNodeGetDataContainer(object);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < c->Count(); ++i) ids.push_back(c->IdAt(i));
  return ids;
}

int32_t IntOf(HostObject* object, int32_t id) {
  return HostContainerGetInt(HostNodeGetDataContainer(object), id, -999);
}
double FloatOf(HostObject* object, int32_t id) {
  return HostContainerGetFloat(HostNodeGetDataContainer(object), id, -999.0);
}

std::string LayerOf(const HostNode* node) {
  const HostNode* layer = HostNodeGetLayer(node);
  return layer ? HostNodeGetName(layer).Utf8() : std::string("-");
}

void ExpectAt(const HostVector& v, double x, double y, double z) {
  EXPECT_NEAR(v.x, x, kEps);
  EXPECT_NEAR(v.y, y, kEps);
  EXPECT_NEAR(v.z, z, kEps);
}

// The first node of that name anywhere below `node`, depth first.
HostObject* FindBelow(HostNode* node, const std::string& name) {
  for (HostNode* c = HostNodeGetFirstChild(node); c; c = HostNodeGetNext(c)) {
    if (HostNodeGetName(c).Utf8() == name) return static_cast<HostObject*>(c);
    if (HostObject* found = FindBelow(c, name)) return found;
  }
  return nullptr;
}

size_t ConsoleCount(const std::string& line) {
  const auto& c = HostTestConsole();
  return static_cast<size_t>(std::count(c.begin(), c.end(), line));
}

class LightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    EnsurePluginTags();
    HostTestSetResourceString(10905, "Creating lights...");
    HostTestSetResourceString(13000, "Lights");
    HostTestSetResourceString(13005, "Target");
    HostTestSetResourceString(13008, "Light");
  }
  void TearDown() override {
    light.reset();
    f.reset();
    HostTestReset();
  }

  // A fresh fixture and builder over the scene (the previous ones are dropped).
  void Load(const sw::Scene& scene) {
    light.reset();
    f.reset();
    f = MakeBuildFixture(scene);
    ASSERT_EQ(f->scene->result(), 0);
    f->MakeBuilders();
    light = std::make_unique<Light>(f->Context());
  }

  // A Null under the root that stands in for an element's object.
  HostObject* Holder(const char* name) {
    HostObject* holder = HostObjectAlloc(HOST_OBJECT_NULL);
    HostNodeSetName(holder, StringFromText(name));
    HostDocumentInsertObject(f->doc, holder, f->root, nullptr, false, true);
    return holder;
  }

  HostObject* At(const std::vector<std::string>& path) { return FindByPath(f->root, path); }

  // The objects of the scene's one object group, chosen as objects or as instances, made
  // as the hierarchy's stage makes them after the chooser.
  void BuildChosenGroup(bool asInstances) {
    Memory& m = *f->memory;
    ASSERT_EQ(m.CollectObjectGroups(), 0);
    ASSERT_EQ(m.ObjectGroups().size(), 1u);
    ChooseGroups(m, {{0, asInstances ? kInstanceKindInstances : kInstanceKindObjects}});
    ASSERT_EQ(m.BuildInstanceGroups(), 0);
    ASSERT_EQ(m.BuildElementPolygons(), 0);
    Hierarchy h(f->Context(light.get()));
    f->context.buildChosenGroups = true;
    f->context.instancePass = true;
    f->context.materialPass = false;
    ASSERT_EQ(h.CreateObjects(), 0);
    f->context.instancePass = false;
  }

  std::unique_ptr<BuildFixture> f;
  std::unique_ptr<Light> light;
};

// --- standalone lights ------------------------------------------------------------------------------

TEST_F(LightTest, StandaloneLightsAreMadeLastToFirstAndPointedTypesLookAtTheirTargets) {
  sw::Scene s;
  s.lights = {MakeLight("A", sw::kLightPoint, {1, 2, 3}, {0, 0, 0}, -1, 3),
              MakeLight("B", sw::kLightSpot, {4, 5, 6}, {7, 8, 9}),
              MakeLight("C", sw::kLightParallel, {0, 1, 0}, {1, 1, 1})};
  Load(s);
  ASSERT_EQ(light->BuildLights(), 0);

  EXPECT_EQ(MadeTree(At({"Lights"})), "Lights{C :: Target,C,B :: Target,B,A :: 3}");
  HostObject* a = At({"Lights", "A :: 3"});
  HostObject* b = At({"Lights", "B"});
  HostObject* c = At({"Lights", "C"});
  ASSERT_TRUE(a && b && c);
  for (HostObject* l : {a, b, c}) EXPECT_EQ(HostNodeGetType(l), HOST_OBJECT_LIGHT);
  EXPECT_EQ(IntOf(a, 90002), 0);
  EXPECT_EQ(IntOf(b, 90002), 1);
  EXPECT_EQ(IntOf(c, 90002), 4);
  ExpectAt(HostObjectGetPosition(a), 1, 2, 3);
  ExpectAt(HostObjectGetRotation(b), 0, 0, 0);   // the target tag gives the direction
  // The omni light has no target; the others link theirs.
  EXPECT_EQ(HostObjectGetTag(a, HOST_TAG_TARGET, 0), nullptr);
  EXPECT_EQ(TargetOf(b), At({"Lights", "B :: Target"}));
  EXPECT_EQ(TargetOf(c), At({"Lights", "C :: Target"}));
  ExpectAt(HostObjectGetPosition(TargetOf(b)), 7, 8, 9);

  HostTag* sort = HostObjectGetTag(At({"Lights"}), SORT_TAG_ID, 0);
  ASSERT_TRUE(sort);
  EXPECT_TRUE(HostContainerGetBool(HostNodeGetDataContainer(sort), SORTTAG_KEEP_ORDER, false));
  EXPECT_EQ(ConsoleCount("Create Light: C  Isbase: 0  Element index 2"), 1u);
  const HostTestStatus& status = HostTestGetStatus();
  ASSERT_GE(status.percentHistory.size(), 3u);
  EXPECT_EQ(std::vector<int32_t>(status.percentHistory.end() - 3, status.percentHistory.end()),
            (std::vector<int32_t>{0, 33, 66}));
  EXPECT_NE(std::find(status.textHistory.begin(), status.textHistory.end(), "Creating lights..."),
            status.textHistory.end());
  EXPECT_EQ(status.text, "");
  EXPECT_EQ(status.percent, -1);
}

TEST_F(LightTest, PlainLightsTakeTheBaseFieldsOfEveryLayout) {
  const int32_t versions[] = {sw::kVersion210, sw::kVersion211, sw::kVersion212,
                              sw::kVersion213, sw::kVersion220, sw::kVersion250};
  const int32_t fileTypes[] = {sw::kLightParallel, sw::kLightPoint, sw::kLightSpot};
  for (int32_t version : versions) {
    for (int32_t fileType : fileTypes) {
      SCOPED_TRACE("version " + std::to_string(version) + ", file type " + std::to_string(fileType));
      sw::Scene s;
      s.header.version = version;
      sw::Light l = MakeLight("L", fileType, {1, 2, 3}, {7, 8, 9});
      // Older layouts take the position, colour and target from the points.
      s.points = {{1, 2, 3}, {0.5, 0.25, 1}, {7, 8, 9}};
      l.positionPoint = 0;
      l.colourPoint = 1;
      l.targetPoint = 2;
      s.lights = {l};
      Load(s);
      ASSERT_EQ(light->BuildLights(), 0);
      HostObject* made = At({"Lights", "L"});
      ASSERT_TRUE(made);

      const int32_t type = fileType == sw::kLightParallel ? 4 : fileType == sw::kLightSpot ? 1 : 0;
      std::vector<int32_t> ids = {90002, 90000, 90001, 90003};
      if (type != 0) {
        ids.insert(ids.end(), {90018, 90010, 90012, 90011, 70001, 70004});
      } else {
        ids.push_back(70001);
      }
      ids.insert(ids.end(), {70009, 70027});
      EXPECT_EQ(ParameterIds(made), ids);
      EXPECT_EQ(IntOf(made, 90002), type);
      const HostVector colour = HostContainerGetVector(HostNodeGetDataContainer(made), 90000);
      ExpectAt(colour, 0.5, 0.25, 1);
      EXPECT_DOUBLE_EQ(FloatOf(made, 90001), 0.75);
      EXPECT_EQ(IntOf(made, 90003), 2);
      EXPECT_EQ(IntOf(made, 70001), 1);
      EXPECT_DOUBLE_EQ(FloatOf(made, 70009), 1.0);
      EXPECT_DOUBLE_EQ(FloatOf(made, 70027), 5.0);
      if (type != 0) {
        EXPECT_EQ(IntOf(made, 90018), 1);
        EXPECT_NEAR(FloatOf(made, 90010), 10 * kPi / 180, kEps);
        EXPECT_NEAR(FloatOf(made, 90011), 30 * kPi / 180, kEps);
        EXPECT_DOUBLE_EQ(FloatOf(made, 90012), 2.0);
        EXPECT_DOUBLE_EQ(FloatOf(made, 70004), 0.5);
        ASSERT_TRUE(TargetOf(made));
        ExpectAt(HostObjectGetPosition(TargetOf(made)), 7, 8, 9);
      } else {
        EXPECT_EQ(TargetOf(made), nullptr);
      }
      ExpectAt(HostObjectGetPosition(made), 1, 2, 3);
    }
  }
}

TEST_F(LightTest, FilesUpTo201GiveOnlyTheGeneralParameters) {
  sw::Scene s;
  s.lights = {MakeLight("L", sw::kLightSpot, {1, 2, 3})};
  Load(s);
  f->loader().version = SCENE_VERSION_201;
  HostObject* made = HostObjectAlloc(HOST_OBJECT_LIGHT);
  EXPECT_TRUE(light->SetLightBaseParameters(made, 0));
  EXPECT_EQ(ParameterIds(made), (std::vector<int32_t>{90002, 90000, 90001, 90003}));
  HostNodeFree(made);
}

TEST_F(LightTest, StandaloneLightsMoveWithTheOriginTheirTargetsToo) {
  sw::Scene s;
  s.lights = {MakeLight("L", sw::kLightSpot, {100, 0, 50}, {100, 0, 100})};
  Load(s);
  f->loader().centre = HostVector{100, 0, 0};
  f->options().relativeToOrigin = true;
  ASSERT_EQ(light->BuildLights(), 0);
  ExpectAt(HostObjectGetPosition(At({"Lights", "L"})), 0, 0, 50);
  ExpectAt(HostObjectGetPosition(At({"Lights", "L :: Target"})), 0, 0, 100);
}

// --- mapped lights ------------------------------------------------------------------------------------

TEST_F(LightTest, AParameterBlockWithParsedParametersMapsTheLightInsteadOfItsBaseFields) {
  sw::Scene s;
  sw::Light plain = MakeLight("Plain", sw::kLightSpot, {0, 0, 0});
  plain.params.params = {sw::Param::Number("NOT_A_PARAMETER", 1)};
  sw::Light spot = MakeLight("Spot", sw::kLightPoint, {0, 0, 0});
  spot.params.params = {sw::Param::String("C4D_GEN_TYPE", "Spot")};
  sw::Light ies = MakeLight("Ies", sw::kLightPoint, {0, 0, 0});
  ies.params.params = {sw::Param::String("C4D_GEN_TYPE", "Omni"), sw::Param::Number("C4D_PHO_USEIES", 1)};
  s.lights = {plain, spot, ies};
  Load(s);
  EXPECT_EQ(ConsoleCount("       Xml Mapper"), 0u);   // not before a light needs it
  ASSERT_EQ(light->BuildLights(), 0);

  HostObject* p = At({"Lights", "Plain"});
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(FloatOf(p, 90001), 0.75);
  EXPECT_EQ(IntOf(p, 90002), 1);

  // The table's values, not the record's; no base fields on top.
  HostObject* m = At({"Lights", "Spot"});
  ASSERT_TRUE(m);
  EXPECT_EQ(IntOf(m, 90002), 1);
  EXPECT_DOUBLE_EQ(FloatOf(m, 90001), 1.0);
  EXPECT_FALSE(HostContainerHas(HostNodeGetDataContainer(m), 70027));
  EXPECT_EQ(TargetOf(m), At({"Lights", "Spot :: Target"}));

  // A photometric light becomes the IES type and points at a target.
  HostObject* i = At({"Lights", "Ies"});
  ASSERT_TRUE(i);
  EXPECT_EQ(IntOf(i, 90002), 9);
  EXPECT_EQ(TargetOf(i), At({"Lights", "Ies :: Target"}));
  EXPECT_EQ(ConsoleCount("       Xml Mapper"), 1u);
  EXPECT_EQ(ConsoleCount("Process light: 2"), 1u);
}

TEST_F(LightTest, TheMapperTakesTheLengthScaleTheImportSettledOn) {
  sw::Scene s;
  sw::Light area = MakeLight("Area", sw::kLightPoint, {0, 0, 0});
  area.params.params = {sw::Param::String("C4D_GEN_TYPE", "Area"), sw::Param::Number("C4D_DET_AREAX", 4)};
  s.lights = {area};
  Load(s);
  f->options().lengthScale = 2.5;   // the options dialog runs after the builders are made
  ASSERT_EQ(light->BuildLights(), 0);
  HostObject* made = At({"Lights", "Area"});
  ASSERT_TRUE(made);
  EXPECT_DOUBLE_EQ(FloatOf(made, 100010), 10.0);
  EXPECT_DOUBLE_EQ(FloatOf(made, 100011), 5.0);   // a default, scaled as well
}

TEST_F(LightTest, AMappedLightWithoutALightTypeKeepsTheHostsOmniLight) {
  sw::Scene s;
  sw::Light l = MakeLight("Bare", sw::kLightPoint, {0, 0, 0});
  l.params.params = {sw::Param::Number("C4D_VER_MAIN", 1), sw::Param::Number("C4D_VER_SUB", 12)};
  s.lights = {l};
  Load(s);
  EXPECT_EQ(light->BuildLights(), 0);
  EXPECT_EQ(MadeTree(At({"Lights"})), "Lights{Bare}");
  EXPECT_EQ(HostContainerGetInt(HostNodeGetDataContainer(At({"Lights", "Bare"})), 90002, -1), 0);
}

// --- lights of elements ------------------------------------------------------------------------------

TEST_F(LightTest, ElementLightsSitInTheElementsFrameMirroredOnlyForTheBase) {
  struct Case {
    bool mirrored, isBase;
    double x;
  };
  // The element is drawn at half its reference size, so an offset of 2 is 4 in its frame.
  for (const Case& c : {Case{false, false, 4}, Case{true, true, -4}, Case{true, false, 4}, Case{false, true, 4}}) {
    SCOPED_TRACE(std::string("mirrored ") + (c.mirrored ? "1" : "0") + ", base " + (c.isBase ? "1" : "0"));
    sw::Scene s = ElementScene();
    s.elements = {Placed("Chair", 1, c.mirrored)};
    s.lights = {MakeLight("Bulb", sw::kLightSpot, {12, 0, 0}, {10, 0, 2}, 0, 0)};
    Load(s);
    f->options().layerLevel = true;
    HostTestClearConsole();
    HostObject* holder = Holder("Chair :: 1");
    ASSERT_EQ(light->CreateElementLights(holder, 0, c.isBase, StringFromText("Chair :: 1")), 0);

    EXPECT_EQ(MadeTree(holder), "Chair :: 1{Chair :: 1 :: Light :: 0 :: Target,Chair :: 1 :: Light :: 0}");
    HostObject* made = At({"Chair :: 1", "Chair :: 1 :: Light :: 0"});
    ASSERT_TRUE(made);
    ExpectAt(HostObjectGetPosition(made), c.x, 0, 0);
    ExpectAt(HostObjectGetPosition(TargetOf(made)), 0, 0, 4);
    EXPECT_EQ(LayerOf(made), "Props");
    EXPECT_EQ(LayerOf(TargetOf(made)), "Props");
    EXPECT_EQ(ConsoleCount(std::string("Create Light: Chair :: 1 :: Light  Isbase: ") + (c.isBase ? "1" : "0") +
                           "  Element index 0"),
              1u);
  }
}

TEST_F(LightTest, TheElementFrameTurnsWithTheElementAndSurvivesSizesOfZero) {
  sw::Scene s = ElementScene();
  sw::Element turned = Placed("Turned", 0, false, 90);
  sw::Element flat = Placed("Flat", 0);
  flat.placedSize = {0, 2, 0};
  s.elements = {turned, flat};
  s.lights = {MakeLight("A", sw::kLightPoint, {12, 0, 0}, {}, 0, 1), MakeLight("B", sw::kLightPoint, {12, 3, 4}, {}, 1),
              MakeLight("C", sw::kLightPoint, {10, 0, 2}, {}, 0, 2)};
  Load(s);
  ASSERT_EQ(light->CreateElementLights(Holder("Turned"), 0, false, StringFromText("Turned")), 0);
  ASSERT_EQ(light->CreateElementLights(Holder("Flat"), 1, false, StringFromText("Flat")), 0);
  // An element's lights are made from its last record to its first.
  EXPECT_EQ(MadeTree(At({"Turned"})), "Turned{Turned :: Light :: 2,Turned :: Light :: 1}");
  // (2, 0, 0) from the origin, turned back by a quarter, in a frame drawn at half size; (0, 0, 2) likewise.
  ExpectAt(HostObjectGetPosition(At({"Turned", "Turned :: Light :: 1"})), 0, 0, -4);
  ExpectAt(HostObjectGetPosition(At({"Turned", "Turned :: Light :: 2"})), 4, 0, 0);
  // The zero sizes fall back to a factor of 1.
  const HostVector p = HostObjectGetPosition(At({"Flat", "Flat :: Light"}));
  ExpectAt(p, 2, 3, 8);
  const auto& console = HostTestConsole();
  EXPECT_TRUE(std::any_of(console.begin(), console.end(),
                          [](const std::string& l) { return l.rfind("Warning: element Flat has no usable", 0) == 0; }));
}

TEST_F(LightTest, TheLightsStageLeavesChosenLightsToTheirElementsAndNamesTheOthersByTheirElement) {
  sw::Scene s = ElementScene();
  s.elements = {Placed("Chair", 1)};
  s.lights = {MakeLight("Mine", sw::kLightPoint, {12, 0, 0}, {}, 0, 3),
              MakeLight("Chosen", sw::kLightPoint, {12, 0, 0}, {}, 0, 4)};
  Load(s);
  f->options().layerLevel = true;
  f->loader().lights[1].instanceGroup = 0;
  ASSERT_EQ(light->BuildLights(), 0);
  EXPECT_EQ(MadeTree(At({"Lights"})), "Lights{Chair :: 3}");
  HostObject* made = At({"Lights", "Chair :: 3"});
  ExpectAt(HostObjectGetPosition(made), 12, 0, 0);   // not in the element's frame
  EXPECT_EQ(LayerOf(made), "Props");

  // Without the layer level no layer is given.
  Load(s);
  f->options().layerLevel = false;
  ASSERT_EQ(light->BuildLights(), 0);
  EXPECT_EQ(LayerOf(At({"Lights", "Chair :: 3"})), "-");
}

TEST_F(LightTest, IndicesOutsideTheTablesCountAsNone) {
  sw::Scene s = ElementScene();
  s.elements = {Placed("Chair", 1)};
  s.lights = {MakeLight("Lost", sw::kLightSpot, {12, 0, 0}, {}, 0, 3),
              MakeLight("Layerless", sw::kLightPoint, {12, 0, 0}, {}, 0, 4)};
  Load(s);
  f->options().layerLevel = true;
  f->loader().lights[0].elementIndex = 5;   // past the element table
  f->loader().elements[0].layerIndex = 9;   // past the layer table
  ASSERT_EQ(light->BuildLights(), 0);
  EXPECT_EQ(MadeTree(At({"Lights"})), "Lights{Chair :: 4,Lost :: 3 :: Target,Lost :: 3}");
  EXPECT_EQ(LayerOf(At({"Lights", "Chair :: 4"})), "-");
  EXPECT_EQ(LayerOf(At({"Lights", "Lost :: 3"})), "-");
}

// The element lights reach the document where the hierarchy (element Nulls) or the
// polygon builder (one object per element) creates an element's object.
TEST_F(LightTest, ChosenElementsGetTheirLightsWhereTheirObjectsAreMade) {
  for (bool split : {true, false}) {
    SCOPED_TRACE(split ? "element Nulls" : "single objects");
    sw::Scene s = ElementScene();
    s.shaders = {{"Brick"}};
    s.elements = {Placed("Chair", 0), Placed("Chair", 0)};
    s.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    s.polygons = {{0, 0, {0, 1, 2}, {}}};
    s.lights = {MakeLight("Bulb", sw::kLightPoint, {12, 0, 0}, {}, 1, 0)};
    f = MakeBuildFixture(s);
    ASSERT_EQ(f->scene->result(), 0);
    HostTestSetResourceString(13002, "Objects");
    ImportOptions& o = f->options();
    o.splitByMaterial = split;
    o.useUvws = false;
    f->MakeBuilders();
    light = std::make_unique<Light>(f->Context());
    ASSERT_NO_FATAL_FAILURE(BuildChosenGroup(false));

    HostObject* made = FindBelow(f->root, "Chair :: 1 :: Light :: 0");
    ASSERT_TRUE(made);
    EXPECT_EQ(HostNodeGetName(HostNodeGetParent(made)).Utf8(), "Chair :: 1");
    ExpectAt(HostObjectGetPosition(made), 4, 0, 0);
    // The lights stage passes the light over: its element made it.
    ASSERT_EQ(light->BuildLights(), 0);
    EXPECT_EQ(MadeTree(At({"Lights"})), "Lights");
  }
}

// With one object per element, a chosen element that has lights but no polygon to build
// gets a Null of its object's name, placed at the element, that holds its lights; an
// element without lights gets nothing.
TEST_F(LightTest, AChosenElementWithLightsButNoPolygonsGetsAPlacedNull) {
  sw::Scene s = ElementScene();
  s.shaders = {{"Brick"}};
  s.elements = {Placed("Lamp", 0), Placed("Lamp", 0)};
  s.lights = {MakeLight("Bulb", sw::kLightPoint, {12, 0, 0}, {}, 1, 0)};
  f = MakeBuildFixture(s);
  ASSERT_EQ(f->scene->result(), 0);
  HostTestSetResourceString(13002, "Objects");
  f->options().splitByMaterial = false;
  f->options().useUvws = false;
  f->MakeBuilders();
  light = std::make_unique<Light>(f->Context());
  ASSERT_NO_FATAL_FAILURE(BuildChosenGroup(false));

  EXPECT_EQ(MadeTree(At({"Objects"})), "Objects{Lamp{Lamp :: 1{Lamp :: 1 :: Light :: 0}}}");
  HostObject* holder = At({"Objects", "Lamp", "Lamp :: 1"});
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(HostNodeGetType(holder), HOST_OBJECT_NULL);
  ExpectAt(HostObjectGetPosition(holder), 10, 0, 0);
  ExpectAt(HostObjectGetScale(holder), 0.5, 0.5, 0.5);
  ExpectAt(HostObjectGetPosition(At({"Objects", "Lamp", "Lamp :: 1", "Lamp :: 1 :: Light :: 0"})), 4, 0, 0);
}

// Outside the chosen groups an element's lights are the lights stage's alone: the element
// level of the hierarchy puts no copy on the element's object, whether that object holds
// one material or all of them (a copy there sat in the element's frame below an object
// that is not placed at the element).
TEST_F(LightTest, ElementLightsOutsideTheChosenGroupsAreMadeOnceByTheLightsStage) {
  for (bool split : {true, false}) {
    SCOPED_TRACE(split ? "objects per material" : "one object per element");
    sw::Scene s = ElementScene();
    s.shaders = {{"Brick"}};
    s.elements = {Placed("Lamp", 1)};
    s.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    s.polygons = {{0, 0, {0, 1, 2}, {}}};
    s.lights = {MakeLight("Bulb", sw::kLightPoint, {12, 0, 0}, {}, 0, 0)};
    f = MakeBuildFixture(s);
    ASSERT_EQ(f->scene->result(), 0);
    ImportOptions& o = f->options();
    o.splitByMaterial = split;
    o.elementLevel = true;
    o.useUvws = false;
    f->MakeBuilders();
    light = std::make_unique<Light>(f->Context());
    ASSERT_EQ(f->memory->BuildHierarchyTables(), 0);
    Hierarchy h(f->Context(light.get()));
    ASSERT_EQ(h.BuildHierarchy(), 0);
    ASSERT_EQ(light->BuildLights(), 0);

    std::vector<std::string> lights;
    std::function<void(HostNode*)> collect = [&](HostNode* n) {
      for (HostNode* c = HostNodeGetFirstChild(n); c; c = HostNodeGetNext(c)) {
        if (HostNodeGetType(c) == HOST_OBJECT_LIGHT)
          lights.push_back(HostNodeGetName(HostNodeGetParent(c)).Utf8() + "/" + HostNodeGetName(c).Utf8());
        collect(c);
      }
    };
    collect(f->root);
    EXPECT_EQ(lights, std::vector<std::string>{"Lights/Lamp :: 0"}) << MadeTree(f->root);
    ExpectAt(HostObjectGetPosition(At({"Lights", "Lamp :: 0"})), 12, 0, 0);
  }
}

// A lamp chosen as instances: the instance base carries its element's lights once, in the
// element's frame as the base's mesh is, so every instance shows them; the lights of the
// other placements are the instances' own copies, and the lights stage passes all over.
TEST_F(LightTest, ALampChosenAsInstancesLightsItsBaseOnce) {
  for (bool objectPerElement : {false, true}) {
    SCOPED_TRACE(objectPerElement ? "one object per element" : "element Nulls");
    sw::Scene s = ElementScene();
    s.shaders = {{"Brass"}};
    sw::Element second = Placed("Lamp", 1, true);
    second.position = {30, 0, 0};
    s.elements = {Placed("Lamp", 1, true), second};
    s.points = {{10, 0, 0}, {11, 0, 0}, {11, 1, 0}, {30, 0, 0}, {31, 0, 0}, {31, 1, 0}};
    s.polygons = {{0, 0, {0, 1, 2}, {}}, {0, 1, {3, 4, 5}, {}}};
    s.lights = {MakeLight("Bulb", sw::kLightPoint, {12, 0, 0}, {}, 0, 0),
                MakeLight("Bulb", sw::kLightPoint, {32, 0, 0}, {}, 1, 1)};
    Load(s);
    HostTestSetResourceString(13003, "Instances");
    HostTestSetResourceString(13004, "Instance Bases");
    ImportOptions& o = f->options();
    o.splitByMaterial = !objectPerElement;
    o.objectPerElement = objectPerElement;
    o.useUvws = false;
    ASSERT_NO_FATAL_FAILURE(BuildChosenGroup(true));
    ASSERT_EQ(light->BuildLights(), 0);
    EXPECT_EQ(MadeTree(At({"Lights"})), "Lights");

    std::vector<HostObject*> lights;
    std::function<void(HostNode*)> collect = [&](HostNode* n) {
      for (HostNode* c = HostNodeGetFirstChild(n); c; c = HostNodeGetNext(c)) {
        if (HostNodeGetType(c) == HOST_OBJECT_LIGHT) lights.push_back(static_cast<HostObject*>(c));
        collect(c);
      }
    };
    collect(f->root);
    ASSERT_EQ(lights.size(), 1u) << MadeTree(f->root);
    HostObject* base = At({"Instance Bases"});
    ASSERT_NE(base, nullptr);
    HostNode* up = HostNodeGetParent(lights[0]);
    while (up && up != base) up = HostNodeGetParent(up);
    EXPECT_EQ(up, base) << MadeTree(f->root);
    // The base is placed mirrored, as its mesh is: 2 along x, at half size, mirrored.
    ExpectAt(HostObjectGetPosition(lights[0]), -4, 0, 0);
  }
}

// --- guards and failures -----------------------------------------------------------------------------

TEST_F(LightTest, NothingIsBuiltWhereLightsAreOffMissingOrProtected) {
  sw::Scene s = ElementScene();
  s.elements = {Placed("Chair", 0), Placed("Table", 0)};
  s.lights = {MakeLight("L", sw::kLightSpot, {0, 0, 0}, {}, 0)};
  Load(s);
  f->options().lights = false;
  EXPECT_EQ(light->BuildLights(), 0);
  EXPECT_EQ(At({"Lights"}), nullptr);
  f->options().lights = true;
  f->loader().lightCount = 0;
  EXPECT_EQ(light->BuildLights(), 0);
  EXPECT_EQ(At({"Lights"}), nullptr);
  f->loader().lightCount = 1;

  // A holder with an UpdateTag, and an element without lights, get none.
  HostObject* holder = Holder("Chair");
  HostObjectMakeTag(holder, UPDATE_TAG_ID, nullptr);
  EXPECT_EQ(light->CreateElementLights(holder, 0, false, StringFromText("Chair")), 0);
  EXPECT_EQ(light->CreateElementLights(Holder("Table"), 1, false, StringFromText("Table")), 0);
  EXPECT_EQ(light->CreateElementLights(Holder("None"), 7, false, StringFromText("None")), 0);
  EXPECT_EQ(MadeTree(f->root), "Root{Chair,Table,None}");

  // An update import leaves a protected lights group alone.
  f->options().targetMode = kTargetUpdate;
  HostObject* group = Holder("Lights");
  HostObjectMakeTag(group, UPDATE_TAG_ID, nullptr);
  EXPECT_EQ(light->BuildLights(), 0);
  EXPECT_EQ(MadeTree(group), "Lights");

  HostTestSetResourceString(13000, "");
  EXPECT_EQ(light->BuildLights(), RESULT_RESOURCE_STRING_EMPTY);
}

TEST_F(LightTest, FailuresGiveTheirCodesAndLeaveNoLightOutsideTheDocument) {
  struct Case {
    const char* what;
    int32_t failAt;
    int32_t result;
    bool inserted;
  };
  // Allocations: the light, its target Null, the target's layer, the target tag.
  const Case cases[] = {{"light", 1, RESULT_LIGHT_OBJECT_FAILED, false},
                        {"target Null", 2, RESULT_TARGET_NULL_FAILED, false},
                        {"layer", 3, RESULT_LAYER_FAILED, false},
                        {"target tag", 4, RESULT_TARGET_TAG_FAILED, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sw::Scene s = ElementScene();
    s.elements = {Placed("Chair", 1)};
    s.lights = {MakeLight("Bulb", sw::kLightSpot, {12, 0, 0}, {}, 0, 0)};
    Load(s);
    f->options().layerLevel = true;
    HostObject* holder = Holder("Chair");
    HostTestFailNodeAllocAt(c.failAt);
    EXPECT_EQ(light->CreateElementLights(holder, 0, false, StringFromText("Chair")), c.result);
    HostObject* made = At({"Chair", "Chair :: Light :: 0"});
    EXPECT_EQ(made != nullptr, c.inserted);
    if (made) {
      EXPECT_EQ(HostObjectGetTag(made, HOST_TAG_TARGET, 0), nullptr);
    }
  }
}

TEST_F(LightTest, EscapeEndsTheStageAfterTheLightInProgress) {
  sw::Scene s;
  s.lights = {MakeLight("A", sw::kLightPoint, {0, 0, 0}), MakeLight("B", sw::kLightPoint, {0, 0, 0})};
  Load(s);
  HostTestPressEscapeAtPoll(1);
  EXPECT_EQ(light->BuildLights(), RESULT_CANCELED);
  EXPECT_EQ(MadeTree(At({"Lights"})), "Lights{B}");
}

}   // namespace
