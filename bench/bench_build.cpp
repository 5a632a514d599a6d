// The index tables and the polygon object builder on a generated building of about a
// million polygons, stage by stage: each index table, the object groups with every
// group chosen, polygon objects per material and per element (fill, UVW and weld; then
// with normals and phong), the update refill of a previous import's empty objects, the
// update-mode name look-up among many children, and the optimise pass. Materials stay off, so the material stage does not weigh in.
//
// The scene is read once; every iteration builds into a fresh document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BuildingGenerator.h"
#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_import_c4d_Memory.h"
#include "VEXAL_import_c4d_Normals.h"
#include "VEXAL_import_c4d_Polygon.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostFile.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"
#include "vexc4d_String.h"

namespace {

constexpr int64_t kPolygons = 1000000;

// The building, read once for every benchmark.
struct Building {
  std::unique_ptr<ImportOptions> options;
  HostFile* file = nullptr;
  std::unique_ptr<Loader> loader;
  bool ok = false;
};

Building& LoadedBuilding() {
  static Building b = [] {
    Building out;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vexal-bench-build-" + std::to_string(kPolygons) + ".VEXAL"))
            .string();
    if (!std::filesystem::exists(path)) {
      scenewriter::BuildingOptions generate;
      generate.polygons = kPolygons;
      std::string error;
      if (!scenewriter::BuildingGenerator(generate).WriteFile(path, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
        return out;
      }
    }
    HostTestSetConsoleEcho(false);
    out.options = std::make_unique<ImportOptions>();
    out.options->scale = 1.0;
    out.options->sceneFile = HostPathFromCString(path.c_str());
    out.file = HostFileAlloc();
    HostFileOpenRead(out.file, out.options->sceneFile);
    out.loader = std::make_unique<Loader>(out.options.get(), out.file);
    out.ok = out.loader->OpenScene() == 0 && out.loader->LoadScene() == 0;
    return out;
  }();
  return b;
}

void RegisterTags() {
  static const bool done = [] {
    HostTestSetResourceString(15000, "Vexal Import");
    HostTestSetResourceString(15001, "Vexal New Null");
    HostTestSetResourceString(15003, "Vexal No Update");
    return RegisterVexalTag() && RegisterNewNullTag() && RegisterUpdateTag();
  }();
  (void)done;
}

// One run's document with an import root, the builders over the loaded building, and
// the choices the benchmark makes.
class Run {
 public:
  explicit Run(Building& b, bool normals = false) : b_(b) {
    ImportOptions& o = *b.options;
    o.SetDefaultOptions();
    o.materials = false;
    o.setting12210 = false;
    o.setting12203 = false;
    o.materialPass = true;   // every material of the gathered polygons into one object
    o.layerLevel = false;
    o.phong = normals;
    o.setting12304 = normals;
    o.instancePass = false;
    doc_ = HostDocumentAlloc();
    root_ = HostObjectAlloc(HOST_OBJECT_NULL);
    HostNodeSetName(root_, StringFromText("Root"));
    HostObjectMakeTag(root_, VEXAL_TAG_ID, nullptr);
    HostDocumentInsertObject(doc_, root_, nullptr, nullptr, false, true);
    o.targetDocument = doc_;
    o.rootObject = root_;
    attrib_ = std::make_unique<Attrib>(b.loader.get(), &o);
    memory_ = std::make_unique<Memory>(b.loader.get(), &o, attrib_.get());
    polygon_ = std::make_unique<Polygon>(b.loader.get(), &o, attrib_.get(), memory_.get(), &data_, nullptr);
  }
  ~Run() {
    polygon_.reset();
    memory_.reset();
    attrib_.reset();
    b_.options->targetDocument = nullptr;
    b_.options->rootObject = nullptr;
    HostFreeDocument(doc_);
    HostTestClearConsole();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Memory& memory() { return *memory_; }
  Polygon& polygon() { return *polygon_; }
  HostObject* root() { return root_; }
  const Loader& scene() const { return *b_.loader; }

  // One object from a list of polygons, named `name`, under `parent`.
  int32_t BuildFrom(const int32_t* list, int32_t count, int32_t corners, const HostString& name, HostObject* parent) {
    if (int32_t r = memory_->AllocIntList(count)) return r;
    for (int32_t i = 0; i < count; ++i) memory_->intList[i] = list[i];
    memory_->intListCount = count;
    const int32_t r = polygon_->BuildPolygonObject(name, HostString(), parent, corners, count, -1, -1, false);
    memory_->FreeIntList();
    return r;
  }
  // One object per material, or per element, below `parent`.
  int32_t BuildPerMaterial(HostObject* parent) {
    const Loader& s = scene();
    for (int32_t m = 0; m < s.shaderCount; ++m) {
      const ShaderRecord& r = s.shaders[m];
      if (r.polygonCounter == 0) continue;
      if (int32_t e = BuildFrom(memory_->shaderPolygons[m], r.polygonCounter, r.cornerCounter, r.name, parent)) return e;
    }
    return 0;
  }
  int32_t BuildPerElement(HostObject* parent) {
    const Loader& s = scene();
    for (int32_t i = 0; i < s.elementCount; ++i) {
      const ElementRecord& r = s.elements[i];
      if (r.polygonCounter == 0) continue;
      if (int32_t e = BuildFrom(memory_->elementPolygons[i], r.polygonCounter, r.cornerCounter, r.elementId, parent))
        return e;
    }
    return 0;
  }

 private:
  Building& b_;
  HostDocument* doc_ = nullptr;
  HostObject* root_ = nullptr;
  std::unique_ptr<Attrib> attrib_;
  std::unique_ptr<Memory> memory_;
  std::unique_ptr<Polygon> polygon_;
  PolygonData data_;
};

bool Ready(benchmark::State& state) {
  HostTestSetConsoleEcho(false);
  RegisterTags();
  if (LoadedBuilding().ok) return true;
  state.SkipWithError("the building could not be generated or read");
  return false;
}

void Report(benchmark::State& state) {
  const Loader& s = *LoadedBuilding().loader;
  state.counters["polygons"] = s.polygonCount;
  state.counters["elements"] = s.elementCount;
  state.counters["materials"] = s.shaderCount;
  state.SetItemsProcessed(state.iterations() * s.polygonCount);
}

// --- index tables -----------------------------------------------------------------------

template <int32_t (Memory::*Build)()>
void BM_IndexTable(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(LoadedBuilding());
    state.ResumeTiming();
    if ((run->memory().*Build)() != 0) state.SkipWithError("the table failed");
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
  Report(state);
}

void BM_ObjectAndInstanceGroups(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(LoadedBuilding());
    state.ResumeTiming();
    Memory& m = run->memory();
    if (m.CollectObjectGroups() != 0) state.SkipWithError("CollectObjectGroups failed");
    for (int32_t g = 0; g < m.objectGroupCount; ++g) m.objectGroups[g].instance = true;
    m.instanceGroupCount = m.objectGroupCount;
    if (m.instanceGroupCount > 0 && m.BuildInstanceGroups() != 0) state.SkipWithError("BuildInstanceGroups failed");
    state.counters["groups"] = m.objectGroupCount;
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
  Report(state);
}

// --- polygon objects --------------------------------------------------------------------

enum class Per { Material, Element };

void BuildObjects(benchmark::State& state, Per per, bool normals) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(LoadedBuilding(), normals);
    if (run->memory().BuildElementPolygons() != 0 || run->memory().BuildShaderPolygons() != 0)
      state.SkipWithError("index tables failed");
    state.ResumeTiming();
    const int32_t r = per == Per::Material ? run->BuildPerMaterial(run->root()) : run->BuildPerElement(run->root());
    if (r != 0) state.SkipWithError("building failed");
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
  Report(state);
}

void BM_ObjectsPerMaterial(benchmark::State& state) { BuildObjects(state, Per::Material, false); }
void BM_ObjectsPerElement(benchmark::State& state) { BuildObjects(state, Per::Element, false); }
void BM_ObjectsPerMaterialWithNormalsAndPhong(benchmark::State& state) { BuildObjects(state, Per::Material, true); }

// A previous import left one empty object per element under one parent; each build
// finds its object by name among all of them.
void BM_UpdateRefillPerElement(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(LoadedBuilding());
    if (run->memory().BuildElementPolygons() != 0) state.SkipWithError("index tables failed");
    const Loader& s = run->scene();
    HostDocument* doc = LoadedBuilding().options->targetDocument;
    for (int32_t i = s.elementCount - 1; i >= 0; --i) {
      if (s.elements[i].polygonCounter == 0) continue;
      HostPolygonObject* empty = HostPolygonObjectAlloc(0, 0);
      HostNodeSetName(empty, s.elements[i].elementId);
      HostDocumentInsertObject(doc, empty, run->root(), nullptr, false, true);
    }
    LoadedBuilding().options->targetMode = TARGET_UPDATE;
    state.ResumeTiming();
    if (run->BuildPerElement(run->root()) != 0) state.SkipWithError("building failed");
    state.PauseTiming();
    LoadedBuilding().options->targetMode = TARGET_CURRENT_DOCUMENT;
    run.reset();
    state.ResumeTiming();
  }
  Report(state);
}

// Name look-ups of update mode among n empty objects under one parent, one per object:
// the time per look-up stays flat as n grows.
void BM_UpdateLookUpAmongChildren(benchmark::State& state) {
  if (!Ready(state)) return;
  const auto n = static_cast<int32_t>(state.range(0));
  std::vector<HostString> names;
  for (int32_t i = 0; i < n; ++i) names.push_back(StringFromText(("Object " + std::to_string(i)).c_str()));
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(LoadedBuilding());
    HostObject* parent = run->root();
    HostDocument* doc = LoadedBuilding().options->targetDocument;
    for (int32_t i = n - 1; i >= 0; --i) {
      HostPolygonObject* empty = HostPolygonObjectAlloc(0, 0);
      HostNodeSetName(empty, names[static_cast<size_t>(i)]);
      HostDocumentInsertObject(doc, empty, parent, nullptr, false, true);
    }
    state.ResumeTiming();
    for (const HostString& name : names) benchmark::DoNotOptimize(run->polygon().FindExistingPolygonObject(parent, name));
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_OptimisePass(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(LoadedBuilding());
    if (run->memory().BuildElementPolygons() != 0 || run->BuildPerElement(run->root()) != 0)
      state.SkipWithError("building failed");
    Normals normals(LoadedBuilding().options.get());
    state.ResumeTiming();
    if (RunOptimise(normals, run->root(), LoadedBuilding().loader->elementCount) != 0)
      state.SkipWithError("optimise failed");
    state.PauseTiming();
    state.counters["objects"] = normals.count;
    run.reset();
    state.ResumeTiming();
  }
  Report(state);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_IndexTable, &Memory::BuildElementPolygons)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_IndexTable, &Memory::BuildShaderPolygons)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_IndexTable, &Memory::BuildStoryShaderCounts)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_IndexTable, &Memory::BuildClassShaderCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectAndInstanceGroups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectsPerMaterial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectsPerElement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectsPerMaterialWithNormalsAndPhong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateRefillPerElement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateLookUpAmongChildren)->RangeMultiplier(4)->Range(1000, 64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimisePass)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
