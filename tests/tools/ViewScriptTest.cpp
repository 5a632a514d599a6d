// scripts/view goes on from the document that its own run saved: the run names its copy
// (and so its document) after the file a link leads to, and a document of the name typed,
// left by an earlier run, is never what the view converts. The scripts run as copies in
// the test's folder, with the real host behind a wrapper that names the built plug-in
// folder; the build, the set-up and the browser's part (cmake, scripts/setup, node) are
// stand-ins that do nothing but note how they were called (a stranger's scene is viewed
// with the real page maker and chromium). Before, a scene given through a link failed (no
// document of the link's name), and with a stale document of that name the view drew the
// other building and succeeded; and the GLB lost the scene's images, whose paths the
// document held from the folder the run was typed in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../driver/HouseScene.h"
#include "RunProgram.h"
#include "TestPaths.h"

namespace fs = std::filesystem;
namespace sw = scenewriter;

namespace {

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Executable(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, fs::perms::owner_all);
}

class ViewScript : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vexal_view_script_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    for (const char* script : {"run", "view"}) {
      fs::create_directories(folder_ / "scripts");
      fs::copy_file(fs::path(test_paths::SourceDir()) / "scripts" / script, folder_ / "scripts" / script);
    }
    Executable(folder_ / "scripts" / "setup", "#!/bin/sh\nexit 0\n");
    // The build runs what a test puts in during-build once, as something else might
    // change the scene's folder while the build takes its minutes.
    const std::string during = (folder_ / "during-build").string();
    Executable(folder_ / "stand-ins" / "cmake",
               "#!/bin/sh\nif [ -f '" + during + "' ]; then sh '" + during + "'; rm -f '" + during + "'; fi\nexit 0\n");
    Executable(folder_ / "stand-ins" / "node",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"" + (folder_ / "node-calls").string() + "\"\n");
    // The host runs what a test puts in before-host once, as something else might change
    // the run's folder between the run's own steps and the import.
    const std::string beforeHost = (folder_ / "before-host").string();
    Executable(folder_ / "build" / "release" / "bin" / "vexal-host",
               "#!/bin/sh\nif [ -f '" + beforeHost + "' ]; then sh '" + beforeHost + "'; rm -f '" + beforeHost +
                   "'; fi\nexec \"" + std::string(test_paths::BinDir()) + "/vexal-host\" --plugins \"" +
                   fs::path(test_paths::PluginDir()).parent_path().string() + "\" \"$@\"\n");
    work_ = folder_ / "build" / "release" / "run";
    fs::create_directories(work_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  ProgramRun View(const std::vector<std::string>& args) const { return Script("view", args); }

  // bash scripts/`script` with the arguments, typed in the copy's folder or in `from` below it.
  ProgramRun Script(const std::string& script, const std::vector<std::string>& args, const fs::path& from = {}) const {
    std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$0\" && exec bash \"$@\"", (folder_ / from).string(),
                                        (folder_ / "scripts" / script).string()};
    command.insert(command.end(), args.begin(), args.end());
    const std::string path = (folder_ / "stand-ins").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    return RunProgram(command, RunOptions().Set("PATH", path));
  }

  // A scene of vexal-gen's fixture at `path`.
  void Scene(const fs::path& path) const {
    fs::create_directories(path.parent_path());
    const ProgramRun generated =
        RunProgram({std::string(test_paths::BinDir()) + "/vexal-gen", "--fixture", "walls", path.string()});
    ASSERT_EQ(generated.exitStatus, 0) << generated.err;
  }

  fs::path folder_;
  fs::path work_;  // the run's folder in the copy
};

