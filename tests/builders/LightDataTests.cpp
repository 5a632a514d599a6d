// Light parameters: a light's parameter block mapped through the light tables onto a
// light object; value conversion, enumerations, gradients from table and record
// shaders, photometric files, and what is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BuildFixture.h"
#include "VEXAL_import_XmlMap.h"
#include "VEXAL_import_c4d_LightData.h"

namespace {

namespace sw = scenewriter;
namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

struct NodeFree {
  void operator()(HostObject* o) const { HostNodeFree(o); }
};

class LightDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    EnsurePluginTags();
  }
  void TearDown() override {
    object.reset();
    data.reset();
    f.reset();
    HostTestReset();
    if (!root.empty()) fs::remove_all(root);
  }

  // Maps the parameter block of the scene's only light (added here) with a converter
  // of that length scale and texture folder; the light object is kept in `object`.
  // `settle` runs once the builders are made, as the import's later stages would.
  void Map(std::vector<sw::Param> params, double lengthScale = 1.0, sw::Scene s = {},
           const char* textureFolder = "tex", const std::function<void()>& settle = {}) {
    sw::Light light;
    light.name = "Lamp";
    light.params.params = std::move(params);
    s.lights = {light};
    f = MakeBuildFixture(s);
    ASSERT_EQ(f->scene->result(), 0);
    f->MakeBuilders();
    f->context.textureFolder = HostPath::Native(textureFolder);
    if (settle) settle();
    const SharedValueContext* converter = mapper.Get(lengthScale, StringFromText(textureFolder));
    ASSERT_NE(converter, nullptr);
    HostTestClearConsole();
    data = std::make_unique<LightData>(converter, f->attrib.get(), &f->loader().lights[0].params, 0);
    ASSERT_TRUE(data->IsUsable());
    EXPECT_EQ(data->BuildLightObject(), 1);
    object.reset(data->TakeLightObject());
    ASSERT_NE(object, nullptr);
  }

  const HostValue* Value(int32_t id) { return HostNodeGetDataContainer(object.get())->Find(id); }
  int32_t Int(int32_t id) {
    const HostValue* v = Value(id);
    return v && v->Type() == HostValueType::Int ? v->GetInt() : -999;
  }
  double Float(int32_t id) {
    const HostValue* v = Value(id);
    return v && v->Type() == HostValueType::Float ? v->GetFloat() : -999.0;
  }
  std::vector<int32_t> Ids() {
    const HostContainer* c = HostNodeGetDataContainer(object.get());
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < c->Count(); ++i) ids.push_back(c->IdAt(i));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // What a new light holds before anything is mapped: colour, intensity, type.
  static std::vector<int32_t> HostDefaults() { return {90000, 90001, 90002}; }
  const HostGradient* Gradient(int32_t id) {
    return static_cast<const HostGradient*>(HostValueGetCustomData(Value(id), HOST_CUSTOMDATA_GRADIENT));
  }
  static bool ConsoleHas(const std::string& line) {
    const auto& c = HostTestConsole();
    return std::find(c.begin(), c.end(), line) != c.end();
  }
  static bool ConsoleMentions(const std::string& part) {
    const auto& c = HostTestConsole();
    return std::any_of(c.begin(), c.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  fs::path MakeRoot() {
    root = fs::temp_directory_path() / ("vexal-lightdata-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
  }

  XmlMapper mapper;
  std::unique_ptr<BuildFixture> f;
  std::unique_ptr<LightData> data;
  std::unique_ptr<HostObject, NodeFree> object;
  fs::path root;
};

void ExpectVector(const HostValue* v, double x, double y, double z) {
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->Type(), HostValueType::Vector);
  const HostVector got = v->GetVector();
  EXPECT_DOUBLE_EQ(got.x, x);
  EXPECT_DOUBLE_EQ(got.y, y);
  EXPECT_DOUBLE_EQ(got.z, z);
}

TEST_F(LightDataTest, OneGeneralParameterSetsTheWholeGeneralChannelAndNothingElse) {
  Map({sw::Param::String("C4D_GEN_TYPE", "Spot")});
  EXPECT_EQ(Ids(), (std::vector<int32_t>{90000, 90001, 90002, 90003, 90004, 90009, 90015, 90034, 100018, 100019}));
  EXPECT_EQ(Int(90002), 1);
  ExpectVector(Value(90000), 1, 1, 1);
  EXPECT_DOUBLE_EQ(Float(90001), 1.0);
  for (int32_t id : {90003, 90004, 90009, 90015}) EXPECT_EQ(Int(id), 0) << id;
  for (int32_t id : {100018, 100019, 90034}) EXPECT_EQ(Int(id), 1) << id;
  EXPECT_TRUE(ConsoleHas("Process light: 0"));
}

TEST_F(LightDataTest, ValuesAreConvertedByTheirTypeWithTheConvertersLengthScale) {
  Map({sw::Param::String("C4D_GEN_TYPE", "parallel"), sw::Param::Vector("C4D_GEN_COLOR", {0.5, 0.25, 1}),
       sw::Param::Number("C4D_GEN_DIFFUSE", 0), sw::Param::Number("C4D_DET_AREAX", 3),
       sw::Param::Number("C4D_DET_INNERANGLE", 90), sw::Param::Vector("C4D_NOI_VISIBILITYSCALE", {1, 2, 3})},
      2.0);
  EXPECT_EQ(Int(90002), 4);   // enumeration names match in any case
  ExpectVector(Value(90000), 0.5, 0.25, 1);
  EXPECT_EQ(Int(100018), 0);
  EXPECT_DOUBLE_EQ(Float(100010), 6.0);      // a length
  EXPECT_DOUBLE_EQ(Float(100011), 4.0);      // a length default, scaled as registered
  EXPECT_DOUBLE_EQ(Float(90010), kPi / 2);   // an angle
  ExpectVector(Value(60009), 2, 4, 6);       // a position
  EXPECT_DOUBLE_EQ(Float(90011), kPi / 6);   // an angle default stays radians
}

TEST_F(LightDataTest, EveryRequestedVersionMapsWithTheTablesOfAll) {
  for (auto [main, sub] : {std::pair{1, 12}, {2, 0}, {0, 0}}) {
    SCOPED_TRACE(std::to_string(main) + "_" + std::to_string(sub));
    Map({sw::Param::Number("C4D_VER_MAIN", main + 0.75), sw::Param::Number("C4D_VER_SUB", sub),
         sw::Param::String("C4D_GEN_TYPE", "Area")});
    EXPECT_EQ(data->RequestedVersion().name.Utf8(), std::to_string(main) + "_" + std::to_string(sub));
    EXPECT_EQ(data->ResolvedVersion().name.Utf8(), "ALL");
    EXPECT_EQ(Int(90002), 8);
    EXPECT_FALSE(ConsoleMentions("version"));
  }
}

TEST_F(LightDataTest, OnlyVersionParametersGiveAnEmptyLight) {
  Map({sw::Param::Number("C4D_VER_MAIN", 1), sw::Param::Number("C4D_VER_SUB", 12)});
  EXPECT_EQ(Ids(), HostDefaults());
}

TEST_F(LightDataTest, UnknownEnumerationTextLeavesTheParameterUnset) {
  Map({sw::Param::String("C4D_GEN_TYPE", "Sun"), sw::Param::String("C4D_GEN_SHADOWTYPE", "")});
  EXPECT_EQ(Int(90002), 0);   // the host's default type stays
  EXPECT_EQ(Value(90003), nullptr);
  EXPECT_TRUE(ConsoleHas("Error: Not found enum value: GEN_TYPE"));
  EXPECT_TRUE(ConsoleHas("Warning: Enum value is empty:"));
  EXPECT_TRUE(ConsoleHas("Error: Not found enum value: GEN_SHADOWTYPE"));
  EXPECT_EQ(Int(100018), 1);   // the rest of the channel is set
}

TEST_F(LightDataTest, ParametersOutsideTheLightChannelsOrWithoutAKindSetNothing) {
  Map({sw::Param::Number("C4D_XYZ_FOO", 1), sw::Param::None("C4D_GEN_TYPE"), sw::Param::Number("C4D__TYPE", 1)});
  EXPECT_EQ(Ids(), HostDefaults());
  EXPECT_TRUE(ConsoleHas("Warning: Parameter not valid: C4D_GEN_TYPE"));
  EXPECT_TRUE(ConsoleHas("Error: Cannot find LightChannel: XYZ"));
}

TEST_F(LightDataTest, ColourGradientsComeFromTheTablesDefaultSets) {
  Map({sw::Param::String("C4D_DET_COLOR", "LightGRRGB"), sw::Param::Number("C4D_VIS_DUST", 0.5)});
  for (int32_t id : {100025, 100026}) {
    const HostGradient* g = Gradient(id);
    ASSERT_NE(g, nullptr) << id;
    ASSERT_EQ(g->knots.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      const HostGradientKnot& knot = g->knots[k];
      EXPECT_DOUBLE_EQ(knot.position, static_cast<double>(k));
      EXPECT_DOUBLE_EQ(knot.colour.x, 1.0);
      EXPECT_DOUBLE_EQ(knot.brightness, 1.0);
      EXPECT_DOUBLE_EQ(knot.bias, 0.5);
      EXPECT_EQ(knot.interpolation, 2);
    }
  }
}

TEST_F(LightDataTest, ShaderReferencesThatMakeNoGradientAreReportedAndLeftOut) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"LightGRRGB,LightGRRGB", {"Error: Wrong root shader count: DET_COLOR 2"}},
      {"LightGRRGBKnots1",
       {"Error: Shader without allocation: GKRGB 'LightGRRGBKnots1'", "Error: Cannot set shader: 'LightGRRGBKnots1'",
        "Error: Cannot set shader: DET_COLOR LightGRRGBKnots1"}},
      {"Nowhere",
       {"Error: Not found shader in tree: Nowhere", "Error: Cannot set shader: 'Nowhere'",
        "Error: Cannot set shader: DET_COLOR Nowhere"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Map({sw::Param::String("C4D_DET_COLOR", c.text)});
    EXPECT_EQ(Value(100025), nullptr);
    for (const std::string& line : c.lines) EXPECT_TRUE(ConsoleHas(line)) << line;
  }
}

