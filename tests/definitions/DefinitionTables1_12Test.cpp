// The compiled-in tables of versions 1_12, 1_11 and 1_10 in a real parameter database:
// every stated count, the equality of the three versions but for their one difference,
// and the values whose kind or spelling is easy to get wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DefinitionBuilders.h"
#include "DefinitionCounts.h"
#include "DefinitionDump.h"
#include "DefinitionTablesFixture.h"

namespace {

// Adds nothing to the shared fixture; it gives these tests their suite name.
class DefinitionTables : public DefinitionTablesTest {};

TEST_F(DefinitionTables, EveryBuiltVersionMeetsItsStatedCountsWithoutAReport) {
  const auto map = Build(1.0);
  // The message is evaluated only when the check fails, that is, when there is a first line to
  // show. front() on an empty console would be undefined.
  EXPECT_TRUE(HostTestConsole().empty()) << HostTestConsole().front();
  // The rows differ in one number: 1_10 has 128 channel parameters and the two later versions 129.
  const DefinitionCountRow expected[] = {
      {"1_12", 68, 619, 88, 626, 14, 129, 103, 882, 153, 220, 768, 16, 16},
      {"1_11", 68, 619, 88, 626, 14, 129, 103, 882, 153, 220, 768, 16, 16},
      {"1_10", 68, 619, 88, 626, 14, 128, 103, 882, 153, 220, 768, 16, 16},
  };
  for (const DefinitionCountRow& row : expected) EXPECT_EQ(CountDefinitions(*map, row.label), row) << row.label;
}

TEST_F(DefinitionTables, TheDatabaseListsTheNineVersionsInOrderWith1_12Last) {
  const auto map = Build(1.0);
  std::vector<std::string> labels;
  // The list is read by position, so this checks registration order too. A sort by text would put
  // "1_10" before "1_2".
  for (int32_t i = 0; i < map->Versions().Count(); ++i) labels.push_back(map->Versions()[i].name.Utf8());
  EXPECT_EQ(labels, (std::vector<std::string>{"1_2", "1_5", "1_6", "1_7", "1_8", "1_9", "1_10", "1_11", "1_12"}));
  // Index 8 is the last of the nine versions. Its label is split into numbers, "1_12" into 1 and
  // 12.
  EXPECT_EQ(map->Versions()[8].main, 1);
  EXPECT_EQ(map->Versions()[8].sub, 12);
}

TEST_F(DefinitionTables, TheNamedBuildersOfEachLabelRegisterItsTablesAndReturnOne) {
  const auto all = Build(1.0);
  // This map starts empty and receives nothing but what the named builders register, while the
  // other one comes from the complete build.
  XmlMap map(1.0);
  using Builder = int (*)(XmlMap*);
  // Builders run in the order enumerations, channels, types, sets. Sets come last because a set is
  // tied to its type or channel, and one whose type is not registered is refused.
  const struct {
    const char* label;
    Builder builders[4];
  } versions[] = {
      {"1_10", {BuildEnumMap_1_10, BuildMatChannelMap_1_10, BuildShaderMap_1_10, BuildDefaultMap_1_10}},
      {"1_11", {BuildEnumMap_1_11, BuildMatChannelMap_1_11, BuildShaderMap_1_11, BuildDefaultMap_1_11}},
      {"1_12", {BuildEnumMap_1_12, BuildMatChannelMap_1_12, BuildShaderMap_1_12, BuildDefaultMap_1_12}},
  };
  for (const auto& version : versions) {
    for (Builder build : version.builders) EXPECT_EQ(build(&map), 1) << version.label;
    // Comparing the dumps rather than the counts also catches a builder that registers the right
    // number of records with wrong contents.
    EXPECT_EQ(DumpDefinitions(map, version.label), DumpDefinitions(*all, version.label)) << version.label;
  }
  EXPECT_TRUE(HostTestConsole().empty());
}

TEST_F(DefinitionTables, Version1_11HoldsExactlyTheRecordsOf1_12) {
  const auto map = Build(1.0);
  const std::vector<std::string> v12 = DumpDefinitions(*map, "1_12");
  // The first term is 626 keys, not 619 values: seven values have a second key and so a second
  // line. An enumeration has no line of its own, and the 103 types count twice because the dump
  // lists them by name and by id.
  EXPECT_EQ(v12.size(), 2877u);  // 626 + 14 + 129 + 2 * 103 + 882 + 220 + 768 + 16 + 16
  EXPECT_EQ(DumpDefinitions(*map, "1_11"), v12);
}

TEST_F(DefinitionTables, Version1_10DiffersFrom1_12OnlyByTheGrassSegments) {
  const auto map = Build(1.0);
  std::vector<std::string> v12 = DumpDefinitions(*map, "1_12");
  const std::vector<std::string> v10 = DumpDefinitions(*map, "1_10");
  // The whole line is matched, so the parameter's id, type code, kind and default are fixed here
  // as well as its name.
  const auto segments = std::find(v12.begin(), v12.end(), "channel CHGRA param SEGMENTS 10014 2 int 8");
  // This must stop the test: erasing at end() is undefined.
  ASSERT_NE(segments, v12.end());
  v12.erase(segments);
  // With that one line gone the lists must agree in order as well as in content.
  EXPECT_EQ(v10, v12);
  EXPECT_EQ(ChannelParam(*map, "1_10", "CHGRA", "SEGMENTS"), nullptr);
}

TEST_F(DefinitionTables, BuildingTwiceGivesEqualContentAndALengthScaleChangesOnlyLengths) {
  const auto once = Build(1.0);
  const auto twice = Build(1.0);
  const auto scaled = Build(2.0);
  const std::vector<std::string> a = DumpDefinitions(*once, "1_12");
  EXPECT_EQ(DumpDefinitions(*twice, "1_12"), a);
  const std::vector<std::string> b = DumpDefinitions(*scaled, "1_12");
  // Equal sizes are required before the loop uses one index for both lists.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // A length whose default is zero stays equal under scaling and is skipped here.
    if (a[i] == b[i]) continue;
    // Only defaults and set values of length (4) and position (11) parameters differ.
    const bool length = a[i].find(" 4 float ") != std::string::npos || a[i].find(" 11 vector ") != std::string::npos;
    // In a dump line the type code stands right before the kind, so " 4 float " finds a Float of
    // code 4 and " 11 vector " a Vector of code 11, in defaults and set values alike.
    EXPECT_TRUE(length) << a[i] << " / " << b[i];
  }
  struct Scaled {
    const char* channel;
    const char* param;
    double value;
  };
  // With a scale of 2 the expected numbers are twice the unscaled ones: 20 comes from 10, 0.1 from
  // 0.05 and 0.04 from 0.02. Doubling a binary floating-point number is exact, so comparing
  // without a tolerance works.
  for (const Scaled& s : {Scaled{"CHFOG", "DISTANCE", 20.0}, Scaled{"CHDIS", "HEIGHT", 0.1}, Scaled{"CHGRA", "WIDTH", 0.04}}) {
    const XmlParam* p = ChannelParam(*scaled, "1_12", s.channel, s.param);
    ASSERT_NE(p, nullptr) << s.param;
    EXPECT_EQ(p->defaultValue.GetFloat(), s.value) << s.param;
  }
}

