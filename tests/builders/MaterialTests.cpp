// Materials and texture tags: the material mode of an import, the texture folder,
// texture files extracted from the scene file, standard materials completed from the
// internal definitions, texture tags, and the take-over of material-file materials.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "BuildFixture.h"
#include "SceneWriter.h"
#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_import_c4d_Melange.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"
#include "host/HostFolders.h"
#include "host/HostTest.h"
#include "host/HostUnitScale.h"

namespace {

namespace fs = std::filesystem;
namespace sw = scenewriter;

HostString S(const char* text) { return StringFromText(text); }

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ConsoleHas(const std::string& line) {
  for (const std::string& l : HostTestConsole())
    if (l == line) return true;
  return false;
}

int ConsoleCount(const std::string& prefix) {
  int n = 0;
  for (const std::string& l : HostTestConsole()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

bool ConsoleHasPrefix(const std::string& prefix) { return ConsoleCount(prefix) > 0; }

double Real(HostNode* node, int32_t id) { return HostContainerGetFloat(HostNodeGetDataContainer(node), id, NAN); }
int32_t Int(HostNode* node, int32_t id) { return HostContainerGetInt(HostNodeGetDataContainer(node), id, -1); }
const HostContainer& ChannelSettings(HostMaterial* m, int32_t channel) {
  return HostMaterialGetChannel(m, channel)->settings;
}

sw::InternalShader Textured(const char* texture, double width, double height) {
  sw::InternalShader d;
  d.hasTexture = true;
  d.textureName = texture;
  d.angle = 90;
  d.tileWidth = width;
  d.tileHeight = height;
  return d;
}

// Two materials: "Brick" with a texture (tiles 2 x 3, a quarter turn) and channel
// values, "Glass" without either; one embedded texture "Brick.JPG".
sw::Scene MaterialScene(int32_t version = sw::kVersion250, int32_t level = 2) {
  sw::Scene s;
  s.header.version = version;
  s.materialEngineLevel = level;
  s.shaders = {{"Brick", 0, 0, {0.5, 0.25, 0.125}}, {"Glass", 0, 0, {0, 0.5, 1}}};
  s.textures = {{"brick", "Brick.JPG", {1, 2, 3, 4}, {}}};
  sw::InternalShader brick = Textured("brick.jpg", 2, 3);
  brick.flags = {true, true, false, false};
  brick.hasValues = true;
  brick.pair = {0.8, 0};
  brick.values = {0.3, 0.1, 0.2, 0.3, 1, 0, 0.4, 0.6, 0.1, 0.1, 0.1};   // c3 .. c13
  s.internalShaders = {brick, sw::InternalShader{}};
  s.materials = {sw::ParamBlock{}, sw::ParamBlock{}};
  return s;
}

class MaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    HostTestSetResourceString(42000, "Materials");
    EnsurePluginTags();
    static int counter = 0;
    root = fs::temp_directory_path() / ("vexal-materials-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root);
    fs::create_directories(root);
    // The host's temporary folder is the user's alone, as the exchange requires.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
    HostTestSetFolder(HOST_FOLDER_TEMP, HostPath::Native(root.c_str()));
  }
  void TearDown() override {
    f.reset();
    HostTestSetFolder(HOST_FOLDER_TEMP, HostPath{});
    fs::remove_all(root);
  }

  // Loads the scene as root/House.VEXAL; `prepare` runs PrepareMaterials.
  void Load(const sw::Scene& s, bool prepare = true) {
    f = MakeBuildFixture(s);
    ASSERT_EQ(f->scene->result(), 0);
    f->options().sceneFile = HostPath::Native((root / "House.VEXAL").c_str());
    f->MakeBuilders();
    if (prepare) {
      ASSERT_EQ(attrib().PrepareMaterials(), RESULT_OK);
    }
  }

  Attrib& attrib() { return *f->attrib; }
  fs::path TextureFolder() { return fs::path(f->attrib->TextureFolder().text); }
  HostObject* NewObject(const char* name) {
    HostObject* o = HostObjectAlloc(HOST_OBJECT_POLYGON);
    HostNodeSetName(o, S(name));
    HostDocumentInsertObject(f->doc, o, f->root, nullptr, false, true);
    return o;
  }
  int MaterialCount() {
    int n = 0;
    for (HostNode* m = HostDocumentGetFirstMaterial(f->doc); m; m = HostNodeGetNext(m)) ++n;
    return n;
  }

  fs::path root;
  std::unique_ptr<BuildFixture> f;
};

// --- texture folder and mode --------------------------------------------------------------------

TEST_F(MaterialTest, TexFolderOfAnUnsavedDocumentIsBesideTheSceneFile) {
  Load(MaterialScene());
  EXPECT_EQ(TextureFolder(), root / "tex");
  EXPECT_FALSE(fs::exists(root / "tex")) << "made when the first file goes there";
  EXPECT_TRUE(ConsoleHas("Not found previous texture path"));
  EXPECT_TRUE(ConsoleHas("Project texture path:" + (root / "tex").string()));
  HostPath file;
  ASSERT_TRUE(attrib().ResolveTextureFile(S("brick.jpg"), &file));
  EXPECT_TRUE(fs::is_regular_file(root / "tex" / "Brick.JPG"));
}

TEST_F(MaterialTest, TexFolderOfASavedDocumentIsBesideTheDocument) {
  Load(MaterialScene(), false);
  f->doc->folder = HostPath::Native((root / "project").c_str());
  attrib().PrepareMaterials();
  EXPECT_EQ(TextureFolder(), root / "project" / "tex");
  EXPECT_FALSE(ConsoleHas("Not found previous texture path"));
}

TEST_F(MaterialTest, AChosenTextureFolderIsKept) {
  Load(MaterialScene(), false);
  f->options().textureFolder = HostPath::Native((root / "mine").c_str());
  attrib().PrepareMaterials();
  EXPECT_EQ(TextureFolder(), root / "mine");
}

TEST_F(MaterialTest, ModeFollowsVersionEngineLevelAndCounts) {
  struct Case {
    int32_t version;
    int32_t level;
    bool everyDefinition;
    int32_t mode;
  };
  const std::vector<Case> cases = {
      {sw::kVersion210, 0, true, kMaterialModeInternal}, {sw::kVersion213, 3, true, kMaterialModeInternal},
      {sw::kVersion213, 3, false, kMaterialModePlain},   {sw::kVersion220, 1, true, kMaterialModePlain},
      {sw::kVersion220, 2, true, kMaterialModeInternal}, {sw::kVersion220, 2, false, kMaterialModePlain},
      // The material library is not connected: the Cinema 4D engine falls back.
      {sw::kVersion250, 3, true, kMaterialModeInternal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " level " + std::to_string(c.level));
    HostTestClearConsole();
    sw::Scene s = MaterialScene(c.version, c.level);
    if (!c.everyDefinition) s.internalShaders.pop_back();
    Load(s);
    EXPECT_EQ(attrib().GetMaterialMode(), c.mode);
    EXPECT_EQ(ConsoleHas("Internal Engine Material Mode!"), c.mode == kMaterialModeInternal);
    EXPECT_FALSE(ConsoleHas("C4D Engine Material Mode!"));
  }
}

// --- texture files ------------------------------------------------------------------------------------

TEST_F(MaterialTest, RecordedPathsBecomePlainFileNamesInsideTheTextureFolder) {
  struct Case {
    std::string path;
    std::string file;   // empty: refused
  };
  const std::vector<Case> cases = {
      {"..\\..\\evil.dll", "evil.dll"}, {"/etc/passwd", "passwd"},    {"C:\\x\\..\\y.jpg", "y.jpg"},
      {"C:z.png", "z.png"},             {"../../up.jpg", "up.jpg"},    {"..", ""},
      {"textures/", ""},                {"C:\\textures\\..", ""},      {"", ""},
  };
  sw::Scene s = MaterialScene();
  s.textures.clear();
  for (const Case& c : cases) s.textures.push_back({"t", c.path, {7, 8, 9}, {}});
  Load(s, false);
  f->options().textureFolder = HostPath::Native((root / "a" / "b" / "tex").c_str());
  attrib().PrepareMaterials();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HostPath file;
    const bool ok = attrib().ResolveTextureFile(StringFromUtf8(c.path.c_str()), &file);
    EXPECT_EQ(ok, !c.file.empty());
    if (!ok) continue;
    EXPECT_EQ(file.text, c.file);
    EXPECT_EQ(ReadAll(TextureFolder() / c.file), std::string("\x07\x08\x09"));
  }
  EXPECT_FALSE(fs::exists(root / "a" / "evil.dll"));
  EXPECT_FALSE(fs::exists(root / "a" / "up.jpg"));
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(TextureFolder())) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"evil.dll", "passwd", "up.jpg", "y.jpg", "z.png"}));
  EXPECT_TRUE(ConsoleHasPrefix("Warning: texture path without a file name: "));
}

