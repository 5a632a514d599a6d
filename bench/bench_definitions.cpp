// The material library's definition database: every version's tables, registered into
// one parameter database as each material-file call does it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "DefinitionXmlMapSink.h"
#include "VEXAL_import_XmlMap.h"
#include "host/HostTest.h"

namespace {

// Times two costs of the definition tables: building and freeing a whole XmlMap through
// BuildAllDefinitions, and walking the same kind of tables with a registrar that stores nothing.
// The walks take the registrar as their first argument, so CountingRegistrar stands in for a
// database by offering the calls they make.
void BM_BuildDefinitionDatabase(benchmark::State& state) {
  HostTestSetConsoleEcho(false);
  for (auto _ : state) {
    auto map = std::make_unique<XmlMap>(0.01);
    BuildAllDefinitions(*map);
    benchmark::DoNotOptimize(map.get());
    // Freed inside the timed loop, so each iteration's time includes tearing the database down as
    // well as filling it.
    map.reset();
    HostTestClearConsole();
  }
}
BENCHMARK(BM_BuildDefinitionDatabase)->Unit(benchmark::kMillisecond);

// The walk alone, into a registrar that only counts: what the compiled tables cost
// apart from the database they fill.
struct CountingRegistrar {
  // A running sum rather than a pure count: calls that carry a DefValue add its number instead of
  // one.
  int64_t calls = 0;
  using Handle = int;
  // Increments before returning, so the first handle is 1. After two counted calls and a value of
  // 5 the sum is 7, and the next handle is 8.
  Handle Count() { return static_cast<int>(++calls); }
  Handle CreateEnumMap(const char*) { return Count(); }
  Handle GetEnumValueMap(Handle, int32_t) { return Count(); }
  void AddEnumValue(Handle, const char*, int32_t) { Count(); }
  void AddEnumValueWithPreset(Handle, const char*, int32_t, const char*) { Count(); }
  Handle CreateMatChannelMap(const char*) { return Count(); }
  Handle AddMatChannel(Handle, int32_t, const char*, const int32_t*) { return Count(); }
  // Reading the number makes the walk fetch the value from the table, which counting alone would
  // not need.
  void AddMatParam(Handle, const char*, int32_t, int32_t, const DefValue& v) { calls += v.number; }
  Handle CreateShaderMap(const char*) { return Count(); }
  Handle AddShaderType(Handle, const char*, int32_t, int32_t, int32_t) { return Count(); }
  void AddShaderParamWithDefault(Handle, const char*, int32_t, int32_t, const DefValue& v) { calls += v.number; }
  void AddShaderParam(Handle, const char*, int32_t, int32_t) { Count(); }
  Handle CreateDefaultMap(const char*) { return Count(); }
  Handle CreateDefaultChannelMap(const char*) { return Count(); }
  Handle AddDefaultValues(Handle, const char*, int32_t) { return Count(); }
  Handle AddChannelDefaultValues(Handle, const char*, const char*) { return Count(); }
  void AddDefaultParam(Handle, const char*, const DefValue& v) { calls += v.number; }
  void AddChannelDefaultParam(Handle, const char*, const DefValue& v) { calls += v.number; }
};

void BM_WalkDefinitionTables(benchmark::State& state) {
  for (auto _ : state) {
    // A new registrar each iteration starts the sum and the handles from zero again.
    CountingRegistrar registrar;
    for (const char* label : kDefinitionLabels) {
      // Each label in kDefinitionLabels must have tables, since the result is dereferenced without
      // a check.
      const DefinitionTables* tables = FindDefinitionTables(label);
      WalkEnumTable(registrar, *tables, label);
      WalkChannelTable(registrar, *tables, label);
      WalkShaderTable(registrar, *tables, label);
      WalkDefaultTable(registrar, *tables, label);
    }
    // Keeps the sum observable, so the compiler cannot drop the inlined walks as unused work.
    benchmark::DoNotOptimize(registrar.calls);
  }
}
BENCHMARK(BM_WalkDefinitionTables)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