TEST_F(ViewScript, TheViewConvertsTheDocumentItsRunSaved) {
  Scene(folder_ / "scenes" / "walls.VEXAL");
  fs::create_symlink("scenes/walls.VEXAL", folder_ / "link.VEXAL");
  fs::copy_file(folder_ / "scenes" / "walls.VEXAL", folder_ / "plain.VEXAL");
  std::ofstream(folder_ / "broken.VEXAL") << "not a scene";
  // What an earlier run left under the names typed: a document of another building.
  const std::string decoy = R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "name": "decoy"}]})";
  struct Case {
    std::string scene;    // as typed
    int status;
    std::string glb;      // the GLB converted and handed to the page's maker; empty: none
  };
  const Case cases[] = {
      {"link.VEXAL", 0, "walls.glb"},
      {"plain.VEXAL", 0, "plain.glb"},
      {"broken.VEXAL", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    const std::string stem = c.scene.substr(0, c.scene.size() - 6);
    std::ofstream(work_ / (stem + ".json")) << decoy;
    fs::remove(folder_ / "node-calls");
    const ProgramRun run = View({c.scene});
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    if (c.glb.empty()) {
      EXPECT_FALSE(fs::exists(folder_ / "node-calls"));
      EXPECT_FALSE(fs::exists(work_ / (stem + ".glb")));
      continue;
    }
    const std::string calls = Bytes(folder_ / "node-calls");
    EXPECT_NE(calls.find("build/release/run/" + c.glb + "\n"), std::string::npos) << calls;
    const std::string glb = Bytes(work_ / c.glb);
    EXPECT_NE(glb.find("Front :: 1"), std::string::npos);
    EXPECT_EQ(glb.find("decoy"), std::string::npos);
    // The document names its images by paths that hold from wherever the GLB is made.
    EXPECT_NE(glb.find("\"image/png\""), std::string::npos);
  }
}

