// The plug-in's light mapper: what BuildXmlMapper registers from the compiled-in tables.
#include <cmath>
#include <map>
#include <memory>

#include "XmlTestSupport.h"

namespace {

// Builds the plug-in's mapper anew for each test at a length scale of 0.01, so a length of 5 in
// the tables shows up as 0.05. The tests read it through Param and Enum, which turn a failed
// lookup into a result that can be compared instead of a null pointer.
class LightTables : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    mapper.reset(BuildXmlMapper(0.01));
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests can use
    // mapper without checking it.
    ASSERT_NE(mapper, nullptr);
  }
  // A function that returns a value cannot use ASSERT, so a failed lookup is recorded with EXPECT
  // and an empty record is handed back.
  const LightParam& Param(const char* channel, const char* name) {
    const LightParam* p = FindLightParam(mapper.get(), S("ALL"), S(channel), S(name));
    EXPECT_NE(p, nullptr) << channel << " " << name;
    // Static, because the reference must stay valid after the return.
    static const LightParam none;
    return p ? *p : none;
  }
  // Answers -1 for an unknown name; the values expected below start at 0, so the two cannot be
  // confused.
  int32_t Enum(int32_t id, const char* name) {
    const EnumValue* v = mapper->FindEnumValue(S("ALL"), id, S(name));
    return v ? v->value : -1;
  }
  std::unique_ptr<XmlMap> mapper;
};

TEST_F(LightTables, BuildPrintsOnlyTheBannerAndRegistersOneVersion) {
  EXPECT_EQ(Console(), (std::vector<std::string>{std::string(43, '-'), "       Xml Mapper", std::string(43, '-'), ""}));
  ASSERT_EQ(mapper->Versions().Count(), 1);
  EXPECT_EQ(mapper->Versions()[0].main, 0);
  EXPECT_EQ(mapper->Versions()[0].sub, 0);
  EXPECT_EQ(mapper->Versions()[0].name.Utf8(), "ALL");
  EXPECT_DOUBLE_EQ(mapper->LengthScale(), 0.01);
}

TEST_F(LightTables, EveryTableHoldsTheRecordsItLists) {
  ASSERT_EQ(mapper->EnumMaps().Count(), 1);
  const EnumMap& enums = mapper->EnumMaps().Find(S("ALL"))->value;
  std::map<int32_t, int32_t> values;
  // The counts add up to 112: the 110 values, and two more because an alias is stored as an entry
  // of its own.
  for (const auto& e : enums) values[e.key] = e.value.Count();
  // 110 values; "Linear Knot" (101) and "Inverse Volumetric" (202) also have their alias.
  EXPECT_EQ(values, (std::map<int32_t, int32_t>{{101, 10}, {201, 9}, {202, 5}, {203, 9}, {204, 4}, {205, 5}, {206, 3},
                                                {207, 6}, {208, 4}, {209, 4}, {210, 9}, {211, 24}, {212, 17}, {213, 3}}));

  ASSERT_EQ(mapper->ChannelMaps().Count(), 1);
  std::map<std::string, int32_t> channels;
  for (const auto& c : mapper->ChannelMaps().Find(S("ALL"))->value) {
    channels[c.key.Utf8()] = c.value.params.Count();
    EXPECT_EQ(c.value.name.Utf8(), c.key.Utf8());
    EXPECT_EQ(c.value.pluginId, 0);
  }
  EXPECT_EQ(channels, (std::map<std::string, int32_t>{{"GEN", 10}, {"DET", 31}, {"VIS", 16}, {"PHO", 6}, {"CAU", 9},
                                                      {"NOI", 7}, {"SHA", 19}, {"LEN", 14}}));

  std::map<std::string, int32_t> types;
  for (const auto& t : mapper->ShaderMapsStr().Find(S("ALL"))->value) types[t.key.Utf8()] = t.value->params.Count();
  EXPECT_EQ(types, (std::map<std::string, int32_t>{{"GRADIENTBASE", 0}, {"GRADIENTRGB", 1}, {"GKRGB", 5}}));
  EXPECT_EQ(mapper->ShaderMapsInt().Find(S("ALL"))->value.Count(), 3);

  std::map<std::string, int32_t> sets;
  for (const auto& s : mapper->DefaultMaps().Find(S("ALL"))->value.sets) sets[s.key.Utf8()] = s.value.values.Count();
  EXPECT_EQ(sets, (std::map<std::string, int32_t>{{"LIGHTGRRGBKNOTS1", 5}, {"LIGHTGRRGBKNOTS2", 5}, {"LIGHTGRRGB", 1}}));
  EXPECT_EQ(mapper->DefaultChannelMaps().Count(), 0);
}

