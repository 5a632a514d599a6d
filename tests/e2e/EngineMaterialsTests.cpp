// Imports in the Cinema 4D engine material mode through bin/vexal-host: the plug-in loads
// the material library from its folder's melange/, the library writes its document into
// the host's temporary folder, the plug-in loads it and takes the materials over, and the
// saved document shows the library's materials with their shader trees.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EndToEndFixture.h"
#include "TestPaths.h"

namespace {

using namespace e2e;
namespace sw = scenewriter;

constexpr int kLayerShader = 1011123;
constexpr int kVariationShader = 1033825;
constexpr int kMaterialColour = 2100;   // the colour channel's colour

const json* Material(const json& doc, const std::string& name) {
  const auto materials = doc.find("materials");
  if (materials == doc.end()) return nullptr;
  for (const json& m : *materials)
    if (m.value("name", "") == name) return &m;
  return nullptr;
}

// True when a shader of that type is anywhere below the node's shader list.
bool HasShader(const json& node, int type) {
  for (const json& s : node.value("shaders", json::array()))
    if (s.value("type", 0) == type || HasShader(s, type)) return true;
  return false;
}

const json* DataEntry(const json& node, int id) {
  const auto data = node.find("data");
  if (data == node.end() || !data->is_object() || !data->contains("entries")) return nullptr;
  for (const json& entry : data->at("entries"))
    if (entry.value("id", 0) == id) return &entry;
  return nullptr;
}

// The library sets a material's parameters from its definition tables; a build whose
// tables register nothing yet gives every material nothing but its name.
bool LibraryHasDefinitions(const json& doc) {
  for (const json& m : doc.value("materials", json::array()))
    if (DataEntry(m, kMaterialColour)) return true;
  return false;
}

class EngineMaterials : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    const fs::path library = fs::path(test_paths::PluginDir()) / "melange" / (std::string("VEXAL_melange_v22") + kLibrarySuffix);
    if (!fs::exists(library)) GTEST_SKIP() << "the material library is not built: " << library;
    // The host's temporary folder, where the material document is written.
    temp_ = folder_ / "tmp";
    fs::create_directories(temp_);
    const char* old = std::getenv("TMPDIR");
    oldTemp_ = old ? old : "";
    hadTemp_ = old != nullptr;
    ::setenv("TMPDIR", temp_.c_str(), 1);
    hostTemp_ = temp_ / ("vexal-host-" + std::to_string(::geteuid()));
  }
  void TearDown() override {
    if (hadTemp_)
      ::setenv("TMPDIR", oldTemp_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    EndToEnd::TearDown();
  }
  // Opens a copy of the example and saves the document; the run's console in `run`.
  json OpenExample(const std::string& example, HostRun* run, const std::vector<std::string>& launcher = {}) {
    const fs::path scene = folder_ / example;
    fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / example, scene, fs::copy_options::overwrite_existing);
    *run = Host({"--save", Path("out.json"), "open", scene.string()}, launcher);
    return ReadJson(Path("out.json"));
  }
  // TMPDIR as the user's own empty folder again.
  void RenewTemporaryFolder() {
    fs::remove_all(temp_);
    fs::create_directories(temp_);
    ::chmod(temp_.c_str(), 0700);
  }

  fs::path temp_;
  fs::path hostTemp_;   // the host's own temporary folder in it
  std::string oldTemp_;
  bool hadTemp_ = false;
};

TEST_F(EngineMaterials, TheLibrarysMaterialsAreTakenOver) {
  HostRun run;
  const json doc = OpenExample("house.VEXAL", &run);
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_TRUE(run.Has("CreateMaterialFile: success")) << run.Text();
  EXPECT_TRUE(run.Has("C4D Engine Material Mode!")) << run.Text();
  // The material file stays in the user's private folder, under the name it keeps.
  const fs::path exchange = hostTemp_ / "VexalTempFolder";
  for (const fs::path& folder : {hostTemp_, exchange}) {
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(exchange)) entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"house_Vexal_Materials_v22.c4d"});
  for (const std::string& line : run.out)
    EXPECT_EQ(line.find("not found in melange materials"), std::string::npos) << line;

  // Every scene material came from the library's document, renamed after the scene.
  ASSERT_TRUE(doc.is_object());
  for (const char* name : {"Brick", "Concrete", "Glass", "Wood - Oak", "Metal - Steel"})
    EXPECT_NE(Material(doc, name), nullptr) << name;
  ASSERT_TRUE(LibraryHasDefinitions(doc)) << "the library built its materials without definitions";
  const json* colour = DataEntry(*Material(doc, "Brick"), kMaterialColour);
  ASSERT_NE(colour, nullptr);
  EXPECT_NE(colour->dump().find("0.62"), std::string::npos) << colour->dump();
}

// The file name of the image that colours a material: the colour channel's own file (a
// material of the internal definitions) or the bitmap shader its colour texture links (a
// material of the library); empty when there is none.
std::string ColourImage(const json& material) {
  for (const json& channel : material.value("channels", json::array())) {
    if (channel.value("id", -1) != 0) continue;
    for (const json& entry : channel.at("settings").value("entries", json::array()))
      if (entry.value("id", 0) == 1002) return entry.value("value", "");
  }
  if (!DataEntry(material, 8000)) return "";
  for (const json& shader : material.value("shaders", json::array())) {
    const json* file = shader.value("type", 0) == 5833 ? DataEntry(shader, 1000) : nullptr;
    if (file) return fs::path(file->value("value", "")).filename().string();
  }
  return "";
}

// A material's switch of a channel: 2002 luminance, 2003 transparency.
bool Uses(const json& material, int channel) {
  const json* entry = DataEntry(material, channel);
  return entry && entry->value("value", 0) != 0;
}

// The examples' surfaces are what an exporter writes, and every material mode shows them
// alike: Brick and Wood - Oak coloured by their images (taken from the scene), the other
// surfaces opaque and without a glow, Glass see-through.
TEST_F(EngineMaterials, TheExamplesSurfacesLookAlikeInEveryMaterialMode) {
  constexpr int kUseLuminance = 2002, kUseTransparency = 2003, kTransparencyBrightness = 2401;
  struct Case {
    const char* what;
    const char* example;
    bool libraryMissing;
    const char* mode;
  };
  const Case cases[] = {{"engine", "house.VEXAL", false, "C4D Engine Material Mode!"},
                        {"internal, 2.10", "cabin-2.10.VEXAL", false, "Internal Engine Material Mode!"},
                        {"internal, library missing", "house.VEXAL", true, "Internal Engine Material Mode!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    if (c.libraryMissing) {
      const fs::path plugin = CopyPluginFolder();
      for (const auto& entry : fs::directory_iterator(plugin / "melange")) fs::remove(entry.path());
      args = {"--plugins", plugin.parent_path().string()};
    }
    fs::remove_all(folder_ / "tex");
    const fs::path scene = folder_ / c.example;
    fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / c.example, scene, fs::copy_options::overwrite_existing);
    args.insert(args.end(), {"--save", Path("out.json"), "open", scene.string()});
    const HostRun run = Host(args);
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    ASSERT_TRUE(run.Has(c.mode)) << run.Text();
    const json doc = ReadJson(Path("out.json"));
    for (const auto& [name, image] : {std::pair{"Brick", "brick.bmp"}, std::pair{"Wood - Oak", "oak.bmp"}}) {
      const json* m = Material(doc, name);
      ASSERT_NE(m, nullptr) << name;
      EXPECT_EQ(ColourImage(*m), image) << m->dump();
      EXPECT_TRUE(fs::is_regular_file(folder_ / "tex" / image)) << image;
    }
    for (const char* name : {"Brick", "Concrete", "Wood - Oak", "Plaster White", "Roof Tiles", "Metal - Steel"}) {
      const json* m = Material(doc, name);
      ASSERT_NE(m, nullptr) << name;
      EXPECT_FALSE(Uses(*m, kUseTransparency)) << m->dump();
      EXPECT_FALSE(Uses(*m, kUseLuminance)) << m->dump();
    }
    const json* glass = Material(doc, "Glass");
    ASSERT_NE(glass, nullptr);
    EXPECT_TRUE(Uses(*glass, kUseTransparency)) << glass->dump();
    const json* brightness = DataEntry(*glass, kTransparencyBrightness);
    ASSERT_NE(brightness, nullptr) << glass->dump();
    EXPECT_GT(brightness->value("value", 0.0), 0.5) << glass->dump();
  }
}

