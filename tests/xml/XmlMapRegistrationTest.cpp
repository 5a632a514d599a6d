// Registration and lookup of the shared parameter database, in the library's dialect
// unless a test says otherwise.
#include "VEXAL_import_XmlNumber.h"
#include "XmlTestSupport.h"

namespace {

using Lib = LibraryDialectTraits;

// Gives each test an empty database of its own with a length scale of 0.01. An entry is there only
// if the test itself, or the SetUp of a derived fixture, registered it.
class XmlMapRegistration : public XmlTest {
 protected:
  LibMap map{0.01};
};

TEST_F(XmlMapRegistration, LabelsRegisterUpperCasedAndNullMeansAll) {
  ASSERT_NE(map.CreateEnumMap(nullptr), nullptr);
  ASSERT_NE(map.CreateEnumMap("1_12"), nullptr);
  ASSERT_NE(map.CreateEnumMap("abc"), nullptr);
  EXPECT_NE(map.EnumMaps().Find(S("ALL")), nullptr);
  EXPECT_NE(map.EnumMaps().Find(S("1_12")), nullptr);
  EXPECT_NE(map.EnumMaps().Find(S("ABC")), nullptr);
  EXPECT_TRUE(Console().empty());
}

// What a second registration of a label returns depends on the operation: enum and default maps
// give null, a channel map gives the existing one, and a shader pair comes back with both halves
// null. A caller can therefore go on filling channels, but not enumerations, after a duplicate.
TEST_F(XmlMapRegistration, SecondRegistrationOfALabelAnswersPerOperation) {
  LibMap::ShaderMap first, second;
  LibMap::ChannelMap* channels = map.CreateChannelMap("1_12");
  map.CreateShaderMap(&first, "1_12");
  ASSERT_NE(map.CreateEnumMap("1_12"), nullptr);
  ASSERT_NE(map.CreateDefaultMap("1_12"), nullptr);
  HostTestClearConsole();

  EXPECT_EQ(map.CreateEnumMap("1_12"), nullptr);
  EXPECT_EQ(map.CreateChannelMap("1_12"), channels);   // channels registered next join the first map
  // A pair registers in the by-id and the by-name map, so one refused call prints its line twice.
  map.CreateShaderMap(&second, "1_12");
  EXPECT_EQ(second.byId, nullptr);
  EXPECT_EQ(second.byName, nullptr);
  EXPECT_EQ(map.CreateDefaultMap("1_12"), nullptr);
  EXPECT_NE(map.CreateDefaultChannelMap("1_12"), nullptr);   // a separate top-level map
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Duplicated EnumMap: 1_12", "Error: Duplicated MatChannelMap: 1_12",
                                                 "Error: Duplicated ShaderMap: 1_12", "Error: Duplicated ShaderMap: 1_12",
                                                 "Error: Duplicated DefaultMap: 1_12"}));
  EXPECT_EQ(map.AddShaderType(&second, S("X"), 1, 0, 0), nullptr);   // a refused pair registers nothing
}