TEST_F(LightTables, ParametersCarryTheirIdsCodesAndPreparedDefaults) {
  // The rows show how a default depends on its type code. Codes 4 and 11 are multiplied by the
  // length scale, so a radius of 5 becomes 0.05, while codes 3 and 10 keep their figure. Code 7
  // holds radians: 0.5235987755982988 is 30 degrees. Names of enumeration values and default sets
  // are stored in capitals.
  const struct {
    const char* channel;
    const char* name;
    int32_t id, code;
    HostValue value;
  } cases[] = {
      {"GEN", "TYPE", 90002, 201, StrV("OMNI")},
      {"GEN", "COLOR", 90000, 12, VecV(1, 1, 1)},
      {"GEN", "GIILLUMINATION", 90034, 1, IntV(1)},
      {"DET", "OUTERANGLE", 90011, 7, FloatV(0.5235987755982988)},
      {"DET", "INFINITANGLE", 100024, 7, FloatV(0.008726646259971648)},
      {"DET", "FALLOFFANGLE", 100023, 7, FloatV(3.141592653589793)},
      {"DET", "AREAX", 100010, 4, FloatV(2.0 * 0.01)},
      {"DET", "RADIUS", 90025, 4, FloatV(5.0 * 0.01)},
      {"DET", "SAMPLES", 100016, 2, IntV(40)},
      {"DET", "COLOR", 100025, 1002, StrV("LIGHTGRRGB")},
      {"VIS", "RELATIVESCALE", 70028, 10, VecV(1, 1, 1)},
      {"VIS", "COLOR", 100026, 1002, StrV("LIGHTGRRGB")},
      {"VIS", "SAMPLEDISTANCE", 70020, 4, FloatV(0.25 * 0.01)},
      {"PHO", "FILE", 90036, 13, StrV("")},
      {"PHO", "UNIT", 90037, 206, StrV("CD")},
      {"PHO", "INTENSITY", 90043, 3, FloatV(1000.0)},
      {"CAU", "OUTERDISTANCE", 91008, 4, FloatV(10.0 * 0.01)},
      {"NOI", "TYPE", 60000, 209, StrV("SOFTTURBULENCE")},
      {"NOI", "VISIBILITYSCALE", 60009, 11, VecV(0.01, 0.01, 0.01)},
      {"SHA", "SHADOWMAPSIZE", 1002, 210, StrV("250")},
      {"SHA", "ANGLE", 50003, 7, FloatV(1.5707963267948966)},
      {"SHA", "MAXSSMPLES", 100006, 2, IntV(100)},
      {"LEN", "REFLEXES", 80015, 212, StrV("INACTIVE")},
      {"LEN", "REFLEXDISTANTSCALE", 80012, 1, IntV(0)},
  };
  for (const auto& c : cases) {
    const LightParam& p = Param(c.channel, c.name);
    EXPECT_EQ(p.c4dId, c.id) << c.name;
    EXPECT_EQ(p.typeCode, c.code) << c.name;
    EXPECT_TRUE(p.defaultValue.Equals(c.value)) << c.channel << " " << c.name;
    EXPECT_EQ(HostXmlTraits::TypeOf(p.value), kXmlValueNil);
  }
  // Names keep the tables' spelling, in any case; the usual spelling is not there.
  HostTestClearConsole();
  EXPECT_EQ(FindLightParam(mapper.get(), S("ALL"), S("DET"), S("INFINITEANGLE")), nullptr);
  // Comparing addresses shows that both spellings reach the same record, not two equal ones.
  EXPECT_EQ(FindLightParam(mapper.get(), S("ALL"), S("det"), S("InfinitAngle")), &Param("DET", "INFINITANGLE"));
  EXPECT_EQ(FindLightChannel(mapper.get(), S("ALL"), S("Det")), FindLightChannel(mapper.get(), S("ALL"), S("DET")));
  EXPECT_NE(FindLightChannel(mapper.get(), S("ALL"), S("det")), nullptr);
  // ALL is the one label registered here, so a versioned label already fails at the channel map,
  // before channel or name matter.
  EXPECT_EQ(FindLightParam(mapper.get(), S("1_12"), S("DET"), S("COLOR")), nullptr);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Cannot find LightParam: INFINITEANGLE", "Fatal: Missing LightChannelMap:"}));
}

