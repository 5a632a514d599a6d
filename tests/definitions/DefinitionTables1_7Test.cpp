// The compiled-in tables of versions 1_7 and 1_6 in a real parameter database: every
// stated count, the differences of 1_7 from 1_6 and nothing besides, the merge order
// that the split reflectance layer relies on, the order of the default-set runs, and
// the values whose kind, spelling or place is easy to get wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DefinitionCounts.h"
#include "DefinitionDump.h"
#include "DefinitionTablesFixture.h"

namespace {

using Lines = std::vector<std::string>;

// Loops over this pair state that an expectation holds in both versions; the label is streamed
// into the failure message so that the version at fault can be told.
constexpr const char* kBothLabels[] = {"1_6", "1_7"};

// The lines of DumpDefinitions grouped by what they belong to ("enum 118", "channel
// CHCOL", "type REFLAYER", "type id 1907", "set SPECULARREFLAYER"), each group in the
// map's own order.
std::map<std::string, Lines> ByOwner(const XmlMap& map, const char* label) {
  std::map<std::string, Lines> out;
  for (const std::string& line : DumpDefinitions(map, label)) {
    // Reading by blanks takes the first two words of a line as its owner, so "type REFLAYER param
    // ..." falls under "type REFLAYER".
    std::istringstream in(line);
    std::string kind, name, id;
    in >> kind >> name;
    std::string owner = kind + " " + name;
    // Lines beginning "type id" would otherwise share one group. The third word splits them by
    // number, so the group becomes "type id 1907". The extraction is tried only when the second
    // word is "id".
    if (name == "id" && in >> id) owner += " " + id;
    out[owner].push_back(line);
  }
  return out;
}

// A type's parameter lines without the owner, sorted: "WIDTHROUGH 32 5 float 0".
Lines ParamsOf(const Lines& typeLines) {
  Lines params;
  for (const std::string& line : typeLines) {
    // The searched text is seven characters long with its two blanks, so at + 7 is the first
    // letter of the parameter's name. A line without it, such as one about the type itself, is
    // skipped.
    const size_t at = line.find(" param ");
    if (at != std::string::npos) params.push_back(line.substr(at + 7));
  }
  // Minus needs sorted input, and sorting also lets rows be compared no matter which type held
  // them or in which order.
  std::sort(params.begin(), params.end());
  return params;
}

// Returns the lines of a that b lacks. Both must already be sorted, as ParamsOf leaves them,
// because std::set_difference walks the two ranges in step. Duplicates count: a line found twice
// in a and once in b stays once in the result.
Lines Minus(const Lines& a, const Lines& b) {
  Lines out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Adds short value builders and lookups to the shared fixture, so that the expectation tables
// below fit one case to a line. The builders fix the kind as well as the number: I(0) and F(0.0)
// are different expectations.
class DefinitionTables1_7 : public DefinitionTablesTest {
 protected:
  static HostValue Nil() { return HostValue(); }
  static HostValue I(int32_t v) { return T::MakeInt(v); }
  static HostValue F(double v) { return T::MakeFloat(v); }
  static HostValue V(double x, double y, double z) { return T::MakeVector(x, y, z); }
  static HostValue Str(const char* s) { return T::MakeString(S(s)); }
  // Values are compared through this text, which begins with the kind: "int 0" and "float 0"
  // differ, and so do "none" and an empty string. A comparison of bare numbers would miss such a
  // change of kind.
  static std::string Dump(const HostValue& v) { return DumpDefinitionValue<T>(v); }
  static const XmlParam* Param(const XmlMap& map, const char* label, bool channel, const char* owner,
                               const char* name) {
    return channel ? ChannelParam(map, label, owner, name) : TypeParam(map, label, owner, name);
  }
  // A set of one version's shader or channel sets, found without a lookup's report.
  static const DefaultValues* SetIn(const XmlNameMap<T, DefaultMap>& maps, const HostString& key, const char* name) {
    // The key is the one LabelKey gives, not the plain label. The set's name is upper-cased here
    // because the sets are stored that way. Null comes back both for an unknown version and for an
    // unknown set; otherwise the pointer leads into the map, so the map must outlive it.
    const auto* top = maps.Find(key);
    const auto* set = top ? top->value.sets.Find(XmlText<T>::Upper(S(name))) : nullptr;
    return set ? &set->value : nullptr;
  }
};

TEST_F(DefinitionTables1_7, EveryStatedCountOf1_7And1_6) {
  const auto map = Build(1.0);
  // Building must not have printed anything. The front() in the message is evaluated only when the
  // check fails, which is when the console holds at least one line.
  EXPECT_TRUE(HostTestConsole().empty()) << HostTestConsole().front();
  // The rows differ by the split: seven more types (103 against 96), two more sets (222 against
  // 220) and two more set values (711 against 709). The layer loses 26 parameters that the new
  // types take over and gains seven slots, hence 734 against 727.
  const DefinitionCountRow expected[] = {
      {"1_7", 68, 617, 88, 624, 14, 128, 103, 734, 104, 222, 711, 16, 16},
      {"1_6", 68, 617, 88, 624, 14, 128, 96, 727, 97, 220, 709, 16, 16},
  };
  for (const DefinitionCountRow& row : expected) EXPECT_EQ(CountDefinitions(*map, row.label), row) << row.label;

  // The kinds of the registered defaults and set values; the angles are Floats by then.
  const auto kinds = [&](const char* label) {
    // Tallies values by owner and by the first three letters of their dumped kind, so "flo" is
    // float and "non" is none. Each group must add up to the counts above: the channel entries 48
    // + 49 + 9 + 10 + 12 give 128.
    std::map<std::string, int> out;
    const HostString key = XmlMap::LabelKey(label);
    for (const auto& c : map->ChannelMaps().Find(key)->value) {
      for (const auto& p : c.value.params) ++out["channel " + Dump(p.value.defaultValue).substr(0, 3)];
    }
    for (const auto& t : map->ShaderMapsStr().Find(key)->value) {
      for (const auto& p : t.value->params) ++out["type " + Dump(p.value.defaultValue).substr(0, 3)];
    }
    for (const auto& s : map->DefaultMaps().Find(key)->value.sets) {
      for (int32_t i = 0; i < s.value.values.Count(); ++i) ++out["set " + Dump(s.value.values[i].value).substr(0, 3)];
    }
    return out;
  };
  const std::map<std::string, int> shared = {
      {"channel int", 48}, {"channel flo", 49}, {"channel vec", 9},  {"channel str", 10}, {"channel non", 12},
      {"type flo", 333},   {"type int", 138},   {"type str", 108},   {"type vec", 51},    {"set vec", 96}};
  // Both expectations start from the shared tallies and get the three that differ. insert leaves
  // an existing key as it is, so a tally that comes to differ between the versions must leave
  // shared first.
  std::map<std::string, int> v17 = shared, v16 = shared;
  // In the layer presets of 1_7 three floats become three set names, and the two new sets bring
  // one float each: 516 - 3 + 2 = 515 floats and 97 + 3 = 100 strings. The seven extra "type non"
  // entries are the new slots.
  v17.insert({{"type non", 104}, {"set flo", 515}, {"set str", 100}});
  v16.insert({{"type non", 97}, {"set flo", 516}, {"set str", 97}});
  EXPECT_EQ(kinds("1_7"), v17);
  EXPECT_EQ(kinds("1_6"), v16);

  // Fifteen angles and one vector of angles in the rows of both versions.
  for (const char* label : kBothLabels) {
    int angles = 0, angleVectors = 0;
    // Read from the table rows and not from the built map, because the degree kinds exist only
    // there. Each comparison adds 0 or 1.
    for (const ShaderRow& row : FindDefinitionTables(label)->shaders) {
      angles += row.defaultValue.kind == DefValueKind::Degrees;
      angleVectors += row.defaultValue.kind == DefValueKind::VectorDegrees;
    }
    EXPECT_EQ(angles, 15) << label;
    EXPECT_EQ(angleVectors, 1) << label;
  }

  // The split layer's own parameters, the new types' and those of the inheriting layer.
  const struct {
    const char* label;
    const char* type;
    // The seven structure types hold 2 + 2 + 2 + 2 + 3 + 3 + 12 = 26 parameters. Taking these from
    // the 37 of the 1_6 layer and adding seven slots gives the 18 of 1_7.
    int params;
  } perType[] = {{"1_7", "RLWRS", 2},     {"1_7", "RLFOS", 2},     {"1_7", "RLIWS", 2},  {"1_7", "RLROS", 2},
                 {"1_7", "RLRSS", 3},     {"1_7", "RLSSS", 3},     {"1_7", "RLBSS", 12}, {"1_7", "RefLayer", 18},
                 {"1_7", "RefLayerT", 1}, {"1_6", "RefLayer", 37}, {"1_6", "RefLayerT", 1}};
  for (const auto& c : perType) {
    const ShaderType* type = map->FindShaderTypeByName(S(c.label), S(c.type));
    // Must be an ASSERT, since the next line reads through the pointer.
    ASSERT_NE(type, nullptr) << c.label << " " << c.type;
    EXPECT_EQ(type->params.Count(), c.params) << c.label << " " << c.type;
  }
}

// Groups both versions by owner and sorts the owners into those found in one version alone and
// those found in both with different lines. Any edit to a table that touches one version but not
// the other shows up here under its owner's name.
TEST_F(DefinitionTables1_7, Version1_7HoldsThe1_6RecordsButForTheSplitLayerAndItsPresets) {
  const auto map = Build(1.0);
  // Left non-const because the checks further down use operator[], which cannot be called on a
  // const map.
  std::map<std::string, Lines> v16 = ByOwner(*map, "1_6");
  std::map<std::string, Lines> v17 = ByOwner(*map, "1_7");
  Lines only16, only17, changed;
  for (const auto& [owner, lines] : v16) {
    const auto other = v17.find(owner);
    if (other == v17.end()) {
      only16.push_back(owner);
    } else if (other->second != lines) {
      // The lines are compared in their dumped order, so a changed order inside an owner counts as
      // a change too.
      changed.push_back(owner);
    }
  }
  for (const auto& entry : v17) {
    if (!v16.count(entry.first)) only17.push_back(entry.first);
  }
  // Nothing of 1_6 may disappear from 1_7, not even the layer type, which keeps its name and
  // merely changes its content.
  EXPECT_EQ(only16, Lines{});
  // The lists follow the byte order of std::map keys, in which capitals come before small letters;
  // that is why the "type id" entries stand after the "type RL" ones. Each new type appears twice,
  // by name and by id.
  EXPECT_EQ(only17, (Lines{"set RLRSS00DEF", "set RLWRS05DEF", "type RLBSS", "type RLFOS", "type RLIWS", "type RLROS",
                           "type RLRSS", "type RLSSS", "type RLWRS", "type id 1907", "type id 1908", "type id 1909",
                           "type id 1910", "type id 1911", "type id 1912", "type id 1913"}));
  EXPECT_EQ(changed, (Lines{"set ANISOTROPICREFLAYER", "set SPECULARREFLAYER", "type REFLAYER"}));

  // The layer gives up exactly the rows that the seven structure types now hold, unchanged,
  // and gains one slot per structure type.
  const Lines moved = Minus(ParamsOf(v16["type REFLAYER"]), ParamsOf(v17["type REFLAYER"]));
  // A slot's line reads name, id 0, the type id of the structure it takes, and no default, as in
  // "RLWR 0 1907 none".
  const Lines added = Minus(ParamsOf(v17["type REFLAYER"]), ParamsOf(v16["type REFLAYER"]));
  EXPECT_EQ(moved.size(), 26u);
  EXPECT_EQ(added, (Lines{"RLBS 0 1913 none", "RLFO 0 1908 none", "RLIW 0 1909 none", "RLRO 0 1910 none",
                          "RLRS 0 1911 none", "RLSS 0 1912 none", "RLWR 0 1907 none"}));
  Lines structures;
  for (const char* type : {"RLWRS", "RLFOS", "RLIWS", "RLROS", "RLRSS", "RLSSS", "RLBSS"}) {
    // operator[] makes an empty group for a type that is missing, so such a type shows as a
    // difference in the comparison below and does not crash the test.
    for (const std::string& p : ParamsOf(v17[std::string("type ") + type])) structures.push_back(p);
  }
  std::sort(structures.begin(), structures.end());
  // Equality of the sorted lists means that no row was lost, doubled or given another id, code or
  // default on its way from the layer into the structure types.
  EXPECT_EQ(structures, moved);
}

// Builds the expected 1_7 call list out of the traced 1_6 list by the edits that the split stands
// for, then compares the whole. Unlike the comparison by owner, this also pins the order of
// registration and the spelling as written.
TEST_F(DefinitionTables1_7, TheCallsOf1_7AreThoseOf1_6WithTheLayerSplitInPlace) {
  const Lines v16 = Trace("1_6");
  const Lines v17 = Trace("1_7");
  // version, 1 + 68 + 617 enumeration calls, 1 + 14 + 128 channel calls, 1 + 96 + 727
  // shader calls, 2 + 220 + 709 + 16 + 16 default calls.
  ASSERT_EQ(v16.size(), 2617u);
  // The 18 extra calls are seven types, seven slots, two sets and their two values. The moved rows
  // and the replaced preset values change no count.
  EXPECT_EQ(v17.size(), 2635u);

  // The 26 rows from "WidthRough" to "BuSwapYZYup" go, in their order, to the seven new
  // types registered right before the layer; seven slots stand in their place.
  const auto layer = std::find(v16.begin(), v16.end(), "type \"RefLayer\" 1914 0 0");
  // The search starts at the layer, so a parameter spelled the same in an earlier type cannot
  // match. If the layer was not found, this also yields the end, and the distance check below
  // stops the test.
  const auto first = std::find(layer, v16.end(), "param \"WidthRough\" 32 5 float 0");
  ASSERT_GE(std::distance(first, v16.end()), 26);
  // Checks the far edge of the block: first + 25 is its 26th row. Together with the distance check
  // this allows the loop below to step through the rows by count alone.
  ASSERT_EQ(*(first + 25), "param \"BuSwapYZYup\" 57 1 int 0");
  // Everything before the layer is taken over as it is, apart from the opening version call, which
  // carries the other label.
  Lines expected(v16.begin(), layer);
  expected.front() = "version \"1_7\"";
  const struct {
    const char* type;
    const char* slot;
    // How many rows each type takes from the block. The entries must stand in the order of the 1_6
    // rows, because the loop cuts the block up from front to back, and the counts must add up to
    // 26.
    int rows;
  } split[] = {{"RLWRS", "RLWR", 2}, {"RLFOS", "RLFO", 2}, {"RLIWS", "RLIW", 2}, {"RLROS", "RLRO", 2},
               {"RLRSS", "RLRS", 3}, {"RLSSS", "RLSS", 3}, {"RLBSS", "RLBS", 12}};
  // Walks through the block while the types are written and ends at first + 26, the first call
  // after it, from which copying resumes later.
  auto moved = first;
  int typeId = 1907;
  for (const auto& s : split) {
    expected.push_back("type \"" + std::string(s.type) + "\" " + std::to_string(typeId++) + " 0 0");
    expected.insert(expected.end(), moved, moved + s.rows);
    moved += s.rows;
  }
  // The layer's own type call and the parameters before "WidthRough" follow the new types, so a
  // structure type is registered before the layer whose slots refer to it.
  expected.insert(expected.end(), layer, first);
  // Counting starts again at 1907 so that each slot gets the id just given to its structure type:
  // "RLWR" 1907 up to "RLBS" 1913.
  typeId = 1907;
  for (const auto& s : split) expected.push_back("param \"" + std::string(s.slot) + "\" 0 " + std::to_string(typeId++) + " none");

  // The two structure sets come first; the layer presets name them instead of setting
  // the width and the strength.
  const auto sets = std::find(moved, v16.end(), "defaultchannelmap") + 1;
  // Copies the rest of the layer, the types after it and the calls that open the default maps, up
  // to the place where the first set begins.
  expected.insert(expected.end(), moved, sets);
  for (const char* line : {"set \"RLWRS05Def\" 1907", "default \"WidthRough\" float 0.5", "set \"RLRSS00Def\" 1911",
                           "default \"RefStrength\" float 0"}) {
    expected.push_back(line);
  }
  int setsSeen = 0;
  for (auto line = sets; line != v16.end(); ++line) {
    // rfind with position 0 tests whether the line begins with "set ". Counting these calls tells
    // which set the following values belong to.
    if (line->rfind("set ", 0) == 0) ++setsSeen;
    // The replacement stops after the second set, the last of the two layer presets. The same
    // value line in a later set must stay untouched.
    if (setsSeen <= 2 && *line == "default \"WidthRough\" float 0.5") {
      expected.push_back("default \"RLWR\" string \"RLWRS05Def\"");
    } else if (setsSeen <= 2 && *line == "default \"RefStrength\" float 0") {
      expected.push_back("default \"RLRS\" string \"RLRSS00Def\"");
    } else {
      expected.push_back(*line);
    }
  }
  EXPECT_EQ(v17, expected);
}

TEST_F(DefinitionTables1_7, TheLayerTypeMergesBeforeItsWidthAndStrengthSlots) {
  // A preset that the layer's Type brings in fills RLWR and RLRS; it only becomes a node
  // when Type is merged first, in the iteration order of the layer's parameter map.
  const auto map = Build(1.0);
  const ShaderType* layer = map->FindShaderTypeByName(S("1_7"), S("RefLayer"));
  ASSERT_NE(layer, nullptr);
  Lines order;
  for (const auto& p : layer->params) order.push_back(p.key.Utf8());
  // Gives a name's position in the iteration order, or order.size() when it is not there.
  const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
  // The slots must be shown to exist first: a missing one would get the highest position and pass
  // the order checks below. A missing TYPE needs no such guard, as its position would then make
  // those checks fail.
  ASSERT_LT(at("RLRS"), static_cast<long>(order.size()));
  ASSERT_LT(at("RLWR"), static_cast<long>(order.size()));
  EXPECT_LT(at("TYPE"), at("RLWR"));
  EXPECT_LT(at("TYPE"), at("RLRS"));
}

TEST_F(DefinitionTables1_7, DefaultSetsRegisterInTheOrderOfTheirRuns) {
  // The presets and the gradients of 1_6 alternate in nine runs; the channel sets stand
  // among the shader sets. 1_7 puts its two structure sets in front.
  const auto setNames = [](const char* label) {
    Lines names;
    for (const DefaultRow& row : FindDefinitionTables(label)->defaults) {
      // Every row that is not a value opens a set, for a shader or a channel alike. The totals
      // therefore join both kinds: 220 + 16 = 236 for 1_6 and 222 + 16 = 238 for 1_7.
      if (row.kind != DefaultRowKind::Value) names.push_back(row.name);
    }
    return names;
  };
  const struct {
    const char* label;
    // A place among the sets, counted from 0 with the value rows left out. The same set stands two
    // places later in 1_7: "WhiskeyRLFresnel" moves from 24 to 26.
    size_t index;
    const char* name;
  } cases[] = {
      {"1_6", 0, "AnisotropicRefLayer"},
      {"1_6", 2, "BlueGabardineSuitsRLCloth"},
      {"1_6", 8, "AsphaltRLFresnel"},
      {"1_6", 24, "WhiskeyRLFresnel"},
      {"1_6", 25, "BeerTransparencyChannel"},
      {"1_6", 40, "WhiskeyTransparencyChannel"},
      {"1_6", 41, "GrassGRRGBKnots1"},
      {"1_6", 59, "FogDistr"},
      {"1_6", 60, "PhysicalFresnelPresetEnumAsphalt"},
      {"1_6", 92, "FresnelGradient"},
      {"1_6", 148, "VariationGradientKnots2"},
      {"1_6", 149, "BeerThinfilm"},
      {"1_6", 165, "ColorizerGRRGBKnots1"},
      {"1_6", 235, "HatchIlluminationKnots2"},
      {"1_7", 0, "RLWRS05Def"},
      {"1_7", 1, "RLRSS00Def"},
      {"1_7", 2, "AnisotropicRefLayer"},
      {"1_7", 26, "WhiskeyRLFresnel"},
      {"1_7", 27, "BeerTransparencyChannel"},
      {"1_7", 43, "GrassGRRGBKnots1"},
      {"1_7", 237, "HatchIlluminationKnots2"},
  };
  const Lines v16 = setNames("1_6");
  const Lines v17 = setNames("1_7");
  EXPECT_EQ(v16.size(), 236u);
  EXPECT_EQ(v17.size(), 238u);
  for (const auto& c : cases) {
    const Lines& names = std::string(c.label) == "1_6" ? v16 : v17;
    ASSERT_LT(c.index, names.size()) << c.label;
    EXPECT_EQ(names[c.index], c.name) << c.label << " #" << c.index;
  }
}

// Looks up single parameters and compares id, type code and default. Cases come in pairs where a
// mix-up is easy, such as one name in two owners or a parameter present in one version and absent
// from the other.
TEST_F(DefinitionTables1_7, ParametersKeepTheirIdsCodesKindsAndSpelling) {
  const auto map = Build(1.0);
  struct Case {
    const char* label;
    bool channel;
    const char* owner;
    // Letter case does not matter to the lookup, but blanks do: "LowClip " in EfClamp ends in a
    // blank, and the same name without it must not be found there.
    const char* name;
    bool present;
    int32_t c4dId;
    // For an enumeration parameter this is the enumeration's id, as 118 for the layer's "Type";
    // for a slot it is the id of the shader type it takes, as 1907 for "RLWR".
    int32_t code;
    HostValue value;
  };
  const Case cases[] = {
      // The split reflectance layer of 1_7.
      {"1_7", false, "RLWRS", "WidthRough", true, 32, 5, F(0.0)},
      {"1_7", false, "RefLayer", "WidthRough", false, 0, 0, Nil()},
      {"1_7", false, "RefLayer", "BuSwapYZYup", false, 0, 0, Nil()},
      {"1_6", false, "RefLayer", "WidthRough", true, 32, 5, F(0.0)},
      {"1_6", false, "RefLayer", "BuSwapYZYup", true, 57, 1, I(0)},
      {"1_7", false, "RefLayer", "RLWR", true, 0, 1907, Nil()},
      {"1_7", false, "RefLayer", "RLBS", true, 0, 1913, Nil()},
      {"1_6", false, "RefLayer", "RLWR", false, 0, 0, Nil()},
      {"1_7", false, "RLFOS", "Falloff", true, 33, 5, F(0.0)},
      {"1_7", false, "RLSampling", "Falloff", true, 179, 3, F(0.0)},
      {"1_7", false, "RLRSS", "RefStrength", true, 36, 5, F(1.0)},
      {"1_7", false, "RLBSS", "BuMode", true, 49, 120, Str("DEFAULT")},
      {"1_7", false, "RLBSS", "BuMethod", true, 50, 121, Str("TANGENT")},
      {"1_7", false, "RLBSS", "BuMIPFalloff", true, 53, 1, I(1)},
      {"1_7", false, "RLBSS", "BuTexture", true, 58, 1012, Nil()},
      {"1_7", false, "RefLayer", "Type", true, 16, 118, Str("SPECULARBLINNLEGACY")},
      {"1_7", false, "RefLayerT", "State", true, 0, 1, I(1)},
      // Angles in radians, the multiplication first; whole Floats stay Floats.
      {"1_6", false, "RLAniso", "MaxAngle", true, 105, 7, F(1.5707963267948966)},
      {"1_6", false, "RLAniso", "Angle", true, 111, 7, F(0.0)},
      {"1_6", false, "ShGalaxy", "Angle", true, 1001, 7, F(6.283185307179586)},
      {"1_6", false, "ShVenus", "Rotation", true, 1003, 7, F(0.5235987755982988)},
      {"1_6", false, "ShHatch", "CrossRotation", true, 10019, 7, F(1.5707963267948966)},
      {"1_6", false, "ShProjector", "Rotation", true, 1013, 9, V(0.0, 0.0, 0.0)},
      {"1_6", false, "EfHSL", "Hue", true, 2000, 3, F(0.0)},
      {"1_6", false, "SeedMode", "Seed", true, 1000, 3, F(12345.0)},
      {"1_6", false, "ShChanLum", "Seed", true, 2000, 2, I(100000)},
      {"1_6", false, "UVWVar", "UVWScale", true, 40007, 8, V(0.0, 0.0, 0.0)},
      {"1_6", false, "RLCloth", "DiffuseWarp", true, 232, 12, V(0.084, 0.097, 0.127)},
      {"1_6", false, "ImgAlpha", "InvAlpha", true, 6, 1, I(0)},
      {"1_6", false, "SimpleShader", "BlurScale", true, 1001069, 5, F(0.0)},
      // Texts as written, stored upper-cased; the empty String is a String.
      {"1_6", false, "ShImage", "File", true, 1000, 13, Str("")},
      {"1_6", false, "ShImage", "AlphaOnly", true, 0, 1, I(0)},
      {"1_6", false, "ShSSS", "Shader", true, 9121, 1012, Nil()},
      {"1_6", false, "ShNoise", "Noise", true, 1001, 106, Str("NOISE")},
      {"1_6", false, "EfClamp", "LowClip ", true, 2000, 5, F(0.0)},
      {"1_6", false, "EfClamp", "LowClip", false, 0, 0, Nil()},
      {"1_6", false, "ShFilter", "LowClip", true, 1008, 5, F(0.0)},
      {"1_6", false, "ShFilter", "HUE", true, 1002, 7, F(0.0)},
      {"1_6", false, "ShCloud", "COMMOD", true, 1006, 1, I(0)},
      {"1_6", false, "EfDistort", "3D", true, 2005, 1, I(0)},
      {"1_6", false, "ShFalloff", "Gradient", true, 1004, 1004, Str("COLORIZERGRRGB")},
      {"1_6", true, "CHGRA", "Color", true, 10001, 1004, Str("GRASSGRRGB")},
      {"1_6", true, "CHENV", "MixMode", true, 2603, 101, Str("MULTIPLY")},
      {"1_6", true, "CHRFL", "RLS", true, 0, 1916, Nil()},
      {"1_6", true, "CHGRA", "State", true, 0, 1, I(0)},
      {"1_6", true, "CHILL", "State", false, 0, 0, Nil()},
      {"1_6", true, "CHGLO", "Radius", true, 1021, 4, F(10.0)},
      {"1_6", true, "CHILL", "Radius", true, 1110, 4, F(0.1)},
      {"1_6", true, "CHTRA", "MaxSamples", true, 1123, 2, I(128)},
  };
  for (const Case& c : cases) {
    const XmlParam* p = Param(*map, c.label, c.channel, c.owner, c.name);
    const std::string where = std::string(c.label) + " " + c.owner + "." + c.name;
    // Tests presence and absence in one step. For an absent parameter the remaining fields of the
    // case are fillers and are skipped.
    ASSERT_EQ(p != nullptr, c.present) << where;
    if (!p) continue;
    EXPECT_EQ(p->c4dId, c.c4dId) << where;
    EXPECT_EQ(p->typeCode, c.code) << where;
    // Compares the dumped text so that the kind counts too: "Falloff" must be float 0, while
    // "InvAlpha" must be int 0.
    EXPECT_EQ(Dump(p->defaultValue), Dump(c.value)) << where;
  }
  // Only 1_7 knows the structure types 1907 to 1913.
  for (int32_t id = 1907; id <= 1913; ++id) {
    EXPECT_NE(map->FindShaderTypeById(S("1_7"), id), nullptr) << id;
    EXPECT_EQ(map->FindShaderTypeById(S("1_6"), id), nullptr) << id;
  }
  EXPECT_EQ(map->FindShaderTypeById(S("1_7"), 1913)->name.Utf8(), "RLBSS");
  const auto* grass = map->FindChannel(S("1_7"), S("CHGRA"));
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(grass->pluginId, 1028461);
  EXPECT_EQ(grass->channelNumber, 21);
  EXPECT_EQ(map->FindChannel(S("1_7"), S("CHDIF"))->channelNumber, 12);
  EXPECT_EQ(map->FindChannel(S("1_7"), S("CHDIF"))->pluginId, 0);
}

// Builds with scale 2 and expects the doubled figures. The Radius of CHGLO is 10 at scale 1 in the
// test above and 20 here, while a plain number such as Refraction keeps its value.
TEST_F(DefinitionTables1_7, LengthsAndPositionsScaleWithTheDatabaseAndNothingElse) {
  const auto map = Build(2.0);
  struct Case {
    bool channel;
    const char* owner;
    const char* name;
    HostValue value;
  };
  const Case defaults[] = {
      {true, "CHTRA", "AbsorptionDistance", F(2.0)}, {true, "CHFOG", "Distance", F(20.0)},
      {true, "CHGLO", "Radius", F(20.0)},            {true, "CHDIS", "Height", F(0.1)},
      {true, "CHILL", "Radius", F(0.2)},             {true, "CHGRA", "Length", F(0.5)},
      {true, "CHGRA", "Width", F(0.04)},             {true, "CHTRA", "Refraction", F(1.0)},
      {true, "CHGRA", "Density", F(0.15)},           {false, "RLSampling", "Distance", F(2.0)},
      {false, "ShGradient", "Radius", F(2.0)},       {false, "ShGradient", "Start", V(-2.0, 0.0, 0.0)},
      {false, "ShGradient", "Octaves", F(5.0)},      {false, "ShProjector", "Position", V(0.0, 0.0, 0.0)},
      {false, "SplineKnot", "TangentLX", F(-1.0)},   {false, "SplineKnotF", "PosX", F(0.0)},
  };
  const struct {
    const char* set;
    int index;
    // A full line with id and code, because the code tells what scales. POSX of SK2 has code 4,
    // like the Radius parameters that double; its POSY has code 3, and so has POSX of SKF2.
    std::string line;
  } sets[] = {{"SK2", 0, "POSX 0 4 float 25"},
              {"SK9", 0, "POSX 0 4 float 200"},
              {"SK2", 1, "POSY 0 3 " + Dump(F(0.076))},
              {"SKF2", 0, "POSX 0 3 float 1"}};
  for (const char* label : kBothLabels) {
    for (const Case& c : defaults) {
      const XmlParam* p = Param(*map, label, c.channel, c.owner, c.name);
      ASSERT_NE(p, nullptr) << label << " " << c.owner << "." << c.name;
      EXPECT_EQ(Dump(p->defaultValue), Dump(c.value)) << label << " " << c.owner << "." << c.name;
    }
    for (const auto& s : sets) {
      const Lines values = SetValues(map->FindDefaultValues(S(label), S(s.set)));
      // Guards the index used on the next line, since reading past the end of the vector would be
      // undefined.
      ASSERT_GT(values.size(), static_cast<size_t>(s.index)) << label << " " << s.set;
      EXPECT_EQ(values[s.index], s.line) << label << " " << s.set;
    }
  }
}

// Checks that a name is resolved within its own enumeration: "None" is 5 in 102, 99 in 107 and
// unknown in 116. Odd spellings are part of the data, as "Substract" in 101 beside "Subtract" in
// 103, and evening them out would break the lookup.
TEST_F(DefinitionTables1_7, EnumerationsAreThoseOf1_6UnderEitherLabel) {
  const auto map = Build(1.0);
  struct Case {
    int32_t id;
    const char* name;
    int32_t number;      // -1: not found
    const char* preset;  // as written; empty: none
  };
  // Close names must stay apart: "Linear Knot" is 3 and "Linear" is 4. Presets need the same care,
  // because in 135 "Plastic" names the PET set and "Plastic2" the one ending in "Plastic".
  const Case cases[] = {
      {102, "Linear Knot", 3, ""},
      {102, "linearknot", 3, ""},
      {102, "Linear", 4, ""},
      {102, "SmoothKnot", 2, ""},
      {102, "CubicKnot", 0, ""},
      {144, "Milk(whole)", 7, ""},
      {154, "SOFTLIGHT", 2005, ""},
      {101, "Substract", 2, ""},
      {101, "Subtract", -1, ""},
      {103, "Subtract", 12, ""},
      {101, "normal", 0, ""},
      {102, "None", 5, ""},
      {104, "None", 0, ""},
      {107, "None", 99, ""},
      {122, "None", 2, ""},
      {156, "None", 2010, ""},
      {169, "None", 0, ""},
      {169, "Clamp", 1, ""},
      {105, "OrenNayar", 2, ""},
      {114, "Colored", 2, ""},
      {116, "None", -1, ""},
      {118, "Anisotropic", 6, "AnisotropicRefLayer"},
      {118, "SpecularBlinnLegacy", 1, "SpecularRefLayer"},
      {118, "SpecularPhongLegacy", 10, "SpecularRefLayer"},
      {118, "ReflectionLegacy", 0, ""},
      {126, "PurplePolyesterLinin", 6, "PurplePolyesterLininRLCloth"},
      {126, "Custom", 0, ""},
      {130, "Plexiglas", 12, "PlexiglasRLFresnel"},
      {132, "Whiskey", 16, "WhiskeyTransparencyChannel"},
      {135, "Plastic", 1124, "PhysicalFresnelPresetEnumPlasticPET"},
      {135, "Plastic2", 1131, "PhysicalFresnelPresetEnumPlastic"},
      {135, "Plexiglass", 1114, "PhysicalFresnelPresetEnumPlexiglass"},
      {135, "Custom", 1100, ""},
      {152, "OilVegetable", 8, "OilVegetableThinfilm"},
      {153, "HUE", 2002, ""},
      {119, "Additive", 3, ""},
  };
  for (const char* label : kBothLabels) {
    for (const Case& c : cases) {
      const EnumValue* v = map->FindEnumValue(S(label), c.id, S(c.name));
      ASSERT_EQ(v != nullptr, c.number >= 0) << label << " " << c.id << " " << c.name;
      if (!v) continue;
      EXPECT_EQ(v->value, c.number) << label << " " << c.name;
      // A value without a preset holds nil, on which GetString is not called; it is matched with
      // the empty text of the case. Preset names keep their written letter case, unlike the string
      // values in the sets.
      EXPECT_EQ(T::TypeOf(v->preset) == kXmlValueNil ? "" : v->preset.GetString().Utf8(), c.preset)
          << label << " " << c.name;
    }
  }
}

// Shows both ways to the same settings. In 1_6 SpecularRefLayer sets REFSTRENGTH to 0 itself; in
// 1_7 its RLRS names RLRSS00DEF, a set of type 1911 that holds this value.
TEST_F(DefinitionTables1_7, TheLayerPresetsOf1_7NameTheStructureSetsThat1_6SetsDirectly) {
  const auto map = Build(1.0);
  struct Case {
    const char* label;
    const char* set;  // looked up in any letter case
    int32_t typeId;   // 0: no such set
    // All values of the set in their stored order, so an extra, missing or moved value fails the
    // case.
    Lines values;
  };
  const Case cases[] = {
      {"1_7", "rlwrs05def", 1907, {"WIDTHROUGH 32 5 float 0.5"}},
      {"1_7", "RLRSS00Def", 1911, {"REFSTRENGTH 36 5 float 0"}},
      {"1_7", "AnisotropicRefLayer", 1914, {"RLWR 0 1907 string \"RLWRS05DEF\""}},
      {"1_7", "SpecularRefLayer", 1914,
       {"REFBLENDMODE 20 133 string \"ADD\"", "ATTENUATION 17 119 string \"ADDITIVE\"",
        "RLWR 0 1907 string \"RLWRS05DEF\"", "RLRS 0 1911 string \"RLRSS00DEF\""}},
      {"1_6", "RLWRS05Def", 0, {}},
      {"1_6", "RLRSS00Def", 0, {}},
      {"1_6", "AnisotropicRefLayer", 1914, {"WIDTHROUGH 32 5 float 0.5"}},
      {"1_6", "SpecularRefLayer", 1914,
       {"REFBLENDMODE 20 133 string \"ADD\"", "ATTENUATION 17 119 string \"ADDITIVE\"", "WIDTHROUGH 32 5 float 0.5",
        "REFSTRENGTH 36 5 float 0"}},
  };
  for (const Case& c : cases) {
    const DefaultValues* set = map->FindDefaultValues(S(c.label), S(c.set));
    ASSERT_EQ(set != nullptr, c.typeId != 0) << c.label << " " << c.set;
    if (!set) continue;
    EXPECT_EQ(set->shaderTypeId, c.typeId) << c.label << " " << c.set;
    ASSERT_NE(set->shaderType, nullptr) << c.label << " " << c.set;
    // A set carries its type both as a number and as a pointer, and the two must agree, here on
    // the layer's id 1914 or on that of a structure type.
    EXPECT_EQ(set->shaderType->typeId, c.typeId) << c.label << " " << c.set;
    EXPECT_EQ(SetValues(set), c.values) << c.label << " " << c.set;
  }
}

// Samples one value from each listed set, with its count and place. Like-named sets differ on
// purpose: glass has 1.517 as a transparency preset and 1.51714 as a Fresnel preset.
TEST_F(DefinitionTables1_7, SetValuesStandAsListed) {
  const auto map = Build(1.0);
  struct Case {
    const char* set;
    bool channelSet;
    int count;
    int index;
    // Fractions go through Dump when the expected line is put together, so the test does not
    // depend on how the dump prints them.
    std::string line;
  };
  const Case cases[] = {
      {"BlueGabardineSuitsRLCloth", false, 16, 0, "PATTERN 194 127 string \"WOOLGABARDINE\""},
      {"BlueGabardineSuitsRLCloth", false, 16, 4, "DIFFUSEWARP 232 12 " + Dump(V(0.083782, 0.097305, 0.126997))},
      {"BeerTransparencyChannel", true, 1, 0, "REFRACTION 1005 3 " + Dump(F(1.345))},
      {"GlassTransparencyChannel", true, 1, 0, "REFRACTION 1005 3 " + Dump(F(1.517))},
      {"GlassRLFresnel", false, 1, 0, "IOR 150 3 " + Dump(F(1.51714))},
      {"WaterRLFresnel", false, 1, 0, "IOR 150 3 " + Dump(F(1.33283))},
      {"PhysicalFresnelPresetEnumJade", false, 1, 0, "IOR 1011 3 " + Dump(F(1.667))},
      {"PhysicalFresnelPresetEnumGold", false, 1, 0, "IOR 1011 3 " + Dump(F(1.166))},
      {"PhysicalFresnelPresetEnumSilver", false, 1, 0, "IOR 1011 3 " + Dump(F(1.35))},
      {"JadeThinfilm", false, 1, 0, "IOR 1013 3 " + Dump(F(1.605))},
      {"MarbleColor", false, 2, 0, "INTERPOL 1000 102 string \"LINEAR KNOT\""},
      {"Cel1GRGS", false, 2, 0, "INTERPOL 1000 102 string \"NONE\""},
      {"SpectGRRGB", false, 2, 1,
       "KNOTS 0 1001 string \"SPECTGRRGBKNOTS1,SPECTGRRGBKNOTS2,SPECTGRRGBKNOTS3,SPECTGRRGBKNOTS4,SPECTGRRGBKNOTS5\""},
      {"SpectGRRGBKnots5", false, 4, 2, "POSITION 0 5 " + Dump(F(0.27))},
      {"GradientRGBKnots1", false, 4, 0, "COLOR 0 12 vector 1 1 1"},
      {"BrickDirtRGBA", false, 3, 2, "ALPHA 0 1005 string \"BRICKDIRTGS\""},
      {"BrickDirtRGBAKnots2", false, 4, 2, "POSITION 0 5 " + Dump(F(0.33333))},
      {"BrickDirtGSKnots1", false, 4, 2, "POSITION 0 5 " + Dump(F(0.35))},
      {"FogDistr", false, 1, 0, "KNOTS 0 1007 string \"SK1,SK2,SK3,SK4,SK5,SK6,SK7,SK8,SK9\""},
      {"SK5", false, 7, 2, "INTERPOL 0 134 string \"SPLINE\""},
      {"SKF1", false, 7, 6, "TANGENTRY 0 3 " + Dump(F(0.125))},
  };
  for (const char* label : kBothLabels) {
    for (const Case& c : cases) {
      // Shader sets and channel sets live in separate maps with their own lookups, so each case
      // has to say which one it means.
      const DefaultValues* set = c.channelSet ? map->FindChannelDefaultValues(S(label), S(c.set))
                                              : map->FindDefaultValues(S(label), S(c.set));
      ASSERT_NE(set, nullptr) << label << " " << c.set;
      const Lines values = SetValues(set);
      // The exact count also makes the index below valid, as each case's index is smaller than its
      // count.
      ASSERT_EQ(values.size(), static_cast<size_t>(c.count)) << label << " " << c.set;
      EXPECT_EQ(values[c.index], c.line) << label << " " << c.set;
      if (c.channelSet) {
        EXPECT_EQ(set->channel->name.Utf8(), "CHTRA") << label << " " << c.set;
      }
    }
  }
}

TEST_F(DefinitionTables1_7, EveryNameATableUsesResolvesInItsOwnVersion) {
  // Enumeration defaults and values name a value of their enumeration, slot defaults
  // and values name sets of the slot's type, presets name sets: all within the version.
  const auto map = Build(1.0);
  // Cleared after the build, so that the check at the end concerns the lookups made here and
  // nothing printed earlier.
  HostTestClearConsole();
  const struct {
    const char* label;
    // How many set values name other sets. The three more in 1_7 are RLWR in both layer presets
    // and RLRS in the specular one.
    int setNamingValues;
  } versions[] = {{"1_6", 40}, {"1_7", 43}};
  for (const auto& version : versions) {
    const HostString label = S(version.label);
    const HostString key = XmlMap::LabelKey(version.label);
    int setNaming = 0, presets = 0;
    // Checks one value according to its type code. It returns true only for a string in a slot,
    // which lets the caller count the values that name sets; enumeration names are checked too but
    // not counted.
    const auto resolves = [&](int32_t code, const HostValue& value, const std::string& where) {
      if (T::TypeOf(value) != kXmlValueString) return false;
      const std::string text = value.GetString().Utf8();
      if (IsEnumTypeCode(code)) {
        EXPECT_NE(map->FindEnumValue(label, code, value.GetString()), nullptr) << where << " " << text;
      } else if (IsShaderTypeCode(code)) {
        // A slot may name several sets joined by commas, such as the knots "SK1,SK2,SK3", and each
        // part has to resolve by itself.
        std::istringstream parts(text);
        for (std::string part; std::getline(parts, part, ',');) {
          const DefaultValues* set = SetIn(map->DefaultMaps(), key, part.c_str());
          // A missing set counts as type 0, so this one comparison catches both a name without a
          // set and a set that belongs to another shader type.
          EXPECT_EQ(set ? set->shaderTypeId : 0, code) << where << " " << part;
        }
        return true;
      }
      return false;
    };
    // For the defaults of channels and types the returned flag is dropped; the calls are made for
    // the checks inside.
    for (const auto& c : map->ChannelMaps().Find(key)->value) {
      for (const auto& p : c.value.params) resolves(p.value.typeCode, p.value.defaultValue, c.key.Utf8());
    }
    for (const auto& t : map->ShaderMapsStr().Find(key)->value) {
      for (const auto& p : t.value->params) resolves(p.value.typeCode, p.value.defaultValue, t.key.Utf8());
    }
    for (const auto& s : map->DefaultMaps().Find(key)->value.sets) {
      for (int32_t i = 0; i < s.value.values.Count(); ++i) {
        setNaming += resolves(s.value.values[i].typeCode, s.value.values[i].value, s.key.Utf8());
      }
    }
    for (const auto& e : map->EnumMaps().Find(key)->value) {
      for (const auto& v : e.value) {
        if (T::TypeOf(v.value.preset) == kXmlValueNil) continue;
        ++presets;
        const HostString preset = v.value.preset.GetString();
        // A preset may name a set of either kind: "Whiskey" in 130 names a shader set, in 132 a
        // channel set. Finding it in one of the two maps is enough.
        const bool found = SetIn(map->DefaultMaps(), key, preset.Utf8().c_str()) ||
                           SetIn(map->DefaultChannelMaps(), key, preset.Utf8().c_str());
        EXPECT_TRUE(found) << version.label << " " << e.key << " " << preset.Utf8();
      }
    }
    EXPECT_EQ(setNaming, version.setNamingValues) << version.label;
    // The fixed totals also prove that the loops had something to check; with empty maps every
    // check inside them would be passed over.
    EXPECT_EQ(presets, 88) << version.label;
  }
  // A lookup that failed would have printed why.
  EXPECT_TRUE(HostTestConsole().empty()) << HostTestConsole().front();
}

}  // namespace
