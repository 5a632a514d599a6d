// The material library's shader trees over the real definition tables (1_12): one
// record describing the deepest tree the tables allow (layer shaders, folders and
// variation shaders nested to the reference limit, each with reflectance layers), and
// the table of hostile records (self, mutual, deep, wide diamonds) built one after
// the other into one document.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordBuilder.h"
#include "VEXAL_melange_MaterialBuilder.h"
#include "VEXAL_melange_XmlMap.h"
#include "kit/Kit.h"

namespace {

std::string Ref(int i) { return std::to_string(i); }
std::string Repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i ? "," : "") + part;
  return text;
}
void Text(RecordBuilder& b, const std::string& name, const std::string& text) { b.Text(name.c_str(), text.c_str()); }

// Layer shaders 1 .. levels, each listing the next `width` times.
void LayerChain(RecordBuilder& b, int levels, int width) {
  for (int i = 1; i <= levels; ++i) Text(b, "C4D_SHLAYER_SHADERS_" + Ref(i), Repeat(Ref(i + 1), width));
}
// Folders 2 .. levels + 1 under layer shader 1, each holding the next `width` times.
void FolderChain(RecordBuilder& b, int levels, int width) {
  b.Text("C4D_SHLAYER_SHADERS_1", "2");
  for (int i = 2; i <= levels + 1; ++i) Text(b, "C4D_SHFOLDER_SHADERS_" + Ref(i), Repeat(Ref(i + 1), width));
}
// Variation shaders, each with one layer whose texture is the next.
void VariationChain(RecordBuilder& b, int levels) {
  for (int i = 0; i < levels; ++i) {
    const int v = 1 + 4 * i;
    Text(b, "C4D_SHVARIATION_CV_" + Ref(v), Ref(v + 1));
    Text(b, "C4D_COLVAR_VSH_" + Ref(v + 1), Ref(v + 2));
    Text(b, "C4D_VSH_VAS_" + Ref(v + 2), Ref(v + 3));
    Text(b, "C4D_VAS_TXT_" + Ref(v + 3), Ref(v + 4));
  }
}

// The deepest tree: a layer shader chain to the nesting limit whose every level also
// holds a folder, an HSL effect and a colour shader, plus a reflectance stack whose
// layers carry textures.
void DeepestTree(RecordBuilder& b) {
  b.Text("C4D_CHCOL_TEXTURE", "1");
  for (int i = 1; i <= 60; ++i) {
    const int base = 1000 + 10 * i;
    Text(b, "C4D_SHLAYER_SHADERS_" + Ref(i), Ref(i + 1) + "," + Ref(base) + "," + Ref(base + 1));
    Text(b, "C4D_SHFOLDER_SHADERS_" + Ref(base), Ref(base + 2));
    b.Number(("C4D_EFHSL_HUE_" + Ref(base + 1)).c_str(), 10);
    b.Number(("C4D_SHCOLOR_BRIGHTNESS_" + Ref(base + 2)).c_str(), 0.5);
  }
  b.Text("C4D_CHRFL_RLS", "5000").Text("C4D_RLS_REFLAYER_5000", "5001,5002").Text("C4D_RLS_REFLAYERT_5000", "5003");
  for (int l = 5001; l <= 5002; ++l) {
    Text(b, "C4D_REFLAYER_RLCO_" + Ref(l), Ref(l + 10));
    Text(b, "C4D_RLCOLOR_TEXTURE_" + Ref(l + 10), Ref(l + 20));
    Text(b, "C4D_SHVARIATION_CV_" + Ref(l + 20), Ref(l + 30));
    Text(b, "C4D_COLVAR_VSH_" + Ref(l + 30), Ref(l + 40));
    Text(b, "C4D_VSH_VAS_" + Ref(l + 40), Ref(l + 50) + "," + Ref(l + 50));
    Text(b, "C4D_VAS_TXT_" + Ref(l + 50), "1");
  }
}

const std::vector<std::function<void(RecordBuilder&)>>& HostileRecords() {
  static const std::vector<std::function<void(RecordBuilder&)>> records = {
      [](RecordBuilder& b) { b.Text("C4D_SHLAYER_SHADERS_1", "1"); },
      [](RecordBuilder& b) { b.Text("C4D_SHLAYER_SHADERS_1", "2").Text("C4D_SHLAYER_SHADERS_2", "1"); },
      [](RecordBuilder& b) { b.Text("C4D_SHLAYER_SHADERS_1", "2").Text("C4D_SHFOLDER_SHADERS_2", "2"); },
      [](RecordBuilder& b) { LayerChain(b, 200, 1); },
      [](RecordBuilder& b) { FolderChain(b, 200, 1); },
      [](RecordBuilder& b) { LayerChain(b, 40, 4); },
      [](RecordBuilder& b) { FolderChain(b, 40, 4); },
      [](RecordBuilder& b) { VariationChain(b, 1), b.Text("C4D_VAS_TXT_4", "1"); },
      [](RecordBuilder& b) { VariationChain(b, 100); },
  };
  return records;
}

struct Database {
  Database() : map(BuildMaterialXmlMap(1.0)), values{map.get(), 1.0, FilePath("tex")} {}
  std::unique_ptr<XmlMap> map;
  SharedValueContext values;
};

Database& Tables() {
  static Database database;
  return database;
}

// Builds one record's materials into the document; the number of shaders made.
int64_t BuildInto(BaseDocument* document, RecordBuilder& b) {
  b.Number("C4D_VER_MAIN", 1).Number("C4D_VER_SUB", 12);
  const MaterialRecord record = b.Record();
  MaterialBuilder builder(&Tables().values, &record, 0);
  builder.BuildMaterials();
  BaseMaterial* material = builder.TakeMainMaterial();
  DocumentInsertMaterial(document, material);
  int64_t shaders = 0;
  std::function<void(const BaseList2D*)> count = [&](const BaseList2D* owner) {
    for (BaseShader* s = NodeGetFirstShader(owner); s; s = ShaderGetNext(s)) ++shaders, count(s);
  };
  count(material);
  return shaders;
}

void BM_DeepestTree(benchmark::State& state) {
  int64_t shaders = 0;
  for (auto _ : state) {
    BaseDocument* document = DocumentAlloc();
    RecordBuilder b;
    DeepestTree(b);
    shaders = BuildInto(document, b);
    DocumentFree(document);
  }
  state.counters["shaders"] = static_cast<double>(shaders);
}
BENCHMARK(BM_DeepestTree)->Unit(benchmark::kMillisecond);

void BM_HostileTable(benchmark::State& state) {
  int64_t shaders = 0;
  for (auto _ : state) {
    BaseDocument* document = DocumentAlloc();
    shaders = 0;
    for (const auto& record : HostileRecords()) {
      RecordBuilder b;
      b.Text("C4D_CHCOL_TEXTURE", "1");
      record(b);
      shaders += BuildInto(document, b);
    }
    DocumentFree(document);
  }
  state.counters["shaders"] = static_cast<double>(shaders);
}
BENCHMARK(BM_HostileTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
