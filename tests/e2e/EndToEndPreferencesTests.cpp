// The preferences file that hosts share: what one run saved survives another run that
// went on at the same time, memory running out never costs the file, a damaged file is
// never replaced by the next, and a run that changed nothing leaves the file alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EndToEndFixture.h"
#include "TestPaths.h"

namespace {

using namespace e2e;

size_t LinesWith(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  size_t n = 0;
  for (std::string line; std::getline(lines, line);) n += Contains(line, part) ? 1 : 0;
  return n;
}

// A host whose standard output goes into a pipe of one page that is not read until
// Finish. It reads the preferences before it prints anything, and it saves them only
// after it printed all but its result line; printing more than the page holds, it
// waits in between until Finish reads. So other runs may read and write the
// preferences while this one is known to be between its reading and its saving.
class HeldHost {
 public:
  explicit HeldHost(const std::vector<std::string>& args)
      : program_(HostCommand(args), RunOptions().OutputPipe(4096)) {}

  // Whether it has printed: it has read the preferences by then.
  bool Started() const {
    return program_.Started() && program_.OutputPipeBytes() > 0 && program_.WaitForOutput(120000);
  }
  // Reads what it prints and waits for its end. `held` tells whether it printed more
  // than the pipe holds before its result line, that is, whether it waited.
  HostRun Finish(bool* held) {
    const ProgramRun run = program_.Finish();
    const size_t resultLine = run.out.rfind("result:");
    *held = resultLine != std::string::npos && resultLine > static_cast<size_t>(program_.OutputPipeBytes());
    return HostRun::Of(run);
  }

 private:
  RunningProgram program_;
};

// An entry of a preset of the plug-in (1027288) in a preferences file; null when none.
json PresetEntry(const json& prefs, int preset, int key) {
  if (!prefs.contains("plugins")) return nullptr;
  for (const json& plugin : prefs["plugins"]) {
    if (plugin.value("id", 0) != 1027288) continue;
    for (const json& p : plugin["data"]["entries"])
      if (p.value("id", 0) == preset)
        for (const json& e : p["value"]["entries"])
          if (e.value("id", 0) == key) return e["value"];
  }
  return nullptr;
}

// How many presets of the plug-in a preferences file holds under `name`.
int PresetsNamed(const json& prefs, const std::string& name) {
  int n = 0;
  for (const json& plugin : prefs.value("plugins", json::array()))
    if (plugin.value("id", 0) == 1027288)
      for (const json& p : plugin["data"]["entries"])
        if (p.value("type", "") == "container")
          for (const json& e : p["value"]["entries"]) n += e.value("id", 0) == 11401 && e["value"] == name ? 1 : 0;
  return n;
}

// A preferences text of `count` user presets, each a dialog preset with the options
// it leaves at their defaults: what many presets saved over time come to.
std::string ManyPresets(int count) {
  std::string entries = R"({"id": 1007, "type": "int", "value": 1010}, {"id": 1008, "type": "int", "value": )" +
                        std::to_string(1009 + count) + R"(}, {"id": 1006, "type": "int", "value": )" +
                        std::to_string(count) + "}";
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(1010 + i);
    entries += R"(, {"id": )" + id + R"(, "type": "container", "value": {"id": 0, "entries": [)" +
               R"({"id": 11401, "type": "string", "value": "Preset )" + std::to_string(i) + R"("}, )" +
               R"({"id": 11402, "type": "int", "value": )" + id + R"(}, {"id": 11403, "type": "bool", "value": true})";
    for (int k = 0; k < 40; ++k)
      entries +=
          R"(, {"id": )" + std::to_string(20000 + k) + R"(, "type": "real", "value": )" + std::to_string(k) + ".5}";
    entries += "]}}";
  }
  return R"({"format": "vexal-host-preferences", "version": 1, "plugins": [{"id": 1027288, "data": {"id": 0, "entries": [)" +
         entries + "]}}]}\n";
}

class Preferences : public EndToEnd {
 protected:
  std::string Folder() const { return Path("config") + "/vexal-host"; }
  std::string File() const { return Folder() + "/preferences.json"; }
  void WriteFile(const std::string& text) {
    fs::create_directories(Folder());
    fs::permissions(Folder(), fs::perms::owner_all);
    std::ofstream(File(), std::ios::binary) << text;
  }
  // Runs an import whose options dialog does `steps`; `renames` answers New...
  HostRun Import(const std::string& steps, const std::string& renames = "[]") {
    const std::string script = Script(
        "script.json", R"({"renames": )" + renames + R"(, "dialogs": [{"id": 11000, "steps": [)" + steps + "]}]}");
    return Host({"--script", script, "open", scene_});
  }
  HostRun Choose(const std::string& preset) { return Import(R"({"choose": 11404, "label": ")" + preset + R"("})"); }
  static constexpr const char* kNewPreset = R"({"press": 11408})";
};

