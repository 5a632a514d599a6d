// Documents, shader lists, containers and links.
#include <string>
#include <vector>

#include "KitFixtures.h"

namespace {

using kittest::Doc;
using kittest::MaterialNames;
using kittest::Named;
using kittest::ShaderNames;
using kittest::Text;
using Names = std::vector<std::string>;

class KitNodes : public kittest::KitTest {};

TEST_F(KitNodes, DocumentInsertMaterialAppendsWithoutPredecessorAndFollowsOne) {
  Doc d;
  ASSERT_NE(d.doc, nullptr);
  BaseMaterial* a = Named(MaterialAlloc(MATERIAL_STANDARD), "0");
  BaseMaterial* b = Named(MaterialAlloc(MATERIAL_GRASS), "0_grass");
  BaseMaterial* c = Named(MaterialAlloc(MATERIAL_STANDARD), "2");
  EXPECT_TRUE(DocumentInsertMaterial(d.doc, a));
  EXPECT_TRUE(DocumentInsertMaterial(d.doc, c));
  // Without the predecessor it would go to the end; with a it lands between the two materials
  // already there.
  EXPECT_TRUE(DocumentInsertMaterial(d.doc, b, a));
  EXPECT_EQ(MaterialNames(d.doc), (Names{"0", "0_grass", "2"}));
  EXPECT_EQ(DocumentMaterialCount(d.doc), 3);
  EXPECT_EQ(DocumentFindMaterial(d.doc, Text("0_grass")), b);

  // Inserting again moves it; a predecessor of another document is refused.
  EXPECT_TRUE(DocumentInsertMaterial(d.doc, a));
  // Without a predecessor the move ends at the tail: 0, 0_grass, 2 becomes 0_grass, 2, 0, and the
  // count stays the same.
  EXPECT_EQ(MaterialNames(d.doc), (Names{"0_grass", "2", "0"}));
  Doc other;
  BaseMaterial* stranger = MaterialAlloc(MATERIAL_STANDARD);
  // The predecessor a lives in d, not in other. The refused material still belongs to the caller,
  // who frees it.
  EXPECT_FALSE(DocumentInsertMaterial(other.doc, stranger, a));
  EXPECT_EQ(DocumentMaterialCount(other.doc), 0);
  MaterialFree(stranger);
  EXPECT_EQ(stranger, nullptr);

  // A material freed from the list leaves the others linked.
  MaterialFree(c);
  EXPECT_EQ(MaterialNames(d.doc), (Names{"0_grass", "0"}));
}

TEST_F(KitNodes, NodeInsertShaderPutsFirstAndShaderInsertUnderPutsLast) {
  BaseMaterial* m = MaterialAlloc(MATERIAL_STANDARD);
  BaseShader* a = Named(ShaderAlloc(5832), "a");
  BaseShader* b = Named(ShaderAlloc(5832), "b");
  BaseShader* c = Named(ShaderAlloc(5833), "c");
  BaseShader* d = Named(ShaderAlloc(5833), "d");
  // The list grows like this: a; then b, a, since no predecessor means the front; then b, a, c,
  // since ShaderInsertUnder appends; then b, d, a, c, since d follows b.
  EXPECT_TRUE(NodeInsertShader(m, a));
  EXPECT_TRUE(NodeInsertShader(m, b));
  EXPECT_TRUE(ShaderInsertUnder(c, m));
  EXPECT_TRUE(NodeInsertShader(m, d, b));
  EXPECT_EQ(ShaderNames(m), (Names{"b", "d", "a", "c"}));
  EXPECT_EQ(ShaderGetOwner(c), m);

  // Under a shader: last child each time; moving a shader takes it out of its old list.
  EXPECT_TRUE(ShaderInsertUnder(c, a));
  EXPECT_TRUE(ShaderInsertUnder(d, a));
  EXPECT_EQ(ShaderNames(m), (Names{"b", "a"}));
  EXPECT_EQ(ShaderNames(a), (Names{"c", "d"}));
  EXPECT_EQ(ShaderGetOwner(d), a);

  // No shader goes below itself, and a predecessor must sit in the owner's list.
  EXPECT_FALSE(ShaderInsertUnder(a, c));
  EXPECT_FALSE(ShaderInsertUnder(a, a));
  // c is in the list of a and not in that of m, so it cannot serve as predecessor there.
  EXPECT_FALSE(NodeInsertShader(m, b, c));
  EXPECT_EQ(ShaderNames(a), (Names{"c", "d"}));

  // Unlinks the shader without freeing it. From here the caller owns d, and freeing m would no
  // longer reach it.
  ShaderRemove(d);
  EXPECT_EQ(ShaderGetOwner(d), nullptr);
  EXPECT_EQ(ShaderNames(a), (Names{"c"}));
  ShaderFree(d);
  ShaderFree(c);   // a linked shader leaves its list when freed
  EXPECT_EQ(NodeShaderCount(a), 0);
  MaterialFree(m);
}

TEST_F(KitNodes, ContainersReplaceInPlaceAndKeepOrder) {
  BaseShader* s = ShaderAlloc(5832);
  BaseContainer* c = NodeGetDataContainer(s);
  EXPECT_TRUE(NodeSetParam(s, ParamIdFromInt(1000), VariantFromFloat(0.5)));
  EXPECT_TRUE(ContainerSetBool(c, 33008, true));
  // Overwrites the float under id 1000 with an integer in the same slot, so the count stays 2 and
  // id 1000 stays at index 0.
  EXPECT_TRUE(NodeSetParamById(s, 1000, VariantFromInt32(7)));
  ASSERT_EQ(ContainerCount(c), 2);
  EXPECT_EQ(ContainerGetIdAt(c, 0), 1000);
  EXPECT_EQ(ContainerGetIdAt(c, 1), 33008);
  // An index past the end gives -1 instead of an id, so a loop may also use this as its end mark.
  EXPECT_EQ(ContainerGetIdAt(c, 2), -1);
  EXPECT_EQ(ContainerGetInt32(c, 1000, -1), 7);
  EXPECT_TRUE(ContainerGetBool(c, 33008, false));
  // Id 1000 now holds the integer 7. It is not converted to 7.0; the caller's default comes back,
  // as it would for a missing id.
  EXPECT_EQ(ContainerGetFloat(c, 1000, 2.5), 2.5);   // another type gives the default

  Variant out;
  EXPECT_TRUE(NodeGetParamById(s, 1000, &out));
  EXPECT_EQ(VariantGetInt32(out), 7);
  EXPECT_FALSE(NodeGetParamById(s, 999, &out));
  // Builds an id that names a part of parameter 1000. It must be refused, not cut down to its
  // first level, which would overwrite the whole parameter.
  ParamId deep = ParamIdFromInt(1000);
  deep.levels[1] = 1;
  deep.depth = 2;
  EXPECT_FALSE(NodeSetParam(s, deep, VariantFromInt32(1)));   // only one-level parameters
  EXPECT_TRUE(ContainerRemove(c, 1000));
  EXPECT_EQ(ContainerCount(c), 1);
  ShaderFree(s);
}

TEST_F(KitNodes, LinksAreWeakAndResolveInTheirDocument) {
  Doc d;
  BaseMaterial* m = MaterialAlloc(MATERIAL_STANDARD);
  DocumentInsertMaterial(d.doc, m);
  // The target sits two levels down, in a shader within a shader of the material, so resolving the
  // link has to search nested lists too.
  BaseShader* outer = ShaderAlloc(SHADER_LAYER);
  BaseShader* inner = ShaderAlloc(5832);
  ASSERT_TRUE(NodeInsertShader(m, outer));
  ASSERT_TRUE(ShaderInsertUnder(inner, outer));
  BaseContainer* c = NodeGetDataContainer(m);
  ContainerSetLink(c, 2000, inner);
  // A link without a target is a legal entry; it resolves to null like one whose target is gone.
  ContainerSetLink(c, 2001, nullptr);
  EXPECT_EQ(ContainerGetLink(c, 2000, d.doc), inner);
  EXPECT_EQ(ContainerGetLink(c, 2001, d.doc), nullptr);
  EXPECT_EQ(VariantGetType(*ContainerGetData(c, 2000)), VARIANT_LINK);
  Doc other;
  // The same link asked in another document finds nothing, although its target is alive. The
  // document passed in decides where to search.
  EXPECT_EQ(ContainerGetLink(c, 2000, other.doc), nullptr);
  EXPECT_NE(NodeGetSerial(inner), NodeGetSerial(outer));
  // Frees the target while the link still refers to it. The link must then give null, not an
  // address that is no longer valid.
  ShaderFree(inner);
  EXPECT_EQ(ContainerGetLink(c, 2000, d.doc), nullptr);
}

TEST_F(KitNodes, DocumentsAskTheHooksForHeadsAndWriter) {
  // Compared as a difference, so documents made by earlier tests do not affect the result.
  const int64_t before = kittest::writerInfoCalls;
  {
    Doc d;
    int32_t id = 0;
    KitString name;
    ASSERT_TRUE(DocumentGetWriter(d.doc, &id, &name));
    EXPECT_EQ(id, kittest::kWriterId);
    EXPECT_EQ(name.Utf8(), kittest::kWriterName);
  }
  // Creating a document and reading its writer take a single call of the hook between them.
  EXPECT_EQ(kittest::writerInfoCalls, before + 1);
  const int64_t live = KitTestLiveBlocks();
  for (int32_t head = 1; head <= 5; ++head) {
    // Makes the hook refuse one of the five heads per round. DocumentAlloc must then give up as a
    // whole and release the heads it already had, which the block count after the loop confirms.
    kittest::failingRootHead = head;
    EXPECT_EQ(DocumentAlloc(), nullptr) << "head " << head;
  }
  // Zero matches none of the heads 1 to 5, so documents can be created again. This setting is
  // outside the test and would otherwise outlast it.
  kittest::failingRootHead = 0;
  EXPECT_EQ(KitTestLiveBlocks(), live);
}

}  // namespace