// The material library in the plug-in's folder and the material file the import writes
// and loads are the run's: a save onto the library is refused before the action, as the
// plug-in module is (exit status 2), one onto the material file when the save comes (exit
// status 1), the file kept. Before, the document replaced the library (every later import
// then ran without it) or the material file.
TEST_F(EngineMaterials, TheLibraryAndTheMaterialFileTheImportUsesAreNoSavePath) {
  const fs::path plugin = CopyPluginFolder();
  const std::string library = (plugin / "melange" / (std::string("VEXAL_melange_v22") + kLibrarySuffix)).string();
  const fs::path scene = folder_ / "office-2.20.VEXAL";
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "office-2.20.VEXAL", scene);
  const std::string materials = (hostTemp_ / "VexalTempFolder" / "office-2.20_Vexal_Materials_v22.c4d").string();
  struct Case {
    const char* what;
    std::string save;
    std::string why;
    int exit;
  };
  const Case cases[] = {
      {"the material library", library, "it is the library " + library + " that the run may load", 2},
      {"the material file", materials, "it is the file " + materials + " that the run writes", 1},
  };
  const std::string libraryBytes = Bytes(library);
  // The material file's folder is made by a first import.
  ASSERT_EQ(Host({"--plugins", plugin.parent_path().string(), "open", scene.string()}).exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostRun run = Host({"--plugins", plugin.parent_path().string(), "--save", c.save, "open", scene.string()});
    EXPECT_EQ(run.exitCode, c.exit) << run.Text();
    EXPECT_TRUE(Contains(run.err, "vexal-host: the document cannot be saved to " + c.save + ": " + c.why + "\n"))
        << run.err;
    EXPECT_FALSE(Contains(run.err, "is saved")) << run.err;
  }
  EXPECT_EQ(Bytes(library), libraryBytes);
}

TEST_F(EngineMaterials, ShaderTreesOfTheRecordsReachTheDocument) {
  HostRun run;
  const json doc = OpenExample("house-shader-trees.VEXAL", &run);
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  ASSERT_TRUE(run.Has("C4D Engine Material Mode!")) << run.Text();
  ASSERT_TRUE(LibraryHasDefinitions(doc)) << "the library built its materials without definitions";
  const json* plaster = Material(doc, "Plaster White");
  ASSERT_NE(plaster, nullptr);
  EXPECT_TRUE(HasShader(*plaster, kLayerShader)) << plaster->dump();
  const json* concrete = Material(doc, "Concrete");
  ASSERT_NE(concrete, nullptr);
  EXPECT_TRUE(HasShader(*concrete, kVariationShader)) << concrete->dump();
  const json* steel = Material(doc, "Metal - Steel");
  ASSERT_NE(steel, nullptr);
  EXPECT_EQ(steel->value("reflectionLayers", json::array()).size(), 2u) << steel->dump();
}

// A scene that asks for the engine mode but has no shader hands the library no records:
// an empty material document, and nothing for the console to call a failure.
TEST_F(EngineMaterials, ASceneWithoutShadersGetsAnEmptyMaterialDocument) {
  sw::Scene s = house::HouseScene();
  s.materialEngineLevel = 3;
  s.shaders.clear();
  s.points.clear();
  s.polygons.clear();
  s.uvws.clear();
  s.normals.clear();
  const std::string scene = Path("bare.VEXAL");
  ASSERT_TRUE(sw::WriteFile(s, scene));
  const HostRun run = Host({"open", scene});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_TRUE(run.Has("CreateMaterialFile: success")) << run.Text();
  EXPECT_FALSE(run.Has("Vexal failed to Create Melange Materials")) << run.Text();
  EXPECT_TRUE(run.Has("C4D Engine Material Mode!")) << run.Text();
}

// Material blocks whose trees name one node from every branch, level after level: the
// reflectance layers' 13 sub-blocks all naming the next layer, nine deep, and the brick
// shader's 5 merged structures all naming the next brick shader, eleven deep. The
// import ends with both materials, cut short, in a document of the size of a few
// ordinary ones.
TEST_F(EngineMaterials, TreesThatNameOneNodeFromEveryBranchEndBounded) {
  sw::Scene s = house::HouseScene();
  s.materialEngineLevel = 3;
  s.internalShaders = {sw::InternalShader{}, sw::InternalShader{}};
  s.materials = {sw::ParamBlock{}, sw::ParamBlock{}};
  auto& layers = s.materials[0].params;
  layers = {sw::Param::Number("C4D_VER_MAIN", 1), sw::Param::Number("C4D_VER_SUB", 12),
            sw::Param::String("C4D_CHRFL_RLS", "1"), sw::Param::String("C4D_RLS_REFLAYER_1", "2")};
  for (int i = 2; i <= 10; ++i) {
    for (const char* block : {"RLWR", "RLFO", "RLIW", "RLRO", "RLRS", "RLSS", "RLBS", "RLCO", "RLMA", "RLAN", "RLCL",
                              "RLFR", "RLSA"})
      layers.push_back(sw::Param::String("C4D_REFLAYER_" + std::string(block) + "_" + std::to_string(i),
                                         std::to_string(i + 1)));
  }
  layers.push_back(sw::Param::Number("C4D_REFLAYER_AMOUNT_11", 0.5));
  auto& bricks = s.materials[1].params;
  bricks = {sw::Param::Number("C4D_VER_MAIN", 1), sw::Param::Number("C4D_VER_SUB", 12),
            sw::Param::String("C4D_CHCOL_TEXTURE", "1")};
  for (int i = 1; i <= 11; ++i) {
    for (const char* merged : {"BRICKTEXTUREDET", "ALTBRICKTEXTDET", "GAPTEXTUREDET", "DIRTCOLTEXTDET", "DISPLMODE"})
      bricks.push_back(sw::Param::String("C4D_SHBRICK_" + std::string(merged) + "_" + std::to_string(i),
                                         std::to_string(i + 1)));
  }
  bricks.push_back(sw::Param::Number("C4D_SHBRICK_BRICKNOISESCALE_12", 0.5));
  const std::string scene = Path("diamonds.VEXAL");
  ASSERT_TRUE(sw::WriteFile(s, scene));
  const HostRun run = Host({"--save", Path("out.json"), "open", scene});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_TRUE(run.Has("CreateMaterialFile: success")) << run.Text();
  const json doc = ReadJson(Path("out.json"));
  EXPECT_NE(Material(doc, "Concrete"), nullptr);
  EXPECT_NE(Material(doc, "Wood"), nullptr);
  const fs::path file = hostTemp_ / "VexalTempFolder" / "diamonds_Vexal_Materials_v22.c4d";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_LT(fs::file_size(file), 2u << 20) << "the material document grows with the records only";
}

// A scene of two engine materials whose first colour is `red`, for imports told apart by it.
scenewriter::Scene ColouredScene(double red) {
  namespace sw = scenewriter;
  sw::Scene s = house::HouseScene();
  s.materialEngineLevel = 3;
  s.internalShaders = {sw::InternalShader{}, sw::InternalShader{}};
  s.materials = {sw::ParamBlock{}, sw::ParamBlock{}};
  for (sw::ParamBlock& b : s.materials)
    b.params = {sw::Param::Number("C4D_VER_MAIN", 1), sw::Param::Number("C4D_VER_SUB", 12),
                sw::Param::Vector("C4D_CHCOL_COLOR", {red, 0.5, 0.25})};
  return s;
}

