// The layer, reflectance and variation builders over the real definition tables of
// versions 1_12 and 1_5, one row per case: what the tables' defaults and presets make
// of a record that leaves them alone. The small test tables of the library's other
// tests hold only what those tests set; these rows see the defaults, the presets that
// the defaults bring in, and the layers a version makes without being asked.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MaterialBuildFixture.h"

namespace {

// The rows' checks reach the fixture from outside the test body: its helpers are public.
class RealTablesBuilders : public MaterialBuildTest {
 protected:
  void TearDown() override {
    listValue = Variant();  // its copy of the layer list is a kit block
    MaterialBuildTest::TearDown();
  }

 public:
  int ErrorLines(const char* prefix = "Error: ") const { return console.Count(prefix); }
  // A parameter of a reflectance layer, at the layer's base id plus its offset.
  static Variant LayerParam(const BaseMaterial* material, const std::string& layer, int32_t offset) {
    const ReflectionLayer* l = Named(material, layer);
    EXPECT_NE(l, nullptr) << layer;
    return l ? Param(material, ReflectionLayerDataId(l) + offset) : Variant();
  }
  // The material's one top shader, of the kit's shader id.
  BaseShader* OnlyShader(BaseMaterial* material, int32_t kitId) {
    const std::vector<BaseShader*> top = Shaders(material);
    EXPECT_EQ(top.size(), 1u);
    if (top.size() != 1) return nullptr;
    EXPECT_EQ(NodeGetType(top[0]), kitId);
    return top[0];
  }
  const BlendData* LayerList(BaseMaterial* material) {
    BaseShader* shader = OnlyShader(material, 1011123);
    if (!shader) return nullptr;
    listValue = Param(shader, 1001);
    return VariantGetBlendData(listValue);
  }

