// The command lines of vexal-gen, vexal-inspect and vexal-tables as a user types them:
// --help is answered with the usage and status 0, a bad call names what is wrong with it
// (status 2), and a file that cannot be inspected says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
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

class ToolCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vexal_tools_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Runs bin/`program` with the arguments; "{dir}" in one stands for the test's folder.
  ProgramRun Run(const std::string& program, const std::vector<std::string>& args,
                 const RunOptions& options = RunOptions()) const {
    std::vector<std::string> command = {std::string(test_paths::BinDir()) + "/" + program};
    for (std::string a : args) {
      if (const size_t at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, folder_.string());
      command.push_back(a);
    }
    return RunProgram(command, options);
  }

  fs::path folder_;
};

TEST_F(ToolCommandLine, HelpIsTheUsageOnStandardOutputAndSucceeds) {
  for (const std::string program : {"vexal-gen", "vexal-inspect", "vexal-tables"}) {
    for (const std::string help : {"--help", "-h"}) {
      const ProgramRun run = Run(program, {help});
      EXPECT_EQ(run.exitStatus, 0) << program << " " << help << "\n" << run.err;
      EXPECT_EQ(run.out.rfind("usage: " + program + " ", 0), 0u) << program << " " << help << "\n" << run.out;
      EXPECT_EQ(run.err, "") << program << " " << help;
    }
  }
  // Each option of vexal-inspect is explained on a line of its own, not only listed in
  // the usage. Before, the help was the usage and one paragraph.
  const ProgramRun inspect = Run("vexal-inspect", {"--help"});
  for (const std::string option : {"--json OUT", "--full", "--scale S", "--uv-scale S"})
    EXPECT_NE(inspect.out.find("\n  " + option + "  "), std::string::npos) << option << "\n" << inspect.out;
}

