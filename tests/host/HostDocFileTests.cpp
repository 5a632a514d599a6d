// Host documents in the document file format: exact round trips of every node
// kind, value type and link, files replaced whole, and refusals of bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "docfile/DocFile.h"
#include "host/HostDialog.h"
#include "host/HostDocFile.h"
#include "host/HostFile.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"
#include "host/HostUnitScale.h"
#include "ScratchFolder.h"

namespace {

// SetUp registers this id with AllocDefaults before Build runs, so a tag of this kind gets plug-in
// data both when it is made and when a load makes it again. That is what sets it apart from a tag
// with the id below.
constexpr int32_t kPluginTag = 1030001;
constexpr int32_t kUnknownTag = 1030002;   // never registered
// Id for custom data that the host has no class for. The test that uses it puts the JSON in by
// hand, since no host call here could make such a value.
constexpr int32_t kKitCustomData = 1030003;

// The bytes are read as UTF-8, so literals with bytes above 0x7F must be spelled as UTF-8
// sequences, as in the string that FillEveryType stores.
HostString U(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

// Plug-in data whose one effect is a default of 42 under id 7. Build adds 9 under id 8 on the same
// tag and leaves id 7 alone, so a loaded tag must show both: the default and the value set later.
class DefaultsTag : public HostTagData {
 public:
  bool InitDefaults(HostNode* node) override {
    HostContainerSetInt(HostNodeGetDataContainer(node), 7, 42);
    return true;
  }
};
HostTagData* AllocDefaults() { return new DefaultsTag; }

// Host documents must be given back through HostFreeDocument, so the smart pointer needs this
// deleter in place of plain delete.
struct DocDeleter {
  void operator()(HostDocument* d) const { HostFreeDocument(d); }
};
using DocPtr = std::unique_ptr<HostDocument, DocDeleter>;

// Uses EXPECT, as gtest's ASSERT macros cannot stand in a function that returns a value. A failed
// save is recorded and the test goes on with whatever the text then holds.
std::string Save(const HostDocument* doc) {
  std::string text;
  EXPECT_TRUE(HostSaveDocumentText(doc, &text));
  return text;
}

// A refused text gives a null pointer and a recorded failure with the host's message, but the test
// keeps running. Callers must therefore check the result with ASSERT_TRUE before they follow it.
DocPtr Load(const std::string& text) {
  HostString error;
  DocPtr doc(HostLoadDocumentText(text, &error));
  EXPECT_TRUE(doc) << error.Utf8();
  return doc;
}

// Plain == is the wrong test for an exact round trip: it takes -0.0 and 0.0 for equal and never
// matches a NaN. Comparing the 64 bits tells the two zeros apart.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Every value type the host has, with the awkward reals.
void FillEveryType(HostContainer* c, const HostNode* forward, const HostNode* backward, const HostNode* gone) {
  HostContainerSetBool(c, 1, true);
  HostContainerSetInt(c, 2, std::numeric_limits<int32_t>::min());
  HostContainerSetInt64(c, 3, std::numeric_limits<int64_t>::max());
  HostContainerSetFloat(c, 4, 0.1);
  // Reals that a careless printer or parser would change: a tiny exponent, the sign of zero, the
  // two kinds of value that JSON has no number for, and 5e-324, the smallest double above zero.
  HostContainerSetFloat(c, 5, 1e-300);
  HostContainerSetFloat(c, 6, -0.0);
  HostContainerSetFloat(c, 7, std::numeric_limits<double>::quiet_NaN());
  HostContainerSetFloat(c, 8, -std::numeric_limits<double>::infinity());
  HostContainerSetFloat(c, 9, 5e-324);
  HostContainerSetVector(c, 10, HostVector{1.0 / 3.0, -0.0, 1e308});
  // The literal is split after \x9F because the next letter, e, is a hex digit and would be drawn
  // into the escape. The text mixes two-byte and four-byte UTF-8 with quotes and a newline, which
  // JSON must escape.
  HostContainerSetString(c, 11, U("W\xC3\xA4nde \"au\xC3\x9F" "en\"\n\xF0\x9F\x8F\xA0"));
  // A null string and an empty one are different values here. Ids 12 and 13 hold one of each, and
  // the load must not turn either into the other.
  HostContainerSetString(c, 12, HostString());
  HostContainerSetString(c, 13, HostString::Empty());
  HostContainerSetPath(c, 14, HostPath::OfScene("C:\\Textures\\wood 1.jpg"));
  HostContainerSetLink(c, 15, forward);
  HostContainerSetLink(c, 16, backward);
  // The target is still alive at this point and Build frees it afterwards. The entry then remains
  // a link without a target, unlike id 18, which never had one.
  HostContainerSetLink(c, 17, gone);
  HostContainerSetLink(c, 18, nullptr);
  // A container within the container, with an id of its own, a negative entry id and a link
  // inside. It shows that links are resolved at depth and not just in a node's top container.
  HostContainer inner(99);
  HostContainerSetFloat(&inner, -5, 2.5);
  HostContainerSetLink(&inner, 6, forward);
  HostContainerSetContainer(c, 19, &inner);
  HostGradient gradient;
  HostGradientInsertKnot(&gradient, HostGradientKnot{{0.1, 0.2, 0.3}, 0.9, 0.25, 0.5, 3, 1});
  HostContainerSetFloat(&gradient.data, 1000, 0.75);
  // The alpha gradient hangs inside the colour gradient, so the knot put there checks that custom
  // data nested in custom data is written too.
  HostGradientInsertKnot(HostGradientGetAlpha(&gradient), HostGradientKnot{});
  HostValue g;
  HostValueSetCustomData(&g, HOST_CUSTOMDATA_GRADIENT, &gradient);
  HostContainerSetValue(c, 20, &g);
  HostSpline spline;
  spline.rangeMax = 2.0;
  HostSplineMakeLinear(&spline, 3);
  HostValue s;
  HostValueSetCustomData(&s, HOST_CUSTOMDATA_SPLINE, &spline);
  HostContainerSetValue(c, 21, &s);
  int pointee = 0;
  // An address means nothing to another process, so this entry is expected back as Nil under the
  // same id. It must not vanish, because the entry counts are compared.
  HostContainerSetPointer(c, 22, &pointee);
  HostValue nil;
  // An entry that exists but holds nothing. It has to be written as well, or the count and the
  // order of ids would differ after a load.
  HostContainerSetValue(c, 23, &nil);
}

// Gives each test a fresh host and the document from Build. Most tests turn that document into
// text with Save, bring it back with Load, and compare the result with doc_ or with the values
// that Build set. A change to Build therefore has to be matched in the checks that name its nodes,
// positions and numbers.
class HostDocFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    // Must come before Build, which asks the host to make a tag of this id on the mesh.
    ASSERT_TRUE(HostRegisterTag(kPluginTag, U("Defaults"), 0, AllocDefaults, "tdefaults", nullptr, 0));
    doc_.reset(HostDocumentAlloc());
    Build(doc_.get());
  }
  void TearDown() override {
    // The document goes first, while the plug-in whose tag it holds is still registered; only then
    // are the plug-ins cleared and the host reset. The folder is removed last, and only if a test
    // asked for one.
    doc_.reset();
    HostTestClearPlugins();
    HostTestReset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Makes the folder on first use, so tests that work on text alone touch no disk. The process id
  // keeps test runs side by side apart. Tests within one run share the name, and TearDown removes
  // the folder between them, so each starts with an empty one; the checks that count its files
  // rely on that.
  std::filesystem::path Folder() {
    if (folder_.empty()) {
      folder_ = std::filesystem::temp_directory_path() / ("vexal-docfile-" + std::to_string(::getpid()));
      std::filesystem::create_directories(folder_);
    }
    return folder_;
  }

  // Layers, an object tree with every tag kind, materials with a shader tree, a
  // view through a scene camera, document settings; links forward and back.
  static void Build(HostDocument* doc) {
    HostSetDocumentName(doc, U("Haus"));
    HostContainerSetFloat(HostDocumentGetSettings(doc, 0), 1000, 0.1);
    HostContainerSetString(HostDocumentGetSettings(doc, 2), 5, U("two"));

    HostNode* walls = HostLayerAlloc();
    HostNodeSetName(walls, U("Walls"));
    HostNodeInsertUnderLast(HostDocumentGetLayerRoot(doc), walls);
    HostNode* inner = HostLayerAlloc();
    HostNodeSetName(inner, U("Inner"));
    HostNodeInsertUnderLast(walls, inner);
    HostNode* roof = HostLayerAlloc();
    HostNodeSetName(roof, U("Walls"));   // a second layer of the same name
    HostNodeInsertUnderLast(HostDocumentGetLayerRoot(doc), roof);

    HostObject* group = HostObjectAlloc(HOST_OBJECT_NULL);
    HostNodeSetName(group, U("Group"));
    group->position = {1.5, -0.0, 1e-300};
    group->rotation = {0.1, 0.2, 0.3};
    group->scale = {2, 2, 2};
    group->editorMode = HOST_MODE_OFF;
    group->renderMode = HOST_MODE_ON;
    HostNodeChangeBit(group, HOST_BIT_ACTIVE, HOST_BITMODE_SET);
    // The group is put on the second layer called Walls. Its name alone would lead to the first
    // one, so the file has to carry more than the name for the load to get this right.
    HostNodeSetLayer(group, roof);
    HostDocumentInsertObject(doc, group, nullptr, nullptr, false, false);

    HostPolygonObject* mesh = HostPolygonObjectAlloc(4, 2);
    HostNodeSetName(mesh, U("Mesh"));
    mesh->points = {{0, 0, 0}, {0.1, 0, 0}, {0.1, 0.2, 0}, {-0.0, 1e-300, 5e-324}};
    // Each polygon has four point indices. The second one names point 3 twice, which makes it a
    // triangle, and the repeated index must survive the round trip.
    mesh->polygons = {{0, 1, 2, 3}, {0, 2, 3, 3}};
    HostNodeSetLayer(mesh, inner);
    HostDocumentInsertObject(doc, mesh, group, nullptr, false, false);
    HostUvwTag* uvw = HostUvwTagAlloc(2);
    // Just the first of the tag's two entries is set. The second keeps what the allocation gave it
    // and still has to appear in the text, where two entries are expected.
    HostUvwTagSet(uvw, 0, HostUvwStruct{{0.1, 0.2, 0}, {0.3, 0.4, 0}, {0.5, 0.6, 0}, {0.7, 0.8, 0}});
    HostObjectInsertTag(mesh, uvw, nullptr);
    auto* normals = static_cast<HostNormalTag*>(HostObjectMakeTag(mesh, HOST_TAG_NORMAL, uvw));
    normals->entries = {HostUvwStruct{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, HostUvwStruct{{0, 0, -1}, {}, {}, {}}};
    // Added after the UVW and normal tags, yet expected at the front of the mesh's tags in the
    // saved text. Code that looks tags up by position must allow for this.
    HostObjectSetPhong(mesh, true, true, 0.5);
    HostTag* plugin = HostObjectMakeTag(mesh, kPluginTag, HostObjectGetLastTag(mesh));
    HostContainerSetInt(&plugin->data, 8, 9);
    // Made directly, since no plug-in is registered under this id. Its name and data must pass
    // through a load and a save although nothing in the host knows the kind.
    auto* unknown = new HostTag(kUnknownTag);
    HostNodeSetName(unknown, U("from elsewhere"));
    HostContainerSetString(&unknown->data, 3, U("kept"));
    HostObjectInsertTag(mesh, unknown, HostObjectGetLastTag(mesh));

    // Emptied by an update's clean-up, to be filled again by the next import.
    HostPolygonObject* emptied = HostPolygonObjectAlloc(0, 0);
    HostNodeSetName(emptied, U("Emptied"));
    // Placed under the group, right after the mesh, so that a load can be checked by stepping to
    // the mesh's next sibling. It has no points and no polygons, and must still come back as a
    // polygon object.
    HostDocumentInsertObject(doc, emptied, group, mesh, false, false);

    HostObject* camera = HostObjectAlloc(HOST_OBJECT_CAMERA);
    HostNodeSetName(camera, U("Cam"));
    // Inserted at the top level after the group, which makes it the second entry of the document's
    // objects.
    HostDocumentInsertObject(doc, camera, nullptr, group, false, false);
    HostTag* target = HostObjectMakeTag(camera, HOST_TAG_TARGET, nullptr);
    HostContainerSetLink(&target->data, 1001, mesh);   // a link back

    HostMaterial* second = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
    HostNodeSetName(second, U("Brick"));
    // With no predecessor given, a material goes to the head of the list. Brick is first for now,
    // and Wood takes its place when it is inserted the same way.
    HostDocumentInsertMaterial(doc, second, nullptr);
    HostMaterial* wood = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
    HostNodeSetName(wood, U("Wood"));
    HostDocumentInsertMaterial(doc, wood, nullptr);   // first in the list
    HostContainerSetVector(&HostMaterialGetChannel(wood, 0)->settings, 2000, {0.5, 0.25, 0.125});
    HostNode* layerShader = HostShaderAlloc(HOST_SHADER_LAYER);
    HostNodeInsertShader(wood, layerShader);
    HostNode* bitmap = HostShaderAlloc(HOST_SHADER_BITMAP);
    HostContainerSetPath(&bitmap->data, 1000, HostPath::Native("tex/wood.jpg"));
    HostNodeInsertShader(layerShader, bitmap);
    // The shader links to its own child, a node that comes after it in the tree. The link can be
    // resolved only once the child has been made.
    HostContainerSetLink(&layerShader->data, 1001, bitmap);

    // A link forward from the texture tag (objects come before materials).
    HostTextureTag* texture = HostTextureTagAlloc();
    HostContainerSetLink(&texture->data, HOST_TEXTURETAG_MATERIAL, second);
    texture->scale = {0.5, 2, 1};
    texture->rotation = {0, 0.25, 0};
    texture->offset = {-0.0, 0.1, 3};
    HostObjectInsertTag(mesh, texture, HostObjectGetLastTag(mesh));

    HostNode* gone = HostShaderAlloc(HOST_SHADER_BITMAP);
    // The bitmap shader is written after the objects, which makes it the forward link. The group
    // itself serves as the backward one, a node linking to itself.
    FillEveryType(&group->data, bitmap, group, gone);
    // Freed only after the link to it was stored, so that id 17 is a link whose target has died.
    HostNodeFree(gone);

    HostView* view = HostDocumentEnsureView(doc);
    HostViewSetSceneCamera(view, camera);
    HostContainerSetInt(&view->data, 1018, 0);
  }

  DocPtr doc_;
  std::filesystem::path folder_;
};

}  // namespace

TEST_F(HostDocFileTest, SaveLoadSaveGivesTheSameBytes) {
  const std::string first = Save(doc_.get());
  DocPtr loaded = Load(first);
  ASSERT_TRUE(loaded);
  // Compares text with text, so a value that is lost on loading, reordered or printed another way
  // shows up even if no check names it.
  EXPECT_EQ(Save(loaded.get()), first);

  // A second document built the same way (other serials, other addresses) too.
  DocPtr again(HostDocumentAlloc());
  Build(again.get());
  // Equal bytes from a separately built document show that nothing tied to one run of Build gets
  // into the text, such as an address or a running number.
  EXPECT_EQ(Save(again.get()), first);
}

TEST_F(HostDocFileTest, TheTextHoldsTheKeysOutsideChecksRead) {
  // Parsed with the JSON library and not with the host's loader, so a mistake that the host's
  // writer and reader share cannot hide here.
  const nlohmann::json j = nlohmann::json::parse(Save(doc_.get()));
  ASSERT_EQ(j["objects"].size(), 2u);
  const auto& group = j["objects"][0];
  EXPECT_EQ(group["type"], HOST_OBJECT_NULL);
  EXPECT_EQ(group["name"], "Group");
  EXPECT_EQ(group["layer"], "Walls");
  // The library compares numbers by value, so 0.0 would pass for -0.0 here. The sign of this
  // component is checked by its bits in the test that rebuilds the nodes.
  EXPECT_EQ(group["position"], nlohmann::json::parse("[1.5, -0.0, 1e-300]"));
  const auto& mesh = group["children"][0];
  EXPECT_EQ(mesh["points"][1], nlohmann::json::parse("[0.1, 0.0, 0.0]"));
  EXPECT_EQ(mesh["polygons"][1], nlohmann::json::parse("[0, 2, 3, 3]"));
  EXPECT_EQ(mesh["tags"][0]["type"], HOST_TAG_PHONG);   // the phong tag goes first
  EXPECT_EQ(mesh["tags"][1]["type"], HOST_TAG_UVW);
  EXPECT_EQ(mesh["tags"][1]["entries"].size(), 2u);
  // The camera was given no layer. The member is expected to be null, and indexing with a key also
  // yields null when it is absent, so this check alone does not tell the two apart.
  EXPECT_EQ(j["objects"][1]["layer"], nullptr);
  EXPECT_EQ(j["materials"][0]["name"], "Wood");
  EXPECT_EQ(j["materials"][0]["shaders"][0]["shaders"][0]["type"], HOST_SHADER_BITMAP);
  EXPECT_EQ(j["layers"][0]["children"][0]["name"], "Inner");
  EXPECT_EQ(j["name"], "Haus");
}

TEST_F(HostDocFileTest, EveryValueTypeComesBackExactly) {
  DocPtr loaded = Load(Save(doc_.get()));
  ASSERT_TRUE(loaded);
  HostObject* group = HostDocumentGetFirstObject(loaded.get());
  const HostContainer& c = group->data;
  const HostContainer& want = HostDocumentGetFirstObject(doc_.get())->data;
  // The loop below walks both containers by index, so the counts have to agree before any entry is
  // read.
  ASSERT_EQ(c.Count(), want.Count());
  for (int32_t i = 0; i < c.Count(); ++i) {
    const HostValue& got = c.ValueAt(i);
    const HostValue& was = want.ValueAt(i);
    SCOPED_TRACE(c.IdAt(i));
    EXPECT_EQ(c.IdAt(i), want.IdAt(i));
    if (was.Type() == HostValueType::Pointer) {
      EXPECT_EQ(got.Type(), HostValueType::Nil);   // pointers do not leave the process
    } else if (was.Type() == HostValueType::Float) {
      // NaN passes with any bit pattern, since only its being NaN matters. Every other real,
      // infinities and the smallest double included, must match bit for bit.
      EXPECT_TRUE(SameBits(got.GetFloat(), was.GetFloat()) || (std::isnan(got.GetFloat()) && std::isnan(was.GetFloat())));
    } else if (was.Type() == HostValueType::Link || was.Type() == HostValueType::Container) {
      EXPECT_EQ(got.Type(), was.Type());   // targets differ; checked below
    } else {
      EXPECT_TRUE(got.Equals(was));
    }
  }
  EXPECT_TRUE(SameBits(HostContainerGetVector(&c, 10).y, -0.0));
  // The fallback is a string that is not null, so a null result can only come from the entry
  // itself. The next line asks for the opposite with the empty string under id 13.
  EXPECT_TRUE(HostContainerGetString(&c, 12, U("x")).IsNull());
  EXPECT_FALSE(HostContainerGetString(&c, 13, U("x")).IsNull());
  EXPECT_EQ(HostContainerGetString(&c, 11, HostString()).Utf8(), "W\xC3\xA4nde \"au\xC3\x9F" "en\"\n\xF0\x9F\x8F\xA0");

  // Follows the tree that Build made: the first material is Wood, its first child the layer
  // shader, and that one's child the bitmap. Links are compared with these nodes of the loaded
  // document, never with those of doc_.
  HostNode* layerShader = loaded->materials->firstChild->firstChild;
  EXPECT_EQ(HostContainerGetLink(&c, 15), layerShader->firstChild);
  EXPECT_EQ(HostContainerGetLink(&c, 16), group);
  EXPECT_EQ(HostContainerGetLink(&c, 17), nullptr);
  // A link whose target was freed must still be there as a link entry. Reading null through the
  // getter would also happen if the entry had been dropped.
  EXPECT_EQ(c.Find(17)->Type(), HostValueType::Link);
  EXPECT_EQ(HostContainerGetLink(&c, 18), nullptr);
  const HostContainer* inner = HostContainerGetContainerRef(&c, 19);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Id(), 99);
  EXPECT_EQ(HostContainerGetFloat(inner, -5, 0), 2.5);
  EXPECT_EQ(HostContainerGetLink(inner, 6), layerShader->firstChild);
}

