// What the end-to-end tests share: running bin/vexal-host as a person would (arguments,
// standard output line by line, standard error, exit status or signal), reading the saved
// document, and a fixture with a folder of its own holding the house scene.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../driver/HouseScene.h"
#include "RunProgram.h"
#include "SceneWriter.h"
#include "TestPaths.h"

namespace e2e {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int kVexalTag = 1027290;
constexpr int kNewNullTag = 1028593;
constexpr int kUpdateTag = 1028680;
constexpr int kPolygonObject = 5100;
constexpr int kLight = 5102;
constexpr int kCamera = 5103;
constexpr int kNull = 5140;

// The suffix of the material library's file in the plug-in folder's melange/.
#if defined(__APPLE__)
constexpr const char* kLibrarySuffix = ".dylib";
#else
constexpr const char* kLibrarySuffix = ".so";
#endif

struct HostRun {
  int exitCode = -1;             // -1: ended by a signal
  int signal = 0;                // the signal that ended it; 0: it exited
  std::vector<std::string> out;  // standard output, one entry a line
  std::string err;               // standard error

  static HostRun Of(const ProgramRun& run) { return {run.exitStatus, run.signal, run.OutLines(), run.err}; }
  int ShellStatus() const { return signal != 0 ? 128 + signal : exitCode; }
  std::string Result() const { return out.empty() ? "" : out.back(); }
  bool Has(const std::string& line) const {
    for (const std::string& l : out)
      if (l == line) return true;
    return false;
  }
  std::string Text() const {
    std::string all = signal != 0 ? "ended by signal " + std::to_string(signal) + "\n"
                                  : "exit status " + std::to_string(exitCode) + "\n";
    for (const std::string& l : out) all += l + "\n";
    return all + "--- standard error:\n" + err;
  }
};

// The command line of bin/vexal-host with the arguments; after the `launcher` (the words
// of a program that starts the host) when one is given.
inline std::vector<std::string> HostCommand(const std::vector<std::string>& args,
                                            const std::vector<std::string>& launcher = {}) {
  std::vector<std::string> command = launcher;
  command.push_back(std::string(test_paths::BinDir()) + "/vexal-host");
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

inline HostRun VexalHost(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {},
                         const RunOptions& options = {}) {
  return HostRun::Of(RunProgram(HostCommand(args, launcher), options));
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The file's bytes; empty when it cannot be read.
inline std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  json doc;
  if (in) doc = json::parse(in, nullptr, false);
  return doc;
}

inline bool HasTag(const json& object, int type) {
  for (const json& tag : object.value("tags", json::array()))
    if (tag.is_object() && tag.value("type", 0) == type) return true;
  return false;
}

// Every object below (and including) `object`, depth first.
inline void Walk(const json& object, const std::function<void(const json&)>& visit) {
  visit(object);
  for (const json& child : object.value("children", json::array())) Walk(child, visit);
}

inline const json* Child(const json& object, const std::string& name) {
  const auto children = object.find("children");
  if (children == object.end()) return nullptr;
  for (const json& child : *children)
    if (child.value("name", "") == name) return &child;
  return nullptr;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / ("vexal_e2e_" + std::to_string(::getpid()) + "_" + info->name());
    fs::create_directories(folder_);
    scene_ = (folder_ / "house.VEXAL").string();
    ASSERT_TRUE(scenewriter::WriteFile(house::HouseScene(), scene_));
    // The host keeps presets and last options from run to run: each test has its own.
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string Script(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    std::ofstream(path) << text;
    return path.string();
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // A fresh copy of the built plug-in folder, in plugins/ of the test's folder, for a
  // test that changes what lies in it: the copy's path (its parent goes to --plugins).
  fs::path CopyPluginFolder() const {
    const fs::path plugins = folder_ / "plugins";
    const fs::path plugin = plugins / fs::path(test_paths::PluginDir()).filename();
    fs::remove_all(plugins);
    fs::create_directories(plugins);
    fs::copy(test_paths::PluginDir(), plugin, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return plugin;
  }
  HostRun Host(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {},
               const RunOptions& options = {}) const {
    HostRun run = VexalHost(args, launcher, options);
    // The sanitizer build stops a faulty run; its report must not pass for a failing import.
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    return run;
  }
  // The host with its address space limited to `megabytes`, as `ulimit -v` does.
  HostRun HostWithin(int64_t megabytes, const std::vector<std::string>& args) const {
    return Host(args, {}, RunOptions().Within(megabytes));
  }

  fs::path folder_;
  std::string scene_;
};

}  // namespace e2e