TEST_F(DefinitionTables, ValuesKeepTheirKindAngleAndSpelling) {
  const auto map = Build(1.0);
  // Angles are converted when registered, the multiplication first.
  EXPECT_EQ(TypeParam(*map, "1_12", "RLAniso", "MaxAngle")->defaultValue.GetFloat(), 1.5707963267948966);
  // This is 360 * pi / 180, and MaxAngle above is 90 degrees. The comparison is exact, so a
  // conversion that divides first may miss it by the last bit.
  EXPECT_EQ(TypeParam(*map, "1_12", "ShGalaxy", "Angle")->defaultValue.GetFloat(), 6.283185307179586);
  // An angle of zero must still be stored as a Float; a conversion that let it become an Int32 or
  // nil would fail here.
  const HostValue& zero = TypeParam(*map, "1_12", "RLAniso", "Angle")->defaultValue;
  EXPECT_EQ(T::TypeOf(zero), kXmlValueFloat);
  EXPECT_EQ(zero.GetFloat(), 0.0);
  EXPECT_EQ(T::TypeOf(TypeParam(*map, "1_12", "ShProjector", "Rotation")->defaultValue), kXmlValueVector);
  // A Float stays a Float when whole, an Int32 an Int32.
  EXPECT_EQ(T::TypeOf(ChannelParam(*map, "1_12", "CHCOL", "BRIGHTNESS")->defaultValue), kXmlValueFloat);
  const HostValue& segments = ChannelParam(*map, "1_12", "CHGRA", "SEGMENTS")->defaultValue;
  EXPECT_EQ(T::TypeOf(segments), kXmlValueInt32);
  EXPECT_EQ(segments.GetInt(), 8);
  // The empty String is a String, not an empty default; no default is nil.
  const HostValue& file = TypeParam(*map, "1_12", "ShImage", "File")->defaultValue;
  EXPECT_EQ(T::TypeOf(file), kXmlValueString);
  EXPECT_EQ(file.GetString().Utf8(), "");
  // A texture parameter has no default, and this nil is what sets it apart from the empty file
  // name above.
  EXPECT_EQ(T::TypeOf(ChannelParam(*map, "1_12", "CHCOL", "TEXTURE")->defaultValue), kXmlValueNil);
  // "LowClip " of the clamp and clip effects keeps its trailing blank.
  EXPECT_NE(TypeParam(*map, "1_12", "EfClamp", "LowClip "), nullptr);
  // Lookup does not trim, so the name without its blank is a different key.
  EXPECT_EQ(TypeParam(*map, "1_12", "EfClamp", "LowClip"), nullptr);
  EXPECT_NE(TypeParam(*map, "1_12", "EfClip", "LowClip "), nullptr);
  // The grass channel passes its plug-in id, the others none.
  EXPECT_EQ(map->FindChannel(S("1_12"), S("CHGRA"))->pluginId, 1028461);
  EXPECT_EQ(map->FindChannel(S("1_12"), S("CHGRA"))->channelNumber, 21);
  EXPECT_EQ(map->FindChannel(S("1_12"), S("CHCOL"))->pluginId, 0);
}