TEST_F(MaterialTest, TextureNamesMatchRegardlessOfCaseAndExistingFilesStay) {
  Load(MaterialScene());
  fs::create_directories(TextureFolder());
  {
    std::ofstream(TextureFolder() / "Brick.JPG") << "old";
  }
  HostPath file;
  ASSERT_TRUE(attrib().ResolveTextureFile(S("bRiCk.jpg"), &file));
  EXPECT_EQ(file.text, "Brick.JPG");
  EXPECT_EQ(ReadAll(TextureFolder() / "Brick.JPG"), "old");
  EXPECT_FALSE(attrib().ResolveTextureFile(S("brick"), &file));
}

TEST_F(MaterialTest, ATextureNamedByItsFileNameAloneFindsTheRecordOfItsPath) {
  sw::Scene s = MaterialScene();
  s.textures[0].path = "Textures\\Brick.JPG";
  Load(s);
  HostPath file;
  ASSERT_TRUE(attrib().ResolveTextureFile(S("brick.jpg"), &file));
  EXPECT_EQ(file.text, "Brick.JPG");
  EXPECT_TRUE(fs::exists(TextureFolder() / "Brick.JPG"));
  EXPECT_TRUE(attrib().ResolveTextureFile(S("TEXTURES\\brick.jpg"), &file));   // the whole path still matches
  EXPECT_FALSE(attrib().ResolveTextureFile(S("Textures"), &file));
}

TEST_F(MaterialTest, ATextureOfSizeZeroIsNotEmbedded) {
  sw::Scene s = MaterialScene();
  s.textures[0].data.clear();
  Load(s);
  HostPath file;
  EXPECT_FALSE(attrib().ResolveTextureFile(S("Brick.JPG"), &file));
  EXPECT_FALSE(fs::exists(TextureFolder())) << "nothing goes there, so nothing is made";
}

