// The compiled-in tables of the two oldest versions, 1_5 and 1_2, in a real parameter
// database: every count their tables state, 1_2 as exactly 1_5 with its listed
// differences and nothing else, the registration order where it is not the printed
// order, and the values whose spelling, kind or number is easy to get wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DefinitionCounts.h"
#include "DefinitionTablesFixture.h"

namespace {

using Lines = std::vector<std::string>;

// A version's registration calls in order, each child line qualified by its parent
// ("enum 135 | value ..."), without the line that names the label.
Lines QualifiedTrace(const char* label) {
  // The trace is text with one registration call per line, in call order. It therefore shows order
  // and duplicates that a finished map could hide.
  std::string text;
  EXPECT_TRUE(TraceDefinitions(label, &text)) << label;
  Lines lines;
  std::istringstream in(text);
  std::string parent;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 tests only the start of the line. The blank after each word matters:
    // without it "enummap" and "channelmap" would pass for an enumeration and a channel.
    const bool isParent = line.rfind("enum ", 0) == 0 || line.rfind("channel ", 0) == 0 ||
                          line.rfind("type ", 0) == 0 || line.rfind("set ", 0) == 0;
    // The label differs between any two versions, so this line would spoil every comparison.
    if (line.rfind("version ", 0) == 0) continue;
    if (isParent) parent = line;
    const bool isMap = line.find(' ') == std::string::npos;  // enummap, channelmap, ...
    // Child lines alone are ambiguous: a value "Normal" occurs in enumerations 101, 103, 154 and
    // 165. With the parent in front, each can be addressed by itself.
    lines.push_back(isParent || isMap ? line : parent + " | " + line);
  }
  return lines;
}

// Edits of a qualified trace that each expect their anchor to be there exactly once.
class TraceEdit {
 public:
  // The edits work on the object's own lines, so the caller's trace is not touched.
  explicit TraceEdit(Lines lines) : lines_(std::move(lines)) {}
  const Lines& lines() const { return lines_; }

  // The parent line that starts with `prefix`, with all its children; gone from the trace.
  Lines TakeBlock(const std::string& prefix) {
    const auto begin = FindOne(prefix);
    if (begin == lines_.end()) return {};
    // Children repeat the complete parent line, so the block is every following line that starts
    // with it plus the separator. The text is built from the line found, not from the possibly
    // shorter prefix.
    const std::string parent = *begin + " | ";
    auto end = begin + 1;
    while (end != lines_.end() && end->rfind(parent, 0) == 0) ++end;
    // The block is copied before the erase, which would invalidate both iterators.
    Lines block(begin, end);
    lines_.erase(begin, end);
    return block;
  }
  // Removes a single line; the children of a parent line would stay behind. If the anchor is
  // missing, FindOne reports it and the trace stays as it was.
  void Erase(const std::string& prefix) {
    const auto at = FindOne(prefix);
    if (at != lines_.end()) lines_.erase(at);
  }
  void Replace(const std::string& line, const std::string& by) {
    const auto at = FindOne(line);
    if (at == lines_.end()) return;
    // FindOne matches by prefix, so a stored line could be longer than the one given. This makes
    // sure the complete old line is as expected before it is overwritten.
    EXPECT_EQ(*at, line);
    *at = by;
  }
  // Before a parent line also means after the last child of the block in front of it. This is how
  // rows are appended to a channel: inserting before CHGRA extends CHILL.
  void InsertBefore(const std::string& prefix, const Lines& inserted) {
    const auto at = FindOne(prefix);
    if (at != lines_.end()) lines_.insert(at, inserted.begin(), inserted.end());
  }
  // The lines go directly behind the anchor. All uses here anchor on a child line; behind a parent
  // line they would land before its first child.
  void InsertAfter(const std::string& prefix, const Lines& inserted) {
    const auto at = FindOne(prefix);
    if (at != lines_.end()) lines_.insert(at + 1, inserted.begin(), inserted.end());
  }

 private:
  // A prefix without " | " names a parent line, one with it a child line.
  Lines::iterator FindOne(const std::string& prefix) {
    const bool child = prefix.find(" | ") != std::string::npos;
    const auto starts = [&](const std::string& l) {
      // Every child line also starts with its parent's text, so a parent prefix would match the
      // whole block. Lines with a separator are therefore excluded unless the prefix itself has
      // one.
      return l.rfind(prefix, 0) == 0 && (child || l.find(" | ") == std::string::npos);
    };
    const auto at = std::find_if(lines_.begin(), lines_.end(), starts);
    EXPECT_TRUE(at != lines_.end()) << "no line starts with " << prefix;
    if (at != lines_.end()) {
      // An ambiguous prefix fails the test but still returns the first match. Prefixes close the
      // quote to avoid this: "Plastic" with its closing quote doesn't match "Plastic2".
      EXPECT_TRUE(std::find_if(at + 1, lines_.end(), starts) == lines_.end()) << "two lines start with " << prefix;
    }
    return at;
  }
  Lines lines_;
};

class DefinitionTablesOldest : public DefinitionTablesTest {
 protected:
  // Parameter maps are keyed by upper-cased names, so a direct Find on them needs the name
  // converted first.
  static HostString Upper(const char* utf8) { return XmlText<T>::Upper(S(utf8)); }
};

