// The default tree: grouping, channel copies, record values, presets, shader nodes,
// inheritance, value conversion, and the guards against runaway references.
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "XmlTestSupport.h"

namespace {

using Lib = LibraryDialectTraits;

// One light's tree over the plug-in's real mapper.
class LightTree : public XmlTest {
 protected:
  // The base set-up comes first and the mapper before the harness, which is given a raw pointer to
  // it. The console is cleared last, so the tests that expect exact or empty output see their own
  // lines and none from the set-up.
  void SetUp() override {
    XmlTest::SetUp();
    mapper.reset(BuildXmlMapper(0.01));
    h = std::make_unique<TreeHarness<HostXmlTraits>>(mapper.get(), 0.01, "ALL");
    HostTestClearConsole();
  }
  // The pointer is dereferenced untested, so ask only for a channel and parameter that Build has
  // already put into the tree.
  const XmlParam& Param(const char* channel, const char* name) { return *h->ChannelParam(channel, name); }

  // Declared before the harness on purpose: members are destroyed in reverse order, so the harness
  // goes before the mapper it points to.
  std::unique_ptr<XmlMap> mapper;
  std::unique_ptr<TreeHarness<HostXmlTraits>> h;
};

// A single record is enough to bring in its whole channel. The record's value replaces the default
// in value, while defaultValue keeps the table's own text.
TEST_F(LightTree, ARecordFillsOnlyTheChannelsItNamesWithEveryDefault) {
  h->Add(h->records.Text("C4D_GEN_TYPE", "Spot"));
  h->Build();
  ASSERT_EQ(h->tree.channels.Count(), 1);
  const VexChannel& gen = h->tree.channels.Find(S("GEN"))->value;
  // TYPE comes from the record and the other nine entries from the defaults. A further entry here
  // would mean that the record landed beside the table's TYPE instead of on it.
  EXPECT_EQ(gen.params.Count(), 10);
  EXPECT_EQ(Utf8(Param("GEN", "TYPE").value), "Spot");
  EXPECT_EQ(Utf8(Param("GEN", "TYPE").defaultValue), "OMNI");
  EXPECT_TRUE(Param("GEN", "COLOR").value.Equals(VecV(1, 1, 1)));
  EXPECT_EQ(Utf8(Param("GEN", "SHADOWTYPE").value), "NONE");
  EXPECT_EQ(Param("GEN", "SPECULAR").value.GetInt(), 1);
  EXPECT_EQ(h->tree.shaders.Count(), 0);
  EXPECT_TRUE(Console().empty());
}

// Each record brings in one channel, and both channels name the same gradient in their defaults.
// The tree is keyed by reference, so the second mention has to find the first node.
TEST_F(LightTree, TheGradientDefaultOfTwoChannelsIsBuiltOnce) {
  h->Add(h->records.Number("C4D_DET_USEINNER", 0));
  h->Add(h->records.Number("C4D_VIS_USEFALLOFF", 0));
  h->Build();
  EXPECT_EQ(h->tree.channels.Count(), 2);
  EXPECT_EQ(Param("DET", "USEINNER").value.GetInt(), 0);
  EXPECT_EQ(Utf8(Param("VIS", "COLOR").value), "LIGHTGRRGB");
  // The three nodes are the gradient and its two knots. The one reuse is the second channel's
  // reference to the gradient; its knots are not visited again, or the count of reuses would be 3.
  ASSERT_EQ(h->tree.shaders.Count(), 3);
  EXPECT_EQ(h->counters.nodesStored, 3);
  EXPECT_EQ(h->counters.nodesReused, 1);
  const ShaderNode& gradient = h->tree.shaders.Find(S("LIGHTGRRGB"))->value;
  EXPECT_EQ(gradient.typeId, 1002);
  EXPECT_EQ(gradient.parentParams.Count(), 0);
  EXPECT_EQ(Utf8(gradient.params.Find(S("KNOTS"))->value.value), "LIGHTGRRGBKNOTS1,LIGHTGRRGBKNOTS2");
  const ShaderNode& second = h->tree.shaders.Find(S("LIGHTGRRGBKNOTS2"))->value;
  EXPECT_EQ(second.typeId, 1003);
  EXPECT_DOUBLE_EQ(second.params.Find(S("POSITION"))->value.value.GetFloat(), 1.0);
  EXPECT_TRUE(Console().empty());

  // The colour gradient as the shader application builds it: two white knots.
  const ShaderDataContext data{mapper.get(), S("ALL"), &h->tree, &h->counters};
  // The test owns the allocated gradient, and BuildGradientData only fills it in.
  std::unique_ptr<HostGradient> built(HostGradientAlloc());
  EXPECT_TRUE(BuildGradientData(data, gradient, built.get()));
  ASSERT_EQ(built->knots.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The expected position equals the index: the first knot sits at 0.0 and the second at 1.0,
    // the two ends of the gradient.
    EXPECT_DOUBLE_EQ(built->knots[i].position, static_cast<double>(i));
    EXPECT_DOUBLE_EQ(built->knots[i].colour.y, 1.0);
    EXPECT_DOUBLE_EQ(built->knots[i].brightness, 1.0);
    EXPECT_DOUBLE_EQ(built->knots[i].bias, 0.5);
    EXPECT_EQ(built->knots[i].interpolation, 2);
    EXPECT_EQ(built->knots[i].index, 0);
  }
  EXPECT_EQ(built->data.Count(), 0);
  EXPECT_TRUE(Console().empty());
}

// Every bad record is reported and then passed over, so one mistake must not keep the remaining
// records or the defaults from reaching the tree.
TEST_F(LightTree, WhatTheTablesLackIsReportedAndLeftOut) {
  h->Add(h->records.Text("C4D_GEN_XYZ", "1"));
  h->Add(h->records.Number("C4D_XYZ_A", 1));
  h->Add(h->records.Number("C4D_GEN_TYPF", 1));
  // The two underscores enclose an empty group name. The call answers false, which is why this
  // record goes to the context directly and its result is checked.
  EXPECT_FALSE(h->context.AddParamToGroup(h->records.Number("C4D__A", 1)));
  // The list splits at the comma into an empty name and LightGRRGB. The empty one costs a fatal
  // line and makes no node, and the walk still goes on to the second.
  h->Add(h->records.Text("C4D_DET_COLOR", ",LightGRRGB"));
  // Three cells cannot become the single number that NEARFROM holds, so the conversion gives no
  // value, a warning is printed and the default 0.0 stays.
  h->Add(h->records.Cells("C4D_DET_NEARFROM", 3, 1, {1, 2, 3}));
  h->Build();
  // GEN and DET remain. XYZ is missing from the tables, so its record group creates no channel.
  EXPECT_EQ(h->tree.channels.Count(), 2);
  EXPECT_EQ(h->tree.channels.Find(S("XYZ")), nullptr);
  EXPECT_EQ(Param("GEN", "TYPE").value.GetString().Utf8(), "OMNI");
  EXPECT_EQ(Param("DET", "NEARFROM").value.GetFloat(), 0.0);
  EXPECT_NE(h->tree.shaders.Find(S("LightGRRGB")), nullptr);   // stored under the reference as written
  EXPECT_EQ(h->tree.shaders.Find(S("")), nullptr);
  // Each line is looked up by itself, so this loop fixes neither the order of the messages nor
  // their number.
  for (const char* line : {"Error: Group Name is empty: C4D__A", "Error: Cannot find LightParam: XYZ",
                           "Error: Cannot find LightChannel: XYZ", "Error: Cannot find LightParam: TYPF",
                           "Fatal: DefaultShaderName is empty:", "Warning: Not found GetXmlValue: 'C4D_DET_NEARFROM'"}) {
    EXPECT_TRUE(Printed(line)) << line;
  }
}

// Channel, parameter, gradient and knot names are keys in upper case: a record may
// spell them in any case, and its values land on the tables' entries, not beside them.
TEST_F(LightTree, NamesInAnyCaseReachTheEntriesOfTheirTables) {
  // The records form a chain: DET's COLOR refers to shader 7, whose KNOTS refer to shader 8, whose
  // POSITION is 0.25. The last part of a shader record's name is the reference it belongs to, so a
  // name missed on the way would break the chain below it.
  h->Add(h->records.Text("C4D_gen_Type", "Spot"));
  h->Add(h->records.Number("C4D_Gen_INTENSITY", 2));
  h->Add(h->records.Text("C4D_DET_Color", "7"));
  h->Add(h->records.Text("C4D_GradientRGB_Knots_7", "8"));
  h->Add(h->records.Number("C4D_gkrgb_Position_8", 0.25));
  h->Build();
  ASSERT_EQ(h->tree.channels.Count(), 2);
  const VexChannel& gen = h->tree.channels.Find(S("GEN"))->value;
  // Still the ten entries of the table. A value stored under the spelling "Type" would make eleven
  // and leave TYPE at its default.
  EXPECT_EQ(gen.params.Count(), 10);
  EXPECT_EQ(Utf8(Param("GEN", "TYPE").value), "Spot");
  EXPECT_DOUBLE_EQ(Param("GEN", "INTENSITY").value.GetFloat(), 2.0);
  EXPECT_EQ(Utf8(Param("DET", "COLOR").value), "7");
  const ShaderNode& gradient = h->tree.shaders.Find(S("7"))->value;
  // Both halves are needed: the record's own spelling must be absent as a key, and the upper-case
  // key must hold the record's value rather than the default.
  EXPECT_EQ(gradient.params.Find(S("Knots")), nullptr);
  EXPECT_EQ(Utf8(gradient.params.Find(S("KNOTS"))->value.value), "8");
  const ShaderNode& knot = h->tree.shaders.Find(S("8"))->value;
  EXPECT_EQ(knot.params.Find(S("Position")), nullptr);
  EXPECT_DOUBLE_EQ(knot.params.Find(S("POSITION"))->value.value.GetFloat(), 0.25);
  EXPECT_EQ(CountPrefix("Error: "), 0);
}

// Both references stay in use while more records are made, so the record store must not move its
// records when it grows.
TEST_F(LightTree, GroupsKeepRecordOrder) {
  const ParamRecord& a = h->records.Number("C4D_GKRGB_POSITION_3", 0.5);
  const ParamRecord& b = h->records.Number("C4D_GKRGB_BIAS_3", 0.2);
  h->Add(a);
  h->Add(b);
  h->Add(h->records.Number("C4D_GEN_INTENSITY", 2));
  ASSERT_NE(h->shaderGroups.Find(S("3")), nullptr);
  const ParamGroup& group = h->shaderGroups.Find(S("3"))->value;
  ASSERT_EQ(group.Count(), 2);
  // Addresses are compared, not contents: a group points to the caller's records, so these have to
  // outlive the group.
  EXPECT_EQ(group[0], &a);
  EXPECT_EQ(group[1], &b);
  // The two groups are shader 3 and channel GEN; the three records are the two of the knot and the
  // one of the channel.
  EXPECT_EQ(h->counters.groupsCreated, 2);
  EXPECT_EQ(h->counters.recordsGrouped, 3);
}

// One table runs through the type codes. The record name is the same in all rows, so the result
// depends on the code and on the kind and shape of the record's data.
TEST_F(LightTree, RecordValuesConvertByTheirCode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    // Codes 1 and 2 cut towards zero and stay in range: 0.9 gives 0, -7.9 gives -7, NaN gives 0,
    // and 1e300 or -1e300 gives INT_MAX or INT_MIN, since a plain cast of such numbers to int is
    // undefined in C++. Code 4 applies the length scale, 250 * 0.01 = 2.5, and code 7 turns
    // degrees into radians.
    int32_t code;
    // Vector codes depend on the shape of the cells: 3 by 1 is taken, 4 by 0 gives its first three
    // numbers, and 1 by 3 is refused. Code 11 scales each component, so 100, 200, 300 become 1, 2,
    // 3, and code 9 converts each from degrees.
    ParamRecord record;
    HostValue expected;   // nil: no value
  } cases[] = {
      {1, h->records.Number("C4D_A_B", 0.9), IntV(0)},
      {2, h->records.Number("C4D_A_B", -7.9), IntV(-7)},
      {2, h->records.Number("C4D_A_B", nan), IntV(0)},
      {2, h->records.Number("C4D_A_B", 1e300), IntV(INT_MAX)},
      {1, h->records.Number("C4D_A_B", -1e300), IntV(INT_MIN)},
      {3, h->records.Number("C4D_A_B", 2.5), FloatV(2.5)},
      {4, h->records.Number("C4D_A_B", 250), FloatV(250 * 0.01)},
      {7, h->records.Number("C4D_A_B", 45), FloatV(45 * 3.141592653589793 / 180)},
      {12, h->records.Cells("C4D_A_B", 3, 1, {0.1, 0.2, 0.3}), VecV(0.1, 0.2, 0.3)},
      {8, h->records.Cells("C4D_A_B", 4, 0, {1, 2, 3, 4}), VecV(1, 2, 3)},
      {12, h->records.Cells("C4D_A_B", 1, 3, {0.1, 0.2, 0.3}), HostValue()},
      {9, h->records.Cells("C4D_A_B", 3, 1, {90, 0, 180}), VecV(90 * 3.141592653589793 / 180, 0, 180 * 3.141592653589793 / 180)},
      {11, h->records.Cells("C4D_A_B", 3, 1, {100, 200, 300}), VecV(1, 2, 3)},
      {3, h->records.Text("C4D_A_B", "2.5"), HostValue()},
      {5, h->records.Cells("C4D_A_B", 3, 1, {1, 2, 3}), HostValue()},
      {201, h->records.Text("C4D_A_B", "Spot"), StrV("Spot")},
      {201, h->records.Text("C4D_A_B", ""), StrV("")},
      {1002, h->records.Text("C4D_A_B", ""), HostValue()},
      {1002, h->records.Number("C4D_A_B", 1), HostValue()},
      {0, h->records.Number("C4D_A_B", 1), HostValue()},
      {1000, h->records.Text("C4D_A_B", "x"), HostValue()},
  };
  for (const auto& c : cases) {
    HostValue out;
    const int32_t got = GetXmlValue(h->values, c.code, c.record, &out);
    // The return value must be exactly 1 or 0, and 0 belongs to the rows that expect nil.
    EXPECT_EQ(got, HostXmlTraits::TypeOf(c.expected) != kXmlValueNil ? 1 : 0) << c.code;
    if (got) {
      EXPECT_TRUE(out.Equals(c.expected)) << c.code << " " << c.record.number;
    }
  }
  // One warning for each of the seven nil rows, which also shows that a successful conversion
  // prints none. A new row that expects nil raises this number.
  EXPECT_EQ(CountPrefix("Warning: Not found GetXmlValue: 'C4D_A_B'"), 7);

