// The variation shader through the material builder: exactly the texture layers the
// record names, the initial layer kept when it names none, the layer values and the
// option structures' parameters on the shader itself.
#include "MaterialBuildFixture.h"

namespace {

class VariationShaderTest : public MaterialBuildTest {
 protected:
  // The material's one variation shader and its layers.
  const VariationShaderData* Data(BaseMaterial* material) {
    const std::vector<BaseShader*> top = Shaders(material);
    EXPECT_EQ(top.size(), 1u);
    if (top.size() != 1) return nullptr;
    variation = top[0];
    EXPECT_EQ(NodeGetType(variation), 1033825);
    return dynamic_cast<const VariationShaderData*>(NodeGetNodeData(variation));
  }
  BaseShader* variation = nullptr;
};

// A variation shader 1 whose colour variation 2 names the layer list 3.
RecordBuilder& VariationWithList(RecordBuilder& b, const char* layers) {
  return b.Text("C4D_CHCOL_TEXTURE", "1").Text("C4D_SHVARIATION_CV_1", "2").Text("C4D_COLVAR_VSH_2", "3").Text(
      "C4D_VSH_VAS_3", layers);
}

TEST_F(VariationShaderTest, NamedLayersReplaceTheInitialOneInOrder) {
  RecordBuilder b;
  VariationWithList(b, "4,5")
      .Text("C4D_VAS_TXT_4", "6")
      .Number("C4D_VAS_ACT_4", 0)
      .Number("C4D_VAS_PRO_4", 0.25)
      .Number("C4D_VAS_ACT_5", 1)
      .Number("C4D_SHCOLOR_BRIGHTNESS_6", 0.5);
  const VariationShaderData* data = Data(Build(b));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(VariationLayerCount(data), 2);
  const VariationLayer* first = VariationGetLayer(data, 0);
  ASSERT_NE(first->shader, nullptr);
  EXPECT_EQ(NodeGetType(first->shader), 5832);
  EXPECT_FALSE(first->active);
  EXPECT_DOUBLE_EQ(first->probability, 0.25);
  const VariationLayer* second = VariationGetLayer(data, 1);
  EXPECT_EQ(second->shader, nullptr) << "no TXT: no shader";
  EXPECT_TRUE(second->active);
  EXPECT_DOUBLE_EQ(second->probability, 1.0);
  EXPECT_EQ(Shaders(variation), (std::vector<BaseShader*>{first->shader})) << "the layer's shader is a child";
}

TEST_F(VariationShaderTest, NoLayerNamedKeepsTheInitialLayer) {
  RecordBuilder b;
  b.Text("C4D_CHCOL_TEXTURE", "1").Text("C4D_SHVARIATION_SM_1", "2").Number("C4D_SEEDMODE_SEED_2", 12);
  const VariationShaderData* data = Data(Build(b));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(VariationLayerCount(data), 1);
  EXPECT_EQ(VariationGetLayer(data, 0)->shader, nullptr);
  EXPECT_TRUE(VariationGetLayer(data, 0)->active);
  EXPECT_EQ(VariantGetInt32(Param(variation, 1000)), 12) << "a structure's parameter is the shader's own";
}

TEST_F(VariationShaderTest, ActivityOfTheWrongKindIsReportedAndTheLayerStaysActive) {
  RecordBuilder b;
  // The test tables give "ACT" a Float default, which the record leaves alone here.
  VariationWithList(b, "4").Number("C4D_VAS_PRO_4", 0.5);
  const VariationShaderData* data = Data(Build(b));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(VariationLayerCount(data), 1);
  EXPECT_TRUE(VariationGetLayer(data, 0)->active);
  EXPECT_DOUBLE_EQ(VariationGetLayer(data, 0)->probability, 0.5);
  EXPECT_TRUE(console.Has("Error: Wrong VariShader 'ACT' data: VAS_ACT"));
}

TEST_F(VariationShaderTest, StructureReferencesThatNameNoLayerListAddNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> texts;
    const char* line;
  } cases[] = {
      {"two lists in one text",
       {{"C4D_SHVARIATION_CV_1", "2"}, {"C4D_COLVAR_VSH_2", "3,3"}, {"C4D_VSH_VAS_3", "4"}},
       "Error: Wrong shader count: COLVAR_VSH 2"},
      {"a layer list of the wrong kind",
       {{"C4D_SHVARIATION_CV_1", "2"}, {"C4D_COLVAR_VSH_2", "4"}, {"C4D_VSH_VAS_3", "4"}},
       "Error: This is not VSH Shader: 4"},
      {"two structures in one option",
       {{"C4D_SHVARIATION_CV_1", "2,2"}, {"C4D_COLVAR_VSH_2", "3"}, {"C4D_VSH_VAS_3", "4"}},
       "Error: Variation SubShader error: SHVARIATION_CV"},
      {"a layer of the wrong kind",
       {{"C4D_SHVARIATION_CV_1", "2"}, {"C4D_COLVAR_VSH_2", "3"}, {"C4D_VSH_VAS_3", "2"}},
       "Error: This is not Vari Shader: 2"},
  };
  for (const Case& c : cases) {
    console.Clear();
    RecordBuilder b;
    b.Text("C4D_CHCOL_TEXTURE", "1");
    for (const auto& [name, text] : c.texts) b.Text(name, text);
    b.Number("C4D_VAS_ACT_4", 1);
    const VariationShaderData* data = Data(Build(b));
    ASSERT_NE(data, nullptr) << c.what;
    EXPECT_EQ(VariationLayerCount(data), 1) << c.what << ": only the initial layer";
    EXPECT_TRUE(console.Has(c.line)) << c.what << ": " << c.line;
  }
}

TEST_F(VariationShaderTest, RefusedLayerAndWrongKindOfTextureAreFreed) {
  KitTestSetVariationLayerLimit(2);
  RecordBuilder b;
  VariationWithList(b, "4,5,4")
      .Text("C4D_VAS_TXT_4", "6")
      .Text("C4D_VAS_TXT_5", "7")
      .Number("C4D_SHCOLOR_BRIGHTNESS_6", 1)
      .Text("C4D_GRADIENTRGB_KNOTS_7", "");
  const VariationShaderData* data = Data(Build(b));
  ASSERT_NE(data, nullptr);
  // The initial layer and the first named one fill the limit; the rest are refused
  // (their shaders freed), and the initial layer gives way to the one added.
  ASSERT_EQ(VariationLayerCount(data), 1);
  const std::vector<BaseShader*> shaders = Shaders(variation);
  ASSERT_EQ(shaders.size(), 1u);
  EXPECT_EQ(VariationGetLayer(data, 0)->shader, shaders[0]);
  EXPECT_TRUE(console.Has("Error: SubShader error: VAS_TXT")) << "a gradient is no layer texture";
}

}  // namespace