TEST_F(HostDocFileTest, NodesTagsAndLinksAreRebuilt) {
  DocPtr loaded = Load(Save(doc_.get()));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(HostGetDocumentName(loaded.get()).Utf8(), "Haus");
  EXPECT_EQ(HostContainerGetString(HostDocumentGetSettings(loaded.get(), 2), 5, HostString()).Utf8(), "two");

  auto* group = HostDocumentGetFirstObject(loaded.get());
  EXPECT_TRUE(HostNodeTestBit(group, HOST_BIT_ACTIVE));
  EXPECT_EQ(HostObjectGetMode(group, 0), HOST_MODE_OFF);
  EXPECT_TRUE(SameBits(group->position.y, -0.0));
  // The layer of the same name that was assigned, not the first one of that name.
  HostNode* layerRoot = HostDocumentGetLayerRoot(loaded.get());
  // The group's layer was the second child of the layer root. A loader that went by name alone
  // would stop at the first Walls, and this check would fail.
  EXPECT_EQ(HostNodeGetLayer(group), layerRoot->firstChild->next);

  auto* mesh = dynamic_cast<HostPolygonObject*>(HostNodeGetFirstChild(group));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(HostNodeGetLayer(mesh), layerRoot->firstChild->firstChild);
  ASSERT_EQ(mesh->points.size(), 4u);
  EXPECT_TRUE(SameBits(mesh->points[3].z, 5e-324));
  EXPECT_EQ(mesh->polygons[1].c, 3);
  auto* uvw = static_cast<HostUvwTag*>(HostObjectGetTag(mesh, HOST_TAG_UVW, 0));
  ASSERT_NE(uvw, nullptr);
  EXPECT_EQ(uvw->entries[0].d.y, 0.8);
  auto* normals = static_cast<HostNormalTag*>(HostObjectGetTag(mesh, HOST_TAG_NORMAL, 0));
  ASSERT_NE(normals, nullptr);
  EXPECT_EQ(normals->entries[1].a.z, -1.0);
  HostTag* phong = HostObjectGetTag(mesh, HOST_TAG_PHONG, 0);
  ASSERT_NE(phong, nullptr);
  EXPECT_EQ(HostContainerGetFloat(&phong->data, 1001, 0), 0.5);

  // The plug-in made its tag again; what the file held wins over its defaults.
  HostTag* plugin = HostObjectGetTag(mesh, kPluginTag, 0);
  ASSERT_NE(plugin, nullptr);
  // Plug-in data is present because the id is registered. The unknown tag further down has none
  // and is kept as a plain tag with its entries.
  EXPECT_NE(plugin->pluginData, nullptr);
  EXPECT_EQ(HostContainerGetInt(&plugin->data, 8, 0), 9);
  EXPECT_EQ(HostContainerGetInt(&plugin->data, 7, 0), 42);
  HostTag* unknown = HostObjectGetTag(mesh, kUnknownTag, 0);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->pluginData, nullptr);
  EXPECT_EQ(HostContainerGetString(&unknown->data, 3, HostString()).Utf8(), "kept");

  auto* texture = static_cast<HostTextureTag*>(HostObjectGetTag(mesh, HOST_TAG_TEXTURE, 0));
  ASSERT_NE(texture, nullptr);
  // The link has to point at the loaded document's own Brick. That material comes after the
  // objects in the file, so the target did not exist yet when the tag was read.
  EXPECT_EQ(HostContainerGetLink(&texture->data, HOST_TEXTURETAG_MATERIAL), HostDocumentFindMaterial(loaded.get(), U("Brick")));
  EXPECT_TRUE(SameBits(texture->offset.x, -0.0));
  EXPECT_EQ(texture->scale.y, 2.0);

  HostNode* emptied = HostNodeGetNext(mesh);
  ASSERT_NE(emptied, nullptr);
  EXPECT_EQ(emptied->name.Utf8(), "Emptied");
  EXPECT_TRUE(HostNodeIsInstanceOf(emptied, HOST_OBJECT_POLYGON));
  EXPECT_EQ(HostObjectGetTagDataCount(static_cast<HostObject*>(emptied), HOST_TAG_POINT), 0);

  auto* camera = static_cast<HostObject*>(HostNodeGetNext(group));
  HostTag* target = HostObjectGetTag(camera, HOST_TAG_TARGET, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(HostContainerGetLink(&target->data, 1001), mesh);
  // The camera is reached through the view and compared with the node found in the object tree. A
  // copy of the camera under the view would fail.
  EXPECT_EQ(HostViewGetSceneCamera(HostDocumentGetActiveView(loaded.get())), camera);

  HostMaterial* wood = HostDocumentGetFirstMaterial(loaded.get());
  EXPECT_EQ(wood->name.Utf8(), "Wood");
  EXPECT_EQ(HostContainerGetVector(&HostMaterialGetChannel(wood, 0)->settings, 2000).z, 0.125);
  EXPECT_EQ(wood->channels.size(), HostDocumentFindMaterial(doc_.get(), U("Wood"))->channels.size());
  HostNode* layerShader = HostNodeGetFirstChild(wood);
  ASSERT_NE(layerShader, nullptr);
  EXPECT_EQ(HostContainerGetLink(&layerShader->data, 1001), HostNodeGetFirstChild(layerShader));
  EXPECT_EQ(HostContainerGetPath(&HostNodeGetFirstChild(layerShader)->data, 1000).text, "tex/wood.jpg");
}