// Files and links planted at the names the extraction writes (the temporary names of
// earlier versions, "~vexal-0.part" .. "~vexal-15.part", and the texture's own name) never
// stop it nor carry the scene's bytes elsewhere: its temporary name has a random part and
// is created exclusively, and a link at the final name is replaced, not written through.
// A link there to a file is not taken as the texture either, since it may lead out of the
// folder: it is said, once. Before, it was taken as the texture.
TEST_F(MaterialTest, FilesPlantedAtTheNamesTheExtractionWritesNeitherStopItNorAreWrittenThrough) {
  const std::string bytes("\x01\x02\x03\x04");
  enum class Final { None, ToNothing, ToAFile };  // what is at "Brick.JPG": a link to a file not there yet, to one
  struct Case {
    const char* what;
    int temporaryLinks;   // links at the first n old temporary names
    int temporaryFiles;   // files at the next n
    Final finalLink;
  };
  for (const Case& c :
       {Case{"final name", 0, 0, Final::ToNothing}, Case{"final name, to a file", 0, 0, Final::ToAFile},
        Case{"every old temporary name a link", 16, 0, Final::ToNothing},
        Case{"every old temporary name a file", 0, 16, Final::None}, Case{"links and files", 8, 8, Final::ToAFile}}) {
    SCOPED_TRACE(c.what);
    HostTestClearConsole();
    Load(MaterialScene());
    const fs::path tex = TextureFolder();
    fs::create_directories(tex);
    const fs::path victim = root / "victim.txt";
    const fs::path absent = root / "absent.txt";
    { std::ofstream(victim) << "precious"; }
    auto old = [&](int k) { return tex / ("~vexal-" + std::to_string(k) + ".part"); };
    for (int k = 0; k < c.temporaryLinks; ++k) fs::create_symlink(victim, old(k));
    for (int k = c.temporaryLinks; k < c.temporaryLinks + c.temporaryFiles; ++k) std::ofstream(old(k)) << "left";
    fs::create_symlink(victim, tex / "~Brick.JPG.vexal-part");
    if (c.finalLink != Final::None)
      fs::create_symlink(c.finalLink == Final::ToAFile ? victim : absent, tex / "Brick.JPG");

    HostPath file;
    EXPECT_TRUE(attrib().ResolveTextureFile(S("brick.jpg"), &file));
    const auto& console = HostTestConsole();
    EXPECT_EQ(std::count(console.begin(), console.end(),
                         "Warning: the link " + (tex / "Brick.JPG").string() +
                             " may lead out of its folder: the texture of the scene takes its place"),
              c.finalLink == Final::ToAFile ? 1 : 0);
    EXPECT_EQ(ReadAll(victim), "precious");
    EXPECT_FALSE(fs::exists(absent));
    for (int k = 0; k < c.temporaryLinks; ++k) EXPECT_TRUE(fs::is_symlink(old(k)));
    for (int k = c.temporaryLinks; k < c.temporaryLinks + c.temporaryFiles; ++k) EXPECT_EQ(ReadAll(old(k)), "left");
    EXPECT_FALSE(fs::is_symlink(tex / "Brick.JPG"));
    EXPECT_EQ(ReadAll(tex / "Brick.JPG"), bytes);
    EXPECT_FALSE(ConsoleHasPrefix("Warning: texture file "));
    // Nothing else is left in the folder: no part file.
    EXPECT_EQ(std::distance(fs::directory_iterator(tex), {}), c.temporaryLinks + c.temporaryFiles + 2);
    fs::remove_all(tex);
    fs::remove(victim);
  }
}