TEST_F(DefinitionTablesOldest, EveryStatedCountOfBothVersionsHoldsInTheDatabase) {
  const auto map = Build(1.0);
  EXPECT_TRUE(HostTestConsole().empty()) << HostTestConsole().front();
  // Both versions have seven more keys than values, 489 against 482 and 374 against 367: the
  // second keys of names with a blank. The two -1 stand for the channel-preset map that neither
  // version has.
  EXPECT_EQ(CountDefinitions(*map, "1_5"), (DefinitionCountRow{"1_5", 60, 482, 55, 489, 14, 127, 85, 677, 99, 149,
                                                               507, -1, -1}));
  EXPECT_EQ(CountDefinitions(*map, "1_2"), (DefinitionCountRow{"1_2", 44, 367, 24, 374, 15, 144, 74, 530, 53, 114,
                                                               367, -1, -1}));

  // Rows per channel, in registration order.
  struct ChannelCounts {
    const char* label;
    std::vector<std::pair<const char*, int>> rows;
  };
  // The rows add up to the parameter totals above, 127 for 1_5 and 144 for 1_2. A change in one
  // channel has to be made in both places.
  const ChannelCounts channels[] = {
      {"1_5",
       {{"CHCOL", 10}, {"CHDIF", 8}, {"CHLUM", 6}, {"CHTRA", 17}, {"CHRFL", 6}, {"CHENV", 9}, {"CHFOG", 4},
        {"CHBUM", 4}, {"CHNOR", 8}, {"CHALP", 8}, {"CHGLO", 9}, {"CHDIS", 13}, {"CHILL", 14}, {"CHGRA", 11}}},
      {"1_2",
       {{"CHCOL", 6}, {"CHDIF", 8}, {"CHLUM", 6}, {"CHTRA", 17}, {"CHREF", 12}, {"CHENV", 9}, {"CHFOG", 4},
        {"CHBUM", 4}, {"CHNOR", 8}, {"CHALP", 8}, {"CHSPE", 11}, {"CHGLO", 9}, {"CHDIS", 13}, {"CHILL", 18},
        {"CHGRA", 11}}},
  };
  for (const ChannelCounts& version : channels) {
    std::vector<std::pair<const char*, int>> order;
    // Order is read from the compiled table, where a row that opens a channel is followed by its
    // parameters. The database is then asked for each channel by name.
    for (const ChannelRow& row : FindDefinitionTables(version.label)->channels) {
      if (row.opensChannel) order.emplace_back(row.name, 0);
    }
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(order.size(), version.rows.size()) << version.label;
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_STREQ(order[i].first, version.rows[i].first) << version.label;
      const auto* channel = map->FindChannel(S(version.label), S(version.rows[i].first));
      ASSERT_NE(channel, nullptr) << version.rows[i].first;
      EXPECT_EQ(channel->params.Count(), version.rows[i].second) << version.label << " " << version.rows[i].first;
    }
  }

  // Sets and values per shader type, and the kinds of the set values.
  struct SetCounts {
    const char* label;
    std::map<int32_t, std::pair<int, int>> perType;  // type id -> sets, values
    int floats, vectors, strings;
  };
  // Three sums tie this table to the counts above. For 1_5 the sets add up to 149, the values to
  // 507, and the kinds 369 + 74 + 64 also to 507. For 1_2 they give 114, 367 and 264 + 50 + 53 =
  // 367.
  const SetCounts sets[] = {
      {"1_5",
       {{1914, {2, 5}}, {1904, {6, 96}}, {1905, {17, 17}}, {1017, {32, 32}}, {1001, {50, 200}}, {1002, {9, 36}},
        {1004, {18, 36}}, {1005, {2, 4}}, {1006, {1, 3}}, {1007, {9, 63}}, {1008, {1, 1}}, {1052, {2, 14}}},
       369, 74, 64},
      {"1_2",
       {{1001, {50, 200}}, {1002, {9, 36}}, {1004, {18, 36}}, {1005, {2, 4}}, {1006, {1, 3}}, {1007, {9, 63}},
        {1008, {1, 1}}, {1017, {24, 24}}},
       264, 50, 53},
  };
  for (const SetCounts& version : sets) {
    std::map<int32_t, std::pair<int, int>> perType;
    std::map<int32_t, int> kinds;
    for (const auto& set : map->DefaultMaps().Find(XmlMap::LabelKey(version.label))->value.sets) {
      // Every registered set must be linked to its type, not merely hold the type's number.
      ASSERT_NE(set.value.shaderType, nullptr) << set.key.Utf8();
      // The first access to a type id creates a pair of zeros, so types need no setup, and a type
      // id that is not expected shows up as an additional entry.
      auto& counts = perType[set.value.shaderTypeId];
      ++counts.first;
      counts.second += set.value.values.Count();
      for (int32_t i = 0; i < set.value.values.Count(); ++i) ++kinds[T::TypeOf(set.value.values[i].value)];
    }
    EXPECT_EQ(perType, version.perType) << version.label;
    // The whole map is compared, so a single Int32 or nil among the set values adds a fourth kind
    // and fails.
    EXPECT_EQ(kinds, (std::map<int32_t, int>{{kXmlValueFloat, version.floats},
                                             {kXmlValueVector, version.vectors},
                                             {kXmlValueString, version.strings}}))
        << version.label;
  }

  // Angle defaults: scalar rows of code 7 and the three angles of ShProjector's Rotation.
  for (const auto& [label, scalars] : {std::pair{"1_5", 15}, std::pair{"1_2", 11}}) {
    int degrees = 0, vectors = 0;
    // The compiled rows are counted, not the database, because a registered angle is already a
    // plain Float in radians and can't be told from other reals.
    for (const ShaderRow& row : FindDefinitionTables(label)->shaders) {
      // The comparison adds 1 or 0.
      degrees += row.defaultValue.kind == DefValueKind::Degrees;
      vectors += row.defaultValue.kind == DefValueKind::VectorDegrees;
      if (row.defaultValue.kind == DefValueKind::Degrees) {
        EXPECT_EQ(row.code, 7) << row.name;
      }
    }
    EXPECT_EQ(degrees, scalars) << label;
    EXPECT_EQ(vectors, 1) << label;
  }
}