TEST_F(HostDocFileTest, FilesAreReplacedWholeAndRememberTheirFolder) {
  // The document's image path (tex/wood.jpg) is the working folder's: the file, saved
  // there, names it the same.
  const InWorkingFolder in(Folder());
  const std::filesystem::path file = Folder() / "doc.json";
  { std::ofstream(file) << "old"; }
  const HostPath path = HostPath::Native(file.c_str());
  // The file already holds the word old, so the comparison below also shows that nothing of the
  // earlier content is left.
  ASSERT_TRUE(HostSaveDocument(doc_.get(), path));
  std::stringstream bytes;
  bytes << std::ifstream(file).rdbuf();
  EXPECT_EQ(bytes.str(), Save(doc_.get()));
  // The folder was empty before, so doc.json must be its one entry. A temporary that the save
  // forgot would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1) << "no temporary file is left";

  HostString error;
  DocPtr loaded(HostLoadDocument(path, 0, nullptr, &error, nullptr));
  ASSERT_TRUE(loaded) << error.Utf8();
  EXPECT_EQ(HostGetDocumentFolder(loaded.get()).text, Folder().string());
  // Saved again beside it, it is the same file (the loaded one is the run's, kept).
  ASSERT_TRUE(HostSaveDocument(loaded.get(), HostPath::Native((Folder() / "again.json").c_str())));
  std::stringstream again;
  again << std::ifstream(Folder() / "again.json").rdbuf();
  EXPECT_EQ(again.str(), bytes.str());
  std::filesystem::remove(Folder() / "again.json");

  // The save does not make folders: one that does not exist is a failure, reported through the
  // result.
  EXPECT_FALSE(HostSaveDocument(doc_.get(), HostPath::Native((Folder() / "missing" / "doc.json").c_str())));
  EXPECT_EQ(HostLoadDocument(HostPath::Native((Folder() / "none.json").c_str()), 0, nullptr, &error, nullptr), nullptr);
  EXPECT_EQ(error.Utf8(), "no such file");
}

