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
    Executable(folder_ / "stand-ins" / "cmake", "#!/bin/sh\nexit 0\n");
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

  ProgramRun View(const std::vector<std::string>& args) const {
    std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$0\" && exec bash scripts/view \"$@\"",
                                        folder_.string()};
    command.insert(command.end(), args.begin(), args.end());
    const std::string path = (folder_ / "stand-ins").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    return RunProgram(command, RunOptions().Set("PATH", path));
  }

  fs::path folder_;
  fs::path work_;  // the run's folder in the copy
};

TEST_F(ViewScript, TheViewConvertsTheDocumentItsRunSaved) {
  fs::create_directories(folder_ / "scenes");
  const ProgramRun generated =
      RunProgram({std::string(VEXAL_BIN_DIR) + "/vexal-gen", "--fixture", "walls", (folder_ / "scenes" / "walls.VEXAL").string()});
  ASSERT_EQ(generated.exitStatus, 0) << generated.err;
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
      {"broken.VEXAL", 1, ""},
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

}  // namespace