// An extraction that fails names the file and the reason on the console, leaves no part
// file, and, for a texture of an internal definition, ends the material with 10035.
// Whatever is at the texture's name that is no regular file (a folder, a FIFO, a link to
// one) is said as what it is before anything is written, and kept. Before, a FIFO there
// was replaced by the texture without a word.
TEST_F(MaterialTest, AFailedExtractionSaysWhichFileAndWhy) {
  struct Case {
    const char* what;
    std::string folder;                                // the texture folder; empty: the import's own
    std::function<void(const fs::path&)> plant;        // what is put at the texture's name
    std::function<std::string(const fs::path&)> says;  // the console line's start
  };
  auto notWritten = [](const char* reason) {
    return [reason](const fs::path& name) {
      return "Warning: texture file " + name.string() + " not written: " + reason + ": ";
    };
  };
  auto isNo = [](const char* kind) {
    return [kind](const fs::path& name) { return "Warning: " + name.string() + kind + ": the texture is not written"; };
  };
  const Case cases[] = {
      {"a folder that takes no new file", "/proc", nullptr, notWritten("no new file can be created in its folder")},
      {"a folder at the texture's name", "",
       [](const fs::path& name) {
         fs::create_directories(name);
         std::ofstream(name / "inside") << "x";
       },
       isNo(" is a folder")},
      {"a FIFO at the texture's name", "", [](const fs::path& name) { ::mkfifo(name.c_str(), 0600); },
       isNo(" is a pipe")},
      {"a link to a FIFO", "",
       [](const fs::path& name) {
         ::mkfifo((name.string() + ".fifo").c_str(), 0600);
         fs::create_symlink(name.string() + ".fifo", name);
       },
       isNo(" leads to a pipe, not a regular file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostTestClearConsole();
    Load(MaterialScene(), false);
    if (!c.folder.empty()) f->options().textureFolder = HostPath::Native(c.folder.c_str());
    ASSERT_EQ(attrib().PrepareMaterials(), RESULT_OK);
    const fs::path tex = TextureFolder();
    const fs::path name = tex / "Brick.JPG";
    if (c.plant) {
      fs::create_directories(tex);
      c.plant(name);
    }
    const fs::file_status before = fs::symlink_status(name);
    HostObject* o = NewObject("Wall");
    EXPECT_EQ(attrib().AssignMaterial(o, 0), RESULT_NO_MATERIAL);
    EXPECT_TRUE(ConsoleHasPrefix(c.says(name)));
    if (c.plant) {
      EXPECT_EQ(fs::symlink_status(name).type(), before.type()) << "kept as it was";
      for (const fs::directory_entry& e : fs::directory_iterator(tex))
        EXPECT_EQ(e.path().filename().string().find("~vexal-"), std::string::npos) << "no part file left";
      fs::remove_all(tex);
    }
  }
}

// A texture named like another's temporary file keeps its own bytes; records that land
// on one file name keep both images, the later one under a numbered name that no other
// record uses, with a warning naming both and the name given.
TEST_F(MaterialTest, TexturesWhoseNamesCollideLoseNothingSilently) {
  sw::Scene s = MaterialScene();
  s.textures = {{"part", "~vexal-0.part", {'P'}, {}},
                {"older part", "~x.png.vexal-part", {'O'}, {}},
                {"x", "x.png", {'X'}, {}},
                {"a", "a/wood.png", {'A'}, {}},
                {"b", "b\\Wood.png", {'B'}, {}},
                {"taken", "WOOD-2.PNG", {'T'}, {}},
                {"c", "c/wood.png", {'C'}, {}},
                {"bare", "a/Stone", {'S'}, {}},
                {"bare too", "b/Stone", {'U'}, {}},
                {"again", "A/WOOD.PNG", {'G'}, {}}};
  Load(s);
  struct Case {
    const char* name;
    const char* file;
    const char* bytes;
  };
  for (const Case& c :
       {Case{"~vexal-0.part", "~vexal-0.part", "P"}, Case{"~x.png.vexal-part", "~x.png.vexal-part", "O"},
        Case{"x.png", "x.png", "X"}, Case{"a/wood.png", "wood.png", "A"}, Case{"b\\Wood.png", "Wood-3.png", "B"},
        Case{"WOOD-2.PNG", "WOOD-2.PNG", "T"}, Case{"c/wood.png", "wood-4.png", "C"}, Case{"b/Stone", "Stone-2", "U"},
        Case{"a/wood.png", "wood.png", "A"}}) {
    SCOPED_TRACE(c.name);
    HostPath file;
    ASSERT_TRUE(attrib().ResolveTextureFile(S(c.name), &file));
    EXPECT_EQ(file.text, c.file);
    EXPECT_EQ(ReadAll(TextureFolder() / c.file), c.bytes);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(TextureFolder()), {}), 8);
  EXPECT_TRUE(
      ConsoleHas("Warning: textures a/wood.png and b\\Wood.png share the file name Wood.png, the second one is "
                 "written as Wood-3.png"));
  EXPECT_TRUE(
      ConsoleHas("Warning: textures a/Stone and b/Stone share the file name Stone, the second one is written "
                 "as Stone-2"));
  EXPECT_TRUE(ConsoleHas("Warning: textures a/wood.png and A/WOOD.PNG have one path, the first one is used"));
}

// The material of the second of two textures with one file name shows its own image.
TEST_F(MaterialTest, TheMaterialOfASecondTextureOfOneFileNamePointsAtItsOwnFile) {
  sw::Scene s = MaterialScene();
  s.textures = {{"a", "a/brick.jpg", {'A'}, {}}, {"b", "b/brick.jpg", {'B'}, {}}};
  s.internalShaders = {Textured("a/brick.jpg", 2, 3), Textured("b/brick.jpg", 2, 3)};
  Load(s);
  for (int32_t k : {0, 1}) {
    HostMaterial* m = attrib().GetOrCreateMaterial(k);
    ASSERT_NE(m, nullptr);
    const std::string file = HostContainerGetString(&ChannelSettings(m, 0), 1002, S("")).Utf8();
    EXPECT_EQ(ReadAll(TextureFolder() / file), k == 0 ? "A" : "B") << file;
  }
}

// A texture folder that cannot be used, nor the project's own beside it, is tried once,
// before any texture: one line says why (naming both where one was chosen), and no line
// says a folder was changed.
TEST_F(MaterialTest, ATextureFolderThatCannotBeMadeSaysWhyOnce) {
  struct Case {
    const char* what;
    fs::path sceneFolder;         // the project folder
    std::string chosen;           // the texture folder asked for; empty: the default
    std::vector<fs::path> files;  // regular files in the way
    std::string why;              // the warning
  };
  const fs::path file = root / "file.txt";
  const std::string isAFile = " is a file, not a folder";
  const Case cases[] = {
      {"the folder is a file",
       root,
       "",
       {root / "tex"},
       "Warning: texture folder " + (root / "tex").string() + " cannot be used: " + (root / "tex").string() + isAFile},
      {"the project folder is a file",
       file,
       "",
       {file},
       "Warning: texture folder " + (file / "tex").string() + " cannot be used: " + file.string() + isAFile},
      {"chosen below a file, the project's own a file",
       root,
       (file / "mine").string(),
       {file, root / "tex"},
       "Warning: texture folder " + (file / "mine").string() + " cannot be used (" + file.string() + isAFile +
           "); tex beside the scene cannot be used either (" + (root / "tex").string() + isAFile +
           "); no textures are written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostTestClearConsole();
    for (const fs::path& p : c.files) std::ofstream(p) << "x";
    Load(MaterialScene(), false);
    f->options().sceneFile = HostPath::Native((c.sceneFolder / "House.VEXAL").c_str());
    if (!c.chosen.empty()) f->options().textureFolder = HostPath::Native(c.chosen.c_str());
    ASSERT_EQ(attrib().PrepareMaterials(), RESULT_OK);
    const fs::path asked = c.chosen.empty() ? c.sceneFolder / "tex" : fs::path(c.chosen);
    EXPECT_EQ(TextureFolder(), asked) << "the folder is the one asked for, as no other was used";
    HostPath name;
    EXPECT_FALSE(attrib().ResolveTextureFile(S("brick.jpg"), &name));
    EXPECT_FALSE(attrib().ResolveTextureFile(S("brick.jpg"), &name));
    EXPECT_FALSE(ConsoleHasPrefix("Texture Location Changed:"));
    EXPECT_EQ(ConsoleCount(c.why), 1);
    EXPECT_EQ(ConsoleCount("Warning: texture folder "), 1);
    for (const fs::path& p : c.files) {
      EXPECT_EQ(ReadAll(p), "x");
      fs::remove(p);
    }
  }
}

// A chosen folder that cannot be made gives way to the project's own when the first file
// needs it: nothing is made or said before, and afterwards the file, every later one and
// whatever reads the folder are beside the project, with one warning that says why.
TEST_F(MaterialTest, ATextureFolderThatCannotBeMadeGivesWayBesideTheProjectAtTheFirstFile) {
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "a saved document" : "an unsaved document");
    HostTestClearConsole();
    const fs::path project = saved ? root / "project" : root;
    Load(MaterialScene(), false);
    if (saved) f->doc->folder = HostPath::Native(project.c_str());
    { std::ofstream(root / "file.txt") << "x"; }
    const fs::path chosen = root / "file.txt" / "sub";
    f->options().textureFolder = HostPath::Native(chosen.c_str());
    attrib().PrepareMaterials();
    EXPECT_EQ(TextureFolder(), chosen);
    EXPECT_TRUE(ConsoleHas("Project texture path:" + chosen.string()));
    EXPECT_FALSE(ConsoleHasPrefix("Texture Location Changed:"));
    EXPECT_FALSE(ConsoleHasPrefix("Warning: texture folder "));
    HostPath file;
    ASSERT_TRUE(attrib().ResolveTextureFile(S("brick.jpg"), &file));
    EXPECT_EQ(TextureFolder(), project / "tex");
    EXPECT_TRUE(ConsoleHas("Texture Location Changed:" + (project / "tex").string()));
    EXPECT_TRUE(ConsoleHas("Warning: texture folder " + chosen.string() + " cannot be used: " +
                           (root / "file.txt").string() + " is a file, not a folder; tex beside the " +
                           (saved ? "document" : "scene") + " is used"));
    ASSERT_TRUE(attrib().ResolveTextureFile(S("brick.jpg"), &file));
    EXPECT_EQ(ConsoleCount("Texture Location Changed:"), 1);
    EXPECT_EQ(ConsoleCount("Warning: texture folder "), 1);
    EXPECT_EQ(ReadAll(project / "tex" / "Brick.JPG"), std::string("\x01\x02\x03\x04"));
    fs::remove_all(project / "tex");
  }
}