// A document file names its images relative to its own folder, so that it means the
// same from any working folder and its folder can move whole. Saved, a material's,
// channel's or shader's path (a relative one the working folder's, as the import makes
// them) goes in relative where it lies inside the document's folder and whole where it
// lies outside; the texture folder an import used goes by the same rule. The import's
// texture folder setting and an object's own paths are no image paths: as they were
// given. Loaded from another working folder, each image path is the file's again.
TEST(HostDocFileImagePaths, AreTheFilesOwnWhereverTheDocumentIsSavedOrLoaded) {
  namespace fs = std::filesystem;
  constexpr int32_t kImportTag = 1027290;
  enum class On { Material, Channel, Shader, ImportTag, Object };
  const ScratchFolder scratch("vexal-docpaths");
  // The canonical form has symbolic links resolved, as the system reports a working folder.
  // Without it, a temporary folder reached through a link would give expected paths that differ
  // from the host's in text.
  const fs::path root = fs::canonical(scratch.Path()), work = root / "work";  // as the working folder says it
  fs::create_directories(work / "docs");
  fs::create_directories(root / "other");
  // For the first row, docs/tex/a.png seen from work is work/docs/tex/a.png. Taken from the
  // document's folder work/docs it is written as tex/a.png, and loading leads back to
  // work/docs/tex/a.png. The path ../outside/d.png lies outside that folder, so it is written
  // whole. Each row needs an id of its own, because the written paths are gathered by id alone.
  const struct {
    const char* name;
    On on;
    int32_t id;
    std::string given;    // in memory, in the working folder `work`
    std::string written;  // in docs/doc.json
    fs::path found;       // in memory once loaded from another working folder
  } rows[] = {
      {"an image inside", On::Material, 5001, "docs/tex/a.png", "tex/a.png", work / "docs/tex/a.png"},
      {"an image outside", On::Material, 5002, "s/tex/c.png", (work / "s/tex/c.png").string(), work / "s/tex/c.png"},
      {"an image up a folder", On::Material, 5003, "../outside/d.png", (root / "outside/d.png").string(),
       root / "outside/d.png"},
      {"a whole path inside", On::Shader, 1000, (work / "docs/tex/b.png").string(), "tex/b.png",
       work / "docs/tex/b.png"},
      {"a channel's folder, the document's", On::Channel, 1017, "docs", ".", work / "docs"},
      {"the texture folder the import used", On::ImportTag, 30305, "docs/tex", "tex", work / "docs/tex"},
      {"the import's texture folder setting", On::ImportTag, 30304, "tex", "tex", "tex"},
      {"an object's own path", On::Object, 7, "docs/x.ies", "docs/x.ies", "docs/x.ies"},
  };
  struct DocDeleter {
    void operator()(HostDocument* d) const { HostFreeDocument(d); }
  };
  std::unique_ptr<HostDocument, DocDeleter> doc(HostDocumentAlloc());
  HostObject* importRoot = HostObjectAlloc(HOST_OBJECT_NULL);
  ASSERT_TRUE(HostDocumentInsertObject(doc.get(), importRoot, nullptr, nullptr, false, false));
  HostTag* import = new HostTag(kImportTag);
  ASSERT_TRUE(HostObjectInsertTag(importRoot, import, nullptr));
  HostMaterial* material = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
  ASSERT_TRUE(HostDocumentInsertMaterial(doc.get(), material, nullptr));
  HostNode* bitmap = HostShaderAlloc(HOST_SHADER_BITMAP);
  ASSERT_TRUE(HostNodeInsertShader(material, bitmap));
  // Finds the container for a row in whichever document it is given. The same row can then set the
  // path in the original and read it from the loaded one, provided both trees have the same shape.
  const auto container = [&](HostDocument* d, On on) -> HostContainer* {
    HostObject* object = HostDocumentGetFirstObject(d);
    HostMaterial* m = HostDocumentGetFirstMaterial(d);
    switch (on) {
      case On::Material: return &m->data;
      case On::Channel: return &HostMaterialGetChannel(m, 0)->settings;
      case On::Shader: return &m->firstChild->data;
      case On::ImportTag: return &HostObjectGetTag(object, kImportTag, 0)->data;
      case On::Object: return &object->data;
    }
    return nullptr;
  };
  for (const auto& row : rows) HostContainerSetPath(container(doc.get(), row.on), row.id, HostPath::Native(row.given));
  {
    // This working folder is meant for the save alone, so it sits in a block. The load further
    // down has to run from a different one, or paths left relative to work would seem right by
    // chance.
    const InWorkingFolder in(work);
    ASSERT_TRUE(HostSaveDocument(doc.get(), HostPath::Native("docs/doc.json")));
  }
  std::map<int32_t, std::string> written;
  // Calls itself on nested values, which a lambda stored with auto could not do by name; hence
  // std::function. It gathers path entries wherever they sit, without knowing the layout of
  // materials, channels and shaders.
  std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& j) {
    // The null default makes an object without a type compare unequal to path, where plain access
    // could throw or fail.
    if (j.is_object() && j.value("type", nlohmann::json()) == "path") written[j["id"]] = j["value"];
    if (j.is_structured())
      for (const auto& member : j) collect(member);
  };
  collect(nlohmann::json::parse(std::ifstream(work / "docs/doc.json")));

  const InWorkingFolder in(root / "other");
  HostString error;
  std::unique_ptr<HostDocument, DocDeleter> loaded(
      HostLoadDocument(HostPath::Native("../work/docs/doc.json"), 0, nullptr, &error, nullptr));
  ASSERT_TRUE(loaded) << error.Utf8();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Looking up an id that was never written gives an empty string. No row expects one, so a path
    // left out of the file fails here.
    EXPECT_EQ(written[row.id], row.written);
    const std::string found = HostContainerGetPath(container(loaded.get(), row.on), row.id).text;
    // The document was opened through ../work, so a found path may still hold such steps. Both
    // sides are normalised by text alone, and the files named need not exist.
    EXPECT_EQ(fs::path(found).lexically_normal(), row.found.lexically_normal()) << found;
  }
}