// Two users' worth of imports at once, of scenes that share a name: each document gets
// the materials of its own scene, never those of the other import.
TEST_F(EngineMaterials, ImportsAtOnceOfScenesOfOneNameKeepTheirOwnMaterials) {
  const double reds[] = {0.125, 0.875};
  for (int side = 0; side < 2; ++side) {
    fs::create_directories(folder_ / std::to_string(side));
    ASSERT_TRUE(scenewriter::WriteFile(ColouredScene(reds[side]), (folder_ / std::to_string(side) / "s.VEXAL").string()));
  }
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    HostRun runs[2];
    std::thread others[2];
    for (int side = 0; side < 2; ++side) {
      const fs::path mine = folder_ / std::to_string(side);
      others[side] = std::thread([&runs, side, mine] {
        runs[side] = VexalHost({"--save", (mine / "out.json").string(), "open", (mine / "s.VEXAL").string()});
      });
    }
    for (std::thread& t : others) t.join();
    for (int side = 0; side < 2; ++side) {
      ASSERT_EQ(runs[side].Result(), "result: 0") << runs[side].Text();
      ASSERT_TRUE(runs[side].Has("C4D Engine Material Mode!")) << runs[side].Text();
      const json doc = ReadJson(folder_ / std::to_string(side) / "out.json");
      ASSERT_TRUE(LibraryHasDefinitions(doc)) << "the library built its materials without definitions";
      const json* concrete = Material(doc, "Concrete");
      ASSERT_NE(concrete, nullptr);
      const json* colour = DataEntry(*concrete, kMaterialColour);
      ASSERT_NE(colour, nullptr);
      EXPECT_NE(colour->dump().find(side == 0 ? "0.125" : "0.875"), std::string::npos) << side << ": " << colour->dump();
    }
  }
}

// A host temporary folder that someone made open to all is refused, and the import goes
// on with its internal materials.
TEST_F(EngineMaterials, AnOpenTemporaryFolderIsRefused) {
  fs::create_directory(hostTemp_);
  fs::permissions(hostTemp_, fs::perms::all);
  HostRun run;
  OpenExample("house.VEXAL", &run);
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_TRUE(run.Has("Vexal refused temporary folder: [" + hostTemp_.string() + "] open to others")) << run.Text();
  EXPECT_TRUE(run.Has("Internal Engine Material Mode!")) << run.Text();
  EXPECT_FALSE(fs::exists(hostTemp_ / "VexalTempFolder"));
}

int CountLines(const HostRun& run, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : run.out) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

int CountPolygonObjects(const json& doc) {
  int n = 0;
  for (const json& o : doc.value("objects", json::array()))
    Walk(o, [&](const json& object) { n += object.value("type", 0) == kPolygonObject ? 1 : 0; });
  return n;
}

// The texture folder is made when the first file goes into it (for the material library,
// before it names the folder). One that cannot be used, nor the one beside the scene, leaves
// the import without textures, with one line that says why, whatever makes the
// materials: the library, the internal definitions of a 2.10 scene, or those of a scene
// whose exchange folder is refused. A chosen one below a file moves beside the scene,
// with a warning that says why.
TEST_F(EngineMaterials, ATextureFolderThatCannotBeUsedSaysWhyOnceAndTheImportGoesOn) {
  struct Scene {
    const char* what;
    const char* example;
    bool refuseExchange;
    const char* mode;
  };
  const Scene scenes[] = {{"engine", "house.VEXAL", false, "C4D Engine Material Mode!"},
                          {"internal, 2.10", "cabin-2.10.VEXAL", false, "Internal Engine Material Mode!"},
                          {"internal, exchange refused", "house.VEXAL", true, "Internal Engine Material Mode!"}};
  enum class Problem { TexIsAFile, ReadOnlySceneFolder, ChosenBelowAFile, ChosenInAReadOnlyFolder };
  const bool root = ::geteuid() == 0;
  const bool canDropRights = fs::exists("/usr/bin/setpriv");
  for (const Scene& scene : scenes) {
    for (const Problem problem : {Problem::TexIsAFile, Problem::ReadOnlySceneFolder, Problem::ChosenBelowAFile,
                                  Problem::ChosenInAReadOnlyFolder}) {
      SCOPED_TRACE(std::string(scene.what) + ", problem " + std::to_string(static_cast<int>(problem)));
      const bool readOnly = problem == Problem::ReadOnlySceneFolder || problem == Problem::ChosenInAReadOnlyFolder;
      if (readOnly && root && !canDropRights) continue;
      const fs::path sceneFolder = problem == Problem::ReadOnlySceneFolder ? folder_ / "ro" : folder_;
      const fs::path tex = sceneFolder / "tex";
      if (fs::exists(sceneFolder)) fs::permissions(sceneFolder, fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(tex);
      fs::remove_all(hostTemp_);
      fs::create_directories(sceneFolder);
      const fs::path scenePath = sceneFolder / scene.example;
      fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / scene.example, scenePath,
                    fs::copy_options::overwrite_existing);
      if (scene.refuseExchange) std::ofstream(hostTemp_) << "planted";
      std::vector<std::string> args = {"--save", Path("out.json"), "open", scenePath.string()};
      std::vector<std::string> wrapper;
      if (problem == Problem::TexIsAFile) std::ofstream(tex) << "mine";
      const fs::path locked = folder_ / "locked";
      if (readOnly) {
        const fs::path& ro = problem == Problem::ReadOnlySceneFolder ? sceneFolder : locked;
        fs::create_directories(ro);
        fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        // Root writes anywhere; without these rights it meets the folder's permissions.
        if (root) wrapper = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner"};
      }
      std::string chosen;
      if (problem == Problem::ChosenBelowAFile || problem == Problem::ChosenInAReadOnlyFolder) {
        std::ofstream(Path("file.txt")) << "mine";
        chosen = problem == Problem::ChosenBelowAFile ? Path("file.txt") + "/mine" : (locked / "mine").string();
        args.insert(args.begin(), {"--script", Script("folder.json", R"({"dialogs":[{"id":11000,"steps":[)"
                                                                     R"({"set":12205,"value":")" +
                                                                         chosen + R"("}]}]})")});
      }
      // Preferences of their own: the folder chosen in one run is not the next run's last option.
      const std::string config = Path("config-" + std::string(scene.what) + std::to_string(static_cast<int>(problem)));
      const HostRun run = Host(args, wrapper, RunOptions().Set("XDG_CONFIG_HOME", config));
      fs::permissions(sceneFolder, fs::perms::owner_all, fs::perm_options::add);
      if (fs::exists(locked)) fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add);
      ASSERT_EQ(run.Result(), "result: 0") << run.Text();
      ASSERT_TRUE(run.Has(scene.mode)) << run.Text();
      const json doc = ReadJson(Path("out.json"));
      for (const char* name : {"Brick", "Concrete", "Wood - Oak"}) EXPECT_NE(Material(doc, name), nullptr) << name;
      EXPECT_GT(CountPolygonObjects(doc), 5) << run.Text();

      if (problem == Problem::ChosenBelowAFile || problem == Problem::ChosenInAReadOnlyFolder) {
        EXPECT_EQ(CountLines(run, "Texture Location Changed:"), 1) << run.Text();
        EXPECT_TRUE(run.Has("Texture Location Changed:" + tex.string())) << run.Text();
        // The house's material files name their images, so the folder is made before they
        // are written; the 2.10 scene's first texture makes it after the folder is shown.
        const bool madeBeforeShown = std::string(scene.example) == "house.VEXAL";
        EXPECT_TRUE(run.Has("Project texture path:" + (madeBeforeShown ? tex.string() : chosen))) << run.Text();
        EXPECT_TRUE(fs::is_regular_file(tex / "brick.bmp"));
        const std::string why =
            problem == Problem::ChosenBelowAFile
                ? Path("file.txt") + "/mine cannot be used: " + Path("file.txt") + " is a file, not a folder"
                : (locked / "mine").string() + " cannot be used: no folder can be made in " + locked.string() +
                      ": permission denied";
        EXPECT_TRUE(run.Has("Warning: texture folder " + why + "; tex beside the scene is used")) << run.Text();
        EXPECT_EQ(CountLines(run, "Warning: texture folder "), 1) << run.Text();
        continue;
      }
      const std::string why = problem == Problem::TexIsAFile
                                  ? tex.string() + " is a file, not a folder"
                                  : "no folder can be made in " + sceneFolder.string() + ": permission denied";
      EXPECT_TRUE(run.Has("Warning: texture folder " + tex.string() + " cannot be used: " + why)) << run.Text();
      EXPECT_EQ(CountLines(run, "Warning: texture folder "), 1) << run.Text();
      EXPECT_EQ(CountLines(run, "Texture Location Changed:"), 0) << run.Text();
      EXPECT_EQ(CountLines(run, "Material Use texture: "), 0) << run.Text();
      EXPECT_FALSE(fs::is_directory(tex));
      if (problem == Problem::TexIsAFile) {
        std::ifstream kept(tex);
        std::string text;
        kept >> text;
        EXPECT_EQ(text, "mine") << "the file in the way is left as it was";
      }
    }
  }
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files in the folder, by name; "none" when there is no folder.
std::string Listing(const fs::path& folder) {
  if (!fs::is_directory(folder)) return "none";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names) all += (all.empty() ? "" : " ") + name;
  return all;
}

