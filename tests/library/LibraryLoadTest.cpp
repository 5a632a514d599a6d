// The built library as the plug-in's bindings see it: loaded by the system loader
// from the plug-in folder, its four functions found by name, nothing else exported,
// and its own compiled-in definition tables (not the tests' small set) at work.
#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"
#include "TestPaths.h"
#include "VEXAL_melange_Interface.h"

namespace {

const std::string kLibraryPath = std::string(test_paths::PluginDir()) + "/melange/VEXAL_melange_v22_vc17_x64.so";

class LoadedLibrary {
 public:
  LoadedLibrary() : handle_(dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() {
    if (handle_) dlclose(handle_);
  }
  void* Handle() const { return handle_; }
  void* Find(const char* name) const { return dlsym(handle_, name); }

 private:
  void* handle_;
};

class LibraryLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library.Handle(), nullptr) << dlerror();
    create = reinterpret_cast<CreateMelangeMaterialFileFunction>(library.Find(kMelangeCreateMaterialFileName));
    ASSERT_NE(create, nullptr);
  }
  // The document the library writes for the records, read back; null when none was written.
  docfile::Json Write(const MaterialRecord* records, int32_t count, int32_t expectedResult = 1) {
    const std::string path = folder.File("loaded.json");
    std::filesystem::remove(path);   // a name of the call's own, as the plug-in gives it
    EXPECT_EQ(create(path.c_str(), folder.Folder().c_str(), records, count, 1.0, 1.0, 3), expectedResult);
    return LoadDocument(path);
  }

  const LoadedLibrary library;
  const ScratchFolder folder;
  CreateMelangeMaterialFileFunction create = nullptr;
};

TEST_F(LibraryLoadTest, ExportsTheFourFunctionsWithTheirValues) {
  const auto dllVersion = reinterpret_cast<GetDllVersionFunction>(library.Find(kMelangeGetDllVersionName));
  const auto compiler = reinterpret_cast<GetCompilerVersionFunction>(library.Find(kMelangeGetCompilerVersionName));
  const auto platform = reinterpret_cast<GetPlatformFunction>(library.Find(kMelangeGetPlatformName));
  ASSERT_NE(dllVersion, nullptr);
  ASSERT_NE(compiler, nullptr);
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(dllVersion(), 262);
  EXPECT_EQ(compiler(), 1944);
  EXPECT_EQ(platform(), 64);
  // The hooks, the kit and the builders stay inside.
  for (const char* hidden : {"ConsoleDiscard", "ConsolePrint", "HostMemAlloc", "HostGetWriterInfo", "DocumentAlloc",
                             "FindDefinitionTables", "SetConsoleSinkForTesting", "_Z14ConsoleDiscardPKcz"}) {
    EXPECT_EQ(library.Find(hidden), nullptr) << hidden;
  }
}

TEST_F(LibraryLoadTest, LoadedLibraryWritesAnEmptyDocument) {
  const MaterialRecord* none = nullptr;
  EXPECT_TRUE(Write(none, 0, 0).is_null()) << "no records";
  EXPECT_EQ(folder.EntryCount(), 0u);
  RecordBuilder b;
  b.Version(1, 12);
  const MaterialRecord record = b.Record();
  const docfile::Json document = Write(&record, 0);
  ASSERT_FALSE(document.is_null());
  EXPECT_TRUE(document.at("materials").empty());
}

// Below 1_6 the reflectance channel lists its layers in three parameters of its own;
// the layers take their names from those, in the order the 1_5 channel map walks them
// (REFLAYERT, REFLAYER1, REFLAYER2 by the keys' hashes), and each layer gets the values
// of the record shader it names, at its own base id (Roughness is 35 in 1_5).
TEST_F(LibraryLoadTest, AVersion1_5RecordNamesItsReflectanceLayersAsTheOlderTablesDo) {
  RecordBuilder b;
  b.Version(1, 5)
      .Text("C4D_CHRFL_REFLAYER1", "2")
      .Text("C4D_CHRFL_REFLAYER2", "3")
      .Text("C4D_CHRFL_REFLAYERT", "4")
      .Number("C4D_REFLAYER_ROUGHNESS_2", 0.1)
      .Number("C4D_REFLAYER_ROUGHNESS_3", 0.2)
      .Number("C4D_REFLAYER_ROUGHNESS_4", 0.4);
  const MaterialRecord record = b.Record();
  const docfile::Json document = Write(&record, 1);
  ASSERT_FALSE(document.is_null());
  ASSERT_EQ(document.at("materials").size(), 1u);
  const docfile::Json& material = document.at("materials")[0];
  ASSERT_TRUE(material.contains("reflectionLayers"));
  std::vector<std::string> names;
  std::map<std::string, double> roughness;
  for (const auto& layer : material.at("reflectionLayers")) {
    const std::string name = layer.at("name").get<std::string>();
    names.push_back(name);
    const docfile::Json* entry = ContainerEntry(material.at("data"), layer.at("dataId").get<int32_t>() + 35);
    if (entry) roughness[name] = entry->at("value").get<double>();
  }
  EXPECT_EQ(names, (std::vector<std::string>{" * Transparency *", "Layer 1", "Layer 2"}));
  EXPECT_EQ(roughness, (std::map<std::string, double>{{" * Transparency *", 0.4}, {"Layer 1", 0.1}, {"Layer 2", 0.2}}));
}

}  // namespace