TEST_F(DefinitionTablesOldest, Version1_2IsVersion1_5WithExactlyItsListedDifferences) {
  // The test starts from the trace of 1_5, applies each listed difference as an edit, and compares
  // the result with the trace of 1_2. A difference that is not listed fails the last check, and a
  // listed one that no longer applies fails at its edit.
  TraceEdit v15(QualifiedTrace("1_5"));

  // Enumerations: 116 only in 1_2, seventeen only in 1_5, and three changed.
  v15.InsertBefore("enum 117", {"enum 116", "enum 116 | value \"VWL\" 0", "enum 116 | value \"VON\" 0",
                                "enum 116 | value \"LON\" 0"});
  for (int id : {117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 133, 160}) {
    // An empty block means that the enumeration was not found; the id in the message tells which.
    EXPECT_FALSE(v15.TakeBlock("enum " + std::to_string(id)).empty()) << id;
  }
  v15.Erase("enum 115 | value \"RGBXYZTangent\" 3");
  v15.Erase("enum 136 | value \"Simple\" 2003");
  for (const char* name : {"GlassHeavyFlint", "MoonstoneAlbite", "Opal", "Plastic2", "RubberNatural", "Salt",
                           "Topaz", "Wood"}) {
    // The closing quote and blank end the name, and the number and preset after it need not be
    // spelled out.
    v15.Erase(std::string("enum 135 | value \"") + name + "\" ");
  }
  v15.InsertAfter("enum 135 | value \"Glass\" ", {"enum 135 | value \"Gold\" 1109 preset \"PhysicalFresnelPresetEnumGold\""});
  v15.InsertAfter("enum 135 | value \"Sapphire\" ",
                  {"enum 135 | value \"Silver\" 1117 preset \"PhysicalFresnelPresetEnumSilver\""});
  // Only the preset changes: number 1124 selects the PlasticPET set in 1_5 and the Plastic set in
  // 1_2.
  v15.Replace("enum 135 | value \"Plastic\" 1124 preset \"PhysicalFresnelPresetEnumPlasticPET\"",
              "enum 135 | value \"Plastic\" 1124 preset \"PhysicalFresnelPresetEnumPlastic\"");

  // Channels: CHREF in CHRFL's place, CHSPE after CHALP, the diffuse model moved from
  // CHCOL to CHILL.
  const std::string ref = "channel 3 \"CHREF\" none";
  // CHREF goes in while CHRFL is still there to mark the place; CHRFL is removed afterwards.
  v15.InsertBefore("channel 3 \"CHRFL\"", {ref,
                                           ref + " | param \"State\" 2004 1 int 0",
                                           ref + " | param \"Color\" 2500 12 vector 1 1 1",
                                           ref + " | param \"Brightness\" 2501 5 float 1",
                                           ref + " | param \"Additive\" 8022 1 int 0",
                                           ref + " | param \"UseBump\" 8110 1 int 1",
                                           ref + " | param \"Texture\" 8004 1012 none",
                                           ref + " | param \"MixMode\" 2503 101 string \"Normal\"",
                                           ref + " | param \"MixStrength\" 2502 5 float 1",
                                           ref + " | param \"Blurriness\" 8021 5 float 0",
                                           ref + " | param \"MinSamples\" 1132 2 int 5",
                                           ref + " | param \"MaxSamples\" 1133 2 int 128",
                                           ref + " | param \"Accuracy\" 1131 5 float 0.5"});
  // Seven lines are the channel itself and its six parameters, as in the row counts above.
  EXPECT_EQ(v15.TakeBlock("channel 3 \"CHRFL\"").size(), 7u);
  const std::string spe = "channel 8 \"CHSPE\" none";
  // CHGLO follows CHALP, so inserting before it places the new channel directly after CHALP's
  // rows. The trace writes reals with 17 digits, hence 0.20000000000000001 for a height of 0.2.
  v15.InsertBefore("channel 10 \"CHGLO\"", {spe,
                                            spe + " | param \"State\" 2009 1 int 1",
                                            spe + " | param \"Color\" 3100 12 vector 1 1 1",
                                            spe + " | param \"Brightness\" 3101 5 float 1",
                                            spe + " | param \"Texture\" 8008 1012 none",
                                            spe + " | param \"MixMode\" 3103 101 string \"Normal\"",
                                            spe + " | param \"MixStrength\" 3102 5 float 1",
                                            spe + " | param \"Mode\" 1018 114 string \"Plastic\"",
                                            spe + " | param \"Width\" 1016 5 float 0.5",
                                            spe + " | param \"Height\" 1017 5 float 0.20000000000000001",
                                            spe + " | param \"Falloff\" 1137 5 float 0",
                                            spe + " | param \"InnerWidth\" 1139 5 float 0"});
  const std::string col = "channel 0 \"CHCOL\" none | ";
  // The model row is not simply moved: 1_5 has id 2110 with enumeration 117, and 1_2 has id 1134
  // with enumeration 105, so one text is erased and another inserted.
  v15.Erase(col + "param \"Model\" 2110 117 string \"Lambertian\"");
  // These three rows are the same in both versions apart from their channel, so one text serves
  // for erasing and inserting. CHCOL drops from ten rows to six and CHILL grows from fourteen to
  // eighteen.
  const std::string diffuse[] = {"param \"DiffuseFalloff\" 1136 5 float 0", "param \"DiffuseLevel\" 1138 5 float 1",
                                 "param \"Roughness\" 1135 5 float 0.5"};
  for (const std::string& row : diffuse) v15.Erase(col + row);
  const std::string ill = "channel 14 \"CHILL\" none | ";
  v15.InsertBefore("channel 21 \"CHGRA\"", {ill + "param \"Model\" 1134 105 string \"Blinn\"", ill + diffuse[0],
                                            ill + diffuse[1], ill + diffuse[2]});

  // Types: eleven only in 1_5, with 143 rows, 44 of them without default.
  int rows = 0, withoutDefault = 0;
  for (const char* type : {"RLColor", "RLMask", "RLAniso", "RLCloth", "RLFresnel", "RLSampling", "RefLayer",
                           "SplineKnotF", "SplineStructF", "GradCurves", "BrDisMode"}) {
    const Lines block = v15.TakeBlock(std::string("type \"") + type + "\" ");
    // The block's first line is the type itself and is not counted as a row.
    rows += static_cast<int>(block.size()) - 1;
    // A row without default ends in the word none. The length test keeps the start position of the
    // comparison from going below zero.
    withoutDefault += static_cast<int>(std::count_if(block.begin() + 1, block.end(), [](const std::string& l) {
      return l.size() > 5 && l.compare(l.size() - 5, 5, " none") == 0;
    }));
  }
  // Together with the four single rows erased next, this accounts for the totals: 677 - 143 - 4 =
  // 530 parameters, and 99 - 44 - 2 = 53 without default, as two of those four rows have none.
  EXPECT_EQ(rows, 143);
  EXPECT_EQ(withoutDefault, 44);
  v15.Erase("type \"ShTiles\" 1033 1012 1011102 | param \"Seed\" 1017 2 int 665");
  v15.Erase("type \"ShCloud\" 1035 1012 5802 | param \"COMMOD\" 1006 1 int 0");
  v15.Erase("type \"ShFilter\" 1055 1012 1011128 | param \"GradCurves\" 0 1054 none");
  v15.Erase("type \"ShBrick\" 1067 1012 5804 | param \"DisplMode\" 0 1066 none");
  const std::string normal = "type \"ShNormal\" 1041 1012 1026588 | param ";
  // Only the type code changes, from 5 to 3; id and default stay. The same holds for the next two
  // edits.
  v15.Replace(normal + "\"Strength\" 10002 5 float 0.5", normal + "\"Strength\" 10002 3 float 0.5");
  v15.Replace(normal + "\"Delta\" 10005 5 float 1", normal + "\"Delta\" 10005 3 float 1");
  const std::string poster = "type \"ShPoster\" 1057 1012 1011111 | param ";
  v15.Replace(poster + "\"Filter\" 1003 5 float 0.10000000000000001", poster + "\"Filter\" 1003 3 float 0.10000000000000001");

  // Default sets: those of the four types 1_2 lacks and eight Fresnel-shader presets
  // are gone; the Plastic preset takes PlasticPET's value and its place in the
  // alphabet.
  int droppedSets = 0;
  for (const char* type : {" 1914", " 1904", " 1905", " 1052"}) {
    // Taking a block erases lines and invalidates iterators, so the search starts again from the
    // top after each one, until no set of the type is left.
    for (;;) {
      const Lines& lines = v15.lines();
      // A set line ends with its type id. Lines with a separator are values and are passed over;
      // their set takes them along.
      const auto set = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind("set ", 0) == 0 && l.find(" | ") == std::string::npos && l.size() > 5 &&
               l.compare(l.size() - 5, 5, type) == 0;
      });
      if (set == lines.end()) break;
      v15.TakeBlock(*set);
      ++droppedSets;
    }
  }
  for (const char* name : {"PlasticPET", "GlassHeavyFlint", "MoonstoneAlbite", "Opal", "RubberNatural", "Salt",
                           "Topaz", "Wood"}) {
    // Each of these sets has exactly one value, so its block is two lines.
    EXPECT_EQ(v15.TakeBlock(std::string("set \"PhysicalFresnelPresetEnum") + name + "\" ").size(), 2u) << name;
    ++droppedSets;
  }
  // The four types had 2 + 6 + 17 + 2 = 27 sets and eight presets follow, which leaves 149 - 35 =
  // 114 sets.
  EXPECT_EQ(droppedSets, 35);
  Lines plastic = v15.TakeBlock("set \"PhysicalFresnelPresetEnumPlastic\" ");
  // The next lines index the second element, so a block of another size must stop the test.
  ASSERT_EQ(plastic.size(), 2u);
  // Checks the old value before it is replaced, so a changed 1_5 table is noticed here and not
  // covered up by the edit.
  EXPECT_EQ(plastic[1], "set \"PhysicalFresnelPresetEnumPlastic\" 1017 | default \"IOR\" float 1.46");
  plastic[1] = "set \"PhysicalFresnelPresetEnumPlastic\" 1017 | default \"IOR\" float 1.575";
  // The set was taken out above and goes back in with its new value at another place, since order
  // counts in the final comparison.
  v15.InsertBefore("set \"PhysicalFresnelPresetEnumPlexiglass\" ", plastic);

  // The text is empty when both traces agree line by line; otherwise it appears in the failure
  // message.
  EXPECT_EQ(FirstDifference(v15.lines(), QualifiedTrace("1_2")), "");
}