// A name with a blank is stored twice: LINEAR KNOT with its preset, and LINEARKNOT with the same
// value and a nil preset. The return value tells whether the name itself was added and says
// nothing about the alias.
TEST_F(XmlMapRegistration, BlankNamesGetAnAliasWithoutPresetAndDuplicatesKeepTheFirst) {
  LibMap::EnumValueMap* values = map.GetEnumValueMap(map.CreateEnumMap("1_12"), 102);
  EXPECT_EQ(map.AddEnumValueWithPreset(values, S("Linear Knot"), 3, StrV("KnotSet")), 1);
  // Refused because the alias of Linear Knot already holds this key; the alias keeps 3 and not 9.
  EXPECT_EQ(map.AddEnumValue(values, S("LinearKnot"), 9), 0);
  EXPECT_EQ(map.AddEnumValue(values, S("LINEAR KNOT"), 7), 0);

  const auto* spaced = map.FindEnumValue(S("1_12"), 102, S("linear knot"));
  const auto* joined = map.FindEnumValue(S("1_12"), 102, S("linearknot"));
  ASSERT_NE(spaced, nullptr);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(spaced->value, 3);
  EXPECT_EQ(Utf8(spaced->preset), "KnotSet");   // presets are stored as passed
  EXPECT_EQ(joined->value, 3);
  EXPECT_EQ(HostXmlTraits::TypeOf(joined->preset), kXmlValueNil);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Duplicated EnumValue: LinearKnot", "Error: Duplicated EnumValue: LINEAR KNOT"}));

  // An alias that already exists is refused on its own; the value still counts as added.
  HostTestClearConsole();
  EXPECT_EQ(map.AddEnumValue(values, S("ExUp"), 6), 1);
  // EX UP is new and gets 7, while its alias EXUP is taken by the value 6 above. The call still
  // returns 1 and prints one line for the alias.
  EXPECT_EQ(map.AddEnumValue(values, S("Ex Up"), 7), 1);
  EXPECT_EQ(map.AddEnumValue(values, S("Ex\tDown"), 8), 1);   // only a blank makes an alias
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Duplicated EnumValue: ExUp"}));
  EXPECT_EQ(map.FindEnumValue(S("1_12"), 102, S("exup"))->value, 6);
  EXPECT_EQ(map.FindEnumValue(S("1_12"), 102, S("ex up"))->value, 7);
  // LINEAR KNOT, LINEARKNOT, EXUP, EX UP and the name with the tab make five.
  EXPECT_EQ(values->Count(), 5);

  // Again for the same id: the existing value map, silently in the library.
  EXPECT_EQ(map.GetEnumValueMap(const_cast<LibMap::EnumMap*>(&map.EnumMaps().Find(S("1_12"))->value), 102), values);
}

// The tables' texts are made once per database and found again by address: a text
// whose address held other content before is made anew, and a name made this way
// registers and reports exactly as a String of the same text does.
TEST_F(XmlMapRegistration, TableTextsAreMadeOnceAndCheckedByContent) {
  // A writable buffer keeps its address while its text changes, which a string literal cannot do.
  char row[16] = "Linear Knot";
  const LibMap::TableText& first = map.TableTextOf(row);
  EXPECT_EQ(first.text.Utf8(), "Linear Knot");
  EXPECT_EQ(first.key.Utf8(), "LINEAR KNOT");
  EXPECT_EQ(&map.TableTextOf(row), &first);
  std::strcpy(row, "Brick");
  // The address is known but its content now differs, so text and key are both made anew. Going by
  // the address alone would still give Linear Knot.
  EXPECT_EQ(map.TableTextOf(row).text.Utf8(), "Brick");
  EXPECT_EQ(map.TableTextOf(row).key.Utf8(), "BRICK");

  LibMap::EnumValueMap* values = map.GetEnumValueMap(map.CreateEnumMap("1_12"), 102);
  EXPECT_EQ(map.AddEnumValue(values, map.TableName("Linear Knot"), 3), 1);
  EXPECT_EQ(map.AddEnumValue(values, map.TableName("Linear Knot"), 4), 0);
  EXPECT_EQ(map.FindEnumValue(S("1_12"), 102, S("linearknot"))->value, 3);
  LibMap::ShaderMap shaders;
  map.CreateShaderMap(&shaders, "1_12");
  LibMap::ShaderType* type = map.AddShaderType(&shaders, map.TableName("ShNoise"), 1030, 0, 0);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->name.Utf8(), "SHNOISE");
  EXPECT_EQ(map.AddShaderParamWithDefault(type, map.TableName("Kind"), 1, 101, StrV("Plain")), 1);
  EXPECT_EQ(map.AddShaderParam(type, map.TableName("Kind"), 2, 2), 0);
  // The refused second call left the first Kind as it was; its default went from Plain to PLAIN at
  // registration.
  EXPECT_EQ(Utf8(type->params.Find(S("KIND"))->value.defaultValue), "PLAIN");
  EXPECT_EQ(Console(),
            (std::vector<std::string>{"Error: Duplicated EnumValue: Linear Knot", "Error: Duplicated ShaderParam: Kind"}));
}