// A file that is no scene never reaches the run's folder: its copy would take the name
// of an earlier output there (house.json, the picture, the GLB, the page) and replace it
// before the host refused it. Each is refused before the build, in the run's words, by
// scripts/run and by scripts/view alike, and every earlier output keeps its bytes. A scene
// named as no scene loader takes one is refused too (its copy would meet the outputs just
// the same), and a scene replaced by something else during the build is caught on its
// copy. Before, `bash scripts/run other/house.json` replaced build/release/run/house.json,
// and other/house.png and other/house.glb replaced the earlier picture and GLB.
TEST_F(ViewScript, AFileThatIsNoSceneLeavesTheRunsOutputsAsTheyWere) {
  const fs::path other = folder_ / "other";
  Scene(other / "house.VEXAL");
  fs::copy_file(other / "house.VEXAL", other / "scene.json");  // a scene by the name of a document
  std::ofstream(other / "house.json") << R"({"format": "vexal-document", "version": 1, "objects": []})";
  std::ofstream(other / "house.png", std::ios::binary) << "\x89PNG\r\n\x1a\n not the run's picture";
  std::ofstream(other / "house.glb", std::ios::binary) << "glTF\x02\0\0\0 not the run's GLB";
  std::ofstream(other / "house.html") << "<!doctype html><p>not the run's page</p>";
  Scene(other / "swap.VEXAL");
  Scene(other / "fifo.VEXAL");
  // What an earlier run left, each different from what might replace it; the document
  // and the GLB begin as theirs do, so that a save may replace them.
  const std::map<std::string, std::string> outputs = {
      {"house.VEXAL", "VXALBIN earlier"}, {"house.json", R"({"earlier": 1})"}, {"house.glb", "glTF earlier"},
      {"house.html", "earlier page"},     {"house.png", "earlier picture"},    {"house-overview.png", "earlier"},
      {"swap.VEXAL", "VXALBIN earlier"},  {"swap.json", R"({"earlier": 2})"},  {"fifo.VEXAL", "VXALBIN earlier"}};
  for (const auto& [name, bytes] : outputs) std::ofstream(work_ / name, std::ios::binary) << bytes;
  const std::string refused = "scripts/run: the scene ";
  struct Case {
    std::string scene;   // as typed
    std::string during;  // what is done to it during the build; empty: nothing
    std::string err;     // standard error, all of it
  };
  const Case cases[] = {
      {"other/house.json", "", refused + "other/house.json cannot be read: a document, not a scene file\n"},
      {"other/house.png", "", refused + "other/house.png cannot be read: not a scene file\n"},
      {"other/house.glb", "", refused + "other/house.glb cannot be read: a binary glTF file, not a scene file\n"},
      {"other/house.html", "", refused + "other/house.html cannot be read: not a scene file\n"},
      {"other/scene.json", "",
       refused + "other/scene.json cannot be read: it begins as a scene file, and named scene.json.VEXAL it would be "
                 "taken\n"},
      // Replaced once looked at: by a page, and by a FIFO that nobody writes (never waited on).
      {"other/swap.VEXAL", "cp other/house.html other/swap.VEXAL",
       refused + "other/swap.VEXAL cannot be read: not a scene file\n"},
      {"other/fifo.VEXAL", "rm other/fifo.VEXAL && mkfifo other/fifo.VEXAL",
       refused + "other/fifo.VEXAL cannot be read: not a scene file\n"},
  };
  for (const std::string script : {"run", "view"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(script + " " + c.scene);
      if (!c.during.empty()) {
        fs::remove(folder_ / c.scene);
        Scene(folder_ / c.scene);
        std::ofstream(folder_ / "during-build") << "cd '" << folder_.string() << "' && " << c.during << "\n";
      }
      fs::remove(folder_ / "node-calls");
      const ProgramRun run = Script(script, {c.scene});
      EXPECT_EQ(run.exitStatus, 2);
      EXPECT_EQ(run.err, c.err);
      EXPECT_FALSE(fs::exists(folder_ / "node-calls"));
      for (const auto& [name, bytes] : outputs) EXPECT_TRUE(Bytes(work_ / name) == bytes) << name;
      for (const fs::directory_entry& e : fs::directory_iterator(work_))
        EXPECT_EQ(e.path().filename().string().find(".scene-copy"), std::string::npos) << e.path();
    }
  }
  // The scene itself of that name is still taken, by either script, over the earlier copy.
  for (const std::string script : {"run", "view"}) {
    SCOPED_TRACE(script);
    const ProgramRun run = Script(script, {"other/house.VEXAL"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(Bytes(work_ / "house.VEXAL") == Bytes(other / "house.VEXAL"));
    EXPECT_NE(Bytes(work_ / "house.json").find("Front :: 1"), std::string::npos);
  }
  EXPECT_NE(Bytes(work_ / "house.glb").find("Front :: 1"), std::string::npos);
}

// The run's rule for a path that would begin with '-' holds for the conversion and the
// page's maker as well: a scene typed inside the run's folder after "--" is converted and
// its page made. Before, the run saved ./-dash.json and the conversion then refused
// `--doc -dash.json` as an option.
TEST_F(ViewScript, ASceneWhoseNameBeginsWithADashIsViewedFromInsideTheRunsFolder) {
  Scene(work_ / "-dash.VEXAL");
  const ProgramRun run = Script("view", {"--", "-dash.VEXAL"}, "build/release/run");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(Bytes(folder_ / "node-calls").ends_with("/view/view.mjs\n--\n./-dash.glb\n"))
      << Bytes(folder_ / "node-calls");
  EXPECT_NE(Bytes(work_ / "-dash.glb").find("Front :: 1"), std::string::npos);
}

// A real PNG of 8 x 8 pixels of noise drawn from `seed`, stored without compression: its
// IDAT payload holds the pixels as they are, a run of bytes found nowhere else, which shows
// in a GLB that took the file and in any base64 of it.
struct NoisePng {
  std::string file;
  std::string payload;  // the IDAT chunk's data
};

NoisePng MakeNoisePng(uint32_t seed) {
  constexpr uint32_t kSide = 8;
  const auto crc = [](const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  const auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
  };
  std::string rows;
  uint32_t x = seed;
  for (uint32_t y = 0; y < kSide; ++y) {
    rows += '\0';  // no filter
    for (uint32_t i = 0; i < kSide * 3; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      rows += static_cast<char>(x >> 24);
    }
  }
  uint32_t a = 1, b = 0;
  for (const unsigned char c : rows) a = (a + c) % 65521, b = (b + a) % 65521;
  const auto size = static_cast<uint16_t>(rows.size());
  const std::string payload = std::string{0x78, 0x01, 0x01} +  // zlib, one stored block
                              std::string{char(size), char(size >> 8), char(~size), char(~size >> 8)} + rows +
                              be32(b << 16 | a);
  const std::string header = be32(kSide) + be32(kSide) + std::string{8, 2, 0, 0, 0};  // 8 bits, RGB
  return {std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", payload) + chunk("IEND", ""),
          payload};
}

// The base64 spellings of `bytes` as a longer text encoded in base64 carries them: one for
// each place they may begin at within a group of three (the whole groups they cover).
std::vector<std::string> Base64Spellings(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::string> spellings;
  for (size_t skip = 0; skip < 3; ++skip) {
    std::string text;
    for (size_t i = skip; i + 3 <= bytes.size(); i += 3) {
      const uint32_t group =
          uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint32_t(uint8_t(bytes[i + 2]));
      for (const int shift : {18, 12, 6, 0}) text += kDigits[(group >> shift) & 63];
    }
    spellings.push_back(text);
  }
  return spellings;
}

// True when the page holds `bytes` as they are or in base64, wherever they begin.
bool PageCarries(const std::string& page, const std::string& bytes) {
  if (page.find(bytes) != std::string::npos) return true;
  for (const std::string& spelling : Base64Spellings(bytes))
    if (page.find(spelling) != std::string::npos) return true;
  return false;
}

// A scene in the engine material mode whose last material's colour is the image
// tex_01.png, holding that image (`image`) or only naming it (none).
sw::Scene SceneNamingTex01(const std::string* image) {
  sw::Scene s = house::HouseScene();
  s.materialEngineLevel = 3;
  s.lights.clear();
  if (image) s.textures = {{"tex_01", "tex_01.png", std::vector<uint8_t>(image->begin(), image->end()), {}}};
  s.materials.resize(s.shaders.size());
  for (sw::ParamBlock& b : s.materials)
    b.params = {sw::Param::Number("C4D_VER_MAIN", 1), sw::Param::Number("C4D_VER_SUB", 12)};
  s.materials.back().params.push_back(sw::Param::String("C4D_CHCOL_TEXTURE", "1"));
  s.materials.back().params.push_back(sw::Param::String("C4D_SHIMAGE_FILE_1", "tex_01.png"));
  return s;
}

// Each scene's run keeps its textures in a folder of its own beside its outputs, made
// afresh: project A leaves its tex_01.png in a.tex; B, a stranger's scene that names
// tex_01.png without holding it, gets a GLB without A's image and the GLB's line that the
// image is not there; A's own run still finds its image; and a stranger's scene that happens to
// be called a.VEXAL too takes nothing of what A's run left. Before, every run shared
// build/release/run/tex, and B's GLB (and page) carried A's picture.
TEST_F(ViewScript, EachScenesRunKeepsItsTexturesApart) {
  const NoisePng a = MakeNoisePng(0xa11ceu);
  struct Row {
    const char* what;
    std::string scene;   // as typed
    bool holds;          // the scene holds its image
    bool carries;        // the GLB carries A's image
  };
  const Row rows[] = {
      {"project A, which holds its image", "projects/a.VEXAL", true, true},
      {"a stranger's B, which names A's image", "downloads/b.VEXAL", false, false},
      {"project A again", "projects/a.VEXAL", true, true},
      {"a stranger's scene called a.VEXAL as well", "downloads/a.VEXAL", false, false},
  };
  fs::create_directories(folder_ / "projects");
  fs::create_directories(folder_ / "downloads");
  ASSERT_TRUE(sw::WriteFile(SceneNamingTex01(&a.file), (folder_ / "projects/a.VEXAL").string()));
  ASSERT_TRUE(sw::WriteFile(SceneNamingTex01(nullptr), (folder_ / "downloads/b.VEXAL").string()));
  ASSERT_TRUE(sw::WriteFile(SceneNamingTex01(nullptr), (folder_ / "downloads/a.VEXAL").string()));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ProgramRun run = View({row.scene});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::string stem = fs::path(row.scene).stem().string();
    const std::string glb = Bytes(work_ / (stem + ".glb"));
    ASSERT_TRUE(glb.starts_with("glTF")) << "the view made no GLB";
    EXPECT_EQ(glb.find(a.payload) != std::string::npos, row.carries) << run.out;
    // The scene's image lies in its own folder, and in no folder that another run reads.
    EXPECT_EQ(Bytes(work_ / (stem + ".tex") / "tex_01.png") == a.file, row.holds);
    EXPECT_FALSE(fs::exists(work_ / "tex" / "tex_01.png"));
    // The GLB's line says the image is not there, in the scene's own folder.
    const std::string notFound = "Warning: GLB: the texture " + (work_ / (stem + ".tex") / "tex_01.png").string() +
                                 " of the material \"Wood\" cannot be read: no such file; its base colour alone is saved";
    int said = 0;
    for (const std::string& line : run.OutLines()) said += line == notFound ? 1 : 0;
    EXPECT_EQ(said, row.holds ? 0 : 1) << run.out;
  }
}

// Where a scene's own texture folder cannot be had, scripts/run says so in one line and
// ends with a non-zero status, and leaves no document that names the tex folder every run
// shares beside the scenes (which holds another scene's brick.bmp here, as an older run
// left it) or a folder a link leads to: a run folder that takes no writing (also where a
// killed run left its lock), a second run of the same scene during the first, a name the
// host's options cannot carry; and a file or a link that something else puts at house.tex
// once the run has made it, just before the import. Where the run has its own folder or
// stops before the import, neither of those folders is touched, and a run that saves no
// document (here one whose files may not grow past a few blocks) leaves the earlier
// document its texture folder. Before, the host fell back to the shared tex (or followed
// the link), took the other scene's brick and wrote its oak there, and the run succeeded;
// a second run of the same scene replaced the copy and the texture folder under the first
// one's import; a failed import left the earlier document without its images.
TEST_F(ViewScript, ASceneThatCannotHaveItsOwnTextureFolderIsNotImported) {
  const bool root = ::geteuid() == 0;
  fs::create_directories(folder_ / "projects");
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", folder_ / "projects" / "house.VEXAL");
  fs::copy_file(folder_ / "projects" / "house.VEXAL", folder_ / "projects" / "h\xff.VEXAL");
  // The shared folder and the one a link will lead to, each holding another scene's brick;
  // an earlier run's document and texture folder.
  const std::string decoy = "another scene's brick", earlierDocument = R"({"earlier": 1})",
                    earlierBrick = "the earlier run's brick";
  const std::string tex = (work_ / "house.tex").string(), f = folder_.string();
  // The hook is gone before it runs a second run, which would run it again.
  const std::string hook = "rm -f '" + f + "/before-host'; ";
  const std::string line = "scripts/run: the scene ";
  const std::string replaced =
      "is not imported: its texture folder build/release/run/house.tex was replaced during the import, so its "
      "document is removed; run it again";
  enum class Folder { Writable, ReadOnly, ReadOnlyWithAKilledRunsLock };
  struct Row {
    const char* what;
    std::string scene;       // as typed
    std::string beforeHost;  // run just before the import; empty: nothing
    Folder folder;
    const char* limit;       // said to the shell before the run
    bool tampered;           // something else replaces the run's house.tex before the import
    bool hostRuns;
    int status;
    std::string err;         // a line of standard error; empty: none of scripts/run's
    int secondStatus;        // the second run's status, -1 for none
    std::string secondErr;
  };
  const Row rows[] = {
      {"a file put at house.tex", "projects/house.VEXAL", "rm -rf '" + tex + "' && echo x >'" + tex + "'",
       Folder::Writable, "", true, true, 1, line + "projects/house.VEXAL " + replaced, -1, ""},
      {"a link put at house.tex, to a folder of another scene's images", "projects/house.VEXAL",
       "rm -rf '" + tex + "' && ln -s '" + f + "/elsewhere' '" + tex + "'", Folder::Writable, "", true, true, 1,
       line + "projects/house.VEXAL " + replaced, -1, ""},
      {"a run folder that takes no writing", "build/release/run/house.VEXAL", "", Folder::ReadOnly, "", false, false, 1,
       line + "build/release/run/house.VEXAL cannot be imported: its run's lock build/release/run/.house.lock cannot "
              "be made: Permission denied",
       -1, ""},
      {"a run folder that takes no writing, with a killed run's lock", "build/release/run/house.VEXAL", "",
       Folder::ReadOnlyWithAKilledRunsLock, "", false, false, 1,
       line + "build/release/run/house.VEXAL cannot be imported: its texture folder build/release/run/house.tex "
              "cannot be made: Permission denied",
       -1, ""},
      {"a second run of the same scene during the import", "projects/house.VEXAL",
       "bash scripts/run projects/house.VEXAL >second.out 2>second.err; echo $? >second.status", Folder::Writable, "",
       false, true, 0, "", 1,
       line + "projects/house.VEXAL cannot be imported now: another run of house.VEXAL is importing into "
              "build/release/run; run it again once that one has ended"},
      {"a name that is not UTF-8", "projects/h\xff.VEXAL", "", Folder::Writable, "", false, false, 2,
       line + "projects/h\xff.VEXAL cannot be imported: its texture folder's path in build/release/run would not be "
              "UTF-8, which the host's options take; rename the scene",
       -1, ""},
      {"files that may not grow past a few blocks", "build/release/run/house.VEXAL", "", Folder::Writable,
       "ulimit -f 4; ", false, true, 1, "", -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.folder != Folder::Writable && root && !fs::exists("/usr/bin/setpriv")) continue;  // root writes anywhere
    for (const char* left : {"house.json", "house.tex", "house.VEXAL", ".house.lock", "second.status", "second.err"})
      fs::remove_all((std::string(left).starts_with("second") ? folder_ : work_) / left);
    for (const fs::path& shared : {work_ / "tex", folder_ / "elsewhere"}) {
      fs::remove_all(shared);
      fs::create_directories(shared);
      std::ofstream(shared / "brick.bmp") << decoy;
    }
    std::ofstream(work_ / "house.json") << earlierDocument;
    fs::create_directories(work_ / "house.tex");
    std::ofstream(work_ / "house.tex" / "brick.bmp") << earlierBrick;
    if (row.scene.starts_with("build/")) fs::copy_file(folder_ / "projects" / "house.VEXAL", work_ / "house.VEXAL");
    if (row.folder == Folder::ReadOnlyWithAKilledRunsLock) fs::create_directory(work_ / ".house.lock");
    if (row.folder != Folder::Writable)
      fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    if (!row.beforeHost.empty())
      std::ofstream(folder_ / "before-host") << hook << "cd '" << f << "' && " << row.beforeHost << "\n";
    std::vector<std::string> command = {"/bin/sh", "-c", std::string("cd \"$0\" && ") + row.limit + "exec \"$@\"", f};
    if (row.folder != Folder::Writable && root)
      command.insert(command.end(), {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner"});
    command.insert(command.end(), {"bash", (folder_ / "scripts" / "run").string(), row.scene});
    const std::string path = (folder_ / "stand-ins").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    const ProgramRun run = RunProgram(command, RunOptions().Set("PATH", path));
    fs::permissions(work_, fs::perms::owner_all);
    fs::remove(folder_ / "before-host");
    EXPECT_EQ(run.exitStatus, row.status) << run.err;
    const auto says = [](const std::string& text, const std::string& wanted) {
      int lines = 0;
      std::istringstream in(text);
      for (std::string l; std::getline(in, l);) lines += l.starts_with("scripts/run:") ? 1 : 0;
      return wanted.empty() ? lines == 0 : lines == 1 && text.find(wanted + "\n") != std::string::npos;
    };
    EXPECT_TRUE(says(run.err, row.err)) << run.err;
    EXPECT_EQ(run.out.find("result: ") != std::string::npos, row.hostRuns) << run.out;
    // A new document with the scene's own images; else none where the host may have put
    // them elsewhere, and the earlier document with its own folder where it saved none.
    if (row.status == 0) {
      EXPECT_TRUE(Bytes(work_ / "house.tex" / "brick.bmp").starts_with("BM"));
      EXPECT_NE(Bytes(work_ / "house.json"), earlierDocument);
    } else if (row.tampered) {
      EXPECT_FALSE(fs::exists(work_ / "house.json"));
    } else {
      EXPECT_EQ(Bytes(work_ / "house.json"), earlierDocument);
      EXPECT_EQ(Bytes(work_ / "house.tex" / "brick.bmp"), earlierBrick);
    }
    // Neither the shared folder nor the one a link leads to was written, unless something
    // else took the run's own away during the import, where the host falls back to them.
    for (const fs::path& shared : {work_ / "tex", folder_ / "elsewhere"}) {
      EXPECT_EQ(Bytes(shared / "brick.bmp"), decoy) << shared;
      const auto held = std::distance(fs::directory_iterator(shared), fs::directory_iterator());
      if (!row.tampered) {
        EXPECT_EQ(held, 1) << shared;
      }
    }
    if (row.secondStatus >= 0) {
      EXPECT_EQ(Bytes(folder_ / "second.status"), std::to_string(row.secondStatus) + "\n");
      EXPECT_TRUE(says(Bytes(folder_ / "second.err"), row.secondErr)) << Bytes(folder_ / "second.err");
    }
    // No part of a copy, no earlier folder kept aside, no lock of a run that ended.
    if (row.folder == Folder::Writable) {
      for (const fs::directory_entry& e : fs::directory_iterator(work_)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.find(".scene-copy") == std::string::npos && name != ".house.lock" &&
                    name != ".house.tex.earlier")
            << name;
      }
    }
  }
}

// A run stopped at any of its steps, by SIGTERM to the run alone (kill) or by SIGINT to
// its process group (a terminal's Ctrl-C), ends by that signal and leaves no lock, no part
// of a copy and no folder kept aside, and the earlier run's document keeps its images; one
// whose host was left to finish the import keeps the new document, with its images. Each
// stop comes from a stand-in of the command the run waits on at that step. Before, a run
// stopped after it made the name's lock and before it held it left the lock behind.
TEST_F(ViewScript, ARunStoppedAtAnyStepLeavesTheEarlierRunsDocumentAndNoLock) {
  fs::create_directories(folder_ / "projects");
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", folder_ / "projects" / "house.VEXAL");
  const std::string earlierDocument = R"({"earlier": 1})", earlierBrick = "the earlier run's brick";
  // The stand-in tells the run to stop, once, when its arguments match, then does the
  // real command's work. The run is the outermost scripts/run above it: the command may run
  // in one of the run's subshells, which are scripts/run too.
  const std::string once = (folder_ / "stop-once").string();
  const std::string tellTheRun =
      "rm \"" + once + "\" 2>/dev/null || exit 0\n"
      "p=$PPID\n"
      "while :; do up=$(cut -d' ' -f4 /proc/$p/stat); grep -q scripts/run /proc/$up/cmdline || break; p=$up; done\n"
      "if [ \"$VEXAL_TEST_STOP\" = INT ]; then kill -s INT -- -$p; else kill -s TERM $p; fi\n";
  const auto stopping = [&](const char* match, const char* then) {
    return "#!/bin/sh\ncase \" $* \" in *" + std::string(match) + "*) (\n" + tellTheRun + ") ;; esac\n" + then + "\n";
  };
  struct Step {
    const char* what;
    const char* standIn;  // the command stood in for; empty: the host
    std::string script;
    bool hostFinishes;    // where the run alone is told, the host saves its document
  };
  const Step steps[] = {
      {"taking the name's lock", "flock", stopping("-n", "PATH=${PATH#*:} exec flock \"$@\""), false},
      {"building", "cmake", stopping("--build", "exit 0"), false},
      {"copying the scene", "dd", stopping("of=", "PATH=${PATH#*:} exec dd \"$@\""), false},
      {"importing", "", "#!/bin/sh\n" + tellTheRun, true},
  };
  for (const Step& step : steps) {
    for (const char* signal : {"TERM", "INT"}) {
      SCOPED_TRACE(std::string(step.what) + ", " + signal);
      for (const char* left : {"house.json", "house.tex", ".house.lock", ".house.tex.earlier"})
        fs::remove_all(work_ / left);
      std::ofstream(work_ / "house.json") << earlierDocument;
      fs::create_directories(work_ / "house.tex");
      std::ofstream(work_ / "house.tex" / "brick.bmp") << earlierBrick;
      const fs::path standIn = *step.standIn ? folder_ / "stand-ins" / step.standIn : folder_ / "before-host";
      const fs::path kept = folder_ / "kept-stand-in";
      if (fs::exists(standIn)) fs::rename(standIn, kept);
      Executable(standIn, step.script);
      std::ofstream(once) << "";
      // The run leads a process group of its own, as a command typed at a terminal does.
      const std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$0\" && exec setsid -w bash \"$@\"",
                                                folder_.string(), (folder_ / "scripts" / "run").string(),
                                                "projects/house.VEXAL"};
      const std::string path =
          (folder_ / "stand-ins").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
      const ProgramRun run = RunProgram(command, RunOptions().Set("PATH", path).Set("VEXAL_TEST_STOP", signal));
      fs::remove(standIn);
      if (fs::exists(kept)) fs::rename(kept, standIn);
      EXPECT_EQ(run.ShellStatus(), 128 + (std::string(signal) == "TERM" ? SIGTERM : SIGINT)) << run.err;
      const bool newDocument = step.hostFinishes && std::string(signal) == "TERM";
      const std::string document = Bytes(work_ / "house.json");
      EXPECT_EQ(document.find("\"vexal-document\"") != std::string::npos, newDocument) << run.out << run.err;
      EXPECT_EQ(Bytes(work_ / "house.tex" / "brick.bmp").starts_with("BM"), newDocument);
      if (!newDocument) {
        EXPECT_EQ(document, earlierDocument);
        EXPECT_EQ(Bytes(work_ / "house.tex" / "brick.bmp"), earlierBrick);
      }
      for (const fs::directory_entry& e : fs::directory_iterator(work_)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.find(".scene-copy") == std::string::npos && name != ".house.lock" &&
                    name != ".house.tex.earlier")
            << name;
      }
    }
  }
}