TEST_F(LightDataTest, ARecordGradientTakesItsKnotsInTheOrderItsListNamesThem) {
  std::vector<sw::Param> params = {sw::Param::String("C4D_DET_COLOR", "1"),
                                   sw::Param::String("C4D_GRADIENTRGB_KNOTS_1", "4,2,9,3")};
  for (int k = 2; k <= 4; ++k) {
    params.push_back(sw::Param::Number("C4D_GKRGB_POSITION_" + std::to_string(k), k / 10.0));
    params.push_back(sw::Param::Vector("C4D_GKRGB_COLOR_" + std::to_string(k), {k / 4.0, 0, 0}));
  }
  Map(params);
  const HostGradient* g = Gradient(100025);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->knots.size(), 3u);   // "9" names no node and is passed over
  const double order[] = {4, 2, 3};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(g->knots[i].position, order[i] / 10.0);
    EXPECT_DOUBLE_EQ(g->knots[i].colour.x, order[i] / 4.0);
    EXPECT_EQ(g->knots[i].interpolation, 2);
  }
}

TEST_F(LightDataTest, AGradientThatNamesItselfEnds) {
  Map({sw::Param::String("C4D_DET_COLOR", "1"), sw::Param::String("C4D_GRADIENTRGB_KNOTS_1", "1")});
  EXPECT_TRUE(ConsoleHas("Error: Shader reference leads back to itself: 1"));
  EXPECT_TRUE(ConsoleHas("Error: ShaderRoot is not GradientKnot: GRADIENTRGB"));
  ASSERT_NE(Gradient(100025), nullptr);
  EXPECT_EQ(Gradient(100025)->knots.size(), 1u);
}