// A material library scene whose blocks name an image: without internal definitions
// (plain materials where the library fails), or (unused) named only by a material no
// polygon uses.
sw::Scene EngineSceneNamingAnImage(bool unused) {
  sw::Scene s = house::HouseScene();
  s.materialEngineLevel = 3;
  s.lights.clear();
  s.textures = {{"a", "a.bmp", {'A'}, {}}};
  if (unused) s.shaders.push_back({"Unused", 0, 0, {0.1, 0.2, 0.3}});
  s.materials.resize(s.shaders.size());
  for (sw::ParamBlock& b : s.materials) b.params = {sw::Param::Number("C4D_VER_MAIN", 1)};
  s.materials.back().params.push_back(sw::Param::String("C4D_SHIMAGE_FILE_1", "a.bmp"));
  return s;
}

// A run that makes no material (Materials or Create materials off) takes none from the
// material files: in the engine mode it builds byte for byte the document of the same run
// whose exchange folder is refused (the internal mode). The texture folder beside the
// scene is made only when a file goes into it; a chosen folder that cannot be used gives
// way to it with a warning that says why, shown under --quiet too, its name escaped.
TEST_F(EngineMaterials, ARunWithoutMaterialsMapsAsTheInternalModeAndTexturesMakeTheirFolder) {
  // The small house, whose light names a photometric file that the scene embeds.
  sw::Scene lamp = house::HouseScene();
  lamp.textures = {{"lamp", "C:\\ies\\lamp.ies", {'I', 'E', 'S'}, {}}};
  lamp.lights[0].params.params = {sw::Param::Number("C4D_PHO_USEIES", 1),
                                  sw::Param::String("C4D_PHO_FILE", "C:\\ies\\lamp.ies")};
  const fs::path scenes = folder_ / "scenes";
  fs::create_directories(scenes);
  ASSERT_TRUE(sw::WriteFile(lamp, (scenes / "lamp.VEXAL").string()));
  for (const char* example : {"house.VEXAL", "cabin-2.10.VEXAL"})
    fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / example, scenes / example);
  const fs::path file = folder_ / "file.txt";
  const fs::path escaped = folder_ /
                           "a\x1b"
                           "b";
  std::ofstream(file) << "mine";
  std::ofstream(escaped) << "mine";
  const std::string aFile = file.string();
  const std::string belowAFile = (escaped / "sub").string();
  const std::string shownBelow = folder_.string() + "/a\\x1bb";

  struct Row {
    const char* what;
    const char* scene;
    std::string steps;    // the options dialog's steps
    bool likeInternal;    // the engine run's document is the refused exchange's
    const char* tex;      // the files in tex beside the scene; "none": no folder
    std::string warning;  // the line about a chosen folder; empty: none
    bool quiet = false;
  };
  const std::string besides = "; tex beside the scene is used";
  const Row rows[] = {
      {"materials off", "house.VEXAL", R"({"set":12210,"value":false})", true, "none", ""},
      {"create materials off", "house.VEXAL", R"({"set":12201,"value":false})", true, "none", ""},
      {"create materials off, on every object", "house.VEXAL", R"({"set":12201,"value":false},{"set":12107,"value":1})",
       true, "none", ""},
      {"materials and lights off", "house.VEXAL", R"({"set":12210,"value":false},{"set":12301,"value":false})", true,
       "none", ""},
      {"materials made", "house.VEXAL", "", false, "brick.bmp oak.bmp", ""},
      {"internal definitions, textures off", "cabin-2.10.VEXAL", R"({"set":12204,"value":false})", false, "none", ""},
      {"a light with its file, materials off", "lamp.VEXAL", R"({"set":12210,"value":false})", false, "lamp.ies", ""},
      {"a light with its file, lights off", "lamp.VEXAL", R"({"set":12301,"value":false})", false, "none", ""},
      {"the chosen folder is a file", "house.VEXAL", R"({"set":12205,"value":)" + json(aFile).dump() + "}", false,
       "brick.bmp oak.bmp",
       "Warning: texture folder " + aFile + " cannot be used: " + aFile + " is a file, not a folder" + besides},
      {"the chosen folder is below a file, quiet", "house.VEXAL",
       R"({"set":12205,"value":)" + json(belowAFile).dump() + "}", false, "brick.bmp oak.bmp",
       "Warning: texture folder " + shownBelow + "/sub cannot be used: " + shownBelow + " is a file, not a folder" +
           besides,
       true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path scene = scenes / row.scene;
    const fs::path tex = scenes / "tex";
    // Preferences of their own: no run starts from the options of the one before.
    auto run = [&](const char* mode) {
      fs::remove_all(tex);
      const std::string tag = std::to_string(++n);
      std::vector<std::string> args = {
          "--script", Script("s" + tag + ".json", R"({"dialogs":[{"id":11000,"steps":[)" + row.steps + R"(]}]})"),
          "--save",   Path("out" + tag + ".json"),
          "open",     scene.string()};
      if (row.quiet) args.insert(args.begin(), "--quiet");
      const HostRun r = Host(args, {}, RunOptions().Set("XDG_CONFIG_HOME", Path("config" + tag)));
      EXPECT_EQ(r.Result(), "result: 0") << r.Text();
      if (!row.quiet && *mode != '\0') {
        EXPECT_TRUE(r.Has(mode)) << r.Text();
      }
      return std::pair(r, ReadBytes(Path("out" + tag + ".json")));
    };
    // The lamp's house has plain materials: no line names a mode.
    const std::string name = row.scene;
    const char* mode = name == "house.VEXAL"        ? "C4D Engine Material Mode!"
                       : name == "cabin-2.10.VEXAL" ? "Internal Engine Material Mode!"
                                                    : "";
    const auto [first, document] = run(mode);
    EXPECT_FALSE(document.empty());
    EXPECT_EQ(Listing(tex), row.tex) << first.Text();
    if (row.warning.empty()) {
      EXPECT_EQ(CountLines(first, "Warning: texture folder "), 0) << first.Text();
      EXPECT_EQ(CountLines(first, "Texture Location Changed:"), 0) << first.Text();
    } else {
      EXPECT_TRUE(first.Has(row.warning)) << first.Text();
      EXPECT_EQ(CountLines(first, "Warning: texture folder "), 1) << first.Text();
      // The console's own line, which --quiet leaves out.
      EXPECT_EQ(CountLines(first, "Texture Location Changed:" + tex.string()), row.quiet ? 0 : 1) << first.Text();
    }
    if (!row.likeInternal) continue;
    fs::remove_all(hostTemp_);
    std::ofstream(hostTemp_) << "planted";
    const auto [second, internal] = run("Internal Engine Material Mode!");
    fs::remove(hostTemp_);
    EXPECT_TRUE(document == internal) << "the engine run's document differs from the internal mode's";
    EXPECT_EQ(Listing(tex), "none");
  }
}