  // A file is only ever one of the texture folder: a text that is a path, in either
  // spelling, gives its last name there; one that leaves no name gives no file (the
  // parameter's default, an empty text). Before, the folder was joined with the raw text.
  const struct {
    const char* name;
    const char* text;
    // A null here means that the call still succeeds, but with an empty string instead of a path.
    const char* path;  // null: an empty text
  } files[] = {
      {"C4D_PHO_FILE", "lamp.ies", "tex/lamp.ies"},
      {"C4D_SHIMAGE_FILE_4", "brick.jpg", "tex/brick.jpg"},
      {"C4D_SHIMAGE_FILE_4", "../../../home/x/private.png", "tex/private.png"},
      {"C4D_SHIMAGE_FILE_4", "/home/x/private.png", "tex/private.png"},
      {"C4D_SHIMAGE_FILE_4", "sub/../../private.png", "tex/private.png"},
      {"C4D_SHIMAGE_FILE_4", "..\\..\\private.png", "tex/private.png"},
      {"C4D_PHO_FILE", "C:\\ies\\lamp.ies", "tex/lamp.ies"},
      {"C4D_SHIMAGE_FILE_4", "..", nullptr},
      {"C4D_SHIMAGE_FILE_4", "x/", nullptr},
      {"C4D_PHO_FILE", "", nullptr},
  };
  // The warnings of the conversion table are still in the console and would spoil the check for an
  // empty one after the loop.
  HostTestClearConsole();
  for (const auto& file : files) {
    SCOPED_TRACE(file.text);
    HostValue out;
    // Code 13 answers 1 even for "..", "x/" and an empty text: having no file name is a valid,
    // empty result, not a failed conversion.
    ASSERT_EQ(GetXmlValue(h->values, 13, h->records.Text(file.name, file.text), &out), 1);
    if (!file.path) {
      ASSERT_EQ(out.Type(), HostValueType::String);
      EXPECT_EQ(Utf8(out), "");
      continue;
    }
    // The type matters as much as the text, because a plain string with the same content would not
    // be a file. For example "sub/../../private.png" keeps only private.png, which is then joined
    // to the folder tex.
    ASSERT_EQ(out.Type(), HostValueType::Path);
    EXPECT_EQ(out.GetPath().text, file.path);
  }
  // Neither the cut to the last name nor an empty result prints a message.
  EXPECT_TRUE(Console().empty());

