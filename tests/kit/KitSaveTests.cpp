// DocumentSave: what the file holds, its outcomes, and the host loading it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "KitFixtures.h"
#include "KitSample.h"
#include "ScratchFolder.h"
#include "docfile/DocFile.h"
#include "host/HostDocFile.h"
#include "host/HostUnitScale.h"

namespace {

namespace fs = std::filesystem;
using docfile::Json;
using kittest::Doc;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Json Parsed(const std::string& text) {
  Json j;
  std::string error;
  EXPECT_TRUE(docfile::Parse(text, &j, &error)) << error;
  return j;
}

class KitSave : public kittest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    folder = fs::temp_directory_path() / ("vexal-kit-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    KitTest::TearDown();
  }
  // The files of the folder, so that a stray temporary shows.
  size_t FileCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {})); }

  fs::path folder;
};

TEST_F(KitSave, TheFileHoldsTheWriterTheUnitScaleAndTheMaterialsWithTheirTrees) {
  Doc d;
  ASSERT_TRUE(kittest::BuildSample(d.doc));
  const fs::path path = folder / "materials.c4d";
  ASSERT_TRUE(DocumentSave(d.doc, FilePath(path.string()), 0));
  const std::string first = ReadFile(path);
  const Json j = Parsed(first);
  EXPECT_EQ(j["format"], "vexal-document");
  EXPECT_EQ(j["writer"]["id"], kittest::kWriterId);
  EXPECT_EQ(j["writer"]["name"], kittest::kWriterName);
  const Json& unit = j["settings"][2]["entries"][0];
  EXPECT_EQ(unit["id"], 2117);
  EXPECT_EQ(unit["value"]["id"], CUSTOMDATA_UNITSCALE);
  EXPECT_EQ(unit["value"]["data"]["scale"], 2.54);
  EXPECT_EQ(unit["value"]["data"]["unit"], 10);

  const Json& materials = j["materials"];
  ASSERT_EQ(materials.size(), 2u);
  EXPECT_EQ(materials[0]["name"], "0");
  EXPECT_EQ(materials[1]["name"], "0_grass");
  EXPECT_EQ(materials[1]["type"], MATERIAL_GRASS);
  EXPECT_FALSE(materials[1].contains("reflectionLayers"));
  const Json& m = materials[0];
  // Shaders: the variation shader went in first, the layer shader before it first.
  ASSERT_EQ(m["shaders"].size(), 2u);
  EXPECT_EQ(m["shaders"][0]["name"], "variation");
  EXPECT_EQ(m["shaders"][1]["name"], "layers");
  EXPECT_EQ(m["shaders"][1]["shaders"][0]["name"], "colour");
  // Node numbers: material 0, variation 1, noise 2, layers 3, colour 4, grass 5.
  const Json& variation = m["shaders"][0]["variation"]["layers"];
  ASSERT_EQ(variation.size(), 2u);
  EXPECT_EQ(variation[0]["shader"], 2);
  EXPECT_EQ(variation[0]["probability"], 0.5);
  EXPECT_TRUE(variation[1]["shader"].is_null());
  EXPECT_EQ(variation[1]["active"], false);
  const Json& list = m["shaders"][1]["data"]["entries"][0]["value"];
  EXPECT_EQ(list["id"], CUSTOMDATA_BLEND);
  EXPECT_EQ(list["data"]["layers"][0]["link"], 4);
  EXPECT_EQ(list["data"]["layers"][1]["gradient"]["knots"].size(), 1u);
  EXPECT_EQ(list["data"]["layers"][2]["children"]["layers"][0]["type"], BLENDLAYER_HSL);
  ASSERT_EQ(m["reflectionLayers"].size(), 2u);
  EXPECT_EQ(m["reflectionLayers"][0]["name"], "Layer 1");
  EXPECT_EQ(m["reflectionLayers"][1]["flags"], REFLECTION_FLAG_TRANSPARENCY);
  EXPECT_EQ(j["layers"][0]["name"], "Walls");

  // Entries keep their order and their types; the link to the layer shader is its number.
  std::string types;
  for (const Json& e : m["data"]["entries"]) types += e["type"].get<std::string>() + " ";
  EXPECT_EQ(types, "real string path bool vector custom custom link ");

  // The same document gives the same bytes.
  ASSERT_TRUE(DocumentSave(d.doc, FilePath(path.string()), 0));
  EXPECT_EQ(ReadFile(path), first);
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(KitSave, AFailedSaveReturnsFalseAndLeavesNoFileBehind) {
  const fs::path existing = folder / "kept.c4d";
  std::ofstream(existing) << "old";
  fs::create_directories(folder / "adir");
  struct Case {
    const char* what;
    fs::path path;
    bool inject;
  };
  const Case cases[] = {
      {"a folder that does not exist", folder / "missing" / "m.c4d", false},
      {"a path that is a folder", folder / "adir", false},
      {"an empty path", fs::path(), false},
      {"a write that fails over an existing file", existing, true},
  };
  Doc d;
  ASSERT_TRUE(kittest::BuildSample(d.doc));
  for (const Case& c : cases) {
    if (c.inject) KitTestFailAt(KitFailPoint::DocumentSave, 1);
    EXPECT_FALSE(DocumentSave(d.doc, FilePath(c.path.string()), 0)) << c.what;
    EXPECT_EQ(FileCount(), 2u) << c.what;   // kept.c4d and adir, nothing more
  }
  EXPECT_EQ(ReadFile(existing), "old");
  EXPECT_TRUE(fs::is_directory(folder / "adir"));
  BaseDocument* none = nullptr;
  EXPECT_FALSE(DocumentSave(none, FilePath((folder / "x.c4d").string()), 0));
}

TEST_F(KitSave, LinksToNodesOutsideTheDocumentAreWrittenAsNothing) {
  Doc d;
  BaseMaterial* m = MaterialAlloc(MATERIAL_GRASS);
  DocumentInsertMaterial(d.doc, m);
  BaseShader* loose = ShaderAlloc(5832);
  ContainerSetLink(NodeGetDataContainer(m), 10, loose);
  const fs::path path = folder / "links.c4d";
  ASSERT_TRUE(DocumentSave(d.doc, FilePath(path.string()), 0));
  const Json j = Parsed(ReadFile(path));
  const Json& link = j["materials"][0]["data"]["entries"][0];
  EXPECT_EQ(link["type"], "link");
  EXPECT_TRUE(link["value"].is_null());
  ShaderFree(loose);
}

// The host loads what the kit wrote and writes the same materials back.
TEST_F(KitSave, TheHostLoadsTheDocumentAndSavesTheSameMaterials) {
  Doc d;
  ASSERT_TRUE(kittest::BuildSample(d.doc));
  const fs::path path = folder / "round.c4d";
  ASSERT_TRUE(DocumentSave(d.doc, FilePath(path.string()), 0));
  const Json written = Parsed(ReadFile(path));

  HostString error;
  HostDocument* loaded = HostLoadDocument(HostPath::Native(path.string()), 0, nullptr, &error, nullptr);
  ASSERT_NE(loaded, nullptr) << error.Utf8();
  EXPECT_TRUE(loaded->hasWriter);
  EXPECT_EQ(loaded->writerId, kittest::kWriterId);
  double scale = 0;
  int32_t unit = 0;
  const HostValue* held = HostDocumentGetSettings(loaded, HOST_DOCUMENT_SETTINGS_KIND)->Find(HOST_DOCUMENT_UNITSCALE);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(HostUnitScaleGet(held->GetCustomData(), &scale, &unit));
  EXPECT_EQ(scale, 2.54);
  EXPECT_EQ(unit, 10);
  const auto* material = dynamic_cast<const HostMaterial*>(loaded->materials->firstChild);
  ASSERT_NE(material, nullptr);
  ASSERT_EQ(material->reflectionLayers.size(), 2u);
  const auto* variation = dynamic_cast<const HostShader*>(material->firstChild);
  ASSERT_NE(variation, nullptr);
  ASSERT_EQ(variation->variationLayers.size(), 2u);
  EXPECT_EQ(variation->variationLayers[0].shaderSerial, variation->firstChild->Serial());

  std::string text;
  ASSERT_TRUE(HostSaveDocumentText(loaded, &text));
  HostFreeDocument(loaded);
  const Json saved = Parsed(text);
  EXPECT_EQ(saved["writer"], written["writer"]);
  EXPECT_EQ(saved["settings"][2], written["settings"][2]);
  EXPECT_EQ(saved["layers"], written["layers"]);
  ASSERT_EQ(saved["materials"].size(), written["materials"].size());
  for (size_t i = 0; i < written["materials"].size(); ++i) {
    // Every key the kit wrote comes back with the same value; the host adds its own
    // material channels, which the kit does not hold.
    for (const auto& [name, value] : written["materials"][i].items())
      EXPECT_EQ(saved["materials"][i][name], value) << "material " << i << " key " << name;
  }
}

// A material's and a shader's paths (their images) are named relative to the file where
// they lie inside its folder, as the host names them, and whole where they lie outside
// it; a relative one is the working folder's. The host, loading the file from where it
// was written (the material library writes into a folder of the plug-in's own), finds
// each where it was, from any working folder.
TEST_F(KitSave, ImagePathsAreTheFilesOwnAndTheHostFindsThemWhereTheyWere) {
  const fs::path work = fs::canonical(folder) / "work", files = work / "temp";  // as the working folder says it
  fs::create_directories(files);
  fs::create_directories(folder / "other");
  const struct {
    int32_t id;
    std::string given;    // as the library names it
    std::string written;  // as the file holds it
    fs::path found;       // as the host holds it once loaded
  } rows[] = {
      {2002, (files / "tex/a.png").string(), "tex/a.png", files / "tex/a.png"},
      {2003, "temp/tex/b.png", "tex/b.png", files / "tex/b.png"},
      {2004, "s/tex/c.png", (work / "s/tex/c.png").string(), work / "s/tex/c.png"},
      {2005, "temp/../s/d.png", (work / "s/d.png").string(), work / "s/d.png"},
      {2006, "/elsewhere/e.png", "/elsewhere/e.png", "/elsewhere/e.png"},
  };
  Doc d;
  BaseMaterial* m = MaterialAlloc(MATERIAL_STANDARD);
  ASSERT_NE(m, nullptr);
  DocumentInsertMaterial(d.doc, m);
  BaseShader* bitmap = ShaderAlloc(5833);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(NodeInsertShader(m, bitmap));
  // The first on the bitmap shader, the rest on the material.
  for (const auto& row : rows) {
    BaseList2D* owner = row.id == 2002 ? static_cast<BaseList2D*>(bitmap) : m;
    ASSERT_TRUE(NodeSetParamById(owner, row.id, VariantFromFilename(FilePath(row.given))));
  }
  {
    const InWorkingFolder in(work);
    ASSERT_TRUE(DocumentSave(d.doc, FilePath("temp/materials.c4d"), 0));
  }
  const Json j = Parsed(ReadFile(files / "materials.c4d"));
  std::map<int32_t, std::string> written;
  for (const Json& e : j["materials"][0]["data"]["entries"]) written[e["id"]] = e["value"];
  for (const Json& e : j["materials"][0]["shaders"][0]["data"]["entries"]) written[e["id"]] = e["value"];

  const InWorkingFolder in(folder / "other");
  HostString error;
  HostDocument* loaded = HostLoadDocument(HostPath::Native("../work/temp/materials.c4d"), 0, nullptr, &error, nullptr);
  ASSERT_NE(loaded, nullptr) << error.Utf8();
  const HostNode* material = loaded->materials->firstChild;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    EXPECT_EQ(written[row.id], row.written);
    const HostNode* owner = row.id == 2002 ? material->firstChild : material;
    EXPECT_EQ(fs::path(HostContainerGetPath(&owner->data, row.id).text).lexically_normal(), row.found);
  }
  HostFreeDocument(loaded);
}