// Host A imports while host B saves a preset: A started before B and ends after it, and
// what B saved is kept whatever A did to other entries. Before, A wrote back the whole
// of what it read, and the next run answered `gadget 11404 has no entry "Preset B"`.
TEST_F(Preferences, APresetAnotherRunSavedMeanwhileIsKept) {
  struct Case {
    const char* what;
    const char* stepsOfA;
    const char* renamesOfA;
    std::vector<std::string> kept;
    std::vector<std::string> gone;
    bool firstRuns = false;  // no file yet: A and B are its first two runs
  };
  const Case cases[] = {
      {"A changes nothing", "", "[]", {"Old", "Preset B"}, {}},
      {"A changes the last options", R"({"set": 12101, "value": true})", "[]", {"Old", "Preset B"}, {}},
      {"A deletes a preset", R"({"choose": 11404, "label": "Old"}, {"press": 11409})", "[]", {"Preset B"}, {"Old"}},
      // Both take the next id for their new preset; the one saved last moves on to the
      // next free one.
      {"A makes a preset too", R"({"press": 11408})", R"(["Preset A"])", {"Old", "Preset A", "Preset B"}, {}},
      {"the file's first two runs each make a preset", R"({"press": 11408})", R"(["Preset A"])",
       {"Preset A", "Preset B"}, {}, true},
  };
  // The example house prints more than a page on the console; the test's house does not.
  fs::copy_file(std::string(test_paths::SourceDir()) + "/examples/house.VEXAL", scene_, fs::copy_options::overwrite_existing);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("config"));
    if (!c.firstRuns) {
      ASSERT_EQ(Import(kNewPreset, R"(["Old"])").exitCode, 0);
      ASSERT_EQ(Import("").exitCode, 0);  // the preset counters settle
    }
    const std::string scriptOfA =
        Script("a.json", std::string(R"({"renames": )") + c.renamesOfA + R"(, "dialogs": [{"id": 11000, "steps": [)" +
                             c.stepsOfA + "]}]}");
    HeldHost a({"--script", scriptOfA, "open", scene_});
    ASSERT_TRUE(a.Started());
    const HostRun b = Import(kNewPreset, R"(["Preset B"])");
    ASSERT_EQ(b.exitCode, 0) << b.Text();
    const std::string afterB = Bytes(File());
    bool held = false;
    const HostRun finished = a.Finish(&held);
    ASSERT_EQ(finished.exitCode, 0) << finished.Text();
    ASSERT_TRUE(held) << "A waited between reading and saving the preferences";

    if (c.stepsOfA[0] == '\0') {
      EXPECT_EQ(Bytes(File()), afterB) << "A changed nothing and wrote nothing";
    }
    if (Contains(c.stepsOfA, "12101")) {
      EXPECT_EQ(PresetEntry(ReadJson(File()), 1002, 12101), true);
    }
    for (const std::string& name : c.kept) EXPECT_EQ(Choose(name).exitCode, 0) << name;
    for (const std::string& name : c.gone) {
      const HostRun run = Choose(name);
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_TRUE(Contains(run.err, "gadget 11404 has no entry \"" + name + "\"")) << run.err;
    }
  }
}