// The whole path of the exchange is checked: the host's folder may be looked into by
// others but not written, a file planted at its name is named as such, and a folder
// above it that others may write without the sticky bit is refused, since another user
// could rename the checked folder away there and put a link in its place.
TEST_F(EngineMaterials, TheHostsTemporaryFolderAndTheFoldersAboveAreChecked) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string refusal;  // empty: the engine materials are used
  } cases[] = {
      {"the host's folder readable by all",
       [&] {
         fs::create_directory(hostTemp_);
         ::chmod(hostTemp_.c_str(), 0755);
       },
       ""},
      {"a file at the host's folder's name", [&] { std::ofstream(hostTemp_) << "planted"; },
       "[" + hostTemp_.string() + "] not a folder"},
      {"a shared folder above without the sticky bit", [&] { ::chmod(temp_.c_str(), 0775); },
       "[" + hostTemp_.string() + "] below a folder others can change: [" + temp_.string() + "]"},
      {"a shared folder above with the sticky bit", [&] { ::chmod(temp_.c_str(), 01777); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenewTemporaryFolder();
    c.plant();
    HostRun run;
    OpenExample("house.VEXAL", &run);
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    if (c.refusal.empty()) {
      EXPECT_TRUE(run.Has("C4D Engine Material Mode!")) << run.Text();
      EXPECT_TRUE(fs::exists(hostTemp_ / "VexalTempFolder" / "house_Vexal_Materials_v22.c4d"));
    } else {
      EXPECT_TRUE(run.Has("Vexal refused temporary folder: " + c.refusal)) << run.Text();
      EXPECT_TRUE(run.Has("Internal Engine Material Mode!")) << run.Text();
      EXPECT_FALSE(fs::exists(hostTemp_ / "VexalTempFolder"));
    }
  }
}

// What a stopped import left (its lock file held by nobody, its material file and the
// save's part beside it) is gone after the next import; a scene whose material file's
// name fits gets its engine materials however long its name.
TEST_F(EngineMaterials, LeftoversAreReclaimedAndLongSceneNamesGetTheirMaterials) {
  const fs::path exchange = hostTemp_ / "VexalTempFolder";
  fs::create_directories(exchange);
  ::chmod(hostTemp_.c_str(), 0700);
  ::chmod(exchange.c_str(), 0700);
  const std::vector<std::string> left = {"Vexal-0123456789abcdef.lock", "Vexal-0123456789abcdef.c4d",
                                         "Vexal-0123456789abcdef.c4d.tmp999-0"};
  for (const std::string& name : left) std::ofstream(exchange / name) << "left by a stopped import";
  const size_t longest = 255 - std::string("_Vexal_Materials_v22.c4d").size();
  for (const size_t length : {size_t{204}, longest}) {
    SCOPED_TRACE(length);
    const std::string stem(length, 'h');
    ASSERT_TRUE(scenewriter::WriteFile(ColouredScene(0.5), Path(stem + ".VEXAL")));
    const HostRun run = Host({"open", Path(stem + ".VEXAL")});
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    EXPECT_TRUE(run.Has("C4D Engine Material Mode!")) << run.Text();
    EXPECT_TRUE(fs::exists(exchange / (stem + "_Vexal_Materials_v22.c4d")));
  }
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(exchange / name)) << name;
}

// A scene whose stem is too long for the material file's name keeps one file however
// often it is imported: the name is cut to fit, the same on every import.
TEST_F(EngineMaterials, ImportsOfASceneWithALongNameKeepOneMaterialFile) {
  const std::string stem(255 - std::string(".VEXAL").size(), 'h');
  ASSERT_TRUE(scenewriter::WriteFile(ColouredScene(0.5), Path(stem + ".VEXAL")));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const HostRun run = Host({"open", Path(stem + ".VEXAL")});
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    EXPECT_TRUE(run.Has("C4D Engine Material Mode!")) << run.Text();
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(hostTemp_ / "VexalTempFolder"))
      entries.push_back(entry.path().filename().string());
    ASSERT_EQ(entries.size(), 1u) << run.Text();
    EXPECT_TRUE(entries[0].starts_with(stem.substr(0, 200))) << entries[0];
    EXPECT_TRUE(entries[0].ends_with("_Vexal_Materials_v22.c4d")) << entries[0];
  }
}

// A TMPDIR that names no folder is passed over for /tmp, where the host keeps its own
// folder; nothing is made where TMPDIR points.
TEST_F(EngineMaterials, ATmpdirThatIsNoFolderIsPassedOverForTmp) {
  const fs::path missing = folder_ / "missing";
  ::setenv("TMPDIR", (missing / "below").c_str(), 1);
  // A name of this run's own, in the temporary folder every run of this user shares.
  const std::string stem = "tmpdir-passed-over-" + std::to_string(::getpid());
  ASSERT_TRUE(scenewriter::WriteFile(ColouredScene(0.5), Path(stem + ".VEXAL")));
  const HostRun run = Host({"open", Path(stem + ".VEXAL")});
  const fs::path file = fs::path("/tmp") / ("vexal-host-" + std::to_string(::geteuid())) / "VexalTempFolder" /
                        (stem + "_Vexal_Materials_v22.c4d");
  const bool written = fs::exists(file);
  std::error_code ignored;
  fs::remove(file, ignored);
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_TRUE(run.Has("C4D Engine Material Mode!")) << run.Text();
  EXPECT_TRUE(written) << file;
  EXPECT_FALSE(fs::exists(missing));
}

// A temporary folder that cannot be made or written is said so in one line, and the
// import goes on with its internal materials. The host runs without the power to pass
// over file modes, which root otherwise has.
TEST_F(EngineMaterials, ATemporaryFolderThatCannotBeMadeOrWrittenIsSaidSo) {
  std::vector<std::string> launcher;
  if (::geteuid() == 0) {
    if (RunProgram({"setpriv", "--bounding-set", "-dac_override", "true"}).exitStatus != 0)
      GTEST_SKIP() << "setpriv cannot run the host without root's power over file modes";
    launcher = {"setpriv", "--bounding-set", "-dac_override"};
  }
  const fs::path exchange = hostTemp_ / "VexalTempFolder";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string line;
  } cases[] = {
      {"TMPDIR cannot be written", [&] { ::chmod(temp_.c_str(), 0555); },
       "Vexal refused temporary folder: [" + hostTemp_.string() + "] cannot be made: permission denied"},
      {"the host's folder cannot be written",
       [&] {
         fs::create_directory(hostTemp_);
         ::chmod(hostTemp_.c_str(), 0500);
       },
       "Vexal refused temporary folder: [" + exchange.string() + "] cannot be made: permission denied"},
      {"the exchange folder cannot be written",
       [&] {
         fs::create_directories(exchange);
         ::chmod(hostTemp_.c_str(), 0700);
         ::chmod(exchange.c_str(), 0500);
       },
       "Vexal refused temporary folder: [" + exchange.string() + "] cannot be written: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenewTemporaryFolder();
    c.plant();
    HostRun run;
    OpenExample("house.VEXAL", &run, launcher);
    for (const fs::path& p : {temp_, hostTemp_, exchange}) ::chmod(p.c_str(), 0700);
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    EXPECT_TRUE(run.Has(c.line)) << run.Text();
    EXPECT_TRUE(run.Has("Internal Engine Material Mode!")) << run.Text();
  }
}

TEST_F(EndToEnd, AMissingMaterialLibraryLeavesTheInternalMode) {
  // A plug-in folder of its own, without melange/: the import still succeeds.
  const fs::path plugin = CopyPluginFolder();
  fs::remove_all(plugin / "melange");
  const fs::path scene = folder_ / "house.VEXAL";
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", scene, fs::copy_options::overwrite_existing);
  const HostRun run = Host({"--plugins", plugin.parent_path().string(), "open", scene.string()});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_TRUE(run.Has("Error: Dll file not exist")) << run.Text();
  EXPECT_TRUE(run.Has("CreateMaterialFile: failed")) << run.Text();
  EXPECT_TRUE(run.Has("Internal Engine Material Mode!")) << run.Text();
}

