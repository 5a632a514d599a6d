// The generated building of two million polygons (the benchmarks' one) imported and saved
// as GLB and as the document (JSON), both in one run. The goal: the GLB save takes no
// more time than the JSON save, raises the process's peak no more, and its file is at
// most half the JSON's size.
//
// Each save runs in a process of its own, as a person's vexal-host does: this program
// started again as a child, which imports the building in-process with every dialog as
// it stands (as bench_import does) and then saves it once. The child measures the save
// alone: its time, the resident size just before it and the peak during it (the
// kernel's high-water mark, reset before the save), so that the import's own peak does
// not hide the save's. Before the save, what the heap holds freed from the import goes
// back to the system, so that what the save takes shows as its own. processPeakMB, the
// import's peak or the save's, whichever is higher, is what a person's vexal-host
// reaches with that save. Counters are medians over the iterations; after the runs a
// summary sets GLB beside JSON.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchBuilding.h"
#include "BenchGrowth.h"
#include "VEXAL_import_c4d_Controller.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostDialog.h"
#include "host/HostDocFile.h"
#include "host/HostFile.h"
#include "host/HostGltf.h"
#include "host/HostHost.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kPolygons = 2000000;
constexpr const char* kChildFlag = "--save-child";

// --- the child: import, then one save, measured -----------------------------------------

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM"); -1 when it is not there.
double StatusMiB(const char* key) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
  return -1;
}

// Hands the heap's freed pages back to the system: jemalloc's (the host programs' heap)
// when it is the one linked, else the C library's.
void ReturnFreedMemory() {
  using Mallctl = int (*)(const char*, void*, size_t*, void*, size_t);
  if (auto mallctl = reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl")))
    mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);  // 4096: every arena
  else
    malloc_trim(0);
}

// The plug-in folder beside the benchmark: <build>/bin/../plugins/VEXAL_import_2026.
HostPath PluginFolder() { return HostPathJoin(HostProgramPluginFolder(), HostString(U"VEXAL_import_2026")); }

bool ImportBuilding(const std::string& scene, HostDocument** doc) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  if (!HostLoadPluginResources(PluginFolder())) return false;
  if (!(RegisterVexalTag() && RegisterNewNullTag() && RegisterSortTag() && RegisterUpdateTag())) return false;
  *doc = HostDocumentAlloc();
  HostInsertDocument(*doc);
  HostSetActiveDocument(*doc);
  // Into a new document, every dialog confirmed; texture tags off, as bench_import has
  // them (the generated building names its textures by file name alone).
  if (!HostTestSetDialogScript(
          R"({"dialogs":[{"id":11000,"steps":[{"set":11304,"value":true},{"set":12204,"value":false}]}]})"))
    return false;
  Controller controller;
  if (controller.RunImport(*doc, true, HostPath::Native(scene)) != 0) return false;
  *doc = HostGetActiveDocument();  // the new document the import made
  return *doc != nullptr;
}

// Writes "seconds importPeakMiB residentMiB peakMiB" of the save into `report`, or fails with a line on
// standard error.
int SaveChild(const std::string& format, const std::string& scene, const std::string& target,
              const std::string& report) {
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  HostDocument* doc = nullptr;
  if (!ImportBuilding(scene, &doc)) {
    std::fprintf(stderr, "the import of %s failed\n", scene.c_str());
    return 1;
  }
  // What the import freed goes back to the system, so that the save's own memory shows
  // (the heap would hand it out again without a new page): the high-water mark from
  // here on is the save's.
  const double importPeak = StatusMiB("VmHWM");
  ReturnFreedMemory();
  std::ofstream("/proc/self/clear_refs") << "5";
  const double resident = StatusMiB("VmRSS");
  const HostPath path = HostPath::Native(target);
  const auto start = std::chrono::steady_clock::now();
  std::string why;
  const int32_t error = format == "glb" ? HostSaveGlbFile(doc, path, &why) : HostSaveDocumentFile(doc, path);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (error != HOST_FILEERROR_NONE) {
    std::fprintf(stderr, "the %s save failed (%d): %s\n", format.c_str(), error, why.c_str());
    return 1;
  }
  std::ofstream(report) << seconds << ' ' << importPeak << ' ' << resident << ' ' << StatusMiB("VmHWM") << '\n';
  return 0;
}

