// The hierarchy stage on a generated building of about one million polygons: the index
// tables, then BuildHierarchy with the default options, with materials off (12201),
// without material Nulls (12104 off: the levels split their objects per material), and
// with every level on.
//
// The scene is read once; every iteration builds into a fresh document, whose set-up and
// tear-down are not timed.
//
// BM_GroupingShape times the index tables and BuildHierarchy on the scenes of lone
// records (tests/support/GroupingShapes.h) at n and 4 n, with the options that walk
// their levels: linear work shows as 4 times the time.
#include "BenchBuilding.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../tests/support/GroupingShapes.h"
#include "../tests/support/LoaderFixture.h"
#include "BuildingGenerator.h"
#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_Hierarchy.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_import_c4d_Memory.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostFile.h"
#include "host/HostObjects.h"
#include "host/HostTest.h"
#include "vexc4d_String.h"

namespace {

constexpr int64_t kPolygons = 1000000;

struct LoadedBuilding {
  std::unique_ptr<ImportOptions> options;
  HostFile* file = nullptr;
  std::unique_ptr<Loader> loader;
};

// A fresh host with the plug-in's tags, once per program.
void SetUpHost() {
  static bool done = [] {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    for (int32_t id : {15000, 15001, 15002, 15003}) HostTestSetResourceString(id, "Vexal tag");
    return RegisterVexalTag() && RegisterNewNullTag() && RegisterSortTag() && RegisterUpdateTag();
  }();
  (void)done;
}

// The building, written once to the temporary folder and read once per program.
LoadedBuilding& Building() {
  static LoadedBuilding b;
  if (b.loader) return b;
  const std::string path = GeneratedBuilding(kPolygons);
  SetUpHost();
  b.options = std::make_unique<ImportOptions>();
  b.options->sceneFile = HostPath::Native(path.c_str());
  b.file = HostFileAlloc();
  HostFileOpenRead(b.file, b.options->sceneFile);
  b.loader = std::make_unique<Loader>(b.options.get(), b.file);
  if (b.loader->OpenScene() != 0 || b.loader->LoadScene() != 0) {
    std::fprintf(stderr, "cannot load %s\n", path.c_str());
    std::abort();
  }
  return b;
}

// One run's document, root, Attrib and Memory, set up as the driver does before the
// hierarchy (instances chosen: none).
struct Run {
  HostDocument* doc = nullptr;
  BuildContext context;
  std::unique_ptr<Attrib> attrib;
  std::unique_ptr<Memory> memory;
  PolygonData data;

  explicit Run(LoadedBuilding& b) {
    ImportOptions& o = *b.options;
    o.joiner = StringFromText(" :: ");
    o.objectPerElement = !o.splitByMaterial;
    o.materialPlacement = o.materialNulls ? MATERIALS_ON_GROUP : MATERIALS_ON_OBJECTS;
    doc = HostDocumentAlloc();
    HostObject* root = HostObjectAlloc(HOST_OBJECT_NULL);
    HostNodeSetName(root, StringFromText("Root"), 0);
    HostObjectMakeTag(root, VEXAL_TAG_ID, nullptr);
    HostDocumentInsertObject(doc, root, nullptr, nullptr, true, true);
    context.scene = b.loader.get();
    context.options = &o;
    context.data = &data;
    context.document = doc;
    context.root = root;
    context.materialPass = o.materialNulls;
    attrib = std::make_unique<Attrib>(&context);
    context.attrib = attrib.get();
    memory = std::make_unique<Memory>(&context);
    context.memory = memory.get();
  }
  ~Run() {
    memory.reset();
    attrib.reset();
    HostFreeDocument(doc);
    HostTestClearConsole();
  }

  const BuildContext* Context() const { return &context; }

