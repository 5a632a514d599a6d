// The layer shader, the reflectance layers and the variation shader as a record's
// tree makes them, and the hostile trees that must end bounded and leak nothing.
#include <algorithm>
#include <functional>

#include "MaterialBuildFixture.h"

namespace {

using ShaderTreeBuildersTest = MaterialBuildTest;

// The layer list a layer shader holds; `held` keeps its payload while the test reads it.
const BlendData* LayerList(const BaseShader* layerShader, Variant& held) {
  // The list sits in parameter 1001 of a layer shader. On a colour shader the same id is
  // Brightness, so pass a shader of type 1011123.
  NodeGetParamById(layerShader, 1001, &held);
  return VariantGetBlendData(held);
}

// The record is a tree of numbered nodes: the channel's texture names node 1, whose list names
// nodes 2 and 3, and the prefix of a node's parameters (SHCOLOR, EFHSL) tells its type. Blend mode
// "Screen" is looked up in enumeration 103 and reaches the layer as 3.
TEST_F(ShaderTreeBuildersTest, LayerShaderListsShaderAndEffectLayers) {
  RecordBuilder b;
  b.Text("C4D_CHCOL_TEXTURE", "1")
      .Text("C4D_SHLAYER_SHADERS_1", "2,3")
      .Number("C4D_SHCOLOR_BRIGHTNESS_2", 0.4)
      .Text("C4D_SHCOLOR_BLENDMODE_2", "Screen")
      .Number("C4D_SHCOLOR_BLUROFFSET_2", 0.3)
      .Number("C4D_EFHSL_HUE_3", 90)
      .Number("C4D_EFHSL_SATURATION_3", 0.5);
  BaseMaterial* material = Build(b);
  ASSERT_EQ(Shaders(material).size(), 1u);
  BaseShader* layerShader = Shaders(material)[0];
  EXPECT_EQ(NodeGetType(layerShader), 1011123);
  Variant held;
  const BlendData* list = LayerList(layerShader, held);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(BlendDataLayerCount(list), 2);
  const BlendLayer* shaderLayer = BlendDataGetLayer(list, 0);
  const BlendLayer* hsl = BlendDataGetLayer(list, 1);
  // A shader layer has type 2. The effect's type 4 is the code in the EfHSL row of the tables. The
  // ids come from the place in the list, not from the record's node numbers: the first part gets
  // 2, the second 3.
  EXPECT_EQ(BlendLayerGetType(shaderLayer), 2);
  EXPECT_EQ(BlendLayerGetId(shaderLayer), 2);
  EXPECT_EQ(BlendLayerGetType(hsl), 4);
  EXPECT_EQ(BlendLayerGetId(hsl), 3);
  // The colour shader is the layer shader's only child, linked from its layer.
  ASSERT_EQ(Shaders(layerShader).size(), 1u);
  BaseShader* colour = Shaders(layerShader)[0];
  EXPECT_EQ(NodeGetType(colour), 5832);
  // The link is compared by serial number, which shows that the layer points at this very child
  // and not at another shader of the same type.
  EXPECT_EQ(LinkGetTargetSerial(BlendLayerGetLink(shaderLayer)), NodeGetSerial(colour));
  // The blend values go to the layer; the shader in a list takes no inherited value.
  EXPECT_EQ(VariantGetInt32(*BlendLayerGetParam(shaderLayer, 2000)), 3);
  // The record does set both values on node 2, so nil here means they were withheld. BlurOffset
  // belongs to SimpleShader and BlendMode to BlendBaseShader, both ancestors of ShColor;
  // Brightness is ShColor's own and does arrive.
  EXPECT_EQ(VariantGetType(Param(colour, 1001068)), VARIANT_NIL);
  EXPECT_EQ(VariantGetType(Param(colour, 2000)), VARIANT_NIL);
  EXPECT_DOUBLE_EQ(VariantGetFloat(Param(colour, 1001)), 0.4);
  // The record gives the hue in degrees and the layer holds radians: 90 * pi / 180 = pi / 2.
  EXPECT_DOUBLE_EQ(VariantGetFloat(*BlendLayerGetParam(hsl, 2000)), 3.141592653589793 / 2);
  EXPECT_DOUBLE_EQ(VariantGetFloat(*BlendLayerGetParam(hsl, 2001)), 0.5);
}

// A folder is a layer without a shader of its own. Its list is numbered afresh, while a part that
// makes no layer still uses up an id in the list that names it.
TEST_F(ShaderTreeBuildersTest, FolderHoldsItsOwnNumberedList) {
  RecordBuilder b;
  b.Text("C4D_CHCOL_TEXTURE", "1")
      .Text("C4D_SHLAYER_SHADERS_1", "2,9,5")
      .Text("C4D_SHFOLDER_SHADERS_2", "3,4")
      .Number("C4D_SHCOLOR_BRIGHTNESS_3", 0.3)
      .Number("C4D_SHCOLOR_BRIGHTNESS_4", 0.4)
      .Text("C4D_GRADIENTRGB_KNOTS_9", "GrassGRRGBKnots1")
      .Number("C4D_SHCOLOR_BRIGHTNESS_5", 0.5);
  BaseMaterial* material = Build(b);
  BaseShader* layerShader = Shaders(material)[0];
  Variant held;
  const BlendData* list = LayerList(layerShader, held);
  // The gradient makes no layer; the next part follows with its own id.
  ASSERT_EQ(BlendDataLayerCount(list), 2);
  // From "2,9,5", folder 2 gets id 2, gradient 9 uses up id 3 and shader 5 gets id 4. The layer's
  // index is therefore not its id less two once a part has been dropped.
  const BlendLayer* folder = BlendDataGetLayer(list, 0);
  EXPECT_EQ(BlendLayerGetType(folder), 1);
  EXPECT_EQ(BlendLayerGetId(folder), 2);
  EXPECT_EQ(BlendLayerGetId(BlendDataGetLayer(list, 1)), 4);
  const BlendData* children = BlendFolderGetChildren(folder);
  ASSERT_NE(children, nullptr);
  ASSERT_EQ(BlendDataLayerCount(children), 2);
  EXPECT_EQ(BlendLayerGetId(BlendDataGetLayer(children, 0)), 2);
  EXPECT_EQ(BlendLayerGetId(BlendDataGetLayer(children, 1)), 3);
  // Colour shaders 3, 4 and 5 are all direct children of the layer shader, including the two that
  // the folder lists.
  EXPECT_EQ(Shaders(layerShader).size(), 3u);
  // The 9 in the message is the record's node number; the tables' id for the gradient type is
  // 1004.
  EXPECT_TRUE(console.Has("Error: Unknown LayerType: 9"));
}

// Four separate switches of an ImgAlpha node end up as one integer in the layer's parameter 1002.
TEST_F(ShaderTreeBuildersTest, ImageAlphaSwitchesArePackedOntoTheLayer) {
  const struct {
    int invImage, useAlpha, invAlpha, fromRgb;
    // The results match the ids of the ImgAlpha rows (1, 2, 6, 8) combined by OR, not by addition:
    // UseAlpha with InvAlpha is 2 | 6 = 6, and all four give 1 | 2 | 6 | 8 = 15, where sums would
    // give 8 and 17.
    int32_t packed;
  } cases[] = {{0, 1, 1, 0, 6}, {1, 1, 1, 1, 15}, {0, 0, 0, 0, 0}, {1, 0, 0, 1, 9}};
  for (const auto& c : cases) {
    RecordBuilder b;
    b.Text("C4D_CHCOL_TEXTURE", "1")
        .Text("C4D_SHLAYER_SHADERS_1", "2")
        .Text("C4D_SHCOLOR_IMGALPHA_2", "3")
        .Number("C4D_IMGALPHA_INVIMAGE_3", c.invImage)
        .Number("C4D_IMGALPHA_USEALPHA_3", c.useAlpha)
        .Number("C4D_IMGALPHA_INVALPHA_3", c.invAlpha)
        .Number("C4D_IMGALPHA_ALPFRMRGB_3", c.fromRgb);
    BaseMaterial* material = Build(b);
    Variant held;
    const BlendData* list = LayerList(Shaders(material)[0], held);
    ASSERT_EQ(BlendDataLayerCount(list), 1);
    const Variant* packed = BlendLayerGetParam(BlendDataGetLayer(list, 0), 1002);
    // With all four switches at 0 the parameter must still be there and hold 0, because the record
    // does name an ImgAlpha node.
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(VariantGetInt32(*packed), c.packed);
  }
}

// The gradient may be named by a preset such as "GrassGRRGB". Two names are refused for their
// count, and "7" for its kind, since the brightness value makes node 7 a colour shader.
TEST_F(ShaderTreeBuildersTest, ColorizeTakesExactlyOneGradient) {
  const struct {
    const char* gradient;
    bool set;
  } cases[] = {{"GrassGRRGB", true}, {"GrassGRRGB,GrassGRRGB", false}, {"7", false}};
  for (const auto& c : cases) {
    // Without this, the error line of the second case would still be found in the third and hide a
    // missing report.
    console.Clear();
    RecordBuilder b;
    b.Text("C4D_CHCOL_TEXTURE", "1")
        .Text("C4D_SHLAYER_SHADERS_1", "2")
        .Text("C4D_EFCOLORIZE_GRADIENT_2", c.gradient)
        .Number("C4D_SHCOLOR_BRIGHTNESS_7", 1);
    BaseMaterial* material = Build(b);
    Variant held;
    const BlendData* list = LayerList(Shaders(material)[0], held);
    ASSERT_EQ(BlendDataLayerCount(list), 1) << c.gradient;
    const Variant* gradient = BlendLayerGetGradient(BlendDataGetLayer(list, 0));
    // The layer's gradient slot exists even when the gradient was refused, so success shows in the
    // variant's content and not in this pointer.
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(VariantGetGradient(*gradient) != nullptr, c.set) << c.gradient;
    EXPECT_EQ(console.Has("Error: TypeColorize shader error: EFCOLORIZE_GRADIENT"), !c.set) << c.gradient;
  }
}

// The channel names structure 5, which lists layers 6 and 7 and transparency layer 8. Layer 6
// takes its colour block from 9, whose texture is shader 10.
TEST_F(ShaderTreeBuildersTest, ReflectanceLayersReplaceTheInitialOnes) {
  RecordBuilder b;
  b.Text("C4D_CHRFL_RLS", "5")
      .Text("C4D_RLS_REFLAYER_5", "6,7")
      .Text("C4D_RLS_REFLAYERT_5", "8")
      .Text("C4D_REFLAYER_RLCO_6", "9")
      .Number("C4D_REFLAYER_ROUGHNESS_7", 0.7)
      .Number("C4D_REFLAYERT_STATE_8", 0)
      .Vector("C4D_RLCOLOR_COLOR_9", 0.5, 0.25, 0.125)
      .Text("C4D_RLCOLOR_TEXTURE_9", "10")
      .Number("C4D_SHCOLOR_BRIGHTNESS_10", 0.6);
  BaseMaterial* material = Build(b);
  // The three named layers are the whole count; had the layer of a new material been kept, there
  // would be four.
  ASSERT_EQ(MaterialReflectionLayerTotal(material), 3);
  const char* names[] = {"Layer 1", "Layer 2", " * Transparency *"};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ReflectionLayerGetName(MaterialGetReflectionLayerAt(material, i)).Utf8(), names[i]);
  }
  ReflectionLayer* transparency = MaterialGetTransparencyLayer(material);
  ASSERT_EQ(transparency, MaterialGetReflectionLayerAt(material, 2));
  // Bit 8 marks the transparency layer and bit 2 its state. State defaults to 1 in the tables, so
  // the record's 0 is what clears bit 2.
  EXPECT_EQ(ReflectionLayerGetFlags(transparency) & 8, 8);
  EXPECT_EQ(ReflectionLayerGetFlags(transparency) & 2, 0) << "STATE 0 clears the state flag";
  EXPECT_TRUE(ContainerGetBool(NodeGetDataContainer(material), 33008, false));
  // The colour block lands on the first layer; its texture is a shader of the material.
  const int32_t base = ReflectionLayerDataId(MaterialGetReflectionLayerAt(material, 0));
  // A layer's parameters live on the material, at the layer's data id plus the id in the table
  // row: 65 is RLColor's Color and 67 its Texture.
  EXPECT_EQ(VariantGetVector(Param(material, base + 65)), (KitVector{0.5, 0.25, 0.125}));
  ASSERT_EQ(Shaders(material).size(), 1u);
  EXPECT_EQ(Linked(material, base + 67), Shaders(material)[0]);
  const int32_t second = ReflectionLayerDataId(MaterialGetReflectionLayerAt(material, 1));
  // Layer 7 sets nothing but its roughness, which replaces the default 0.2. Its Type comes from
  // the row's default "GGX", number 3 in enumeration 118.
  EXPECT_DOUBLE_EQ(VariantGetFloat(Param(material, second + 4)), 0.7);
  EXPECT_EQ(VariantGetInt32(Param(material, second + 1)), 3) << "GGX";
}

