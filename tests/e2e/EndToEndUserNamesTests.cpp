// What a user names and sets up around a run is kept: a path means the file it names, a
// stop signal set aside stays aside, and the texture folder an import makes is never a
// save path.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEndFixture.h"

namespace e2e {
namespace {

std::string Bin(const char* program) { return std::string(VEXAL_BIN_DIR) + "/" + program; }

// Each writer given `o\u…` while `o/u…` exists writes the file named `o\u…`, and the one
// the user never named stays byte for byte.
TEST_F(EndToEnd, APathWithABackslashNamesTheFileItNames) {
  fs::create_directories(folder_ / "o");
  struct Case {
    const char* writer;
    std::vector<std::string> argv;  // relative to the test's folder
    const char* named;              // the file the call names
  };
  const Case cases[] = {
      {"the save", {Bin("vexal-host"), "--quiet", "--save", "o\\u.json", "open", "house.VEXAL"}, "o\\u.json"},
      {"the dump", {Bin("vexal-inspect"), "house.VEXAL", "--json", "o\\u.json"}, "o\\u.json"},
      {"vexal-gen's scene", {Bin("vexal-gen"), "--polygons", "10", "o\\u.VEXAL"}, "o\\u.VEXAL"},
      {"vexal-gen's PLY", {Bin("vexal-gen"), "--polygons", "10", "--ply", "o\\u.ply", "g.VEXAL"}, "o\\u.ply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    const std::string unnamed = (folder_ / "o" / fs::path(c.named).string().substr(2)).string();
    std::ofstream(unnamed) << "precious";
    fs::remove(folder_ / c.named);
    const ProgramRun run = RunProgram(c.argv, RunOptions().In(folder_.string()));
    EXPECT_EQ(run.ShellStatus(), 0) << run.out << run.err;
    EXPECT_EQ(Bytes(unnamed), "precious");
    EXPECT_TRUE(fs::is_regular_file(folder_ / c.named));
  }
}

// Each reader given a file whose name holds a `\` reads that file.
TEST_F(EndToEnd, AFileWithABackslashInItsNameIsReadAsNamed) {
  fs::copy_file(scene_, folder_ / "a\\b.VEXAL");
  ASSERT_EQ(Host({"--quiet", "--save", Path("d.json"), "open", scene_}).ShellStatus(), 0);
  fs::rename(folder_ / "d.json", folder_ / "a\\d.json");
  std::ofstream(folder_ / "a\\s.json") << "{}";
  const fs::path plugins = CopyPluginFolder().parent_path();
  fs::rename(plugins, folder_ / "a\\plugins");
  struct Case {
    const char* reader;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"open", {Bin("vexal-host"), "--quiet", "open", "a\\b.VEXAL"}},
      {"merge", {Bin("vexal-host"), "--quiet", "merge", "a\\b.VEXAL"}},
      {"--doc", {Bin("vexal-host"), "--quiet", "--doc", "a\\d.json", "--outline"}},
      {"--script", {Bin("vexal-host"), "--quiet", "--script", "a\\s.json", "open", "a\\b.VEXAL"}},
      {"--plugins", {Bin("vexal-host"), "--quiet", "--plugins", "a\\plugins", "open", "a\\b.VEXAL"}},
      {"vexal-inspect", {Bin("vexal-inspect"), "a\\b.VEXAL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    const ProgramRun run = RunProgram(c.argv, RunOptions().In(folder_.string()));
    EXPECT_EQ(run.ShellStatus(), 0) << run.out << run.err;
    EXPECT_EQ(run.OutLines().empty() ? "" : run.OutLines().back(), "result: 0") << run.err;
  }
}

// A name with a `\` that is not there, where its `/` spelling is or the part before the
// `\` is a folder, is refused with one hint that a `\` is no separator here; a name that
// is simply missing is refused as ever.
TEST_F(EndToEnd, AMissingNameWithABackslashMeantAsASeparatorIsHinted) {
  fs::create_directories(folder_ / "a");
  fs::copy_file(scene_, folder_ / "a" / "b.VEXAL");
  const std::string hint = "no such file; a '\\' is part of a name here; folders are separated by '/'";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool hinted;
  };
  const Case cases[] = {
      {"its / spelling is there", {Bin("vexal-inspect"), "a\\b.VEXAL"}, true},
      {"the part before the \\ is a folder", {Bin("vexal-inspect"), "a\\c.VEXAL"}, true},
      {"open, its / spelling there", {Bin("vexal-host"), "--quiet", "open", "a\\b.VEXAL"}, true},
      {"no such folder either", {Bin("vexal-inspect"), "x\\b.VEXAL"}, false},
      {"no backslash", {Bin("vexal-inspect"), "a/c.VEXAL"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunProgram(c.argv, RunOptions().In(folder_.string()));
    EXPECT_NE(run.ShellStatus(), 0);
    const std::string all = run.out + run.err;
    EXPECT_EQ(Contains(all, hint), c.hinted) << all;
    EXPECT_TRUE(Contains(all, "no such file")) << all;
  }
}

// A stop signal ignored when the run starts (nohup, a script's background job) stays
// ignored: the run goes on and saves; one not ignored stops it as ever. The run stops
// itself with its document written beside the save path, and the signal comes then.
TEST_F(EndToEnd, AStopSignalIgnoredAtStartStaysIgnored) {
  struct Case {
    int signal;
    const char* name;
  };
  const Case cases[] = {{SIGHUP, "HUP"}, {SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGQUIT, "QUIT"}};
  for (const Case& c : cases)
    for (const bool ignored : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (ignored ? " ignored" : ""));
      const std::string save = Path("d.json");
      fs::remove(save);
      std::vector<std::string> launcher = {"env"};
      if (ignored) launcher.push_back(std::string("--ignore-signal=") + c.name);
      RunningProgram program(HostCommand({"--quiet", "--save", save, "open", scene_}, launcher),
                             RunOptions().Set("VEXAL_HOST_SIGNAL_DURING_SAVE", std::to_string(SIGSTOP)));
      ASSERT_TRUE(program.WaitUntilStopped(60000)) << "the run stops itself at its save";
      program.Signal(c.signal);
      program.Signal(SIGCONT);
      const ProgramRun run = program.Finish();
      EXPECT_EQ(run.ShellStatus(), ignored ? 0 : 128 + c.signal) << run.err;
      EXPECT_EQ(fs::exists(save), ignored);
    }
}

// The texture folder an import makes beside its scene is no save path: refused before the
// import runs, as the run's other files are, and nothing is made.
TEST_F(EndToEnd, TheTextureFolderTheImportMakesIsNoSavePath) {
  const ProgramRun run =
      RunProgram({Bin("vexal-host"), "--quiet", "--save", "tex", "open", "house.VEXAL"}, RunOptions().In(folder_.string()));
  EXPECT_EQ(run.ShellStatus(), 2) << run.err;
  EXPECT_NE(run.err.find("it is the texture folder tex that the run makes"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(folder_ / "tex"));
}

}  // namespace
}  // namespace e2e
