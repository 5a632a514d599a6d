// The layer shader through the material builder: its layer list (ids, kinds, folders
// and their children), the blend parameters on the layers, image-alpha packing and
// the colorize layer's gradient.
#include "MaterialBuildFixture.h"

namespace {

class LayerShaderTest : public MaterialBuildTest {
 protected:
  // Members are destroyed only after TearDown, so the list has to be dropped by hand before the
  // base class counts the live blocks.
  void TearDown() override {
    listValue = Variant();  // its copy of the list is a kit block
    MaterialBuildTest::TearDown();
  }
  // The material's one layer shader, its layer list read back from parameter 1001.
  const BlendData* LayerList(BaseMaterial* material) {
    const std::vector<BaseShader*> top = Shaders(material);
    EXPECT_EQ(top.size(), 1u);
    // The expectation above records a failure but does not return. Null is handed back so that the
    // callers' own assertion ends the test before anything is read.
    if (top.size() != 1) return nullptr;
    layerShader = top[0];
    EXPECT_EQ(NodeGetType(layerShader), 1011123);
    // The variant is kept in a member because the returned list is read out of it. A later call
    // replaces it, so a list from an earlier call should not be used after that.
    listValue = Param(layerShader, 1001);
    return VariantGetBlendData(listValue);
  }
  // The index is a position in the list, not a layer id: position 0 holds the layer with id 2.
  static const Variant* LayerParam(const BlendData* list, int32_t i, int32_t id) {
    return BlendLayerGetParam(BlendDataGetLayer(list, i), id);
  }

