/*
 * Checks that scenes written by the test serialiser come back from Loader as the expected records,
 * counters and console lines, and that damaged ones end in a result code. A test builds a Scene,
 * changes it, and loads it in one call, or serialises it first so that single bytes can be patched
 * or cut. The later tests also write files to disk and go through the host's own open. Console,
 * Escape and allocation failures are global host state, so they are reset by the fixture and must
 * be armed after that reset and before the load.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "LoaderFixture.h"
#include "SceneFixtures.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"
#include "host/HostHost.h"
#include "host/HostTest.h"

using namespace scenewriter;

namespace {

// One degree in radians, pi / 180. Angles are compared with a tolerance of 1e-6 because some of
// the version cases store their reals as floats.
constexpr double kDeg = 0.017453292519943295;

class LoaderTest : public ::testing::Test {
 protected:
  // The host keeps its console and its armed events between tests, so each test starts with a
  // reset. Tests that reset again inside a loop repeat both calls.
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
  }
};

// The search is per console line, so a text that spans two lines is not found.
bool ConsoleHas(const std::string& text) {
  for (const std::string& line : HostTestConsole())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

struct VersionCase {
  int32_t version;
  bool doubles;
  bool longTexts;
};

// The small scene of every version, loaded with scale 2; each test looks at one section.
class LoaderVersionTest : public LoaderTest, public ::testing::WithParamInterface<VersionCase> {
 protected:
  // This override replaces the base SetUp, so it has to call it, and before loading: a reset after
  // the load would wipe the console output. The result is not checked here, which is why each test
  // asserts it is 0 before it touches a table.
  void SetUp() override {
    LoaderTest::SetUp();
    c = GetParam();
    v220 = c.version >= kVersion220;
    s = LoadScene(fixtures::SmallScene(c.version, c.doubles, c.longTexts), 2.0);
  }
  VersionCase c{};
  bool v220 = false;
  std::unique_ptr<LoadedScene> s;
};

TEST_P(LoaderVersionTest, ReadsTheHeader) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  EXPECT_EQ(l.version, c.version);
  EXPECT_EQ(l.versionText.Utf8(), VersionText(c.version));
  EXPECT_EQ(l.reservedHeaderText.Utf8(), "Exported model");
  EXPECT_EQ(l.realsAreDouble, c.doubles);
  EXPECT_EQ(l.longTexts, c.longTexts);
  EXPECT_EQ(l.fileUnitCode, 2);
  EXPECT_NEAR(l.fileUnitFactor, 0.01, 1e-7);
  // The two material fields arrived at different versions: the first is read above 2.10, the
  // second above 2.13. Files without them leave 0, which callers cannot tell from a stored 0.
  EXPECT_EQ(l.materialHeaderValue, c.version > kVersion210 ? 77 : 0);
  EXPECT_EQ(l.materialEngineLevel, c.version > kVersion213 ? 3 : 0);
}

TEST_P(LoaderVersionTest, ReadsTheShadersAndCountsTheirKinds) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  EXPECT_EQ(l.shaderCount, 2);
  EXPECT_EQ(l.shaders[0].name.Utf8(), "Brick");
  EXPECT_EQ(l.shaders[1].kind, 2);
  EXPECT_EQ(l.shaderKindCounts[1], 1);
  EXPECT_EQ(l.maxKind1Value, 4);
  EXPECT_DOUBLE_EQ(l.shaders[0].green, 0.25);
}

TEST_P(LoaderVersionTest, ReadsTheTexturesAndTheirData) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  EXPECT_EQ(l.textureCount, 1);
  EXPECT_EQ(l.textures[0].baseName.Utf8(), "brick");
  // The size sits in the record and the bytes in a parallel table under the same index. Reading
  // byte 3 of 4 checks that the block was read to its end.
  EXPECT_EQ(l.textures[0].dataSize, 4u);
  EXPECT_EQ(l.textureData[0][3], 4);
}

TEST_P(LoaderVersionTest, ReadsTheInternalShaders) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  const ShaderInternalRecord& in = l.internalShaders[0];
  EXPECT_TRUE(in.hasTexture);
  EXPECT_NEAR(in.angle, -90 * kDeg, 1e-6);
  // This flag is in the file only from 2.11 on; in a 2.10 file it stays false.
  EXPECT_EQ(in.flags[2], c.version >= kVersion211);
  EXPECT_DOUBLE_EQ(in.values[12], 11);
}

TEST_P(LoaderVersionTest, ReadsTheMaterialParameterBlocksFrom220) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  EXPECT_EQ(l.materialCount, v220 ? 2 : 0);
  if (v220) {
    const MaterialRecord& m = l.materials[0];
    EXPECT_STREQ(m.name, "Brick");
    EXPECT_EQ(m.headerValue, 77);
    // paramCount covers all parameters read, validCount only those whose name could be parsed. A
    // parameter with an unusable name is kept in the array, so the two numbers must not be used
    // for each other.
    EXPECT_EQ(m.paramCount, 6);
    EXPECT_EQ(m.validCount, 5);
    EXPECT_STREQ(m.params[3].parsed.id, "C4D_CHGRA_STATE");
    EXPECT_EQ(m.params[3].parsed.channel, 12);
    EXPECT_EQ(m.params[1].kind, PARAM_NUMBER_CELLS);
    EXPECT_DOUBLE_EQ(m.params[1].cells[2].number, 0.125);
    EXPECT_STREQ(m.params[4].cells[1].text, "b");
    // A material without parameters has no array at all, so code that walks params has to go by
    // paramCount.
    EXPECT_EQ(l.materials[1].params, nullptr);
  }
}

TEST_P(LoaderVersionTest, ReadsClassesStoriesAndLayers) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  // Files before 2.12 carry no class type; -1 marks that, as 0 is a type a file could hold.
  EXPECT_EQ(l.classes[0].classType, c.version >= kVersion212 ? 1 : -1);
  EXPECT_DOUBLE_EQ(l.stories[0].reservedReals[1], 3.0);   // not scaled
  EXPECT_EQ(l.layers[1].name.Utf8(), "Interior");
}

// Positions swap their second and third coordinate and are then scaled: (1, 2, 3) in the file
// becomes (2, 6, 4) at scale 2. An element gets hasLights in two ways, from a light that names it
// or from its class type, and each way depends on a different version.
TEST_P(LoaderVersionTest, ReadsPlacedAndUnplacedElements) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  const ElementRecord& placed = l.elements[0];
  EXPECT_TRUE(placed.placed);
  EXPECT_EQ(placed.objectName.Utf8(), "Chair");
  EXPECT_DOUBLE_EQ(placed.x, 2.0);   // (p1, p3, p2) x scale
  EXPECT_DOUBLE_EQ(placed.y, 6.0);
  EXPECT_DOUBLE_EQ(placed.z, 4.0);
  EXPECT_NEAR(placed.angle, M_PI, 1e-6);
  EXPECT_DOUBLE_EQ(placed.placedSizeZ, 12.0);
  EXPECT_EQ(placed.reservedElementFlag, !v220);   // true before 2.20
  EXPECT_EQ(placed.elementId.Utf8(), c.version >= kVersion211 ? "ELEM-1" : "");
  EXPECT_EQ(placed.hasLights, v220);   // only from a light that names it
  EXPECT_EQ(l.elements[1].hasLights, c.version >= kVersion212);   // unplaced, class type 7
  EXPECT_EQ(l.elements[1].instanceGroup, -1);
}

// A polygon of more than four corners is split into corners - 2 triangles, while quads and
// triangles are kept whole. The hexagon therefore gives 4 records, and 1 + 1 + 4 makes the 6 in
// both tables. Counts in the trailer are those of the file, so they cannot serve as the size of
// these tables.
TEST_P(LoaderVersionTest, ReadsPointsPolygonsAndUvwsWithFanTriangles) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  EXPECT_EQ(l.pointCount, 6);
  EXPECT_DOUBLE_EQ(l.points[4].x, 4.0);
  // quad + triangle + hexagon as four triangles
  EXPECT_EQ(l.polygonCount, 6);
  EXPECT_EQ(l.uvwCount, 6);
  EXPECT_EQ(l.fanTriangleCount, 4);
  EXPECT_EQ(l.cornerTotal, 4 + 3 + 12);
  // Triangle i of a fan takes corners 0, i + 1 and i + 2, so the triangles share the first corner
  // and keep the winding of the polygon.
  const int32_t fan[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}};
  for (int i = 0; i < 4; ++i) {
    const PolygonRecord& p = l.polygons[2 + i];
    EXPECT_EQ(p.cornerCount, 3);
    EXPECT_EQ(p.points[0], fan[i][0]);
    EXPECT_EQ(p.points[1], fan[i][1]);
    EXPECT_EQ(p.points[2], fan[i][2]);
    // UVWs are split by the same rule, so record n of one table belongs to record n of the other.
    // Corner k of the hexagon has u = k, which shows that the right corner was picked.
    EXPECT_DOUBLE_EQ(l.uvws[2 + i].corners[2].u, fan[i][2]);
  }
  EXPECT_DOUBLE_EQ(l.uvws[1].corners[0].v, -0.75);
  // The counters add up the records after splitting, not the polygons of the file. Layer 0 gets
  // the quad and the triangle, 2 records with 7 corners; layer 1 gets the fan, 4 records with 12;
  // the only story gets all 19 corners.
  EXPECT_EQ(l.shaders[0].polygonCounter, 5);
  EXPECT_EQ(l.elements[2].cornerCounter, 4 + 3);
  EXPECT_EQ(l.classes[0].cornerCounter, 4 + 3);
  EXPECT_EQ(l.classes[1].cornerCounter, 12);   // the hexagon's element
  EXPECT_EQ(l.layers[0].polygonCounter, 2);
  EXPECT_EQ(l.layers[1].polygonCounter, 4);
  EXPECT_EQ(l.stories[0].cornerCounter, 19);
}

TEST_P(LoaderVersionTest, ReadsNormalsUnscaled) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  EXPECT_EQ(l.normalCount, 2);
  EXPECT_DOUBLE_EQ(l.normals[0].z, 1.0);   // not scaled
}

// From 2.20 on a light stores its own position, target and colour; before that it holds indices
// into the point table, so the points must have been read first. An elementIndex of -1 means that
// no element is named, since 0 is a valid index.
TEST_P(LoaderVersionTest, ReadsLightsOfEveryVersion) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  ASSERT_EQ(l.lightCount, 2);
  const LightRecord& spot = l.lights[0];
  EXPECT_EQ(spot.lightType, LIGHT_TYPE_SPOT);
  EXPECT_EQ(l.lights[1].lightType, LIGHT_TYPE_OMNI);
  EXPECT_EQ(spot.elementIndex, v220 ? 0 : -1);
  EXPECT_EQ(spot.nameNumber, v220 ? 3 : -1);
  EXPECT_NEAR(spot.outerAngle, 60 * kDeg, 1e-6);
  EXPECT_DOUBLE_EQ(spot.spotLength, 20.0);
  if (v220) {
    EXPECT_DOUBLE_EQ(spot.x, 2.0);
    EXPECT_DOUBLE_EQ(spot.targetZ, 12.0);
    EXPECT_DOUBLE_EQ(spot.green, 0.5);
    EXPECT_EQ(spot.params.paramCount, 1);
  } else {
    // Position, colour and target come from the points; the colour is unscaled again.
    EXPECT_DOUBLE_EQ(spot.x, 2.0);
    EXPECT_DOUBLE_EQ(spot.y, 2.0);
    // The point behind this colour was scaled by 2 along with all other points, so the loader has
    // to divide it out again. Left scaled, red would read 2.0.
    EXPECT_DOUBLE_EQ(spot.red, 1.0);
    EXPECT_DOUBLE_EQ(spot.targetY, 2.0);
    EXPECT_EQ(spot.params.paramCount, 0);
  }
}

TEST_P(LoaderVersionTest, ReadsCamerasAndCameraSets) {
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  EXPECT_EQ(l.cameraSetCount, v220 ? 1 : 0);
  ASSERT_EQ(l.cameraCount, 1);
  const CameraRecord& cam = l.cameras[0];
  EXPECT_NEAR(cam.fieldOfView, 60 * kDeg, 1e-6);
  // Camera sets exist from 2.20 on. Older cameras get -1 here and no roll or text, so the index
  // has to be checked before it is used.
  EXPECT_EQ(cam.cameraSetIndex, v220 ? 0 : -1);
  EXPECT_NEAR(cam.roll, v220 ? 90 * kDeg : 0.0, 1e-6);
  EXPECT_EQ(cam.cameraText.Utf8(), v220 ? "front" : "");
  EXPECT_DOUBLE_EQ(cam.z, v220 ? -20.0 : 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, LoaderVersionTest,
    ::testing::Values(VersionCase{kVersion210, true, true}, VersionCase{kVersion211, false, true},
                      VersionCase{kVersion212, true, false}, VersionCase{kVersion213, false, false},
                      VersionCase{kVersion220, false, true}, VersionCase{kVersion220, true, false},
                      VersionCase{kVersion250, true, true}, VersionCase{kVersion250, false, false}),
    [](const auto& info) {
      // GoogleTest needs a unique name for each parameter, made of letters, digits and
      // underscores. 2.20 and 2.50 appear twice, so the version alone would clash.
      return std::to_string(info.param.version) + (info.param.doubles ? "_double" : "_float") +
             (info.param.longTexts ? "_long" : "_short");
    });

// The corner (10, 20, 30) of the file becomes (10, 30, 20), by the same swap as for points. The
// box starts at the origin, so the centre is half of that corner: (5, 15, 10).
TEST_F(LoaderTest, BoundingBoxSwapsAxesAndCentres) {
  auto s = LoadScene(fixtures::SmallScene(kVersion250));
  ASSERT_EQ(s->result(), 0);
  const Loader& l = *s->loader;
  EXPECT_DOUBLE_EQ(l.boxMax.x, 10);
  EXPECT_DOUBLE_EQ(l.boxMax.y, 30);
  EXPECT_DOUBLE_EQ(l.boxMax.z, 20);
  EXPECT_DOUBLE_EQ(l.centre.x, 5);
  EXPECT_DOUBLE_EQ(l.centre.y, 15);
  EXPECT_DOUBLE_EQ(l.centre.z, 10);
}

TEST_F(LoaderTest, UvScaleAppliesAndFlipsV) {
  auto s = LoadScene(fixtures::SmallScene(kVersion250), 1.0, 2.0);
  ASSERT_EQ(s->result(), 0);
  const HostVector uv = s->loader->uvws[1].Corner(0);
  EXPECT_DOUBLE_EQ(uv.x, 0.5);
  EXPECT_DOUBLE_EQ(uv.y, -1.5);
  EXPECT_DOUBLE_EQ(uv.z, 0.0);
}

// Sections that a 2.10 file does not have are still listed, with a count of 0. The padding is part
// of the searched text, so a change to the column width breaks these lines.
TEST_F(LoaderTest, ListingNamesVersionFileAndEveryCount) {
  auto s = LoadScene(fixtures::SmallScene(kVersion210));
  ASSERT_EQ(s->result(), 0);
  EXPECT_TRUE(ConsoleHas("Binary file version: 2.10"));
  EXPECT_TRUE(ConsoleHas("Filename:  scene.VEXAL"));
  EXPECT_TRUE(ConsoleHas("Loader: Shader cnt:               2"));
  EXPECT_TRUE(ConsoleHas("Loader: Shader Internal cnt:      2"));
  EXPECT_TRUE(ConsoleHas("Loader: Shader C4D cnt:           0"));
  EXPECT_TRUE(ConsoleHas("Loader: CameraSet cnt:            0"));
  EXPECT_TRUE(ConsoleHas("Loader: Camera cnt:               1"));
}

TEST_F(LoaderTest, VersionTextFromTheFileAbove212) {
  Scene scene = fixtures::SmallScene(kVersion250);
  scene.header.versionText = "2.5b";
  auto s = LoadScene(scene);
  ASSERT_EQ(s->result(), 0);
  EXPECT_EQ(s->loader->versionText.Utf8(), "2.5b");
}

TEST_F(LoaderTest, HeaderCodes) {
  struct Case {
    int32_t version;
    int32_t expected;
  };
  for (Case c : {Case{kVersion200, RESULT_VERSION_TOO_OLD}, Case{kVersion206, RESULT_VERSION_TOO_OLD},
                 Case{20300, RESULT_VERSION_UNKNOWN}, Case{0, RESULT_VERSION_UNKNOWN}}) {
    Scene scene = fixtures::SmallScene(kVersion250);
    // Only the number in the header changes while the sections stay in the 2.50 layout, so the
    // refusal has to come from the header itself.
    scene.header.version = c.version;
    auto s = LoadScene(scene);
    EXPECT_EQ(s->result(), c.expected) << c.version;
  }
  EXPECT_EQ(LoadBytes({})->result(), RESULT_FILE_EMPTY);
  // Too short for a header, let alone a trailer.
  EXPECT_EQ(LoadBytes(std::vector<uint8_t>(51, 0))->result(), RESULT_HEADER_UNREADABLE);

  auto wrongSuffix = std::make_unique<ImportOptions>();
  wrongSuffix->sceneFile = HostPath::Native("scene.txt");
  // The file is allocated but not opened, so the refusal rests on the path alone. The inner block
  // ends the loader before the file it points to is freed.
  HostFile* f = HostFileAlloc();
  {
    Loader loader(wrongSuffix.get(), f);
    EXPECT_EQ(loader.OpenScene(), RESULT_NOT_A_SCENE_FILE);
  }
  HostFileFree(f);
}

TEST_F(LoaderTest, IsSceneFileNeedsSuffixAndMagic) {
  // The signature is seven letters and a NUL. The second array differs only in its seventh letter,
  // and the last check offers too few bytes to hold the whole signature.
  const uint8_t good[8] = {'V', 'X', 'A', 'L', 'B', 'I', 'N', 0};
  const uint8_t bad[8] = {'V', 'X', 'A', 'L', 'B', 'I', 'X', 0};
  EXPECT_TRUE(Loader::IsSceneFile(HostPath::Native("a/house.VEXAL"), good, 8));
  EXPECT_FALSE(Loader::IsSceneFile(HostPath::Native("a/house.VEXAL"), bad, 8));
  EXPECT_FALSE(Loader::IsSceneFile(HostPath::Native("a/house.obj"), good, 8));
  EXPECT_FALSE(Loader::IsSceneFile(HostPath::Native("a/house.VEXAL"), good, 6));
}

// Rows of 0 or less hold no cells and read none, so the parameters after them stay in step.
TEST_F(LoaderTest, ParameterCellsFollowRowsAndColumns) {
  Scene scene = fixtures::SmallScene(kVersion250);
  // The first parameter has two rows and 0 columns yet stores two cells: a column count of 0 still
  // means one cell per row. Of the seven parameters only the five-part name is invalid, hence the
  // validCount of 6. The last one reads as 7 only if the ones before it consumed exactly their own
  // bytes.
  scene.materials[1].params = {Param::Numbers("C4D_A_B", 2, 0, {1, 2}), Param::Numbers("C4D_A_C", 0, 5, {}),
                               Param::Number("C4D_A_B_C_D", 1),         Param::Number("C4D__EMPTY", 1),
                               Param::Numbers("C4D_A_NEG", -2, 3, {}),  Param::Texts("C4D_A_NEGT", -1, 0, {}),
                               Param::Number("C4D_A_AFTER", 7)};
  auto s = LoadScene(scene);
  ASSERT_EQ(s->result(), 0);
  const MaterialRecord& m = s->loader->materials[1];
  EXPECT_DOUBLE_EQ(m.params[0].cells[1].number, 2);
  EXPECT_EQ(m.params[1].cells, nullptr);
  EXPECT_EQ(m.params[2].parsed.valid, 0);   // five parts
  EXPECT_EQ(m.params[3].parsed.valid, 1);   // empty group
  EXPECT_STREQ(m.params[3].parsed.part1, "");
  EXPECT_EQ(m.params[4].rows, -2);
  EXPECT_EQ(m.params[4].cells, nullptr);
  EXPECT_EQ(m.params[5].cells, nullptr);
  EXPECT_EQ(m.params[6].kind, PARAM_NUMBER);
  EXPECT_DOUBLE_EQ(m.params[6].number, 7);
  EXPECT_EQ(m.validCount, 6);
}

// A name may be stored with up to 256 bytes; what must fit its 64-byte field is the text
// up to its first NUL.
TEST_F(LoaderTest, ParameterNamesAreJudgedByTheirTextNotTheirStoredLength) {
  struct Case {
    const char* what;
    Text name;
    int32_t result;
  };
  // The text has 12 characters and 199 NULs follow, so with the closing NUL 212 bytes are stored.
  // Adding 44 more reaches the limit of 256, and 45 goes one past it.
  const std::string padded = "C4D_A_PADDED" + std::string(199, '\0');  // 212 bytes with the NUL
  // Six characters of prefix and 57 more make 63, the longest text that leaves room for the NUL in
  // a field of 64 bytes.
  const std::string fits = "C4D_A_" + std::string(57, 'x');            // 63 bytes of text
  const Case cases[] = {
      {"stored with 212 bytes", Text(padded), 0},
      {"stored with 256 bytes", Text(padded + std::string(44, '\0')), 0},
      {"63 bytes of text", Text(fits), 0},
      {"64 bytes of text", Text(fits + "x"), HOST_FILEERROR_WRONG_VALUE},
      {"stored with 257 bytes", Text(padded + std::string(45, '\0')), HOST_FILEERROR_WRONG_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the "Error: " line of an earlier refused case would satisfy the check for a
    // later one.
    HostTestClearConsole();
    Scene scene = fixtures::SmallScene(kVersion250);
    Param named = Param::Number("", 2);
    named.name = c.name;
    scene.materials[1].params = {named, Param::Number("C4D_A_AFTER", 7)};
    auto s = LoadScene(scene);
    ASSERT_EQ(s->result(), c.result);
    if (c.result != 0) {
      EXPECT_TRUE(ConsoleHas("Error: "));
      continue;
    }
    const MaterialRecord& m = s->loader->materials[1];
    // When the name holds no NUL, find returns npos and substr yields the whole name. The first
    // six characters, "C4D_A_", are cut off below to get the part that the parser stores
    // separately.
    const std::string text = c.name.value.substr(0, c.name.value.find('\0'));
    EXPECT_EQ(std::string(m.params[0].rawName), text);
    EXPECT_EQ(std::string(m.params[0].parsed.part2), text.substr(6));
    EXPECT_DOUBLE_EQ(m.params[0].number, 2);
    EXPECT_DOUBLE_EQ(m.params[1].number, 7);
    EXPECT_EQ(m.validCount, 2);
  }
}

TEST_F(LoaderTest, EscapeWhileReadingCancelsWithMinus8) {
  // The key press has to be armed before the load, which is what polls for it. No answer is queued
  // here, so the question counts as confirmed; the next test queues a No and the load runs to its
  // end.
  HostTestPressEscapeAtPoll(3);
  auto s = LoadScene(fixtures::SmallScene(kVersion250));
  EXPECT_EQ(s->result(), HOST_FILEERROR_USERBREAK);
  EXPECT_TRUE(ConsoleHas("CANCELED"));
}

TEST_F(LoaderTest, EscapeAnsweredNoGoesOn) {
  HostTestPressEscapeAtPoll(3);
  HostTestQueueAnswer(HOST_ANSWER_NO);
  auto s = LoadScene(fixtures::SmallScene(kVersion250));
  EXPECT_EQ(s->result(), 0);
}

TEST_F(LoaderTest, EveryFailedAllocationIsAResultCode) {
  const std::vector<uint8_t> bytes = Serialise(fixtures::SmallScene(kVersion250));
  // Each round fails one allocation later than the round before, so in turn each allocation of the
  // load fails. The upper bound only keeps the loop finite.
  for (int32_t n = 1; n < 200; ++n) {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    // The scene is opened before the failure is armed, so the count starts with the allocations of
    // LoadScene and not with those of opening.
    auto s = OpenBytes(bytes);
    ASSERT_EQ(s->openResult, 0);
    HostTestFailAllocationAt(n);
    const int32_t r = LoadOpened(*s);
    if (HostTestAllocationErrors() == 0 && r == 0) break;   // past the last allocation
    // A result of 0 is accepted as well, since the loader may get by without the block it was
    // refused.
    EXPECT_TRUE(r == HOST_FILEERROR_OUTOFMEMORY || r == 0) << "allocation " << n << " gave " << r;
  }
}

// --- hostile files ---------------------------------------------------------------------

TEST_F(LoaderTest, EveryPrefixLoadsOrFailsWithACode) {
  for (int32_t version : {kVersion210, kVersion211, kVersion212, kVersion213, kVersion220, kVersion250}) {
    const std::vector<uint8_t> whole = Serialise(fixtures::SmallScene(version, version % 2 == 0));
    // The uncut file must load first; otherwise the failures below would say nothing about the
    // cutting.
    ASSERT_EQ(LoadBytes(whole)->result(), 0);
    for (size_t n = 0; n < whole.size(); ++n) {
      // An exact-size copy, so the sanitizer sees any read past the prefix.
      std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      // A prefix may even load when its last bytes read as a plausible trailer.
      const int32_t r = LoadBytes(prefix)->result();
      // The accepted codes are 0, the range of the loader's own codes and three file errors. Any
      // other number means that a cut file got somewhere it should have been stopped.
      EXPECT_TRUE(r == 0 || (r >= RESULT_VERSION_TOO_OLD && r <= RESULT_HEADER_UNREADABLE) ||
                  r == HOST_FILEERROR_WRONG_VALUE || r == HOST_FILEERROR_FILEEND || r == HOST_FILEERROR_READ)
          << "version " << version << " prefix " << n << " gave " << r;
    }
    HostTestClearConsole();
  }
}

// One damaged field: the key names a position the serialiser recorded, and the value replaces the
// four bytes there. The version matters because some fields exist only in the older layouts, such
// as the point indices of lights and cameras.
struct Corruption {
  const char* name;
  const char* key;        // field to overwrite
  int32_t value;
  int32_t version;
  int32_t expected;
};

class LoaderCorruptionTest : public LoaderTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(LoaderCorruptionTest, IsRefusedWithACode) {
  const Corruption c = GetParam();
  Offsets offsets;
  std::vector<uint8_t> bytes = Serialise(fixtures::SmallScene(c.version), &offsets);
  // Overwriting in place keeps the file's length and all later offsets, so the field under test is
  // the only thing wrong with it.
  PutInt32(bytes, offsets.At(c.key), c.value);
  auto s = LoadBytes(bytes);
  EXPECT_EQ(s->result(), c.expected);
  if (c.expected == HOST_FILEERROR_WRONG_VALUE || c.expected == HOST_FILEERROR_READ) {
    EXPECT_TRUE(ConsoleHas("Error: "));
  }
}

// Counts in the trailer are checked on opening and have a code of their own; lengths, counts and
// indices inside the sections are caught while reading. Many index cases use the first value past
// the end, such as shader 2 of 2 or point 6 of 6, so a check that is off by one would let them
// through.
INSTANTIATE_TEST_SUITE_P(
    Hazards, LoaderCorruptionTest,
    ::testing::Values(
        Corruption{"NegativeCount", "trailer.Polygon", -1, kVersion250, RESULT_TRAILER_UNREADABLE},
        Corruption{"CountBeyondFile", "trailer.Point", 100000000, kVersion250, RESULT_TRAILER_UNREADABLE},
        Corruption{"HugeCount", "trailer.Element", 0x7fffffff, kVersion210, RESULT_TRAILER_UNREADABLE},
        Corruption{"MoreBlocksThanShaders", "trailer.Shader C4D", 3, kVersion250, RESULT_TRAILER_UNREADABLE},
        Corruption{"TextOverLimit", "shaders[1].name", 5000, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"NegativeTextLength", "layers[0].name", -7, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"LongTextPastEnd", "cameras[0].name", 1000, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"TextureSizePastEnd", "textures[0].size", 0x7ffffff0, kVersion250, HOST_FILEERROR_READ},
        Corruption{"UvwCornerCountHuge", "uvws[0].count", 0x7fffffff, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"UvwCornerCountNegative", "uvws[0].count", -3, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"PolygonCornerCountHuge", "polygons[2].count", 0x7fffffff, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"PolygonShaderIndex", "polygons[0].shader", 2, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"PolygonElementIndex", "polygons[0].element", -1, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"PolygonPointIndex", "polygons[2].points[5]", 6, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"ElementLayerIndex", "elements[0].layer", 2, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"ElementClassIndex", "elements[1].cls", -5, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"ElementStoryIndex", "elements[2].story", 1, kVersion210, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"LightElementIndex", "lights[0].element", 3, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"OldLightPointIndex", "lights[0].colourPoint", 6, kVersion213, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"OldCameraPointIndex", "cameras[0].targetPoint", -1, kVersion210, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"CameraSetIndex", "cameras[0].cameraSet", 1, kVersion220, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"ParameterCountHuge", "materials[0]", 0x7fffffff, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"ParameterNameTooLong", "materials[0].params[0]", 257, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"ParameterTextTooLong", "materials[0].params[2].text", 257, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"CellTableHuge", "materials[0].params[1].rows", 0x7fffffff, kVersion250, HOST_FILEERROR_WRONG_VALUE},
        Corruption{"LightParameterCount", "lights[0].params", 1 << 30, kVersion220, HOST_FILEERROR_WRONG_VALUE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, EndCheckUsesTheRealTrailerSize) {
  // The last camera's set index is missing, so reading takes it from the first count
  // of the 60-byte trailer (the shader count, 2, a valid set). A 52-byte end check
  // would not notice.
  Offsets offsets;
  Scene scene = fixtures::SmallScene(kVersion250);
  // Three sets make index 2 valid, so the wrongly read index passes its own range check and only
  // the check at the end can refuse the file.
  scene.cameraSets = {{"A"}, {"B"}, {"C"}};
  std::vector<uint8_t> bytes = Serialise(scene, &offsets);
  const auto trailer = static_cast<std::ptrdiff_t>(offsets.At("trailer"));
  // Removing the last four bytes before the trailer makes the reader take four from the trailer
  // itself. That leaves 56 bytes: too few for a trailer of 60, but more than 52.
  bytes.erase(bytes.begin() + trailer - 4, bytes.begin() + trailer);
  auto s = LoadBytes(bytes);
  EXPECT_EQ(s->result(), HOST_FILEERROR_FILEEND);
}

TEST_F(LoaderTest, TextureOfSizeZeroHasNoBlock) {
  Scene scene = fixtures::SmallScene(kVersion250);
  scene.textures.push_back({"empty", "empty.png", {}, {}});
  auto s = LoadScene(scene);
  ASSERT_EQ(s->result(), 0);
  EXPECT_EQ(s->loader->textureCount, 2);
  // An empty texture keeps its record and is counted, but its entry in the data table is null, so
  // dataSize has to be looked at before the bytes.
  EXPECT_EQ(s->loader->textureData[1], nullptr);
  EXPECT_EQ(s->loader->textures[1].dataSize, 0u);
}

TEST_F(LoaderTest, FanTablesAreSizedOnceForEveryTriangle) {
  // Polygons of many corners make more records than the trailer announces; the tables
  // hold exactly those, not a doubled copy.
  Scene scene = fixtures::SmallScene(kVersion250);
  scene.points.clear();
  // The polygons below use indices up to 2999, so the point table is replaced by one that is large
  // enough; with the original six points they would be refused.
  for (int i = 0; i < 3000; ++i) scene.points.push_back({double(i), 0, 0});
  scene.polygons.clear();
  scene.uvws.clear();
  Polygon big{0, 0, {}, {}};
  Uvw bigUv;
  for (int i = 0; i < 3000; ++i) {
    big.points.push_back(i);
    bigUv.corners.push_back({double(i), 0});
  }
  scene.polygons = {big, big};
  scene.uvws = {bigUv, bigUv};
  auto s = LoadScene(scene);
  ASSERT_EQ(s->result(), 0);
  // A polygon of 3000 corners gives 2998 triangles, so two give 5996 records. The last one, 5995,
  // ends at corner 2999.
  EXPECT_EQ(s->loader->polygonCount, 2 * 2998);
  EXPECT_EQ(s->loader->uvwCount, 2 * 2998);
  EXPECT_EQ(s->loader->polygons[5995].points[2], 2999);
  EXPECT_DOUBLE_EQ(s->loader->uvws[5995].corners[2].u, 2999);
  // The capacity must equal the count. Growing by doubling would leave it higher and hold two
  // copies of a large table while moving it.
  EXPECT_EQ(s->loader->polygons.capacity(), 2 * 2998);
  EXPECT_EQ(s->loader->uvws.capacity(), 2 * 2998);
}

// --- damaged files that once loaded as good ----------------------------------------------

// A file on disk, opened as the driver opens it (the host's file open), then read.
struct HostileFile {
  const char* name;
  std::function<void(const std::string& path)> make;   // writes the file (or makes a FIFO) at path
  int32_t expected;
  const char* error;   // a part of the "Error: " line; null when the code is the only report
};

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The scene is built only when the returned function runs. It captures the builder by value,
// because the parameter is gone by the time a case is executed.
std::function<void(const std::string&)> Writes(std::function<Scene()> scene) {
  return [scene](const std::string& path) { WriteFileBytes(path, Serialise(scene())); };
}

// Takes the path of a real import: the host opens the file, OpenScene checks it, and LoadScene
// runs only if that gave 0. The first code that is not 0 is returned. The loader lives in the else
// branch, so it is destroyed before the file is freed.
int32_t OpenAndLoad(const std::string& path) {
  auto options = std::make_unique<ImportOptions>();
  options->sceneFile = HostPath::Native(path.c_str());
  HostFile* file = HostFileAlloc();
  int32_t result = 0;
  if (!HostFileOpenRead(file, options->sceneFile)) {
    result = HostFileGetError(file);
  } else {
    Loader loader(options.get(), file);
    result = loader.OpenScene();
    if (result == 0) result = loader.LoadScene();
  }
  HostFileFree(file);
  return result;
}

// Two unplaced elements, a quad and a triangle with UVWs of zeros and their normals. Its
// damaged forms below once read to the end without a failed read and came out as an
// empty scene with result 0: every later value was taken from the wrong bytes.
Scene FlatScene() {
  // Most values are zero on purpose: bytes read from the wrong place then still pass as small
  // counts, valid indices and plausible reals, so only checks on the structure can notice the
  // shift.
  Scene s;
  s.shaders = {{"Plaster"}};
  s.classes = {{0, "Wall"}};
  s.stories = {{0, "Ground floor"}};
  s.layers = {{"Walls"}};
  s.elements = {Element{}, Element{}};
  s.points = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  s.polygons = {{0, 1, {3, 4, 3, 4}, {}}, {0, 0, {0, 0, 3}, {}}};
  s.uvws = {{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}}, {{{0, 0}, {0, 0}, {0, 0}}, {}}};
  s.normals = {{0, 0, 1}, {0, 0, 1}};
  return s;
}

TEST_F(LoaderTest, HostileFilesAreRefusedWithACodeAndAnErrorNamingThePlace) {
  const HostileFile cases[] = {
      {"Intact", Writes(FlatScene), 0, nullptr},
      {"ElementCountOneTooHigh", Writes([] {
         // Two elements are written but the trailer announces three, so the reader takes a third
         // one from the bytes of the sections that follow.
         Scene s = FlatScene();
         s.trailer.Set(Count::Element, 3);
         return s;
       }),
       HOST_FILEERROR_WRONG_VALUE, "bytes left unread between the sections and the count trailer (section end)"},
      {"UvwCornerCountOneWithMorePairs", Writes([] {
         Scene s = FlatScene();
         // Only the count field changes; the four pairs of the entry are still written after it.
         // Taking the count at its word would leave those pairs to be read as the next records.
         s.uvws[0].count = 1;
         return s;
       }),
       HOST_FILEERROR_WRONG_VALUE, "entry of 1 corner may have lost its pairs (section uvw, record 0)"},
      {"UvwCornerCountTwoWithMorePairs", Writes([] {
         Scene s = FlatScene();
         s.uvws[0].count = 2;
         return s;
       }),
       HOST_FILEERROR_WRONG_VALUE, "entry of 2 corners may have lost its pairs (section uvw, record 0)"},
      {"BytesBeforeTheTrailer", Writes([] {
         Scene s = fixtures::SmallScene(kVersion213, false);
         // All the sections are sound here and read correctly. Only the comparison of the final
         // position with the start of the trailer reveals the four extra bytes.
         s.trailer.before = {0, 0, 0, 0};
         return s;
       }),
       HOST_FILEERROR_WRONG_VALUE, "4 bytes left unread"},
      {"Fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, HOST_FILEERROR_OPEN,
       nullptr},
  };
  // The process id in the name keeps test processes that run at the same time from writing to each
  // other's files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vexal_loader_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const HostileFile& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the checks for an error line and the check for its absence look at the whole console,
    // so it must hold the output of this case alone.
    HostTestClearConsole();
    const std::string path = (folder / (std::string(c.name) + ".VEXAL")).string();
    c.make(path);
    // A plain blocking open of a FIFO waits until a writer appears, and there is none. A host that
    // did not refuse it would hang here instead of failing the test.
    EXPECT_EQ(OpenAndLoad(path), c.expected);
    // The host's file open probes the file for its scene loaders first; it refuses too.
    if (c.expected == HOST_FILEERROR_OPEN) {
      EXPECT_EQ(HostLoadFile(HostPath::Native(path.c_str()), 0, nullptr), HOST_FILEERROR_OPEN);
    }
    if (c.error) {
      EXPECT_TRUE(ConsoleHas(std::string("Error: ")) && ConsoleHas(c.error)) << c.error;
    } else {
      // The intact file and the FIFO both end here: one has nothing to report, and the other is
      // refused by the host before a loader exists.
      EXPECT_FALSE(ConsoleHas("Error: "));
    }
  }
  std::filesystem::remove_all(folder);
}

// Every kind but none, number and text carries a table of cells; a kind the reader does
// not know (negative, or above 4) reads its cells as numbers, so the block stays in step.
TEST_F(LoaderTest, ParametersOfUnknownKindsReadTheirCells) {
  Scene scene = fixtures::SmallScene(kVersion250);
  Param negative = Param::Numbers("C4D_A_NEG", 2, 1, {1.5, 2.5});
  negative.kind = -1;
  Param above = Param::Numbers("C4D_A_HIGH", 1, 2, {3.5, 4.5});
  above.kind = 9;
  // The kinds are replaced after the cells were set, so the file still carries full tables of 2 by
  // 1 and 1 by 2. The last parameter reads as 7 only if both tables were consumed.
  scene.materials[1].params = {negative, above, Param::Number("C4D_A_AFTER", 7)};
  // Parameter blocks of lights have to follow the same rule: the power of 100 is found only if the
  // two cells before it were read.
  scene.lights[0].params.params = {negative, Param::Number("C4D_LIGHT_POWER", 100)};
  auto s = LoadScene(scene);
  ASSERT_EQ(s->result(), 0);
  const MaterialRecord& m = s->loader->materials[1];
  ASSERT_EQ(m.paramCount, 3);
  EXPECT_EQ(m.params[0].kind, -1);
  EXPECT_DOUBLE_EQ(m.params[0].cells[1].number, 2.5);
  EXPECT_DOUBLE_EQ(m.params[1].cells[1].number, 4.5);
  EXPECT_DOUBLE_EQ(m.params[2].number, 7);
  EXPECT_DOUBLE_EQ(s->loader->lights[0].params.params[1].number, 100);
}

}  // namespace