  Variant listValue;
};

// The offsets of a reflectance layer's parameters in the RefLayer tables: Type 16, Attenuation 17,
// RefBlendMode 20, WidthRough 32 (of RLWRS), RefStrength 36 (of RLRSS).
constexpr int32_t kType = 16, kAttenuation = 17, kBlendMode = 20, kWidth = 32, kStrength = 36;

struct Case {
  const char* what;
  const char* version;
  std::vector<std::pair<const char*, const char*>> texts;
  std::vector<std::pair<const char*, double>> numbers;
  std::function<void(RealTablesBuilders&, BaseMaterial*)> check;
};

TEST_F(RealTablesBuilders, DefaultsAndPresetsOfTheRealTablesReachTheBuiltShadersAndLayers) {
  const Case cases[] = {
      {"1_12: every RefLayer takes the specular preset that its default Type names",
       "1_12",
       {{"C4D_CHRFL_RLS", "1"}, {"C4D_RLS_REFLAYER_1", "2,3"}},
       {{"C4D_REFLAYER_SEPARATEPASS2_2", 0}, {"C4D_REFLAYER_SEPARATEPASS2_3", 0}},
       [](RealTablesBuilders& t, BaseMaterial* m) {
         EXPECT_EQ(LayerNames(m), (std::vector<std::string>{"Layer 1", "Layer 2"}));
         for (const char* layer : {"Layer 1", "Layer 2"}) {
           SCOPED_TRACE(layer);
           EXPECT_EQ(VariantGetInt32(LayerParam(m, layer, kType)), 1);        // SpecularBlinnLegacy
           EXPECT_EQ(VariantGetInt32(LayerParam(m, layer, kAttenuation)), 3);  // Additive, not the default Average
           EXPECT_EQ(VariantGetInt32(LayerParam(m, layer, kBlendMode)), 1);    // Add, not the default Normal
           EXPECT_DOUBLE_EQ(VariantGetFloat(LayerParam(m, layer, kWidth)), 0.5);     // RLWRS05Def
           EXPECT_DOUBLE_EQ(VariantGetFloat(LayerParam(m, layer, kStrength)), 0.0);  // RLRSS00Def
         }
         // RLS's RefLayerT has no default: an empty list is no text and is reported.
         EXPECT_EQ(t.ErrorLines(), 1);
         EXPECT_EQ(t.ErrorLines("Error: Root Reflections layer type is wrong: RLS_REFLAYERT"), 1);
       }},
      {"1_12: the transparency layer is on by its State default and refuses the RefLayer preset",
       "1_12",
       {{"C4D_CHRFL_RLS", "1"}, {"C4D_RLS_REFLAYER_1", "2"}, {"C4D_RLS_REFLAYERT_1", "4"}},
       {{"C4D_REFLAYER_SEPARATEPASS2_2", 0}, {"C4D_REFLAYERT_SEPARATEPASS2_4", 0}},
       [](RealTablesBuilders& t, BaseMaterial* m) {
         EXPECT_EQ(LayerNames(m), (std::vector<std::string>{"Layer 1", " * Transparency *"}));
         ReflectionLayer* transparency = MaterialGetTransparencyLayer(m);
         ASSERT_NE(transparency, nullptr);
         EXPECT_EQ(ReflectionLayerGetFlags(transparency), 8 | 2);
         // It carries RefLayer's parameters, Type among them, but a RefLayerT node is
         // not of the preset's type (the database's report of that stays unprinted in
         // the library): its Attenuation and blend mode keep their defaults.
         EXPECT_EQ(VariantGetInt32(LayerParam(m, " * Transparency *", kType)), 1);
         EXPECT_EQ(VariantGetInt32(LayerParam(m, " * Transparency *", kAttenuation)), 0);
         EXPECT_EQ(VariantGetInt32(LayerParam(m, " * Transparency *", kBlendMode)), 0);
         EXPECT_EQ(VariantGetInt32(LayerParam(m, "Layer 1", kAttenuation)), 3);
         EXPECT_EQ(t.ErrorLines(), 0);
       }},
      {"1_12: a record without RLS keeps the layer a new material has",
       "1_12",
       {},
       {{"C4D_CHRFL_GLOREFBRI", 0.5}},
       [](RealTablesBuilders&, BaseMaterial* m) {
         EXPECT_EQ(LayerNames(m), (std::vector<std::string>{REFLECTION_DEFAULT_NAME}));
       }},
      {"1_5: any CHRFL parameter brings \"Layer 2\" from RefLayer2's default ReflectionRefLayer",
       "1_5",
       {},
       {{"C4D_CHRFL_GLOREFBRI", 0.5}},
       [](RealTablesBuilders& t, BaseMaterial* m) {
         EXPECT_EQ(LayerNames(m), (std::vector<std::string>{"Layer 2"}));
         EXPECT_EQ(MaterialGetTransparencyLayer(m), nullptr);
         EXPECT_EQ(VariantGetInt32(LayerParam(m, "Layer 2", kType)), 0);         // ReflectionLegacy
         EXPECT_EQ(VariantGetInt32(LayerParam(m, "Layer 2", kAttenuation)), 0);  // Average
         EXPECT_DOUBLE_EQ(VariantGetFloat(LayerParam(m, "Layer 2", kWidth)), 0.0);
         EXPECT_DOUBLE_EQ(VariantGetFloat(LayerParam(m, "Layer 2", kStrength)), 1.0);
         EXPECT_EQ(VariantGetType(Param(m, 33008)), VARIANT_BOOL);
         EXPECT_EQ(t.ErrorLines(), 0);
       }},
      {"1_5: a record without CHRFL adds no layer",
       "1_5",
       {},
       {{"C4D_CHCOL_BRIGHTNESS", 0.5}},
       [](RealTablesBuilders&, BaseMaterial* m) {
         EXPECT_EQ(LayerNames(m), (std::vector<std::string>{REFLECTION_DEFAULT_NAME}));
       }},
      {"1_5: \"Layer 1\" from a record's RefLayer keeps the specular defaults, with \"Layer 2\" beside it",
       "1_5",
       {{"C4D_CHRFL_REFLAYER1", "2"}},
       {{"C4D_REFLAYER_ROUGHNESS_2", 0.25}},
       [](RealTablesBuilders& t, BaseMaterial* m) {
         const std::vector<std::string> names = LayerNames(m);
         EXPECT_EQ(names.size(), 2u);
         EXPECT_NE(Named(m, "Layer 1"), nullptr);
         EXPECT_NE(Named(m, "Layer 2"), nullptr);
         EXPECT_EQ(VariantGetInt32(LayerParam(m, "Layer 1", kType)), 1);         // SpecularBlinnLegacy
         EXPECT_EQ(VariantGetInt32(LayerParam(m, "Layer 1", kAttenuation)), 3);  // Additive
         EXPECT_DOUBLE_EQ(VariantGetFloat(LayerParam(m, "Layer 1", kWidth)), 0.5);
         EXPECT_DOUBLE_EQ(VariantGetFloat(LayerParam(m, "Layer 1", 35)), 0.25);  // the record's Roughness
         EXPECT_DOUBLE_EQ(VariantGetFloat(LayerParam(m, "Layer 2", kStrength)), 1.0);
         EXPECT_EQ(t.ErrorLines(), 0);
       }},
      {"1_12: ColVar's Gradient default is VariationGradient, blue to white",
       "1_12",
       {{"C4D_CHCOL_TEXTURE", "1"}, {"C4D_SHVARIATION_CV_1", "2"}},
       {{"C4D_COLVAR_GRABLE_2", 0.5}},
       [](RealTablesBuilders& t, BaseMaterial* m) {
         BaseShader* variation = t.OnlyShader(m, 1033825);
         ASSERT_NE(variation, nullptr);
         EXPECT_DOUBLE_EQ(VariantGetFloat(Param(variation, 30006)), 0.5);  // GraBle from the record
         EXPECT_DOUBLE_EQ(VariantGetFloat(Param(variation, 30004)), 1.0);  // SecTexBle
         EXPECT_EQ(VariantGetInt32(Param(variation, 30009)), 28);          // SecTexMod "Normal"
         EXPECT_DOUBLE_EQ(VariantGetFloat(Param(variation, 30007)), 1.0);  // RandomColor
         const Variant gradient = Param(variation, 30005);
         const GradientData* g = VariantGetGradient(gradient);
         ASSERT_NE(g, nullptr);
         ASSERT_EQ(GradientKnotCount(g), 2);
         GradientKnot blue, white;
         blue.colour = KitVector{0.0, 0.0, 1.0};
         white.position = 1.0;
         EXPECT_EQ(*GradientGetKnot(g, 0), blue);
         EXPECT_EQ(*GradientGetKnot(g, 1), white);
         EXPECT_EQ(GradientGetData(g, 1000), nullptr) << "from 1_9 on a gradient carries no interpolation";
         // No VSH names a layer list: the shader keeps the layer it was made with.
         const auto* data = dynamic_cast<const VariationShaderData*>(NodeGetNodeData(variation));
         ASSERT_NE(data, nullptr);
         EXPECT_EQ(VariationLayerCount(data), 1);
         EXPECT_EQ(t.ErrorLines(), 0);
       }},
      {"1_12: the effect layers take their defaults; a colorize layer without Gradient gets none",
       "1_12",
       {{"C4D_CHCOL_TEXTURE", "1"}, {"C4D_SHLAYER_SHADERS_1", "2,3,4"}},
       {{"C4D_SHCOLOR_BRIGHTNESS_2", 0.5}, {"C4D_EFHSL_SATURATION_3", 0.25}, {"C4D_EFCOLORIZE_CYCLE_4", 1}},
       [](RealTablesBuilders& t, BaseMaterial* m) {
         const BlendData* list = t.LayerList(m);
         ASSERT_NE(list, nullptr);
         ASSERT_EQ(BlendDataLayerCount(list), 3);
         const BlendLayer* shader = BlendDataGetLayer(list, 0);
         const BlendLayer* hsl = BlendDataGetLayer(list, 1);
         const BlendLayer* colorize = BlendDataGetLayer(list, 2);
         EXPECT_EQ(BlendLayerGetType(shader), BLENDLAYER_SHADER);
         // No blend parameter came from the record: the shader kept no parent parameters.
         EXPECT_EQ(BlendLayerGetParam(shader, 2000), nullptr);
         EXPECT_EQ(BlendLayerGetParam(shader, 2001), nullptr);
         EXPECT_EQ(BlendLayerGetType(hsl), BLENDLAYER_HSL);
         ASSERT_NE(BlendLayerGetParam(hsl, 2000), nullptr);
         EXPECT_EQ(VariantGetFloat(*BlendLayerGetParam(hsl, 2000)), 0.0);  // Hue, 0 degrees
         EXPECT_DOUBLE_EQ(VariantGetFloat(*BlendLayerGetParam(hsl, 2001)), 0.25);
         EXPECT_DOUBLE_EQ(VariantGetFloat(*BlendLayerGetParam(hsl, 2002)), 0.0);
         EXPECT_EQ(VariantGetInt32(*BlendLayerGetParam(hsl, 2003)), 0);
         EXPECT_EQ(BlendLayerGetType(colorize), BLENDLAYER_COLORIZE);
         ASSERT_NE(BlendLayerGetParam(colorize, 2000), nullptr);
         EXPECT_EQ(VariantGetInt32(*BlendLayerGetParam(colorize, 2000)), 0);  // Input "Luminance"
         EXPECT_EQ(VariantGetInt32(*BlendLayerGetParam(colorize, 2003)), 1);
         EXPECT_EQ(t.ErrorLines("Error: TypeColorize shader error: "), 0);
         EXPECT_EQ(t.ErrorLines(), 0);
       }},
      {"1_12: a blend value from the record keeps the shader's parent parameters, BlendStre at its default",
       "1_12",
       {{"C4D_CHCOL_TEXTURE", "1"}, {"C4D_SHLAYER_SHADERS_1", "2"}, {"C4D_SHCOLOR_BLENDMODE_2", "Multiply"}},
       {},
       [](RealTablesBuilders& t, BaseMaterial* m) {
         const BlendData* list = t.LayerList(m);
         ASSERT_NE(list, nullptr);
         ASSERT_EQ(BlendDataLayerCount(list), 1);
         const BlendLayer* shader = BlendDataGetLayer(list, 0);
         ASSERT_NE(BlendLayerGetParam(shader, 2000), nullptr);
         EXPECT_EQ(VariantGetInt32(*BlendLayerGetParam(shader, 2000)), 2);  // enumeration 103 "Multiply"
         ASSERT_NE(BlendLayerGetParam(shader, 2001), nullptr);
         EXPECT_DOUBLE_EQ(VariantGetFloat(*BlendLayerGetParam(shader, 2001)), 1.0);
         EXPECT_EQ(BlendLayerGetParam(shader, 1002), nullptr) << "ImgAlpha names no node";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console.Clear();
    RecordBuilder b;
    for (const auto& [name, text] : c.texts) b.Text(name, text);
    for (const auto& [name, number] : c.numbers) b.Number(name, number);
    c.check(*this, Build(b, c.version));
  }
}

}  // namespace