TEST_F(ToolCommandLine, ABadCallNamesTheWrongArgument) {
  // A word of 100,000 characters, and how a refusal shows it: its first 200 and "…".
  const std::string kLong(100000, 'w');
  const std::string kCut = "\u2026";
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string says;  // the first line of standard error, the usage follows it
  };
  const Case cases[] = {
      {"vexal-gen",
       {"--polygons", "-5", "{dir}/out.VEXAL"},
       "vexal-gen: --polygons takes a whole number from 1 to 200000000, not \"-5\""},
      {"vexal-gen",
       {"--polygons", "abc", "{dir}/out.VEXAL"},
       "vexal-gen: --polygons takes a whole number from 1 to 200000000, not \"abc\""},
      {"vexal-gen",
       {"--stories", "12x", "{dir}/out.VEXAL"},
       "vexal-gen: --stories takes a whole number from 1 to 1000, not \"12x\""},
      {"vexal-gen",
       {"--seed", "99999999999999999999", "{dir}/out.VEXAL"},
       "vexal-gen: --seed takes a whole number from 0 to 9223372036854775807, not \"99999999999999999999\""},
      {"vexal-gen", {"--bogus", "{dir}/out.VEXAL"}, "vexal-gen: unknown option --bogus"},
      {"vexal-gen", {"--version", "3.0", "{dir}/out.VEXAL"}, "vexal-gen: unknown version \"3.0\""},
      {"vexal-gen", {"{dir}/out.VEXAL", "--polygons"}, "vexal-gen: --polygons needs a value"},
      {"vexal-gen", {"a.VEXAL", "b.VEXAL"}, "vexal-gen: one output file only, not both a.VEXAL and b.VEXAL"},
      {"vexal-gen", {}, "vexal-gen: no output file given"},
      {"vexal-inspect", {"x.VEXAL", "--scale", "big"}, "vexal-inspect: --scale takes a number, not \"big\""},
      {"vexal-inspect", {"x.VEXAL", "--json"}, "vexal-inspect: --json needs a value"},
      {"vexal-inspect", {"x.VEXAL", "--json", ""}, "vexal-inspect: --json needs a value"},
      {"vexal-inspect", {"-q", "x.VEXAL"}, "vexal-inspect: unknown option -q"},
      {"vexal-inspect", {"x.VEXAL", "y.VEXAL"}, "vexal-inspect: one file only, not both x.VEXAL and y.VEXAL"},
      {"vexal-inspect", {}, "vexal-inspect: no file given"},
      // One option, one value; a scale the import would not take.
      {"vexal-inspect", {"x.VEXAL", "--json", "a.json", "--json", "b.json"}, "vexal-inspect: --json given twice"},
      {"vexal-inspect", {"x.VEXAL", "--json", "--full"}, "vexal-inspect: --json needs a value, not the option --full"},
      {"vexal-inspect",
       {"x.VEXAL", "--scale", "nan"},
       "vexal-inspect: --scale takes a number from 0.0001 to 1000, not \"nan\""},
      {"vexal-inspect",
       {"x.VEXAL", "--scale", "0"},
       "vexal-inspect: --scale takes a number from 0.0001 to 1000, not \"0\""},
      {"vexal-inspect",
       {"x.VEXAL", "--scale", "-1"},
       "vexal-inspect: --scale takes a number from 0.0001 to 1000, not \"-1\""},
      {"vexal-inspect",
       {"x.VEXAL", "--uv-scale", "1e308"},
       "vexal-inspect: --uv-scale takes a number from 0.001 to 10000, not \"1e308\""},
      {"vexal-tables", {"--dump", "1_12"}, "vexal-tables: unknown option --dump"},
      {"vexal-tables", {"1_12"}, "vexal-tables: unexpected argument 1_12"},
      {"vexal-tables", {"--trace"}, "vexal-tables: --trace needs a label"},
      {"vexal-tables", {"--trace", "1_12", "1_10"}, "vexal-tables: one label only, not also 1_10"},
      // The four read their calls by one set of rules. Before, vexal-gen took an option or
      // an empty word as the PLY's name and the last of two --polygons, the tools took
      // " 7" and "+5" as numbers, vexal-tables judged an empty label as no version (status
      // 1), vexal-host took "--" and "-" as save paths and "+1027288" as a command, every
      // program answered `--help extra` with the help, and `vexal-host ""` named nothing.
      {"vexal-gen", {"--ply", "--float", "{dir}/out.VEXAL"}, "vexal-gen: --ply needs a value, not the option --float"},
      {"vexal-gen", {"--ply", "", "{dir}/out.VEXAL"}, "vexal-gen: --ply needs a value"},
      {"vexal-gen", {"--polygons", "100", "--polygons", "200", "{dir}/out.VEXAL"}, "vexal-gen: --polygons given twice"},
      {"vexal-gen", {"--float", "--float", "{dir}/out.VEXAL"}, "vexal-gen: --float given twice"},
      {"vexal-gen",
       {"--stories", " 7", "{dir}/out.VEXAL"},
       "vexal-gen: --stories takes a whole number from 1 to 1000, not \" 7\""},
      {"vexal-gen",
       {"--seed", "+5", "{dir}/out.VEXAL"},
       "vexal-gen: --seed takes a whole number from 0 to 9223372036854775807, not \"+5\""},
      {"vexal-gen", {"--help", "extra"}, "vexal-gen: unexpected argument extra after --help"},
      {"vexal-gen", {"-", "{dir}/out.VEXAL"}, "vexal-gen: unknown option -"},
      // The images' width: within the table's range, and a power of two.
      {"vexal-gen",
       {"--image-width", "1024", "{dir}/out.VEXAL"},
       "vexal-gen: --image-width takes a whole number from 8 to 512, not \"1024\""},
      {"vexal-gen",
       {"--image-width", "100", "{dir}/out.VEXAL"},
       "vexal-gen: --image-width takes a power of two from 8 to 512, not \"100\""},
      {"vexal-inspect",
       {"x.VEXAL", "--scale", "+1"},
       "vexal-inspect: --scale takes a number from 0.0001 to 1000, not \"+1\""},
      {"vexal-inspect",
       {"x.VEXAL", "--uv-scale", "0x10"},
       "vexal-inspect: --uv-scale takes a number from 0.001 to 10000, not \"0x10\""},
      {"vexal-inspect", {"x.VEXAL", "--full", "--full"}, "vexal-inspect: --full given twice"},
      {"vexal-inspect", {"-h", "x.VEXAL"}, "vexal-inspect: unexpected argument x.VEXAL after --help"},
      {"vexal-inspect", {"x.VEXAL", ""}, "vexal-inspect: one file only, not both x.VEXAL and \"\""},
      {"vexal-tables", {"--trace", ""}, "vexal-tables: --trace needs a label"},
      {"vexal-tables", {"--trace", "--help"}, "vexal-tables: --trace needs a label, not the option --help"},
      {"vexal-tables", {"--trace", "1_12", "--trace", "1_10"}, "vexal-tables: --trace given twice"},
      {"vexal-tables", {"--help", "extra"}, "vexal-tables: unexpected argument extra after --help"},
      {"vexal-host", {"--save", "--", "open", "x.VEXAL"}, "vexal-host: --save needs a value, not the option --"},
      {"vexal-host", {"--save", "-", "open", "x.VEXAL"}, "vexal-host: --save needs a value, not the option -"},
      {"vexal-host", {"--quiet", "--quiet", "open", "x.VEXAL"}, "vexal-host: --quiet given twice"},
      {"vexal-host", {"--help", "extra"}, "vexal-host: unexpected argument extra after --help"},
      {"vexal-host", {""}, "vexal-host: unexpected argument \"\""},
      {"vexal-host",
       {"--quiet", "command", "+1027288"},
       "vexal-host: no command +1027288 is registered; the registered ones are 1027288 ("},
      {"vexal-host",
       {"--quiet", "command", " 1027288"},
       "vexal-host: no command  1027288 is registered; the registered ones are 1027288 ("},
      // An empty operand is refused as an empty value is; vexal-host keeps its words. Before,
      // vexal-gen and vexal-inspect took it as a file name ("vexal-gen: : cannot be
      // created", status 1).
      {"vexal-gen", {""}, "vexal-gen: no output file given"},
      {"vexal-gen", {"--ply", "{dir}/p.ply", ""}, "vexal-gen: no output file given"},
      {"vexal-inspect", {""}, "vexal-inspect: no file given"},
      {"vexal-inspect", {"--", ""}, "vexal-inspect: no file given"},
      {"vexal-host", {"merge", ""}, "vexal-host: merge needs a FILE"},
      // A fixture is written as it is: an option that shapes a building is refused with it,
      // before or after it, also at its default value. Before, each was taken and ignored.
      {"vexal-gen",
       {"--fixture", "walls", "--ply", "{dir}/p.ply", "{dir}/out.VEXAL"},
       "vexal-gen: a fixture is written without a PLY"},
      {"vexal-gen",
       {"--fixture", "walls", "--polygons", "1000", "{dir}/out.VEXAL"},
       "vexal-gen: a fixture is written without --polygons"},
      {"vexal-gen",
       {"--image-width", "512", "--fixture", "walls", "{dir}/out.VEXAL"},
       "vexal-gen: a fixture is written without --image-width"},
      {"vexal-gen",
       {"--fixture", "walls", "--version", "2.50", "{dir}/out.VEXAL"},
       "vexal-gen: a fixture is written without --version"},
      {"vexal-gen",
       {"--double", "--fixture", "walls", "{dir}/out.VEXAL"},
       "vexal-gen: a fixture is written without --double"},
      {"vexal-gen",
       {"--fixture", "walls", "--shader-trees", "--seed", "1", "{dir}/out.VEXAL"},
       "vexal-gen: a fixture is written without --shader-trees"},
      // The habits of other exporters: a word of their own, a number in range, once.
      {"vexal-gen",
       {"--lights", "moon", "{dir}/out.VEXAL"},
       "vexal-gen: --lights takes sun, lamps, spots or none, not \"moon\""},
      {"vexal-gen",
       {"--lights", "Sun", "{dir}/out.VEXAL"},
       "vexal-gen: --lights takes sun, lamps, spots or none, not \"Sun\""},
      {"vexal-gen", {"--lights", "", "{dir}/out.VEXAL"}, "vexal-gen: --lights needs a value"},
      {"vexal-gen",
       {"--lights", "--own-corners", "{dir}/out.VEXAL"},
       "vexal-gen: --lights needs a value, not the option --own-corners"},
      {"vexal-gen",
       {"--lights", "lamps", "--lights", "spots", "{dir}/out.VEXAL"},
       "vexal-gen: --lights given twice"},
      {"vexal-gen",
       {"--own-corners", "--own-corners", "{dir}/out.VEXAL"},
       "vexal-gen: --own-corners given twice"},
      {"vexal-gen",
       {"--buildings", "0", "{dir}/out.VEXAL"},
       "vexal-gen: --buildings takes a whole number from 1 to 64, not \"0\""},
      {"vexal-gen",
       {"--buildings", "65", "{dir}/out.VEXAL"},
       "vexal-gen: --buildings takes a whole number from 1 to 64, not \"65\""},
      {"vexal-gen",
       {"--buildings", "2.5", "{dir}/out.VEXAL"},
       "vexal-gen: --buildings takes a whole number from 1 to 64, not \"2.5\""},
      {"vexal-gen",
       {"--stories", "0", "{dir}/out.VEXAL"},
       "vexal-gen: --stories takes a whole number from 1 to 1000, not \"0\""},
      {"vexal-gen",
       {"--fixture", "walls", "--basement", "{dir}/out.VEXAL"},
       "vexal-gen: a fixture is written without --basement"},
      {"vexal-gen",
       {"--lights", "none", "--fixture", "walls", "{dir}/out.VEXAL"},
       "vexal-gen: a fixture is written without --lights"},
      // Two switches that set one setting are one choice, in either order. Before, the
      // table's order chose, without a word.
      {"vexal-gen",
       {"--double", "--float", "{dir}/out.VEXAL"},
       "vexal-gen: --float and --double choose one precision: give one"},
      {"vexal-gen",
       {"--float", "--double", "{dir}/out.VEXAL"},
       "vexal-gen: --float and --double choose one precision: give one"},
      // "--" ends the options: what follows is an operand, a word that begins with '-'
      // among them. Before, "--" was an unknown option in all four.
      {"vexal-gen", {"--", "-a.VEXAL", "-b.VEXAL"}, "vexal-gen: one output file only, not both -a.VEXAL and -b.VEXAL"},
      {"vexal-inspect", {"--", "-x.VEXAL", "--full"}, "vexal-inspect: one file only, not both -x.VEXAL and --full"},
      {"vexal-tables", {"--trace", "1_12", "--", "-x"}, "vexal-tables: unexpected argument -x"},
      {"vexal-host", {"--", "--quiet", "open", "x.VEXAL"}, "vexal-host: unexpected argument --quiet"},
      // A long word is echoed cut, as a script's texts are. Before, whole.
      {"vexal-gen", {"-" + kLong, "{dir}/out.VEXAL"}, "vexal-gen: unknown option -" + kLong.substr(0, 199) + kCut},
      {"vexal-gen",
       {"--seed", kLong, "{dir}/out.VEXAL"},
       "vexal-gen: --seed takes a whole number from 0 to 9223372036854775807, not \"" + kLong.substr(0, 200) + kCut +
           "\""},
      {"vexal-inspect",
       {"x.VEXAL", kLong},
       "vexal-inspect: one file only, not both x.VEXAL and " + kLong.substr(0, 200) + kCut},
      {"vexal-tables",
       {"--trace", "1_12", kLong},
       "vexal-tables: one label only, not also " + kLong.substr(0, 200) + kCut},
      {"vexal-host", {kLong, "open", "x.VEXAL"}, "vexal-host: unexpected argument " + kLong.substr(0, 200) + kCut},
      {"vexal-host",
       {"--quiet", "command", kLong},
       "vexal-host: no command " + kLong.substr(0, 200) + kCut + " is registered; the registered ones are 1027288 ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says.substr(0, 300));
    // The host's preferences go to the test's folder, should it come so far.
    const ProgramRun run = Run(c.program, c.args, RunOptions().Set("XDG_CONFIG_HOME", folder_.string()));
    EXPECT_EQ(run.exitStatus, 2);
    // The whole line, but for the registered commands that end the host's "... are 1027288 (".
    const std::string line = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(c.says.ends_with(" (") ? line.substr(0, c.says.size()) : line, c.says) << run.err;
    EXPECT_NE(run.err.find("\nusage: " + c.program + " "), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The line, the usage line and where the rest is, in every program; before, vexal-gen
    // and vexal-tables followed the line with the usage alone.
    EXPECT_TRUE(run.err.ends_with("\nsee " + c.program + " --help\n")) << run.err;
  }
  EXPECT_FALSE(fs::exists(folder_ / "out.VEXAL"));
}

// --image-width draws both embedded images that wide and half as high, in a scene the
// reader takes whole; small images bring a small scene within a fuzzer's input length.
TEST_F(ToolCommandLine, TheImageWidthSizesTheEmbeddedImages) {
  struct Case {
    std::vector<std::string> args;
    int32_t width;
  };
  const Case cases[] = {{{}, 512}, {{"--image-width", "16"}, 16}, {{"--image-width", "8"}, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const fs::path scene = folder_ / "scene.VEXAL";
    std::vector<std::string> args = {"--polygons", "12", "--seed", "7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(scene.string());
    ASSERT_EQ(Run("vexal-gen", args).exitStatus, 0);
    const ProgramRun inspect = Run("vexal-inspect", {scene.string()});
    EXPECT_EQ(inspect.exitStatus, 0) << inspect.out << inspect.err;
    EXPECT_NE(inspect.out.find("Loaded: 9 shaders, 2 textures,"), std::string::npos) << inspect.out;
    // The embedded BMPs: "BM", their size (headers, palette and one byte a texel), then
    // the width and height in the info header.
    const std::string bytes = Bytes(scene);
    const uint32_t bmpSize = 14 + 40 + 4 * 256 + uint32_t(c.width) * uint32_t(c.width / 2);
    auto u32 = [&](size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
      return v;
    };
    int images = 0;
    for (size_t at = bytes.find("BM"); at != std::string::npos && at + 26 <= bytes.size(); at = bytes.find("BM", at + 1)) {
      if (u32(at + 2) != bmpSize) continue;
      ++images;
      EXPECT_EQ(u32(at + 18), uint32_t(c.width));
      EXPECT_EQ(u32(at + 22), uint32_t(c.width / 2));
    }
    EXPECT_EQ(images, 2);
    if (c.width < 512) {
      EXPECT_LT(bytes.size(), 65536u);
    }
  }
}

// "--" ends the options in every program, so that a file whose name begins with '-' is
// reached as it is named. Before, "--" was an unknown option.
TEST_F(ToolCommandLine, AFileThatBeginsWithADashFollowsTheEndOfTheOptions) {
  const std::string bin = test_paths::BinDir();
  const std::vector<std::vector<std::string>> calls = {
      {bin + "/vexal-gen", "--polygons", "10", "--", "-dash.VEXAL"},
      {bin + "/vexal-inspect", "--json", "d.json", "--", "-dash.VEXAL"},
      {bin + "/vexal-host", "--save", "h.json", "--quiet", "--", "open", "-dash.VEXAL"},
  };
  for (const std::vector<std::string>& call : calls) {
    SCOPED_TRACE(call[0]);
    // Run from the test's folder, where the names are.
    std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder_.string()};
    command.insert(command.end(), call.begin(), call.end());
    const ProgramRun run = RunProgram(command, RunOptions().Set("XDG_CONFIG_HOME", folder_.string()));
    EXPECT_EQ(run.exitStatus, 0) << run.err << run.out;
  }
  EXPECT_TRUE(fs::is_regular_file(folder_ / "-dash.VEXAL"));
  EXPECT_TRUE(fs::is_regular_file(folder_ / "d.json"));
  EXPECT_TRUE(fs::is_regular_file(folder_ / "h.json"));
}

// scripts/run reads its command line as the programs do and looks for the scene before
// it builds: a call it does not understand (with the usage) or a scene it cannot read is
// refused in one line, status 2, nothing built. It runs here as a copy in the test's
// folder, where no build is set up, so a refusal that is missed fails at once instead of
// building. Before, "--" was an unknown option, an empty name ran the example (or, after
// a scene, was "one scene only, not also "), a scene that was not there (or a FIFO, waited
// on) was found only after the build, and a scene named as the run's own folders (config,
// tex) was copied into that folder; a '\' in a scene's name had no hint, and a folder at
// the copy's name was refused by cp after the build.
TEST_F(ToolCommandLine, TheRunScriptRefusesBeforeItBuilds) {
  fs::create_directories(folder_ / "scripts");
  fs::copy_file(fs::path(test_paths::SourceDir()) / "scripts" / "run", folder_ / "scripts" / "run");
  fs::create_directories(folder_ / "afolder.VEXAL");
  fs::create_directories(folder_ / "d");
  std::ofstream(folder_ / "config") << "x";
  std::ofstream(folder_ / "d" / "tex") << "x";
  fs::create_symlink("config", folder_ / "link.VEXAL");
  ASSERT_EQ(::mkfifo((folder_ / "fifo.VEXAL").c_str(), 0600), 0);
  std::ofstream(folder_ / "d" / "s.VEXAL") << "x";
  std::ofstream(folder_ / "taken.VEXAL") << "x";
  fs::create_directories(folder_ / "build" / "release" / "run" / "taken.VEXAL");
  const std::string usage = "usage: bash scripts/run [--] [SCENE.VEXAL]   (default: examples/house.VEXAL)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"a.VEXAL", "b.VEXAL"}, "scripts/run: one scene only, not also b.VEXAL\n" + usage},
      {{"--", "a.VEXAL", "-b.VEXAL"}, "scripts/run: one scene only, not also -b.VEXAL\n" + usage},
      {{"--help"}, "scripts/run: unknown option --help\n" + usage},
      {{""}, "scripts/run: the scene's name is empty\n" + usage},
      {{"--", ""}, "scripts/run: the scene's name is empty\n" + usage},
      {{"config", ""}, "scripts/run: the scene's name is empty\n" + usage},
      {{"", "a.VEXAL"}, "scripts/run: the scene's name is empty\n" + usage},
      {{"config"},
       "scripts/run: the scene config cannot be copied: build/release/run/config is the run's own folder; "
       "rename the scene\n"},
      {{"d/tex"},
       "scripts/run: the scene d/tex cannot be copied: build/release/run/tex is the run's own folder; "
       "rename the scene\n"},
      {{"link.VEXAL"},
       "scripts/run: the scene link.VEXAL cannot be copied: build/release/run/config is the run's own "
       "folder; rename the scene\n"},
      {{"--", "-dash.VEXAL"}, "scripts/run: the scene -dash.VEXAL cannot be read: no such file\n"},
      {{"afolder.VEXAL"}, "scripts/run: the scene afolder.VEXAL cannot be read: a folder\n"},
      {{"fifo.VEXAL"}, "scripts/run: the scene fifo.VEXAL cannot be read: not a regular file\n"},
      {{"d\\s.VEXAL"},
       "scripts/run: the scene d\\s.VEXAL cannot be read: no such file; a '\\' is part of a name here; folders "
       "are separated by '/'\n"},
      {{"e\\s.VEXAL"}, "scripts/run: the scene e\\s.VEXAL cannot be read: no such file\n"},
      {{"taken.VEXAL"},
       "scripts/run: the scene taken.VEXAL cannot be copied: build/release/run/taken.VEXAL is a folder; rename the "
       "scene or remove the folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$0\" && exec bash scripts/run \"$@\"", folder_.string()};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const ProgramRun run = RunProgram(command);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

// vexal-gen and vexal-tables start, stop, print and write through the programs' own
// library, below the host: neither needs the host's library, its image readers and
// dialogs, to run. Before, both linked it whole for four functions.
TEST_F(ToolCommandLine, TheToolsRunWithoutTheHostsLibrary) {
  for (const std::string program : {"vexal-gen", "vexal-tables"}) {
    SCOPED_TRACE(program);
    const ProgramRun run = RunProgram({"/usr/bin/ldd", std::string(test_paths::BinDir()) + "/" + program});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out.find("hoststandin"), std::string::npos) << run.out;
  }
}

// A path vexal-gen cannot write is named with the system's reason, refused with status 2
// before anything is written.
TEST_F(ToolCommandLine, AFileThatCannotBeGeneratedSaysWhy) {
  fs::create_directories(folder_ / "folder.VEXAL");
  const std::string missing = (folder_ / "none" / "out.VEXAL").string();
  const std::string folder = (folder_ / "folder.VEXAL").string();
  const std::string scene = (folder_ / "out.VEXAL").string();
  const std::string longName = (folder_ / (std::string(300, 'n') + ".VEXAL")).string();
  const std::string noFolder = ": its folder " + (folder_ / "none").string() + ": no such file";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{missing}, "vexal-gen: the scene cannot be written to " + missing + noFolder},
      {{folder}, "vexal-gen: the scene cannot be written to " + folder + ": a folder"},
      // A path echoed in a refusal is cut as every echoed word of a call is.
      {{longName}, "vexal-gen: the scene cannot be written to " + longName.substr(0, 200) + "\u2026: file name too long"},
      {{scene, "--ply", missing}, "vexal-gen: the PLY cannot be written to " + missing + noFolder},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run("vexal-gen", c.args);
    EXPECT_EQ(run.exitStatus, 2) << c.says;
    EXPECT_EQ(run.err, c.says + "\n") << c.says;
    EXPECT_FALSE(fs::exists(scene)) << c.says;
  }
}