// A chosen texture folder that cannot be made when the first image needs it, whatever the
// reason, gives way to tex beside the scene: the images are written there and the
// materials name them there, with one line that moves the folder and one warning that
// names the chosen folder and why. In the engine mode the folder is made before the
// material library is handed it. Where no image is written, no folder is made and nothing
// is said: an image the file does not hold ends the import with 10035 without a tex, and a
// chosen folder that cannot be made stays unmentioned in a run that writes no texture. A
// folder made for the material library whose images then never come (the library missing
// or refused, so the materials stay plain; an image only a material no object uses names)
// is taken back at the end of the run, with the parents made for it. Where neither the
// chosen folder nor tex can be used, one line names both and why. The import's tag
// records the folder that took the chosen one's place.
TEST_F(EngineMaterials, ATextureFolderIsMadeOrGivesWayToTexOnlyWhereAnImageIsWritten) {
  constexpr int kImportTag = 1027290, kTextureFolderUsed = 30305;  // the import's tag, the folder it used
  const fs::path scenes = folder_ / "scenes";
  fs::create_directories(scenes);
  for (const char* example : {"house.VEXAL", "cabin-2.10.VEXAL"})
    fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / example, scenes / example);
  // Internal definitions of a 2.10 scene whose images the file does not hold: two texture
  // records without bytes, or a definition naming a texture that no record is.
  auto unheld = [](std::vector<sw::Texture> textures, const char* named) {
    sw::Scene s = house::HouseScene();
    s.header.version = sw::kVersion210;
    s.lights.clear();
    s.textures = std::move(textures);
    for (const char* texture : {named, "b.bmp"}) {
      sw::InternalShader d;
      d.hasTexture = true;
      d.textureName = texture;
      s.internalShaders.push_back(d);
    }
    return s;
  };
  ASSERT_TRUE(sw::WriteFile(unheld({{"a", "a.bmp", {}, {}}, {"b", "b.bmp", {}, {}}}, "a.bmp"),
                            (scenes / "empty.VEXAL").string()));
  ASSERT_TRUE(sw::WriteFile(unheld({{"b", "b.bmp", {'B'}, {}}}, "missing.bmp"), (scenes / "unheld.VEXAL").string()));
  // Plain materials, a texture and a light without a file of its own.
  sw::Scene plain = house::HouseScene();
  plain.textures = {{"a", "a.bmp", {'A'}, {}}};
  ASSERT_TRUE(sw::WriteFile(plain, (scenes / "plain.VEXAL").string()));
  ASSERT_TRUE(sw::WriteFile(EngineSceneNamingAnImage(false), (scenes / "engine-plain.VEXAL").string()));
  ASSERT_TRUE(sw::WriteFile(EngineSceneNamingAnImage(true), (scenes / "engine-unused.VEXAL").string()));
  const fs::path plugin = CopyPluginFolder();
  fs::remove_all(plugin / "melange");
  const std::string withoutLibrary = plugin.parent_path().string();

  const fs::path file = folder_ / "file.txt";
  std::ofstream(file) << "mine";
  fs::create_symlink(folder_ / "unmounted" / "share", folder_ / "link");
  const std::string belowLink = (folder_ / "link" / "tx").string();
  const std::string tooLong = (folder_ / std::string(300, 'x')).string();
  const std::string belowFile = (file / "tx").string();
  const std::string isAFile = file.string() + " is a file, not a folder";

  struct Row {
    const char* what;
    const char* scene;
    std::string chosen;   // the texture folder asked for; empty: the default
    std::string steps;    // further steps of the options dialog
    const char* result;
    const char* tex;      // the files in tex beside the scene; "none": no folder
    std::string why;      // the reason the warning gives for the chosen folder; empty: no warning
    std::string plugins = "";     // the plug-in folder; empty: the built one
    bool refuseExchange = false;  // a file planted at the host's temporary folder
    std::string neither = "";     // the one warning where neither folder can be used
  };
  const std::string texturesOff = R"(,{"set":12204,"value":false})";
  const std::string materialsOff = R"(,{"set":12201,"value":false})";
  std::vector<Row> rows;
  for (const char* scene : {"house.VEXAL", "cabin-2.10.VEXAL"}) {
    rows.push_back({"below a link that leads nowhere", scene, belowLink, "", "result: 0", "brick.bmp oak.bmp",
                    (folder_ / "link").string() + " is a link that leads nowhere"});
    rows.push_back({"a name longer than names may be", scene, tooLong, "", "result: 0", "brick.bmp oak.bmp",
                    tooLong + " cannot be made: file name too long"});
    rows.push_back({"below a file", scene, belowFile, "", "result: 0", "brick.bmp oak.bmp", isAFile});
    // As root, access says yes where the kernel refuses the folder.
    rows.push_back({"in a folder that takes no folders", scene, "/sys/vexal-textures", "", "result: 0",
                    "brick.bmp oak.bmp", "no folder can be made in /sys: "});
  }
  rows.push_back({"below a file, textures off", "cabin-2.10.VEXAL", belowFile, texturesOff, "result: 0", "none", ""});
  rows.push_back({"below a file, materials off", "house.VEXAL", belowFile, materialsOff, "result: 0", "none", ""});
  rows.push_back({"below a file, plain, textures off", "plain.VEXAL", belowFile, texturesOff, "result: 0", "none", ""});
  rows.push_back({"two textures without bytes", "empty.VEXAL", "", "", "result: 10035", "none", ""});
  rows.push_back({"a texture the file does not hold", "unheld.VEXAL", "", "", "result: 10035", "none", ""});
  rows.push_back({"without bytes, below a file", "empty.VEXAL", belowFile, "", "result: 10035", "none", ""});
  rows.push_back(
      {"the library missing, plain materials", "engine-plain.VEXAL", "", "", "result: 0", "none", "", withoutLibrary});
  rows.push_back(
      {"the exchange refused, plain materials", "engine-plain.VEXAL", "", "", "result: 0", "none", "", "", true});
  rows.push_back({"an image of a material no object uses", "engine-unused.VEXAL", "", "", "result: 0", "none", ""});
  const std::string unmade = (folder_ / "unmade" / "tx").string();
  rows.push_back({"chosen with a parent to make, an image no object uses", "engine-unused.VEXAL", unmade, "",
                  "result: 0", "none", ""});
  const std::string bothWhy = " cannot be used (" + isAFile + "); tex beside the scene cannot be used either (" +
                              (scenes / "tex").string() + " is a file, not a folder); no textures are written";
  for (const char* scene : {"house.VEXAL", "cabin-2.10.VEXAL"})
    rows.push_back({"chosen below a file, tex a file", scene, belowFile, "", "result: 0", "a file", "", "", false,
                    "Warning: texture folder " + belowFile + bothWhy});

  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ", " + row.scene);
    const fs::path tex = scenes / "tex";
    fs::remove_all(tex);
    if (std::string(row.tex) == "a file") std::ofstream(tex) << "mine";
    RenewTemporaryFolder();
    if (row.refuseExchange) std::ofstream(hostTemp_) << "planted";
    const std::string tag = std::to_string(++n);
    const std::string chosen = row.chosen.empty() ? "" : R"({"set":12205,"value":)" + json(row.chosen).dump() + "}";
    std::string steps = chosen + row.steps;
    if (!steps.empty() && steps[0] == ',') steps.erase(0, 1);
    std::vector<std::string> args = {
        "--script", Script("s" + tag + ".json", R"({"dialogs":[{"id":11000,"steps":[)" + steps + R"(]}]})"),
        "--save",   Path("out" + tag + ".json"),
        "open",     (scenes / row.scene).string()};
    if (!row.plugins.empty()) args.insert(args.begin(), {"--plugins", row.plugins});
    const HostRun run = Host(args, {}, RunOptions().Set("XDG_CONFIG_HOME", Path("config" + tag)));
    EXPECT_EQ(run.Result(), row.result) << run.Text();
    EXPECT_EQ(std::string(row.tex) == "a file" ? (fs::is_regular_file(tex) ? "a file" : Listing(tex)) : Listing(tex),
              row.tex)
        << run.Text();
    std::error_code unused;
    if (!row.chosen.empty()) {
      EXPECT_FALSE(fs::exists(row.chosen, unused));
    }
    EXPECT_FALSE(fs::exists(folder_ / "unmade")) << "a parent made for the folder is taken back with it";
    if (!row.neither.empty()) {
      EXPECT_TRUE(run.Has(row.neither)) << run.Text();
      EXPECT_EQ(CountLines(run, "Warning: texture folder "), 1) << run.Text();
      EXPECT_EQ(CountLines(run, "Texture Location Changed:"), 0) << run.Text();
      continue;
    }
    if (row.why.empty()) {
      EXPECT_EQ(CountLines(run, "Texture Location Changed:"), 0) << run.Text();
      EXPECT_EQ(CountLines(run, "Warning: texture folder "), 0) << run.Text();
      continue;
    }
    EXPECT_EQ(CountLines(run, "Texture Location Changed:" + tex.string()), 1) << run.Text();
    EXPECT_EQ(CountLines(run, "Texture Location Changed:"), 1) << run.Text();
    EXPECT_EQ(CountLines(run, "Warning: texture folder "), 1) << run.Text();
    const std::string warning = "Warning: texture folder " + row.chosen + " cannot be used: " + row.why;
    const std::string besides = "; tex beside the scene is used\n";
    const size_t at = run.Text().find(warning);
    EXPECT_NE(at, std::string::npos) << run.Text();
    if (at != std::string::npos) {
      const size_t end = run.Text().find('\n', at);
      EXPECT_EQ(run.Text().substr(end + 1 - besides.size(), besides.size()), besides) << run.Text();
    }
    // Whatever names an image names it where it is (the document names what lies in its
    // own folder relative to it).
    const std::string document = ReadBytes(Path("out" + tag + ".json"));
    for (const fs::path& named : {fs::path(row.chosen), fs::path(row.chosen).lexically_relative(folder_)})
      EXPECT_EQ(document.find(named.string() + "/"), std::string::npos) << named;
    if (std::string(row.scene) == "house.VEXAL") {
      EXPECT_TRUE(run.Has("C4D Engine Material Mode!")) << run.Text();
      EXPECT_TRUE(run.Has("Project texture path:" + tex.string())) << run.Text();
    } else {
      EXPECT_NE(document.find("\"" + (tex / "brick.bmp").lexically_relative(folder_).string() + "\""),
                std::string::npos);
    }
    // The import's tag records the folder its images went into, the one that took the
    // chosen one's place (relative to the document, which lies above it).
    const json saved = json::parse(document);
    ASSERT_FALSE(saved["objects"].empty());
    const json* recorded = nullptr;
    for (const json& tag : saved["objects"][0]["tags"])
      if (tag.value("type", 0) == kImportTag) recorded = DataEntry(tag, kTextureFolderUsed);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->value("value", ""), tex.lexically_relative(folder_).string());
  }
}

