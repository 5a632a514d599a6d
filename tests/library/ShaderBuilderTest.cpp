// The shader-tree builder through the material builder: what a record's shader
// references become on the material (shaders in its shader list, links, gradient
// values), and that every tree a record can describe ends.
#include <functional>

#include "MaterialBuildFixture.h"

namespace {

using ShaderBuilderTest = MaterialBuildTest;

TEST_F(ShaderBuilderTest, ChannelTextureBecomesTheMaterialsFirstShader) {
  RecordBuilder b;
  // The colour channel refers to shader 1 and the luminance channel to shader 2; the index at the
  // end of each name ties the parameters to their shader.
  b.Text("C4D_CHCOL_TEXTURE", "1")
      .Vector("C4D_SHCOLOR_COLOR_1", 0.1, 0.2, 0.3)
      .Number("C4D_SHCOLOR_BLURSCALE_1", 0.5)
      .Text("C4D_CHLUM_TEXTURE", "2")
      .Number("C4D_SHNOISE_SEED_2", 7);
  BaseMaterial* material = Build(b);
  const std::vector<BaseShader*> shaders = Shaders(material);
  ASSERT_EQ(shaders.size(), 2u);
  // Each new shader goes first: the luminance noise was linked last.
  EXPECT_EQ(NodeGetType(shaders[0]), 1011116);
  EXPECT_EQ(NodeGetType(shaders[1]), 5832);
  // 8000 is the colour channel's texture link and 8002 the luminance channel's, so each channel
  // must find its own shader whatever the order of the list.
  EXPECT_EQ(Linked(material, 8000), shaders[1]);
  EXPECT_EQ(Linked(material, 8002), shaders[0]);
  EXPECT_EQ(VariantGetVector(Param(shaders[1], 1000)), (KitVector{0.1, 0.2, 0.3}));
  // A shader by itself takes its inherited blur value.
  EXPECT_DOUBLE_EQ(VariantGetFloat(Param(shaders[1], 1001069)), 0.5);
  EXPECT_EQ(VariantGetInt32(Param(shaders[0], 1024)), 7);
  // The record sets only the noise's seed; this value comes from the defaults.
  EXPECT_EQ(VariantGetInt32(Param(shaders[0], 1001)), 2013) << "the enumeration default as its number";
  EXPECT_EQ(VariantGetVector(Param(material, 2100)), (KitVector{0.8, 0.8, 0.8})) << "the channel's default";
}

TEST_F(ShaderBuilderTest, ShaderListGivesEveryPartItsShaderAndLinksTheLast) {
  RecordBuilder b;
  // Shader 1 is a filter whose single texture parameter names two shaders. Both are built, but a
  // link holds only one.
  b.Text("C4D_CHCOL_TEXTURE", "1")
      .Text("C4D_SHFILTER_TEXTURE_1", "2,3")
      .Number("C4D_SHCOLOR_BRIGHTNESS_2", 0.2)
      .Number("C4D_SHCOLOR_BRIGHTNESS_3", 0.3);
  BaseMaterial* material = Build(b);
  const std::vector<BaseShader*> top = Shaders(material);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(NodeGetType(top[0]), 1011128);
  // The children belong to the filter's own list, which is why the material's list above has one
  // entry. They keep the order of the text, unlike shaders added to a material, where the newest
  // goes first.
  const std::vector<BaseShader*> children = Shaders(top[0]);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_DOUBLE_EQ(VariantGetFloat(Param(children[0], 1001)), 0.2) << "appended in list order";
  EXPECT_DOUBLE_EQ(VariantGetFloat(Param(children[1], 1001)), 0.3);
  EXPECT_EQ(Linked(top[0], 1000), children[1]);
}

TEST_F(ShaderBuilderTest, UnbuildableReferencesLeaveTheParameterUnset) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> texts;
    std::vector<std::string> lines;
  } cases[] = {
      {"a missing root", {{"C4D_CHCOL_TEXTURE", "9"}},
       {"Error: Not found shader in tree: 9", "Error: Cannot set shader: '9'"}},
      {"a structure asked for as a shader", {{"C4D_CHCOL_TEXTURE", "1"}, {"C4D_VAS_TXT_1", ""}},
       {"Error: Shader without allocation: 1 'VAS'"}},
      {"two roots for one channel", {{"C4D_CHCOL_TEXTURE", "1,2"}},
       {"Error: Wrong root shader count: CHCOL_TEXTURE 2"}},
  };
  for (const Case& c : cases) {
    // Drops the lines of the row before, which could otherwise satisfy this row's search.
    console.Clear();
    RecordBuilder b;
    for (const auto& [name, text] : c.texts) b.Text(name, text);
    // Gives every row something at indices 1 and 2. So "1,2" is refused for naming two roots and
    // not for a missing shader, while 9 exists in no row.
    b.Number("C4D_VAS_ACT_1", 1).Number("C4D_SHCOLOR_BRIGHTNESS_2", 1);
    BaseMaterial* material = Build(b);
    EXPECT_TRUE(Shaders(material).empty()) << c.what;
    EXPECT_EQ(Linked(material, 8000), nullptr) << c.what;
    // The record sets no colour, so a vector here means the channel's defaults were still applied
    // after the texture failed.
    EXPECT_EQ(VariantGetType(Param(material, 2100)), VARIANT_VECTOR) << c.what << ": the rest is set";
    for (const std::string& line : c.lines) EXPECT_TRUE(console.Has(line)) << c.what << ": " << line;
  }
}