TEST_F(LightTables, EnumerationsAnswerByNameInAnyCase) {
  const struct {
    int32_t id;
    const char* name;
    int32_t value;
  } cases[] = {
      {101, "SmoothKnot", 2}, {101, "LINEAR KNOT", 3}, {101, "linearknot", 3}, {101, "Blend", 8},
      {201, "Area", 8},       {201, "ies", 9},         {201, "Infinite", 3},   {201, "SquareSpot", 2},
      {202, "Inverse Volumetric", 3}, {202, "INVERSEVOLUMETRIC", 3}, {206, "cd", 1},
      {210, "250", 0},        {211, "Candle", 23},     {211, "Custom", 1},     {212, "Custom", 1},
      {213, "LightColor", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Enum(c.id, c.name), c.value) << c.id << " " << c.name;
  // The four lines are the banner that SetUp left on the console, so an unchanged count means that
  // the lookups stayed silent.
  EXPECT_TRUE(Console().size() == 4) << "lookups of registered names print nothing";

  const std::unique_ptr<SharedValueContext> converter(new SharedValueContext{mapper.get(), 1.0, S("tex")});
  const XmlVersion all{0, 0, S("ALL")};
  HostTestClearConsole();
  EXPECT_EQ(GetEnumValue(converter.get(), all, 201, StrV("spot")), 1);
  // 1 is the value of Spot, yet a number is refused: the function translates names and does not
  // pass values through.
  EXPECT_EQ(GetEnumValue(converter.get(), all, 201, IntV(1)), -1);
  EXPECT_EQ(GetEnumValue(converter.get(), all, 201, StrV("")), -1);
  EXPECT_EQ(GetEnumValue(converter.get(), all, 201, StrV("Sun")), -1);
  EXPECT_EQ(GetEnumValue(converter.get(), XmlVersion{1, 12, S("1_12")}, 201, StrV("Spot")), -1);
  // Five calls give four lines: the first succeeds, and each later one stops at a different check
  // with its own message.
  EXPECT_EQ(Console(), (std::vector<std::string>{"Warning: Enum value is not string:", "Warning: Enum value is empty:",
                                                 "Error: Cannot find Channel Enum: 201 Sun", "Fatal: Missing EnumMap: 1_12"}));
}

TEST_F(LightTables, GradientSetsBindToTheirTypes) {
  const DefaultValues* gradient = mapper->FindDefaultValues(S("ALL"), S("LightGRRGB"));
  ASSERT_NE(gradient, nullptr);
  ASSERT_NE(gradient->shaderType, nullptr);
  EXPECT_EQ(gradient->shaderType->name.Utf8(), "GRADIENTRGB");
  EXPECT_EQ(gradient->shaderType->parentTypeId, 1001);
  ASSERT_EQ(gradient->values.Count(), 1);
  EXPECT_EQ(gradient->values[0].c4dId, 0);
  // The code of a parameter can be the id of another shader type: 1003 is the type that the knot
  // sets are bound to, as shaderTypeId shows below.
  EXPECT_EQ(gradient->values[0].typeCode, 1003);
  // The one value is a comma-separated list whose parts name the two knot sets registered beside
  // it.
  EXPECT_EQ(Utf8(gradient->values[0].value), "LIGHTGRRGBKNOTS1,LIGHTGRRGBKNOTS2");

  const DefaultValues* second = mapper->FindDefaultValues(S("ALL"), S("lightgrrgbknots2"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->shaderTypeId, 1003);
  const std::vector<std::string> names = {"COLOR", "INTENSITY", "POSITION", "BIAS", "INTERPOL"};
  // names has five entries, which is the count EveryTableHoldsTheRecordsItLists expects for this
  // set.
  for (int32_t i = 0; i < second->values.Count(); ++i) EXPECT_EQ(second->values[i].name.Utf8(), names[static_cast<size_t>(i)]);
  EXPECT_DOUBLE_EQ(second->values[2].value.GetFloat(), 1.0);
  EXPECT_EQ(Utf8(second->values[4].value), "SMOOTHKNOT");
  // Here the code is the id of an enumeration: SMOOTHKNOT is value 2 of enumeration 101.
  EXPECT_EQ(second->values[4].typeCode, 101);
}

TEST_F(XmlTest, RegisteringALightChannelTwiceJoinsTheFirst) {
  XmlMap mapper(1.0);
  LightChannelMap* channels = CreateLightChannelMap(&mapper, nullptr);
  LightChannel* first = AddLightChannel(&mapper, channels, S("Gen"));
  AddLightParam(&mapper, first, S("A"), 1, 2);
  // GEN and Gen are the same key, so the call reports the duplicate and hands back the first
  // channel; B below therefore lands beside A.
  LightChannel* again = AddLightChannel(&mapper, channels, S("GEN"));
  EXPECT_EQ(again, first);
  AddLightParamWithDefault(&mapper, again, S("B"), 2, 3, FloatV(1.0));
  AddLightParam(&mapper, again, S("a"), 3, 2);
  EXPECT_EQ(CreateLightChannelMap(&mapper, "all"), channels);
  EXPECT_EQ(first->params.Count(), 2);
  // Light channels are added without a number, and -1 marks that.
  EXPECT_EQ(first->channelNumber, -1);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Duplicated LightChannel: GEN", "Error: Duplicated LightParam: a",
                                                 "Error: Duplicated LightChannelMap: ALL"}));
}

