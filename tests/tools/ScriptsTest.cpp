// The scripts as a user runs them: scripts/check-blender looks at each file before it
// starts Blender, and every script is a command that runs by its name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TestPaths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kScripts = fs::path(test_paths::SourceDir()) / "scripts";

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vexal_scripts_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "tmp");
    // Blender as a stand-in that notes it was started: a file the check refuses never
    // gets that far.
    fs::create_directories(folder_ / "stand-ins");
    std::ofstream(folder_ / "stand-ins" / "blender")
        << "#!/bin/sh\nprintf 'started\\n' >>'" << (folder_ / "blender-started").string() << "'\nexit 1\n";
    fs::permissions(folder_ / "stand-ins" / "blender", fs::perms::owner_all);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // bash scripts/check-blender with the arguments, typed in the test's folder.
  ProgramRun CheckBlender(const std::vector<std::string>& args) const {
    std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$0\" && exec bash \"$@\"", folder_.string(),
                                        (kScripts / "check-blender").string()};
    command.insert(command.end(), args.begin(), args.end());
    const std::string path = (folder_ / "stand-ins").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    return RunProgram(command, RunOptions().Set("PATH", path).Set("TMPDIR", (folder_ / "tmp").string()));
  }

  // The GLB of vexal-gen's fixture, as vexal-host saves it with the extra arguments.
  void Glb(const std::string& name, const std::vector<std::string>& extra) const {
    const ProgramRun generated = RunProgram(
        {std::string(test_paths::BinDir()) + "/vexal-gen", "--fixture", "walls", (folder_ / "walls.VEXAL").string()});
    ASSERT_EQ(generated.exitStatus, 0) << generated.err;
    std::vector<std::string> command = {std::string(test_paths::BinDir()) + "/vexal-host", "--quiet"};
    command.insert(command.end(), extra.begin(), extra.end());
    command.insert(command.end(), {"--save", (folder_ / name).string(), "open", (folder_ / "walls.VEXAL").string()});
    const ProgramRun saved = RunProgram(command, RunOptions().Set("XDG_CONFIG_HOME", (folder_ / "config").string()));
    ASSERT_EQ(saved.exitStatus, 0) << saved.err;
  }

  fs::path folder_;
};

// A file that Blender's importer would end in its traceback on is named in one line
// before Blender starts, status 2, and nothing is left in the temporary folder; a file
// it reads, given beside it, is not named. Before, each ended in Blender's traceback and
// left an empty blender_* folder behind.
TEST_F(Scripts, CheckBlenderNamesWhatItCannotCheckBeforeBlenderStarts) {
  Glb("plain.glb", {});
  Glb("compressed.glb", {"--compress"});
  fs::create_directories(folder_ / "folder.glb");
  std::ofstream(folder_ / "page.glb") << "<!doctype html>";
  // A GLB whose header promises more than the file holds.
  const std::string plain = Bytes(folder_ / "plain.glb");
  std::ofstream(folder_ / "cut.glb", std::ios::binary) << plain.substr(0, plain.size() / 2);
  ASSERT_EQ(::mkfifo((folder_ / "fifo.glb").c_str(), 0600), 0);
  const std::string line = "check-blender: ";
  struct Case {
    std::vector<std::string> files;
    std::string err;  // standard error, all of it
  };
  const Case cases[] = {
      {{"missing.glb"}, line + "missing.glb cannot be checked: no such file\n"},
      {{"folder.glb"}, line + "folder.glb cannot be checked: a folder\n"},
      {{"fifo.glb"}, line + "fifo.glb cannot be checked: not a regular file\n"},
      {{"page.glb"}, line + "page.glb cannot be checked: not a binary glTF file\n"},
      {{"cut.glb"},
       line + "cut.glb cannot be checked: a binary glTF file cut short: its header says " +
           std::to_string(plain.size()) + " bytes, the file has " + std::to_string(plain.size() / 2) + "\n"},
      {{"compressed.glb"},
       line + "compressed.glb cannot be checked: Blender 3.4 does not read meshopt compression: save it without "
              "--compress\n"},
      {{"plain.glb", "compressed.glb", "missing.glb"},
       line +
           "compressed.glb cannot be checked: Blender 3.4 does not read meshopt compression: save it without "
           "--compress\n" +
           line + "missing.glb cannot be checked: no such file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProgramRun run = CheckBlender(c.files);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(folder_ / "blender-started"));
    EXPECT_TRUE(fs::is_empty(folder_ / "tmp"));
  }
  // The plain GLB alone gets to Blender.
  const ProgramRun run = CheckBlender({"plain.glb"});
  EXPECT_TRUE(fs::exists(folder_ / "blender-started")) << run.err;
  EXPECT_TRUE(fs::is_empty(folder_ / "tmp"));
}

// --help prints the comment at the script's head, and no line of its code. Before, the
// help ended with "set -euo pipefail".
TEST_F(Scripts, CheckBlenderHelpIsItsCommentAlone) {
  const ProgramRun run = CheckBlender({"--help"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("A second reader of the GLB files", 0), 0u) << run.out;
  const std::string script = Bytes(kScripts / "check-blender");
  std::istringstream lines(run.out);
  for (std::string shown; std::getline(lines, shown);)
    EXPECT_NE(script.find("\n# " + shown + "\n"), std::string::npos) << "not a line of the comment: " << shown;
  // It tells where the picture goes.
  EXPECT_NE(run.out.find(".blender.png"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(folder_ / "blender-started"));
}

// Every script that is a command (no suffix, a "#!" line) has its run bit in the tree, as
// a user types it by name. Before, scripts/compare-builds was committed without it.
TEST(ScriptFiles, EveryCommandRuns) {
  int commands = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kScripts)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.find('.') != std::string::npos) continue;
    if (Bytes(entry.path()).rfind("#!", 0) != 0) continue;
    ++commands;
    EXPECT_NE(entry.status().permissions() & fs::perms::owner_exec, fs::perms::none) << name;
  }
  EXPECT_GE(commands, 6);
}

}  // namespace
