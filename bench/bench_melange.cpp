// The material library as the plug-in calls it: CreateMelangeMaterialFile for the
// 200 material records of a scene, next to reading that scene's geometry.
//
// The library is the built product, loaded from the plug-in folder with the system
// loader, so the figure includes its definition tables as they are compiled in. The
// records are those a generated building's reader holds, repeated to 200.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchBuilding.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_melange_Interface.h"
#include "host/HostFile.h"
#include "host/HostTest.h"

namespace {

constexpr int64_t kPolygons = 200000;
constexpr int32_t kMaterials = 200;

// The reader of the generated building, loaded once.
struct LoadedScene {
  LoadedScene() {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    options = std::make_unique<ImportOptions>();
    options->sceneFile = HostPath::Native(GeneratedBuilding(kPolygons).c_str());
    file = HostFileAlloc();
    HostFileOpenRead(file, options->sceneFile);
    loader = std::make_unique<Loader>(options.get(), file);
    ok = loader->OpenScene() == 0 && loader->LoadScene() == 0 && loader->materialCount > 0;
  }
  ~LoadedScene() {
    loader.reset();
    HostFileFree(file);
  }
  std::unique_ptr<ImportOptions> options;
  HostFile* file = nullptr;
  std::unique_ptr<Loader> loader;
  bool ok = false;
};

LoadedScene& Scene() {
  static LoadedScene scene;
  return scene;
}

void BM_CreateMaterialFile(benchmark::State& state) {
  LoadedScene& scene = Scene();
  if (!scene.ok) return state.SkipWithError("the building cannot be read");
  const std::string library = std::string(VEXAL_PLUGIN_DIR) + "/melange/VEXAL_melange_v22_vc17_x64.so";
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return state.SkipWithError("the material library cannot be loaded");
  const auto create = reinterpret_cast<CreateMelangeMaterialFileFunction>(dlsym(handle, kMelangeCreateMaterialFileName));
  // The scene's records repeated to 200; they only borrow the reader's parameter arrays.
  std::vector<MaterialRecord> records;
  for (int32_t i = 0; i < kMaterials; ++i) records.push_back(scene.loader->materials[i % scene.loader->materialCount]);
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::string path = folder + "/vexal-bench-materials.json";
  for (auto _ : state) {
    // Every call gets a name nothing has yet, as the plug-in gives it.
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    if (create(path.c_str(), folder.c_str(), records.data(), kMaterials, 1.0, 1.0, 3) != 1) {
      state.SkipWithError("CreateMelangeMaterialFile failed");
      break;
    }
  }
  state.counters["materials"] = kMaterials;
  state.counters["documentKB"] = double(std::filesystem::file_size(path)) / 1e3;
  std::filesystem::remove(path);
  dlclose(handle);
}
BENCHMARK(BM_CreateMaterialFile)->Unit(benchmark::kMillisecond);

// Reading the same building (the reader's whole load) for comparison.
void BM_ReadSceneGeometry(benchmark::State& state) {
  for (auto _ : state) {
    const LoadedScene scene;
    if (!scene.ok) state.SkipWithError("LoadScene failed");
    state.counters["polygons"] = scene.loader->polygonCount;
  }
}
BENCHMARK(BM_ReadSceneGeometry)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