// Names and lookups go through the same folding, so ä matches Ä from either side. Letters outside
// the folded set, such as é, ß and è, match themselves alone: É is not found for é, nor SS for ß.
TEST_F(XmlMapRegistration, UpperCasingTouchesOnlyAsciiLettersAndUmlauts) {
  LibMap::EnumValueMap* values = map.GetEnumValueMap(map.CreateEnumMap("V"), 101);
  map.AddEnumValue(values, S("äöüéßè-x1"), 1);
  ASSERT_EQ(values->Count(), 1);
  EXPECT_EQ(values->begin()->key.Utf8(), "ÄÖÜéßè-X1");
  EXPECT_NE(map.FindEnumValue(S("V"), 101, S("ÄöÜéßè-x1")), nullptr);
  EXPECT_EQ(map.FindEnumValue(S("V"), 101, S("ÄÖÜÉSSÈ-X1")), nullptr);
}

TEST_F(XmlMapRegistration, ChannelParametersPrepareTheirDefaults) {
  LibMap::ChannelMap* channels = map.CreateChannelMap("1_12");
  const int32_t grassId = 1028461;
  // The plug-in id is passed by pointer; null stands for none and is stored as 0.
  LibMap::Channel* grass = map.AddChannel(channels, 20, S("chGra"), &grassId);
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(grass->name.Utf8(), "CHGRA");
  EXPECT_EQ(grass->pluginId, 1028461);
  EXPECT_EQ(grass->channelNumber, 20);
  LibMap::Channel* colour = map.AddChannel(channels, 1, S("CHCOL"), nullptr);
  EXPECT_EQ(colour->pluginId, 0);

  // The type code decides how each default is prepared. With the scale of 0.01, code 4 turns 2.0
  // into 0.02 and code 11 turns z from -300 into -3; code 101 puts the text in capitals; code 7 is
  // stored as passed, so the caller converts degrees first.
  EXPECT_EQ(map.AddChannelParam(colour, S("Mode"), 2000, 101, StrV("Multiply")), 1);
  EXPECT_EQ(map.AddChannelParam(colour, S("Len"), 2001, 4, FloatV(2.0)), 1);
  EXPECT_EQ(map.AddChannelParam(colour, S("Pos"), 2002, 11, VecV(100, 200, -300)), 1);
  // Code 11 expects a vector. An integer brings a warning, yet the parameter is registered and
  // keeps 5 unscaled.
  EXPECT_EQ(map.AddChannelParam(colour, S("Bad"), 2003, 11, IntV(5)), 1);
  EXPECT_EQ(map.AddChannelParam(colour, S("Angle"), 2004, 7, FloatV(DegToRad(90))), 1);
  EXPECT_EQ(map.AddChannelParam(colour, S("mode"), 9999, 1, IntV(1)), 0);
  EXPECT_EQ(map.AddChannel(channels, 5, S("ChCol"), nullptr), colour);   // the existing channel, unchanged
  EXPECT_EQ(colour->channelNumber, 1);

  const auto param = [&](const char* name) { return colour->params.Find(S(name))->value; };
  EXPECT_EQ(Utf8(param("MODE").defaultValue), "MULTIPLY");
  EXPECT_EQ(param("MODE").c4dId, 2000);   // the first definition stays
  EXPECT_DOUBLE_EQ(param("LEN").defaultValue.GetFloat(), 0.02);
  EXPECT_DOUBLE_EQ(param("POS").defaultValue.GetVector().z, -3.0);
  EXPECT_EQ(param("BAD").defaultValue.GetInt(), 5);
  EXPECT_EQ(param("ANGLE").defaultValue.GetFloat(), 3.141592653589793 * 90 / 180);   // DegToRad: multiplication first
  EXPECT_EQ(HostXmlTraits::TypeOf(param("LEN").value), kXmlValueNil);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Warning: wrong default type: Bad", "Error: Duplicated MatParam: mode",
                                                 "Error: Duplicated MatChannel: ChCol"}));
}

