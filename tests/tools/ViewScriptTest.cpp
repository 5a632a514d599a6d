// scripts/view goes on from the document that its own run saved: the run names its copy
// (and so its document) after the file a link leads to, and a document of the name typed,
// left by an earlier run, is never what the view converts. The scripts run as copies in
// the test's folder, with the real host behind a wrapper that names the built plug-in
// folder; the build, the set-up and the browser's part (cmake, scripts/setup, node) are
// stand-ins that do nothing but note how they were called. Before, a scene given through
// a link failed (no document of the link's name), and with a stale document of that name
// the view drew the other building and succeeded; and the GLB lost the scene's images,
// whose paths the document held from the folder the run was typed in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace fs = std::filesystem;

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
      fs::copy_file(fs::path(VEXAL_SOURCE_DIR) / "scripts" / script, folder_ / "scripts" / script);
    }
    Executable(folder_ / "scripts" / "setup", "#!/bin/sh\nexit 0\n");
    // The build runs what a test puts in during-build once, as something else might
    // change the scene's folder while the build takes its minutes.
    const std::string during = (folder_ / "during-build").string();
    Executable(folder_ / "stand-ins" / "cmake",
               "#!/bin/sh\nif [ -f '" + during + "' ]; then sh '" + during + "'; rm -f '" + during + "'; fi\nexit 0\n");
    Executable(folder_ / "stand-ins" / "node",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"" + (folder_ / "node-calls").string() + "\"\n");
    Executable(folder_ / "build" / "release" / "bin" / "vexal-host",
               "#!/bin/sh\nexec \"" + std::string(VEXAL_BIN_DIR) + "/vexal-host\" --plugins \"" +
                   fs::path(VEXAL_PLUGIN_DIR).parent_path().string() + "\" \"$@\"\n");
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
        RunProgram({std::string(VEXAL_BIN_DIR) + "/vexal-gen", "--fixture", "walls", path.string()});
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

}  // namespace