TEST_F(DefinitionTablesOldest, TheTraceShowsOneCallPerRecordAndNoChannelPresetMap) {
  struct Case {
    const char* label;
    size_t lines;  // version, four maps, then one line per record
  };
  // The sums are 2106 lines for 1_5 and 1660 for 1_2. Second keys and the index by id add nothing,
  // because one call registers a value or a type under both of its keys.
  for (const Case& c : {Case{"1_5", 5 + 60 + 482 + 14 + 127 + 85 + 677 + 149 + 507},
                        Case{"1_2", 5 + 44 + 367 + 15 + 144 + 74 + 530 + 114 + 367}}) {
    const Lines lines = QualifiedTrace(c.label);
    // QualifiedTrace drops the version line, so one is added back.
    EXPECT_EQ(lines.size() + 1, c.lines) << c.label;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "defaultmap"), 1) << c.label;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "defaultchannelmap"), 0) << c.label;
    // Whole lines are compared, so this also fixes how a channel is written with its plug-in id
    // and how without one.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "channel 21 \"CHGRA\" 1028461"), 1) << c.label;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "channel 0 \"CHCOL\" none"), 1) << c.label;
  }
}

TEST_F(DefinitionTablesOldest, TypesAndSetsRegisterInBuilderOrderNotInTheirGroupedTables) {
  // Types: the reflectance structures first, then the runs of the type list.
  std::vector<int32_t> expectedIds;
  // Both ends are included: the five runs give 6 + 1 + 41 + 28 + 9 = 85 ids, the number of types
  // in 1_5.
  const auto run = [&](int32_t from, int32_t to) {
    for (int32_t id = from; id <= to; ++id) expectedIds.push_back(id);
  };
  run(1901, 1906), run(1914, 1914), run(1001, 1041), run(1051, 1078), run(2001, 2009);
  std::vector<int32_t> ids;
  for (const ShaderRow& row : FindDefinitionTables("1_5")->shaders) {
    if (row.opensType) ids.push_back(row.typeId);
  }
  EXPECT_EQ(ids, expectedIds);

  // Sets: the first of each group at its place; the generic knots, the fog spline and
  // the plain spline knots come before the gradients that the grouped list puts first.
  std::vector<std::string> sets;
  for (const DefaultRow& row : FindDefinitionTables("1_5")->defaults) {
    EXPECT_NE(row.kind, DefaultRowKind::ChannelSet);
    // Value rows follow the set row they belong to and are skipped. A position in this list is
    // therefore the place of a set among the sets.
    if (row.kind == DefaultRowKind::ShaderSet) sets.push_back(row.name);
  }
  // Has to stop the test on a mismatch, because the places below go up to index 148.
  ASSERT_EQ(sets.size(), 149u);
  // Indices count from zero and mark the ends of runs. From 43 to 74 there are 32 places, as many
  // as type 1017 has sets, and from 7 to 23 there are 17, as many as type 1905 has. A set added in
  // the middle shifts all places after it.
  const std::pair<size_t, const char*> places[] = {
      {0, "SpecularRefLayer"},   {1, "BlueGabardineSuitsRLCloth"},
      {7, "AsphaltRLFresnel"},   {23, "WhiskeyRLFresnel"},
      {24, "ReflectionRefLayer"}, {25, "GrasGKRGB1"},
      {27, "GrassGRRGB"},        {28, "GKRGBBL"},
      {32, "GKGS2"},             {33, "SK1"},
      {42, "FogDistr"},          {43, "PhysicalFresnelPresetEnumAsphalt"},
      {74, "PhysicalFresnelPresetEnumWood"}, {75, "RustRGBBlue"},
      {111, "ColorizerGRRGB"},   {112, "SKF1"},
      {113, "SKF2"},             {114, "BCol1GKRGB"},
      {130, "BrickDirtRGBA"},    {148, "Cel1GRGS"},
  };
  for (const auto& [index, name] : places) EXPECT_EQ(sets[index], name) << index;
}