// A type is one record reached through two maps. The name must be new, or the call returns null;
// an id already in use is taken over silently, so id 1020 leads to ShOther while ShColor can still
// be found by name with its own c4dShaderId 5832.
TEST_F(XmlMapRegistration, ShaderTypesShareOneRecordAndALaterIdTakesTheIdOver) {
  LibMap::ShaderMap pair;
  map.CreateShaderMap(&pair, "1_12");
  LibMap::ShaderType* first = map.AddShaderType(&pair, S("ShColor"), 1020, 1012, 5832);
  LibMap::ShaderType* second = map.AddShaderType(&pair, S("ShOther"), 1020, 1012, 5833);
  EXPECT_EQ(map.AddShaderType(&pair, S("shcolor"), 1099, 0, 0), nullptr);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Duplicated ShaderMapInt: shcolor"}));

  EXPECT_EQ(map.FindShaderTypeById(S("1_12"), 1020), second);
  EXPECT_EQ(map.FindShaderTypeByName(S("1_12"), S("shcolor")), first);
  EXPECT_EQ(map.FindShaderTypeByName(S("1_12"), S("SHOTHER")), second);
  EXPECT_EQ(first->name.Utf8(), "SHCOLOR");
  EXPECT_EQ(first->c4dShaderId, 5832);

  EXPECT_EQ(map.AddShaderParamWithDefault(first, S("Color"), 10, 12, VecV(1, 0, 0)), 1);
  EXPECT_EQ(map.AddShaderParam(first, S("COLOR"), 11, 12), 0);
  EXPECT_EQ(map.AddShaderParam(nullptr, S("X"), 1, 1), 0);
  EXPECT_TRUE(Printed("Error: Duplicated ShaderParam: COLOR"));

  HostTestClearConsole();
  EXPECT_EQ(map.FindShaderTypeById(S("1_12"), 4711), nullptr);   // silent in the library
  EXPECT_EQ(map.FindShaderTypeById(S("9_9"), 1020), nullptr);
  EXPECT_EQ(map.FindShaderTypeByName(S("1_12"), S("Nope")), nullptr);
  // Three lookups give two lines, since an unknown id under a known label prints nothing.
  EXPECT_EQ(Console(), (std::vector<std::string>{"Fatal: Missing ShaderMapInt: 9_9", "Error: Cannot find Shader ID: Nope"}));
}

// A version with one shader type, an ancestor with a parameter of its own, and a channel.
class XmlMapSets : public XmlMapRegistration {
 protected:
  // Besides usable entries this registers some that a default set must refuse: Inherited belongs
  // to the parent type, Hidden and NoId have negative ids, and Icon has type code 0. Types and
  // channels come before the tests add default sets, because a set binds to its type or channel at
  // the moment it is registered. Clearing the console at the end leaves each test with its own
  // messages.
  void SetUp() override {
    XmlMapRegistration::SetUp();
    map.CreateShaderMap(&pair, "1_12");
    LibMap::ShaderType* base = map.AddShaderType(&pair, S("Base"), 1009, 0, 0);
    map.AddShaderParam(base, S("Inherited"), 5, 3);
    LibMap::ShaderType* type = map.AddShaderType(&pair, S("Noise"), 1030, 1009, 1011116);
    map.AddShaderParamWithDefault(type, S("Scale"), 10, 4, FloatV(1.0));
    map.AddShaderParam(type, S("Mode"), 11, 120);
    map.AddShaderParam(type, S("Hidden"), -1, 3);
    LibMap::Channel* channel = map.AddChannel(map.CreateChannelMap("1_12"), 5, S("CHTRA"), nullptr);
    map.AddChannelParam(channel, S("Refraction"), 2550, 3, FloatV(1.0));
    map.AddChannelParam(channel, S("Icon"), 2551, 0, IntV(0));
    map.AddChannelParam(channel, S("NoId"), -5, 3, FloatV(0.0));
    shaderSets = map.CreateDefaultMap("1_12");
    channelSets = map.CreateDefaultChannelMap("1_12");
    HostTestClearConsole();
  }
  LibMap::ShaderMap pair;
  LibMap::DefaultSetMap* shaderSets = nullptr;
  LibMap::DefaultSetMap* channelSets = nullptr;
};

