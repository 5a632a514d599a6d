// The index tables and the polygon object builder on a generated building of about a
// million polygons, stage by stage: each index table, the object groups with every
// group chosen, polygon objects per material and per element (fill, UVW and weld; then
// with normals and phong), the update refill of a previous import's empty objects, the
// update-mode name look-up among many children, the optimise pass, and the rollback of an update. Materials stay off, so the material stage does not weigh in.
//
// The scene is read once; every iteration builds into a fresh document.
#include "BenchBuilding.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BuildingGenerator.h"
#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_Cleaner.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_import_c4d_Memory.h"
#include "VEXAL_import_c4d_Normals.h"
#include "VEXAL_import_c4d_Polygon.h"
#include "VEXAL_import_c4d_Tags.h"
#include "VEXAL_import_c4d_UpdateRollback.h"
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
    const std::string path = GeneratedBuilding(kPolygons);
    HostTestSetConsoleEcho(false);
    out.options = std::make_unique<ImportOptions>();
    out.options->scale = 1.0;
    out.options->sceneFile = HostPath::Native(path.c_str());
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
    o.splitByMaterial = false;
    o.objectPerElement = false;
    o.layerLevel = false;
    o.phong = normals;
    o.fileNormals = normals;
    doc_ = HostDocumentAlloc();
    root_ = HostObjectAlloc(HOST_OBJECT_NULL);
    HostNodeSetName(root_, StringFromText("Root"));
    HostObjectMakeTag(root_, VEXAL_TAG_ID, nullptr);
    HostDocumentInsertObject(doc_, root_, nullptr, nullptr, false, true);
    context_.scene = b.loader.get();
    context_.options = &o;
    context_.data = &data_;
    context_.document = doc_;
    context_.root = root_;
    context_.materialPass = true;   // every material of the gathered polygons into one object
    attrib_ = std::make_unique<Attrib>(&context_);
    context_.attrib = attrib_.get();
    memory_ = std::make_unique<Memory>(&context_);
    context_.memory = memory_.get();
    polygon_ = std::make_unique<Polygon>(&context_);
  }
  ~Run() {
    polygon_.reset();
    memory_.reset();
    attrib_.reset();
    HostFreeDocument(doc_);
    HostTestClearConsole();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Memory& memory() { return *memory_; }
  Polygon& polygon() { return *polygon_; }
  HostObject* root() { return root_; }
  HostDocument* document() { return doc_; }
  const BuildContext* context() const { return &context_; }
  const Loader& scene() const { return *b_.loader; }

  // One object from a list of polygons, named `name`, under `parent`.
  int32_t BuildFrom(const int32_t* list, int32_t count, int32_t corners, const HostString& name, HostObject* parent) {
    if (int32_t r = memory_->AllocIntList(count)) return r;
    for (int32_t i = 0; i < count; ++i) memory_->AppendToIntList(list[i]);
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
      if (int32_t e = BuildFrom(memory_->ShaderPolygons(m), r.polygonCounter, r.cornerCounter, r.name, parent))
        return e;
    }
    return 0;
  }
  int32_t BuildPerElement(HostObject* parent) {
    const Loader& s = scene();
    for (int32_t i = 0; i < s.elementCount; ++i) {
      const ElementRecord& r = s.elements[i];
      if (r.polygonCounter == 0) continue;
      if (int32_t e = BuildFrom(memory_->ElementPolygons(i), r.polygonCounter, r.cornerCounter, r.elementId, parent))
        return e;
    }
    return 0;
  }

 private:
  Building& b_;
  HostDocument* doc_ = nullptr;
  HostObject* root_ = nullptr;
  BuildContext context_;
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

// Times `measure` on a fresh run per iteration; `prepare` runs untimed before it. Each
// returns false (after SkipWithError) when a stage fails.
template <class Prepare, class Measure>
void EachRun(benchmark::State& state, bool normals, Prepare prepare, Measure measure) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(LoadedBuilding(), normals);
    const bool prepared = prepare(*run);
    state.ResumeTiming();
    const bool measured = prepared && measure(*run);
    state.PauseTiming();
    run.reset();
    LoadedBuilding().options->targetMode = kTargetCurrentDocument;
    state.ResumeTiming();
    if (!measured) {
      state.SkipWithError("a stage failed");
      break;
    }
  }
}

bool Nothing(Run&) { return true; }
bool IndexTables(Run& run) {
  return run.memory().BuildElementPolygons() == 0 && run.memory().BuildShaderPolygons() == 0;
}

// --- index tables -----------------------------------------------------------------------

