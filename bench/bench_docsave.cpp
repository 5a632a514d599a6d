// Saving a large host document in the document file format (vexal-host --save), and
// loading it back (vexal-host --doc): 200 polygon objects of 5,000 points and quads
// each, with UVW tags, about a million polygons in all. The text is printed while the
// document is walked and goes to the file in blocks, so the save should add little to
// the process's peak beside the document itself. The load streams the text, its
// geometry straight into the host's arrays.
//
// Counters: the file's bytes, its rate, and the process's peak resident size after the
// save's runs (ru_maxrss), which a save that held the document again as a JSON tree or
// a string would raise by several times the file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/HostDocFile.h"
#include "host/HostFile.h"
#include "host/HostObjects.h"
#include "host/HostTest.h"

namespace {

constexpr int32_t kObjects = 200;
constexpr int32_t kPoints = 5000;

HostDocument* LargeDocument() {
  HostDocument* doc = HostDocumentAlloc();
  for (int32_t o = 0; o < kObjects; ++o) {
    HostPolygonObject* mesh = HostPolygonObjectAlloc(kPoints, kPoints);
    HostNodeSetName(mesh, HostStringFromCString(("Wall :: " + std::to_string(o)).c_str(), HOST_ENC_UTF8));
    for (int32_t i = 0; i < kPoints; ++i) {
      mesh->points[static_cast<size_t>(i)] = {o + i * 0.001, i * 0.25, 1.0 / (i + 1)};
      mesh->polygons[static_cast<size_t>(i)] = {i, (i + 1) % kPoints, (i + 2) % kPoints, (i + 3) % kPoints};
    }
    HostUvwTag* uvw = HostUvwTagAlloc(kPoints);
    for (int32_t i = 0; i < kPoints; ++i)
      HostUvwTagSet(uvw, i, HostUvwStruct{{0.1 * i, 0.2, 0}, {0.3, 0.4, 0}, {0.5, 0.6, 0}, {0.7, 0.8, 0}});
    HostObjectInsertTag(mesh, uvw, nullptr);
    HostDocumentInsertObject(doc, mesh, nullptr, nullptr, false, false);
  }
  return doc;
}

int64_t PeakResidentBytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

void BM_SaveLargeDocument(benchmark::State& state) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  HostDocument* doc = LargeDocument();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vexal_bench_docsave_" + std::to_string(::getpid()) + ".json");
  const HostPath path = HostPath::Native(file.c_str());
  const int64_t peakBefore = PeakResidentBytes();
  for (auto _ : state) {
    if (HostSaveDocumentFile(doc, path) != HOST_FILEERROR_NONE) {
      state.SkipWithError("the save failed");
      break;
    }
  }
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["fileMiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["peakBeforeMiB"] = static_cast<double>(peakBefore) / (1 << 20);
  state.counters["peakAfterMiB"] = static_cast<double>(PeakResidentBytes()) / (1 << 20);
  std::filesystem::remove(file);
  HostFreeDocument(doc);
}
BENCHMARK(BM_SaveLargeDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadLargeDocument(benchmark::State& state) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vexal_bench_docload_" + std::to_string(::getpid()) + ".json");
  const HostPath path = HostPath::Native(file.c_str());
  HostDocument* saved = LargeDocument();
  const bool written = HostSaveDocumentFile(saved, path) == HOST_FILEERROR_NONE;
  HostFreeDocument(saved);
  if (!written) state.SkipWithError("the save failed");
  for (auto _ : state) {
    if (!written) break;
    HostString error;
    HostDocument* doc = HostLoadDocument(path, 0, nullptr, &error, nullptr);
    if (!doc) {
      state.SkipWithError(("the load failed: " + error.Utf8()).c_str());
      break;
    }
    state.PauseTiming();
    HostFreeDocument(doc);
    state.ResumeTiming();
  }
  if (written) {
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["fileMiB"] = static_cast<double>(bytes) / (1 << 20);
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_LoadLargeDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