// A value in a set takes its id and type code from the parameter of the same name in the set's
// type. scale is stored as SCALE with id 10 and code 4, and its 300 becomes 3.0 through the length
// scale of 0.01.
TEST_F(XmlMapSets, ShaderSetValuesTakeTheirTypesOwnDefinitions) {
  LibMap::DefaultValues* set = map.AddDefaultValues(shaderSets, S("NoiseBig"), 1030);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->shaderType, map.FindShaderTypeById(S("1_12"), 1030));
  EXPECT_EQ(map.AddDefaultParam(set, S("scale"), FloatV(300.0)), 1);
  EXPECT_EQ(map.AddDefaultParam(set, S("Mode"), StrV("Turbulence")), 1);
  EXPECT_EQ(map.AddDefaultParam(set, S("Scale"), FloatV(5.0)), 1);   // appended again, not searched
  // The search covers the type's own parameters, not those of its parent 1009, and the refusal
  // prints nothing.
  EXPECT_EQ(map.AddDefaultParam(set, S("Inherited"), FloatV(1.0)), 0);   // an ancestor's parameter
  // Found in the type, but refused for its id of -1; this is the one call so far that prints.
  EXPECT_EQ(map.AddDefaultParam(set, S("Hidden"), FloatV(1.0)), 0);
  ASSERT_EQ(set->values.Count(), 3);
  EXPECT_EQ(set->values[0].name.Utf8(), "SCALE");
  EXPECT_EQ(set->values[0].c4dId, 10);
  EXPECT_EQ(set->values[0].typeCode, 4);
  EXPECT_DOUBLE_EQ(set->values[0].value.GetFloat(), 3.0);
  EXPECT_EQ(Utf8(set->values[1].value), "TURBULENCE");
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Cannot found DefaultParam c4dId: HIDDEN"}));

  HostTestClearConsole();
  EXPECT_EQ(map.AddDefaultValues(shaderSets, S("noisebig"), 1009), set);   // the first set, unchanged
  EXPECT_EQ(set->shaderTypeId, 1030);
  // An unknown type id still registers the set, with a null shaderType; AddDefaultParam then
  // refuses Scale because there are no definitions to look in.
  LibMap::DefaultValues* orphan = map.AddDefaultValues(shaderSets, S("Orphan"), 4711);
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(orphan->shaderType, nullptr);
  EXPECT_EQ(map.AddDefaultParam(orphan, S("Scale"), FloatV(1.0)), 0);
  EXPECT_EQ(map.AddDefaultValues(nullptr, S("X"), 1030), nullptr);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Duplicated DefaultValues: noisebig", "Error: Cannot found ShaderRoot: Scale"}));
  EXPECT_EQ(map.FindDefaultValues(S("1_12"), S("NOISEbig")), set);
}

