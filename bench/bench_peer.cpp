// Our importer against the peer and against the physical floor, on the same generated
// building at 0.5, 1 and 2 million polygons, in one run:
//   Reader     vexal-inspect: the scene file opened and read into the model
//   PeerRead   Assimp reading the same geometry as a binary PLY, no post-processing
//   Floor      the scene file copied into fresh memory of its size backed by huge pages
//   FloorSmall the same copy on 4 KiB pages (what the floor is where huge pages are refused)
//   Import     vexal-host opening the scene file with default options (the whole import)
//   PeerWelded Assimp reading the PLY, joining identical vertices and smoothing normals
//
// Every measurement runs in a process of its own, as a user starts one, so each starts
// from fresh memory and its peak resident size is its own (counter peakMB). The host
// programs run as built, with their own heap; Assimp runs on the C library's heap.
// The import's stage times (counters *_s) are read from the host's console report.
// Counters are medians over the iterations: one run whose fresh memory the machine
// is slow to hand out must not decide a figure. After the runs a summary shows, per
// benchmark and stage, how much longer the median takes at each size than at the one
// before (the import's goal: at most 2.2 x for 2 x the polygons). The runs of one size
// follow each other on purpose: on a virtual machine that hands freed memory back to
// its host, a process gets the pages the one before it freed quickly, and pages
// beyond those an order of magnitude slower, so a size run straight after a smaller
// one pays for the difference and its stages look to grow faster than they do.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BenchBuilding.h"
#include "BenchGrowth.h"
#include "BenchProcess.h"

namespace {

namespace fs = std::filesystem;

int PeerRead(const std::string& ply, unsigned flags) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(ply, flags);
  return scene && scene->mNumMeshes > 0 && scene->mMeshes[0]->mNumFaces > 0 ? 0 : 1;
}

// The copy of the file into fresh anonymous memory of its size: what reading it can
// cost at the least, page faults of the target included.
int CopyIntoFreshMemory(const std::string& path, bool hugePages) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 1;
  const size_t size = static_cast<size_t>(lseek(fd, 0, SEEK_END));
  lseek(fd, 0, SEEK_SET);
  const size_t huge = size_t(2) << 20;
  const size_t length = (size + huge - 1) / huge * huge;
  void* raw = mmap(nullptr, length + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return 1;
  char* at = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + huge - 1) & ~uintptr_t(huge - 1));
  madvise(at, length, hugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, at + done, std::min(size - done, size_t(64) << 20));
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return 0;
}

// The stage lines of the host's timing report ("Polygons Create Time: 1.234 seconds").
std::map<std::string, double> StageSeconds(const std::string& consoleFile) {
  std::map<std::string, double> stages;
  std::ifstream in(consoleFile);
  std::string line;
  while (std::getline(in, line)) {
    const size_t label = line.find(" Time:");
    const size_t unit = line.rfind(" seconds");
    if (label == std::string::npos || unit == std::string::npos || unit < label) continue;
    std::string name = line.substr(0, label);
    const size_t cut = name.find(' ');
    name = name.substr(0, cut);   // "Polygons", "File", "Total", ...
    stages[name] = std::strtod(line.c_str() + label + 6, nullptr);
  }
  return stages;
}

// Runs `child` once per iteration. `after` reads what one run left (the import's stage
// times) into named values; every named value and the run's own figures are reported
// as their median over the iterations.
void Measure(benchmark::State& state, const std::string& name, const std::function<int()>& child,
             const std::function<std::map<std::string, double>()>& after = {}) {
  std::map<std::string, std::vector<double>> samples;
  for (auto _ : state) {
    const Run run = InChild(child);
    if (!run.ok) {
      state.SkipWithError("the measured process failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    samples["wall_s"].push_back(run.seconds);
    samples["peakMB"].push_back(run.peakMB);
    samples["cpu_s"].push_back(run.cpuSeconds);
    if (after)
      for (const auto& [key, value] : after()) samples[key].push_back(value);
  }
  Medians& medians = GrowthSummary()[name][state.range(0)];
  for (const auto& [key, values] : samples) {
    const double median = Median(values);
    state.counters[key] = median;
    if (key != "peakMB") medians[key] = median;
  }
}

void BM_Reader(benchmark::State& state) {
  const std::string file = GeneratedBuilding(state.range(0));
  const std::string inspect = (BinFolder() / "vexal-inspect").string();
  Measure(state, "Reader", [&] { return Exec({inspect, file}, ""); });
  state.counters["fileMB"] = double(fs::file_size(file)) / 1e6;
}

void BM_PeerRead(benchmark::State& state) {
  const std::string ply = GeneratedBuildingPly(state.range(0));
  Measure(state, "PeerRead", [&] { return PeerRead(ply, 0); });
  state.counters["fileMB"] = double(fs::file_size(ply)) / 1e6;
}

void BM_Floor(benchmark::State& state) {
  const std::string file = GeneratedBuilding(state.range(0));
  Measure(state, "Floor", [&] { return CopyIntoFreshMemory(file, true); });
}

void BM_FloorSmall(benchmark::State& state) {
  const std::string file = GeneratedBuilding(state.range(0));
  Measure(state, "FloorSmall", [&] { return CopyIntoFreshMemory(file, false); });
}

void BM_Import(benchmark::State& state) {
  const std::string file = GeneratedBuilding(state.range(0));
  const std::string host = (BinFolder() / "vexal-host").string();
  const std::string console =
      (fs::temp_directory_path() / ("vexal-bench-peer-" + std::to_string(getpid()) + ".txt")).string();
  // One run that is not measured, so that every measured one follows a run of its size.
  InChild([&] { return Exec({host, "open", file}, console); });
  Measure(state, "Import", [&] { return Exec({host, "open", file}, console); },
          [&] {
            std::map<std::string, double> stages;
            for (const auto& [stage, seconds] : StageSeconds(console)) stages[stage + "_s"] = seconds;
            return stages;
          });
  fs::remove(console);
}

void BM_PeerWelded(benchmark::State& state) {
  const std::string ply = GeneratedBuildingPly(state.range(0));
  Measure(state, "PeerWelded", [&] {
    return PeerRead(ply, aiProcess_JoinIdenticalVertices | aiProcess_ForceGenNormals | aiProcess_GenSmoothNormals);
  });
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(500000)->Arg(1000000)->Arg(2000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

// The import's growth is a goal of its own: more runs for its medians.
void ImportSizes(benchmark::internal::Benchmark* b) {
  b->Arg(500000)->Arg(1000000)->Arg(2000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

}  // namespace

BENCHMARK(BM_Reader)->Apply(Sizes);
BENCHMARK(BM_PeerRead)->Apply(Sizes);
BENCHMARK(BM_Floor)->Apply(Sizes);
BENCHMARK(BM_FloorSmall)->Apply(Sizes);
BENCHMARK(BM_Import)->Apply(ImportSizes);
BENCHMARK(BM_PeerWelded)->Apply(Sizes);

int main(int argc, char** argv) { return RunBenchmarksAndPrintGrowth(argc, argv); }