TEST_F(LightDataTest, PhotometricFileIsTheExtractedOneUnderItsSafeNameInTheTextureFolder) {
  const fs::path tex = MakeRoot() / "tex";
  const std::vector<uint8_t> bytes = {'I', 'E', 'S', 'N', 'A'};
  struct Case {
    const char* path;
    const char* stored;
  };
  for (const Case& c :
       {Case{"lamp.ies", "lamp.ies"}, Case{"C:\\ies\\lamp.ies", "lamp.ies"}, Case{"..\\..\\evil.ies", "evil.ies"}}) {
    SCOPED_TRACE(c.path);
    fs::remove_all(tex);
    sw::Scene s;
    s.textures = {{"lamp", c.path, bytes, {}}};
    // The light's converter holds the import's texture folder, where the file is extracted.
    Map({sw::Param::Number("C4D_PHO_USEIES", 1), sw::Param::String("C4D_PHO_FILE", c.path)}, 1.0, s, tex.c_str(),
        [&] { f->context.textureFolder = HostPath::Native(tex.c_str()); });
    const HostValue* file = Value(90036);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Type(), HostValueType::Path);
    EXPECT_EQ(file->GetPath().text, (tex / c.stored).string());
    std::ifstream in(tex / c.stored, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes);
    EXPECT_EQ(Int(90042), 1);
    // A text that is more than a name is said, once.
    const std::string line = std::string("Warning: the scene names the photometric file ") + c.path +
                             " by a path: only its name, " + c.stored + ", is used";
    const auto& console = HostTestConsole();
    EXPECT_EQ(std::count(console.begin(), console.end(), line), std::string(c.path) == c.stored ? 0 : 1);
    if (std::string(c.path) == c.stored) EXPECT_FALSE(ConsoleMentions("by a path"));
  }
  EXPECT_FALSE(fs::exists(root / "evil.ies"));
}