// Channel sets take their definitions from the channel's parameters. The three refusals have
// different reasons: no such parameter, type code 0, and a negative id; each prints its own line
// and adds no value.
TEST_F(XmlMapSets, ChannelSetsBindTheirChannelAndCheckEachValue) {
  LibMap::DefaultValues* set = map.AddChannelDefaultValues(channelSets, S("BeerTransparencyChannel"), S("CHTRA"));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(map.AddChannelDefaultParam(set, S("refraction"), FloatV(1.33)), 1);
  EXPECT_EQ(map.AddChannelDefaultParam(set, S("Unknown"), FloatV(1.0)), 0);
  EXPECT_EQ(map.AddChannelDefaultParam(set, S("Icon"), IntV(1)), 0);
  EXPECT_EQ(map.AddChannelDefaultParam(set, S("NoId"), FloatV(1.0)), 0);
  EXPECT_EQ(set->values.Count(), 1);
  EXPECT_EQ(map.FindChannelDefaultValues(S("1_12"), S("beertransparencyCHANNEL")), set);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Cannot find MatParam: Unknown", "Error: Cannot found Parent: Icon",
                                                 "Error: Cannot found DefaultParam c4dId: NOID"}));

  // A channel given in lower case is not found (the tables pass capitals); the set stays
  // registered without a channel.
  HostTestClearConsole();
  // The null result concerns the channel alone: the set LOST is already stored by then, as the
  // lookup below shows.
  EXPECT_EQ(map.AddChannelDefaultValues(channelSets, S("Lost"), S("chtra")), nullptr);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Cannot find MatChannel: chtra",
                                                 "Error: Cannot found DefaultChannelMap channel: chtra"}));
  const auto* lost = map.FindChannelDefaultValues(S("1_12"), S("LOST"));
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->channel, nullptr);
}

TEST_F(XmlMapRegistration, LookupsNameWhatIsMissing) {
  LibMap::EnumValueMap* values = map.GetEnumValueMap(map.CreateEnumMap("1_12"), 101);
  map.AddEnumValue(values, S("On"), 1);
  // Creates the map for shader sets alone, so the lookup of a channel set under the same label has
  // no map to search and prints the same Missing DefaultMap line.
  map.CreateDefaultMap("1_12");
  EXPECT_EQ(map.FindEnumValue(S("1_5"), 101, S("On")), nullptr);
  EXPECT_EQ(map.FindEnumValue(S("1_12"), 999, S("On")), nullptr);
  // An unknown enumeration id and an unknown name give the same message, which therefore names
  // both.
  EXPECT_EQ(map.FindEnumValue(S("1_12"), 101, S("Off")), nullptr);
  EXPECT_EQ(map.FindEnumValue(S("1_12"), 101, S("oN"))->value, 1);
  EXPECT_EQ(map.FindDefaultValues(S("1_5"), S("X")), nullptr);
  EXPECT_EQ(map.FindChannelDefaultValues(S("1_12"), S("X")), nullptr);
  EXPECT_EQ(map.FindDefaultValues(S("1_12"), S("X")), nullptr);
  EXPECT_EQ(map.FindChannelParam(S("1_12"), S("CHCOL"), S("COLOR")), nullptr);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Fatal: Missing EnumMap: 1_5", "Error: Cannot find Channel Enum: 999 On",
                                                 "Error: Cannot find Channel Enum: 101 Off", "Fatal: Missing DefaultMap: 1_5",
                                                 "Fatal: Missing DefaultMap: 1_12", "Error: Cannot find Default: X",
                                                 "Fatal: Missing MatChannelMap: 1_12"}));
}

