// The host program as a person uses it: progress in a log, and the update check
// through `vexal-host command 1028635` against a local HTTPS server, downloading into
// the host's own preferences folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../updater/TlsTestServer.h"
#include "BuildingGenerator.h"
#include "EndToEndFixture.h"

namespace {

using namespace e2e;

constexpr const char* kUpdater = "1028635";
constexpr const char* kRequestLine = "GET /files/updates/VEXAL_importer_for_C4D_R2026_version.ini HTTP/1.1";
constexpr const char* kDownload = "https://www.vexal.example/get";
constexpr const char* kUpdateLeftOver = "cannot be carried out: dialog 21500: the entry was not used";
constexpr const char* kSettings[] = {"XDG_CONFIG_HOME", "VEXAL_UPDATE_SERVER", "VEXAL_UPDATE_CA_FILE",
                                     "VEXAL_UPDATE_CONNECT_TIMEOUT_MS", "VEXAL_UPDATE_TIMEOUT_MS"};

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

// A local update server and the settings that point the host program at it; the
// user's preferences live in the test's folder.
class EndToEndUpdate : public WithTestCertificates<EndToEnd> {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    ASSERT_TRUE(certError.empty()) << certError;
    config_ = Path("config");
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::setenv("VEXAL_UPDATE_CA_FILE", certs.caFile.c_str(), 1);
    ::setenv("VEXAL_UPDATE_CONNECT_TIMEOUT_MS", "3000", 1);
    ::setenv("VEXAL_UPDATE_TIMEOUT_MS", "5000", 1);
  }
  void TearDown() override {
    for (const char* name : kSettings) ::unsetenv(name);
    EndToEnd::TearDown();
  }

  std::unique_ptr<TlsTestServer> Serve(bool trusted, const std::string& body) {
    auto server = trusted ? std::make_unique<TlsTestServer>(certs.serverCert, certs.serverKey)
                          : std::make_unique<TlsTestServer>(certs.untrustedCert, certs.untrustedKey);
    EXPECT_TRUE(server->ok());
    server->Serve(body);
    ::setenv("VEXAL_UPDATE_SERVER", server->Address().c_str(), 1);
    return server;
  }

  std::string config_;
};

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
// however long they took.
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