  // Set by LayerList, so a test must call that first and can then look at the shader's children.
  BaseShader* layerShader = nullptr;
  Variant listValue;
};

TEST_F(LayerShaderTest, ShaderAndEffectLayersCarryIdsFromTwoInListOrder) {
  RecordBuilder b;
  b.Text("C4D_CHCOL_TEXTURE", "1")
      .Text("C4D_SHLAYER_SHADERS_1", "2,3")
      .Number("C4D_SHCOLOR_BRIGHTNESS_2", 0.4)
      .Text("C4D_SHCOLOR_BLENDMODE_2", "Multiply")
      .Number("C4D_SHCOLOR_BLUROFFSET_2", 0.25)
      .Number("C4D_EFHSL_HUE_3", 90)
      .Number("C4D_EFHSL_SATURATION_3", 0.5);
  // Build returns the material and LayerList finds its shader, so this one line also fills
  // layerShader and listValue for the checks below.
  const BlendData* list = LayerList(Build(b));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(BlendDataLayerCount(list), 2);
  const BlendLayer* shaderLayer = BlendDataGetLayer(list, 0);
  EXPECT_EQ(BlendLayerGetType(shaderLayer), BLENDLAYER_SHADER);
  EXPECT_EQ(BlendLayerGetId(shaderLayer), 2);
  EXPECT_EQ(BlendLayerGetType(BlendDataGetLayer(list, 1)), 4);
  EXPECT_EQ(BlendLayerGetId(BlendDataGetLayer(list, 1)), 3);
  // The hue is given in degrees and stored in radians, so 90 becomes about 1.5708, compared with a
  // small tolerance. The saturation is stored as given.
  EXPECT_NEAR(VariantGetFloat(*LayerParam(list, 1, 2000)), 3.141592653589793 / 2, 1e-12);
  EXPECT_DOUBLE_EQ(VariantGetFloat(*LayerParam(list, 1, 2001)), 0.5);

  const std::vector<BaseShader*> children = Shaders(layerShader);
  // Two layers but one child: the HSL effect is held by its layer's own parameters and needs no
  // shader node.
  ASSERT_EQ(children.size(), 1u) << "the colour shader is the layer shader's only child";
  EXPECT_EQ(NodeGetType(children[0]), 5832);
  // The link is compared by serial number, which shows that it leads to this very child and not
  // just to a shader of the same type.
  EXPECT_EQ(LinkGetTargetSerial(BlendLayerGetLink(shaderLayer)), NodeGetSerial(children[0]));
  EXPECT_DOUBLE_EQ(VariantGetFloat(Param(children[0], 1001)), 0.4);
  // The blend parameters go on the layer; the shader inside a list takes none of them.
  EXPECT_EQ(VariantGetInt32(*LayerParam(list, 0, 2000)), 2);
  // Nil means the shader holds no value under that id. Note that 2000 depends on the kind of
  // layer: it is the blend mode on the shader layer, where "Multiply" is stored as 2, but the hue
  // on the HSL layer.
  EXPECT_EQ(VariantGetType(Param(children[0], 2000)), VARIANT_NIL);
  EXPECT_EQ(VariantGetType(Param(children[0], 1001068)), VARIANT_NIL);
}

TEST_F(LayerShaderTest, FolderNumbersItsChildrenInItsOwnList) {
  RecordBuilder b;
  b.Text("C4D_CHCOL_TEXTURE", "1")
      .Text("C4D_SHLAYER_SHADERS_1", "2,5")
      .Text("C4D_SHFOLDER_SHADERS_2", "3,4")
      .Text("C4D_SHFOLDER_BLENDMODE_2", "Screen")
      .Number("C4D_SHCOLOR_BRIGHTNESS_3", 0.3)
      .Number("C4D_SHNOISE_SEED_4", 4)
      .Number("C4D_EFHSL_HUE_5", 0);
  const BlendData* list = LayerList(Build(b));
  ASSERT_NE(list, nullptr);
  // The outer list has the folder and the HSL effect only. Nodes 3 and 4 belong to the folder's
  // own list.
  ASSERT_EQ(BlendDataLayerCount(list), 2);
  const BlendLayer* folder = BlendDataGetLayer(list, 0);
  EXPECT_EQ(BlendLayerGetType(folder), BLENDLAYER_FOLDER);
  EXPECT_EQ(BlendLayerGetId(folder), 2);
  // The folder takes its blend mode under the same id as a shader layer does; "Screen" is stored
  // as 3.
  EXPECT_EQ(VariantGetInt32(*BlendLayerGetParam(folder, 2000)), 3);
  EXPECT_EQ(BlendLayerGetId(BlendDataGetLayer(list, 1)), 3) << "the folder's children do not use the outer ids";
  const BlendData* children = BlendFolderGetChildren(folder);
  ASSERT_NE(children, nullptr);
  ASSERT_EQ(BlendDataLayerCount(children), 2);
  // Numbering starts again at 2 inside the folder, so ids 2 and 3 occur in both lists. An id
  // identifies a layer only within its own list.
  EXPECT_EQ(BlendLayerGetId(BlendDataGetLayer(children, 0)), 2);
  EXPECT_EQ(BlendLayerGetId(BlendDataGetLayer(children, 1)), 3);
  // Every shader of every level is a child of the one layer shader, in the order met.
  const std::vector<BaseShader*> shaders = Shaders(layerShader);
  // The colour and noise shaders inside the folder make two. Neither the folder nor the HSL effect
  // adds a shader.
  ASSERT_EQ(shaders.size(), 2u);
  EXPECT_EQ(NodeGetType(shaders[0]), 5832);
  EXPECT_EQ(NodeGetType(shaders[1]), 1011116);
  EXPECT_EQ(LinkGetTargetSerial(BlendLayerGetLink(const_cast<BlendLayer*>(BlendDataGetLayer(children, 1)))),
            NodeGetSerial(shaders[1]));
}

TEST_F(LayerShaderTest, ImgAlphaSwitchesArePackedIntoTheLayersValue) {
  struct Case {
    int invImage, useAlpha, invAlpha, alpFrmRGB;
    // The switches add up: inverting the image gives 1, inverting the alpha gives 6 with or
    // without the use-alpha switch, and taking alpha from RGB gives 8. All four together make 1 +
    // 6 + 8 = 15.
    int32_t packed;
  } cases[] = {{0, 0, 0, 0, 0}, {0, 1, 1, 0, 6}, {0, 0, 1, 0, 6}, {1, 0, 0, 0, 1}, {0, 0, 0, 1, 8}, {1, 1, 1, 1, 15}};
  for (const Case& c : cases) {
    RecordBuilder b;
    b.Text("C4D_CHCOL_TEXTURE", "1")
        .Text("C4D_SHLAYER_SHADERS_1", "2")
        .Text("C4D_SHCOLOR_IMGALPHA_2", "3")
        .Number("C4D_IMGALPHA_INVIMAGE_3", c.invImage)
        .Number("C4D_IMGALPHA_USEALPHA_3", c.useAlpha)
        .Number("C4D_IMGALPHA_INVALPHA_3", c.invAlpha)
        .Number("C4D_IMGALPHA_ALPFRMRGB_3", c.alpFrmRGB);
    const BlendData* list = LayerList(Build(b));
    ASSERT_NE(list, nullptr);
    const Variant* packed = LayerParam(list, 0, 1002);
    // The parameter must exist even when all the switches are off. That case expects a stored 0,
    // not a missing value.
    ASSERT_NE(packed, nullptr) << c.packed;
    EXPECT_EQ(VariantGetInt32(*packed), c.packed);
  }
}

TEST_F(LayerShaderTest, PartsThatMakeNoLayerAreSkippedAndTheRestFollow) {
  RecordBuilder b;
  // Of the three listed nodes, 2 is a gradient, which makes no layer in this list, 9 has no
  // parameters at all, and 3 is an ordinary colour shader.
  b.Text("C4D_CHCOL_TEXTURE", "1")
      .Text("C4D_SHLAYER_SHADERS_1", "2,9,3")
      .Text("C4D_GRADIENTRGB_KNOTS_2", "")
      .Number("C4D_SHCOLOR_BRIGHTNESS_3", 1);
  const BlendData* list = LayerList(Build(b));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(BlendDataLayerCount(list), 1) << "no layer for the gradient nor the missing node";
  // Ids are handed out by place in the list: node 2 uses up id 2, node 9 uses up 3, and node 3
  // gets 4.
  EXPECT_EQ(BlendLayerGetId(BlendDataGetLayer(list, 0)), 4) << "the skipped parts still used their ids";
  // The gradient accounts for three of these lines and the absent node for two. Whole lines are
  // compared, but their order is not.
  for (const char* line : {"Error: Unknown LayerType: 2", "Error: Cannot set LayerSubShader: '2'",
                           "Error: Cannot set Layer SubShader: SHLAYER_SHADERS 2",
                           "Error: Not found Layer SubShader in tree: 9",
                           "Error: Cannot set Layer SubShader: SHLAYER_SHADERS 9"}) {
    EXPECT_TRUE(console.Has(line)) << line;
  }
}

TEST_F(LayerShaderTest, ColorizeLayerTakesExactlyOneGradient) {
  struct Case {
    const char* gradient;
    int knots;  // of the layer's gradient, -1 for the kit's default (nil)
    // Only "3,4" has the wrong number of entries. "5" names a single node, but of the wrong kind,
    // so it fails without the count message.
    bool countLine;
  } cases[] = {{"3", 2, false}, {"3,4", -1, true}, {"5", -1, false}};
  for (const Case& c : cases) {
    console.Clear();
    RecordBuilder b;
    b.Text("C4D_CHCOL_TEXTURE", "1")
        .Text("C4D_SHLAYER_SHADERS_1", "2")
        .Text("C4D_EFCOLORIZE_GRADIENT_2", c.gradient)
        .Text("C4D_GRADIENTRGB_KNOTS_3", "6,7")
        .Text("C4D_GRADIENTRGB_KNOTS_4", "6")
        .Number("C4D_SHCOLOR_BRIGHTNESS_5", 1)
        .Number("C4D_GKRGB_POSITION_6", 0)
        .Number("C4D_GKRGB_POSITION_7", 1);
    const BlendData* list = LayerList(Build(b));
    ASSERT_NE(list, nullptr) << c.gradient;
    // The layer is made in all three cases; a refused gradient costs it only its gradient value.
    ASSERT_EQ(BlendDataLayerCount(list), 1);
    EXPECT_EQ(BlendLayerGetType(BlendDataGetLayer(list, 0)), BLENDLAYER_COLORIZE);
    const Variant* value = BlendLayerGetGradient(BlendDataGetLayer(list, 0));
    ASSERT_NE(value, nullptr);
    if (c.knots < 0) {
      EXPECT_EQ(VariantGetType(*value), VARIANT_NIL) << c.gradient;
      EXPECT_TRUE(console.Has("Error: TypeColorize shader error: EFCOLORIZE_GRADIENT")) << c.gradient;
    } else {
      ASSERT_NE(VariantGetGradient(*value), nullptr);
      // Gradient 3 lists knots 6 and 7, hence two. Gradient 4 has a single knot, so the two could
      // be told apart.
      EXPECT_EQ(GradientKnotCount(VariantGetGradient(*value)), c.knots);
    }
    // Compared as a flag, so the case fails both when the message is missing and when it turns up
    // uncalled for.
    EXPECT_EQ(console.Has("Error: Wrong shader count: EFCOLORIZE_GRADIENT 2"), c.countLine) << c.gradient;
    EXPECT_TRUE(Shaders(layerShader).empty()) << c.gradient << ": a colour shader of the wrong kind is freed";
  }
}

TEST_F(LayerShaderTest, NestedLayerShaderIsLinkedFromTheOuterLayer) {
  RecordBuilder b;
  b.Text("C4D_CHCOL_TEXTURE", "1")
      .Text("C4D_SHLAYER_SHADERS_1", "2")
      .Text("C4D_SHLAYER_SHADERS_2", "3")
      .Number("C4D_SHLAYER_BLURSCALE_2", 0.5)
      .Number("C4D_SHCOLOR_BRIGHTNESS_3", 1);
  const BlendData* list = LayerList(Build(b));
  ASSERT_NE(list, nullptr);
  const std::vector<BaseShader*> inner = Shaders(layerShader);
  // The inner layer shader is the outer one's only direct child. The colour shader is not counted
  // at this level.
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(NodeGetType(inner[0]), 1011123);
  EXPECT_EQ(VariantGetType(Param(inner[0], 1001069)), VARIANT_NIL) << "built with skipParentParams";
  // Unlike a folder, whose shaders go to the surrounding layer shader, a nested layer shader keeps
  // its own children.
  ASSERT_EQ(Shaders(inner[0]).size(), 1u);
  EXPECT_EQ(NodeGetType(Shaders(inner[0])[0]), 5832);
}

}  // namespace