// With the internal definitions and no texture folder, the materials are built without
// their textures, as the material files' materials are; the folder's one warning says so.
TEST_F(MaterialTest, InternalMaterialsGoOnWithoutTexturesWhenTheFolderCannotBeUsed) {
  { std::ofstream(root / "tex") << "x"; }
  Load(MaterialScene());
  ASSERT_EQ(attrib().GetMaterialMode(), kMaterialModeInternal);
  HostObject* a = NewObject("A");
  HostObject* b = NewObject("B");
  ASSERT_EQ(attrib().AssignMaterial(a, 0), RESULT_OK);
  ASSERT_EQ(attrib().AssignMaterial(b, 0), RESULT_OK);
  HostMaterial* m = HostDocumentGetFirstMaterial(f->doc);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MaterialCount(), 1);
  EXPECT_FALSE(HostContainerHas(&ChannelSettings(m, 0), 1002));  // no texture
  EXPECT_EQ(Int(m, 2007), -1);
  EXPECT_EQ(Int(m, 2003), 1);  // the channel values all the same
  EXPECT_FALSE(ConsoleHasPrefix("Material Use texture: "));
  EXPECT_EQ(ConsoleCount("Warning: texture folder "), 1);
  EXPECT_EQ(ReadAll(root / "tex"), "x");
}

// --- materials ------------------------------------------------------------------------------------------