  HostTestClearConsole();
  HostValue text;
  // The same code on a parameter called NAME instead of FILE: the text comes back whole, space
  // included, and a warning tells that a string was set.
  EXPECT_EQ(GetXmlValue(h->values, 13, h->records.Text("C4D_SHIMAGE_NAME", "a b"), &text), 1);
  EXPECT_EQ(Utf8(text), "a b");
  EXPECT_EQ(Console(), (std::vector<std::string>{"Warning: String value set: 'C4D_SHIMAGE_NAME' 'a b'"}));
}

// --- the library's side, over a small version "1_12" ---------------------------------------------

class LibraryTree : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    run = std::make_unique<LibRun>();
    HostTestClearConsole();
  }
  // Adds a preset of shader type 1030 to version 1_12, whose Inner parameter lists the references
  // it leads to; an empty text leaves Inner out, so the chain ends there. The lookup hands out the
  // set as const, hence the cast. Call it before the tree is built, as the presets are read then.
  LibMap::DefaultValues* NoiseSet(const char* name, const std::string& inner) {
    LibMap::DefaultSetMap* sets = const_cast<LibMap::DefaultSetMap*>(&run->map.DefaultMaps().Find(S("1_12"))->value);
    LibMap::DefaultValues* set = run->map.AddDefaultValues(sets, S(name), 1030);
    if (!inner.empty()) run->map.AddDefaultParam(set, S("Inner"), StrV(inner.c_str()));
    return set;
  }
  std::unique_ptr<LibRun> run;
};

