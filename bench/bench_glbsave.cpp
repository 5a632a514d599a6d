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
//
// The same three saves (GLB, JSON, compressed GLB) run on a stranger's building of the same
// size as well (BenchBuildingKind: the lamps alone, faces with corners of their own, no
// images, six stories), imported as the options stand, with summaries of its own.
//
// Beside them, in the same run and each in a process of its own:
//   GlbCompressed  the same save with --compress (quantized, meshopt-encoded), set beside
//              the plain GLB in a summary of its own
//   Floor      as many bytes as our GLB has written into a fresh file in the same folder,
//              plain write(2) in blocks of 8 MiB and no fsync, as our save writes: what
//              the save's writing costs at the least (its memory floor is the document
//              the save already holds: saveAddsMB 0)
//   Peer       Assimp (peer_glb_export, on the C library's heap) reading the same
//              building's binary PLY and exporting it as GLB ("glb2", triangulated, as
//              ours is): the export's time, the process's peak (read and export) and the
//              file's size. The files do not hold the same: the PLY has points,
//              polygons and face normals only, and Assimp reads it as one mesh of the
//              points and polygons (the face normals dropped), so the peer's GLB is one
//              node with one mesh of positions and triangles, no normals, no UVs;
//              ours has the document's hierarchy and names, a mesh per polygon object
//              whose points are split where normals or UVs differ, normals and UVs, a
//              primitive per material, materials, cameras and lights.
//   FromDocument  the building saved once as the document (JSON), then the built
//              vexal-host loading it and saving it (`--doc BIG.json --save X.glb`, and
//              X.json), as a person converts a saved document: the whole process's time
//              and peak (its resident high-water mark, from wait4), and the save's own
//              time, from the load's last progress line on its standard error to the
//              line that says where the document went. The document loaded alone
//              (`--outline`, nothing saved) is measured too: what a save raises the
//              process's peak above the load's is that route's increment (0 when the
//              save fits below the load's peak).
// The summary then sets GLB beside the floor and the peer, and both routes' process
// peaks and increments GLB beside JSON.
//
// InstanceChain saves, in this process, a document of one triangle and a chain of N
// instances, each of the one before, as GLB: each node draws the triangle. Its time
// grows as N does (the growth summary after the runs); a walk that followed each
// instance's chain again would grow as N squared or more.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BenchBuilding.h"
#include "BenchGrowth.h"
#include "BenchProcess.h"
#include "VEXAL_import_c4d_Controller.h"
#include "VEXAL_import_c4d_Tags.h"
#include "gltf/GlbSave.h"
#include "host/HostCore.h"
#include "host/HostDialog.h"
#include "host/HostDocFile.h"
#include "host/HostFile.h"
#include "host/HostHost.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kPolygons = 2000000;
constexpr const char* kChildFlag = "--save-child";
constexpr const char* kFloorFlag = "--floor-child";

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

bool ImportBuilding(const std::string& scene, BenchBuildingKind kind, HostDocument** doc) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  if (!HostLoadPluginResources(PluginFolder())) return false;
  if (!(RegisterVexalTag() && RegisterNewNullTag() && RegisterSortTag() && RegisterUpdateTag())) return false;
  *doc = HostDocumentAlloc();
  HostInsertDocument(*doc);
  HostSetActiveDocument(*doc);
  // Into a new document, every dialog confirmed; texture tags off for ours, as
  // bench_import has them (the generated building names its textures by file name alone),
  // a stranger's (no image) as the options stand.
  if (!HostTestSetDialogScript(
          kind == BenchBuildingKind::Strangers
              ? R"({"dialogs":[{"id":11000,"steps":[{"set":11304,"value":true}]}]})"
              : R"({"dialogs":[{"id":11000,"steps":[{"set":11304,"value":true},{"set":12204,"value":false}]}]})"))
    return false;
  Controller controller;
  if (controller.RunImport(*doc, true, HostPath::Native(scene)) != 0) return false;
  *doc = HostGetActiveDocument();  // the new document the import made
  return *doc != nullptr;
}