// A layer list's shader link is a link in the host too: it follows its shader when the
// document's numbering changes.
TEST_F(KitSave, LayerListLinksBecomeHostLinks) {
  Doc d;
  ASSERT_TRUE(kittest::BuildSample(d.doc));
  const fs::path path = folder / "layers.c4d";
  ASSERT_TRUE(DocumentSave(d.doc, FilePath(path.string()), 0));
  HostString error;
  HostDocument* loaded = HostLoadDocument(HostPath::Native(path.string()), 0, nullptr, &error, nullptr);
  ASSERT_NE(loaded, nullptr) << error.Utf8();
  const HostNode* layerShader = loaded->materials->firstChild->lastChild;
  ASSERT_EQ(layerShader->Type(), SHADER_LAYER);
  const HostValue* value = layerShader->data.Find(kittest::kLayerListParam);
  ASSERT_NE(value, nullptr);
  const auto* list = dynamic_cast<const HostLayerList*>(value->GetCustomData());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->layers.size(), 3u);
  EXPECT_EQ(list->layers[0].linkSerial, layerShader->firstChild->Serial());
  ASSERT_NE(list->layers[1].gradient, nullptr);
  ASSERT_NE(list->layers[2].children, nullptr);
  EXPECT_EQ(list->layers[2].children->layers[0].type, BLENDLAYER_HSL);

  // A material in front shifts every number by one; the link still names the colour shader.
  HostDocumentInsertMaterial(loaded, HostMaterialAlloc(MATERIAL_GRASS), nullptr);
  std::string text;
  ASSERT_TRUE(HostSaveDocumentText(loaded, &text));
  HostFreeDocument(loaded);
  const Json saved = Parsed(text);
  const Json& layers = saved["materials"][1]["shaders"][1]["data"]["entries"][0]["value"]["data"]["layers"];
  EXPECT_EQ(layers[0]["link"], 5);
  EXPECT_EQ(saved["materials"][1]["shaders"][1]["shaders"][0]["name"], "colour");
}

}  // namespace