// Shader 5 sets the inherited BLURSCALE and so carries all four inherited parameters. Shader 6
// sets none of them and carries none.
TEST_F(LibraryTree, RecordShadersTakeTheirValuesAndKeepInheritedOnesOnlyWhenSet) {
  run->Add(run->records.Text("C4D_CHCOL_TEXTURE", "5,6"));
  run->Add(run->records.Number("C4D_SHNOISE_SCALE_5", 200));
  run->Add(run->records.Number("C4D_SHNOISE_BLURSCALE_5", 0.5));
  run->Add(run->records.Number("C4D_SHNOISE_FOO_5", 1));
  run->Add(run->records.Number("C4D_SHNOISE_scale_6", 100));
  run->Build();

  const LibNode* five = run->Node("5");
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->name.Utf8(), "SHNOISE");
  EXPECT_EQ(five->c4dShaderId, 1011116);
  // The record's 200 arrives as 2.0 because lengths are scaled by 0.01. KIND below has no record
  // and shows its default.
  EXPECT_DOUBLE_EQ(five->params.Find(S("SCALE"))->value.value.GetFloat(), 2.0);
  EXPECT_EQ(Utf8(five->params.Find(S("KIND"))->value.value), "PLAIN");
  // Nearest ancestor first; a name defined twice keeps the farthest ancestor's definition.
  ASSERT_EQ(five->parentParams.Count(), 4);
  const auto& blur = five->parentParams.Find(S("BLURSCALE"))->value;
  EXPECT_DOUBLE_EQ(blur.value.GetFloat(), 0.5);
  EXPECT_EQ(blur.ownerTypeId, 1012);
  EXPECT_EQ(five->parentParams.Find(S("BLENDSTRE"))->value.ownerTypeId, 1011);
  EXPECT_EQ(five->parentParams.Find(S("BASE"))->value.ownerTypeId, 1009);
  EXPECT_EQ(five->parentParams.Find(S("BASE"))->value.c4dId, 7);
  EXPECT_DOUBLE_EQ(five->parentParams.Find(S("BLURSCALE"))->value.value.GetFloat(), 0.5);
  EXPECT_DOUBLE_EQ(five->parentParams.Find(S("BLUROFFSET"))->value.value.GetFloat(), 0.0);   // merged: its default

  // A record name in another case lands under its own spelling, beside the definition.
  const LibNode* six = run->Node("6");
  ASSERT_NE(six, nullptr);
  // Shader 6 has only a value of its own type, so the inherited definitions are dropped instead of
  // being stored with their defaults.
  EXPECT_EQ(six->parentParams.Count(), 0);
  EXPECT_DOUBLE_EQ(six->params.Find(S("scale"))->value.value.GetFloat(), 1.0);
  EXPECT_DOUBLE_EQ(six->params.Find(S("SCALE"))->value.value.GetFloat(), 0.01);
  // The comparison is with the whole console, so it also shows that "scale" in lower case passes
  // without a message while the unknown FOO does not.
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: not found ShaderParam: 'SHNOISE'-'FOO'"}));
}

