// Reflectance layers of materials and the variation shader's layers.
#include <string>
#include <vector>

#include "KitFixtures.h"

namespace {

using kittest::Named;
using kittest::ShaderNames;
using kittest::Text;
using Names = std::vector<std::string>;

class KitMaterials : public kittest::KitTest {};

// Walks the total and not the count, because the count leaves out the transparency layer. The
// names come in list order.
std::vector<std::string> LayerNames(const BaseMaterial* m) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < MaterialReflectionLayerTotal(m); ++i)
    names.push_back(ReflectionLayerGetName(MaterialGetReflectionLayerAt(m, i)).Utf8());
  return names;
}

TEST_F(KitMaterials, NewMaterialsComeWithTheirInitialLayersOnlyWhenStandard) {
  struct Case {
    int32_t type;
    int32_t layers;
  };
  // Type 5 stands for types without a special meaning here: it is accepted, but gets no reflection
  // layer. Zero and negative types are refused further down.
  for (const Case& c : {Case{MATERIAL_STANDARD, 1}, Case{MATERIAL_GRASS, 0}, Case{5, 0}}) {
    BaseMaterial* m = MaterialAlloc(c.type);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(NodeGetType(m), c.type);
    EXPECT_EQ(MaterialReflectionLayerCount(m), c.layers) << c.type;
    EXPECT_EQ(MaterialGetTransparencyLayer(m), nullptr);
    if (c.layers == 1) {
      const ReflectionLayer* first = MaterialGetReflectionLayerAt(m, 0);
      EXPECT_EQ(ReflectionLayerGetName(first).Utf8(), REFLECTION_DEFAULT_NAME);
      EXPECT_EQ(ReflectionLayerGetFlags(first), 0);
    }
    MaterialFree(m);
  }
  EXPECT_EQ(MaterialAlloc(0), nullptr);
  EXPECT_EQ(MaterialAlloc(-5703), nullptr);
}

TEST_F(KitMaterials, RemovingLayersKeepsTheTransparencyLayerAndItsParameters) {
  BaseMaterial* m = MaterialAlloc(MATERIAL_STANDARD);
  ReflectionLayer* initial = MaterialGetReflectionLayerAt(m, 0);
  // The values of a layer are stored among the parameters of the material itself, in a block of
  // ids that starts at this base. Offset 65 of a layer is therefore parameter base + 65 of m.
  const int32_t initialBase = ReflectionLayerDataId(initial);
  NodeSetParamById(m, initialBase + 65, VariantFromFloat(0.25));
  NodeSetParamById(m, 2000, VariantFromInt32(1));   // an ordinary parameter

  ReflectionLayer* t = MaterialAddReflectionLayer(m);
  ReflectionLayerSetName(t, Text(" * Transparency *"));
  // Adds the bit to the flags the layer already has. It is this flag that marks the transparency
  // layer for the count and the lookup below.
  ReflectionLayerSetFlags(t, ReflectionLayerGetFlags(t) | REFLECTION_FLAG_TRANSPARENCY);
  NodeSetParamById(m, ReflectionLayerDataId(t) + 65, VariantFromFloat(0.75));
  EXPECT_EQ(MaterialReflectionLayerCount(m), 1);   // the transparency layer is not counted
  EXPECT_EQ(MaterialGetTransparencyLayer(m), t);

  // Takes out the initial layer together with its block of parameters. The transparency layer
  // stays with its values, and so does parameter 2000, which belongs to no layer.
  MaterialRemoveReflectionLayers(m);
  EXPECT_EQ(MaterialReflectionLayerCount(m), 0);
  EXPECT_EQ(LayerNames(m), (Names{" * Transparency *"}));
  Variant v;
  EXPECT_FALSE(NodeGetParamById(m, initialBase + 65, &v));   // the removed layer's block went with it
  EXPECT_TRUE(NodeGetParamById(m, ReflectionLayerDataId(t) + 65, &v));
  EXPECT_TRUE(NodeGetParamById(m, 2000, &v));

  // New layers append after it, with bases never used before in this material.
  ReflectionLayer* a = MaterialAddReflectionLayer(m);
  ReflectionLayer* b = MaterialAddReflectionLayer(m);
  ReflectionLayerSetName(a, Text("Layer 1"));
  ReflectionLayerSetName(b, Text("Layer 2"));
  EXPECT_EQ(LayerNames(m), (Names{" * Transparency *", "Layer 1", "Layer 2"}));
  // Includes the base of the layer that was removed. If it were handed out again, anything that
  // still refers to the old ids would reach the values of a new layer.
  std::vector<int32_t> bases{initialBase, ReflectionLayerDataId(t), ReflectionLayerDataId(a), ReflectionLayerDataId(b)};
  for (size_t i = 0; i < bases.size(); ++i) {
    EXPECT_GE(bases[i], REFLECTION_DATA_BASE);
    // Bases lie a whole number of blocks apart, so being different is enough to keep the ranges of
    // two layers from overlapping.
    EXPECT_EQ((bases[i] - REFLECTION_DATA_BASE) % REFLECTION_DATA_BLOCK, 0);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(bases[i], bases[j]);
  }
  MaterialFree(m);
}