TEST_F(MaterialTest, InternalEngineCompletesTheMaterialFromItsDefinition) {
  Load(MaterialScene());
  ASSERT_EQ(attrib().GetMaterialMode(), kMaterialModeInternal);
  HostMaterial* m = attrib().GetOrCreateMaterial(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(HostNodeGetName(m).Utf8(), "Brick");
  EXPECT_EQ(attrib().GetOrCreateMaterial(0), m);
  EXPECT_EQ(MaterialCount(), 1);
  EXPECT_TRUE(ConsoleHas("Material Use texture: brick.jpg"));

  const std::string folder = TextureFolder().string();
  const HostContainer& colour = ChannelSettings(m, 0);
  EXPECT_DOUBLE_EQ(HostContainerGetVector(&colour, 1000).y, 0.25);
  EXPECT_EQ(HostContainerGetString(&colour, 1002, S("")).Utf8(), "Brick.JPG");
  EXPECT_EQ(HostContainerGetPath(&colour, 1017).text, folder);
  EXPECT_EQ(ReadAll(TextureFolder() / "Brick.JPG"), std::string("\x01\x02\x03\x04"));
  EXPECT_EQ(Int(m, 1134), 0);

  // First texture flag: the bump channel with a layer shader holding the bitmap.
  EXPECT_EQ(Int(m, 2007), 1);
  HostNode* layer = HostContainerGetLink(HostNodeGetDataContainer(m), 8006);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(HostNodeGetType(layer), HOST_SHADER_LAYER);
  EXPECT_EQ(HostNodeGetParent(layer), m);
  EXPECT_EQ(Int(layer, 1005), 1);
  HostNode* bitmap = HostContainerGetLink(HostNodeGetDataContainer(layer), 1001);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(HostNodeGetType(bitmap), HOST_SHADER_BITMAP);
  EXPECT_EQ(HostNodeGetParent(bitmap), layer);
  EXPECT_EQ(HostContainerGetPath(HostNodeGetDataContainer(bitmap), 1000).text, (TextureFolder() / "Brick.JPG").string());
  EXPECT_FALSE(HostContainerHas(&ChannelSettings(m, 6), 1002));   // the shader carries the image
  EXPECT_DOUBLE_EQ(Real(m, 1009), 0.4);
  // Second texture flag: the alpha channel.
  EXPECT_EQ(Int(m, 2008), 1);
  EXPECT_EQ(Int(m, 1014), 1);
  EXPECT_EQ(HostContainerGetString(&ChannelSettings(m, 7), 1002, S("")).Utf8(), "Brick.JPG");
  EXPECT_EQ(HostContainerGetPath(&ChannelSettings(m, 7), 1017).text, folder);

  // Channel values (c1 0.8, c3 0.3, c7 1, c8 0, c9 0.4, c10 0.6, c11..c13 0.1).
  EXPECT_EQ(Int(m, 1002), 1);
  EXPECT_EQ(Int(m, 1000), -1);
  EXPECT_EQ(Int(m, 1001), 1);
  EXPECT_EQ(Int(m, 2002), 1);
  EXPECT_EQ(Int(m, 2003), 1);
  EXPECT_DOUBLE_EQ(Real(m, 1005), 1.45);
  EXPECT_DOUBLE_EQ(HostContainerGetVector(HostNodeGetDataContainer(m), 2300).z, 0.3);
  EXPECT_DOUBLE_EQ(Real(m, 2301), 0.3);
  EXPECT_DOUBLE_EQ(HostContainerGetVector(HostNodeGetDataContainer(m), 2400).x, 0.5);
  EXPECT_DOUBLE_EQ(Real(m, 2401), 0.8);
  EXPECT_EQ(Int(m, 2004), 1);
  EXPECT_EQ(Int(m, 2010), -1);
  EXPECT_DOUBLE_EQ(Real(m, 2501), 0.2);
  EXPECT_DOUBLE_EQ(Real(m, 1016), 1 - std::tan(0.6));
  EXPECT_DOUBLE_EQ(Real(m, 1017), 0.6);
  EXPECT_EQ(Int(m, 2009), 1);
  EXPECT_DOUBLE_EQ(HostContainerGetVector(HostNodeGetDataContainer(m), 3100).x, 0.1);

  EXPECT_EQ(m->updates, 1);
  EXPECT_EQ(m->messages, std::vector<int32_t>{HOST_MSG_UPDATE});
  ASSERT_EQ(f->doc->undo.size(), 1u);
  EXPECT_EQ(f->doc->undo[0].node, m);
}

TEST_F(MaterialTest, PlainModeGivesTheSceneColourOnly) {
  Load(MaterialScene(sw::kVersion220, 1));
  ASSERT_EQ(attrib().GetMaterialMode(), kMaterialModePlain);
  HostObject* o = NewObject("Wall");
  ASSERT_EQ(attrib().AssignMaterial(o, 0), RESULT_OK);
  HostMaterial* m = HostDocumentGetFirstMaterial(f->doc);
  EXPECT_FALSE(HostContainerHas(&ChannelSettings(m, 0), 1002));
  EXPECT_EQ(Int(m, 2007), -1);
  EXPECT_FALSE(fs::exists(TextureFolder()));
  HostTag* tag = HostObjectGetTag(o, HOST_TAG_TEXTURE, 0);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(HostContainerGetLink(HostNodeGetDataContainer(tag), HOST_TEXTURETAG_MATERIAL), m);
  EXPECT_FALSE(HostContainerHas(HostNodeGetDataContainer(tag), 1002));
  EXPECT_EQ(Int(tag, 1004), 6);
}

TEST_F(MaterialTest, ObjectsShareMaterialsAndKeepTheirTextureTags) {
  Load(MaterialScene());
  HostObject* a = NewObject("A");
  HostObject* b = NewObject("B");
  ASSERT_EQ(attrib().AssignMaterial(a, 0), RESULT_OK);
  ASSERT_EQ(attrib().AssignMaterial(b, 0), RESULT_OK);
  ASSERT_EQ(attrib().AssignMaterial(b, 1), RESULT_OK);   // b already has its tag
  EXPECT_EQ(MaterialCount(), 1);
  EXPECT_EQ(HostObjectGetTag(b, HOST_TAG_TEXTURE, 1), nullptr);
  HostNode* linked = HostContainerGetLink(HostNodeGetDataContainer(HostObjectGetTag(b, HOST_TAG_TEXTURE, 0)),
                                          HOST_TEXTURETAG_MATERIAL);
  EXPECT_EQ(linked, HostDocumentGetFirstMaterial(f->doc));

  f->options().materials = false;
  EXPECT_EQ(attrib().AssignMaterial(NewObject("C"), 1), RESULT_NO_MATERIAL);
}

TEST_F(MaterialTest, AMissingEmbeddedTextureMeansNoMaterial) {
  sw::Scene s = MaterialScene();
  s.internalShaders[0].textureName = "nothere.jpg";
  Load(s);
  HostObject* o = NewObject("Wall");
  EXPECT_EQ(attrib().AssignMaterial(o, 0), RESULT_NO_MATERIAL);
  EXPECT_EQ(HostObjectGetTag(o, HOST_TAG_TEXTURE, 0), nullptr);
  EXPECT_EQ(MaterialCount(), 1);   // the half-made material stays
}

TEST_F(MaterialTest, TextureTagsTakeTheTilesOfTheDefinition) {
  struct Case {
    bool flipX, flipY;
    double width, height;
    double tileX, tileY;   // parameters 1002, 1003
    bool warns;
  };
  const std::vector<Case> cases = {
      {false, false, 2, 3, 2, 3, false},
      {true, false, 2, 3, -2, 3, false},
      {false, true, 2, 3, 2, -3, false},
      {false, false, 0, 3, 1, 3, true},   // a zero tile counts as one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tileX) + " x " + std::to_string(c.tileY));
    HostTestClearConsole();
    sw::Scene s = MaterialScene();
    s.internalShaders[0] = Textured("brick.jpg", c.width, c.height);
    s.internalShaders[0].flags = {false, false, c.flipX, c.flipY};
    Load(s);
    f->options().textureProjection = 3;
    HostObject* o = NewObject("Wall");
    ASSERT_EQ(attrib().AssignMaterial(o, 0), RESULT_OK);
    auto* tag = static_cast<HostTextureTag*>(HostObjectGetTag(o, HOST_TAG_TEXTURE, 0));
    ASSERT_NE(tag, nullptr);
    EXPECT_DOUBLE_EQ(Real(tag, 1002), c.tileX);
    EXPECT_DOUBLE_EQ(Real(tag, 1003), c.tileY);
    // The scale divides by the width tile for x and y (flip x included), the height tile for z.
    EXPECT_DOUBLE_EQ(tag->scale.x, 1 / c.tileX);
    EXPECT_DOUBLE_EQ(tag->scale.y, 1 / c.tileX);
    EXPECT_DOUBLE_EQ(tag->scale.z, 1 / c.tileY);
    EXPECT_DOUBLE_EQ(tag->rotation.z, std::numbers::pi / 2);
    EXPECT_EQ(Int(tag, 1004), 3);
    EXPECT_EQ(ConsoleHasPrefix("Warning: material Brick has no usable tile width"), c.warns);
  }
}

TEST_F(MaterialTest, TheImportScaleDividesTheTextureTagScale) {
  Load(MaterialScene(), false);
  f->options().scale = 0.5;
  attrib().PrepareMaterials();
  HostObject* o = NewObject("Wall");
  ASSERT_EQ(attrib().AssignMaterial(o, 0), RESULT_OK);
  auto* tag = static_cast<HostTextureTag*>(HostObjectGetTag(o, HOST_TAG_TEXTURE, 0));
  EXPECT_DOUBLE_EQ(Real(tag, 1002), 2);
  EXPECT_DOUBLE_EQ(tag->scale.x, 1.0);
  EXPECT_DOUBLE_EQ(tag->scale.z, 1 / 1.5);
}

// --- material parameters --------------------------------------------------------------------------------

TEST_F(MaterialTest, SizeDataIsCompleteWithMoreThanSixEntries) {
  const std::vector<sw::Param> all = {
      sw::Param::Number("C4D_VER_MAIN", 22),         sw::Param::Number("C4D_VER_SUB", 3),
      sw::Param::Number("C4D_CHSIZE_HORSIZE", 200),  sw::Param::Number("C4D_CHSIZE_VERSIZE", 100),
      sw::Param::Number("C4D_CHSIZE_DEPSIZE", 50),   sw::Param::Number("C4D_CHSIZE_ANGLE", 90),
      sw::Param::Number("C4D_CHSIZE_KEEPPROP", 1),   sw::Param::Number("C4D_CHSIZE_RANDORIG", 0)};
  sw::Scene s = MaterialScene();
  s.materials[0].params.assign(all.begin(), all.begin() + 7);
  s.materials[0].params.push_back(sw::Param::Number("C4D_CHGRA_STATE", 1));
  s.materials[1].params.assign(all.begin(), all.begin() + 6);
  s.materials[1].params.push_back(sw::Param::String("C4D_CHGRA_STATE", "1"));   // grass only as a number
  Load(s, false);
  f->options().scale = 2;
  f->options().ApplyImportScales(0.01);   // the driver's step after the options dialog

  ASSERT_TRUE(attrib().ScanMaterialParameters(0));
  const MaterialTextureRecord& seven = f->loader().materialTextures[0];
  EXPECT_TRUE(seven.sizeDataComplete);
  EXPECT_TRUE(seven.grass);
  EXPECT_EQ(seven.versionMain, 22);
  EXPECT_EQ(seven.versionSub, 3);
  EXPECT_DOUBLE_EQ(seven.horizontalSize, 2);   // 200 x lengthScale / scale
  EXPECT_DOUBLE_EQ(seven.verticalSize, 1);
  EXPECT_DOUBLE_EQ(seven.depthSize, 0.5);
  EXPECT_DOUBLE_EQ(seven.angle, std::numbers::pi / 2);
  EXPECT_TRUE(seven.keepProportion);

  ASSERT_TRUE(attrib().ScanMaterialParameters(1));
  const MaterialTextureRecord& six = f->loader().materialTextures[1];
  EXPECT_FALSE(six.sizeDataComplete);
  EXPECT_FALSE(six.grass);
}

TEST_F(MaterialTest, ImageFilesNamedByTheParametersAreExtracted) {
  sw::Scene s = MaterialScene();
  s.materials[0].params = {sw::Param::String("C4D_SHIMAGE_FILE_3", "BRICK.jpg"),
                           sw::Param::String("C4D_SHIMAGE_FILE_4", "missing.jpg"),
                           sw::Param::String("C4D_SHIMAGE_FILE", "ignored.jpg")};
  Load(s);
  ASSERT_TRUE(attrib().ScanMaterialParameters(0));
  EXPECT_TRUE(fs::exists(TextureFolder() / "Brick.JPG"));
  EXPECT_TRUE(ConsoleHas("Warning: Extract texture failed: missing.jpg"));
  EXPECT_FALSE(ConsoleHas("Warning: Extract texture failed: ignored.jpg"));
}

// --- material files ---------------------------------------------------------------------------------------

TEST_F(MaterialTest, MaterialFilesNeedTheDocumentsUnitScale) {
  Load(MaterialScene(), false);
  Melange& files = *attrib().MaterialFiles();
  ASSERT_EQ(files.groupCount, 1);
  // Host documents come with a unit scale; take it away to see the exchange refuse.
  ASSERT_TRUE(HostContainerRemove(HostDocumentGetSettings(f->doc, 2), 2117));
  EXPECT_FALSE(files.CreateMaterialFile());
  EXPECT_FALSE(ConsoleHasPrefix("CreateMaterialFile: "));
  EXPECT_TRUE(fs::is_directory(root / "VexalTempFolder"));

  HostValue unit;
  unit.SetCustomData(HostUnitScale());
  HostDocumentGetSettings(f->doc, 2)->Set(2117, unit);
  for (int run = 0; run < 2; ++run) {
    HostTestClearConsole();
    EXPECT_FALSE(files.CreateMaterialFile());   // no library in the plug-in folder
    EXPECT_TRUE(ConsoleHas("CreateMaterialFile: failed"));
    const MaterialFileGroup& group = *files.groups[0];
    EXPECT_EQ(group.suffix.Utf8(), "_v22");
    EXPECT_EQ(group.file.text, (root / "VexalTempFolder" / "House_Vexal_Materials_v22.c4d").string());
    EXPECT_EQ(group.written, 0);
  }
  EXPECT_FALSE(files.LoadMaterialFiles());
}

// Material documents as the library writes them: "0", "1" and "0_grass".
HostDocument* LibraryDocument() {
  HostDocument* doc = HostDocumentAlloc();
  for (const char* name : {"0_grass", "1", "0"}) {
    HostMaterial* m = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
    HostNodeSetName(m, S(name));
    HostContainerSetString(HostNodeGetDataContainer(m), 9000, S(name));   // where it came from
    HostDocumentInsertMaterial(doc, m, nullptr);
  }
  return doc;
}

std::string Origin(HostNode* m) { return HostContainerGetString(HostNodeGetDataContainer(m), 9000, S("")).Utf8(); }

// Three materials with parameter blocks: "Brick" (0) with complete size data and grass,
// "Glass" (1), and "Stone" (2), which the material documents do not hold.
sw::Scene EngineScene() {
  sw::Scene s = MaterialScene(sw::kVersion250, 3);
  s.shaders.push_back({"Stone", 0, 0, {0.3, 0.3, 0.3}});
  s.internalShaders.push_back(Textured("brick.jpg", 4, 5));
  s.materials = {sw::ParamBlock{}, sw::ParamBlock{}, sw::ParamBlock{}};
  s.materials[0].params = {
      sw::Param::Number("C4D_VER_MAIN", 22),        sw::Param::Number("C4D_VER_SUB", 3),
      sw::Param::Number("C4D_CHSIZE_HORSIZE", 200), sw::Param::Number("C4D_CHSIZE_VERSIZE", 100),
      sw::Param::Number("C4D_CHSIZE_DEPSIZE", 50),  sw::Param::Number("C4D_CHSIZE_ANGLE", 90),
      sw::Param::Number("C4D_CHSIZE_KEEPPROP", 1),  sw::Param::Number("C4D_CHGRA_STATE", 1)};
  s.materials[1].params = {sw::Param::Number("C4D_CHCOL_BRIGHTNESS", 1)};
  s.materials[2].params = {sw::Param::Number("C4D_CHCOL_BRIGHTNESS", 1)};
  return s;
}

class EngineTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    if (!HostFindPlugin(1028463, HOST_PLUGIN_TAG))
      HostRegisterTag(1028463, S("Grass"), 0, [] { return new HostTagData(); }, nullptr, nullptr, 0);
    Start(EngineScene());
  }
  void Start(const sw::Scene& s) {
    Load(s);
    f->options().ApplyImportScales(0.01);   // a file in centimetres, scale 1
    // What a written and loaded material file gives.
    MaterialFileGroup& group = *attrib().MaterialFiles()->groups[0];
    group.written = 1;
    group.document = LibraryDocument();
    attrib().SetMaterialMode(kMaterialModeC4d);
  }
};