// A structure's parameters go into params and not into parentParams. Their ownerTypeId is 0, where
// an inherited parameter of the noise shader carries the type id of its ancestor.
TEST_F(LibraryTree, ReflectanceStructuresHandTheirParametersDownAsOwn) {
  run->Add(run->records.Text("C4D_CHCOL_TEXTURE", "2"));
  run->Add(run->records.Number("C4D_REFLAYER_STATE_2", 0));
  run->Build();
  const LibNode* layer = run->Node("2");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->params.Count(), 2);
  EXPECT_EQ(layer->params.Find(S("RLC"))->value.ownerTypeId, 0);
  EXPECT_TRUE(layer->params.Find(S("RLC"))->value.value.Equals(VecV(1, 0, 0)));
  // The record's 0 must win over the value handed down for STATE.
  EXPECT_EQ(layer->params.Find(S("STATE"))->value.value.GetInt(), 0);
}

// A value of KIND can name a preset that sets further parameters, here SCALE to 3.0 and COLOR1 to
// yellow. "Gradient" names one made for another shader type, so nothing of it is applied and SCALE
// keeps 0.01.
TEST_F(LibraryTree, EnumerationPresetsApplyToTheirShaderOfTheSameType) {
  run->Add(run->records.Text("C4D_CHCOL_TEXTURE", "1,2"));
  run->Add(run->records.Text("C4D_SHNOISE_KIND_1", "turbulent"));
  run->Add(run->records.Text("C4D_SHNOISE_KIND_2", "Gradient"));
  run->Build();
  const LibNode* turbulent = run->Node("1");
  EXPECT_DOUBLE_EQ(turbulent->params.Find(S("SCALE"))->value.value.GetFloat(), 3.0);
  EXPECT_TRUE(turbulent->params.Find(S("COLOR1"))->value.value.Equals(VecV(1, 1, 0)));
  const LibNode* other = run->Node("2");
  EXPECT_DOUBLE_EQ(other->params.Find(S("SCALE"))->value.value.GetFloat(), 0.01);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Different Shader root: 'GRADIENTRGB' - 'SHNOISE'"}));
}

