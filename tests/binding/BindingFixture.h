// What the binding tests share: a plug-in folder of their own (res/strings.txt and
// melange/) made current in the host, the fake material libraries built for the tests
// copied into it, a small scene with two material records, and the console.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LoaderFixture.h"
#include "SceneWriter.h"
#include "TestPaths.h"
#include "host/HostCore.h"
#include "host/HostTest.h"

namespace binding_test {

namespace fs = std::filesystem;
namespace sw = scenewriter;

inline fs::path FakeLibrary(const std::string& name) { return fs::path(test_paths::FakeLibraryDir()) / name / "fake.so"; }

// The console since the fixture was set up.
inline std::vector<std::string> Console() { return HostTestConsole(); }

inline bool ConsoleHas(const std::string& line) {
  for (const std::string& l : HostTestConsole())
    if (l == line) return true;
  return false;
}

// Whether a file is loaded in this process (without loading it).
inline bool IsLoaded(const fs::path& file) {
  void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

// One row of a binding's table: the library in melange/, the messages after "Dll path: ...",
// what the binding answers and whether the library's CreateMelangeMaterialFile ran.
struct LibraryCase {
  const char* name;
  const char* fakeCase;                // null: no library in melange/; "": a file that is no library
  std::vector<std::string> messages;   // "{path}" stands for the library path
  bool result;
  bool createCalled;

  bool installsLibrary() const { return fakeCase && *fakeCase; }
  // The messages with the library path put in.
  std::vector<std::string> Expected(const std::string& path) const {
    std::vector<std::string> out;
    for (std::string m : messages) {
      if (const auto at = m.find("{path}"); at != std::string::npos) m.replace(at, 6, path);
      out.push_back(m);
    }
    return out;
  }
};
inline void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

// Two shaders with parameter blocks, "Brick" and "Glass".
inline sw::Scene TwoMaterialScene() {
  sw::Scene s;
  s.header.version = sw::kVersion250;
  s.materialEngineLevel = 3;
  s.shaders = {{"Brick", 0, 0, {0.5, 0.25, 0.125}}, {"Glass", 0, 0, {0, 0.5, 1}}};
  s.internalShaders = {sw::InternalShader{}, sw::InternalShader{}};
  s.materials = {sw::ParamBlock{}, sw::ParamBlock{}};
  s.materials[0].params = {sw::Param::Number("C4D_VER_MAIN", 1), sw::Param::Number("C4D_VER_SUB", 12)};
  s.materials[1].params = {sw::Param::Number("C4D_CHCOL_BRIGHTNESS", 1)};
  return s;
}

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    static int counter = 0;
    root = fs::temp_directory_path() / ("vexal-binding-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root);
    plugin = root / "plugin";
    fs::create_directories(plugin / "res");
    fs::create_directories(plugin / "melange");
    std::ofstream(plugin / "res" / "strings.txt") << "42000 IDS_MATERIAL_FILE \"Materials\"\n";
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(plugin.c_str())));
    scene = LoadScene(TwoMaterialScene());
    ASSERT_EQ(scene->result(), 0);
    scene->options->lengthScale = 0.01;
    scene->options->textureFolder = HostPath::Native((root / "tex").c_str());
    HostTestClearConsole();   // the reader's listing
  }
  void TearDown() override {
    scene.reset();
    HostTestReset();
    fs::remove_all(root);
  }

  // Puts the row's library (or a file that is none) into melange/ under `fileName`.
  fs::path Prepare(const LibraryCase& c, const std::string& fileName) {
    const fs::path library = plugin / "melange" / fileName;
    if (c.installsLibrary()) Install(c.fakeCase, fileName);
    if (c.fakeCase && !*c.fakeCase) std::ofstream(library) << "not a library";
    return library;
  }
  // Copies the fake library of that case into melange/ under `fileName`.
  fs::path Install(const std::string& fakeCase, const std::string& fileName) {
    const fs::path target = plugin / "melange" / fileName;
    fs::copy_file(FakeLibrary(fakeCase), target, fs::copy_options::overwrite_existing);
    return target;
  }
  fs::path MaterialFile() const { return root / "House_Vexal_Materials_v22.c4d"; }
  HostPath MaterialFilePath() const { return HostPath::Native(MaterialFile().c_str()); }
  bool CreateWasCalled() const { return fs::exists(MaterialFile().string() + ".call"); }
  std::string CallRecord() const {
    std::ifstream in(MaterialFile().string() + ".call");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root, plugin;
  std::unique_ptr<LoadedScene> scene;
};

}  // namespace binding_test