TEST_F(HostDocFileTest, CustomDataOfOtherKindsIsKeptAsItCame) {
  // What the document kit writes for data the host has no class for.
  std::string text = Save(doc_.get());
  // The ordered variant keeps the members in the order the host wrote them. The plain json type
  // would sort them by name.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);
  j["settings"][0]["entries"].push_back(
      {{"id", 77}, {"type", "custom"}, {"value", {{"id", kKitCustomData}, {"data", {{"layers", {1, 2.5, "x"}}}}}}});
  DocPtr loaded = Load(j.dump());
  ASSERT_TRUE(loaded);
  const HostValue* v = HostContainerGetValue(HostDocumentGetSettings(loaded.get(), 0), 77);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(HostValueGetCustomData(v, kKitCustomData), nullptr);
  const std::string again = Save(loaded.get());
  // The numbers must keep their kind as well as their value: 1 stays an integer and does not
  // become 1.0, next to a real and a string in one array.
  EXPECT_NE(again.find("\"layers\": [1, 2.5, \"x\"]"), std::string::npos);
  DocPtr twice = Load(again);
  ASSERT_TRUE(twice);
  // The hand-made entry is not in the host's own layout at first, so the fixed point is looked for
  // from the first save onwards and not against the edited text.
  EXPECT_EQ(Save(twice.get()), again);
}

