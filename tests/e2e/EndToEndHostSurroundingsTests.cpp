// The host program in what surrounds a run: standard streams closed or stuck, a second
// stop signal, a file-size limit. None of them costs a file, leaves a temporary or keeps
// the run from stopping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BuildingGenerator.h"
#include "EndToEndFixture.h"
#include "TestPaths.h"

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
    fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", example_);
    fs::create_directories(Path("tmp"));
  }
  RunOptions Options() const { return RunOptions().Set("TMPDIR", Path("tmp")); }
  // A generated building in the test's folder: its path.
  std::string Building(const std::string& name, int64_t polygons, int32_t stories) const {
    scenewriter::BuildingOptions options;
    options.polygons = polygons;
    options.stories = stories;
    const scenewriter::BuildingGenerator building(options);
    scenewriter::Writer writer;
    EXPECT_TRUE(writer.Open(Path(name)) && building.Write(writer));
    return Path(name);
  }

  std::string example_;
};

// A library preloaded into a program (LD_PRELOAD) loads its helper as libraries do: by
// $ORIGIN, by its bare name along its own RUNPATH, and by its path, and the helper's own
// functions answer its calls, though they are named as the programs' signal handlers.
// Before, the host library's own dlopen made the loader take the host library for the
// caller, so the helper was looked for beside it and along its RUNPATH and not found; and
// the host library's exported OnStop answered the helper's call and ended the run.
TEST_F(HostSurroundings, APreloadedLibraryLoadsItsHelperAsLibrariesDo) {
  RunOptions options = Options().Set("LD_PRELOAD", std::string(test_paths::PreloadDir()) + "/libpreload.so");
  std::vector<const char*> ways = {"by $ORIGIN", "by RUNPATH", "by its path"};
#if defined(__SANITIZE_ADDRESS__)
  options.Set("ASAN_OPTIONS", "verify_asan_link_order=0");  // the preloaded library comes before the runtime
  // The sanitizer's runtime puts a dlopen of its own before the system's, and the loader
  // then takes the runtime for the caller: $ORIGIN and RUNPATH are the runtime's there.
  ways = {"by its path"};
#endif
  const std::vector<std::string> commands[] = {
      HostCommand({"--quiet", "open", example_}),
      {std::string(test_paths::BinDir()) + "/vexal-inspect", example_},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    const ProgramRun run = RunProgram(command, options);
    EXPECT_EQ(run.ShellStatus(), 0) << run.out << run.err;
    for (const char* how : ways)
      EXPECT_TRUE(Contains(run.err, std::string("preload: ") + how + ": 42\n")) << run.err;
  }
}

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