// The dump path's folder is checked with the host's rule before the scene is read, the
// path taken as it is given ('\\' a character of a name, as on every Linux path), status
// 2. Before, the scene was read and the dump then failed without a reason, status 1.
TEST_F(ToolCommandLine, ADumpPathIsCheckedWholeBeforeTheSceneIsRead) {
  const std::string scene = (folder_ / "house.VEXAL").string();
  ASSERT_EQ(Run("vexal-gen", {"--polygons", "10", scene}).exitStatus, 0);
  std::ofstream(folder_ / "plain") << "x";
  auto in = [&](const char* name) { return (folder_ / name).string(); };
  struct Case {
    std::string json;   // as typed
    std::string named;  // as the line names it
    std::string why;
  };
  const Case cases[] = {
      {in("nodir/x.json"), in("nodir/x.json"), "its folder " + in("nodir") + ": no such file"},
      {in("nodir\\x/y.json"), in("nodir\\x/y.json"), "its folder " + in("nodir\\x") + ": no such file"},
      {in("plain/x.json"), in("plain/x.json"), "its folder " + in("plain") + " is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const ProgramRun run = Run("vexal-inspect", {scene, "--json", c.json});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "vexal-inspect: the dump cannot be written to " + c.named + ": " + c.why + "\n");
    EXPECT_EQ(run.out, "") << "nothing read";
  }
  EXPECT_EQ(Bytes(folder_ / "plain"), "x");
}

// A regular file at an output path that the program cannot read may be a scene file: the
// dump and the PLY are refused as over one, status 2, before anything is written. Before,
// it was taken for no scene and replaced. Root reads every file, so the programs run
// without that power (RunOptions::PermissionsBind).
TEST_F(ToolCommandLine, AFileThatCannotBeReadIsNeverWrittenOver) {
  const std::string scene = (folder_ / "house.VEXAL").string(), theirs = (folder_ / "theirs.VEXAL").string();
  const std::string out = (folder_ / "out.VEXAL").string();
  ASSERT_EQ(Run("vexal-gen", {"--polygons", "10", scene}).exitStatus, 0);
  const bool root = ::geteuid() == 0;  // may give a file to another user
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string says;
    mode_t mode;
    bool another;  // owned by another user
  };
  const std::string why = theirs + ": it cannot be read, so it may be a scene file\n";
  const std::string notPly = theirs + ": " + theirs + " cannot be read to tell that it is a PLY file\n";
  const Case cases[] = {
      {"vexal-inspect", {scene, "--json", theirs}, "vexal-inspect: the dump cannot be written to " + why, 0200, false},
      {"vexal-gen", {"--ply", theirs, out}, "vexal-gen: the PLY cannot be written to " + notPly, 0200, false},
      {"vexal-inspect", {scene, "--json", theirs}, "vexal-inspect: the dump cannot be written to " + why, 0600, true},
      {"vexal-gen", {"--ply", theirs, out}, "vexal-gen: the PLY cannot be written to " + notPly, 0600, true},
  };
  for (const Case& c : cases) {
    if (c.another && !root) continue;
    SCOPED_TRACE(c.program + (c.another ? ", another user's" : ", write-only"));
    fs::remove(theirs);
    fs::copy_file(scene, theirs);
    const std::string original = Bytes(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), c.mode), 0);
    if (c.another) {
      ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
    }
    std::vector<std::string> command = {std::string(test_paths::BinDir()) + "/" + c.program};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const ProgramRun run = RunProgram(command, RunOptions().PermissionsBind());
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_EQ(run.err, c.says);
    ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
    EXPECT_EQ(Bytes(theirs), original);
    EXPECT_FALSE(fs::exists(out));
  }
}

