// Reflectance layers through the material builder: the layers the material was
// created with give way, names per definition version, the transparency and state
// flags, and the parameters of a layer and its sub-blocks at the layer's base id.
#include "MaterialBuildFixture.h"

namespace {

class ReflectionLayersTest : public MaterialBuildTest {
 protected:
  // The type is tested before the value is read, so a parameter that was never set counts as not
  // used.
  static bool Used(const BaseMaterial* material) {
    const Variant v = Param(material, 33008);
    return VariantGetType(v) == VARIANT_BOOL && VariantGetBool(v);
  }
};

TEST_F(ReflectionLayersTest, LayersAreNamedPerVersion) {
  struct Case {
    const char* version;
    // In 1_12 the channel names one list, index 1, and that list names the layers; in 1_5 the
    // channel names each layer directly.
    std::vector<std::pair<const char*, const char*>> texts;
    std::vector<std::string> names;  // in the material's stack order: the channel's map order below 1_6
  } cases[] = {
      {"1_12",
       {{"C4D_CHRFL_RLS", "1"}, {"C4D_RLS_REFLAYER_1", "2,3"}, {"C4D_RLS_REFLAYERT_1", "4"}},
       {"Layer 1", "Layer 2", " * Transparency *"}},
      {"1_5",
       {{"C4D_CHRFL_REFLAYER1", "2"}, {"C4D_CHRFL_REFLAYER2", "3"}, {"C4D_CHRFL_REFLAYERT", "4"}},
       {"Layer 2", " * Transparency *", "Layer 1"}},
  };
  for (const Case& c : cases) {
    RecordBuilder b;
    for (const auto& [name, text] : c.texts) b.Text(name, text);
    // A different roughness per layer (0.1, 0.2 and 0.4 for indices 2, 3 and 4) lets the checks
    // below tell which record index became which layer.
    b.Number("C4D_REFLAYER_ROUGHNESS_2", 0.1).Number("C4D_REFLAYER_ROUGHNESS_3", 0.2);
    // 1_5 describes the transparency layer with the same REFLAYER parameters as the others, while
    // 1_12 has REFLAYERT for it.
    b.Number(std::string(c.version) == "1_5" ? "C4D_REFLAYER_ROUGHNESS_4" : "C4D_REFLAYERT_ROUGHNESS_4", 0.4);
    BaseMaterial* material = Build(b, c.version);
    EXPECT_EQ(LayerNames(material), c.names) << c.version << ": the initial layer is gone";
    // Two, though three names are listed: the transparency layer does not count.
    EXPECT_EQ(MaterialReflectionLayerCount(material), 2) << c.version;
    ReflectionLayer* transparency = MaterialGetTransparencyLayer(material);
    ASSERT_NE(transparency, nullptr) << c.version;
    EXPECT_EQ(ReflectionLayerGetFlags(transparency) & 8, 8);
    EXPECT_TRUE(Used(material)) << c.version;
    // In both versions "Layer 2" comes from record index 3, hence the 0.2 expected at its base id
    // plus 4.
    const int32_t base = ReflectionLayerDataId(Named(material, "Layer 2"));
    EXPECT_DOUBLE_EQ(VariantGetFloat(Param(material, base + 4)), 0.2) << c.version;
    EXPECT_DOUBLE_EQ(VariantGetFloat(Param(material, ReflectionLayerDataId(transparency) + 4)), 0.4) << c.version;
  }
}

TEST_F(ReflectionLayersTest, StateSetsOrClearsTheLayersStateFlag) {
  for (const int state : {0, 1}) {
    RecordBuilder b;
    b.Text("C4D_CHRFL_RLS", "1").Text("C4D_RLS_REFLAYERT_1", "4").Number("C4D_REFLAYERT_STATE_4", state);
    BaseMaterial* material = Build(b);
    ReflectionLayer* transparency = MaterialGetTransparencyLayer(material);
    ASSERT_NE(transparency, nullptr);
    // State 1 gives 8 | 2 = 10 and state 0 gives 8: the state moves only bit 2, and the
    // transparency bit 8 stays.
    EXPECT_EQ(ReflectionLayerGetFlags(transparency), state ? (8 | 2) : 8) << state;
  }
}

TEST_F(ReflectionLayersTest, SubBlockParametersAndTextureLandAtTheLayersBase) {
  RecordBuilder b;
  // The references run from the channel's list 1 to layer 2, to sub-block 5 and to texture shader
  // 6.
  b.Text("C4D_CHRFL_RLS", "1")
      .Text("C4D_RLS_REFLAYER_1", "2")
      .Text("C4D_REFLAYER_RLCO_2", "5")
      .Vector("C4D_RLCOLOR_COLOR_5", 0.1, 0.2, 0.3)
      .Number("C4D_RLCOLOR_BRIGHTNESS_5", 0.5)
      .Text("C4D_RLCOLOR_MIXMODE_5", "Multiply")
      .Text("C4D_RLCOLOR_TEXTURE_5", "6")
      .Number("C4D_SHCOLOR_BRIGHTNESS_6", 0.7);
  BaseMaterial* material = Build(b);
  ReflectionLayer* layer = Named(material, "Layer 1");
  ASSERT_NE(layer, nullptr);
  // The layer's parameters sit on the material itself, at ids counted from this base, so two
  // layers with the same parameter do not collide.
  const int32_t base = ReflectionLayerDataId(layer);
  EXPECT_EQ(VariantGetVector(Param(material, base + 65)), (KitVector{0.1, 0.2, 0.3}));
  EXPECT_DOUBLE_EQ(VariantGetFloat(Param(material, base + 66)), 0.5);
  // The text "Multiply" is stored as its enumeration number 3.
  EXPECT_EQ(VariantGetInt32(Param(material, base + 68)), 3);
  // The texture shader joins the material's own shader list, and the layer refers to it only by
  // the link at base + 67.
  const std::vector<BaseShader*> shaders = Shaders(material);
  ASSERT_EQ(shaders.size(), 1u);
  EXPECT_EQ(NodeGetType(shaders[0]), 5832);
  EXPECT_EQ(Linked(material, base + 67), shaders[0]);
  EXPECT_EQ(ReflectionLayerGetFlags(layer) & 2, 0) << "a plain layer has no state parameter";
}

TEST_F(ReflectionLayersTest, EveryMaterialStartsCountingAgain) {
  // A layer counter carried over from the first round would name the second round's layers "Layer
  // 3" and "Layer 4".
  for (int round = 0; round < 2; ++round) {
    RecordBuilder b;
    b.Text("C4D_CHRFL_RLS", "1").Text("C4D_RLS_REFLAYER_1", "2,3");
    b.Number("C4D_REFLAYER_ROUGHNESS_2", 0.1).Number("C4D_REFLAYER_ROUGHNESS_3", 0.1);
    EXPECT_EQ(LayerNames(Build(b)), (std::vector<std::string>{"Layer 1", "Layer 2"})) << round;
  }
}

TEST_F(ReflectionLayersTest, LayerNamedFromAShaderFindsNoMaterial) {
  RecordBuilder b;
  // Shader 2 holds a layer list but is reached through filter shader 1, not through the
  // reflectance channel, so there is no material at hand to take the layer.
  b.Text("C4D_CHCOL_TEXTURE", "1").Text("C4D_SHFILTER_TEXTURE_1", "2").Text("C4D_RLS_REFLAYER_2", "3");
  b.Number("C4D_REFLAYER_ROUGHNESS_3", 0.1);
  BaseMaterial* material = Build(b);
  // The initial layer remains, because no layer was made to take its place.
  EXPECT_EQ(LayerNames(material), (std::vector<std::string>{REFLECTION_DEFAULT_NAME}));
  for (const char* line : {"Error: Reflection Layer Material missing: 3", "Error: Cannot create Reflection Shader: 3",
                           "Error: Reflection Shader is not allowed here: '2'"}) {
    EXPECT_TRUE(console.Has(line)) << line;
  }
}

}  // namespace