// Run A is stopped (as by a debugger) while it holds the lock, its merged copy written
// beside the file and not yet renamed; the lock file is lost, and run B makes a new one,
// saves its preset and ends. A goes on: every preset is kept once, and A leaves nothing
// beside the file. Before, A renamed its copy over B's and "Preset B" was gone.
TEST_F(Preferences, APresetSavedAfterTheLockFileWasLostIsKept) {
  const std::string lockFile = File() + ".lock";
  const std::string other = Path("other.lock");
  struct Case {
    const char* what;
    std::function<void()> lose;
  };
  const Case cases[] = {
      {"the lock file removed", [&] { fs::remove(lockFile); }},
      {"the lock file replaced",
       [&] {
         std::ofstream(other) << "";
         fs::rename(other, lockFile);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("config"));
    ASSERT_EQ(Import(kNewPreset, R"(["Old"])").exitCode, 0);
    ASSERT_EQ(Import("").exitCode, 0);  // the preset counters settle
    const std::string scriptOfA =
        Script("a.json", R"({"renames": ["Preset A"], "dialogs": [{"id": 11000, "steps": [{"press": 11408}]}]})");
    RunningProgram a(HostCommand({"--script", scriptOfA, "open", scene_}),
                     RunOptions().Set("VEXAL_HOST_SIGNAL_AT_PREFERENCES_RENAME", std::to_string(SIGSTOP)));
    ASSERT_TRUE(a.WaitUntilStopped(240000));
    c.lose();
    const HostRun b = Import(kNewPreset, R"(["Preset B"])");
    a.Signal(SIGCONT);
    const HostRun finished = HostRun::Of(a.Finish());
    ASSERT_EQ(b.exitCode, 0) << b.Text();
    ASSERT_EQ(finished.exitCode, 0) << finished.Text();

    const json prefs = ReadJson(File());
    for (const char* name : {"Old", "Preset A", "Preset B"}) EXPECT_EQ(PresetsNamed(prefs, name), 1) << name;
    for (const auto& entry : fs::directory_iterator(Folder()))
      EXPECT_TRUE(entry.path() == File() || entry.path() == lockFile) << entry.path();
  }
}

// A run waits on the lock file, whose holder removes it and keeps the removed file locked
// for good: the run follows the name, locks the new file there and saves its preset. The
// time limit is for a lock held at the name. Before, the run waited on the removed file
// for the whole half minute, then went on with the defaults and saved nothing.
//
// The file is removed once the run says it waits on it (its test build stops there,
// with the lock file open: the run keeps it open for the whole wait). Looking for the
// lock file among the run's descriptors in /proc instead failed whenever a busy machine
// had not brought the run to its lock within the look's minute, and passed without
// testing anything when a look between fork and exec found the test's own descriptor,
// which the child holds until exec, and removed the file before the run came to it.
TEST_F(Preferences, ARunWaitingOnALockFileFollowsItsName) {
  const std::string lockFile = File() + ".lock";
  fs::remove_all(Path("config"));
  fs::create_directories(Folder());
  fs::permissions(Folder(), fs::perms::owner_all);
  const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string script =
      Script("a.json", R"({"renames": ["Preset A"], "dialogs": [{"id": 11000, "steps": [{"press": 11408}]}]})");
  RunningProgram a(HostCommand({"--script", script, "open", scene_}),
                   RunOptions().Set("VEXAL_HOST_SIGNAL_AT_LOCK_WAIT", std::to_string(SIGSTOP)));
  ASSERT_TRUE(a.WaitUntilStopped(240000)) << "the run came to the lock";
  fs::remove(lockFile);
  a.Signal(SIGCONT);
  const HostRun run = HostRun::Of(a.Finish());
  ::close(held);
  EXPECT_EQ(run.exitCode, 0) << run.Text();
  EXPECT_FALSE(Contains(run.err, "holds the lock file")) << run.err;
  EXPECT_EQ(PresetsNamed(ReadJson(File()), "Preset A"), 1);
}

// A run that changes nothing leaves the file as it was: not rewritten, its time kept;
// the lock beside it is the user's alone.
TEST_F(Preferences, ARunThatChangesNothingLeavesTheFileUntouched) {
  ASSERT_EQ(Import("").exitCode, 0);
  ASSERT_EQ(Import("").exitCode, 0);  // the preset counters settle
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, File().c_str(), old, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(File().c_str(), &before), 0);
  const std::string bytes = Bytes(File());

  const HostRun run = Import("");
  EXPECT_EQ(run.exitCode, 0) << run.Text();
  struct stat after {};
  ASSERT_EQ(::stat(File().c_str(), &after), 0);
  EXPECT_EQ(Bytes(File()), bytes);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  struct stat lock {};
  ASSERT_EQ(::lstat((File() + ".lock").c_str(), &lock), 0);
  EXPECT_TRUE(S_ISREG(lock.st_mode));
  EXPECT_EQ(lock.st_mode & 0777, 0600u);
}

// Each damaged file is kept under a name of its own and named in the warning; an
// earlier one is never replaced. Before, the second went over the first.
TEST_F(Preferences, EveryDamagedFileIsKeptUnderANameOfItsOwn) {
  const std::string damaged[] = {"{\"format\": \"vexal-host-pref", "[1, 2", "not JSON at all"};
  const std::string names[] = {".damaged", ".damaged-2", ".damaged-3"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    WriteFile(damaged[i]);
    const HostRun run = Host({"open", scene_});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_TRUE(Contains(run.err, "it is moved to " + File() + names[i] + " and the defaults are used")) << run.err;
    EXPECT_EQ(ReadJson(File()).value("format", ""), "vexal-host-preferences");
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Bytes(File() + names[i]), damaged[i]);
}

