// What a user names and sets up around a run is kept: a path means the file it names, a
// stop signal set aside stays aside, and the texture folder an import makes is never a
// save path.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "EndToEndFixture.h"
#include "TestPaths.h"

namespace e2e {
namespace {

std::string Bin(const char* program) { return std::string(test_paths::BinDir()) + "/" + program; }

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
  // A generated scene, whose materials the plug-in's material library makes.
  ASSERT_EQ(RunProgram({Bin("vexal-gen"), "--polygons", "50", Path("a\\g.VEXAL")}).ShellStatus(), 0);
  struct Case {
    const char* reader;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"open", {Bin("vexal-host"), "--quiet", "open", "a\\b.VEXAL"}},
      {"merge", {Bin("vexal-host"), "--quiet", "merge", "a\\b.VEXAL"}},
      {"--doc", {Bin("vexal-host"), "--quiet", "--doc", "a\\d.json", "--outline"}},
      {"--script", {Bin("vexal-host"), "--quiet", "--script", "a\\s.json", "open", "a\\b.VEXAL"}},
      {"--plugins",
       {Bin("vexal-host"), "--quiet", "--plugins", "a\\plugins", "--save", "plugins.json", "open", "a\\g.VEXAL"}},
      {"vexal-inspect", {Bin("vexal-inspect"), "a\\b.VEXAL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    const ProgramRun run = RunProgram(c.argv, RunOptions().In(folder_.string()));
    EXPECT_EQ(run.ShellStatus(), 0) << run.out << run.err;
    EXPECT_EQ(run.OutLines().empty() ? "" : run.OutLines().back(), "result: 0") << run.err;
  }
  // The plug-in in the folder named finds its material library there too: the document
  // is the one the built plug-in folder makes.
  ASSERT_EQ(RunProgram({Bin("vexal-host"), "--quiet", "--save", "built.json", "open", "a\\g.VEXAL"},
                       RunOptions().In(folder_.string()))
                .ShellStatus(),
            0);
  EXPECT_FALSE(Bytes(Path("plugins.json")).empty());
  EXPECT_TRUE(Bytes(Path("plugins.json")) == Bytes(Path("built.json")));
}

// What the document holds below its root: the scene's objects, whatever its file is called.
json Below(const fs::path& document) {
  const json doc = ReadJson(document);
  return doc.is_object() && doc.contains("objects") && !doc["objects"].empty()
             ? doc["objects"][0].value("children", json())
             : json();
}

// Every path a user, a script, a dialog, the environment or the plug-in's folder gives
// keeps its own spelling through the host and the plug-in: a `\` is part of a name, and
// the decoy at the `/` spelling is never read, written or taken for it. Before, each of
// these split the name at `\` and read, wrote or judged the decoy.
TEST_F(EndToEnd, EveryPathAUserGivesKeepsItsSpelling) {
  // A generated scene: its materials go through the material library into a material file.
  const std::string scene = Path("generated.VEXAL");
  ASSERT_EQ(RunProgram({Bin("vexal-gen"), "--polygons", "50", scene}).ShellStatus(), 0);
  // Opened as the rows open theirs, by its name in its folder: the library's image shaders
  // name the images by the texture folder beside the scene as the scene's path reaches it.
  const std::string reference = Path("reference.json");
  ASSERT_EQ(RunProgram({Bin("vexal-host"), "--quiet", "--save", "reference.json", "open", "generated.VEXAL"},
                       RunOptions().In(folder_.string()))
                .ShellStatus(),
            0);
  const std::string cabin = (fs::path(test_paths::SourceDir()) / "examples" / "cabin-2.10.VEXAL").string();
  const std::string temporary = "vexal-host-" + std::to_string(::geteuid());
  const std::string library = "melange/VEXAL_melange_v22" + std::string(kLibrarySuffix);
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> setUp;                 // in the row's own folder
    std::vector<std::string> argv;                              // relative to the row's folder
    std::vector<std::pair<std::string, std::string>> settings;  // "./…": in the row's folder
    int status;
    std::function<void(const fs::path&, const ProgramRun&)> check;
  };
  const auto decoyScene = [&](const fs::path& f) {
    fs::create_directories(f / "a");
    fs::copy_file(cabin, f / "a/b.VEXAL");
  };
  const auto sameScene = [&](const fs::path& document) { EXPECT_TRUE(Below(document) == Below(reference)); };
  // The same objects and the same materials: the material library was loaded and used.
  const auto sameImport = [&](const fs::path& document) {
    sameScene(document);
    EXPECT_TRUE(ReadJson(document).value("materials", json()) == ReadJson(reference).value("materials", json()));
  };
  const auto decoyKept = [&](const fs::path& f) { EXPECT_EQ(Bytes((f / "a/b.VEXAL").string()), Bytes(cabin)); };
  const auto empty = [](const fs::path& folder) {
    EXPECT_TRUE(fs::is_directory(folder) && fs::is_empty(folder)) << folder;
  };
  const Row rows[] = {
      {"a file dialog's answer",
       [&](const fs::path& f) {
         decoyScene(f);
         fs::copy_file(scene, f / "a\\b.VEXAL");
         std::ofstream(f / "files.json") << R"({"files":["a\\b.VEXAL"]})";
       },
       {Bin("vexal-host"), "--quiet", "--script", "files.json", "--save", "d.json", "command", "1027288"},
       {},
       0,
       [&](const fs::path& f, const ProgramRun&) {
         sameScene(f / "d.json");
         decoyKept(f);
       }},
      {"a file dialog's answer that is not there",
       [&](const fs::path& f) {
         decoyScene(f);
         std::ofstream(f / "files.json") << R"({"files":["a\\b.VEXAL"]})";
       },
       {Bin("vexal-host"), "--quiet", "--script", "files.json", "command", "1027288"},
       {},
       1,
       [&](const fs::path& f, const ProgramRun& run) {
         EXPECT_TRUE(Contains(run.err,
                              "the file a\\b.VEXAL that the script gave the file dialog \"Open VEXAL scene "
                              "file\" cannot be opened: no such file; a '\\' is part of a name here; folders are "
                              "separated by '/'\n"))
             << run.err;
         decoyKept(f);
       }},
      {"--plugins",
       [&](const fs::path& f) {
         fs::create_directories(f / "p\\l");
         fs::copy(test_paths::PluginDir(), f / "p\\l" / fs::path(test_paths::PluginDir()).filename(), fs::copy_options::recursive);
         // The decoy's library is one that no loader takes: read, it would leave the
         // import with the internal materials.
         const fs::path decoy = f / "p/l" / fs::path(test_paths::PluginDir()).filename() / library;
         fs::create_directories(decoy.parent_path());
         std::ofstream(decoy) << "not a library";
       },
       {Bin("vexal-host"), "--plugins", "p\\l", "--save", "d.json", "open", "scene.VEXAL"},
       {},
       0,
       [&](const fs::path& f, const ProgramRun& run) {
         EXPECT_TRUE(Contains(
             run.out, "Dll path: p\\l/" + fs::path(test_paths::PluginDir()).filename().string() + "/" + library + "\n"))
             << run.out;
         EXPECT_FALSE(Contains(run.out, "Error: Dll")) << run.out;
         sameImport(f / "d.json");
         EXPECT_EQ(Bytes((f / "p/l" / fs::path(test_paths::PluginDir()).filename() / library).string()), "not a library");
       }},
      {"a scene named a\\b.VEXAL",
       [&](const fs::path& f) {
         decoyScene(f);
         fs::copy_file(scene, f / "a\\b.VEXAL");
         fs::create_directories(f / "tmp");
       },
       {Bin("vexal-host"), "--quiet", "--save", "d.json", "open", "a\\b.VEXAL"},
       {{"TMPDIR", "./tmp"}},
       0,
       [&](const fs::path& f, const ProgramRun&) {
         sameScene(f / "d.json");
         decoyKept(f);
         const fs::path folder = f / "tmp" / temporary / "VexalTempFolder";
         EXPECT_TRUE(fs::is_regular_file(folder / "a\\b_Vexal_Materials_v22.c4d"));
         for (const auto& entry : fs::directory_iterator(folder))
           EXPECT_NE(entry.path().filename().string().rfind("Vexal-", 0), 0u) << entry.path();
       }},
      {"--save beside the script the run reads",
       [&](const fs::path& f) {
         fs::create_directories(f / "sub");
         std::ofstream(f / "sub/s.json") << "{}";
       },
       {Bin("vexal-host"), "--quiet", "--script", "sub/s.json", "--save", "sub\\s.json", "open", "scene.VEXAL"},
       {},
       0,
       [&](const fs::path& f, const ProgramRun&) {
         sameScene(f / "sub\\s.json");
         EXPECT_EQ(Bytes((f / "sub/s.json").string()), "{}");
       }},
      {"vexal-gen's PLY onto a text file",
       [&](const fs::path& f) {
         fs::create_directories(f / "sub");
         fs::copy_file(reference, f / "sub/p.ply");
         std::ofstream(f / "sub\\p.ply") << "notes\n";
       },
       {Bin("vexal-gen"), "--polygons", "10", "--ply", "sub\\p.ply", "g.VEXAL"},
       {},
       2,
       [&](const fs::path& f, const ProgramRun& run) {
         EXPECT_FALSE(Contains(run.err, "a document")) << run.err;
         EXPECT_EQ(Bytes((f / "sub\\p.ply").string()), "notes\n");
         EXPECT_EQ(Bytes((f / "sub/p.ply").string()), Bytes(reference));
       }},
      {"XDG_CONFIG_HOME",
       [&](const fs::path& f) { fs::create_directories(f / "x/cfg"); },
       {Bin("vexal-host"), "--quiet", "open", "scene.VEXAL"},
       {{"XDG_CONFIG_HOME", "./x\\cfg"}},
       0,
       [&](const fs::path& f, const ProgramRun& run) {
         EXPECT_FALSE(Contains(run.err, "Warning")) << run.err;
         EXPECT_TRUE(fs::is_regular_file(f / "x\\cfg/vexal-host/preferences.json"));
         empty(f / "x/cfg");
       }},
      {"TMPDIR",
       [&](const fs::path& f) {
         fs::create_directories(f / "t/mp");
         fs::create_directories(f / "t\\mp");
       },
       {Bin("vexal-host"), "--quiet", "--save", "d.json", "open", "scene.VEXAL"},
       {{"TMPDIR", "./t\\mp"}},
       0,
       [&](const fs::path& f, const ProgramRun&) {
         sameImport(f / "d.json");
         EXPECT_TRUE(fs::is_directory(f / "t\\mp" / temporary / "VexalTempFolder"));
         empty(f / "t/mp");
       }},
      {"VEXAL_UPDATE_CA_FILE",
       [&](const fs::path& f) {
         fs::create_directories(f / "c");
         std::ofstream(f / "c/a.pem") << "no certificate\n";
       },
       {Bin("vexal-host"), "--quiet", "command", "1028635"},
       {{"VEXAL_UPDATE_CA_FILE", "./c\\a.pem"}, {"VEXAL_UPDATE_SERVER", "127.0.0.1:9"}},
       1,
       [&](const fs::path& f, const ProgramRun& run) {
         // The update check's reason is a console line, on standard output.
         EXPECT_TRUE(Contains(run.out, "update check failed: the certificate file " + (f / "c\\a.pem").string() +
                                           " cannot be read: no such file; a '\\' is part of a name here; "
                                           "folders are separated by '/'\n"))
             << run.out;
         EXPECT_EQ(Bytes((f / "c/a.pem").string()), "no certificate\n");
       }},
      {"the options dialog's texture folder",
       [&](const fs::path& f) {
         fs::create_directories(f / "t/x");
         fs::copy_file(cabin, f / "cabin.VEXAL");
         std::ofstream(f / "tex.json") << R"({"dialogs":[{"id":11000,"steps":[{"set":12205,"value":)" +
                                              json((f / "t\\x").string()).dump() + "}]}]}";
       },
       {Bin("vexal-host"), "--quiet", "--script", "tex.json", "open", "cabin.VEXAL"},
       {},
       0,
       [&](const fs::path& f, const ProgramRun&) {
         EXPECT_TRUE(fs::is_regular_file(f / "t\\x/brick.bmp"));
         empty(f / "t/x");
       }},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path f = folder_ / ("row" + std::to_string(++number));
    fs::create_directories(f);
    fs::copy_file(scene, f / "scene.VEXAL");
    row.setUp(f);
    RunOptions options = RunOptions().In(f.string());
    for (const auto& [name, value] : row.settings)
      options.Set(name, value.rfind("./", 0) == 0 ? (f / value.substr(2)).string() : value);
    const ProgramRun run = RunProgram(row.argv, options);
    EXPECT_EQ(run.ShellStatus(), row.status) << run.out << run.err;
    row.check(f, run);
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
      ASSERT_TRUE(program.WaitUntilStopped(240000)) << "the run stops itself at its save";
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
