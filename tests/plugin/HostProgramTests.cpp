// vexal-host as a user runs it: the plug-in folder loaded and started, one action,
// the console on standard output and the result line last.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the built vexal-host binary through the shell and checks its exit status and its standard
// output. Each test puts together an argument string, partly from files written to a temporary
// folder of its own, and compares the captured lines with the expected ones. The status tells the
// outcomes apart: 0 for an action that worked, 1 for one whose result line carries an error code,
// 2 for a run that is checked by its status alone.
struct HostRun {
  int status = -1;
  std::vector<std::string> lines;   // standard output
};

// The shell splits the arguments at spaces, so a path passed in them must hold none. Standard
// error is dropped and never reaches the compared lines.
HostRun RunHost(const std::string& arguments) {
  const std::string command =
      std::string(VEXAL_BIN_DIR) + "/vexal-host --plugins " + VEXAL_PLUGIN_DIR + "/.. " + arguments + " 2>/dev/null";
  HostRun run;
  FILE* pipe = popen(command.c_str(), "r");
  // The status is still -1 here, which no test expects, so a pipe that cannot be opened fails the
  // caller's check.
  if (!pipe) return run;
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose returns a wait status, not the exit code: on Linux an exit with 1 arrives as 256, and
  // WEXITSTATUS turns it back into 1.
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

class HostProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("vexal_host_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Write(const std::string& name, const std::string& content) {
    const fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  fs::path folder_;
};

TEST_F(HostProgramTest, ACommandRunsAfterTheStartAndTheResultLineComesLast) {
  const std::string saved = (folder_ / "out.json").string();
  const HostRun run = RunHost("--save " + saved + " command 1027293");
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> expected = {
      "! =====================================", "! Vexal importer for Cinema4D v2.62", "!",
      "! https://www.vexal.example/",           "! =====================================",
      "! Vexal use enhanced menus",             "! -------------------------------------",
      "result: 0"};
  EXPECT_EQ(run.lines, expected);
  EXPECT_TRUE(fs::exists(saved));

  const HostRun quiet = RunHost("--quiet command 1027293");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.lines, std::vector<std::string>{"result: 0"});
}

TEST_F(HostProgramTest, WhatTheHostCannotDoEndsWithItsFileErrorAndStatusOne) {
  struct Case {
    std::string arguments;
    std::string last;
    int status;
  };
  // notes.txt holds the magic but lacks the suffix, so open refuses it with the same -6 that an
  // unknown command gets.
  const std::vector<Case> cases = {
      {"command 4711", "result: -6", 1},
      {"open " + Write("notes.txt", "VXALBIN"), "result: -6", 1},
      {"merge " + (folder_ / "missing.VEXAL").string(), "result: -1", 1},
      {"--quiet", "", 2},
      {"--doc " + Write("broken.json", "{") + " command 1027293", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const HostRun run = RunHost(c.arguments);
    EXPECT_EQ(run.status, c.status);
    // An empty text means that only the status counts. The assertion keeps back() from being
    // called on an empty vector.
    if (!c.last.empty()) {
      ASSERT_FALSE(run.lines.empty());
      EXPECT_EQ(run.lines.back(), c.last);
    }
  }
}

// The file menu's open reaches the import through the scene loader: a file with the
// suffix but without the magic stops with the import's own code, shown to the user.
TEST_F(HostProgramTest, OpeningAFileThatIsNoSceneShowsTheImportsCode) {
  const HostRun run = RunHost("--quiet open " + Write("fake.VEXAL", "not a scene"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.lines, std::vector<std::string>{"result: 10008"});
}

TEST_F(HostProgramTest, HelpNamesTheActions) {
  const HostRun run = RunHost("--help");
  EXPECT_EQ(run.status, 0);
  ASSERT_FALSE(run.lines.empty());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(run.lines[0].rfind("usage: vexal-host", 0), 0u);
}

}  // namespace