TEST_F(DefinitionTablesOldest, EnumerationsResolveNumbersAndPresetsPerVersion) {
  const auto map = Build(1.0);
  struct Case {
    const char* label;
    int32_t id;
    const char* name;
    int32_t number;  // -1: no such value
    const char* preset;
  };
  // The knot rows mark the limits of lookup: case is ignored, and a name with one blank is also
  // found without it, but a doubled or trailing blank is not forgiven. "Linear" is a value of its
  // own with number 4. Milk and Normal show that equal names are kept apart by enumeration id, and
  // Gold and Plastic that they are kept apart by version.
  const Case cases[] = {
      {"1_5", 102, "Linear Knot", 3, ""},
      {"1_5", 102, "linear knot", 3, ""},
      {"1_5", 102, "LINEARKNOT", 3, ""},
      {"1_5", 102, "Linear", 4, ""},
      {"1_5", 102, "Linear  Knot", -1, ""},
      {"1_5", 102, "LinearKnot ", -1, ""},
      {"1_5", 144, "milk(skim)", 6, ""},
      {"1_5", 144, "Milk", -1, ""},
      {"1_5", 130, "Milk", 8, "MilkRLFresnel"},
      {"1_5", 135, "Milk", 1112, "PhysicalFresnelPresetEnumMilk"},
      {"1_5", 101, "Normal", 0, ""},
      {"1_5", 103, "Normal", 1, ""},
      {"1_5", 154, "Normal", 2001, ""},
      {"1_5", 165, "Normal", 2, ""},
      {"1_5", 107, "None", 99, ""},
      {"1_5", 122, "None", 2, ""},
      {"1_5", 156, "None", 2010, ""},
      {"1_5", 103, "HardLight", 5, ""},
      {"1_5", 154, "HardLight", 2004, ""},
      {"1_5", 118, "SpecularBlinnLegacy", 1, "SpecularRefLayer"},
      {"1_5", 118, "SpecularPhongLegacy", 10, "SpecularRefLayer"},
      {"1_5", 118, "ReflectionLegacy", 0, ""},
      {"1_5", 126, "GreenTwillSturdyFabr", 3, "GreenTwillSturdyFabrRLCloth"},
      {"1_5", 135, "Plastic", 1124, "PhysicalFresnelPresetEnumPlasticPET"},
      {"1_5", 135, "Plastic2", 1131, "PhysicalFresnelPresetEnumPlastic"},
      {"1_5", 135, "Gold", -1, ""},
      {"1_5", 169, "Clamp", 1, ""},
      {"1_2", 102, "LinearKnot", 3, ""},
      {"1_2", 116, "VWL", 0, ""},
      {"1_2", 116, "VON", 0, ""},
      {"1_2", 116, "lon", 0, ""},
      {"1_2", 135, "Gold", 1109, "PhysicalFresnelPresetEnumGold"},
      {"1_2", 135, "Silver", 1117, "PhysicalFresnelPresetEnumSilver"},
      {"1_2", 135, "Plastic", 1124, "PhysicalFresnelPresetEnumPlastic"},
      {"1_2", 135, "GlassHeavyFlint", -1, ""},
      {"1_2", 135, "Plastic2", -1, ""},
      {"1_2", 115, "RGBXYZTangent", -1, ""},
      {"1_2", 136, "Simple", -1, ""},
      {"1_2", 105, "Blinn", 1, ""},
  };
  for (const Case& c : cases) {
    const EnumValue* v = map->FindEnumValue(S(c.label), c.id, S(c.name));
    // A number below zero marks a name that must not resolve, and the rest of the loop would read
    // the null pointer.
    if (c.number < 0) {
      EXPECT_EQ(v, nullptr) << c.label << " " << c.id << " " << c.name;
      continue;
    }
    ASSERT_NE(v, nullptr) << c.label << " " << c.id << " " << c.name;
    EXPECT_EQ(v->value, c.number) << c.label << " " << c.name;
    EXPECT_EQ(T::TypeOf(v->preset) == kXmlValueNil ? "" : v->preset.GetString().Utf8(), c.preset) << c.name;
  }
  // Ids that a version leaves out are no enumerations of it.
  const auto* v15 = map->EnumMaps().Find(XmlMap::LabelKey("1_5"));
  // In this test v12 means version 1_2, not 1_12.
  const auto* v12 = map->EnumMaps().Find(XmlMap::LabelKey("1_2"));
  for (int32_t id : {116, 132, 146, 152}) EXPECT_EQ(v15->value.Find(id), nullptr) << id;
  for (int32_t id : {117, 118, 133, 146, 152, 160}) EXPECT_EQ(v12->value.Find(id), nullptr) << id;
  EXPECT_NE(v15->value.Find(160), nullptr);
}