TEST_F(EngineTest, MaterialsAreTakenOverByIndexName) {
  ASSERT_TRUE(attrib().GrassAvailable());
  HostObject* wall = NewObject("Wall");
  ASSERT_EQ(attrib().AssignMaterial(wall, 0), RESULT_OK);

  // The grass tag precedes the texture tag; both materials carry the scene's name.
  HostTag* first = HostObjectGetFirstTag(wall);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(HostNodeGetType(first), 1028463);
  HostNode* grass = HostContainerGetLink(HostNodeGetDataContainer(first), 2000);
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(Origin(grass), "0_grass");
  EXPECT_EQ(HostNodeGetName(grass).Utf8(), "Brick");
  auto* texture = static_cast<HostTextureTag*>(HostTagGetNext(first));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(HostNodeGetType(texture), HOST_TAG_TEXTURE);
  HostNode* brick = HostContainerGetLink(HostNodeGetDataContainer(texture), HOST_TEXTURETAG_MATERIAL);
  EXPECT_EQ(Origin(brick), "0");
  EXPECT_EQ(HostNodeGetName(brick).Utf8(), "Brick");
  EXPECT_NE(brick->document, attrib().MaterialFiles()->groups[0]->document);   // a copy in the target document

  // Complete size data: tiles from the sizes, the scale left alone.
  const MaterialTextureRecord& record = f->loader().materialTextures[0];
  EXPECT_TRUE(record.takenFromFiles);
  EXPECT_DOUBLE_EQ(Real(texture, 1002), 2);
  EXPECT_DOUBLE_EQ(Real(texture, 1003), 1);
  EXPECT_DOUBLE_EQ(texture->scale.x, 1);
  EXPECT_DOUBLE_EQ(texture->rotation.z, std::numbers::pi / 2);
  EXPECT_FALSE(fs::exists(TextureFolder() / "Brick.JPG"));   // the internal definition was not used

  ASSERT_EQ(attrib().AssignMaterial(NewObject("Window"), 1), RESULT_OK);
  EXPECT_TRUE(f->loader().materialTextures[1].takenFromFiles);
  EXPECT_FALSE(ConsoleHasPrefix("Warning: "));
}