TEST_F(XmlTest, TheLightBuilderMapperIsBuiltOnFirstUseOnly) {
  XmlMapper mapper;
  EXPECT_FALSE(mapper.IsBuilt());
  EXPECT_TRUE(Console().empty());
  // The arguments count on this first call alone: the later Get with 1.0 and another folder
  // returns the same converter, still scaled by 2.5.
  const SharedValueContext* converter = mapper.Get(2.5, S("textures"));
  ASSERT_NE(converter, nullptr);
  EXPECT_DOUBLE_EQ(converter->lengthScale, 2.5);
  EXPECT_DOUBLE_EQ(converter->map->LengthScale(), 2.5);
  EXPECT_EQ(converter->textureFolder.Utf8(), "textures");
  EXPECT_DOUBLE_EQ(FindLightParam(converter->map, S("ALL"), S("DET"), S("RADIUS"))->defaultValue.GetFloat(), 12.5);
  // Building prints the banner, so an unchanged line count shows that nothing was built again.
  const size_t printed = Console().size();
  EXPECT_EQ(mapper.Get(1.0, S("other")), converter);
  EXPECT_EQ(Console().size(), printed);
}

// Every allocation of building the mapper and one light's tree failed in turn: each
// run ends, and whatever was registered stays usable (the sanitizer build checks
// that nothing leaks or dangles).
TEST_F(XmlTest, RunningOutOfMemoryAnywhereLeavesASoundMapper) {
  // One complete pass: build the mapper, read a light's two records into a tree and turn its
  // gradient node into a host gradient. The mapper or the node can be absent when an allocation
  // fails, so a null there ends the pass quietly and is no failure.
  const auto run = [] {
    std::unique_ptr<XmlMap> mapper(BuildXmlMapper(1.0));
    if (!mapper) return;
    TreeHarness<HostXmlTraits> light(mapper.get(), 1.0, "ALL");
    light.Add(light.records.Text("C4D_GEN_TYPE", "Spot"));
    light.Add(light.records.Number("C4D_DET_RADIUS", 3));
    light.Build();
    const ShaderDataContext data{mapper.get(), S("ALL"), &light.tree, nullptr};
    if (const ShaderNode* gradient = light.Node("LIGHTGRRGB")) {
      std::unique_ptr<HostGradient> built(HostGradientAlloc());
      BuildGradientData(data, *gradient, built.get());
    }
  };
  // A first pass without failures gives the number of allocations to step through.
  run();
  HostContainer statistics;
  HostGetMemoryStatistics(&statistics);
  const int64_t allocations = HostContainerGetInt64(&statistics, 3, 0);
  ASSERT_GT(allocations, 100);
  for (int32_t n = 1; n <= allocations; ++n) {
    HostTestClearConsole();
    HostTestFailAllocationAt(n);
    // The result is not examined: the check is that the pass returns with allocation n refused.
    run();
  }
  // 0 switches the failures off again, so they do not reach later tests.
  HostTestFailAllocationAt(0);
  EXPECT_GT(HostTestAllocationErrors(), 0);
}

}  // namespace