TEST_F(DefinitionTables, EnumerationsResolveBlankNamesAndPresets) {
  const auto map = Build(1.0);
  struct Case {
    int32_t id;
    const char* name;
    int32_t number;
    const char* preset;  // as the tables write it; empty: none
  };
  // "Linear Knot" and "LINEARKNOT" both give 3, through the key with the blank and the second key
  // without it. HardLight is 2004 in enumeration 154 and 5 in 103, so a name means nothing without
  // its enumeration id. "Substract" is the spelling the tables hold.
  const Case cases[] = {
      {102, "Linear Knot", 3, ""},     {102, "LINEARKNOT", 3, ""},
      {102, "SmoothKnot", 2, ""},      {144, "milk(skim)", 6, ""},
      {144, "Skin (light)", 10, ""},   {154, "HardLight", 2004, ""},
      {103, "HardLight", 5, ""},       {101, "Substract", 2, ""},
      {118, "SpecularBlinnLegacy", 1, "SpecularRefLayer"},
      {135, "Plastic", 1124, "PhysicalFresnelPresetEnumPlasticPET"},
      {135, "Plastic2", 1131, "PhysicalFresnelPresetEnumPlastic"},
      {132, "Glass", 5, "GlassTransparencyChannel"},
  };
  for (const Case& c : cases) {
    const EnumValue* v = map->FindEnumValue(S("1_12"), c.id, S(c.name));
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->value, c.number) << c.name;
    // A value without a preset holds nil, which has no text to read; it is compared as the empty
    // text of the table above.
    EXPECT_EQ(T::TypeOf(v->preset) == kXmlValueNil ? "" : v->preset.GetString().Utf8(), c.preset) << c.name;
  }
  HostTestClearConsole();
  // The usual spelling is not found because lookup goes by the stored name only.
  EXPECT_EQ(map->FindEnumValue(S("1_12"), 101, S("Subtract")), nullptr);
  // Lookup does not remove blanks: two blanks match neither the key with one blank nor the key
  // with none.
  EXPECT_EQ(map->FindEnumValue(S("1_12"), 102, S("Linear  Knot")), nullptr);
  EXPECT_EQ(map->FindEnumValue(S("1_12"), 116, S("None")), nullptr);
}

TEST_F(DefinitionTables, SetsKeepTheirValuesInTableOrder) {
  const auto map = Build(1.0);
  const DefaultValues* specular = map->FindDefaultValues(S("1_12"), S("SpecularRefLayer"));
  // The pointer is null for an unknown set, so the test has to stop before it is read.
  ASSERT_NE(specular, nullptr);
  EXPECT_EQ(specular->shaderTypeId, 1914);
  std::vector<std::string> values;
  for (int32_t i = 0; i < specular->values.Count(); ++i) {
    values.push_back(specular->values[i].name.Utf8() + "=" + DumpDefinitionValue<T>(specular->values[i].value));
  }
  // Names and texts come back upper-cased, and the position in the list is part of what is
  // checked.
  EXPECT_EQ(values, (std::vector<std::string>{"REFBLENDMODE=string \"ADD\"", "ATTENUATION=string \"ADDITIVE\"",
                                              "RLWR=string \"RLWRS05DEF\"", "RLRS=string \"RLRSS00DEF\""}));
  const DefaultValues* glass = map->FindChannelDefaultValues(S("1_12"), S("GlassTransparencyChannel"));
  ASSERT_NE(glass, nullptr);
  ASSERT_EQ(glass->values.Count(), 1);
  EXPECT_EQ(glass->channel->name.Utf8(), "CHTRA");
  // A value of a channel set carries the id of the channel parameter it sets, so both lookups must
  // give the same number.
  EXPECT_EQ(glass->values[0].c4dId, ChannelParam(*map, "1_12", "CHTRA", "REFRACTION")->c4dId);
  EXPECT_EQ(glass->values[0].value.GetFloat(), 1.517);
  // Two sets for glass live in separate maps: 1.517 in the channel set and 1.51714 in the shader
  // set. Mixing the maps up would show here.
  EXPECT_EQ(map->FindDefaultValues(S("1_12"), S("GlassRLFresnel"))->values[0].value.GetFloat(), 1.51714);
}

}  // namespace