TEST_F(HostDocFileTest, AFileNamingItsLayerOnlyFindsItByName) {
  // The objects carry just a layer name, or null, and no link to a layer node. C sits one level
  // below B, so the search by name has to go down into child layers.
  const char* text = R"({"format": "vexal-document", "version": 1,
    "layers": [{"name": "A"}, {"name": "B", "children": [{"name": "C"}]}],
    "objects": [{"type": 5140, "name": "n", "layer": "C"}, {"type": 5140, "layer": null}]})";
  DocPtr loaded = Load(text);
  ASSERT_TRUE(loaded);
  HostObject* n = HostDocumentGetFirstObject(loaded.get());
  ASSERT_NE(HostNodeGetLayer(n), nullptr);
  EXPECT_EQ(HostNodeGetLayer(n)->name.Utf8(), "C");
  EXPECT_EQ(HostNodeGetLayer(HostNodeGetNext(n)), nullptr);
  EXPECT_EQ(n->scale.x, 1.0) << "missing members keep their defaults";
}

TEST_F(HostDocFileTest, MalformedDocumentsAreRefusedWithTheirPlace) {
  // The error starts with the place: member names joined by dots and indices counted from 0. The
  // reason follows after a colon. The whole message is compared, so a change of wording in the
  // loader has to be repeated here.
  struct Case {
    const char* json;
    const char* error;
  };
  // Two faults in one text fix which is found first. In [5, "x", 0, 0] with one point, the index 5
  // is refused before the string is looked at. The value 4294967296 is 2^32, which would become
  // the valid index 0 if cut to 32 bits. "nan" and "inf" count as reals, so those rows fail for
  // another element or for their length. Links count nodes from 0: a document with one object has
  // node 0 only, hence "node 5 of 1".
  const Case cases[] = {
      {R"([])", "document: expected an object, found an array"},
      {R"({"version": 1})", "format: missing"},
      {R"({"format": "other", "version": 1})", "format: not a document of this host"},
      {R"({"format": "vexal-document", "version": 2})", "version: version 2 is not known"},
      {R"({"format": "vexal-document", "version": "1"})", "version: expected an integer, found a string"},
      {R"({"format": "vexal-document", "version": 1, "objects": {}})", "objects: expected an array, found an object"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"name": "x"}]})", "objects[0].type: missing"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "points": [[0, 0]]}]})",
       "objects[0].points[0]: expected 3 elements, found 2"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "points": [[0, 0, 0]], "polygons": [[0, 0, 1, 0]]}]})",
       "objects[0].polygons[0][2]: no such point"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "polygons": [[0, 0, 0]]}]})",
       "objects[0].polygons[0]: expected 4 elements, found 3"},
      // Geometry is taken as it streams in; a fault after good elements keeps its place
      // and the order of the checks.
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "points": 5}]})",
       "objects[0].points: expected an array, found an integer"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "points": [[0, 0, 0], 5]}]})",
       "objects[0].points[1]: expected an array, found an integer"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "points": [[0, 0, 0], [0, {"a": [1]}, 0], [0]]}]})",
       "objects[0].points[1][1]: expected a real, found an object"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "points": [[0, 0, 0]], "polygons": [[0, 0, 0, 0], [0, 0, 0, true]]}]})",
       "objects[0].polygons[1][3]: expected an integer, found a boolean"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "points": [[0, 0, 0]], "polygons": [[0, 0, 0, 0], [5, "x", 0, 0]]}]})",
       "objects[0].polygons[1][0]: no such point"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "points": [[0, 0, 0]], "polygons": [[0, 0, 0, 9], [0, 0, 0]]}]})",
       "objects[0].polygons[0][3]: no such point"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5100, "points": [[0, 0, 0]], "polygons": [[0, 0, 0, 4294967296]]}]})",
       "objects[0].polygons[0][3]: integer out of range"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "tags": [{"type": 5671, "entries": [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "nan", 13]]}]}]})",
       "objects[0].tags[0].entries[1]: expected 12 elements, found 13"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "tags": [{"type": 5671, "entries": [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "inf"], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "x"]]}]}]})",
       "objects[0].tags[0].entries[1][11]: expected a real, found the string \"x\""},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "bits": -1}]})", "objects[0].bits: integer out of range"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "position": [0, "a", 0]}]})",
       "objects[0].position[1]: expected a real, found the string \"a\""},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "tags": [{"type": 5671, "entries": [[1, 2, 3]]}]}]})",
       "objects[0].tags[0].entries[0]: expected 12 elements, found 3"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "layerLink": 0}]})",
       "objects[0].layerLink: links to a node that is no layer"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "layer": "nowhere"}]})",
       "objects[0].layer: no layer is named \"nowhere\""},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "data": {"id": 0, "entries": [{"id": 1, "type": "link", "value": 5}]}}]})",
       "objects[0].data.entries[0].value: links to node 5 of 1"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "data": {"id": 0, "entries": [{"id": 1, "type": "int", "value": 1}, {"id": 1, "type": "int", "value": 2}]}}]})",
       "objects[0].data.entries[1].id: the id is there twice"},
      {R"({"format": "vexal-document", "version": 1, "objects": [{"type": 5140, "data": {"id": 0, "entries": [{"id": 1, "type": "custom", "value": {"id": 1000481, "data": {"knots": 3}}}]}}]})",
       "objects[0].data.entries[0].value.data.data: missing"},
      {R"({"format": "vexal-document", "version": 1, "views": [{"camera": 0}]})", "views[0].camera: links to a node that is no object"},
      {R"({"format": "vexal-document", "version": 1, "views": [{}], "activeView": 1})", "activeView: no such view"},
      {R"({"format": "vexal-document", "version": 1, "materials": [{"type": 5703, "channels": [{"settings": {}}]}]})",
       "materials[0].channels[0].id: missing"},
      {R"({"format": "vexal-document", "version": 1, "materials": [{"type": 5703, "shaders": [{"type": 5833, "shaders": 1}]}]})",
       "materials[0].shaders[0].shaders: expected an array, found an integer"},
      {R"({"format": "vexal-document", "version": 1, "writer": {"name": "x"}})", "writer.id: missing"},
      {R"({"format": "vexal-document", "version": 1, "materials": [{"type": 5703, "reflectionLayers": [{"name": "a", "flags": "8", "dataId": 0}]}]})",
       "materials[0].reflectionLayers[0].flags: expected an integer, found a string"},
      {R"({"format": "vexal-document", "version": 1, "materials": [{"type": 5703, "shaders": [{"type": 1033825, "variation": {"layers": [{"shader": 0, "active": true, "probability": 1.0}]}}]}]})",
       "materials[0].shaders[0].variation.layers[0].shader: links to a shader that is not the variation shader's"},
      {R"({"format": "vexal-document", "version": 1, "materials": [{"type": 5703, "shaders": [{"type": 1033825, "variation": {"layers": [{"shader": 9, "active": true, "probability": 1.0}]}}]}]})",
       "materials[0].shaders[0].variation.layers[0].shader: links to node 9 of 2"},
      {R"({"format": "vexal-document", "version": 1, "settings": [{"id": 0, "entries": []}, {"id": 1, "entries": []}, {"id": 2, "entries": [{"id": 2117, "type": "custom", "value": {"id": 200000275, "data": {"scale": 1.0}}}]}]})",
       "settings[2].entries[0].value.data.unit: missing"},
      {R"({"format": "vexal-document", "version": 1, "materials": [{"type": 5703, "shaders": [{"type": 1011123, "data": {"id": 0, "entries": [{"id": 1001, "type": "custom", "value": {"id": 1011131, "data": {"layers": [{"type": 2, "id": 2, "enabled": true, "data": {"id": 0, "entries": []}, "link": 7}]}}}]}}]}]})",
       "materials[0].shaders[0].data.entries[0].value.data.layers[0].link: links to node 7 of 2"},
  };
  for (const Case& c : cases) {
    HostString error;
    // The result goes into a DocPtr although null is expected, so a document accepted by mistake
    // is still freed.
    DocPtr doc(HostLoadDocumentText(c.json, &error));
    EXPECT_EQ(doc, nullptr) << c.json;
    EXPECT_EQ(error.Utf8(), c.error) << c.json;
  }
}

