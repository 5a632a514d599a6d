// vexal-inspect in what surrounds a run: a standard output that is stuck, a file-size
// limit. Neither costs the dump's earlier file, leaves a temporary or keeps the run from
// stopping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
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

class ToolSurroundings : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vexal_tools_surroundings_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    dump_ = folder_ / "dump.json";
    std::ofstream(dump_) << "earlier";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::vector<std::string> Inspect() const {
    return {std::string(VEXAL_BIN_DIR) + "/vexal-inspect", scene_, "--json", dump_.string()};
  }
  // What is in the folder beside the earlier dump: a temporary left behind.
  std::vector<std::string> LeftBehind() const {
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(folder_))
      if (e.path() != dump_) left.push_back(e.path().string());
    return left;
  }

  fs::path folder_;
  const std::string scene_ = std::string(VEXAL_SOURCE_DIR) + "/examples/house.VEXAL";
  fs::path dump_;
};

// SIGTERM is obeyed while standard output is stuck (a pipe already full that nobody
// reads): status 143 at once, the earlier dump kept. Before, it waited for the reader.
TEST_F(ToolSurroundings, AStopIsObeyedWhileTheOutputIsStuck) {
  RunningProgram program(Inspect(), RunOptions().OutputPipe(4096).OutputFull());
  ASSERT_TRUE(program.WaitUntilStuckWriting(STDOUT_FILENO, 60000));
  ::kill(program.Pid(), SIGTERM);
  EXPECT_TRUE(program.WaitUntilEnded(5000)) << "the stop waited for the reader";
  const ProgramRun run = program.Finish();
  EXPECT_EQ(run.ShellStatus(), 128 + SIGTERM) << run.err;
  EXPECT_EQ(run.err, "vexal-inspect: interrupted\n");
  EXPECT_EQ(Bytes(dump_), "earlier");
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// Under a file-size limit (`ulimit -f`) a dump past it fails as on a full disk: the
// earlier dump kept, nothing left, exit status 1, and the line names the system's
// reason. Before, vexal-inspect ended by SIGXFSZ (status 153) with its temporary left.
TEST_F(ToolSurroundings, AFileSizeLimitIsAFailedWriteNotADeath) {
  const ProgramRun run = RunProgram(Inspect(), RunOptions().FileSizeLimit(16 << 10));  // the dump is larger
  EXPECT_EQ(run.ShellStatus(), 1) << run.out << run.err;
  const std::vector<std::string> lines = run.OutLines();
  ASSERT_GE(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[lines.size() - 2], "Error: cannot write " + dump_.string() + ": file too large");
  EXPECT_EQ(lines.back(), "result: -4");
  EXPECT_EQ(Bytes(dump_), "earlier");
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// vexal-tables' product is its standard output: started with it closed, it says so on
// standard error and ends with status 1, as a full or broken output does. Before, it
// wrote the trace to /dev/null and ended with status 0.
TEST_F(ToolSurroundings, TheTablesTraceNeedsItsStandardOutput) {
  const std::vector<std::vector<std::string>> calls = {{"--trace", "1_12"}, {"--help"}};
  for (const std::vector<std::string>& call : calls) {
    SCOPED_TRACE(call[0]);
    std::vector<std::string> command = {std::string(VEXAL_BIN_DIR) + "/vexal-tables"};
    command.insert(command.end(), call.begin(), call.end());
    const ProgramRun run = RunProgram(command, RunOptions().Closing(STDOUT_FILENO));
    EXPECT_EQ(run.ShellStatus(), 1);
    EXPECT_EQ(run.err, "vexal-tables: standard output is closed\n");
  }
}

// A reader of the trace that went away (`| head -1`) has what it asked for: the run ends
// quietly with status 0. Before, it said "cannot write the trace", status 1. (A trace
// that cannot be written for any other reason says the system's reason, among every
// program's failed writes in the end-to-end tests.)
TEST_F(ToolSurroundings, AReaderOfTheTraceThatWentAwayEndsItQuietly) {
  const ProgramRun run =
      RunProgram({std::string(VEXAL_BIN_DIR) + "/vexal-tables", "--trace", "1_12"}, RunOptions().OutputClosed());
  EXPECT_EQ(run.ShellStatus(), 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