// The texture folder's take-back keeps every folder a kept path passes through and takes
// back only the folders this run made, known by what they are, not by their names: where
// the document names a file in the texture folder, nothing made for it is taken back (a
// chosen `na/../tx` keeps `na`, through which every path in the document goes; before,
// `na` went and no path resolved); where nothing went in, what this run made goes, and a
// folder that was there before (made by another run, or the user's) stays. Another run
// that takes back the folder it made, between this run's look and its create, costs no
// texture: the folder is made again, as this run's (before, "no new file can be created
// in its folder: no such file", and 10035 in the internal mode). A folder the user puts
// at the name just before the take-back is kept (before, it was removed in the run's
// folder's place).
TEST_F(EngineMaterials, TheTextureFolderTakeBackRemovesOnlyWhatThisRunMadeAndNoPathGoesThrough) {
  const fs::path scenes = folder_ / "scenes";
  fs::create_directories(scenes);
  for (const char* example : {"house.VEXAL", "cabin-2.10.VEXAL"})
    fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / example, scenes / example);
  ASSERT_TRUE(sw::WriteFile(EngineSceneNamingAnImage(true), (scenes / "engine-unused.VEXAL").string()));
  const fs::path w = folder_ / "w";
  struct Row {
    const char* what;
    const char* scene;
    std::string chosen;                 // relative to w; empty: tex beside the scene
    std::vector<std::string> before;    // folders there before the run, relative to w
    std::vector<std::string> after;     // folders there after it, relative to w
    std::string texFiles;               // the files in the texture folder after the run
    const char* injected = "";          // the folder move of the test layer, at the chosen folder
  };
  const std::string both = "brick.bmp oak.bmp";
  const std::vector<std::string> none;
  const Row rows[] = {
      {"na/../tx, images written, engine mode", "house.VEXAL", "na/../tx", none, {"na", "tx"}, both},
      {"na/../tx, images written, internal mode", "cabin-2.10.VEXAL", "na/../tx", none, {"na", "tx"}, both},
      {"na/../tx, no image", "engine-unused.VEXAL", "na/../tx", none, none, "none"},
      {"nested new, images written", "cabin-2.10.VEXAL", "n1/n2/tx", none, {"n1", "n1/n2", "n1/n2/tx"}, both},
      {"nested new, no image", "engine-unused.VEXAL", "n1/n2/tx", none, none, "none"},
      {"there already, no image", "engine-unused.VEXAL", "there/tx", {"there", "there/tx"}, {"there", "there/tx"},
       ""},
      {"parent there, no image", "engine-unused.VEXAL", "there/tx", {"there"}, {"there"}, "none"},
      {"made by another run that then takes it back before the create, internal mode", "cabin-2.10.VEXAL", "tx",
       {"tx"}, {"tx"}, both, "VEXAL_HOST_TAKE_BACK_FOLDER_BEFORE_CREATE"},
      {"made by another run that then takes it back before the create, engine mode", "house.VEXAL", "tx", {"tx"},
       {"tx"}, both, "VEXAL_HOST_TAKE_BACK_FOLDER_BEFORE_CREATE"},
      {"a new folder taken back before the create", "cabin-2.10.VEXAL", "na/../tx", none, {"na", "tx"}, both,
       "VEXAL_HOST_TAKE_BACK_FOLDER_BEFORE_CREATE"},
      {"the user's folder swapped in before the removal", "engine-unused.VEXAL", "tx", none, {"tx", "tx.run"}, "",
       "VEXAL_HOST_SWAP_FOLDER_BEFORE_REMOVAL"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(w);
    fs::create_directories(w);
    for (const std::string& folder : row.before) fs::create_directories(w / folder);
    const std::string tag = std::to_string(++n);
    const std::string chosen = (w / row.chosen).string();
    const std::string steps = R"({"set":12205,"value":)" + json(chosen).dump() + "}";
    RunOptions options = RunOptions().Set("XDG_CONFIG_HOME", Path("config" + tag));
    if (*row.injected) options.Set(row.injected, Contains(row.injected, "SWAP") ? "1" : chosen);
    const HostRun run =
        Host({"--script", Script("s" + tag + ".json", R"({"dialogs":[{"id":11000,"steps":[)" + steps + R"(]}]})"),
              "--save", Path("out" + tag + ".json"), "open", (scenes / row.scene).string()},
             {}, options);
    EXPECT_EQ(run.Result(), "result: 0") << run.Text();
    EXPECT_EQ(CountLines(run, "Warning: texture file "), 0) << run.Text();
    std::vector<std::string> folders;
    for (const auto& e : fs::recursive_directory_iterator(w))
      if (e.is_directory()) folders.push_back(fs::relative(e.path(), w).string());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, row.after) << run.Text();
    EXPECT_EQ(Listing(fs::path(chosen)), row.texFiles) << run.Text();
    // Every texture path the document names below the chosen folder is there, from the
    // document's folder where it names it relative to that.
    const std::string below = fs::path(chosen).lexically_normal().string() + "/";
    int named = 0;
    std::function<void(const json&)> check = [&](const json& j) {
      if (j.is_object() && j.value("type", json()) == "path" && j["value"].is_string()) {
        const fs::path text = j["value"].get<std::string>();
        const fs::path path = (text.is_absolute() ? text : folder_ / text).lexically_normal();
        if (path.string().starts_with(below)) {
          ++named;
          EXPECT_TRUE(fs::exists(path)) << text;
        }
      }
      if (j.is_structured())
        for (const json& member : j) check(member);
    };
    check(json::parse(ReadBytes(Path("out" + tag + ".json"))));
    if (row.texFiles == both) {
      EXPECT_GT(named, 0) << "the document names its images";
    }
  }
}

// A PNG of one grey pixel whose tEXt chunk carries `text`: a real image, which the GLB
// save takes as it is, so `text` shows in the GLB exactly when the file went into it.
std::string PngWith(const std::string& text) {
  auto crc = [](const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
  };
  const std::string header = be32(1) + be32(1) + std::string{8, 0, 0, 0, 0};  // 1 x 1, grey, 8 bits
  const std::string row{0, char(0x80)};                                       // no filter, one pixel
  uint32_t a = 1, b = 0;
  for (const unsigned char c : row) a = (a + c) % 65521, b = (b + a) % 65521;
  const std::string stored =
      std::string{0x78, 0x01, 0x01, 0x02, 0x00, char(0xFD), char(0xFF)} + row + be32(b << 16 | a);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
         chunk("tEXt", "Comment" + std::string(1, '\0') + text) + chunk("IDAT", stored) + chunk("IEND", "");
}