TEST_F(HostDocFileTest, TruncatedAndDeeplyNestedTextIsRefused) {
  const std::string text = Save(doc_.get());
  // The step grows with the position: each cut up to 16 is tried, then 18, and around 1600 the
  // step is about 100. Small prefixes are covered closely and a long text still takes few rounds.
  // The full text is never reached.
  for (size_t cut = 0; cut < text.size(); cut += 1 + cut / 16) {
    HostString error;
    // The view ends in the middle of the longer text, with the remaining characters right behind
    // it. A reader that did not keep to the given length would run on into them.
    EXPECT_EQ(HostLoadDocumentText(std::string_view(text).substr(0, cut), &error), nullptr) << cut;
    EXPECT_FALSE(error.Utf8().empty());
  }
  // Each round opens an object and an array, so 5000 rounds nest 10000 levels inside the outer
  // two. All brackets are closed again, so the depth is the one thing to refuse. A reader that
  // simply recursed that far could exhaust the stack.
  std::string deep = R"({"format": "vexal-document", "version": 1, "objects": [)";
  for (int i = 0; i < 5000; ++i) deep += R"({"type": 5140, "children": [)";
  for (int i = 0; i < 5000; ++i) deep += "]}";
  deep += "]}";
  HostString error;
  EXPECT_EQ(HostLoadDocumentText(deep, &error), nullptr);
  EXPECT_NE(error.Utf8().find("nested too deeply"), std::string::npos) << error.Utf8();
}

// The JSON reader takes a NUL byte for the end of the text: a document followed by one
// and anything at all is refused, as is any other byte after it but white space.
TEST_F(HostDocFileTest, NothingButWhiteSpaceMayFollowTheDocument) {
  const std::string text = Save(doc_.get());
  struct Case {
    std::string after;
    const char* error;   // null: loads
  };
  // The strings with a NUL are given their length, because a plain literal would end at that byte.
  // In the second, 1 for the NUL, 7 for the word and 2 for the brackets make 10.
  const Case cases[] = {
      {" \n\t\r\n", nullptr},
      {std::string("\0", 1), "is a NUL byte"},
      {std::string("\0garbage{]", 10), "is a NUL byte"},
      {std::string(" \0 ", 3), "is a NUL byte"},
      {"x", "not a document: "},
      {"{}", "not a document: "},
      {"]", "not a document: "},
  };
  for (const Case& c : cases) {
    HostString error;
    DocPtr doc(HostLoadDocumentText(text + c.after, &error));
    if (!c.error) {
      EXPECT_TRUE(doc) << error.Utf8();
      // The white space case ends here, so the file reader below is tried with the refused endings
      // only.
      continue;
    }
    EXPECT_EQ(doc, nullptr) << c.error;
    EXPECT_NE(error.Utf8().find(c.error), std::string::npos) << error.Utf8();
    // The file's reader holds to the same, whatever chunk the byte falls in.
    const std::filesystem::path file = Folder() / "after.json";
    { std::ofstream(file, std::ios::binary) << text << c.after; }
    EXPECT_EQ(DocPtr(HostLoadDocument(HostPath::Native(file.c_str()), 0, nullptr, &error, nullptr)), nullptr);
    EXPECT_NE(error.Utf8().find(c.error), std::string::npos) << error.Utf8();
  }
  // The search text is 9 characters long, so the NUL lands right after the opening quote of the
  // first name's value. JSON allows no raw control character in a string, so it is refused inside
  // the document as well as after it.
  const std::string nulInAString = text.substr(0, text.find("\"name\": \"") + 9) + std::string("\0", 1) + text.substr(text.find("\"name\": \"") + 9);
  HostString error;
  EXPECT_EQ(DocPtr(HostLoadDocumentText(nulInAString, &error)), nullptr);
}

// A file that cannot be read to its end, or ends before the size it had when it was
// opened, is no document, however much of one it held; the same holds for the other
// texts the host reads whole (here a dialog script).
TEST_F(HostDocFileTest, AReadThatFailsOrEndsShortIsNoDocument) {
  const std::filesystem::path file = Folder() / "doc.json";
  const HostPath path = HostPath::Native(file.c_str());
  ASSERT_TRUE(HostSaveDocument(doc_.get(), path));
  const auto size = static_cast<int64_t>(std::filesystem::file_size(file));
  for (const bool shortRead : {false, true}) {
    // Nothing read, half, and all but the last byte must each fail, both as a read error and as an
    // early end. With size + 1 the fault lies beyond the file and is not reached, so that load
    // must succeed.
    for (const int64_t after : {int64_t{0}, size / 2, size - 1, size + 1}) {
      HostTestFailFileReads(after, shortRead);
      HostString error;
      DocPtr doc(HostLoadDocument(path, 0, nullptr, &error, nullptr));
      // Switched off before the checks, so that no later read, in this round or another test,
      // meets the fault.
      HostTestFailFileReads(-1, false);
      if (after > size) {
        EXPECT_TRUE(doc) << shortRead << " " << error.Utf8();
        continue;
      }
      EXPECT_EQ(doc, nullptr) << shortRead << " " << after;
      EXPECT_EQ(error.Utf8(), "the file cannot be read: " + file.string()) << shortRead << " " << after;
    }
  }
  const std::filesystem::path script = Folder() / "script.json";
  { std::ofstream(script) << R"({"dialogs": []})"; }
  // The script loads first without a fault. The refusal after five bytes can then only come from
  // the short read, not from the script's content.
  EXPECT_TRUE(HostLoadDialogScript(HostPath::Native(script.c_str())));
  HostTestFailFileReads(5, true);
  EXPECT_FALSE(HostLoadDialogScript(HostPath::Native(script.c_str())));
  HostTestFailFileReads(-1, false);
}

