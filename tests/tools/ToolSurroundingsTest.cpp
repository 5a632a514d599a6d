// The tools in what surrounds a run: a standard output that is stuck, closed, full or
// gone, a file-size limit. None costs the dump's earlier file, leaves a temporary or keeps
// the run from stopping, and a product the output does not take is said.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TestPaths.h"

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
    return {std::string(test_paths::BinDir()) + "/vexal-inspect", scene_, "--json", dump_.string()};
  }
  // What is in the folder beside the earlier dump: a temporary left behind.
  std::vector<std::string> LeftBehind() const {
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(folder_))
      if (e.path() != dump_) left.push_back(e.path().string());
    return left;
  }

  fs::path folder_;
  const std::string scene_ = std::string(test_paths::SourceDir()) + "/examples/house.VEXAL";
  fs::path dump_;
};

// SIGTERM is obeyed while standard output is stuck (a pipe already full that nobody
// reads): status 143 at once, the earlier dump kept. Before, it waited for the reader.
TEST_F(ToolSurroundings, AStopIsObeyedWhileTheOutputIsStuck) {
  RunningProgram program(Inspect(), RunOptions().OutputPipe(4096).OutputFull().StopWhenStreamFull(STDOUT_FILENO));
  // Stopped at the write that finds no room: the SIGTERM is there when it goes on.
  ASSERT_TRUE(program.WaitUntilStopped(240000)) << "the dump came to its output";
  program.Signal(SIGTERM);
  program.Signal(SIGCONT);
  EXPECT_TRUE(program.WaitUntilEnded(240000)) << "the stop waited for the reader";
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

// vexal-tables' product is its standard output: started with it closed, a trace says so
// on standard error and ends with status 1, as a full or broken output does; its help and
// a bad call go as every program's do (the help into /dev/null, status 0). Before, the
// help said "standard output is closed", status 1.
TEST_F(ToolSurroundings, TheTablesTraceNeedsItsStandardOutput) {
  struct Case {
    std::vector<std::string> call;
    int status;
    std::string err;  // its start
  };
  const Case cases[] = {
      {{"--trace", "1_12"}, 1, "vexal-tables: standard output is closed\n"},
      {{"--help"}, 0, ""},
      {{"--trace"}, 2, "vexal-tables: --trace needs a label\nusage: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call[0]);
    std::vector<std::string> command = {std::string(test_paths::BinDir()) + "/vexal-tables"};
    command.insert(command.end(), c.call.begin(), c.call.end());
    const ProgramRun run = RunProgram(command, RunOptions().Closing(STDOUT_FILENO));
    EXPECT_EQ(run.ShellStatus(), c.status) << run.err;
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(run.err.empty(), c.err.empty()) << run.err;
  }
}

// The tools whose product is standard output, vexal-inspect's listing and vexal-tables'
// trace: one the stream does not take whole says the system's reason in one line on
// standard error, status 1; a reader that went away before its end (`| head -1`) has what
// it asked for, and the run ends quietly with the status it would have had. Before,
// vexal-inspect's listing into a full disk was lost with nothing said and status 0.
TEST_F(ToolSurroundings, AProductTheOutputDoesNotTakeWholeSaysWhy) {
  const std::string inspect = std::string(test_paths::BinDir()) + "/vexal-inspect";
  const std::vector<std::string> tables = {std::string(test_paths::BinDir()) + "/vexal-tables", "--trace", "1_12"};
  const std::string listing = (folder_ / "listing.txt").string();
  struct Case {
    const char* what;
    std::vector<std::string> command;
    RunOptions options;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"the listing into a full disk",
       {inspect, scene_},
       RunOptions().OutputInto("/dev/full"),
       1,
       "vexal-inspect: cannot write the listing: no space left on the device\n"},
      {"the listing past the file-size limit",
       {inspect, scene_},
       RunOptions().OutputInto(listing).FileSizeLimit(100),
       1,
       "vexal-inspect: cannot write the listing: file too large\n"},
      {"the listing to a reader that went away", {inspect, scene_}, RunOptions().OutputClosed(), 0, ""},
      {"the listing of a file not there, to a reader that went away",
       {inspect, listing + ".VEXAL"},
       RunOptions().OutputClosed(),
       1,
       ""},
      {"the trace into a full disk", tables, RunOptions().OutputInto("/dev/full"), 1,
       "vexal-tables: cannot write the trace: no space left on the device\n"},
      {"the trace to a reader that went away", tables, RunOptions().OutputClosed(), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunProgram(c.command, c.options);
    EXPECT_EQ(run.ShellStatus(), c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
  }
}

// A stream that another program sharing it made non-blocking, full when the program
// starts and read slowly, gets every line of each program: the update check's reason
// among vexal-host's, the loaders', the listing, the trace. Before, the update check's
// reason was lost there, and vexal-tables gave up at the first full pipe: nothing of
// its trace arrived, status 1.
TEST_F(ToolSurroundings, EveryLineArrivesOnAStreamThatDoesNotWait) {
  const std::string bin = test_paths::BinDir();
  const std::string config = (folder_ / "config").string();
  const std::string gen = (folder_ / "gen.VEXAL").string();
  struct Case {
    const char* what;
    std::vector<std::string> command;
    const char* line;  // a line that must be among the output
  };
  const Case cases[] = {
      {"vexal-host with an update check that fails",
       {bin + "/vexal-host", "command", "1028635"},
       "update check failed: the update server \"user@127.0.0.1\" is refused"},
      {"vexal-inspect", {bin + "/vexal-inspect", scene_}, "result: 0"},
      {"vexal-gen", {bin + "/vexal-gen", gen}, "  polygons with 5 to 8 corners: "},
      {"vexal-tables --trace 1_12", {bin + "/vexal-tables", "--trace", "1_12"}, "version \"1_12\""},
  };
  // Timings and sizes aside, a run's lines as they read.
  const auto masked = [](std::string text) {
    const size_t filler = text.find_first_not_of('.');
    text.erase(0, filler == std::string::npos ? text.size() : filler);
    for (char& c : text)
      if (c >= '0' && c <= '9') c = '#';
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options = RunOptions().Set("XDG_CONFIG_HOME", config).Set("VEXAL_UPDATE_SERVER", "user@127.0.0.1");
    const ProgramRun plain = RunProgram(c.command, options);
    const ProgramRun stuck = RunProgram(c.command, options.OutputFull().ErrorFull().NotWaitingAndDrainedSlowly());
    EXPECT_EQ(stuck.ShellStatus(), plain.ShellStatus()) << stuck.err;
    EXPECT_EQ(masked(stuck.out), masked(plain.out));
    EXPECT_EQ(masked(stuck.err), masked(plain.err));
    EXPECT_TRUE(plain.out.find(c.line) != std::string::npos) << plain.out;
  }
}

}  // namespace