// A photometric file that is not written is called what it is, in the words a texture's
// refusal uses: whatever is at its name that is no regular file is said and kept, and the
// light names no file. Before, it was "the texture is not written" and "texture file ...
// not written".
TEST_F(LightDataTest, APhotometricFileThatIsNotWrittenIsCalledSo) {
  const fs::path tex = MakeRoot() / "tex";
  const fs::path name = tex / "lamp.ies";
  struct Case {
    const char* what;
    fs::path folder;
    std::function<void()> plant;  // what is put at the file's name
    std::string says;             // the console line's start
  };
  const std::string isNo = ": the photometric file is not written";
  const Case cases[] = {
      {"a FIFO at its name", tex, [&] { ::mkfifo(name.c_str(), 0600); },
       "Warning: " + name.string() + " is a pipe" + isNo},
      {"a folder at its name", tex, [&] { fs::create_directories(name / "inside"); },
       "Warning: " + name.string() + " is a folder" + isNo},
      {"a link to a FIFO at its name", tex,
       [&] {
         ::mkfifo((tex / "fifo").c_str(), 0600);
         fs::create_symlink(tex / "fifo", name);
       },
       "Warning: " + name.string() + " leads to a pipe, not a regular file" + isNo},
      {"a folder that takes no new file", "/proc", nullptr,
       "Warning: photometric file /proc/lamp.ies not written: no new file can be created in its folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(tex);
    if (c.plant) c.plant();
    const fs::file_type before = fs::symlink_status(name).type();
    sw::Scene s;
    s.textures = {{"lamp", "C:\\ies\\lamp.ies", {'I', 'E', 'S'}, {}}};
    Map({sw::Param::Number("C4D_PHO_USEIES", 1), sw::Param::String("C4D_PHO_FILE", "C:\\ies\\lamp.ies")}, 1.0, s,
        c.folder.c_str(), [&] { f->context.textureFolder = HostPath::Native(c.folder.c_str()); });
    EXPECT_TRUE(ConsoleMentions(c.says));
    EXPECT_FALSE(ConsoleMentions("texture")) << "a photometric file is no texture";
    EXPECT_TRUE(data->PhotometricPath().text.empty());
    EXPECT_EQ(fs::symlink_status(name).type(), before) << "kept as it was";
    fs::remove_all(tex);
  }
}

// A link at the photometric file's name in the texture folder is never taken, since it may
// lead out of the folder: the file the scene holds takes its place (the link replaced,
// what it led to kept), else the light names no file. Either is said once. Before, the
// light named the link.
TEST_F(LightDataTest, APhotometricFileThatIsALinkInTheTextureFolderIsNeverTaken) {
  const fs::path tex = MakeRoot() / "tex";
  const fs::path name = tex / "lamp.ies";
  const std::vector<uint8_t> bytes = {'I', 'E', 'S'};
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "the scene holds it" : "the scene does not hold it");
    HostTestClearConsole();
    fs::create_directories(tex);
    std::ofstream(root / "private.ies") << "the user's";
    fs::create_symlink(root / "private.ies", name);
    sw::Scene s;
    if (held) s.textures = {{"lamp", "lamp.ies", bytes, {}}};
    Map({sw::Param::Number("C4D_PHO_USEIES", 1), sw::Param::String("C4D_PHO_FILE", "lamp.ies")}, 1.0, s, tex.c_str(),
        [&] { f->context.textureFolder = HostPath::Native(tex.c_str()); });
    const std::string line = "Warning: the link " + name.string() + " may lead out of its folder: " +
                             (held ? "the photometric file of the scene takes its place" : "it is not used");
    const auto& console = HostTestConsole();
    EXPECT_EQ(std::count(console.begin(), console.end(), line), 1);
    std::ifstream kept(root / "private.ies");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's");
    const HostValue* file = Value(90036);
    if (held) {
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->GetPath().text, name.string());
      EXPECT_FALSE(fs::is_symlink(name));
      std::ifstream in(name, std::ios::binary);
      EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes);
    } else {
      EXPECT_EQ(file, nullptr);
      EXPECT_TRUE(fs::is_symlink(name));
    }
    fs::remove_all(tex);
  }
}