  // Every table, whatever the options ask for.
  int32_t BuildAllTables() {
    int32_t r = memory->BuildElementPolygons();
    if (r == 0) r = memory->BuildShaderPolygons();
    if (r == 0) r = memory->BuildStoryShaderCounts();
    if (r == 0) r = memory->BuildClassShaderCounts();
    return r;
  }
};

void BM_IndexTables(benchmark::State& state) {
  LoadedBuilding& b = Building();
  b.options->SetDefaultOptions();
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(b);
    state.ResumeTiming();
    if (run->BuildAllTables() != 0) state.SkipWithError("index tables failed");
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
  state.counters["polygons"] = b.loader->polygonCount;
}

// Builds the hierarchy into a fresh run once per iteration, with the options reset to
// their defaults and then changed by `configure`; the index tables are timed with it
// when `tablesTimed`. Counts the polygon objects made.
template <class Configure>
void TimeBuilds(benchmark::State& state, LoadedBuilding& b, bool tablesTimed, Configure configure) {
  int64_t objects = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.options->SetDefaultOptions();
    configure(*b.options);
    auto run = std::make_unique<Run>(b);
    if (!tablesTimed && run->memory->BuildHierarchyTables() != 0) state.SkipWithError("index tables failed");
    auto hierarchy = std::make_unique<Hierarchy>(run->Context());
    state.ResumeTiming();
    if (tablesTimed && run->memory->BuildHierarchyTables() != 0) state.SkipWithError("index tables failed");
    if (hierarchy->BuildHierarchy() != 0) state.SkipWithError("BuildHierarchy failed");
    state.PauseTiming();
    objects = 0;
    for (const std::string& line : HostTestConsole()) objects += line.rfind("Polygon Name:", 0) == 0;
    hierarchy.reset();
    run.reset();
    state.ResumeTiming();
  }
  state.counters["objects"] = static_cast<double>(objects);
}

// arg 0: default options; 1: materials off (12201); 2: no material Nulls (12104 off);
// 3: every level on (story, class, layer, element: one object per element and material).
void BM_BuildHierarchy(benchmark::State& state) {
  LoadedBuilding& b = Building();
  const int64_t options = state.range(0);
  TimeBuilds(state, b, false, [options](ImportOptions& o) {
    if (options == 1) o.materials = false;
    if (options == 2) o.materialNulls = false;
    if (options == 3) o.storyLevel = o.classLevel = o.layerLevel = o.elementLevel = true;
  });
  state.counters["polygons"] = b.loader->polygonCount;
}

// arg 0: the shape; 1: n; 2: the options (0 default, 1 without material Nulls,
// 2 every level on, 3 story and class levels on).
void BM_GroupingShape(benchmark::State& state) {
  const auto shape = static_cast<groupingshapes::Shape>(state.range(0));
  const auto n = static_cast<int32_t>(state.range(1));
  SetUpHost();
  std::unique_ptr<LoadedScene> scene = LoadScene(groupingshapes::MakeShape(shape, n));
  if (scene->result() != 0) {
    state.SkipWithError("the shape does not load");
    return;
  }
  LoadedBuilding b;
  b.options = std::move(scene->options);
  b.loader = std::move(scene->loader);
  const int64_t options = state.range(2);
  TimeBuilds(state, b, true, [options](ImportOptions& o) {
    o.useUvws = false;
    o.phong = false;
    if (options == 1) o.materialNulls = false;
    if (options == 2) o.storyLevel = o.classLevel = o.layerLevel = o.elementLevel = true;
    if (options == 3) o.storyLevel = o.classLevel = true;
  });
  // The loader reads from the scene's bytes: it goes first.
  b.loader.reset();
}

void GroupingShapeArgs(benchmark::internal::Benchmark* b) {
  using groupingshapes::Shape;
  const struct {
    Shape shape;
    int options;
  } runs[] = {{Shape::LayersByMaterials, 0}, {Shape::LayersByMaterials, 1}, {Shape::EveryRecordAlone, 2},
              {Shape::StoriesByClasses, 3}};
  for (const auto& r : runs)
    for (int64_t n : {2000, 8000}) b->Args({static_cast<int64_t>(r.shape), n, r.options});
}

}  // namespace

BENCHMARK(BM_GroupingShape)->ArgNames({"shape", "n", "options"})->Apply(GroupingShapeArgs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IndexTables)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuildHierarchy)->ArgName("options")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
