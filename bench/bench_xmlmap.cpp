// The parameter database: building the plug-in's light mapper, one light's default
// tree, and registration at the size of a material-library version.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "VEXAL_import_XmlMap.h"
#include "host/HostTest.h"
#include "vexc4d_String.h"

namespace {

// Fills the parsed parts directly, so the benchmark needs no parsing step: group "GEN" and name
// "INTENSITY" give the id "C4D_GEN_INTENSITY". snprintf cuts text that exceeds a field and still
// terminates it.
ParamRecord NamedRecord(const char* group, const char* name, int32_t kind) {
  ParamRecord r;
  // Fields not assigned below stay zero, so a caller only has to set the value that goes with the
  // kind.
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.parsed.part0, sizeof r.parsed.part0, "C4D");
  std::snprintf(r.parsed.part1, sizeof r.parsed.part1, "%s", group);
  std::snprintf(r.parsed.part2, sizeof r.parsed.part2, "%s", name);
  std::snprintf(r.parsed.id, sizeof r.parsed.id, "C4D_%s_%s", group, name);
  r.parsed.valid = 1;
  r.kind = kind;
  return r;
}

void BM_BuildXmlMapper(benchmark::State& state) {
  HostTestSetConsoleEcho(false);
  for (auto _ : state) {
    // The mapper is freed at the end of each pass, so the figure covers building and destroying
    // it.
    std::unique_ptr<XmlMap> mapper(BuildXmlMapper(1.0));
    benchmark::DoNotOptimize(mapper.get());
    HostTestClearConsole();
  }
}
BENCHMARK(BM_BuildXmlMapper);

// Every light channel with one value set, so every default and both colour gradients
// are merged.
void BM_LightDefaultTree(benchmark::State& state) {
  HostTestSetConsoleEcho(false);
  std::unique_ptr<XmlMap> mapper(BuildXmlMapper(1.0));
  // Holds a plain pointer into the mapper, which therefore has to outlive it.
  const SharedValueContext converter{mapper.get(), 1.0, StringFromText("tex")};
  std::deque<ParamRecord> records;
  for (const char* group : {"GEN", "DET", "VIS", "PHO", "CAU", "NOI", "SHA", "LEN"}) {
    ParamRecord& r = records.emplace_back(NamedRecord(group, "INTENSITY", PARAM_NUMBER));
    r.number = 0.5;
  }
  for (auto _ : state) {
    // Groups, counters and tree start empty in each pass; otherwise later passes would merge into
    // the result of earlier ones.
    ParamGroupMap groups, shaderGroups;
    XmlTreeCounters counters;
    TreeBuildContext context(&converter, &counters, &groups, &shaderGroups);
    context.SetXmlVersionName(StringFromText("ALL"));
    DefaultTree tree;
    // The order matters: the records are sorted into groups first, the groups then feed the tree,
    // and the last loop walks the channels the tree holds by then.
    for (const ParamRecord& r : records) context.AddParamToGroup(r);
    for (const auto& group : groups) AddToDefaultTree(context, tree, group.key);
    for (auto& channel : tree.channels) AddXmlParamToChannel(context, tree, channel.value);
    benchmark::DoNotOptimize(tree.shaders.Count());
    HostTestClearConsole();
  }
}
BENCHMARK(BM_LightDefaultTree);

// About one library version: 100 types with 9 parameters, 220 presets with 3 values,
// 600 enumeration values.
void BM_RegisterVersionSizedTables(benchmark::State& state) {
  HostTestSetConsoleEcho(false);
  for (auto _ : state) {
    // A new map per pass keeps registrations from piling up; its destruction and the making of the
    // name strings are timed too.
    XmlMap map(0.01);
    EnumMap* enums = map.CreateEnumMap("1_12");
    // 60 enumerations with ids 101 to 160, ten values each, make the 600.
    for (int32_t e = 0; e < 60; ++e) {
      EnumValueMap* values = map.GetEnumValueMap(enums, 101 + e);
      for (int32_t v = 0; v < 10; ++v) map.AddEnumValue(values, StringFromText(("Value " + std::to_string(v)).c_str()), v);
    }
    ShaderMap pair;
    map.CreateShaderMap(&pair, "1_12");
    for (int32_t t = 0; t < 100; ++t) {
      ShaderType* type = map.AddShaderType(&pair, StringFromText(("Type" + std::to_string(t)).c_str()), 1001 + t, 0, 5000 + t);
      for (int32_t p = 0; p < 9; ++p) {
        HostValue def;
        def.SetFloat(p);
        map.AddShaderParamWithDefault(type, StringFromText(("Param" + std::to_string(p)).c_str()), 10 + p, 4, def);
      }
    }
    DefaultMap* sets = map.CreateDefaultMap("1_12");
    for (int32_t s = 0; s < 220; ++s) {
      // The 220 presets wrap around the 100 type ids: presets 0, 100 and 200 all go to type 1001,
      // so types 1001 to 1020 get three presets and the others two.
      DefaultValues* set = map.AddDefaultValues(sets, StringFromText(("Preset" + std::to_string(s)).c_str()), 1001 + s % 100);
      for (int32_t p = 0; p < 3; ++p) {
        HostValue value;
        value.SetFloat(1.0);
        // Param0 to Param2 are among the nine names registered for each type above.
        map.AddDefaultParam(set, StringFromText(("Param" + std::to_string(p)).c_str()), value);
      }
    }
    benchmark::DoNotOptimize(map.Versions().Count());
  }
}
BENCHMARK(BM_RegisterVersionSizedTables);

}  // namespace
BENCHMARK_MAIN();