// scripts/view as a user runs it on a scene from a stranger, the page made and its pictures
// taken by the real view/ in chromium: the build and the set-up are the fixture's stand-ins.
class ViewScriptPage : public ViewScript {
 protected:
  void SetUp() override {
    ViewScript::SetUp();
    const fs::path view = fs::path(test_paths::SourceDir()) / "view";
    ASSERT_TRUE(fs::is_directory(view / "node_modules"))
        << "view/'s packages are missing: scripts/setup view installs them";
    fs::remove(folder_ / "stand-ins" / "node");
    fs::create_directory_symlink(view, folder_ / "view");
  }
};

// A stranger's scene in the engine material mode names its material's image by a text that
// leads to a picture of the user's outside the run's folders (up out of the texture folder,
// absolute, in Windows' spelling, or through a link put into the scene's texture folder
// once the run has made it afresh, just before the import). scripts/view
// imports it, converts the document to the compressed GLB and inlines that in the page:
// neither the GLB nor the page holds a byte of the user's picture, both hold the scene's own
// image, the run says once what it did instead, and the user's picture keeps its bytes.
// Before, the import pointed the bitmap at the texture folder joined with the raw text, the
// GLB embedded the picture whole and the page carried it.
TEST_F(ViewScriptPage, AStrangersSceneLeavesTheUsersPicturesOutOfTheGlbAndThePage) {
  const fs::path tex = work_ / "stranger.tex";
  const fs::path outside = folder_ / "pictures" / "private.png";  // below no folder of the run
  const NoisePng secret = MakeNoisePng(0x5ec12e7u), own = MakeNoisePng(0x0417c0deu);
  const std::string up = fs::relative(outside, tex).string();  // ../../../../pictures/private.png
  std::string windows = up;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  const std::string byPath = "Warning: the scene names the texture ";
  struct Row {
    const char* what;
    std::string text;  // the block's C4D_SHIMAGE_FILE_1, and the texture record's path
    fs::path decoy;    // a second copy of the user's picture, where else the text may lead
    bool link;         // a link at stranger.tex/private.png leads to the picture
    std::string line;  // the one line the run says of it
  };
  const Row rows[] = {
      {"up out of the texture folder", up, outside, false, byPath + up + " by a path"},
      {"absolute", outside.string(), outside, false, byPath + outside.string() + " by a path"},
      // '\' is no separator here: taken as it is, the text names a file of the texture folder.
      {"Windows spelling", windows, tex / windows, false, byPath + windows + " by a path"},
      {"a link in the scene's texture folder", "private.png", outside, true,
       "Warning: the link " + (tex / "private.png").string() +
           " may lead out of its folder: the texture of the scene takes its place"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(work_);
    fs::create_directories(work_);
    fs::create_directories(outside.parent_path());
    std::ofstream(outside, std::ios::binary) << secret.file;
    // What lies in the texture folder is put there once the run has made it afresh.
    std::ofstream before(folder_ / "before-host");
    before << "mkdir -p '" << tex.string() << "'\n";
    if (row.decoy != outside) before << "cp '" << outside.string() << "' '" << row.decoy.string() << "'\n";
    if (row.link) before << "ln -s '" << outside.string() << "' '" << (tex / "private.png").string() << "'\n";
    before.close();

    sw::Scene s = house::HouseScene();
    s.materialEngineLevel = 3;
    s.lights.clear();
    s.textures = {{"private", row.text, std::vector<uint8_t>(own.file.begin(), own.file.end()), {}}};
    s.materials.resize(s.shaders.size());
    for (sw::ParamBlock& b : s.materials)
      b.params = {sw::Param::Number("C4D_VER_MAIN", 1), sw::Param::Number("C4D_VER_SUB", 12)};
    s.materials.back().params.push_back(sw::Param::String("C4D_CHCOL_TEXTURE", "1"));
    s.materials.back().params.push_back(sw::Param::String("C4D_SHIMAGE_FILE_1", row.text));
    fs::create_directories(folder_ / "downloads");
    ASSERT_TRUE(sw::WriteFile(s, (folder_ / "downloads" / "stranger.VEXAL").string()));

    const ProgramRun run = View({"downloads/stranger.VEXAL"});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("C4D Engine Material Mode!"), std::string::npos) << run.out;
    int said = 0;
    for (const std::string& line : run.OutLines()) said += line.starts_with(row.line) ? 1 : 0;
    EXPECT_EQ(said, 1) << run.out;

    const std::string glb = Bytes(work_ / "stranger.glb"), page = Bytes(work_ / "stranger.html");
    ASSERT_TRUE(glb.starts_with("glTF")) << "the view made no GLB";
    EXPECT_EQ(glb.find(secret.payload), std::string::npos) << "the GLB holds the user's picture";
    EXPECT_NE(glb.find(own.payload), std::string::npos) << "the GLB lacks the scene's image";
    EXPECT_FALSE(PageCarries(page, secret.payload)) << "the page holds the user's picture";
    EXPECT_TRUE(PageCarries(page, own.payload)) << "the page lacks the scene's image";
    EXPECT_TRUE(fs::is_regular_file(work_ / "stranger.png")) << "the page showed no picture";
    for (const fs::path& decoy : {outside, row.decoy}) {
      EXPECT_TRUE(Bytes(decoy) == secret.file) << "the user's picture changed: " << decoy;
    }
  }
}

}  // namespace
