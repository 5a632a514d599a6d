// The built library as the plug-in's bindings see it: loaded by the system loader
// from the plug-in folder, its four functions found by name, nothing else exported.
#include <dlfcn.h>

#include "LibraryTestSupport.h"
#include "VEXAL_melange_Interface.h"

namespace {

const std::string kLibraryPath = std::string(VEXAL_PLUGIN_DIR) + "/melange/VEXAL_melange_v22_vc17_x64.so";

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

TEST(LibraryLoadTest, ExportsTheFourFunctionsWithTheirValues) {
  const LoadedLibrary library;
  ASSERT_NE(library.Handle(), nullptr) << dlerror();
  const auto dllVersion = reinterpret_cast<GetDllVersionFunction>(library.Find(kMelangeGetDllVersionName));
  const auto compiler = reinterpret_cast<GetCompilerVersionFunction>(library.Find(kMelangeGetCompilerVersionName));
  const auto platform = reinterpret_cast<GetPlatformFunction>(library.Find(kMelangeGetPlatformName));
  const auto create = reinterpret_cast<CreateMelangeMaterialFileFunction>(library.Find(kMelangeCreateMaterialFileName));
  ASSERT_NE(dllVersion, nullptr);
  ASSERT_NE(compiler, nullptr);
  ASSERT_NE(platform, nullptr);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(dllVersion(), 262);
  EXPECT_EQ(compiler(), 1944);
  EXPECT_EQ(platform(), 64);
  // The hooks, the kit and the builders stay inside.
  for (const char* hidden : {"ConsolePrint", "HostMemAlloc", "HostGetWriterInfo", "DocumentAlloc", "FindDefinitionTables",
                             "SetConsoleSinkForTesting", "_Z12ConsolePrintPKcz"}) {
    EXPECT_EQ(library.Find(hidden), nullptr) << hidden;
  }
}

TEST(LibraryLoadTest, LoadedLibraryWritesAnEmptyDocument) {
  const LoadedLibrary library;
  ASSERT_NE(library.Handle(), nullptr) << dlerror();
  const auto create = reinterpret_cast<CreateMelangeMaterialFileFunction>(library.Find(kMelangeCreateMaterialFileName));
  ASSERT_NE(create, nullptr);
  const ScratchFolder folder;
  const std::string path = folder.File("loaded.json");
  const MaterialRecord* none = nullptr;
  EXPECT_EQ(create(path.c_str(), folder.Folder().c_str(), none, 0, 1.0, 1.0, 3), 0) << "no records";
  EXPECT_EQ(folder.EntryCount(), 0u);
  RecordBuilder b;
  b.Version(1, 12);
  const MaterialRecord record = b.Record();
  EXPECT_EQ(create(path.c_str(), folder.Folder().c_str(), &record, 0, 1.0, 1.0, 3), 1);
  const docfile::Json document = LoadDocument(path);
  ASSERT_FALSE(document.is_null());
  EXPECT_TRUE(document.at("materials").empty());
}

}  // namespace
