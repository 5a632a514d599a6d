// A whole import of a generated building of half a million, one and two million
// polygons through the driver, ours and a stranger's of each size (BenchBuildingKind) in
// the same run, with the dialogs confirmed as they stand, into a new
// document each time, in this process: after the first run the import reuses memory
// that is already present, so the stage times show the work of the import itself,
// apart from what the machine charges for fresh memory (bench_peer runs each import
// in a process of its own, as a user does).
//
// Reports, as counters, the driver's own timing report (milliseconds per stage, the
// median over the runs), the framework allocator's peak and the process's peak
// resident size, and after the runs how each stage grows from one size to the next.
#include "BenchBuilding.h"
#include "BenchGrowth.h"
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "BuildingGenerator.h"
#include "VEXAL_import_c4d_Controller.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostDialog.h"
#include "host/HostHost.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"

namespace {

// The plug-in folder beside the benchmark: <build>/bin/../plugins/VEXAL_import_2026.
HostPath PluginFolder() { return HostPathJoin(HostProgramPluginFolder(), HostString(U"VEXAL_import_2026")); }

// A fresh host with the plug-in's resources and tags, and an empty active document.
bool FreshHost(BenchBuildingKind kind) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  if (!HostLoadPluginResources(PluginFolder())) return false;
  if (!HostFindPlugin(VEXAL_TAG_ID, HOST_PLUGIN_TAG) &&
      !(RegisterVexalTag() && RegisterNewNullTag() && RegisterSortTag() && RegisterUpdateTag()))
    return false;
  HostDocument* doc = HostDocumentAlloc();
  HostInsertDocument(doc);
  HostSetActiveDocument(doc);
  // Into a new document, every dialog confirmed. Texture files stay off for ours: the
  // generated building names its textures by file name where the reader keeps their
  // paths. A stranger's, which has no image, is imported as the options stand.
  return HostTestSetDialogScript(
      kind == BenchBuildingKind::Strangers
          ? R"({"dialogs":[{"id":11000,"steps":[{"set":11304,"value":true}]}]})"
          : R"({"dialogs":[{"id":11000,"steps":[{"set":11304,"value":true},{"set":12204,"value":false}]}]})");
}

int64_t PeakAllocated() {
  HostContainer stats;
  HostGetMemoryStatistics(&stats);
  return HostContainerGetInt64(&stats, 2, 0);
}

void BM_Import(benchmark::State& state) {
  const auto kind = static_cast<BenchBuildingKind>(state.range(1));
  const std::string path = GeneratedBuilding(state.range(0), kind);
  state.SetLabel(BenchBuildingName(kind));
  std::map<std::string, std::vector<double>> stageMs;
  int64_t peakBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!FreshHost(kind)) {
      state.SkipWithError("the plug-in folder's resources cannot be loaded");
      break;
    }
    HostDocument* doc = HostGetActiveDocument();
    state.ResumeTiming();
    int32_t result;
    ImportTimes times;
    {
      Controller controller;
      result = controller.RunImport(doc, true, HostPath::Native(path.c_str()));
      times = controller.times;
    }
    state.PauseTiming();
    if (result != 0) {
      state.SkipWithError(("import failed with " + std::to_string(result)).c_str());
      return;
    }
    const std::pair<const char*, int64_t> stages[] = {
        {"load_ms", times.fileLoad},     {"prepare_ms", times.prepare}, {"matrix_ms", times.matrix},
        {"polygons_ms", times.polygons}, {"objects_ms", times.objects}, {"lights_ms", times.lights},
        {"cameras_ms", times.cameras},   {"clean_ms", times.clean},     {"optimise_ms", times.optimize},
        {"sort_ms", times.sort},         {"refresh_ms", times.refresh}, {"total_ms", times.total},
    };
    for (const auto& [name, ms] : stages) stageMs[name].push_back(double(ms));
    peakBytes = PeakAllocated();
    HostTestReset();   // frees the documents outside the timing
    state.ResumeTiming();
  }
  Medians& medians =
      GrowthSummary()[kind == BenchBuildingKind::Strangers ? "Import, a stranger's" : "Import"][state.range(0)];
  for (const auto& [name, values] : stageMs) {
    state.counters[name] = Median(values);
    medians[name] = Median(values) / 1000;
  }
  state.counters["peakMB"] = double(peakBytes) / 1e6;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxRssMB"] = double(usage.ru_maxrss) / 1e3;
}

}  // namespace

BENCHMARK(BM_Import)
    ->ArgNames({"polygons", "stranger"})
    ->ArgsProduct({{500000, 1000000, 2000000},
                   {int64_t(BenchBuildingKind::Ours), int64_t(BenchBuildingKind::Strangers)}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char** argv) {
  // The host's worker threads, which the import reads the file on, as in vexal-host.
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  return RunBenchmarksAndPrintGrowth(argc, argv);
}