template <int32_t (Memory::*Build)()>
void BM_IndexTable(benchmark::State& state) {
  EachRun(state, false, Nothing, [](Run& run) { return (run.memory().*Build)() == 0; });
  Report(state);
}

void BM_ObjectAndInstanceGroups(benchmark::State& state) {
  EachRun(state, false, Nothing, [&state](Run& run) {
    Memory& m = run.memory();
    if (m.CollectObjectGroups() != 0) return false;
    const auto groups = static_cast<int32_t>(m.ObjectGroups().size());
    for (int32_t g = 0; g < groups; ++g) m.ChooseGroup(g, {.instance = true});
    m.SetInstanceGroupCount(groups);
    state.counters["groups"] = groups;
    return groups == 0 || m.BuildInstanceGroups() == 0;
  });
  Report(state);
}

// --- polygon objects --------------------------------------------------------------------

void BM_ObjectsPerMaterial(benchmark::State& state) {
  EachRun(state, false, IndexTables, [](Run& run) { return run.BuildPerMaterial(run.root()) == 0; });
  Report(state);
}

void BM_ObjectsPerElement(benchmark::State& state) {
  EachRun(state, false, IndexTables, [](Run& run) { return run.BuildPerElement(run.root()) == 0; });
  Report(state);
}

void BM_ObjectsPerMaterialWithNormalsAndPhong(benchmark::State& state) {
  EachRun(state, true, IndexTables, [](Run& run) { return run.BuildPerMaterial(run.root()) == 0; });
  Report(state);
}

// Empty polygon objects under the run's root, as a previous import's clean-up leaves them.
void AddEmptyObjects(Run& run, const std::vector<HostString>& names) {
  HostDocument* doc = run.document();
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    HostPolygonObject* empty = HostPolygonObjectAlloc(0, 0);
    HostNodeSetName(empty, *it);
    HostDocumentInsertObject(doc, empty, run.root(), nullptr, false, true);
  }
  LoadedBuilding().options->targetMode = kTargetUpdate;
}

// A previous import left one empty object per element under one parent; each build
// finds its object by name among all of them and refills it.
void BM_UpdateRefillPerElement(benchmark::State& state) {
  EachRun(
      state, false,
      [](Run& run) {
        std::vector<HostString> names;
        const Loader& s = run.scene();
        for (int32_t i = 0; i < s.elementCount; ++i)
          if (s.elements[i].polygonCounter > 0) names.push_back(s.elements[i].elementId);
        AddEmptyObjects(run, names);
        return run.memory().BuildElementPolygons() == 0;
      },
      [](Run& run) { return run.BuildPerElement(run.root()) == 0; });
  Report(state);
}

// Name look-ups of update mode among n empty objects under one parent, one per object:
// the time per look-up stays flat as n grows.
void BM_UpdateLookUpAmongChildren(benchmark::State& state) {
  std::vector<HostString> names;
  for (int64_t i = 0; i < state.range(0); ++i) names.push_back(StringFromText(("Object " + std::to_string(i)).c_str()));
  EachRun(
      state, false,
      [&names](Run& run) {
        AddEmptyObjects(run, names);
        return true;
      },
      [&names](Run& run) {
        for (const HostString& name : names)
          benchmark::DoNotOptimize(run.polygon().FindExistingPolygonObject(run.root(), name));
        return true;
      });
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OptimisePass(benchmark::State& state) {
  EachRun(
      state, false, [](Run& run) { return IndexTables(run) && run.BuildPerElement(run.root()) == 0; },
      [&state](Run& run) {
        Normals normals(run.context());
        const bool ok = RunOptimise(normals, run.root(), run.scene().elementCount) == 0;
        state.counters["objects"] = normals.count;
        return ok;
      });
  Report(state);
}

// What the rollback of an update costs on an earlier import of the whole building:
// the copy every update takes before it changes anything and frees when it succeeds
// (0), and the copy, the clearing of the earlier import and putting it back (1).
void BM_UpdateRollback(benchmark::State& state) {
  const bool restore = state.range(0) == 1;
  EachRun(
      state, false, [](Run& run) { return IndexTables(run) && run.BuildPerElement(run.root()) == 0; },
      [restore](Run& run) {
        HostDocument* doc = run.document();
        CleanupPass pass;
        pass.document = doc;
        UpdateRollback rollback;
        if (rollback.Take(doc, run.root(), &pass.keepRemoved) != 0) return false;
        if (restore) {
          pass.ClearPreviousImport(run.root(), true, false);
          rollback.Restore();
        } else {
          rollback.Commit();
        }
        return true;
      });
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
BENCHMARK(BM_UpdateRollback)->ArgName("restore")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
