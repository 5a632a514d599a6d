// The host program in what surrounds a run: standard streams closed, a file-size limit.
// Neither costs a file or leaves a temporary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEndFixture.h"

namespace {

using namespace e2e;

// The files in `folder` and below whose names hold ".tmp" or ".lock": what a save or an
// import's material exchange left behind.
std::vector<std::string> LeftBehind(const fs::path& folder) {
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (Contains(name, ".tmp") || (Contains(name, ".lock") && !Contains(name, "preferences")))
      left.push_back(e.path().string());
  }
  return left;
}

class HostSurroundings : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    example_ = Path("example.VEXAL");
    // The example asks for the material library's materials: the import has its
    // material exchange file and lock file in TMPDIR while it runs.
    fs::copy_file(fs::path(VEXAL_SOURCE_DIR) / "examples" / "house.VEXAL", example_);
    fs::create_directories(Path("tmp"));
  }
  RunOptions Options() const { return RunOptions().Set("TMPDIR", Path("tmp")); }

  std::string example_;
};

// A program started with standard error closed (a supervisor's or `2>&-`) has /dev/null
// there, so the save's temporary file never takes its number. Before, the progress lines
// went into the temporary, which was renamed over the earlier file: exit status 0 and a
// document that no longer loads.
TEST_F(HostSurroundings, AClosedStandardStreamNeverTakesTheSavedFile) {
  const std::string merged = Path("merged.json");
  const std::string updated = Path("updated.json");
  ASSERT_EQ(Host({"--quiet", "--save", updated, "open", example_}).exitCode, 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string saved;
  };
  const Case cases[] = {
      {"a scene merged and saved over an earlier file", {"--save", merged, "merge", example_}, merged},
      {"a document updated in place", {"--doc", updated, "--save", updated, "command", "1027292"}, updated},
  };
  std::ofstream(merged) << "earlier";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostRun run = Host(c.args, {}, Options().Closing(STDERR_FILENO));
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    const HostRun load = Host({"--quiet", "--doc", c.saved, "--outline"});
    EXPECT_EQ(load.exitCode, 0) << Bytes(c.saved).substr(0, 200) << "\n" << load.Text();
    EXPECT_EQ(LeftBehind(folder_), std::vector<std::string>{});
  }
}

// Under a file-size limit (`ulimit -f`, as batch systems set it) a write past it fails
// as on a full disk: the earlier file is kept, nothing is left, exit status 1, and the
// line names the system's reason. Before, the run ended by SIGXFSZ (status 153) with no
// line and its temporaries left: the save's, or the material exchange's file and lock.
TEST_F(HostSurroundings, AFileSizeLimitIsAFailedWriteNotADeath) {
  const std::string save = Path("d.json");
  const std::string saveFailed =
      "vexal-host: the document cannot be saved to " + save + ": the file cannot be written: file too large\n";
  struct Case {
    const char* what;
    int64_t limit;          // bytes
    std::string materials;  // on standard output
  };
  const Case cases[] = {
      {"the save past the limit", 64 << 10, "CreateMaterialFile: success"},
      {"the material exchange's file past the limit too", 8 << 10, "CreateMaterialFile: failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(save) << "earlier";
    const HostRun run = Host({"--save", save, "open", example_}, {}, Options().FileSizeLimit(c.limit));
    EXPECT_EQ(run.ShellStatus(), 1) << run.Text();
    EXPECT_TRUE(Contains(run.err, saveFailed)) << run.err;
    EXPECT_TRUE(run.Has(c.materials)) << run.Text();
    EXPECT_EQ(run.Result(), "result: -4") << run.Text();
    EXPECT_EQ(Bytes(save), "earlier");
    EXPECT_EQ(LeftBehind(folder_), std::vector<std::string>{});
  }
}

}  // namespace