// One stored default or set value, with a length scale of 2.
TEST_F(DefinitionTablesOldest, StoredValuesKeepKindSpellingAndScaleOnlyLengths) {
  // A scale other than 1 is needed here: with 1 a scaled length and an unscaled real would look
  // alike.
  const auto map = Build(2.0);
  enum class In { Channel, Type, Set };
  struct Case {
    const char* label;
    In in;
    const char* owner;
    const char* param;
    // The type code decides whether a value is a length, an angle, an enumeration name or a plain
    // number, so it is checked together with the value.
    int32_t code;
    int32_t kind;
    double x, y, z;      // Float: x; Vector: x, y, z; Int32: x
    const char* text;    // String
  };
  constexpr double kPi = 3.141592653589793;
  // Scaling goes by the code and not by the name. CHILL's Radius has code 4 and is doubled to 0.2,
  // while CHGLO's Radius has code 3 and stays 10. In the same way PosX is scaled in SK2 but not in
  // SKF2.
  const Case cases[] = {
      // Lengths (code 4, 11) are scaled, other reals are not.
      {"1_5", In::Channel, "CHFOG", "Distance", 4, kXmlValueFloat, 20.0, 0, 0, nullptr},
      {"1_5", In::Channel, "CHTRA", "AbsorptionDistance", 4, kXmlValueFloat, 2.0, 0, 0, nullptr},
      {"1_5", In::Channel, "CHILL", "Radius", 4, kXmlValueFloat, 0.2, 0, 0, nullptr},
      {"1_5", In::Channel, "CHGLO", "Radius", 3, kXmlValueFloat, 10.0, 0, 0, nullptr},
      {"1_5", In::Channel, "CHGRA", "Width", 4, kXmlValueFloat, 0.04, 0, 0, nullptr},
      {"1_5", In::Type, "RLSampling", "Distance", 4, kXmlValueFloat, 2.0, 0, 0, nullptr},
      {"1_5", In::Type, "ShGradient", "Start", 11, kXmlValueVector, -2.0, 0, 0, nullptr},
      {"1_5", In::Type, "SplineKnotF", "PosX", 3, kXmlValueFloat, 0.0, 0, 0, nullptr},
      {"1_5", In::Set, "SK2", "PosX", 4, kXmlValueFloat, 25.0, 0, 0, nullptr},
      {"1_5", In::Set, "SK9", "PosX", 4, kXmlValueFloat, 200.0, 0, 0, nullptr},
      {"1_5", In::Set, "SK2", "PosY", 3, kXmlValueFloat, 0.076, 0, 0, nullptr},
      {"1_5", In::Set, "SKF2", "PosX", 3, kXmlValueFloat, 1.0, 0, 0, nullptr},
      {"1_2", In::Type, "ShGradient", "Radius", 4, kXmlValueFloat, 2.0, 0, 0, nullptr},
      {"1_2", In::Set, "SK9", "PosX", 4, kXmlValueFloat, 200.0, 0, 0, nullptr},
      // Angles are radians, the multiplication first; rad(0) is the Float 0.
      {"1_5", In::Type, "ShGalaxy", "Angle", 7, kXmlValueFloat, 6.283185307179586, 0, 0, nullptr},
      {"1_5", In::Type, "ShVenus", "Rotation", 7, kXmlValueFloat, 0.5235987755982988, 0, 0, nullptr},
      {"1_5", In::Type, "RLAniso", "MaxAngle", 7, kXmlValueFloat, 1.5707963267948966, 0, 0, nullptr},
      {"1_2", In::Type, "ShHatch", "CrossRotation", 7, kXmlValueFloat, 90.0 * kPi / 180.0, 0, 0, nullptr},
      {"1_5", In::Type, "ShFilter", "HUE", 7, kXmlValueFloat, 0.0, 0, 0, nullptr},
      {"1_5", In::Type, "ShProjector", "Rotation", 9, kXmlValueVector, 0.0, 0.0, 0.0, nullptr},
      // Texts are upper-cased, the empty file name stays an empty String.
      {"1_5", In::Type, "RLColor", "MixMode", 101, kXmlValueString, 0, 0, 0, "NORMAL"},
      {"1_5", In::Type, "ShGradient", "Type", 110, kXmlValueString, 0, 0, 0, "2D_U"},
      {"1_5", In::Channel, "CHRFL", "RefLayer2", 1914, kXmlValueString, 0, 0, 0, "REFLECTIONREFLAYER"},
      {"1_2", In::Type, "ShImage", "File", 13, kXmlValueString, 0, 0, 0, ""},
      {"1_2", In::Set, "MetalGRGB", "Interpol", 102, kXmlValueString, 0, 0, 0, "LINEAR KNOT"},
      {"1_2", In::Set, "GrassGRRGB", "Knots", 1001, kXmlValueString, 0, 0, 0, "GRASGKRGB1,GRASGKRGB2"},
      {"1_2", In::Channel, "CHILL", "Model", 105, kXmlValueString, 0, 0, 0, "BLINN"},
      // Whole numbers keep their kind: Int32 for switches and counts, Float for reals.
      {"1_5", In::Channel, "CHTRA", "MaxSamples", 2, kXmlValueInt32, 128, 0, 0, nullptr},
      {"1_5", In::Channel, "CHCOL", "Brightness", 5, kXmlValueFloat, 1.0, 0, 0, nullptr},
      {"1_5", In::Channel, "CHGRA", "State", 1, kXmlValueInt32, 0, 0, 0, nullptr},
      // Data that looks odd and is kept as the version has it.
      {"1_5", In::Set, "SBlueGKRGB", "Bias", 5, kXmlValueFloat, 1.0, 0, 0, nullptr},
      {"1_5", In::Set, "SBlueGKRGB", "Position", 5, kXmlValueFloat, 0.27, 0, 0, nullptr},
      {"1_5", In::Set, "BCol8GKRGB", "Position", 5, kXmlValueFloat, 0.33, 0, 0, nullptr},
      {"1_5", In::Set, "Cel3GKGS", "Color", 6, kXmlValueFloat, 1.0, 0, 0, nullptr},
      {"1_5", In::Set, "GlassRLFresnel", "IOR", 3, kXmlValueFloat, 1.51714, 0, 0, nullptr},
      {"1_5", In::Set, "PhysicalFresnelPresetEnumJade", "IOR", 3, kXmlValueFloat, 1.667, 0, 0, nullptr},
      {"1_5", In::Set, "PhysicalFresnelPresetEnumPlastic", "IOR", 3, kXmlValueFloat, 1.46, 0, 0, nullptr},
      {"1_2", In::Set, "PhysicalFresnelPresetEnumPlastic", "IOR", 3, kXmlValueFloat, 1.575, 0, 0, nullptr},
      {"1_2", In::Set, "PhysicalFresnelPresetEnumGold", "IOR", 3, kXmlValueFloat, 1.166, 0, 0, nullptr},
      {"1_2", In::Type, "ShNormal", "Strength", 3, kXmlValueFloat, 0.5, 0, 0, nullptr},
      {"1_5", In::Type, "ShNormal", "Strength", 5, kXmlValueFloat, 0.5, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    // Adds version, owner and parameter to every failure message in this round, as the checks
    // below name none of them.
    SCOPED_TRACE(std::string(c.label) + " " + c.owner + " " + c.param);
    int32_t code = 0;
    // Stays null when the owner or the parameter is missing. All three branches end in the same
    // check below instead of reporting separately.
    const HostValue* value = nullptr;
    if (c.in == In::Channel) {
      const auto* channel = map->FindChannel(S(c.label), S(c.owner));
      const auto* p = channel ? channel->params.Find(Upper(c.param)) : nullptr;
      // Both assignments hang on the if, joined by the comma; code and value come from the same
      // record.
      if (p) code = p->value.typeCode, value = &p->value.defaultValue;
    } else if (c.in == In::Type) {
      const ShaderType* type = map->FindShaderTypeByName(S(c.label), S(c.owner));
      const auto* p = type ? type->params.Find(Upper(c.param)) : nullptr;
      if (p) code = p->value.typeCode, value = &p->value.defaultValue;
    } else if (const DefaultValues* set = map->FindDefaultValues(S(c.label), S(c.owner))) {
      // The values of a set are a list in table order without a lookup by name, so it is searched
      // from front to back.
      for (int32_t i = 0; i < set->values.Count(); ++i) {
        if (set->values[i].name.Utf8() == Upper(c.param).Utf8()) {
          code = set->values[i].typeCode, value = &set->values[i].value;
        }
      }
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(code, c.code);
    // Stops on a wrong kind, because the getters below each read one kind only.
    ASSERT_EQ(T::TypeOf(*value), c.kind);
    if (c.kind == kXmlValueFloat) {
      // Exact on purpose: these numbers must arrive without any rounding beyond the stated
      // conversion.
      EXPECT_EQ(value->GetFloat(), c.x);
    } else if (c.kind == kXmlValueInt32) {
      // The table keeps whole numbers in a double, which holds every int32_t exactly.
      EXPECT_EQ(value->GetInt(), static_cast<int32_t>(c.x));
    } else if (c.kind == kXmlValueString) {
      EXPECT_EQ(value->GetString().Utf8(), c.text);
    } else {
      const XmlTriple v = T::GetVector(*value);
      EXPECT_EQ(v.x, c.x);
      EXPECT_EQ(v.y, c.y);
      EXPECT_EQ(v.z, c.z);
    }
  }
  EXPECT_TRUE(HostTestConsole().empty());
}

// Every name that a default, a set value or a preset gives resolves within its own
// version: enumeration values in the enumeration of the parameter's code, set names to
// sets of the type the code names, presets to sets of the type whose parameter uses the
// enumeration.
TEST_F(DefinitionTablesOldest, EveryReferenceResolvesWithinItsOwnVersion) {
  const auto map = Build(1.0);
  struct Case {
    const char* label;
    int enumRows, shaderRows, shaderRowsWithDefault;  // of the shader and structure table
  };
  // The numbers cover the parameters of types only; channel parameters are resolved further down
  // but not counted. They show that the checks really met rows to resolve.
  for (const Case& c : {Case{"1_5", 60, 122, 23}, Case{"1_2", 41, 76, 23}}) {
    SCOPED_TRACE(c.label);
    const HostString label = S(c.label);
    // Checks one value of a parameter with the given code; false for a code that names nothing.
    const auto resolves = [&](int32_t code, const HostValue& value, const std::string& where) {
      // Nil and numbers come through here. That is fine for most codes, but a parameter that takes
      // an enumeration must name a value, so for it even a missing default is an error.
      if (T::TypeOf(value) != kXmlValueString) {
        EXPECT_FALSE(IsEnumTypeCode(code)) << where << " has no enumeration value";
        return;
      }
      const std::string text = value.GetString().Utf8();
      if (IsEnumTypeCode(code)) {
        EXPECT_NE(map->FindEnumValue(label, code, S(text.c_str())), nullptr) << where << " " << text;
      } else if (IsShaderTypeCode(code)) {
        // One parameter may name several sets, separated by commas: "GRASGKRGB1,GRASGKRGB2" is
        // looked up as two names. An empty text gives no names and passes.
        std::istringstream names(text);
        for (std::string name; std::getline(names, name, ',');) {
          const DefaultValues* set = map->FindDefaultValues(label, S(name.c_str()));
          // Inside the lambda this leaves only the lambda, so the remaining rows are still
          // checked.
          ASSERT_NE(set, nullptr) << where << " " << name;
          // For these parameters the type code is itself the id of the type, so a code of 1001
          // accepts only sets of type 1001.
          EXPECT_EQ(set->shaderTypeId, code) << where << " " << name;
        }
      }
    };
    int enumRows = 0, shaderRows = 0, shaderRowsWithDefault = 0;
    for (const auto& type : map->ShaderMapsStr().Find(XmlMap::LabelKey(c.label))->value) {
      for (const auto& p : type.value->params) {
        enumRows += IsEnumTypeCode(p.value.typeCode);
        shaderRows += IsShaderTypeCode(p.value.typeCode);
        // Most of these rows have no default: 23 of 122 in 1_5 and 23 of 76 in 1_2 do.
        shaderRowsWithDefault += IsShaderTypeCode(p.value.typeCode) && T::TypeOf(p.value.defaultValue) != kXmlValueNil;
        resolves(p.value.typeCode, p.value.defaultValue, type.key.Utf8() + "." + p.key.Utf8());
      }
    }
    EXPECT_EQ(enumRows, c.enumRows);
    EXPECT_EQ(shaderRows, c.shaderRows);
    EXPECT_EQ(shaderRowsWithDefault, c.shaderRowsWithDefault);
    for (const auto& channel : map->ChannelMaps().Find(XmlMap::LabelKey(c.label))->value) {
      for (const auto& p : channel.value.params) {
        resolves(p.value.typeCode, p.value.defaultValue, channel.key.Utf8() + "." + p.key.Utf8());
      }
    }
    for (const auto& set : map->DefaultMaps().Find(XmlMap::LabelKey(c.label))->value.sets) {
      for (int32_t i = 0; i < set.value.values.Count(); ++i) {
        const DefaultParam& value = set.value.values[i];
        resolves(value.typeCode, value.value, set.key.Utf8() + "." + value.name.Utf8());
      }
    }
    for (const auto& enumeration : map->EnumMaps().Find(XmlMap::LabelKey(c.label))->value) {
      for (const auto& value : enumeration.value) {
        if (T::TypeOf(value.value.preset) == kXmlValueNil) continue;
        // The preset is looked up under the same label, so a set that exists only in another
        // version does not count.
        const DefaultValues* set = map->FindDefaultValues(label, value.value.preset.GetString());
        ASSERT_NE(set, nullptr) << value.key.Utf8();
        const auto& params = set->shaderType->params;
        // A preset makes sense only if its set belongs to a type that offers the enumeration.
        // Value "Plastic" of enumeration 135, for example, selects a set of type 1017, so that
        // type needs a parameter with code 135.
        EXPECT_TRUE(std::any_of(params.begin(), params.end(), [&](const auto& p) {
          return p.value.typeCode == enumeration.key;
        })) << value.key.Utf8() << " selects a set of a type that does not use enumeration " << enumeration.key;
      }
    }
  }
  EXPECT_TRUE(HostTestConsole().empty()) << HostTestConsole().front();
}

TEST_F(DefinitionTablesOldest, EachVersionFindsOnlyItsOwnChannelsTypesAndSets) {
  const auto map = Build(1.0);
  HostTestClearConsole();
  struct Case {
    const char* name;
    // The second flag is for version 1_2.
    bool in15, in12;
  };
  const Case channels[] = {{"CHRFL", true, false}, {"CHREF", false, true}, {"CHSPE", false, true}, {"chcol", true, true}};
  const Case types[] = {{"RefLayer", true, false}, {"SplineKnotF", true, false}, {"BrDisMode", true, false},
                        {"shcolor", true, true}};
  const Case sets[] = {{"SKF1", true, false},
                       {"GlassRLFresnel", true, false},
                       {"SpecularRefLayer", true, false},
                       {"ReflectionRefLayer", true, false},
                       {"PhysicalFresnelPresetEnumPlasticPET", true, false},
                       {"PhysicalFresnelPresetEnumSilver", true, true},
                       {"grassgrrgb", true, true},
                       {"FogDistr", true, true}};
  for (const Case& c : channels) {
    // Channel names are upper-cased before the lookup here, while types and sets below are looked
    // up in their written spelling, such as "shcolor" and "grassgrrgb".
    EXPECT_EQ(map->FindChannel(S("1_5"), XmlText<T>::Upper(S(c.name))) != nullptr, c.in15) << c.name;
    EXPECT_EQ(map->FindChannel(S("1_2"), XmlText<T>::Upper(S(c.name))) != nullptr, c.in12) << c.name;
  }
  for (const Case& c : types) {
    EXPECT_EQ(map->FindShaderTypeByName(S("1_5"), S(c.name)) != nullptr, c.in15) << c.name;
    EXPECT_EQ(map->FindShaderTypeByName(S("1_2"), S(c.name)) != nullptr, c.in12) << c.name;
  }
  for (const Case& c : sets) {
    EXPECT_EQ(map->FindDefaultValues(S("1_5"), S(c.name)) != nullptr, c.in15) << c.name;
    EXPECT_EQ(map->FindDefaultValues(S("1_2"), S(c.name)) != nullptr, c.in12) << c.name;
  }
  // These ids lie at the edges of the two gaps in the type list, 1042 to 1050 and 1907 to 1913.
  for (int32_t id : {1042, 1050, 1907, 1913}) EXPECT_EQ(map->FindShaderTypeById(S("1_5"), id), nullptr) << id;
  EXPECT_EQ(map->FindShaderTypeById(S("1_5"), 1015)->c4dShaderId, 5832);
  // "LowClip " of the clamp and clip effects keeps its blank; the noise shader's has none.
  for (const char* label : {"1_5", "1_2"}) {
    for (const char* effect : {"EfClamp", "EfClip"}) {
      const ShaderType* type = map->FindShaderTypeByName(S(label), S(effect));
      EXPECT_NE(type->params.Find(Upper("LowClip ")), nullptr) << label << effect;
      // The name without the blank must not be found, which would happen if names were trimmed on
      // registration.
      EXPECT_EQ(type->params.Find(Upper("LowClip")), nullptr) << label << effect;
    }
    // The same name without a blank does exist in another type, so the blank belongs to the two
    // effects and can't be dropped or added for all.
    EXPECT_NE(map->FindShaderTypeByName(S(label), S("ShNoise"))->params.Find(Upper("LowClip")), nullptr) << label;
    // Only the grass channel passes a plug-in id.
    EXPECT_EQ(map->FindChannel(S(label), S("CHGRA"))->pluginId, 1028461) << label;
    EXPECT_EQ(map->FindChannel(S(label), S("CHGRA"))->channelNumber, 21) << label;
    EXPECT_EQ(map->FindChannel(S(label), S("CHDIS"))->pluginId, 0) << label;
    // The set exists in version 1_12, but these two versions have no channel-preset map; the
    // lookup then returns null.
    EXPECT_EQ(map->FindChannelDefaultValues(S(label), S("GlassTransparencyChannel")), nullptr) << label;
  }
}

}  // namespace