TEST_F(EndToEndUpdate, TheUpdateCommandChecksTheServerAndTellsTheUser) {
  const std::string newer = std::string("name=VEXAL importer\nversion=2.70\ndate=2026-06-01\ndownload=") + kDownload;
  struct Case {
    const char* what;
    bool trusted;
    std::string body;
    const char* consoleLine;   // null: none about the versions
    const char* boxLine;       // on standard error; null: no box
    bool dialogOpens;
    const char* cause = nullptr;  // the line on standard error that says why the check failed
  };
  // A file without a usable version says so beside the box; before, the box alone said
  // to check the internet connection.
  const Case cases[] = {
      {"newer", true, newer, "Network Version: You are running an OLD version, Updating...", nullptr, true},
      {"same", true, "version=2.62\n", "Network Version: You already have the newest version",
       "[info] The VEXAL importer is up to date.", false},
      {"untrusted certificate", false, newer, nullptr, "[error] The update check failed.", false,
       "update check failed: the server's certificate is not trusted\n[error]"},
      {"no usable version", true, "version=2.6x\n", nullptr, "[error] The update check failed.", false,
       "update check failed: the version file holds no usable version (\"2.6x\")\n[error]"},
  };
  // The user presses Download in the update dialog. Where it must not open, the run goes
  // without the script, then once more with it to show that its entry stays unused.
  const std::string script = Script("update.json", R"({"dialogs":[{"id":21500,"steps":[{"press":21507}]}]})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = Serve(c.trusted, c.body);
    const HostRun run = c.dialogOpens ? Host({"--script", script, "command", kUpdater}) : Host({"command", kUpdater});
    // A command that showed an error box failed, whatever result it showed.
    EXPECT_EQ(run.exitCode, c.boxLine && Contains(c.boxLine, "[error]") ? 1 : 0) << run.Text();
    EXPECT_EQ(run.Result(), "result: 0") << run.Text();

    bool versionLine = false;
    for (const std::string& line : run.out) versionLine = versionLine || line.rfind("Network Version:", 0) == 0;
    if (c.consoleLine) {
      EXPECT_TRUE(run.Has(c.consoleLine)) << run.Text();
    } else {
      EXPECT_FALSE(versionLine) << run.Text();
    }
    if (c.boxLine) {
      EXPECT_TRUE(Contains(run.err, c.boxLine)) << run.err;
    }
    EXPECT_EQ(Contains(run.err, std::string("[browser] ") + kDownload), c.dialogOpens) << run.err;
    // One prefix for every failure of the check, the transfer's reason in the programs'
    // words. Before, "curl_easy_perform() failed: ..." named the library's function.
    EXPECT_FALSE(Contains(run.err, "curl_easy")) << run.err;
    if (c.cause) {
      EXPECT_TRUE(Contains(run.err, c.cause)) << run.err;
    }
    if (c.trusted) {
      EXPECT_EQ(server->Requests(), std::vector<std::string>{kRequestLine});
    }
    if (!c.dialogOpens) {
      const HostRun scripted = Host({"--script", script, "command", kUpdater});
      EXPECT_EQ(scripted.exitCode, 2) << scripted.Text();
      EXPECT_TRUE(Contains(scripted.err, kUpdateLeftOver)) << scripted.err;
    }

    // The file went into the user's private preferences folder and was deleted after.
    const std::string prefs = config_ + "/vexal-host";
    struct stat st {};
    ASSERT_EQ(::stat(prefs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(prefs + "/VEXAL_importer_for_C4D_version.ini"));
  }
}

// The update check's files are the run's own: a stop during the check leaves no version
// file in the preferences folder (before, the one it had begun stayed there), and a
// certificate setting that is no regular file (a FIFO) is refused by the host's one open
// at once, the check failing with why (before, the check sat in the open for as long as
// nothing wrote to the FIFO). Neither run is let to wait more than a bound against a run
// that never ends.
TEST_F(EndToEndUpdate, TheUpdateChecksFilesAreTheRunsOwn) {
  const std::string versionFile = config_ + "/vexal-host/VEXAL_importer_for_C4D_version.ini";
  const std::string fifo = Path("authorities.pem");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    bool stall;               // the server takes the connection and never answers
    std::string authorities;  // VEXAL_UPDATE_CA_FILE; empty: the test authority
    int status;
    std::string says;  // on standard error
  };
  const Case cases[] = {
      {"a stop during the check", true, "", 128 + SIGTERM, "vexal-host: interrupted\n"},
      {"a FIFO as the certificate file", false, fifo, 1,
       "update check failed: the certificate file " + fifo + " cannot be read: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = Serve(true, "version=2.62\n");
    if (c.stall) server->Stall();
    RunOptions options;
    if (!c.authorities.empty()) options.Set("VEXAL_UPDATE_CA_FILE", c.authorities);
    // The check's own time-outs are longer than the bound below.
    options.Set("VEXAL_UPDATE_CONNECT_TIMEOUT_MS", "60000").Set("VEXAL_UPDATE_TIMEOUT_MS", "60000");
    RunningProgram program(HostCommand({"command", kUpdater}), options);
    if (c.stall) {
      for (int looked = 0; looked < 2000 && !fs::exists(versionFile); ++looked) ::usleep(10000);
      ASSERT_TRUE(fs::exists(versionFile)) << "the check has begun its version file";
      ::kill(program.Pid(), SIGTERM);
    }
    EXPECT_TRUE(program.WaitUntilEnded(20000)) << "the run waited";
    if (!c.stall) ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));  // lets a run that waits on it go
    const ProgramRun run = program.Finish();
    EXPECT_EQ(run.ShellStatus(), c.status) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_FALSE(fs::exists(versionFile));
  }
}

}  // namespace