TEST_F(ShaderBuilderTest, ImageShaderSwitchesNeedNoId) {
  RecordBuilder b;
  b.Text("C4D_CHCOL_TEXTURE", "1").Text("C4D_SHIMAGE_FILE_1", "brick.jpg").Number("C4D_SHIMAGE_MIRRORX_1", 1);
  BaseMaterial* material = Build(b);
  ASSERT_EQ(Shaders(material).size(), 1u);
  const BaseShader* image = Shaders(material)[0];
  EXPECT_EQ(NodeGetType(image), 5833);
  // The record holds the bare file name; the texture folder is put in front of it.
  EXPECT_EQ(VariantGetFilename(Param(image, 1000)).Utf8(), "tex/brick.jpg");
  // MIRRORX is a switch without a parameter id of its own, so it must be taken without this
  // complaint.
  EXPECT_EQ(console.Count("Error: parameter without ID"), 0);
}

TEST_F(ShaderBuilderTest, GradientIsStoredAsTheParametersValue) {
  RecordBuilder b;
  b.Number("C4D_CHGRA_STATE", 1).Number("C4D_CHGRA_DENSITY", 0.5);
  Build(b);
  // The grass material is a second one beside the material Build returns, so it is looked up by
  // its name: record index 0 plus "_grass".
  BaseMaterial* grass = DocumentFindMaterial(document, KitXmlTraits::FromText("0_grass"));
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(NodeGetType(grass), 1028461);
  EXPECT_TRUE(Shaders(grass).empty()) << "a gradient is no shader";
  // The record gives no grass colour, so the two knots checked below come from the default
  // gradient.
  const Variant colour = Param(grass, 10001);
  const GradientData* gradient = VariantGetGradient(colour);
  ASSERT_NE(gradient, nullptr);
  ASSERT_EQ(GradientKnotCount(gradient), 2);
  EXPECT_EQ(GradientGetKnot(gradient, 0)->colour, (KitVector{0.24227, 0.28571, 0.12279}));
  EXPECT_DOUBLE_EQ(GradientGetKnot(gradient, 1)->position, 1.0);
  EXPECT_EQ(VariantGetType(Param(grass, 0)), VARIANT_NIL) << "the grass switch has no id";
  EXPECT_EQ(console.Count("Error: parameter without ID"), 0);
}

// Filter shaders 1 .. levels, each naming the next `width` times in its texture list.
void FilterChain(RecordBuilder& b, int levels, int width) {
  // The last level names levels + 1, for which the record holds no parameters. FilterChain(b, 2,
  // 3) gives shader 1 the list "2,2,2" and shader 2 the list "3,3,3".
  for (int i = 1; i <= levels; ++i) {
    std::string list;
    for (int w = 0; w < width; ++w) list += (w ? "," : "") + std::to_string(i + 1);
    b.Text(("C4D_SHFILTER_TEXTURE_" + std::to_string(i)).c_str(), list.c_str());
  }
}

TEST_F(ShaderBuilderTest, HostileReferencesEndBoundedWithNothingLeaked) {
  struct Case {
    const char* what;
    std::function<void(RecordBuilder&)> record;
    // The start of a console line that must appear at least once. For the deep chain, the builder
    // stops on its own at 65 although the record describes 200 levels; for the mutual pair, 1
    // names 2 and 2 names 1 again, so 1 is the one reported.
    const char* line;
  } cases[] = {
      {"a list naming its own shader",
       [](RecordBuilder& b) { b.Text("C4D_SHFILTER_TEXTURE_1", "1"); },
       "Error: Shader reference leads back to itself: 1"},
      {"a mutual pair",
       [](RecordBuilder& b) { b.Text("C4D_SHFILTER_TEXTURE_1", "2").Text("C4D_SHFILTER_TEXTURE_2", "1"); },
       "Error: Shader reference leads back to itself: 1"},
      {"a deep chain", [](RecordBuilder& b) { FilterChain(b, 200, 1); }, "Error: Not found shader in tree: 65"},
      {"a wide diamond", [](RecordBuilder& b) { FilterChain(b, 40, 3); }, "Fatal: Too many shaders in one material: "},
  };
  // The wide diamond passes the depth bound with its 40 levels, but a shader built for each
  // mention would make 3 to the power 39 of them on the last level, about 4 * 10^18. Only the
  // limit on the total ends it.
  for (const Case& c : cases) {
    console.Clear();
    RecordBuilder b;
    // Hooks shader 1 to the colour channel; without a reference from a channel the tree would have
    // no root to start from.
    b.Text("C4D_CHCOL_TEXTURE", "1");
    c.record(b);
    BaseMaterial* material = Build(b);
    EXPECT_LE(ShaderTotal(material), unitLimit) << c.what;
    // At least the root stays on the material: a bad reference costs its own branch, not the whole
    // tree.
    EXPECT_GE(ShaderTotal(material), 1) << c.what;
    EXPECT_GE(console.Count(c.line), 1) << c.what << ": " << c.line;
  }
}

}  // namespace