// Writes "seconds importPeakMiB residentMiB peakMiB" of the save into `report`, or fails with a line on
// standard error.
int SaveChild(const std::string& format, BenchBuildingKind kind, const std::string& scene, const std::string& target,
              const std::string& report) {
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  HostDocument* doc = nullptr;
  if (!ImportBuilding(scene, kind, &doc)) {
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
  const int32_t error = format == "glb" || format == "glbc"
                            ? vxgltf::SaveGlbFile(doc, path, &why, nullptr, nullptr, format == "glbc")
                            : HostSaveDocumentFile(doc, path);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (error != HOST_FILEERROR_NONE) {
    std::fprintf(stderr, "the %s save failed (%d): %s\n", format.c_str(), error, why.c_str());
    return 1;
  }
  std::ofstream(report) << seconds << ' ' << importPeak << ' ' << resident << ' ' << StatusMiB("VmHWM") << '\n';
  return 0;
}

// Writes `bytes` bytes into the fresh file `target` as the save's writer does (plain
// write(2) in large blocks, no fsync), then removes it; "seconds" of the writing into
// `report`.
int FloorChild(const std::string& bytes, const std::string& target, const std::string& report) {
  constexpr size_t kBlock = size_t(8) << 20;
  const std::vector<char> block(kBlock, 'g');  // its pages touched before the clock starts
  int64_t left = std::strtoll(bytes.c_str(), nullptr, 10);
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "%s cannot be created: %s\n", target.c_str(), std::strerror(errno));
    return 1;
  }
  bool written = true;
  while (written && left > 0) {
    const ssize_t n = write(fd, block.data(), size_t(std::min<int64_t>(left, int64_t(kBlock))));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      written = false;
    else
      left -= n;
  }
  written = close(fd) == 0 && written;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unlink(target.c_str());
  if (!written) {
    std::fprintf(stderr, "%s not written: %s\n", target.c_str(), std::strerror(errno));
    return 1;
  }
  std::ofstream(report) << seconds << '\n';
  return 0;
}

// --- the parent: one child per iteration ------------------------------------------------

struct Save {
  bool ok = false;
  double seconds = 0, importPeakMiB = 0, residentMiB = 0, peakMiB = 0;
};