TEST_F(LibraryTree, ChannelPresetsLandInTheirOwnChannel) {
  run->Add(run->records.Text("C4D_CHCOL_MODE", "Beer"));
  // This record brings the channel CHTRA into the tree. The Beer preset is chosen in CHCOL but
  // writes its REFRACTION of 1.33 into CHTRA, and it leaves the FRESNEL of the record as it is.
  run->Add(run->records.Number("C4D_CHTRA_FRESNEL", 1));
  run->Build();
  EXPECT_DOUBLE_EQ(run->ChannelParam("CHTRA", "REFRACTION")->value.GetFloat(), 1.33);
  EXPECT_EQ(run->ChannelParam("CHTRA", "FRESNEL")->value.GetInt(), 1);
  EXPECT_TRUE(Console().empty());

  // A second run with its own tree, in which no record names CHTRA. The preset then finds no
  // channel to write to and must report that rather than create one.
  LibRun alone;
  HostTestClearConsole();
  alone.Add(alone.records.Text("C4D_CHCOL_MODE", "Beer"));
  alone.Build();
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Missing EnumChannel: BeerTransparencyChannel"}));
}

// GradSet is a preset that brings its two knots along. A reference with neither records nor a
// preset is reported, in list order, and the others are still built.
TEST_F(LibraryTree, PresetReferencesAndUnknownNamesBuildWhatTheyCan) {
  run->Add(run->records.Text("C4D_CHCOL_TEXTURE", "GradSet,9,Nothing"));
  run->Build();
  EXPECT_NE(run->Node("GradSet"), nullptr);
  EXPECT_NE(run->Node("KNOTA"), nullptr);
  EXPECT_NE(run->Node("KNOTB"), nullptr);
  EXPECT_EQ(run->Node("9"), nullptr);
  EXPECT_EQ(run->Node("Nothing"), nullptr);
  EXPECT_DOUBLE_EQ(run->Node("KNOTB")->params.Find(S("POSITION"))->value.value.GetFloat(), 0.75);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Cannot find Default: 9", "Error: Cannot find Default: Nothing"}));
}