// A file the scene does not hold is looked for in the texture folder under the same safe
// name an extracted one gets: no name points the light outside that folder.
TEST_F(LightDataTest, APhotometricFileThatIsNotInTheSceneKeepsItsSafeNameInTheTextureFolder) {
  struct Case {
    const char* name;
    const char* path;   // empty: not set
  };
  for (const Case& c : {Case{"missing.ies", "stale/missing.ies"}, Case{"../../etc/lamp.ies", "stale/lamp.ies"},
                        Case{"C:\\ies\\..\\lamp.ies", "stale/lamp.ies"}, Case{"..", ""}, Case{"ies/", ""}}) {
    SCOPED_TRACE(c.name);
    Map({sw::Param::String("C4D_PHO_FILE", c.name)}, 1.0, {}, "stale");
    EXPECT_TRUE(data->PhotometricPath().text.empty());
    const HostValue* file = Value(90036);
    if (*c.path == '\0') {
      EXPECT_EQ(file, nullptr);
      EXPECT_TRUE(ConsoleHas(std::string("Warning: photometric file without a file name: ") + c.name));
      continue;
    }
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetPath().text, c.path);
  }
}

// Names are matched in upper case, as the light tables are keyed: a file may spell a
// channel, a parameter, a gradient or a knot in any case.
TEST_F(LightDataTest, ParameterNamesInAnyCaseSetTheirLightParameters) {
  const fs::path tex = MakeRoot() / "tex";
  sw::Scene s;
  s.textures = {{"lamp", "lamp.ies", {'I', 'E', 'S'}, {}}};
  Map({sw::Param::String("C4D_GEN_Type", "Spot"), sw::Param::Number("C4D_gen_INTENSITY", 2),
       sw::Param::Number("C4D_Pho_UseIes", 1), sw::Param::String("C4D_pho_file", "lamp.ies"),
       sw::Param::String("C4D_DET_Color", "7"), sw::Param::String("C4D_GradientRGB_Knots_7", "8"),
       sw::Param::Vector("C4D_GKRGB_Color_8", {1, 0, 0}), sw::Param::Number("C4D_gkrgb_position_8", 0.25),
       sw::Param::Number("C4D_Ver_Main", 2)},
      1.0, s, tex.c_str(), [&] { f->context.textureFolder = HostPath::Native(tex.c_str()); });
  EXPECT_EQ(Int(90002), 1);
  EXPECT_DOUBLE_EQ(Float(90001), 2.0);
  EXPECT_EQ(Int(90042), 1);
  ASSERT_NE(Value(90036), nullptr);
  EXPECT_EQ(Value(90036)->GetPath().text, (tex / "lamp.ies").string());
  const HostGradient* g = Gradient(100025);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->knots.size(), 1u);
  EXPECT_DOUBLE_EQ(g->knots[0].position, 0.25);
  EXPECT_DOUBLE_EQ(g->knots[0].colour.x, 1.0);
  EXPECT_DOUBLE_EQ(g->knots[0].colour.y, 0.0);
  EXPECT_EQ(data->RequestedVersion().main, 2);
  EXPECT_FALSE(ConsoleMentions("Error: "));
}

}   // namespace