TEST_F(KitMaterials, AVariationShaderStartsWithOneLayerAndTakesLayerShadersLast) {
  BaseShader* variation = ShaderAlloc(SHADER_VARIATION);
  ASSERT_NE(variation, nullptr);
  // The shader's own data comes as a general node data pointer. The cast gives null if there is
  // none or if it is of another type, so it is checked before use.
  auto* data = dynamic_cast<VariationShaderData*>(NodeGetNodeData(variation));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(VariationLayerCount(data), 1);
  const VariationLayer* initial = VariationGetLayer(data, 0);
  EXPECT_EQ(initial->shader, nullptr);
  EXPECT_TRUE(initial->active);
  EXPECT_EQ(initial->probability, 1.0);
  BaseShader* plain = ShaderAlloc(5832);   // an id the hook does not serve: no node data
  EXPECT_EQ(NodeGetNodeData(plain), nullptr);
  ShaderFree(plain);

  // Put under the variation shader without being one of its layers. It shows that shaders of
  // layers go behind whatever the list already holds.
  BaseShader* mask = Named(ShaderAlloc(5832), "mask");
  ASSERT_TRUE(ShaderInsertUnder(mask, variation));
  BaseShader* first = Named(ShaderAlloc(5832), "first");
  BaseShader* second = Named(ShaderAlloc(5833), "second");
  // Adding a layer also links its shader under the variation shader, at the end. The layer without
  // a shader below adds no entry, so three additions lengthen the shader list by two.
  EXPECT_TRUE(VariationAddLayer(data, VariationLayer{first, false, 0.25}));
  EXPECT_TRUE(VariationAddLayer(data, VariationLayer{nullptr, true, 0.5}));
  EXPECT_TRUE(VariationAddLayer(data, VariationLayer{second, true, 1.0}));
  EXPECT_EQ(ShaderNames(variation), (Names{"mask", "first", "second"}));
  // Removes the initial layer, so the rest move down by one: first is now at 0, the layer without
  // a shader at 1 and second at 2. Index 3 is then out of range.
  EXPECT_TRUE(VariationRemoveLayer(data, 0));
  ASSERT_EQ(VariationLayerCount(data), 3);
  EXPECT_EQ(VariationGetLayer(data, 0)->shader, first);
  EXPECT_FALSE(VariationGetLayer(data, 0)->active);
  EXPECT_EQ(VariationGetLayer(data, 1)->probability, 0.5);
  EXPECT_EQ(VariationGetLayer(data, 2)->shader, second);
  EXPECT_EQ(VariationGetLayer(data, 3), nullptr);
  EXPECT_FALSE(VariationRemoveLayer(data, 3));
  EXPECT_EQ(ShaderNames(variation), (Names{"mask", "first", "second"}));   // removed layers keep their shaders
  // Also disposes of mask, first and second, which are in its list by now and must not be freed
  // again.
  ShaderFree(variation);
}

TEST_F(KitMaterials, VariationLayersStopAtTheLimitAndLeaveTheRefusedShaderToItsCaller) {
  // The limit includes the layer a variation shader starts with, so 3 leaves room for two
  // additions.
  KitTestSetVariationLayerLimit(3);
  BaseShader* variation = ShaderAlloc(SHADER_VARIATION);
  auto* data = dynamic_cast<VariationShaderData*>(NodeGetNodeData(variation));
  EXPECT_TRUE(VariationAddLayer(data, VariationLayer{}));
  EXPECT_TRUE(VariationAddLayer(data, VariationLayer{}));
  BaseShader* refused = ShaderAlloc(5832);
  // The refusal must come before the shader is linked. Otherwise the shader would sit in the list
  // while the caller, who still owns it, frees it below.
  EXPECT_FALSE(VariationAddLayer(data, VariationLayer{refused, true, 1.0}));
  EXPECT_EQ(VariationLayerCount(data), 3);
  EXPECT_EQ(ShaderGetOwner(refused), nullptr);
  EXPECT_EQ(NodeShaderCount(variation), 0);
  ShaderFree(refused);

  // Data that belongs to no shader cannot take a layer's shader.
  VariationShaderData loose;
  BaseShader* s = ShaderAlloc(5832);
  // A layer's shader needs a shader list to go into, and this data has no owner that could provide
  // one. A layer without a shader needs none and is accepted.
  EXPECT_FALSE(VariationAddLayer(&loose, VariationLayer{s, true, 1.0}));
  EXPECT_TRUE(VariationAddLayer(&loose, VariationLayer{}));
  EXPECT_EQ(VariationLayerCount(&loose), 2);
  ShaderFree(s);
  ShaderFree(variation);
}

}  // namespace