// This program started again with `args` (a child's flag first), its standard output and
// error kept, so that a failing child says why.
Run RunSelf(const std::vector<std::string>& args) {
  std::vector<std::string> argv{fs::read_symlink("/proc/self/exe").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  return InChild([&] {
    execv(pointers[0], pointers.data());
    return 127;
  });
}

// The child's word for the building's kind, and back.
const char* KindWord(BenchBuildingKind kind) { return kind == BenchBuildingKind::Strangers ? "stranger" : "ours"; }

Save RunChild(const std::string& format, const std::string& scene, const std::string& target,
              BenchBuildingKind kind = BenchBuildingKind::Ours) {
  Save save;
  const std::string report = target + ".report";
  if (!RunSelf({kChildFlag, format, KindWord(kind), scene, target, report}).ok) return save;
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

// The size of the last GLB saved, for the floor; 0 before one is.
int64_t& GlbBytesSaved() {
  static int64_t bytes = 0;
  return bytes;
}

// The summary's key of a save of that format on that building: the format alone for ours.
std::string SummaryKey(const std::string& format, BenchBuildingKind kind) {
  return kind == BenchBuildingKind::Strangers ? format + " stranger" : format;
}

void BM_Save(benchmark::State& state, const std::string& format, BenchBuildingKind kind) {
  const std::string scene = GeneratedBuilding(kPolygons, kind);
  state.SetLabel(BenchBuildingName(kind));
  const std::string target =
      (fs::temp_directory_path() / ("vexal-bench-save-" + std::to_string(getpid()) + "." + format)).string();
  std::map<std::string, std::vector<double>> samples;
  // One run that is not measured, so that every measured one follows a run of its size.
  if (!RunChild(format, scene, target, kind).ok) {
    state.SkipWithError("the import or the save failed");
    return;
  }
  for (auto _ : state) {
    const Save save = RunChild(format, scene, target, kind);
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
  std::map<std::string, double>& figures = Summary()[SummaryKey(format, kind)];
  for (const auto& [key, values] : samples) figures[key] = state.counters[key] = Median(values);
  figures["fileMB"] = state.counters["fileMB"] = double(fs::file_size(target)) / double(1 << 20);
  if (format == "glb" && kind == BenchBuildingKind::Ours) GlbBytesSaved() = int64_t(fs::file_size(target));
  fs::remove(target);
}

std::string TempPath(const std::string& name) {
  return (fs::temp_directory_path() / ("vexal-bench-" + name + "-" + std::to_string(getpid()))).string();
}

// --- the floor, the peer and the route from a saved document -----------------------------

// The size of our GLB of the building: the GLB save's, or one more save's when it did not run.
int64_t GlbBytes() {
  if (GlbBytesSaved() == 0) {
    const std::string target = TempPath("save") + ".glb";
    if (!RunChild("glb", GeneratedBuilding(kPolygons), target).ok) return 0;
    GlbBytesSaved() = int64_t(fs::file_size(target));
    fs::remove(target);
  }
  return GlbBytesSaved();
}

void BM_Floor(benchmark::State& state) {
  const int64_t bytes = GlbBytes();
  if (bytes <= 0) {
    state.SkipWithError("the GLB save failed: its size is not known");
    return;
  }
  const std::string target = TempPath("floor") + ".glb";
  const std::string report = target + ".report";
  std::map<std::string, std::vector<double>> samples;
  for (auto _ : state) {
    const Run run = RunSelf({kFloorFlag, std::to_string(bytes), target, report});
    double seconds = 0;
    std::ifstream in(report);
    if (!run.ok || !(in >> seconds)) {
      state.SkipWithError("the floor's writing failed");
      return;
    }
    state.SetIterationTime(seconds);
    samples["save_s"].push_back(seconds);
    samples["processPeakMB"].push_back(run.peakMB);
  }
  std::map<std::string, double>& figures = Summary()["floor"];
  for (const auto& [key, values] : samples) figures[key] = state.counters[key] = Median(values);
  figures["fileMB"] = state.counters["fileMB"] = double(bytes) / double(1 << 20);
  fs::remove(report);
}

void BM_Peer(benchmark::State& state) {
  const std::string peer = (BinFolder() / "peer_glb_export").string();
  if (access(peer.c_str(), X_OK) != 0) {
    state.SkipWithError("peer_glb_export is not built (Assimp was not found)");
    return;
  }
  const std::string ply = GeneratedBuildingPly(kPolygons);
  const std::string target = TempPath("peer") + ".glb";
  const std::string report = target + ".report";
  // Each run writes a fresh file; Assimp's words on failure are on peer_glb_export's
  // standard error, which a run by hand shows.
  const auto export_ = [&] {
    fs::remove(target);
    return InChild([&] { return Exec({peer, ply, target}, report); });
  };
  // One run that is not measured, as for our saves.
  if (!export_().ok) {
    state.SkipWithError("the peer's export failed");
    return;
  }
  std::map<std::string, std::vector<double>> samples;
  for (auto _ : state) {
    const Run run = export_();
    double read = 0, exported = 0;
    std::ifstream in(report);
    if (!run.ok || !(in >> read >> exported)) {
      state.SkipWithError("the peer's export failed");
      return;
    }
    state.SetIterationTime(exported);
    samples["save_s"].push_back(exported);
    samples["read_s"].push_back(read);
    samples["processPeakMB"].push_back(run.peakMB);
  }
  std::map<std::string, double>& figures = Summary()["peer"];
  for (const auto& [key, values] : samples) figures[key] = state.counters[key] = Median(values);
  figures["fileMB"] = state.counters["fileMB"] = double(fs::file_size(target)) / double(1 << 20);
  fs::remove(target);
  fs::remove(report);
}

// The building saved once as the document, for the route from a saved document: made
// by the first benchmark that needs it, removed when the benchmarks end.
struct SavedDocument {
  bool tried = false;
  std::string path;  // empty when the save failed
};

SavedDocument& TheDocument() {
  static SavedDocument document;
  return document;
}

const std::string& BigDocument() {
  SavedDocument& document = TheDocument();
  if (!document.tried) {
    document.tried = true;
    const std::string path = TempPath("document") + ".json";
    if (RunChild("json", GeneratedBuilding(kPolygons), path).ok) document.path = path;
  }
  return document.path;
}

// A run of vexal-host with the time of its save, read from its standard error as it
// comes: from the load's last progress line ("Loading document...") to the line that
// says where the document went. -1 when either line is missing.
struct HostRun {
  Run run;
  double saveSeconds = -1;
};

HostRun RunHost(const std::vector<std::string>& args) {
  HostRun result;
  int lines[2];
  if (pipe2(lines, O_CLOEXEC) != 0) return result;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    close(lines[0]);
    close(lines[1]);
    return result;
  }
  if (pid == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(lines[1], 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(lines[1]);
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> loaded, saved;
  std::string pending;
  char chunk[4096];
  for (ssize_t n; (n = read(lines[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const Clock::time_point now = Clock::now();
    pending.append(chunk, size_t(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string_view line(pending.data(), end);
      if (line.find("Loading document...") != std::string_view::npos) loaded = now;
      if (line.find("the document is saved to ") != std::string_view::npos) saved = now;
    }
  }
  close(lines[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return result;
  result.run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.run.peakMB = double(usage.ru_maxrss) / 1024.0;
  if (loaded && saved) result.saveSeconds = std::chrono::duration<double>(*saved - *loaded).count();
  return result;
}

// vexal-host loading the saved document and saving it as `format` ("glb", "json"), or,
// with no format, showing its outline and saving nothing: the whole process measured.
void BM_FromDocument(benchmark::State& state, const std::string& format) {
  const std::string& document = BigDocument();
  if (document.empty()) {
    state.SkipWithError("the building could not be saved as the document");
    return;
  }
  const std::string host = (BinFolder() / "vexal-host").string();
  const std::string target = TempPath("resave") + "." + format;
  const std::vector<std::string> args = format.empty()
                                            ? std::vector<std::string>{host, "--doc", document, "--outline"}
                                            : std::vector<std::string>{host, "--doc", document, "--save", target};
  // One run that is not measured, so that every measured one follows a run of its size.
  if (!RunHost(args).run.ok) {
    state.SkipWithError("vexal-host failed on the saved document");
    return;
  }
  std::map<std::string, std::vector<double>> samples;
  for (auto _ : state) {
    const HostRun measured = RunHost(args);
    if (!measured.run.ok) {
      state.SkipWithError("vexal-host failed on the saved document");
      return;
    }
    state.SetIterationTime(measured.run.seconds);
    samples["wall_s"].push_back(measured.run.seconds);
    samples["processPeakMB"].push_back(measured.run.peakMB);
    if (measured.saveSeconds >= 0) samples["save_s"].push_back(measured.saveSeconds);
  }
  std::map<std::string, double>& figures = Summary()["document" + format];
  for (const auto& [key, values] : samples) figures[key] = state.counters[key] = Median(values);
  if (!format.empty()) {
    figures["fileMB"] = state.counters["fileMB"] = double(fs::file_size(target)) / double(1 << 20);
    fs::remove(target);
  }
}

// --- a chain of instances --------------------------------------------------------------

constexpr int32_t kInstanceLink = 1001;  // an instance's data entry: the object it shows

// One triangle and `count` instances after it, each of the one before; null on refusal.
HostDocument* InstanceChain(int64_t count) {
  HostDocument* doc = HostDocumentAlloc();
  HostPolygonObject* triangle = doc ? HostPolygonObjectAlloc(3, 1) : nullptr;
  if (!triangle) return doc;
  triangle->points = {{0, 0, 0}, {0, 0, 100}, {100, 0, 100}};
  triangle->polygons = {{0, 1, 2, 2}};
  HostObject* last = triangle;
  HostDocumentInsertObject(doc, triangle, nullptr, nullptr, false, false);
  for (int64_t k = 0; k < count; ++k) {
    HostObject* instance = HostObjectAlloc(HOST_OBJECT_INSTANCE);
    if (!instance) break;
    HostContainerSetLink(&instance->data, kInstanceLink, last);
    HostDocumentInsertObject(doc, instance, nullptr, last, false, false);
    last = instance;
  }
  return doc;
}

void BM_InstanceChain(benchmark::State& state) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  HostDocument* doc = InstanceChain(state.range(0));
  const std::string target = TempPath("chain") + ".glb";
  std::vector<double> seconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    const int32_t error = doc ? vxgltf::SaveGlbFile(doc, HostPath::Native(target), &why) : HOST_FILEERROR_OUTOFMEMORY;
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (error != HOST_FILEERROR_NONE) {
      state.SkipWithError(("the save failed: " + why).c_str());
      break;
    }
    state.SetIterationTime(seconds.back());
  }
  GrowthSummary()["InstanceChain"][state.range(0)]["save_s"] = Median(seconds);
  state.counters["save_ms"] = Median(seconds) * 1000;
  if (doc) HostFreeDocument(doc);
  fs::remove(target);
}

// A row of figures and their ratios; "-" where a figure is not there.
void PrintRow(const char* label, const std::vector<double>& figures, const std::vector<std::pair<int, int>>& ratios) {
  std::printf("%-26s", label);
  for (double f : figures) f < 0 ? std::printf(" %10s", "-") : std::printf(" %10.3f", f);
  for (const auto& [over, under] : ratios) {
    const double a = figures[size_t(over)], b = figures[size_t(under)];
    a < 0 || b <= 0 ? std::printf(" %9s", "-") : std::printf(" %9.2f", a / b);
  }
  std::printf("\n");
}

// A figure of the summary, or -1 when its benchmark did not run.
double Figure(const std::string& benchmark, const std::string& key) {
  const auto found = Summary().find(benchmark);
  if (found == Summary().end()) return -1;
  const auto figure = found->second.find(key);
  return figure == found->second.end() ? -1 : figure->second;
}

void PrintFloorAndPeer() {
  if (Summary().count("floor") == 0 && Summary().count("peer") == 0) return;
  std::printf("\nGLB beside the floor and the peer, medians (seconds, MiB; the peer's read not in its save_s)\n");
  std::printf("%-26s %10s %10s %10s %9s %9s\n", "", "GLB", "floor", "peer", "GLB/floor", "GLB/peer");
  PrintRow("save_s", {Figure("glb", "save_s"), Figure("floor", "save_s"), Figure("peer", "save_s")}, {{0, 1}, {0, 2}});
  PrintRow("processPeakMB", {Figure("glb", "processPeakMB"), -1, Figure("peer", "processPeakMB")}, {{0, 1}, {0, 2}});
  PrintRow("fileMB", {Figure("glb", "fileMB"), Figure("floor", "fileMB"), Figure("peer", "fileMB")}, {{0, 1}, {0, 2}});
  PrintRow("peer read_s", {-1, -1, Figure("peer", "read_s")}, {});
}

void PrintRoutes() {
  if (Summary().count("documentglb") == 0 && Summary().count("documentjson") == 0) return;
  const double loadPeak = Figure("document", "processPeakMB");
  // What a save raises the peak above the document's load alone (0 when it fits below).
  const auto over = [loadPeak](double peak) { return peak < 0 || loadPeak < 0 ? -1 : std::max(0.0, peak - loadPeak); };
  std::printf("\nBoth routes, GLB beside JSON, medians (seconds, MiB)\n");
  if (loadPeak >= 0)
    std::printf("the document loaded alone: %.3f s, its peak %.3f MiB\n", Figure("document", "wall_s"), loadPeak);
  std::printf("%-26s %10s %10s %9s\n", "", "GLB", "JSON", "GLB/JSON");
  PrintRow("import+save processPeakMB", {Figure("glb", "processPeakMB"), Figure("json", "processPeakMB")}, {{0, 1}});
  PrintRow("import+save saveAddsMB", {Figure("glb", "saveAddsMB"), Figure("json", "saveAddsMB")}, {{0, 1}});
  PrintRow("document+save wall_s", {Figure("documentglb", "wall_s"), Figure("documentjson", "wall_s")}, {{0, 1}});
  PrintRow("document+save save_s", {Figure("documentglb", "save_s"), Figure("documentjson", "save_s")}, {{0, 1}});
  PrintRow("document+save processPeakMB",
           {Figure("documentglb", "processPeakMB"), Figure("documentjson", "processPeakMB")}, {{0, 1}});
  PrintRow("document+save saveAddsMB",
           {over(Figure("documentglb", "processPeakMB")), over(Figure("documentjson", "processPeakMB"))}, {{0, 1}});
}

void PrintComparison(BenchBuildingKind kind) {
  const auto glb = Summary().find(SummaryKey("glb", kind));
  const auto json = Summary().find(SummaryKey("json", kind));
  if (glb == Summary().end() || json == Summary().end()) return;
  auto& g = glb->second;
  auto& j = json->second;
  std::printf(
      "\nGLB beside JSON, %s, medians (seconds, MiB; goal: time and the process's peak at most 1 x, size at most 0.5 "
      "x)\n",
      BenchBuildingName(kind));
  std::printf("%-14s %12s %12s %8s\n", "", "GLB", "JSON", "GLB/JSON");
  for (const char* key : {"save_s", "savePeakMB", "saveAddsMB", "processPeakMB", "fileMB"})
    std::printf("%-14s %12.3f %12.3f %8.2f\n", key, g[key], j[key], j[key] > 0 ? g[key] / j[key] : 0.0);
  // The peak a person sees is the process's; the save's own working memory (what it takes
  // once the heap has given back what the import freed) is shown beside it, never hidden.
  std::printf(
      "GLB save time %s, its size %s, the process's peak %s (GLB - JSON %+.3f MiB); the save's own "
      "working memory %.3f MiB beside JSON's %.3f MiB\n",
      g["save_s"] <= j["save_s"] ? "met" : "MISSED", g["fileMB"] <= 0.5 * j["fileMB"] ? "met" : "MISSED",
      g["processPeakMB"] <= j["processPeakMB"] ? "met" : "MISSED", g["processPeakMB"] - j["processPeakMB"],
      g["saveAddsMB"], j["saveAddsMB"]);
}

// The compressed GLB (--compress) beside the plain one: what its encoding costs in time
// and memory, and what it saves in size.
void PrintCompressed(BenchBuildingKind kind) {
  const std::string glbc = SummaryKey("glbc", kind), glb = SummaryKey("glb", kind);
  if (Summary().count(glb) == 0 || Summary().count(glbc) == 0) return;
  std::printf("\nCompressed GLB beside the plain GLB, %s, medians (seconds, MiB)\n", BenchBuildingName(kind));
  std::printf("%-26s %10s %10s %9s\n", "", "compressed", "plain", "c/plain");
  for (const char* key : {"save_s", "saveAddsMB", "processPeakMB", "fileMB"})
    PrintRow(key, {Figure(glbc, key), Figure(glb, key)}, {{0, 1}});
}

// Each of the three saves on a stranger's building beside the same on ours.
void PrintStrangers() {
  if (Summary().count(SummaryKey("glb", BenchBuildingKind::Strangers)) == 0) return;
  std::printf("\nA stranger's building beside ours, medians (seconds, MiB)\n");
  std::printf("%-26s %10s %10s %9s\n", "", "stranger's", "ours", "s/ours");
  for (const char* format : {"glb", "json", "glbc"})
    for (const char* key : {"save_s", "processPeakMB", "fileMB"})
      PrintRow((std::string(format) + " " + key).c_str(),
               {Figure(SummaryKey(format, BenchBuildingKind::Strangers), key), Figure(format, key)}, {{0, 1}});
}

}  // namespace

// The three saves on ours, then on a stranger's building ("Save/Glb", "Save/StrangersGlb", ...),
// registered here so that they run first, as the macros below them do in their order.
const bool kSavesRegistered = [] {
  for (const BenchBuildingKind kind : {BenchBuildingKind::Ours, BenchBuildingKind::Strangers})
    for (const auto& [name, format] : {std::pair<const char*, const char*>{"Glb", "glb"}, {"Json", "json"},
                                       {"GlbCompressed", "glbc"}})
      benchmark::RegisterBenchmark(
          (std::string("BM_Save/") + (kind == BenchBuildingKind::Strangers ? "Strangers" : "") + name).c_str(),
          [format, kind](benchmark::State& state) { BM_Save(state, format, kind); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5);
  return true;
}();
BENCHMARK(BM_InstanceChain)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Peer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_FromDocument, Load, std::string())->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_FromDocument, Glb, std::string("glb"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_FromDocument, Json, std::string("json"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], kChildFlag) == 0)
    return SaveChild(argv[2],
                     std::strcmp(argv[3], KindWord(BenchBuildingKind::Strangers)) == 0 ? BenchBuildingKind::Strangers
                                                                                       : BenchBuildingKind::Ours,
                     argv[4], argv[5], argv[6]);
  if (argc == 5 && std::strcmp(argv[1], kFloorFlag) == 0) return FloorChild(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const BenchBuildingKind kind : {BenchBuildingKind::Ours, BenchBuildingKind::Strangers}) PrintComparison(kind);
  PrintFloorAndPeer();
  PrintRoutes();
  for (const BenchBuildingKind kind : {BenchBuildingKind::Ours, BenchBuildingKind::Strangers}) PrintCompressed(kind);
  PrintStrangers();
  PrintGrowth();
  if (!TheDocument().path.empty()) fs::remove(TheDocument().path);
  return 0;
}