TEST_F(XmlMapRegistration, VersionLabelsSplitIntoMainAndSub) {
  // A label needs two parts around one underscore, or both numbers stay 0 and the library reports
  // it: ALL has one part, 1_2_3 has three. Within a part a leading blank is skipped, text that is
  // no number counts as 0, and figures beyond the range of int32_t stop at its limits.
  const struct {
    const char* label;
    int32_t main, sub;
    bool reported;
  } cases[] = {
      {"1_12", 1, 12, false}, {"2_0", 2, 0, false},   {"ALL", 0, 0, true},
      {"1_2_3", 0, 0, true},  {" 7_x9", 7, 0, false}, {"99999999999_-99999999999", 2147483647, -2147483647 - 1, false},
  };
  for (const auto& c : cases) {
    HostTestClearConsole();
    const LibMap::XmlVersion v = LibMap::ParseXmlVersion(S(c.label));
    EXPECT_EQ(v.main, c.main) << c.label;
    EXPECT_EQ(v.sub, c.sub) << c.label;
    EXPECT_EQ(v.name.Utf8(), c.label);
    EXPECT_EQ(Printed(std::string("Error: Cannot Convert to XmlVersion: ") + c.label), c.reported) << c.label;
    // The plug-in parses the same way and reports nothing.
    EXPECT_EQ(XmlMap::ParseXmlVersion(S(c.label)).main, c.main);
    EXPECT_EQ(CountPrefix("Error"), c.reported ? 1 : 0);
  }
  map.AppendVersion(S("1_2"));
  map.AppendVersion(S("1_12"));
  ASSERT_EQ(map.Versions().Count(), 2);
  EXPECT_EQ(map.Versions()[1].sub, 12);
}

// An exact match wins. Otherwise the result is the highest listed version below the one asked for,
// and a request below the whole list gets the lowest. Main is compared before sub, so 2_0 goes to
// 1_12 and -5_99 to 1_2.
TEST_F(XmlMapRegistration, RecordsResolveToTheirVersionOrTheNearestBelow) {
  EXPECT_TRUE(map.ResolveVersion(1, 12).name.IsNull());   // nothing listed yet
  // The list has no 1_3 or 1_4, so requests for them fall into a gap and go down to 1_2.
  for (const char* label : {"1_2", "1_5", "1_6", "1_7", "1_8", "1_9", "1_10", "1_11", "1_12"}) map.AppendVersion(S(label));
  const struct {
    int32_t main, sub;
    const char* resolved;
    bool exact;
  } cases[] = {
      {1, 11, "1_11", true}, {1, 2, "1_2", true},   {1, 13, "1_12", false}, {2, 0, "1_12", false}, {1, 3, "1_2", false},
      {1, 4, "1_2", false},  {1, 1, "1_2", false},  {0, 0, "1_2", false},   {1, 9, "1_9", true},   {-5, 99, "1_2", false},
  };
  for (const auto& c : cases) {
    HostTestClearConsole();
    const LibMap::XmlVersion v = map.ResolveVersion(c.main, c.sub);
    EXPECT_EQ(v.name.Utf8(), c.resolved) << c.main << "_" << c.sub;
    const std::string asked = std::to_string(c.main) + "_" + std::to_string(c.sub);
    const std::string line = c.exact ? "Info: version found: " + asked : "Warning: version remap: " + asked + "->" + c.resolved;
    EXPECT_EQ(Console(), std::vector<std::string>{line});
  }
}

// The steps repeat cases that are silent in the library: asking again for an enumeration's value
// map, binding a set to an unknown type id, and adding a set to a null map.
TEST_F(XmlTest, PluginDialectReportsWhatTheLibraryPassesOver) {
  XmlMap plugin(1.0);
  EnumMap* enums = plugin.CreateEnumMap(nullptr);
  plugin.GetEnumValueMap(enums, 201);
  plugin.GetEnumValueMap(enums, 201);
  ShaderMap pair;
  plugin.CreateShaderMap(&pair, nullptr);
  // Keeps the by-name half and leaves the by-id half null; AddShaderType needs both and names the
  // one that is null.
  ShaderMap halfMissing{pair.byName, nullptr};
  EXPECT_EQ(plugin.AddShaderType(&halfMissing, S("X"), 1, 0, 0), nullptr);
  plugin.AddDefaultValues(plugin.CreateDefaultMap(nullptr), S("Set"), 1001);
  plugin.AddDefaultValues(nullptr, S("Set"), 1001);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Duplicated EnumValueMap: 201", "Fatal: Missing ShaderMapsInt:",
                                                 "Error: Cannot find Shader ID: 1001", "Error: Missing DefaultMap:"}));
}

}  // namespace
