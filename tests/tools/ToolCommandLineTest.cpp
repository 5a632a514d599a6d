// The command lines of vexal-gen, vexal-inspect and vexal-tables as a user types them:
// --help is answered with the usage and status 0, a bad call names what is wrong with it
// (status 2), and a file that cannot be inspected says why.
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

class ToolCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vexal_tools_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Runs bin/`program` with the arguments; "{dir}" in one stands for the test's folder.
  ProgramRun Run(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> command = {std::string(VEXAL_BIN_DIR) + "/" + program};
    for (std::string a : args) {
      if (const size_t at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, folder_.string());
      command.push_back(a);
    }
    return RunProgram(command);
  }

  fs::path folder_;
};

TEST_F(ToolCommandLine, HelpIsTheUsageOnStandardOutputAndSucceeds) {
  for (const std::string program : {"vexal-gen", "vexal-inspect", "vexal-tables"}) {
    for (const std::string help : {"--help", "-h"}) {
      const ProgramRun run = Run(program, {help});
      EXPECT_EQ(run.exitStatus, 0) << program << " " << help << "\n" << run.err;
      EXPECT_EQ(run.out.rfind("usage: " + program + " ", 0), 0u) << program << " " << help << "\n" << run.out;
      EXPECT_EQ(run.err, "") << program << " " << help;
    }
  }
}

TEST_F(ToolCommandLine, ABadCallNamesTheWrongArgument) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string says;  // the first line of standard error, the usage follows it
  };
  const Case cases[] = {
      {"vexal-gen",
       {"--polygons", "-5", "{dir}/out.VEXAL"},
       "vexal-gen: --polygons takes a whole number from 1 to 200000000, not \"-5\""},
      {"vexal-gen",
       {"--polygons", "abc", "{dir}/out.VEXAL"},
       "vexal-gen: --polygons takes a whole number from 1 to 200000000, not \"abc\""},
      {"vexal-gen",
       {"--stories", "12x", "{dir}/out.VEXAL"},
       "vexal-gen: --stories takes a whole number from 1 to 1000, not \"12x\""},
      {"vexal-gen",
       {"--seed", "99999999999999999999", "{dir}/out.VEXAL"},
       "vexal-gen: --seed takes a whole number from 0 to 9223372036854775807, not \"99999999999999999999\""},
      {"vexal-gen", {"--bogus", "{dir}/out.VEXAL"}, "vexal-gen: unknown option --bogus"},
      {"vexal-gen", {"--version", "3.0", "{dir}/out.VEXAL"}, "vexal-gen: unknown version \"3.0\""},
      {"vexal-gen", {"{dir}/out.VEXAL", "--polygons"}, "vexal-gen: --polygons needs a value"},
      {"vexal-gen", {"a.VEXAL", "b.VEXAL"}, "vexal-gen: one output file only, not both a.VEXAL and b.VEXAL"},
      {"vexal-gen", {}, "vexal-gen: no output file given"},
      {"vexal-inspect", {"x.VEXAL", "--scale", "big"}, "vexal-inspect: --scale takes a number, not \"big\""},
      {"vexal-inspect", {"x.VEXAL", "--json"}, "vexal-inspect: --json needs a value"},
      {"vexal-inspect", {"-q", "x.VEXAL"}, "vexal-inspect: unknown option -q"},
      {"vexal-inspect", {"x.VEXAL", "y.VEXAL"}, "vexal-inspect: one file only, not both x.VEXAL and y.VEXAL"},
      {"vexal-inspect", {}, "vexal-inspect: no file given"},
      {"vexal-tables", {"--dump", "1_12"}, "vexal-tables: unknown option --dump"},
      {"vexal-tables", {"1_12"}, "vexal-tables: unexpected argument 1_12"},
      {"vexal-tables", {"--trace"}, "vexal-tables: --trace needs a label"},
      {"vexal-tables", {"--trace", "1_12", "1_10"}, "vexal-tables: one label only, not also 1_10"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.program, c.args);
    const std::string context = c.program + " " + (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(run.exitStatus, 2) << context;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.says) << context;
    EXPECT_NE(run.err.find("\nusage: " + c.program + " "), std::string::npos) << context << "\n" << run.err;
    EXPECT_EQ(run.out, "") << context;
  }
  EXPECT_FALSE(fs::exists(folder_ / "out.VEXAL"));
}

TEST_F(ToolCommandLine, AFileThatCannotBeInspectedSaysWhy) {
  fs::create_directories(folder_ / "folder.VEXAL");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.VEXAL").c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string why;
  };
  const Case cases[] = {
      {"missing.VEXAL", "no such file"},
      {"folder.VEXAL", "a folder"},
      {"pipe.VEXAL", "not a regular file"},
  };
  for (const Case& c : cases) {
    const std::string path = (folder_ / c.file).string();
    const ProgramRun run = Run("vexal-inspect", {path});
    EXPECT_EQ(run.exitStatus, 1) << c.file;
    EXPECT_NE(run.out.find("Error: cannot open " + path + ": " + c.why + "\n"), std::string::npos) << c.file << "\n"
                                                                                                   << run.out;
    EXPECT_NE(run.out.find("result: "), std::string::npos) << c.file;
  }
}

// The dump goes where asked, but never over the scene it describes (by any name) or onto
// what is not a regular file: refused with status 2 before anything is read, as the host
// program refuses such a save path. Before, the scene was replaced by its dump.
TEST_F(ToolCommandLine, ADumpOverTheSceneOrOntoWhatIsNotAFileIsRefused) {
  const std::string scene = (folder_ / "house.VEXAL").string();
  ASSERT_EQ(Run("vexal-gen", {"--polygons", "10", scene}).exitStatus, 0);
  std::ifstream in(scene, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), {});
  fs::create_symlink(scene, folder_ / "link.VEXAL");
  fs::create_hard_link(scene, folder_ / "hard.VEXAL");
  fs::create_directory(folder_ / "folder.json");
  ASSERT_EQ(::mkfifo((folder_ / "fifo.json").c_str(), 0600), 0);
  struct Case {
    std::string out;
    std::string why;  // empty: written
  };
  const std::string theScene = "it is the scene file " + scene + " that the run reads";
  const Case cases[] = {
      {scene, theScene},
      {(folder_ / "folder.json" / ".." / "house.VEXAL").string(), theScene},
      {(folder_ / "link.VEXAL").string(), theScene},
      {(folder_ / "hard.VEXAL").string(), theScene},
      {(folder_ / "folder.json").string(), "a folder"},
      {(folder_ / "fifo.json").string(), "not a regular file (a FIFO)"},
      {(folder_ / "dump.json").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const ProgramRun run = Run("vexal-inspect", {scene, "--json", c.out});
    if (c.why.empty()) {
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_TRUE(fs::is_regular_file(c.out));
      continue;
    }
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "vexal-inspect: the dump cannot be written to " + c.out + ": " + c.why + "\n");
    EXPECT_EQ(run.out, "");
  }
  std::ifstream again(scene, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), original);
}

}  // namespace
