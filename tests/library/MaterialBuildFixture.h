// A material record built in the test's process over the small definition tables:
// the materials go into a document of the test, so their shaders, links and layers
// can be read back through the kit.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"
#include "VEXAL_melange_MaterialBuilder.h"
#include "VEXAL_melange_ShaderBuilder.h"
#include "VEXAL_melange_XmlMap.h"
#include "kit/Kit.h"

class MaterialBuildTest : public LibraryTest {
 public:
  // A material's reflectance layers: their names in order, and one by its name (null
  // when it has none of that name).
  static std::vector<std::string> LayerNames(const BaseMaterial* material) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < MaterialReflectionLayerTotal(material); ++i) {
      names.push_back(ReflectionLayerGetName(MaterialGetReflectionLayerAt(material, i)).Utf8());
    }
    return names;
  }
  static ReflectionLayer* Named(const BaseMaterial* material, const std::string& name) {
    for (int32_t i = 0; i < MaterialReflectionLayerTotal(material); ++i) {
      ReflectionLayer* layer = MaterialGetReflectionLayerAt(material, i);
      if (ReflectionLayerGetName(layer).Utf8() == name) return layer;
    }
    return nullptr;
  }

 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    map = BuildMaterialXmlMap(1.0);
    values = SharedValueContext{map.get(), 1.0, FilePath("tex")};
    document = DocumentAlloc();
  }
  void TearDown() override {
    DocumentFree(document);
    map.reset();
    LibraryTest::TearDown();
  }

  // The record's main material (and grass material), built and put into the document.
  BaseMaterial* Build(RecordBuilder& b, const char* version = "1_12") {
    const int main = std::atoi(version), sub = std::atoi(std::strchr(version, '_') + 1);
    b.Version(main, sub);
    const MaterialRecord record = b.Record();
    unitLimit = WorkBudget::kUnitsPerParam * record.paramCount + WorkBudget::kUnitsPerRecord;
    MaterialBuilder builder(&values, &record, 0);
    EXPECT_TRUE(builder.Resolved());
    builder.BuildMaterials();
    BaseMaterial* material = builder.TakeMainMaterial();
    DocumentInsertMaterial(document, material);
    if (BaseMaterial* grass = builder.TakeGrassMaterial()) DocumentInsertMaterial(document, grass);
    return material;
  }

  static std::vector<BaseShader*> Shaders(const BaseList2D* owner) {
    std::vector<BaseShader*> shaders;
    for (BaseShader* s = NodeGetFirstShader(owner); s; s = ShaderGetNext(s)) shaders.push_back(s);
    return shaders;
  }
  BaseList2D* Linked(BaseList2D* owner, int32_t id) const {
    return ContainerGetLink(NodeGetDataContainer(owner), id, document);
  }
  static Variant Param(const BaseList2D* node, int32_t id) {
    Variant v;
    NodeGetParamById(node, id, &v);
    return v;
  }
  // Every shader below a node, the node's own list first.
  static int32_t ShaderTotal(const BaseList2D* owner) {
    int32_t total = 0;
    for (BaseShader* s : Shaders(owner)) total += 1 + ShaderTotal(s);
    return total;
  }

  std::unique_ptr<XmlMap> map;
  SharedValueContext values;
  BaseDocument* document = nullptr;
  // The units the last record's parameters buy: what its trees may spend at most.
  int64_t unitLimit = 0;
  ConsoleCapture console;
};