// Where /dev/null cannot be opened (a sandbox whose /dev has none), a closed standard
// stream still never takes a file the run writes: a pipe whose other end is closed goes
// there. Before, the descriptor stayed closed and the save's temporary took it: the
// progress lines went into the saved document, with status 0. Run in a private mount
// namespace whose /dev is an empty tmpfs.
TEST_F(HostSurroundings, WithoutDevNullAClosedStreamStillNeverTakesAFile) {
  // The shell closes the stream as it starts the program, so nothing else takes its number.
  auto sandbox = [](const std::string& close) -> std::vector<std::string> {
    return {"unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs none /dev && exec \"$0\" \"$@\" " + close};
  };
  const ProgramRun probe =
      RunProgram({"unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs none /dev && ! test -e /dev/null"});
  if (probe.exitStatus != 0)
    GTEST_SKIP() << "no private mount namespace with an empty /dev here (unshare -m needs root): " << probe.err;
  const std::string saved = Path("d.json");
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a scene opened and saved", {"--save", saved, "open", example_}},
      {"a document updated in place", {"--doc", saved, "--save", saved, "command", "1027292"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> command = sandbox("2>&-");
    const std::vector<std::string> host = HostCommand(c.args);
    command.insert(command.end(), host.begin(), host.end());
    const ProgramRun run = RunProgram(command, Options());
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    const HostRun load = Host({"--quiet", "--doc", saved, "--outline"});
    EXPECT_EQ(load.exitCode, 0) << Bytes(saved).substr(0, 200) << "\n" << load.Text();
    EXPECT_EQ(LeftBehind(folder_), std::vector<std::string>{});
  }
}

// With standard error a full pipe nobody reads when the document has been renamed into
// place, the line that says so waits with the stop signals held no longer than the stop's
// own line does: a SIGTERM then ends the run with 143, the document whole in place.
// Before, every stop waited for the reader; only SIGKILL ended the run.
TEST_F(HostSurroundings, AStopAtTheSavedLineWaitsNoLongerThanItsOwnLine) {
  const std::string save = Path("d.json");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM at the rename of a save", {"--quiet", "--save", save, "open", example_}, SIGTERM},
      {"Ctrl-C at the rename of an updated document", {"--quiet", "--doc", save, "--save", save}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningProgram program(HostCommand(c.args),
                           Options().Set("VEXAL_HOST_SIGNAL_AT_RENAME", std::to_string(c.signal)).ErrorFull());
    EXPECT_TRUE(program.WaitUntilEnded(240000)) << "the stop waited for the reader";
    const ProgramRun run = program.Finish();  // reads the pipe: a run that waited goes on now
    EXPECT_EQ(run.ShellStatus(), 128 + c.signal);
    const HostRun load = Host({"--quiet", "--doc", save, "--outline"});
    EXPECT_EQ(load.exitCode, 0) << load.Text();
    EXPECT_EQ(LeftBehind(folder_), std::vector<std::string>{});
  }
}

// SIGTERM is obeyed while standard output is stuck (a pipe nobody reads): the run ends
// with 128 + the signal at once and leaves no temporary, the line being written cut.
// Before, the signal waited as long as the reader did.
TEST_F(HostSurroundings, AStopIsObeyedWhileTheOutputIsStuck) {
  const std::string save = Path("saved.json");
  std::ofstream(save) << "earlier";
  // A light for each story: an outline of about 11 KB.
  const std::string scene = Building("tall.VEXAL", 20000, 100);
  RunningProgram program(HostCommand({"--quiet", "--outline", "--save", save, "open", scene}),
                         Options().OutputPipe(4096).StopWhenStreamFull(STDOUT_FILENO));
  // Stopped at the write that finds no room: the SIGTERM is there when it goes on.
  ASSERT_TRUE(program.WaitUntilStopped(240000)) << "the output filled up";
  program.Signal(SIGTERM);
  program.Signal(SIGCONT);
  EXPECT_TRUE(program.WaitUntilEnded(240000)) << "the stop waited for the reader";
  const ProgramRun run = program.Finish();  // reads the pipe: a run that waited goes on now
  EXPECT_EQ(run.ShellStatus(), 128 + SIGTERM) << run.err;
  EXPECT_TRUE(Contains(run.err, "vexal-host: interrupted\n")) << run.err;
  EXPECT_EQ(Bytes(save), "earlier");
  EXPECT_EQ(LeftBehind(folder_), std::vector<std::string>{});
}

// Another writer of the same pipe (two programs logging into one) fills it between the
// program's look for room and its write: the write waits with the stop signals held no
// longer than the stop's own line does, so a stop sent while it waits ends the run with
// 128 + the signal, the reader never reading. That holds for a progress line, for the
// line after a save's rename (the document whole in place by then) and for the stop's
// own "interrupted" line. Before, the signals stayed held in the write for as long as the
// reader waited; only SIGKILL ended the run.
TEST_F(HostSurroundings, AStopIsObeyedWhileALineWaitsOnAPipeAnotherWriterFilled) {
  const std::string save = Path("d.json");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* filledBefore;   // the line of standard error the other writer fills the pipe before
    int testSends;              // the signal the test sends once the run waits in that write; 0: none
    int injected;               // the signal raised during the save; 0: none
  };
  const Case cases[] = {
      {"a progress line, SIGTERM", {"--save", save, "open", example_}, "1", SIGTERM, 0},
      {"a progress line, Ctrl-C", {"--save", save, "open", example_}, "3", SIGINT, 0},
      {"the line after the save's rename", {"--quiet", "--save", save, "open", example_}, "1", SIGTERM, 0},
      {"the stop's own line", {"--quiet", "--save", save, "open", example_}, "stop", 0, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(save);
    RunOptions options = Options().Set("VEXAL_PROGRAM_FILL_STDERR", c.filledBefore);
    if (c.injected != 0) options.Set("VEXAL_HOST_SIGNAL_DURING_SAVE", std::to_string(c.injected));
    if (c.testSends != 0) options.StopWhenStreamFull(STDERR_FILENO);
    RunningProgram program(HostCommand(c.args), options);
    if (c.testSends != 0) {
      // Stopped at the write into the filled stream: the signal is there when it goes on.
      ASSERT_TRUE(program.WaitUntilStopped(240000)) << "the other writer filled the stream";
      program.Signal(c.testSends);
      program.Signal(SIGCONT);
    }
    // A bound against a run that never ends, not a measure: it ends within a moment.
    EXPECT_TRUE(program.WaitUntilEnded(240000)) << "the stop waited for the reader";
    const ProgramRun run = program.Finish();  // reads the pipe: a run that waited goes on now
    const int signal = c.testSends != 0 ? c.testSends : c.injected;
    std::string said = run.err;  // the other writer's bytes are zeros
    said.erase(std::remove(said.begin(), said.end(), '\0'), said.end());
    EXPECT_EQ(run.ShellStatus(), 128 + signal) << said;
    if (std::string(c.what) == "the line after the save's rename") {
      const HostRun load = Host({"--quiet", "--doc", save, "--outline"});
      EXPECT_EQ(load.exitCode, 0) << load.Text();
    }
    EXPECT_EQ(LeftBehind(folder_), std::vector<std::string>{});
  }
}

// A second stop signal while the first one's clean-up runs waits for it: "interrupted",
// no temporary, and the first signal's status. Before, a second Ctrl-C ended the run at
// once, often without "interrupted" and sometimes with the save's temporary left, and a
// SIGTERM with the Ctrl-C ended it with the SIGTERM's status.
TEST_F(HostSurroundings, ASecondStopSignalWaitsForTheFirstOnesCleanUp) {
  const std::string scene = Building("big.VEXAL", 60000, 0);
  const std::string big = Path("big.json");
  ASSERT_EQ(Host({"--quiet", "--save", big, "open", scene}).exitCode, 0);
  const std::string save = Path("d.json");
  // The signals come during the long save of a large document: while the run writes it,
  // the second a moment after the first, as two quick Ctrl-C or `timeout` send them; or
  // together while it is stopped there.
  // The run stops once the save's temporary is made, its writing about to begin.
  auto whileSaving = [&](RunningProgram& run) {
    ASSERT_TRUE(run.WaitUntilStopped(240000)) << "the save made its temporary";
    run.Signal(SIGCONT);
    run.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::microseconds(20));  // the second Ctrl-C a moment after
    run.Signal(SIGINT);
  };
  auto togetherAtTheSave = [&](RunningProgram& run) {
    ASSERT_TRUE(run.WaitUntilStopped(240000));
    run.Signal(SIGINT);
    run.Signal(SIGTERM);
    run.Signal(SIGCONT);
  };
  struct Case {
    const char* what;
    RunOptions options;
    std::function<void(RunningProgram&)> signals;
    int times;
  };
  const Case cases[] = {
      {"two SIGINTs back to back", Options().Set("VEXAL_TEST_STOP_AFTER_CREATE_IN", folder_.string()), whileSaving,
       8},
      {"SIGINT and SIGTERM at once", Options().Set("VEXAL_HOST_SIGNAL_DURING_SAVE", std::to_string(SIGSTOP)),
       togetherAtTheSave, 1},
  };
  for (const Case& c : cases) {
    for (int time = 0; time < c.times; ++time) {
      SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(time + 1));
      std::ofstream(save) << "earlier";
      RunningProgram program(HostCommand({"--quiet", "--doc", big, "--save", save}), c.options);
      c.signals(program);
      const ProgramRun run = program.Finish();
      EXPECT_EQ(run.ShellStatus(), 128 + SIGINT) << run.err;
      EXPECT_TRUE(Contains(run.err, "vexal-host: interrupted\n")) << run.err;
      EXPECT_EQ(Bytes(save), "earlier");
      EXPECT_EQ(LeftBehind(folder_), std::vector<std::string>{});
    }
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
  // The example's images, larger than both limits, are in the texture folder already, so
  // the import takes them as they are and writes none.
  fs::create_directories(Path("tex"));
  for (const char* image : {"brick.bmp", "oak.bmp"})
    fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "tex" / image, fs::path(Path("tex")) / image);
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