// vexal-gen puts its scene and PLY down as the host saves a document: beside the target
// and renamed over it, never through a link or into a hard-linked file, never onto a
// FIFO, never the PLY over the scene; Ctrl-C keeps the earlier file and leaves no
// temporary. Before, it wrote in place with a plain open: through the link into its
// target, into both names of a hard link, into the FIFO, a cut file after Ctrl-C, and
// `--ply same.VEXAL same.VEXAL` replaced the scene by the PLY.
TEST_F(ToolCommandLine, TheGeneratorWritesThroughTheHostsSeam) {
  const std::string out = (folder_ / "out.VEXAL").string(), other = (folder_ / "other.VEXAL").string();
  const std::string target = (folder_ / "target.VEXAL").string();
  struct Case {
    const char* what;
    std::function<void()> plant;  // what is at the path before the run
    std::vector<std::string> args;
    int signal;  // raised while the temporary is there; 0: none
    int status;  // as the shell sees it
    std::string says;
    std::function<bool()> kept;
  };
  const std::string earlier = "VXALBIN earlier";  // a scene file is all it replaces
  auto isEarlier = [&](const std::string& path) { return [=, this] { return Bytes(path) == earlier; }; };
  auto generated = [&] { return fs::is_regular_file(fs::symlink_status(out)) && Bytes(out).rfind("VXALBIN", 0) == 0; };
  int reader = -1;  // keeps the FIFO open, so that a plain open of it does not wait
  const Case cases[] = {
      {"a link at the path",
       [&] {
         std::ofstream(target) << earlier;
         fs::create_symlink(target, out);
       },
       {out},
       0,
       0,
       "",
       [&] { return generated() && isEarlier(target)(); }},
      {"a hard-linked scene",
       [&] {
         std::ofstream(out) << earlier;
         fs::create_hard_link(out, other);
       },
       {out},
       0,
       0,
       "",
       [&] { return generated() && isEarlier(other)(); }},
      {"a FIFO at the path",
       [&] {
         ::mkfifo(out.c_str(), 0600);
         reader = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
       },
       {out},
       0,
       2,
       "vexal-gen: the scene cannot be written to " + out + ": not a regular file (a pipe)\n",
       [&] { return fs::is_fifo(out); }},
      {"Ctrl-C",
       [&] { std::ofstream(out) << earlier; },
       {out},
       SIGINT,
       128 + SIGINT,
       "vexal-gen: interrupted\n",
       isEarlier(out)},
      {"the PLY over the scene",
       [&] { std::ofstream(out) << earlier; },
       {"--ply", out, out},
       0,
       2,
       "vexal-gen: the PLY cannot be written to " + out + ": it is the scene file " + out + " that the run writes\n",
       isEarlier(out)},
      {"the PLY over the scene, another spelling",
       nullptr,
       {"--ply", (folder_ / "sub" / ".." / "out.VEXAL").string(), out},
       0,
       2,
       "vexal-gen: the PLY cannot be written to " + (folder_ / "sub" / ".." / "out.VEXAL").string() +
           ": it is the scene file " + out + " that the run writes\n",
       [&] { return !fs::exists(out); }},
  };
  fs::create_directory(folder_ / "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& path : {out, other, target}) fs::remove(path);
    if (c.plant) c.plant();
    std::vector<std::string> command = {std::string(test_paths::BinDir()) + "/vexal-gen", "--polygons", "10"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const ProgramRun run =
        RunProgram(command, RunOptions().Set("VEXAL_GEN_SIGNAL_DURING_WRITE", std::to_string(c.signal)));
    if (reader >= 0) ::close(reader);
    reader = -1;
    EXPECT_EQ(run.ShellStatus(), c.status) << run.err;
    if (!c.says.empty()) {
      EXPECT_EQ(run.err, c.says);
    }
    EXPECT_TRUE(c.kept());
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(folder_))
      if (e.path().filename().string().find(".tmp") != std::string::npos) left.push_back(e.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// Each of the generator's outputs replaces only its own kind of file or a new name: the
// scene a scene file, the PLY a PLY file (one that begins "ply"). Anything else there is
// refused before anything is written, status 2, named as what it is, and kept. Before,
// `--ply doc.json` replaced a saved document with a PLY file, exit 0, without a word.
TEST_F(ToolCommandLine, EachGeneratorOutputReplacesOnlyItsOwnKindOfFile) {
  const fs::path doc = folder_ / "doc.json", notes = folder_ / "notes.txt", hidden = folder_ / "hidden.VEXAL";
  const fs::path link = folder_ / "link.VEXAL", scene = folder_ / "earlier.VEXAL", ply = folder_ / "earlier.ply";
  std::ofstream(doc) << "{\n \"objects\": []\n}\n";
  std::ofstream(notes) << "some notes";
  std::ofstream(hidden) << "VXALBIN, or not: it cannot be read";
  fs::permissions(hidden, fs::perms::none);
  fs::create_symlink(doc, link);
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string gen = std::string(test_paths::BinDir()) + "/vexal-gen";
  struct Case {
    const char* output;  // "scene" or "PLY"
    fs::path path;
    std::string why;  // empty: written
  };
  const Case cases[] = {
      {"scene", doc, doc.string() + " is a document, not a scene file"},
      {"scene", notes, notes.string() + " is not a scene file"},
      {"scene", link, link.string() + " leads to a document, not a scene file"},
      {"scene", hidden, hidden.string() + " cannot be read to tell that it is a scene file"},
      {"scene", fifo, "not a regular file (a pipe)"},
      {"scene", scene, ""},
      {"scene", folder_ / "new.VEXAL", ""},
      {"PLY", doc, doc.string() + " is a document, not a PLY file"},
      {"PLY", notes, notes.string() + " is not a PLY file"},
      {"PLY", link, link.string() + " leads to a document, not a PLY file"},
      {"PLY", scene, scene.string() + " is a scene file, not a PLY file"},
      {"PLY", hidden, hidden.string() + " cannot be read to tell that it is a PLY file"},
      {"PLY", fifo, "not a regular file (a pipe)"},
      {"PLY", ply, ""},
      {"PLY", folder_ / "new.ply", ""},
  };
  ASSERT_EQ(RunProgram({gen, "--polygons", "10", "--ply", ply.string(), scene.string()}).exitStatus, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " to " + c.path.string());
    const bool isScene = std::string(c.output) == "scene";
    const std::string sceneOut = isScene ? c.path.string() : (folder_ / "out.VEXAL").string();
    std::vector<std::string> command = {gen, "--polygons", "10"};
    if (!isScene) command.insert(command.end(), {"--ply", c.path.string()});
    command.push_back(sceneOut);
    const std::string before = fs::is_fifo(c.path) ? "" : Bytes(c.path);
    const ProgramRun run = RunProgram(command, RunOptions().PermissionsBind());
    if (c.why.empty()) {
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(Bytes(c.path).substr(0, isScene ? 7 : 4), isScene ? "VXALBIN" : "ply\n");
      continue;
    }
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_EQ(run.err, "vexal-gen: the " + std::string(isScene ? "scene" : "PLY") + " cannot be written to " +
                           c.path.string() + ": " + c.why + "\n");
    EXPECT_EQ(run.out, "");
    if (!fs::is_fifo(c.path)) {
      EXPECT_EQ(Bytes(c.path), before);
    }
    EXPECT_FALSE(fs::exists(folder_ / "out.VEXAL")) << "nothing is written before the refusal";
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(fs::status(hidden).permissions(), fs::perms::none);
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(folder_))
    if (e.path().filename().string().find(".tmp") != std::string::npos) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(ToolCommandLine, AFileThatCannotBeInspectedSaysWhy) {
  fs::create_directories(folder_ / "folder.VEXAL");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.VEXAL").c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string why;
  };
  const Case cases[] = {
      {"missing.VEXAL", "no such file"},
      {"folder.VEXAL", "a folder"},
      {"pipe.VEXAL", "not a regular file"},
  };
  for (const Case& c : cases) {
    const std::string path = (folder_ / c.file).string();
    const ProgramRun run = Run("vexal-inspect", {path});
    EXPECT_EQ(run.exitStatus, 1) << c.file;
    EXPECT_NE(run.out.find("Error: cannot open " + path + ": " + c.why + "\n"), std::string::npos) << c.file << "\n"
                                                                                                   << run.out;
    EXPECT_NE(run.out.find("result: "), std::string::npos) << c.file;
  }
}

// The dump goes where asked, but never over a scene file (the one it describes by any
// name, or any that begins as one does) or onto what is not a regular file: refused with
// status 2 before anything is read, in the host program's words. A link there is replaced,
// its target kept. Before, `--json a.VEXAL b.VEXAL` replaced the scene a.VEXAL with b's
// dump, and a dump onto a link wrote through it into the link's target.
TEST_F(ToolCommandLine, ADumpOverASceneOrOntoWhatIsNotAFileIsRefused) {
  const std::string scene = (folder_ / "house.VEXAL").string();
  const std::string other = (folder_ / "other.VEXAL").string();
  ASSERT_EQ(Run("vexal-gen", {"--polygons", "10", scene}).exitStatus, 0);
  ASSERT_EQ(Run("vexal-gen", {"--polygons", "20", other}).exitStatus, 0);
  const std::string original = Bytes(scene), otherOriginal = Bytes(other);
  fs::create_symlink(scene, folder_ / "link.VEXAL");
  fs::create_hard_link(scene, folder_ / "hard.VEXAL");
  fs::create_directory(folder_ / "folder.json");
  ASSERT_EQ(::mkfifo((folder_ / "fifo.json").c_str(), 0600), 0);
  std::ofstream(folder_ / "target.json") << "the link's target";
  fs::create_symlink(folder_ / "target.json", folder_ / "link.json");
  struct Case {
    std::vector<std::string> args;
    std::string why;  // empty: written
  };
  const std::string theScene = "it is the scene file " + scene + " that the run reads";
  auto out = [&](const char* name) { return (folder_ / name).string(); };
  const Case cases[] = {
      {{scene, "--json", scene}, theScene},
      {{scene, "--json", (folder_ / "folder.json" / ".." / "house.VEXAL").string()}, theScene},
      {{scene, "--json", out("link.VEXAL")}, theScene},
      {{scene, "--json", out("hard.VEXAL")}, theScene},
      {{"--json", other, scene}, "it is a scene file"},
      {{scene, "--json", out("folder.json")}, "a folder"},
      {{scene, "--json", out("fifo.json")}, "not a regular file (a pipe)"},
      {{scene, "--json", out("dump.json")}, ""},
      {{scene, "--json", out("link.json")}, ""},
  };
  for (const Case& c : cases) {
    const std::string& target = c.args[0] == "--json" ? c.args[1] : c.args[2];
    SCOPED_TRACE(target);
    const ProgramRun run = Run("vexal-inspect", c.args);
    if (c.why.empty()) {
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
      continue;
    }
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "vexal-inspect: the dump cannot be written to " + target + ": " + c.why + "\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Bytes(scene), original);
  EXPECT_EQ(Bytes(other), otherOriginal);
  EXPECT_EQ(Bytes(out("target.json")), "the link's target");
}

// A dump is written beside its target and renamed over it at the end, the target checked
// again as it is then, never through a link: a stopped dump keeps the earlier file and
// leaves no temporary, and what was planted at the path meanwhile is never written
// through, nor is a link to a file of the run replaced at the rename (as it is refused
// at the start). Before, Ctrl-C left the earlier dump empty or cut, and a link to the
// scene planted after the check had the scene replaced by its own dump.
TEST_F(ToolCommandLine, AStoppedDumpOrOneWhosePathChangesMeanwhileKeepsEveryFile) {
  const std::string scene = (folder_ / "house.VEXAL").string();
  ASSERT_EQ(Run("vexal-gen", {"--polygons", "2000", scene}).exitStatus, 0);
  const std::string original = Bytes(scene);
  const std::string dump = (folder_ / "d.json").string();
  struct Case {
    const char* what;
    int signal;                   // raised while the dump's temporary file is there
    std::function<void()> plant;  // done then, the dump stopped (SIGSTOP)
    int status;                   // as the shell sees it
    std::string says;             // on standard output or error
    std::function<bool()> kept;   // what the dump path holds afterwards
  };
  auto earlier = [&] { return Bytes(dump) == "earlier"; };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, nullptr, 128 + SIGINT, "vexal-inspect: interrupted\n", earlier},
      {"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM, "vexal-inspect: interrupted\n", earlier},
      {"SIGHUP", SIGHUP, nullptr, 128 + SIGHUP, "vexal-inspect: interrupted\n", earlier},
      {"a link to the scene planted", SIGSTOP,
       [&] {
         fs::remove(dump);
         fs::create_symlink(scene, dump);
       },
       1, "Error: cannot write " + dump + ": it is the scene file " + scene + " that the run reads\n",
       [&] { return fs::read_symlink(dump) == scene; }},
      {"a FIFO planted", SIGSTOP,
       [&] {
         fs::remove(dump);
         ::mkfifo(dump.c_str(), 0600);
       },
       1, "Error: cannot write " + dump + ": not a regular file (a pipe)\n", [&] { return fs::is_fifo(dump); }},
      {"a scene moved there", SIGSTOP,
       [&] {
         fs::copy_file(scene, dump + ".VEXAL");
         fs::rename(dump + ".VEXAL", dump);
       },
       1, "Error: cannot write " + dump + ": it is a scene file\n", [&] { return Bytes(dump) == original; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dump);
    std::ofstream(dump) << "earlier";
    RunningProgram program({std::string(test_paths::BinDir()) + "/vexal-inspect", scene, "--full", "--json", dump},
                           RunOptions().Set("VEXAL_INSPECT_SIGNAL_DURING_DUMP", std::to_string(c.signal)));
    if (c.plant) {
      ASSERT_TRUE(program.WaitUntilStopped(240000)) << "the dump stops itself once its temporary is written";
      c.plant();
      program.Signal(SIGCONT);
    }
    const ProgramRun run = program.Finish();
    EXPECT_EQ(run.ShellStatus(), c.status) << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(c.kept());
    EXPECT_EQ(Bytes(scene), original);
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(folder_))
      if (e.path().filename().string().find(".tmp") != std::string::npos) left.push_back(e.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// A dump whose model does not fit in memory ends with the out-of-memory result and keeps
// the earlier file. Before, the program ended by SIGABRT with the earlier dump emptied.
TEST_F(ToolCommandLine, ADumpThatDoesNotFitInMemoryKeepsTheEarlierFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  const std::string scene = (folder_ / "big.VEXAL").string();
  ASSERT_EQ(Run("vexal-gen", {"--polygons", "100000", "--seed", "1", scene}).exitStatus, 0);
  const std::string dump = (folder_ / "d.json").string();
  std::ofstream(dump) << "earlier";
  const ProgramRun run = RunProgram({std::string(test_paths::BinDir()) + "/vexal-inspect", scene, "--full", "--json", dump},
                                    RunOptions().Within(200));
  EXPECT_EQ(run.ShellStatus(), 1) << run.err;
  EXPECT_EQ(run.out.substr(run.out.rfind("result:")), "result: -7\n");
  EXPECT_EQ(Bytes(dump), "earlier");
}

// Below what its heap needs to set itself up, each tool says it is out of memory, status
// 1, and keeps the earlier file it was asked to write; lower still, the system's loader
// refuses it (127). Rising limits, 128 KiB apart, up to the first run that succeeds:
// where the heap's border lies depends on the machine's libraries. Before, vexal-inspect
// ended there by SIGABRT or SIGSEGV at its first allocation, vexal-gen and vexal-tables
// by SIGABRT in a band a few hundred KiB wide.
TEST_F(ToolCommandLine, EachToolWithoutRoomToStartSaysItIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  const std::string scene = (folder_ / "house.VEXAL").string();
  ASSERT_EQ(Run("vexal-gen", {"--polygons", "10", scene}).exitStatus, 0);
  const std::string dump = (folder_ / "d.json").string(), generated = (folder_ / "g.VEXAL").string();
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string output;  // the file it writes, there before as `earlier`; empty: none
    std::string earlier;
    std::string says;  // on standard error, when memory ran out
  };
  const Case cases[] = {
      {"vexal-inspect", {scene, "--json", dump}, dump, "earlier", "out of memory"},
      {"vexal-gen", {"--polygons", "20", generated}, generated, Bytes(scene), "out of memory"},
      {"vexal-tables", {"--trace", "1_12"}, "", "", "out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    if (!c.output.empty()) std::ofstream(c.output, std::ios::binary) << c.earlier;
    int outOfMemory = 0;
    int done = 0;
    for (int64_t kilobytes = 4096; kilobytes <= 256 * 1024 && done == 0; kilobytes += 128) {
      SCOPED_TRACE(testing::Message() << kilobytes << " KiB");
      const ProgramRun run = Run(c.program, c.args, RunOptions().WithinKilobytes(kilobytes));
      ASSERT_EQ(run.signal, 0) << run.err;
      if (run.exitStatus == 127) continue;  // the system's loader could not map the program's libraries
      if (run.exitStatus == 0) {
        ++done;
        break;
      }
      ++outOfMemory;
      EXPECT_EQ(run.exitStatus, 1) << run.err;
      // At start-up the program's own words; once at work, the file it was writing named
      // between them ("vexal-gen: g.VEXAL: out of memory").
      EXPECT_EQ(run.err.rfind(c.program + ": ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      if (!c.output.empty()) {
        EXPECT_EQ(Bytes(c.output), c.earlier);
      }
    }
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(done, 0);
  }
}

// At a limit just above what its heap and its work need, each tool does the work rather
// than saying it is out of memory. Before, vexal-inspect refused a small scene under
// 26000 KiB that it could read there: the room it set aside at start was jemalloc's.
TEST_F(ToolCommandLine, EachToolDoesSmallWorkUnderATightLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  const std::string scene = (folder_ / "house.VEXAL").string();
  ASSERT_EQ(Run("vexal-gen", {"--polygons", "10", scene}).exitStatus, 0);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int64_t kilobytes;
  };
  const Case cases[] = {
      {"vexal-inspect", {scene}, 26000},
      {"vexal-gen", {"--polygons", "20", (folder_ / "g.VEXAL").string()}, 12000},
      {"vexal-tables", {"--trace", "1_12"}, 12000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const ProgramRun run = Run(c.program, c.args, RunOptions().WithinKilobytes(c.kilobytes));
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
  }
}

// Every text a line of the program's own echoes is escaped (they all go through one
// function), so that no argument or path puts a control character on the terminal.
// Before, each of these lines printed it as it was.
TEST_F(ToolCommandLine, EveryEchoedTextIsEscaped) {
  const std::string scene = (folder_ / "house.VEXAL").string();
  ASSERT_EQ(Run("vexal-gen", {"--polygons", "10", scene}).exitStatus, 0);
  const std::string esc = "\x1b]0;owned\x07\x1b[2J", shown = "\\x1b]0;owned\\x07\\x1b[2J";
  fs::create_directory(folder_ / ("d" + esc));
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string says;  // the first line on standard error, else on standard output
  };
  const std::string generated = (folder_ / ("g" + esc + ".VEXAL")).string();
  const Case cases[] = {
      {"vexal-inspect", {"-" + esc}, 2, "vexal-inspect: unknown option -" + shown},
      {"vexal-inspect", {scene, "b" + esc}, 2, "vexal-inspect: one file only, not both " + scene + " and b" + shown},
      {"vexal-inspect", {scene, "--scale", esc}, 2, "vexal-inspect: --scale takes a number, not \"" + shown + "\""},
      {"vexal-inspect",
       {scene, "--json", (folder_ / ("d" + esc)).string()},
       2,
       "vexal-inspect: the dump cannot be written to " + (folder_ / ("d" + shown)).string() + ": a folder"},
      {"vexal-gen", {"-" + esc}, 2, "vexal-gen: unknown option -" + shown},
      {"vexal-gen",
       {"--polygons", esc, scene},
       2,
       "vexal-gen: --polygons takes a whole number from 1 to 200000000, not \"" + shown + "\""},
      {"vexal-gen",
       {(folder_ / ("d" + esc)).string()},
       2,
       "vexal-gen: the scene cannot be written to " + (folder_ / ("d" + shown)).string() + ": a folder"},
      {"vexal-gen",
       {"--polygons", "10", generated},
       0,
       (folder_ / ("g" + shown + ".VEXAL")).string() + ": version 2.50, doubles, long texts, 1 stories, seed 1"},
      {"vexal-tables", {"-" + esc}, 2, "vexal-tables: unknown option -" + shown},
      {"vexal-tables", {"--trace", "1_12", esc}, 2, "vexal-tables: one label only, not also " + shown},
      {"vexal-tables",
       {"--trace", esc},
       1,
       "vexal-tables: no definition version is labelled " + shown +
           "; the labels are 1_2, 1_5, 1_6, 1_7, 1_8, 1_9, 1_10, 1_11 and 1_12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const ProgramRun run = Run(c.program, c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    const std::string& text = run.err.empty() ? run.out : run.err;
    EXPECT_EQ(text.substr(0, text.find('\n')), c.says);
    EXPECT_EQ((run.out + run.err).find('\x1b'), std::string::npos);
  }
}

}  // namespace
