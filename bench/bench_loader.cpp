// The scene reader on a generated building of about two million polygons, on the host's
// worker threads as the host programs read, and on one thread.
//
// Reports the file's bytes per second and, as counters, the framework allocator's
// peak during a load next to the size of the model the load builds.
#include "BenchBuilding.h"
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BuildingGenerator.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_import_c4d_Progress.h"
#include "host/HostData.h"
#include "host/HostFile.h"
#include "host/HostHost.h"
#include "host/HostTest.h"

namespace {

const std::string& SceneFile(int64_t polygons) {
  static const std::string path = GeneratedBuilding(polygons);
  return path;
}

// Bytes the loaded tables hold: the model a load builds.
int64_t ModelBytes(const Loader& l) {
  int64_t bytes = 0;
  bytes += int64_t(l.points.capacity()) * sizeof(HostVector) + int64_t(l.normals.capacity()) * sizeof(HostVector);
  bytes += int64_t(l.uvws.capacity()) * sizeof(UvwRecord) + int64_t(l.polygons.capacity()) * sizeof(PolygonRecord);
  bytes += int64_t(l.elements.capacity()) * sizeof(ElementRecord) + int64_t(l.lights.capacity()) * sizeof(LightRecord);
  bytes += int64_t(l.materials.capacity()) * sizeof(MaterialRecord);
  for (int32_t i = 0; i < l.materialCount; ++i) bytes += int64_t(l.materials[i].paramCount) * sizeof(ParamRecord);
  return bytes;
}

int64_t PeakAllocated() {
  HostContainer stats;
  HostGetMemoryStatistics(&stats);
  return HostContainerGetInt64(&stats, 2, 0);
}

void BM_LoadScene(benchmark::State& state) {
  // As the host programs read: on the host's worker threads and this one.
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  HostWorkerPool pool;
  HostTestReset();
  HostTestSetConsoleEcho(false);
  const std::string& path = SceneFile(state.range(0));
  int64_t fileBytes = 0, modelBytes = 0, peakBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HostTestReset();
    HostTestSetConsoleEcho(false);
    auto options = std::make_unique<ImportOptions>();
    options->sceneFile = HostPath::Native(path.c_str());
    HostFile* file = HostFileAlloc();
    HostFileOpenRead(file, options->sceneFile);
    auto loader = std::make_unique<Loader>(options.get(), file);
    if (loader->OpenScene() != 0) state.SkipWithError("OpenScene failed");
    StatusBarProgress progress;   // as the import reads: status bar and Escape polls
    state.ResumeTiming();
    const ReadThreads threads = state.range(1) ? pool.Threads() : ReadThreads{};
    if (loader->LoadScene(&progress, threads) != 0) state.SkipWithError("LoadScene failed");
    state.PauseTiming();
    fileBytes = loader->FileLength();
    modelBytes = ModelBytes(*loader);
    peakBytes = PeakAllocated();
    state.counters["polygons"] = loader->polygonCount;
    loader.reset();
    HostFileFree(file);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * fileBytes);
  state.counters["fileMB"] = double(fileBytes) / 1e6;
  state.counters["modelMB"] = double(modelBytes) / 1e6;
  state.counters["peakMB"] = double(peakBytes) / 1e6;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxRssMB"] = double(usage.ru_maxrss) / 1e3;
  state.counters["peak/model"] = modelBytes ? double(peakBytes) / double(modelBytes) : 0.0;
}

}  // namespace

// The second argument: 1 reads on the host's workers too, 0 one record at a time.
BENCHMARK(BM_LoadScene)->Args({2000000, 1})->Args({2000000, 0})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