// Every failed write says the system's reason, worded by the host's one place for it, so
// that one error reads the same wherever it is met: a save or a dump into a folder on a
// read-only file system (not "permission denied", which sends root looking at the bits),
// a folder below a file ("no such file", as --doc says it), a texture on a full or
// read-only file system or past the file-size limit, the preferences and vexal-gen's
// scene past it, and a scene vexal-gen cannot create. The file systems are small tmpfs
// mounts in a namespace of the run's own; without the power to make them those rows are
// left out.
TEST_F(HostSurroundings, EveryFailedWriteSaysTheSystemsReason) {
  const bool canMount = ::geteuid() == 0 && RunProgram({"unshare", "-m", "true"}).exitStatus == 0;
  // The program, run in a mount namespace where a tmpfs with `options` is mounted at `at`.
  auto mounted = [](const std::string& at, const std::string& options) {
    return std::vector<std::string>{"unshare", "-m", "sh", "-c",
                                    "mount -t tmpfs -o " + options + " vexal-test " + at + " && exec \"$0\" \"$@\""};
  };
  const std::string bin = std::string(test_paths::BinDir()) + "/";
  std::ofstream(Path("afile")) << "mine";
  fs::create_directories(Path("ro"));
  fs::create_directories(Path("gen"));
  // A 2.10 scene whose one texture, of 64 KiB, its internal definitions use.
  scenewriter::Scene textured = house::HouseScene();
  textured.header.version = scenewriter::kVersion210;
  textured.lights.clear();
  textured.textures = {{"big", "big.bmp", std::vector<uint8_t>(64 << 10, 'B'), {}}};
  for (int k = 0; k < 2; ++k) {
    scenewriter::InternalShader d;
    d.hasTexture = true;
    d.textureName = "big.bmp";
    textured.internalShaders.push_back(d);
  }
  fs::create_directories(Path("textured/tex"));
  const std::string texturedScene = Path("textured/t.VEXAL");
  ASSERT_TRUE(scenewriter::WriteFile(textured, texturedScene));
  const std::string bigTexture = "Warning: texture file " + Path("textured/tex/big.bmp") + " not written: ";
  // A run whose last options, kept in the preferences, hold a texture folder of 8 KiB.
  const std::string longFolder = Script("folder.json", R"({"dialogs":[{"id":11000,"steps":[{"set":12205,"value":")" +
                                                           std::string(8 << 10, 'p') + R"("}]}]})");

  struct Row {
    const char* what;
    std::vector<std::string> command;   // the program and its arguments
    std::vector<std::string> launcher;  // what starts it
    RunOptions options;
    int status;
    std::string line;  // a whole line of standard output or error
  };
  std::vector<Row> rows = {
      {"a save below a file",
       HostCommand({"--save", Path("afile/sub/x.json"), "open", scene_}),
       {},
       Options(),
       2,
       "vexal-host: the document cannot be saved to " + Path("afile/sub/x.json") + ": its folder " + Path("afile/sub") +
           ": no such file"},
      {"a dump below a file",
       {bin + "vexal-inspect", scene_, "--json", Path("afile/sub/x.json")},
       {},
       {},
       2,
       "vexal-inspect: the dump cannot be written to " + Path("afile/sub/x.json") + ": its folder " +
           Path("afile/sub") + ": no such file"},
      {"a texture past the file-size limit",
       HostCommand({"open", texturedScene}),
       {},
       Options().FileSizeLimit(16 << 10),
       1,
       bigTexture + "writing it failed: file too large"},
      {"the preferences past the file-size limit",
       HostCommand({"--script", longFolder, "open", scene_}),
       {},
       Options().FileSizeLimit(4 << 10),
       0,
       "vexal-host: Warning: the preferences cannot be saved to " + Path("config/vexal-host/preferences.json") +
           ": file too large"},
      {"vexal-gen's scene past the file-size limit",
       {bin + "vexal-gen", Path("gen/g.VEXAL")},
       {},
       RunOptions().FileSizeLimit(16 << 10),
       1,
       "vexal-gen: " + Path("gen/g.VEXAL") + ": write failed: file too large"},
      // vexal-tables' trace into a full disk or past the limit. Before, "cannot write the
      // trace" with no reason.
      {"vexal-tables' trace into a full disk",
       {bin + "vexal-tables", "--trace", "1_12"},
       {"sh", "-c", "exec \"$0\" \"$@\" > /dev/full"},
       {},
       1,
       "vexal-tables: cannot write the trace: no space left on the device"},
      {"vexal-tables' trace past the file-size limit",
       {bin + "vexal-tables", "--trace", "1_12"},
       {"sh", "-c", "exec \"$0\" \"$@\" > " + Path("trace.txt")},
       RunOptions().FileSizeLimit(4 << 10),
       1,
       "vexal-tables: cannot write the trace: file too large"},
      // A preferences folder that cannot be made is named with what stands in its way.
      // Before, "there is no preferences folder".
      {"the preferences folder below a file",
       HostCommand({"open", scene_}),
       {},
       Options().Set("XDG_CONFIG_HOME", Path("afile")),
       0,
       "vexal-host: the preferences cannot be saved: the preferences folder " + Path("afile/vexal-host") +
           " cannot be made: " + Path("afile") + " is a file, not a folder"},
  };
  if (canMount) {
    const std::vector<Row> mountedRows = {
        {"a save into a read-only file system", HostCommand({"--save", Path("ro/x.json"), "open", scene_}),
         mounted(Path("ro"), "ro"), Options(), 2,
         "vexal-host: the document cannot be saved to " + Path("ro/x.json") + ": its folder " + Path("ro") +
             ": read-only file system"},
        {"a dump into a read-only file system",
         {bin + "vexal-inspect", scene_, "--json", Path("ro/x.json")},
         mounted(Path("ro"), "ro"),
         {},
         2,
         "vexal-inspect: the dump cannot be written to " + Path("ro/x.json") + ": its folder " + Path("ro") +
             ": read-only file system"},
        {"a texture on a full file system", HostCommand({"open", texturedScene}),
         mounted(Path("textured/tex"), "size=16k"), Options(), 1,
         bigTexture + "writing it failed: no space left on the device"},
        {"a texture on a read-only file system", HostCommand({"open", texturedScene}),
         mounted(Path("textured/tex"), "ro"), Options(), 1,
         bigTexture + "no new file can be created in its folder: read-only file system"},
        {"vexal-gen's scene where no file can be created",
         {bin + "vexal-gen", Path("gen/g.VEXAL")},
         mounted(Path("gen"), "nr_inodes=1"),
         {},
         1,
         "vexal-gen: " + Path("gen/g.VEXAL") + ": cannot be created: no space left on the device"},
    };
    rows.insert(rows.end(), mountedRows.begin(), mountedRows.end());
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> command = row.launcher;
    command.insert(command.end(), row.command.begin(), row.command.end());
    const ProgramRun run = RunProgram(command, row.options);
    EXPECT_EQ(run.exitStatus, row.status) << run.out << run.err;
    EXPECT_TRUE(Contains("\n" + run.out + run.err, "\n" + row.line + "\n")) << run.out << run.err;
    EXPECT_EQ(LeftBehind(folder_), std::vector<std::string>{});
  }
}

}  // namespace
