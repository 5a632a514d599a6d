// vexal-host as a user runs it: the plug-in folder loaded and started, one action,
// the console on standard output and the result line last; under a ladder of memory
// limits it ends with its result or a refusal, never by a signal.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "BuildingGenerator.h"
#include "EndToEndFixture.h"
#include "TestPaths.h"

namespace {

using namespace e2e;

class HostProgramTest : public EndToEnd {
 protected:
  // The host with the built plug-in folder named, as a user names it.
  HostRun HostWithPlugins(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"--plugins", std::string(test_paths::PluginDir()) + "/.."};
    all.insert(all.end(), args.begin(), args.end());
    return Host(all);
  }
  std::string Write(const std::string& name, const std::string& content) {
    const fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
};

TEST_F(HostProgramTest, ACommandRunsAfterTheStartAndTheResultLineComesLast) {
  const std::string saved = (folder_ / "out.json").string();
  const HostRun run = HostWithPlugins({"--save", saved, "command", "1027293"});
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> expected = {"! =====================================",
                                             "! Vexal importer for Cinema4D v2.62",
                                             "!",
                                             "! https://www.vexal.example/",
                                             "! =====================================",
                                             "! Vexal use enhanced menus",
                                             "! -------------------------------------",
                                             "result: 0"};
  EXPECT_EQ(run.out, expected);
  EXPECT_TRUE(fs::exists(saved));

  const HostRun quiet = HostWithPlugins({"--quiet", "command", "1027293"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, std::vector<std::string>{"result: 0"});
}

TEST_F(HostProgramTest, WhatTheHostCannotDoEndsWithItsFileErrorAndStatusOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string last;
    int status;
  };
  const std::vector<Case> cases = {
      {{"command", "4711"}, "", 2},  // a bad call: no such command
      {{"open", Write("notes.txt", "VXALBIN")}, "result: -6", 1},
      {{"merge", (folder_ / "missing.VEXAL").string()}, "result: -1", 1},
      {{"--quiet"}, "", 2},
      {{"--doc", Write("broken.json", "{"), "command", "1027293"}, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const HostRun run = HostWithPlugins(c.arguments);
    EXPECT_EQ(run.exitCode, c.status);
    if (!c.last.empty()) {
      ASSERT_FALSE(run.out.empty());
      EXPECT_EQ(run.out.back(), c.last);
    }
  }
}

// The file menu's open reaches the import through the scene loader: a file with the
// suffix but without the magic stops with the import's own code, shown to the user.
TEST_F(HostProgramTest, OpeningAFileThatIsNoSceneShowsTheImportsCode) {
  const HostRun run = HostWithPlugins({"--quiet", "open", Write("fake.VEXAL", "not a scene")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, std::vector<std::string>{"result: 10008"});
}

// A saved document loads and saves again to the same bytes: each example imported and
// saved, then loaded with --doc and saved again.
TEST_F(HostProgramTest, ASavedDocumentLoadsAndSavesToTheSameBytes) {
  for (const auto& entry : fs::directory_iterator(fs::path(test_paths::SourceDir()) / "examples")) {
    if (entry.path().extension() != ".VEXAL") continue;
    SCOPED_TRACE(entry.path().filename().string());
    // The import writes textures beside the scene, so it runs on a copy.
    const fs::path scene = folder_ / entry.path().filename();
    fs::copy_file(entry.path(), scene, fs::copy_options::overwrite_existing);
    const std::string first = (folder_ / "first.json").string();
    const std::string second = (folder_ / "second.json").string();
    ASSERT_EQ(HostWithPlugins({"--quiet", "--save", first, "open", scene.string()}).exitCode, 0);
    ASSERT_EQ(HostWithPlugins({"--quiet", "--doc", first, "--save", second, "command", "1027293"}).exitCode, 0);
    std::stringstream a, b;
    a << std::ifstream(first, std::ios::binary).rdbuf();
    b << std::ifstream(second, std::ios::binary).rdbuf();
    EXPECT_GT(a.str().size(), 1000u);
    EXPECT_TRUE(a.str() == b.str());
  }
}

// A document of some MB: one polygon object with its quads and a UVW tag.
std::string GeneratedDocument(int32_t points) {
  std::string text =
      R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "name": "mesh", "points": [)";
  for (int32_t i = 0; i < points; ++i)
    text += (i ? ", [" : "[") + std::to_string(i * 0.25) + ", " + std::to_string(i % 97) + ".5, -3.125]";
  text += R"(], "polygons": [)";
  for (int32_t i = 0; i < points; ++i)
    text += (i ? ", [" : "[") + std::to_string(i) + ", " + std::to_string((i + 1) % points) + ", " +
            std::to_string((i + 2) % points) + ", " + std::to_string((i + 3) % points) + "]";
  text += R"(], "tags": [{"type": 5671, "entries": [)";
  for (int32_t i = 0; i < points; ++i) {
    text += i ? ", [" : "[";
    for (int k = 0; k < 12; ++k) text += (k ? ", " : "") + std::to_string(0.001 * (i % 1000) + k);
    text += "]";
  }
  return text + "]}]}]}\n";
}

// Loading a document fails cleanly at any address-space limit the program starts
// under: "cannot be loaded" and status 2, or the document is loaded (and the command
// that follows is not there: status 1), never a signal. The limits run from just above
// what the program needs to start to well past what the document needs.
TEST_F(HostProgramTest, ADocumentLoadsOrIsRefusedCleanlyAtAnyMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  const std::string doc = Write("large.json", GeneratedDocument(100000));
  const fs::path empty = folder_ / "no-plugins";
  fs::create_directories(empty);
  int refused = 0;
  int loaded = 0;
  for (const int64_t megabytes : {40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 256, 384, 768}) {
    SCOPED_TRACE(megabytes);
    const HostRun run = HostWithin(megabytes, {"--quiet", "--plugins", empty.string(), "--doc", doc, "command", "0"});
    ASSERT_EQ(run.signal, 0) << run.err;
    // Loaded, the document meets no plug-in module: a bad call too, said before the action.
    EXPECT_EQ(run.exitCode, 2) << run.err;
    if (run.err.find("vexal-host: the document " + doc + " cannot be loaded: ") != std::string::npos) {
      ++refused;
    } else {
      ++loaded;
      EXPECT_NE(run.err.find("no plug-in module in --plugins " + empty.string()), std::string::npos) << run.err;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

// Hostile documents under the limits where the host has room for little more than
// itself: the tree they leave is freed without recursion and nothing allocates while
// a failed allocation unwinds, so each is refused ("cannot be loaded", status 2) or
// loads (the command that follows is not there: status 1), never ends by a signal.
TEST_F(HostProgramTest, HostileDocumentsLoadOrAreRefusedCleanlyUnderTightMemoryLimits) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  auto repeat = [](const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
  };
  const std::string head = R"({"format": "vexal-document", "version": 1, "objects": [)";
  std::string members;
  for (int i = 0; i < 20000; ++i)
    members += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": [[" + repeat("1, ", 99) + "1]]";
  const std::string documents[] = {
      repeat("[", 3199) + repeat("]", 3199),
      repeat(R"({"a": )", 3198) + "{}" + repeat("}", 3198),
      head + R"({"type": 5140, "name": "x", "data": )" + repeat("[", 3190) + repeat("]", 3190) + "}]}",
      head + repeat(R"({"type": 5140, "name": "n", "children": [)", 300) + repeat("]}", 300) + "]}",
      // Members that each hold an array of arrays, moved as the object grows.
      "{" + members + "}",
  };
  const fs::path empty = folder_ / "no-plugins";
  fs::create_directories(empty);
  for (size_t d = 0; d < std::size(documents); ++d) {
    const std::string doc = Write("hostile.json", documents[d]);
    for (const int64_t megabytes : {28, 30, 32, 34, 36, 38, 42, 44, 48, 60}) {
      SCOPED_TRACE(testing::Message() << "document " << d << " within " << megabytes << " MB");
      const HostRun run = HostWithin(megabytes, {"--quiet", "--plugins", empty.string(), "--doc", doc, "command", "0"});
      ASSERT_EQ(run.signal, 0) << run.Text();
      // Loaded, the document meets no plug-in module: a bad call too.
      if (run.exitCode == 2)
        EXPECT_TRUE(run.err.find("vexal-host: the document " + doc + " cannot be loaded: ") != std::string::npos ||
                    run.err.find("no plug-in module in --plugins " + empty.string()) != std::string::npos)
            << run.Text();
      else
        EXPECT_EQ(run.exitCode, 1) << run.Text();
    }
  }
}

// A plug-in module that cannot be loaded for lack of memory is named with the reason,
// never reported as a folder without any module.
TEST_F(HostProgramTest, AModuleThatDoesNotFitInMemorySaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  const std::string plugins = fs::path(test_paths::PluginDir()).parent_path().string();
  const std::string module =
      std::string(test_paths::PluginDir()) + "/" + fs::path(test_paths::PluginDir()).filename().string() + ".so";
  int refused = 0;
  int loaded = 0;
  for (const int64_t megabytes : {32, 64, 512}) {
    SCOPED_TRACE(testing::Message() << megabytes << " MB");
    const HostRun run = HostWithin(megabytes, {"--quiet", "--plugins", plugins, "command", "1027293"});
    ASSERT_EQ(run.signal, 0) << run.Text();
    EXPECT_EQ(run.err.find("no plug-in module in"), std::string::npos) << run.Text();
    if (run.exitCode == 0) {
      ++loaded;
      continue;
    }
    ++refused;
    EXPECT_NE(run.err.find("vexal-host: the plug-in module " + module + " cannot be loaded: out of memory\n"),
              std::string::npos)
        << run.Text();
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

// Below what the host's heap needs to set itself up, the host still ends with its
// out-of-memory result and never by a signal (its heap ends the process by one when its
// first mappings fail half-way). Lower still, the system's loader refuses the program.
TEST_F(HostProgramTest, AHostWithoutRoomToStartSaysItIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  const std::string plugins = fs::path(test_paths::PluginDir()).parent_path().string();
  for (const int64_t megabytes : {16, 18, 20, 22, 24}) {
    SCOPED_TRACE(testing::Message() << megabytes << " MB");
    const HostRun run = HostWithin(megabytes, {"--quiet", "--plugins", plugins, "command", "1027293"});
    ASSERT_EQ(run.signal, 0) << run.Text();
    if (run.exitCode == 127) continue;  // the system's loader could not map the program's libraries
    ASSERT_FALSE(run.out.empty()) << run.Text();
    EXPECT_EQ(run.out.back().rfind("result: ", 0), 0u) << run.Text();
    EXPECT_EQ(run.exitCode, 1) << run.Text();
  }
}

// A large import under a ladder of address-space limits, from one that the import
// cannot meet to one it fits in: every run ends with its result line (a code when
// memory ran out), never by a signal with the console lost.
TEST_F(HostProgramTest, ALargeImportEndsWithAResultLineAtAnyMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  scenewriter::BuildingOptions options;
  options.polygons = 400000;
  const std::string scene = (folder_ / "large.VEXAL").string();
  ASSERT_TRUE(scenewriter::BuildingGenerator(options).WriteFile(scene));
  const std::string plugins = fs::path(test_paths::PluginDir()).parent_path().string();
  int failed = 0;
  int imported = 0;
  for (const int64_t megabytes : {160, 240, 300, 400, 2048}) {
    SCOPED_TRACE(testing::Message() << megabytes << " MB");
    const HostRun run = HostWithin(megabytes, {"--quiet", "--plugins", plugins, "open", scene});
    ASSERT_EQ(run.signal, 0) << run.Text();
    ASSERT_FALSE(run.out.empty()) << run.Text();
    const std::string& last = run.out.back();
    ASSERT_EQ(last.rfind("result: ", 0), 0u) << run.Text();
    if (last == "result: 0") {
      ++imported;
      EXPECT_EQ(run.exitCode, 0) << run.Text();
    } else {
      ++failed;
      EXPECT_EQ(run.exitCode, 1) << run.Text();
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(imported, 0);
}

// The example with engine materials, imported and saved under each limit from one where
// the plug-in cannot even be loaded to the first the whole run fits in. Between them memory
// runs out somewhere along the run, among others at the first allocation of the scene
// loader's thread and in the loader on that thread. Each run ends with its result line,
// never by a signal. Where those limits lie depends on the machine's cores (the host's
// workers, each with its stack and heap): about 50 MB on one core, 60 MB on two, 110 MB
// on eight, so the ladder rises from below all of them until a run fits. Before, it began
// at 80 MB, where every run on two cores fitted.
TEST_F(HostProgramTest, AnExampleOpenAndSaveEndsWithAResultLineAtEveryTightMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  const std::string plugins = fs::path(test_paths::PluginDir()).parent_path().string();
  const std::string scene = (fs::path(test_paths::SourceDir()) / "examples" / "house-shader-trees.VEXAL").string();
  const std::string saved = (folder_ / "saved.json").string();
  int failed = 0;
  int imported = 0;
  for (int64_t megabytes = 24; megabytes <= 1024 && imported == 0; ++megabytes) {
    SCOPED_TRACE(testing::Message() << megabytes << " MB");
    fs::remove(saved);
    const HostRun run = HostWithin(megabytes, {"--quiet", "--plugins", plugins, "--save", saved, "open", scene});
    ASSERT_EQ(run.signal, 0) << run.Text();
    ASSERT_FALSE(run.out.empty()) << run.Text();
    ASSERT_EQ(run.Result().rfind("result: ", 0), 0u) << run.Text();
    if (run.Result() == "result: 0") {
      ++imported;
      EXPECT_EQ(run.exitCode, 0) << run.Text();
      EXPECT_TRUE(fs::is_regular_file(saved)) << run.Text();
    } else {
      ++failed;
      EXPECT_EQ(run.exitCode, 1) << run.Text();
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(imported, 0);
}

TEST_F(HostProgramTest, HelpNamesTheActions) {
  const HostRun run = HostWithPlugins({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out[0].rfind("usage: vexal-host", 0), 0u);
}

}  // namespace