// Label "1_5" selects the tables in which the channel itself has RefLayer1, RefLayer2 and
// RefLayerT. All three take a RefLayer node, so the transparency layer's parameters start with
// REFLAYER here too.
TEST_F(ShaderTreeBuildersTest, OldVersionsNameLayersByTheirChannelParameter) {
  RecordBuilder b;
  b.Text("C4D_CHRFL_REFLAYERT", "3").Text("C4D_CHRFL_REFLAYER1", "1").Text("C4D_CHRFL_REFLAYER2", "2");
  for (const char* index : {"1", "2", "3"}) b.Number((std::string("C4D_REFLAYER_ROUGHNESS_") + index).c_str(), 0.1);
  BaseMaterial* material = Build(b, "1_5");
  std::vector<std::string> names;
  for (int32_t i = 0; i < MaterialReflectionLayerTotal(material); ++i) {
    names.push_back(ReflectionLayerGetName(MaterialGetReflectionLayerAt(material, i)).Utf8());
  }
  // Sorting keeps the test independent of the order in which the layers were made. The leading
  // space puts the transparency name before the "Layer" names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{" * Transparency *", "Layer 1", "Layer 2"}));
}

// Shader 1 reaches its layers through colour variation 2 and list 3, which names layers 4 and 5.
// Seed structure 11 hangs on shader 1 directly, and secondary texture 12 on the colour variation.
TEST_F(ShaderTreeBuildersTest, VariationShaderHoldsExactlyTheNamedLayers) {
  RecordBuilder b;
  b.Text("C4D_CHCOL_TEXTURE", "1")
      .Text("C4D_SHVARIATION_CV_1", "2")
      .Text("C4D_SHVARIATION_SM_1", "11")
      .Number("C4D_SEEDMODE_SEED_11", 12)
      .Text("C4D_COLVAR_VSH_2", "3")
      .Text("C4D_COLVAR_SECTEX_2", "12")
      .Number("C4D_SHCOLOR_BRIGHTNESS_12", 0.2)
      .Text("C4D_VSH_VAS_3", "4,5")
      .Text("C4D_VAS_TXT_4", "6")
      .Number("C4D_VAS_ACT_4", 0)
      .Number("C4D_VAS_PRO_5", 0.25)
      .Number("C4D_SHCOLOR_BRIGHTNESS_6", 0.6);
  BaseMaterial* material = Build(b);
  ASSERT_EQ(Shaders(material).size(), 1u);
  BaseShader* variation = Shaders(material)[0];
  EXPECT_EQ(NodeGetType(variation), 1033825);
  const auto* data = dynamic_cast<const VariationShaderData*>(NodeGetNodeData(variation));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(VariationLayerCount(data), 2);
  const VariationLayer* first = VariationGetLayer(data, 0);
  const VariationLayer* second = VariationGetLayer(data, 1);
  ASSERT_NE(first->shader, nullptr);
  EXPECT_EQ(NodeGetType(first->shader), 5832);
  EXPECT_FALSE(first->active);
  EXPECT_EQ(second->shader, nullptr);
  // Layer 5 sets no ACT, so the Float default of the test table applies where a switch is
  // expected. It is reported and not used.
  EXPECT_TRUE(second->active) << "an activity of the wrong kind leaves the layer active";
  EXPECT_DOUBLE_EQ(second->probability, 0.25);
  EXPECT_TRUE(console.Has("Error: Wrong VariShader 'ACT' data: VAS_ACT"));
  EXPECT_EQ(VariantGetInt32(Param(variation, 1000)), 12) << "the seed structure's value is the shader's";
  // "SecTex" is a child shader of the variation shader, linked from 30003.
  BaseList2D* secondary = Linked(variation, 30003);
  ASSERT_NE(secondary, nullptr);
  // The cast relies on parameter 30003 linking to a shader, as the SecTex row takes a
  // SimpleShader.
  EXPECT_EQ(ShaderGetOwner(static_cast<BaseShader*>(secondary)), variation);
  EXPECT_DOUBLE_EQ(VariantGetFloat(Param(secondary, 1001)), 0.2);
  EXPECT_EQ(Shaders(variation).size(), 2u) << "the secondary texture and the first layer's shader";
}