// --- the parent: one child per iteration ------------------------------------------------

struct Save {
  bool ok = false;
  double seconds = 0, importPeakMiB = 0, residentMiB = 0, peakMiB = 0;
};

Save RunChild(const std::string& format, const std::string& scene, const std::string& target) {
  Save save;
  const std::string report = target + ".report";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return save;
  if (pid == 0) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    execl(self.c_str(), self.c_str(), kChildFlag, format.c_str(), scene.c_str(), target.c_str(), report.c_str(),
          nullptr);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return save;
  std::ifstream in(report);
  in >> save.seconds >> save.importPeakMiB >> save.residentMiB >> save.peakMiB;
  save.ok = static_cast<bool>(in);
  fs::remove(report);
  return save;
}

std::map<std::string, std::map<std::string, double>>& Summary() {
  static std::map<std::string, std::map<std::string, double>> summary;
  return summary;
}

void BM_Save(benchmark::State& state, const std::string& format) {
  const std::string scene = GeneratedBuilding(kPolygons);
  const std::string target =
      (fs::temp_directory_path() / ("vexal-bench-save-" + std::to_string(getpid()) + "." + format)).string();
  std::map<std::string, std::vector<double>> samples;
  // One run that is not measured, so that every measured one follows a run of its size.
  if (!RunChild(format, scene, target).ok) {
    state.SkipWithError("the import or the save failed");
    return;
  }
  for (auto _ : state) {
    const Save save = RunChild(format, scene, target);
    if (!save.ok) {
      state.SkipWithError("the import or the save failed");
      return;
    }
    state.SetIterationTime(save.seconds);
    samples["save_s"].push_back(save.seconds);
    samples["residentMB"].push_back(save.residentMiB);
    samples["savePeakMB"].push_back(save.peakMiB);
    samples["saveAddsMB"].push_back(save.peakMiB - save.residentMiB);
    samples["processPeakMB"].push_back(std::max(save.importPeakMiB, save.peakMiB));
  }
  std::map<std::string, double>& figures = Summary()[format];
  for (const auto& [key, values] : samples) figures[key] = state.counters[key] = Median(values);
  figures["fileMB"] = state.counters["fileMB"] = double(fs::file_size(target)) / double(1 << 20);
  fs::remove(target);
}

void PrintComparison() {
  const auto glb = Summary().find("glb");
  const auto json = Summary().find("json");
  if (glb == Summary().end() || json == Summary().end()) return;
  auto& g = glb->second;
  auto& j = json->second;
  std::printf("\nGLB beside JSON, medians (seconds, MiB; goal: time and peak at most 1 x, size at most 0.5 x)\n");
  std::printf("%-14s %12s %12s %8s\n", "", "GLB", "JSON", "GLB/JSON");
  for (const char* key : {"save_s", "savePeakMB", "saveAddsMB", "processPeakMB", "fileMB"})
    std::printf("%-14s %12.3f %12.3f %8.2f\n", key, g[key], j[key], j[key] > 0 ? g[key] / j[key] : 0.0);
  std::printf("GLB save time %s, its peak %s, its size %s\n", g["save_s"] <= j["save_s"] ? "met" : "MISSED",
              g["savePeakMB"] <= j["savePeakMB"] ? "met" : "MISSED",
              g["fileMB"] <= 0.5 * j["fileMB"] ? "met" : "MISSED");
}

}  // namespace

BENCHMARK_CAPTURE(BM_Save, Glb, std::string("glb"))->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Save, Json, std::string("json"))->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], kChildFlag) == 0) return SaveChild(argv[2], argv[3], argv[4], argv[5]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintComparison();
  return 0;
}