// The bitmap paths of the document's materials, in their order ("" for a bitmap that
// names none).
std::vector<std::string> BitmapPaths(const json& doc) {
  std::vector<std::string> paths;
  std::function<void(const json&)> visit = [&](const json& node) {
    for (const json& shader : node.value("shaders", json::array())) {
      if (shader.value("type", 0) == 5833) {
        const json* file = DataEntry(shader, 1000);
        paths.push_back(file && file->at("value").is_string() ? file->at("value").get<std::string>() : "");
      }
      visit(shader);
    }
  };
  for (const json& m : doc.value("materials", json::array())) visit(m);
  return paths;
}

// A stranger's scene names its material's image by any text. The import points the bitmap
// at the file it extracted under its safe name in the texture folder, or at none: never at
// a path that leaves the folder (`..`, absolute, `\` in the scene's spelling), nor through
// a link in it. A text that is more than a name, and a link that is not taken, are each
// said in one line. A decoy of the user's lies where the text or the link leads: neither
// the document nor the GLB made from it in a second run holds anything of it. Before, the
// library joined the folder and the raw text, and the GLB carried the decoy whole.
TEST_F(EngineMaterials, AScenesImageTextNeverLeadsOutOfTheTextureFolder) {
  const fs::path work = folder_ / "w";
  const fs::path scenes = work / "scenes";
  const fs::path tex = scenes / "tex";
  const fs::path outside = work / "x" / "decoy.png";
  const std::string secret = "the user's private picture";
  const std::string image = PngWith("the scene's own image"), other = PngWith("another image");
  const auto PngBytes = [](const std::string& png) { return std::vector<uint8_t>(png.begin(), png.end()); };
  const std::string byPath = "Warning: the scene names the texture ";
  const std::string isALink = "Warning: the link " + (tex / "decoy.png").string() + " may lead out of its folder: ";
  const auto linkTo = [&] {
    fs::create_directories(tex);
    fs::create_symlink(outside, tex / "decoy.png");
  };
  struct Row {
    const char* what;
    std::string text;             // the block's C4D_SHIMAGE_FILE_1, and the texture record's path
    fs::path decoy;               // where the user's decoy lies: where the raw text leads
    std::function<void()> plant;  // what else is there before the run
    std::string line;             // the one line said; empty: none
    std::string file;             // the file in tex the bitmap names, the scene's image; empty: none
    std::string twin = "";        // the path of an image of the scene before it, of its file name
    bool held = true;             // the scene holds the image
  };
  const Row rows[] = {
      {"a plain name", "decoy.png", outside, nullptr, "", "decoy.png"},
      {"up out of the folder", "../../x/decoy.png", outside, nullptr, byPath + "../../x/decoy.png", "decoy.png"},
      {"absolute", outside.string(), outside, nullptr, byPath + outside.string(), "decoy.png"},
      {"into a folder and up out of it", "sub/../../decoy.png", scenes / "decoy.png",
       [&] { fs::create_directories(tex / "sub"); }, byPath + "sub/../../decoy.png", "decoy.png"},
      // Here `\` is no separator: taken as it is, the text names a file of the folder.
      {"Windows spelling", "..\\..\\x\\decoy.png", tex / "..\\..\\x\\decoy.png", nullptr,
       byPath + "..\\..\\x\\decoy.png", "decoy.png"},
      // The library names the text's file name; the import extracted it under another.
      {"a second image of its file name", "b/decoy.png", tex / "b" / "decoy.png", nullptr, byPath + "b/decoy.png",
       "decoy-2.png", "a/decoy.png"},
      // The link is replaced by the scene's image, or left as it is and not used.
      {"a link in the folder that leads out", "decoy.png", outside, linkTo,
       isALink + "the texture of the scene takes its place", "decoy.png"},
      {"a link in the folder, the image not in the scene", "decoy.png", outside, linkTo, isALink + "it is not used", "",
       "", false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(work);
    fs::create_directories(scenes);
    for (const fs::path& decoy : {outside, row.decoy}) {
      fs::create_directories(decoy.parent_path());
      std::ofstream(decoy, std::ios::binary) << PngWith(secret);
    }
    if (row.plant) row.plant();

    sw::Scene s = house::HouseScene();
    s.materialEngineLevel = 3;
    s.lights.clear();
    if (row.held) s.textures = {{"decoy", row.text, PngBytes(image), {}}};
    if (!row.twin.empty()) s.textures.insert(s.textures.begin(), {"twin", row.twin, PngBytes(other), {}});
    s.materials.resize(s.shaders.size());
    for (sw::ParamBlock& b : s.materials)
      b.params = {sw::Param::Number("C4D_VER_MAIN", 1), sw::Param::Number("C4D_VER_SUB", 12)};
    s.materials.back().params.push_back(sw::Param::String("C4D_CHCOL_TEXTURE", "1"));
    s.materials.back().params.push_back(sw::Param::String("C4D_SHIMAGE_FILE_1", row.text));
    const fs::path scene = scenes / "stranger.VEXAL";
    ASSERT_TRUE(sw::WriteFile(s, scene.string()));

    const std::string tag = std::to_string(++n);
    const std::string doc = Path("doc" + tag + ".json"), glb = Path("doc" + tag + ".glb");
    const HostRun run = Host({"--save", doc, "open", scene.string()});
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    ASSERT_TRUE(run.Has("C4D Engine Material Mode!")) << run.Text();
    EXPECT_EQ(CountLines(run, byPath) + CountLines(run, isALink), row.line.empty() ? 0 : 1) << run.Text();
    if (!row.line.empty()) {
      EXPECT_EQ(CountLines(run, row.line), 1) << run.Text();
    }

    const std::string text = ReadBytes(doc);
    const std::vector<std::string> bitmaps = BitmapPaths(json::parse(text));
    ASSERT_EQ(bitmaps.size(), 1u) << text;
    // A document names its images from its own folder.
    const std::string named = bitmaps[0].empty() || bitmaps[0][0] == '/'
                                  ? bitmaps[0]
                                  : (fs::path(doc).parent_path() / bitmaps[0]).string();
    EXPECT_EQ(named, row.file.empty() ? "" : (tex / row.file).string());
    if (!row.file.empty()) {
      EXPECT_EQ(ReadBytes(tex / row.file), image);
    }
    // As the document's JSON spells them.
    for (const fs::path& decoy : {outside, row.decoy}) {
      const std::string spelt = json(decoy.string()).dump();
      EXPECT_FALSE(Contains(text, spelt.substr(1, spelt.size() - 2))) << "the decoy's path " << decoy;
    }
    EXPECT_FALSE(Contains(text, "..")) << text;
    EXPECT_EQ(ReadBytes(row.decoy), PngWith(secret)) << "the decoy is the user's, as it was";
    EXPECT_EQ(fs::is_symlink(tex / "decoy.png"), !row.held) << "a link is left only where nothing took its place";

    // Plain, and compressed with --quiet as scripts/view converts it for its page.
    for (const bool compressed : {false, true}) {
      SCOPED_TRACE(compressed ? "compressed" : "plain");
      const HostRun save =
          Host(compressed ? std::vector<std::string>{"--quiet", "--doc", doc, "--compress", "--save", glb}
                          : std::vector<std::string>{"--doc", doc, "--save", glb});
      ASSERT_EQ(save.exitCode, 0) << save.Text();
      const std::string bytes = ReadBytes(glb);
      ASSERT_FALSE(bytes.empty());
      EXPECT_FALSE(Contains(bytes, secret)) << "the GLB holds the decoy";
      EXPECT_EQ(Contains(bytes, "the scene's own image"), !row.file.empty()) << "the GLB holds the scene's image";
      EXPECT_FALSE(Contains(bytes, "another image")) << "the GLB holds the image of no material";
    }
  }
}

}  // namespace
