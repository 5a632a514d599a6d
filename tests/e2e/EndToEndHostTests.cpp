// The host program as a person uses it: progress in a log, and loading and saving a
// document as stages of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BuildingGenerator.h"
#include "EndToEndFixture.h"

namespace {

using namespace e2e;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(EndToEnd, ProgressInALogIsALinePerStageAndTenthAndQuietHasNone) {
  const HostRun run = Host({"open", scene_});
  ASSERT_EQ(run.exitCode, 0) << run.Text();
  const std::regex progress(R"(\[ *([0-9]+)%\] (.*))");
  std::vector<std::pair<int, std::string>> shown;
  for (const std::string& line : Lines(run.err)) {
    std::smatch m;
    if (std::regex_match(line, m, progress)) shown.emplace_back(std::stoi(m[1]) / 10, m[2]);
  }
  ASSERT_FALSE(shown.empty()) << run.err;
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]) << "line " << i << "\n" << run.err;
  EXPECT_FALSE(Contains(run.err, "\r")) << "no line in place in a log";

  const HostRun quiet = Host({"--quiet", "open", scene_});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.Text();
  EXPECT_FALSE(Contains(quiet.err, "%]")) << quiet.err;
}

// A file large enough to be read on the host's worker threads: its sections are walked
// well ahead of their conversion, and the log's percent of the reading stage still only
// rises, to the end of the file.
TEST_F(EndToEnd, TheReadingPercentInALogOnlyRisesWhenThreadsRead) {
  scenewriter::BuildingOptions options;
  options.polygons = 80000;
  const std::string big = Path("big.VEXAL");
  ASSERT_TRUE(scenewriter::BuildingGenerator(options).WriteFile(big));
  ASSERT_GT(fs::file_size(big), uintmax_t{9} << 20) << "the threads read files of more than 8 MiB of geometry";

  const HostRun run = Host({"open", big});
  ASSERT_EQ(run.exitCode, 0) << run.Text();
  const std::regex reading(R"(\[ *([0-9]+)%\] Reading scene\.\.\.)");
  std::vector<int> percents;
  for (const std::string& line : Lines(run.err)) {
    std::smatch m;
    if (std::regex_match(line, m, reading)) percents.push_back(std::stoi(m[1]));
  }
  ASSERT_GE(percents.size(), 3u) << run.err;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run.err;
  EXPECT_GE(percents.back(), 90) << run.err;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Loading a document (--doc) and saving one (--save) are stages in a log as the import's
// are: the stage's line, then one in each tenth from 0 to 100 %, the load before the
// action and the save after it, before the line that says where the document went. The
// console and the saved bytes are what a quiet run gives. Before, both were silent
// however long they took. A GLB save is the same stage.
TEST_F(EndToEnd, LoadingAndSavingADocumentAreStagesInALog) {
  scenewriter::BuildingOptions options;
  options.polygons = 40000;
  const std::string scene = Path("big.VEXAL");
  ASSERT_TRUE(scenewriter::BuildingGenerator(options).WriteFile(scene));
  const std::string doc = Path("big.json");
  ASSERT_EQ(Host({"--quiet", "--save", doc, "open", scene}).exitCode, 0);
  ASSERT_GT(fs::file_size(doc), uintmax_t{10} << 20) << "the file is read a MiB at a time: ten of them at least";

  constexpr const char* kLoading = "Loading document...";
  constexpr const char* kSaving = "Saving document...";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<const char*> stages;  // in their order
  };
  const std::string out = Path("out.json");
  const Case cases[] = {
      {"load and save", {"--doc", doc, "--save", out, "command", "1027292"}, {kLoading, kSaving}},
      {"load alone", {"--doc", doc, "command", "1027292"}, {kLoading}},
      {"an import saved", {"--save", Path("imported.json"), "open", scene}, {kSaving}},
      {"load and save as GLB", {"--doc", doc, "--save", Path("out.glb"), "command", "1027292"}, {kLoading, kSaving}},
      {"an import saved as GLB", {"--save", Path("imported.glb"), "open", scene}, {kSaving}},
      {"quiet", {"--quiet", "--doc", doc, "--save", Path("quiet.json"), "command", "1027292"}, {}},
  };
  const std::regex progress(R"(\[ *([0-9]+)%\] (.*))");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostRun run = Host(c.args);
    ASSERT_EQ(run.exitCode, 0) << run.Text();
    // Each stage: its line, then one in each tenth from 0 to 100 %; the stages in their order.
    std::vector<std::string> expected;
    for (const char* stage : c.stages) {
      expected.push_back(stage);
      for (int tens = 0; tens <= 10; ++tens) expected.push_back(std::to_string(tens) + "0 " + stage);
    }
    std::vector<std::string> shown;
    size_t lastStageLine = 0;
    const std::vector<std::string> lines = Lines(run.err);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      const std::string& line = lines[i];
      const bool isProgress = std::regex_match(line, m, progress);
      const std::string stage = isProgress ? m[2].str() : line;
      if (stage != kLoading && stage != kSaving) continue;
      shown.push_back(isProgress ? std::to_string(std::stoi(m[1]) / 10) + "0 " + stage : stage);
      lastStageLine = i;
    }
    EXPECT_EQ(shown, expected) << run.err;
    if (!shown.empty() && Contains(run.err, "the document is saved to")) {
      EXPECT_TRUE(Contains(lines.back(), "the document is saved to")) << run.err;
      EXPECT_LT(lastStageLine, lines.size() - 1) << run.err;
    }
    for (const std::string& line : run.out) EXPECT_FALSE(Contains(line, "document...")) << line;
  }
  EXPECT_EQ(FileBytes(out), FileBytes(Path("quiet.json")));
}

// A save that runs out of memory (its n-th framework allocation refused) is a failure the
// user sees: the console printed so far, the reason, a result line and exit status 1, and
// the document saved earlier at that path left as it was.
TEST_F(EndToEnd, ASaveThatRunsOutOfMemoryFailsAndKeepsTheEarlierFile) {
  const std::string out = Path("house.json");
  std::ofstream(out) << "earlier";
  for (const char* n : {"1", "2", "30"}) {
    SCOPED_TRACE(n);
    const HostRun run =
        Host({"--save", out, "open", scene_}, {}, RunOptions().Set("VEXAL_HOST_FAIL_SAVE_ALLOCATION", n));
    EXPECT_EQ(run.exitCode, 1) << run.Text();
    EXPECT_EQ(run.Result(), "result: -7") << run.Text();   // the host's out-of-memory file error
    EXPECT_TRUE(run.Has("Binary file version: 2.50")) << run.Text();
    EXPECT_TRUE(Contains(run.err, "vexal-host: the document cannot be saved to " + out + ": out of memory")) << run.err;
    std::ifstream in(out);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "earlier");
  }
  for (const fs::directory_entry& e : fs::directory_iterator(folder_))
    EXPECT_FALSE(Contains(e.path().filename().string(), ".tmp")) << "no temporary is left: " << e.path();
  const HostRun run = Host({"--save", out, "open", scene_});
  EXPECT_EQ(run.exitCode, 0) << run.Text();
  EXPECT_TRUE(ReadJson(out).is_object());
}

}  // namespace