TEST_F(HostDocFileTest, ARefusedAllocationEndsTheLoadWithoutLeaks) {
  const std::string text = Save(doc_.get());
  int refused = 0;
  // Refuses the first node allocation of a load, then the second, and so on up to the twelfth, so
  // loads break off at different stages of the tree.
  for (int32_t n = 1; n <= 12; ++n) {
    HostTestFailNodeAllocAt(n);
    HostString error;
    HostDocument* doc = HostLoadDocumentText(text, &error);
    HostTestFailNodeAllocAt(0);
    // Allocations that fall back to plain tags may absorb the refusal; either way
    // nothing is half made.
    if (doc) {
      // If the load got through in spite of the refusal, the document must still save to the same
      // text. A tag that fell back to a plain one may lack its plug-in data but none of its
      // content.
      EXPECT_EQ(Save(doc), text) << n;
      HostFreeDocument(doc);
    } else {
      ++refused;
      EXPECT_NE(error.Utf8().find("cannot be made"), std::string::npos) << n << ": " << error.Utf8();
    }
  }
  // Without a lower bound the test would also pass if no refusal ever took effect. At least 8 of
  // the 12 loads have to end without a document.
  EXPECT_GE(refused, 8);
}

// The text is printed while the document is walked, never built as a tree first; its
// layout must still be the format's own, the one Dump gives for the same JSON.
TEST_F(HostDocFileTest, TheStreamedTextIsLaidOutAsTheFormatDumpsIt) {
  const std::string text = Save(doc_.get());
  docfile::Json parsed;
  std::string error;
  ASSERT_TRUE(docfile::Parse(text, &parsed, &error)) << error;
  // The text is parsed into a tree and printed by the format's own Dump. Any difference in
  // spacing, number form or member order between the two writers shows up as unequal text.
  EXPECT_EQ(docfile::Dump(parsed), text);
}

// Every allocation of a save in turn fails: the save says so, the file saved earlier
// at the path stays as it was, no temporary is left, and once the save gets through
// it writes the whole text.
TEST_F(HostDocFileTest, ASaveWhoseAllocationFailsLeavesTheEarlierFile) {
  const InWorkingFolder in(Folder());  // where the document's image path is, as the file names it
  const std::filesystem::path file = Folder() / "doc.json";
  { std::ofstream(file) << "earlier"; }
  const HostPath path = HostPath::Native(file.c_str());
  const std::string expected = Save(doc_.get());
  int32_t failures = 0;
  // Moves the fault one allocation further each round until a save needs fewer than n and
  // succeeds. The limit of 1000 only keeps the loop from running on if that never happens.
  for (int32_t n = 1; n < 1000; ++n) {
    HostTestFailAllocationAt(n);
    const int32_t code = HostSaveDocumentFile(doc_.get(), path);
    // The fault is armed around the save alone. The streams and strings used for checking allocate
    // too and would otherwise run into it.
    HostTestFailAllocationAt(0);
    std::stringstream bytes;
    bytes << std::ifstream(file).rdbuf();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1) << n;
    if (code == HOST_FILEERROR_NONE) {
      EXPECT_EQ(bytes.str(), expected) << n;
      break;
    }
    ++failures;
    EXPECT_EQ(code, HOST_FILEERROR_OUTOFMEMORY) << n;
    // Stops the test at once, since later rounds expect this content to be there still and would
    // only repeat the failure.
    ASSERT_EQ(bytes.str(), "earlier") << n;
  }
  // The numbering of every node and the output block are allocations of their own.
  EXPECT_GT(failures, 10);
  // Each failed save must have counted exactly one allocation error. The check stands before the
  // text save below, which fails once more.
  EXPECT_EQ(HostTestAllocationErrors(), failures);

  std::string text = "kept";
  HostTestFailAllocationAt(1);
  // The caller's string must be untouched after a failure, so the output may be handed over only
  // when the whole text is done.
  EXPECT_FALSE(HostSaveDocumentText(doc_.get(), &text));
  HostTestFailAllocationAt(0);
  EXPECT_EQ(text, "kept");
}

// A real host document always has a unit scale: new ones get {1.0, cm}, loaded ones
// keep the one their file gives, or get the default when the file gives none.
TEST(HostUnitScaleTest, NewAndLoadedDocumentsCarryAUnitScale) {
  // A null json stands for a document made new rather than loaded. The entry count is there to
  // show that a default is added once and that a scale given by the file gets no second one beside
  // it.
  struct Case {
    const char* what;
    const char* json;   // null: a new document
    double scale;
    int32_t unit;
    int32_t entries;    // in settings kind 2
  };
  // In the last case the file gives one integer under id 7 and no unit scale, so two entries are
  // expected: the integer kept and the default added. In the case before it, 2.54 with unit 10
  // must come back as it was, leaving the count at 1.
  const Case cases[] = {
      {"new", nullptr, 1.0, HOST_UNIT_CM, 1},
      {"loaded without settings", R"({"format": "vexal-document", "version": 1})", 1.0, HOST_UNIT_CM, 1},
      {"loaded with its own", R"({"format": "vexal-document", "version": 1, "settings": [{"id": 0, "entries": []}, {"id": 1, "entries": []}, {"id": 2, "entries": [{"id": 2117, "type": "custom", "value": {"id": 200000275, "data": {"scale": 2.54, "unit": 10}}}]}]})",
       2.54, HOST_UNIT_INCH, 1},
      {"loaded with other settings", R"({"format": "vexal-document", "version": 1, "settings": [{"id": 0, "entries": []}, {"id": 1, "entries": []}, {"id": 2, "entries": [{"id": 7, "type": "int", "value": 3}]}]})",
       1.0, HOST_UNIT_CM, 2},
  };
  for (const Case& c : cases) {
    // Both sides of the conditional need the same type, so the loaded document is released to a
    // raw pointer and taken over again by the new owner.
    DocPtr doc(c.json ? Load(c.json).release() : HostDocumentAlloc());
    ASSERT_TRUE(doc) << c.what;
    const HostContainer* settings = HostDocumentGetSettings(doc.get(), HOST_DOCUMENT_SETTINGS_KIND);
    EXPECT_EQ(settings->Count(), c.entries) << c.what;
    const HostValue* held = settings->Find(HOST_DOCUMENT_UNITSCALE);
    ASSERT_NE(held, nullptr) << c.what;
    double scale = 0;
    int32_t unit = 0;
    // Takes the scale apart through the host's own accessor. The two variables start at 0, which
    // no case expects, so values that were not filled in cannot pass.
    ASSERT_TRUE(HostUnitScaleGet(held->GetCustomData(), &scale, &unit)) << c.what;
    EXPECT_EQ(scale, c.scale) << c.what;
    EXPECT_EQ(unit, c.unit) << c.what;

    // Saved and loaded again, it is the same unit scale.
    DocPtr again = Load(Save(doc.get()));
    ASSERT_TRUE(again);
    const HostValue* kept = HostDocumentGetSettings(again.get(), HOST_DOCUMENT_SETTINGS_KIND)->Find(HOST_DOCUMENT_UNITSCALE);
    ASSERT_NE(kept, nullptr);
    // The first document is still alive here, so the value held from it can be compared with the
    // one that went through another save and load.
    EXPECT_TRUE(kept->Equals(*held)) << c.what;
  }
}