// The structure may name one layer list; two are refused as a whole, so neither adds a layer.
TEST_F(ShaderTreeBuildersTest, VariationWithoutNamedLayersKeepsItsFirst) {
  RecordBuilder b;
  b.Text("C4D_CHCOL_TEXTURE", "1").Text("C4D_SHVARIATION_CV_1", "2").Text("C4D_COLVAR_VSH_2", "3,4");
  BaseMaterial* material = Build(b);
  const auto* data = dynamic_cast<const VariationShaderData*>(NodeGetNodeData(Shaders(material)[0]));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(VariationLayerCount(data), 1);
  EXPECT_TRUE(console.Has("Error: Wrong shader count: COLVAR_VSH 2"));
}

// Records whose trees loop, nest or fan out, and results of the wrong kind.
TEST_F(ShaderTreeBuildersTest, HostileTreesEndBoundedWithNothingLeaked) {
  struct Case {
    const char* what;
    std::function<void(RecordBuilder&)> record;
  } cases[] = {
      {"a folder naming itself",
       [](RecordBuilder& b) { b.Text("C4D_SHLAYER_SHADERS_1", "2").Text("C4D_SHFOLDER_SHADERS_2", "2,2"); }},
      {"a layer shader listing itself", [](RecordBuilder& b) { b.Text("C4D_SHLAYER_SHADERS_1", "1,1"); }},
      {"a variation texture naming its own variation shader",
       [](RecordBuilder& b) {
         // The loop closes over four nodes: 1 names 2, 2 names 3, 3 names 4, and the texture of 4
         // names 1 again.
         b.Text("C4D_SHVARIATION_CV_1", "2").Text("C4D_COLVAR_VSH_2", "3").Text("C4D_VSH_VAS_3", "4");
         b.Text("C4D_VAS_TXT_4", "1");
       }},
      {"a gradient alpha naming itself",
       [](RecordBuilder& b) {
         b.Text("C4D_SHLAYER_SHADERS_1", "2").Text("C4D_EFCOLORIZE_GRADIENT_2", "3");
         b.Text("C4D_GRADIENTRGBA_ALPHA_3", "3");
       }},
      {"a reflectance block naming itself",
       [](RecordBuilder& b) {
         b.Text("C4D_CHRFL_RLS", "5").Text("C4D_RLS_REFLAYER_5", "6").Text("C4D_REFLAYER_RLCO_6", "6");
       }},
      {"a wide diamond of folders",
       [](RecordBuilder& b) {
         b.Text("C4D_SHLAYER_SHADERS_1", "2");
         // There is no loop here, so a check for nodes already on the path cannot stop it. Folder
         // 2 names 3 three times, 3 names 4 three times, and so on: following each path would
         // reach folder 40 3^38 times, about 1.35e18.
         for (int i = 2; i <= 40; ++i) {
           const std::string next = std::to_string(i + 1);
           b.Text(("C4D_SHFOLDER_SHADERS_" + std::to_string(i)).c_str(), (next + "," + next + "," + next).c_str());
         }
       }},
      {"a reflectance list naming one layer many times",
       [](RecordBuilder& b) {
         // The text grows by two characters from one, so it stops at 251 characters, which is 126
         // mentions of layer 6.
         std::string many = "6";
         while (many.size() < 250) many += ",6";
         b.Text("C4D_CHRFL_RLS", "5").Number("C4D_REFLAYER_ROUGHNESS_6", 0.5);
         b.Text("C4D_RLS_REFLAYER_5", many.c_str());
       }},
      {"a colour shader where the colorize gradient goes",
       [](RecordBuilder& b) {
         b.Text("C4D_SHLAYER_SHADERS_1", "2").Text("C4D_EFCOLORIZE_GRADIENT_2", "3");
         b.Number("C4D_SHCOLOR_BRIGHTNESS_3", 1);
       }},
      {"a gradient where a variation texture goes",
       [](RecordBuilder& b) {
         b.Text("C4D_SHVARIATION_CV_1", "2").Text("C4D_COLVAR_VSH_2", "3").Text("C4D_VSH_VAS_3", "4");
         b.Text("C4D_VAS_TXT_4", "GrassGRRGB");
       }},
  };
  for (const Case& c : cases) {
    RecordBuilder b;
    b.Text("C4D_CHCOL_TEXTURE", "1");
    c.record(b);
    BaseMaterial* material = Build(b);
    // Getting here at all shows that the build ended. The two limits then hold for each record,
    // whichever of the two trees it grows.
    EXPECT_LE(ShaderTotal(material), unitLimit) << c.what;
    EXPECT_LE(MaterialReflectionLayerTotal(material), unitLimit) << c.what;
  }
}

}  // namespace