// A reference to a node that is still being built ends the walk there. PING builds PONG, PONG
// names PING again, and the message carries the name that closes the circle. The nodes themselves
// stay in the tree.
TEST_F(LibraryTree, ReferencesThatLeadBackToThemselvesEndWithAMessage) {
  NoiseSet("Self", "Self");
  NoiseSet("Ping", "Pong");
  NoiseSet("Pong", "Ping");
  run->Add(run->records.Text("C4D_CHCOL_TEXTURE", "SELF,PING"));
  run->Build();
  EXPECT_NE(run->Node("SELF"), nullptr);
  EXPECT_NE(run->Node("PING"), nullptr);
  EXPECT_NE(run->Node("PONG"), nullptr);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Shader reference leads back to itself: SELF",
                                                 "Error: Shader reference leads back to itself: PING"}));

  // A record shader that lists itself.
  LibRun record;
  HostTestClearConsole();
  record.Add(record.records.Text("C4D_CHCOL_TEXTURE", "4"));
  // The loop is closed by a record instead of a preset. Ping stands before it in the list, so the
  // check looks for the one line and not for the whole console.
  record.Add(record.records.Text("C4D_SHNOISE_INNER_4", "Ping,4"));
  record.Build();
  EXPECT_NE(record.Node("4"), nullptr);
  EXPECT_TRUE(Printed("Error: Shader reference leads back to itself: 4"));
}