TEST_F(EngineTest, AMaterialMissingFromTheFilesFallsBackToItsDefinition) {
  HostObject* o = NewObject("Floor");
  ASSERT_EQ(attrib().AssignMaterial(o, 2), RESULT_OK);
  EXPECT_TRUE(ConsoleHas("Warning: Material Idx 2 not found in melange materials"));
  EXPECT_TRUE(ConsoleHas("Warning: Import C4D material failed, use internal material"));
  EXPECT_FALSE(f->loader().materialTextures[2].takenFromFiles);
  HostMaterial* stone = HostDocumentGetFirstMaterial(f->doc);
  EXPECT_EQ(HostNodeGetName(stone).Utf8(), "Stone");
  EXPECT_EQ(Origin(stone), "");
  EXPECT_EQ(HostContainerGetString(&ChannelSettings(stone, 0), 1002, S("")).Utf8(), "Brick.JPG");
  HostTag* tag = HostObjectGetTag(o, HOST_TAG_TEXTURE, 0);
  EXPECT_DOUBLE_EQ(Real(tag, 1002), 4);
  EXPECT_DOUBLE_EQ(Real(tag, 1003), 5);
}

TEST_F(EngineTest, LookUpsGiveCopiesByExactName) {
  Melange& files = *attrib().MaterialFiles();
  HostMaterial* copy = files.FindMelangeMaterial(S("0_grass"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Origin(copy), "0_grass");
  EXPECT_EQ(copy->document, nullptr);
  HostNodeFree(copy);
  EXPECT_EQ(files.FindMelangeMaterial(S("00")), nullptr);
  EXPECT_TRUE(ConsoleHas("Warning: Material Idx 00 not found in melange materials"));
  files.groups[0]->written = 0;   // a group not written never answers
  EXPECT_EQ(files.FindMelangeMaterial(S("0")), nullptr);
}

// A size of zero or no number leaves its part of the tag as made, with a warning; the
// usable size and the angle are set all the same.
TEST_F(EngineTest, AnUnusableSizeLeavesOnlyItsPartOfTheTextureTagAsMade) {
  struct Case {
    const char* what;
    double horizontal;  // in the file
    double vertical;
  };
  for (const Case& c : {Case{"horizontal zero", 0, 100}, Case{"horizontal no number", INFINITY, 100},
                        Case{"vertical no number", 200, NAN}, Case{"both zero", 0, 0}}) {
    SCOPED_TRACE(c.what);
    HostTestClearConsole();
    sw::Scene s = EngineScene();
    s.materials[0].params[2] = sw::Param::Number("C4D_CHSIZE_HORSIZE", c.horizontal);
    s.materials[0].params[3] = sw::Param::Number("C4D_CHSIZE_VERSIZE", c.vertical);
    Start(s);
    HostObject* o = NewObject("Wall");
    ASSERT_EQ(attrib().AssignMaterial(o, 0), RESULT_OK);
    auto* tag = static_cast<HostTextureTag*>(HostObjectGetTag(o, HOST_TAG_TEXTURE, 0));
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(f->loader().materialTextures[0].sizeDataComplete);
    const bool across = c.horizontal == 200, down = c.vertical == 100;
    EXPECT_EQ(HostContainerHas(HostNodeGetDataContainer(tag), 1002), across);
    EXPECT_EQ(HostContainerHas(HostNodeGetDataContainer(tag), 1003), down);
    if (across) {
      EXPECT_DOUBLE_EQ(Real(tag, 1002), 2);
    }
    if (down) {
      EXPECT_DOUBLE_EQ(Real(tag, 1003), 1);
    }
    EXPECT_DOUBLE_EQ(tag->rotation.z, std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(tag->scale.x, 1);
    EXPECT_EQ(ConsoleHas("Warning: material Brick has no usable horizontal size, the texture tag keeps its own"),
              !across);
    EXPECT_EQ(ConsoleHas("Warning: material Brick has no usable vertical size, the texture tag keeps its own"), !down);
  }
}

}  // namespace