// A preferences folder that takes no writing (a read-only file system, no permission)
// is read: the user's presets are there to choose, only saving is given up, with one
// warning, and the file is left as it was. Before, the presets were ignored.
TEST_F(Preferences, AFolderThatTakesNoWritingIsReadAndNotWritten) {
  const bool root = ::geteuid() == 0;
  if (root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root writes anywhere and cannot drop that here";
  WriteFile(ManyPresets(2));
  const std::string bytes = Bytes(File());
  fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  const std::vector<std::string> asUser =
      root ? std::vector<std::string>{"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner"}
           : std::vector<std::string>{};
  const std::string script =
      Script("choose.json", R"({"dialogs": [{"id": 11000, "steps": [{"choose": 11404, "label": "Preset 1"}]}]})");
  const HostRun run = Host({"--script", script, "open", scene_}, asUser);
  fs::permissions(Folder(), fs::perms::owner_all);
  EXPECT_EQ(run.exitCode, 0) << run.Text();
  EXPECT_TRUE(Contains(run.err, "Warning: the preferences cannot be saved to " + File() + ": the lock file " + File() +
                                    ".lock cannot be opened (permission denied); they are read, and nothing is saved"))
      << run.err;
  EXPECT_EQ(LinesWith(run.err, "preferences"), 1u) << run.err;
  EXPECT_EQ(Bytes(File()), bytes);
  EXPECT_FALSE(fs::exists(File() + ".lock"));
}

// A lock file that is a link is never opened: the run goes on with the defaults, says
// why, and neither the link's target nor the preferences are written.
TEST_F(Preferences, ALockFileThatIsALinkIsNotFollowed) {
  WriteFile(ManyPresets(2));
  const std::string bytes = Bytes(File());
  const std::string target = Path("elsewhere.txt");
  std::ofstream(target) << "someone else's";
  fs::create_symlink(target, File() + ".lock");
  const HostRun run = Choose("Preset 1");
  EXPECT_EQ(run.exitCode, 2) << "the presets were not read: " << run.Text();
  EXPECT_TRUE(Contains(run.err, "the lock file " + File() + ".lock is a link")) << run.err;
  const HostRun plain = Import("");
  EXPECT_EQ(plain.exitCode, 0) << plain.Text();
  EXPECT_EQ(Bytes(File()), bytes);
  EXPECT_EQ(Bytes(target), "someone else's");
}

// Memory running out while a sound file is read is no damage: at every limit of a
// ladder the file stays as it was (never moved aside, never written), a run that could
// not read it says so once and goes on with the defaults, and none ends by a signal.
// Before, the file was moved aside and 74 bytes of defaults written over it, or the
// host ended by SIGABRT.
TEST_F(Preferences, AFileThatDoesNotFitInMemoryIsKept) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  WriteFile(ManyPresets(660));  // about 4 MB
  const std::string bytes = Bytes(File());
  const std::string warning = "Warning: the preferences file " + File() +
                              " cannot be read (out of memory); it is kept as it is, the defaults are used and "
                              "nothing is saved";
  // Rising limits, fine enough that some fall between what the host needs to start and
  // what it needs to read the file, up to the first run that reads it: where those limits
  // lie depends on the machine's cores and heap, so no fixed list finds them everywhere.
  int kept = 0;
  int read = 0;
  for (int64_t megabytes = 32; megabytes <= 1024 && read == 0; megabytes += 4) {
    SCOPED_TRACE(testing::Message() << megabytes << " MB");
    const HostRun run = HostWithin(megabytes, {"--quiet", "command", "1027293"});
    ASSERT_EQ(run.signal, 0) << run.Text();
    ASSERT_FALSE(run.out.empty()) << run.Text();
    EXPECT_EQ(run.out.back().rfind("result: ", 0), 0u) << run.Text();
    EXPECT_EQ(Bytes(File()), bytes);
    EXPECT_FALSE(fs::exists(File() + ".damaged"));
    EXPECT_LE(LinesWith(run.err, "preferences"), 1u) << run.Text();
    if (Contains(run.err, warning)) ++kept;
    if (run.exitCode == 0) ++read;
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(read, 0);
}

}  // namespace