TEST_F(LibraryTree, AParentChainThatLoopsIsCut) {
  // A version keeps its shader types in two maps, by name and by number. Both are handed over
  // together so that a new type is entered in each.
  LibMap::ShaderMap pair{const_cast<ShaderMapStrT<Lib>*>(&run->map.ShaderMapsStr().Find(S("1_12"))->value),
                         const_cast<ShaderMapIntT<Lib>*>(&run->map.ShaderMapsInt().Find(S("1_12"))->value)};
  // The types 1100 and 1101 name each other as parent, so a walk up the chain would never reach a
  // type without one.
  run->map.AddShaderParam(run->map.AddShaderType(&pair, S("LoopA"), 1100, 1101, 0), S("A"), 1, 3);
  run->map.AddShaderParam(run->map.AddShaderType(&pair, S("LoopB"), 1101, 1100, 0), S("B"), 2, 3);
  LibMap::DefaultSetMap* sets = const_cast<LibMap::DefaultSetMap*>(&run->map.DefaultMaps().Find(S("1_12"))->value);
  run->map.AddDefaultValues(sets, S("LoopSet"), 1100);
  // The shader is added directly, with no records and no Build. It still counts as one added node,
  // since only its chain of parents is cut.
  EXPECT_EQ(AddShaderToTree(run->context, run->tree, S("LoopSet")), 1);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Shader parent chain does not end: LOOPA"}));
  EXPECT_EQ(run->Node("LoopSet")->parentParams.Count(), 0);   // no record value went to them
}

TEST_F(LibraryTree, DeepAndSharedReferencesStayBounded) {
  // A chain deeper than the nesting limit is cut with a fatal line, never the stack.
  for (int32_t i = 0; i < 200; ++i) NoiseSet(("Chain" + std::to_string(i)).c_str(), "Chain" + std::to_string(i + 1));
  // Each level names the next twice: 2^40 visits without sharing, 41 builds with it.
  for (int32_t i = 0; i < 40; ++i) {
    const std::string next = "Dia" + std::to_string(i + 1);
    NoiseSet(("Dia" + std::to_string(i)).c_str(), next + "," + next);
  }
  // The last level exists but refers to nothing. Without it the name Dia40 would be unknown and
  // the count of missing defaults below would not be 0.
  NoiseSet("Dia40", "");
  run->Add(run->records.Text("C4D_CHCOL_TEXTURE", "Dia0,Chain0"));
  run->Build();
  EXPECT_EQ(CountPrefix("Fatal: Shader references nested too deep: "), 1);
  // No preset Chain200 exists, so reaching the end of that chain would print this line. A count of
  // 0 shows that the walk stopped before it.
  EXPECT_EQ(CountPrefix("Error: Cannot find Default: "), 0);
  // Dia0 to Dia40 make 41 nodes, and the chain adds one for each level up to the limit.
  EXPECT_EQ(run->tree.shaders.Count(), 41 + kXmlMaxShaderNesting);
  EXPECT_EQ(run->counters.nodesStored, 41 + kXmlMaxShaderNesting);
  // Each of the 40 levels builds the next on its first mention and finds it ready on the second.
  EXPECT_EQ(run->counters.nodesReused, 40);
  // Every node must be taken off the list of those under construction, also on the path that was
  // cut short.
  EXPECT_TRUE(run->tree.building.Empty());
}

}  // namespace
