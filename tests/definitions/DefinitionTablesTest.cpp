// The compiled-in tables of the nine definition versions in a real parameter database,
// table-driven. One row per version for what every version must hold (its stated
// counts, one trace line per record, its named builders, a build that repeats and
// scales only lengths, every name resolving within the version, its angles); rows per
// label for the values, enumerations, sets, types and channels whose kind, spelling,
// number or version is easy to get wrong; and the versions that are another version
// with listed differences (1_11 and 1_10 of 1_12, 1_8 of 1_9, 1_6 of 1_7, 1_2 of 1_5),
// checked as exactly that and nothing besides.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "DefinitionBuilders.h"
#include "DefinitionCounts.h"
#include "DefinitionDump.h"
#include "DefinitionTrace.h"
#include "DefinitionXmlMapSink.h"
#include "VEXAL_import_XmlMap.h"
#include "VEXAL_import_XmlText.h"
#include "VexalTablesRun.h"
#include "host/HostTest.h"

namespace {

using Lines = std::vector<std::string>;

// --- what every version states ----------------------------------------------------------------

using Builder = int (*)(XmlMap*);

// Rows of this aggregate are filled by position, so the member order here is the column order of
// kVersions. As nearly all members are ints, a field added in the middle would shift the later
// numbers into the wrong members, often without a compile error.
struct VersionRow {
  // enums, values (with preset), keys; channels (params); types (params, without default);
  // shader sets (values); channel sets (values), -1 where a version has no channel-preset map.
  DefinitionCountRow counts;
  // The two numbers of the label, compared with what the database records for the version. For
  // "1_10" they are 1 and 10, which puts it after 1_9 in the table although the text "1_10" sorts
  // before "1_9".
  int main, sub;
  int angles, angleVectors;  // rows of one angle (all of code 7) and of three angles
  // Set values that name sets; enumeration-coded and shader-coded parameters of the
  // types, and those with a default. -1: not stated.
  int setNamingValues, typeEnumParams, typeShaderParams, typeShaderParamsWithDefault;
  // Run in array order on one map. The default map has to come last: a set value takes its id and
  // code from the type or channel parameter it names, so those parameters must already be
  // registered.
  Builder builders[4];  // BuildEnumMap_, BuildMatChannelMap_, BuildShaderMap_, BuildDefaultMap_
};

// A label such as 1_12 is one preprocessing number, so pasting it behind BuildEnumMap_ gives the
// single identifier BuildEnumMap_1_12. The argument must therefore be the bare label, without
// quotes.
#define VERSION_BUILDERS(s) {BuildEnumMap_##s, BuildMatChannelMap_##s, BuildShaderMap_##s, BuildDefaultMap_##s}
// The order of the rows must match kDefinitionLabels and the order in which the database lists its
// versions, as the first test compares the three index by index. In each row the keys exceed the
// values by seven, for example 619 values and 626 keys in 1_12. A -1 in the last four numbers
// before the builders means that no exact count is compared; the check that some set value names a
// set still runs.
const VersionRow kVersions[] = {
    {{"1_2", 44, 367, 24, 374, 15, 144, 74, 530, 53, 114, 367, -1, -1}, 1, 2, 11, 1, -1, 41, 76, 23,
     VERSION_BUILDERS(1_2)},
    {{"1_5", 60, 482, 55, 489, 14, 127, 85, 677, 99, 149, 507, -1, -1}, 1, 5, 15, 1, -1, 60, 122, 23,
     VERSION_BUILDERS(1_5)},
    {{"1_6", 68, 617, 88, 624, 14, 128, 96, 727, 97, 220, 709, 16, 16}, 1, 6, 15, 1, 40, -1, -1, -1,
     VERSION_BUILDERS(1_6)},
    {{"1_7", 68, 617, 88, 624, 14, 128, 103, 734, 104, 222, 711, 16, 16}, 1, 7, 15, 1, 43, -1, -1, -1,
     VERSION_BUILDERS(1_7)},
    {{"1_8", 68, 617, 88, 624, 14, 128, 103, 736, 104, 220, 709, 16, 16}, 1, 8, 15, 1, -1, -1, -1, -1,
     VERSION_BUILDERS(1_8)},
    {{"1_9", 68, 618, 88, 625, 14, 128, 103, 735, 104, 220, 768, 16, 16}, 1, 9, 16, 1, -1, -1, -1, -1,
     VERSION_BUILDERS(1_9)},
    {{"1_10", 68, 619, 88, 626, 14, 128, 103, 882, 153, 220, 768, 16, 16}, 1, 10, 16, 1, -1, -1, -1, -1,
     VERSION_BUILDERS(1_10)},
    {{"1_11", 68, 619, 88, 626, 14, 129, 103, 882, 153, 220, 768, 16, 16}, 1, 11, 16, 1, -1, -1, -1, -1,
     VERSION_BUILDERS(1_11)},
    {{"1_12", 68, 619, 88, 626, 14, 129, 103, 882, 153, 220, 768, 16, 16}, 1, 12, 16, 1, -1, -1, -1, -1,
     VERSION_BUILDERS(1_12)},
};
#undef VERSION_BUILDERS

// The labels a row of a table applies to: "1_6 1_7", or "all" for the nine.
std::vector<std::string> LabelsOf(const char* labels) {
  // The labels must be spelled as in kDefinitionLabels, since a word is passed on without being
  // looked up. Every table of cases below goes through this function, so one row can state a fact
  // for several versions and is checked once for each.
  std::vector<std::string> out;
  // The word is recognised only when it is the whole text. In a longer list it would be taken for
  // a label of that name.
  if (std::string_view(labels) == "all") {
    for (const char* label : kDefinitionLabels) out.emplace_back(label);
    return out;
  }
  // Extraction skips any run of blanks, so the spacing of the list does not matter. An empty text
  // gives an empty list, and a row with it would check nothing.
  std::istringstream in(labels);
  for (std::string label; in >> label;) out.push_back(label);
  return out;
}

// The quoted text that follows `prefix` on a trace line ("set \"Name\" 1004" -> Name).
std::string QuotedAfter(const std::string& line, const std::string& prefix) {
  // Two characters are skipped after the prefix, the blank and the opening quote. For the line of
  // set "GrassGRRGB" 1004 and the prefix set, the name starts at 3 + 2 = 5, the closing quote is
  // found at 15, and ten characters are returned. The prefix itself is not compared, so the caller
  // must already know that the line starts with it.
  const size_t from = prefix.size() + 2;
  return line.substr(from, line.find('"', from) - from);
}

// Both inputs must be sorted the same way, which ParamsOf takes care of, because
// std::set_difference walks them side by side. Repeated lines count one by one: a line that stands
// twice in a and once in b stays once in the result.
Lines Minus(const Lines& a, const Lines& b) {
  Lines out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// A quiet host, databases built with every version the way the library builds them,
// lookups by the names the tables write, a set's values as lines, a version's trace.
class DefinitionTables : public ::testing::Test {
 protected:
  using T = HostXmlTraits;
  // Tells the parameter test what a row's owner is, and so which lookup to use: ChannelParam,
  // TypeParam, or a walk over the values of a shader set.
  enum class In { Channel, Type, Set };
  static constexpr int32_t kAbsent = -1;      // a row's c4dId: no such parameter
  // It has to differ from 0, which is a real id in these tables (the State of CHGRA in 1_6), and
  // from kAbsent. The type and channel tables use it in the same sense for type ids, parent ids,
  // shader ids and channel numbers.
  static constexpr int32_t kAny = INT32_MIN;  // a row's c4dId or code: not stated

  // Runs before each test, so the tests that end by expecting an empty console do not see what an
  // earlier test left there.
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
  }
  static HostString S(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }
  // Parameters and sets are keyed by their upper-cased names, so a name goes through here before
  // it is given to Find. The case tables can then keep the mixed-case spelling of the definition
  // tables.
  static HostString Upper(const char* utf8) { return XmlText<T>::Upper(S(utf8)); }
  static HostValue Nil() { return HostValue(); }
  static HostValue I(int32_t v) { return T::MakeInt(v); }
  static HostValue F(double v) { return T::MakeFloat(v); }
  static HostValue V(double x, double y, double z) { return T::MakeVector(x, y, z); }
  // Str("") is a string value and not the same as Nil(). The File parameter of ShImage relies on
  // that difference: its default is an empty text, not a missing one.
  static HostValue Str(const char* s) { return T::MakeString(S(s)); }
  static std::string Dump(const HostValue& v) { return DumpDefinitionValue<T>(v); }
  // Turns a nil preset into an empty text, so the enumeration table can write "" for a value that
  // brings in no set. The type is tested first because GetString is meant for a string value.
  static std::string Preset(const EnumValue& v) {
    return T::TypeOf(v.preset) == kXmlValueNil ? "" : v.preset.GetString().Utf8();
  }

  // The caller owns the database. The lookups below return plain pointers into it, so the returned
  // object has to outlive each parameter, set or channel that a test holds.
  static std::unique_ptr<XmlMap> Build(double lengthScale) {
    auto map = std::make_unique<XmlMap>(lengthScale);
    BuildAllDefinitions(*map);
    return map;
  }
  // Returns null both when the version has no such type and when the type has no such parameter.
  // The search covers the type's own parameters, not those of a parent: RefLayerT, which inherits
  // from RefLayer, holds a single one.
  static const XmlParam* TypeParam(const XmlMap& map, const char* label, const char* type, const char* name) {
    const ShaderType* t = map.FindShaderTypeByName(S(label), S(type));
    const auto* p = t ? t->params.Find(Upper(name)) : nullptr;
    return p ? &p->value : nullptr;
  }
  // The channel name is passed on as written, unlike the parameter name, so callers give it in
  // capitals, as in CHCOL.
  static const XmlParam* ChannelParam(const XmlMap& map, const char* label, const char* channel, const char* name) {
    const auto* c = map.FindChannel(S(label), S(channel));
    const auto* p = c ? c->params.Find(Upper(name)) : nullptr;
    return p ? &p->value : nullptr;
  }
  // A set of one version's shader or channel sets, found without a lookup's report.
  static const DefaultValues* SetIn(const XmlNameMap<T, DefaultMap>& maps, const HostString& key, const char* name) {
    // Two steps, first the version by its label key and then the set by its upper-cased name;
    // either may be missing and gives null. The key must come from XmlMap::LabelKey, not from the
    // label text. One function serves shader sets and channel sets because both maps have the same
    // type.
    const auto* top = maps.Find(key);
    const auto* set = top ? top->value.sets.Find(Upper(name)) : nullptr;
    return set ? &set->value : nullptr;
  }
  // A set's values as "NAME c4dId code value", in registration order.
  static Lines SetValues(const DefaultValues* set) {
    Lines values;
    // The test for null stands in the loop condition, so a missing set gives an empty list instead
    // of being read. Callers that must tell a missing set from an empty one check the pointer
    // themselves.
    for (int32_t i = 0; set && i < set->values.Count(); ++i) {
      const DefaultParam& v = set->values[i];
      values.push_back(v.name.Utf8() + " " + std::to_string(v.c4dId) + " " + std::to_string(v.typeCode) + " " +
                       Dump(v.value));
    }
    return values;
  }
  // What `vexal-tables --trace LABEL` prints, one entry per line, run through the
  // program's own entry.
  static Lines Trace(const char* label) {
    // EXPECT is used because the ASSERT macros of gtest return from the function without a value,
    // which a function returning Lines does not allow. After a failed run the caller still gets
    // whatever lines were printed.
    const VexalTablesRun run = RunVexalTables({"--trace", label});
    EXPECT_EQ(run.status, 0) << label;
    EXPECT_EQ(run.err, "") << label;
    Lines lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The first line where two traces part, or "" when they are equal.
  static std::string FirstDifference(const Lines& a, const Lines& b) {
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
      const std::string x = i < a.size() ? a[i] : "<end>", y = i < b.size() ? b[i] : "<end>";
      if (x != y) return "line " + std::to_string(i) + ": " + x + " / " + y;
    }
    return "";
  }
};

TEST_F(DefinitionTables, EveryVersionMeetsItsStatedCountsWithoutAReport) {
  const auto map = Build(1.0);
  // The streamed part is evaluated only when the expectation fails, that is, when the console
  // holds something, so front() is not called on an empty list.
  EXPECT_TRUE(HostTestConsole().empty()) << HostTestConsole().front();
  // The two size checks stop the test on failure because the loop below uses one index for
  // kVersions, kDefinitionLabels and the versions of the database.
  ASSERT_EQ(std::size(kVersions), std::size(kDefinitionLabels));
  ASSERT_EQ(map->Versions().Count(), static_cast<int32_t>(std::size(kVersions)));
  for (size_t i = 0; i < std::size(kVersions); ++i) {
    const VersionRow& v = kVersions[i];
    // The database lists the nine in order, 1_12 last.
    EXPECT_STREQ(v.counts.label, kDefinitionLabels[i]);
    EXPECT_EQ(map->Versions()[static_cast<int32_t>(i)].name.Utf8(), v.counts.label);
    EXPECT_EQ(map->Versions()[static_cast<int32_t>(i)].main, v.main) << v.counts.label;
    EXPECT_EQ(map->Versions()[static_cast<int32_t>(i)].sub, v.sub) << v.counts.label;
    // Compares the counted row with the stated one as a whole, label included, so one wrong column
    // is enough to fail the version.
    EXPECT_EQ(CountDefinitions(*map, v.counts.label), v.counts) << v.counts.label;
  }
  // 1_11 registers the tables of 1_12 under its own label; nothing else has tables.
  EXPECT_EQ(FindDefinitionTables("1_11"), FindDefinitionTables("1_12"));
  // The table lookup is exact: a trailing blank, an empty text, a neighbouring number or a word in
  // capitals finds nothing.
  for (const char* other : {"", "1_1", "1_13", "2_0", "1_12 ", "ALL"}) EXPECT_EQ(FindDefinitionTables(other), nullptr);
  // Counting an unknown label gives zeros, and -1 for the channel sets just as for a version
  // without a channel-preset map. The parentheses around the braces keep the preprocessor from
  // taking the commas as further macro arguments.
  EXPECT_EQ(CountDefinitions(*map, "1_13"), (DefinitionCountRow{"1_13", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1}));
}

TEST_F(DefinitionTables, EveryVersionTracesOneCallPerRecord) {
  for (const VersionRow& v : kVersions) {
    const DefinitionCountRow& c = v.counts;
    const Lines lines = Trace(c.label);
    // version, four maps (five with the channel-preset map), then one line per record.
    const bool channelSets = c.channelSets >= 0;
    // The five fixed lines are the version line and the four map lines. For 1_9 the sum is 5 + 68
    // + 618 + 14 + 128 + 103 + 735 + 220 + 768, then 1 + 16 + 16 for the channel presets, 2692 in
    // all. Keys do not enter it, since a value is one call however many keys it gets. The channel
    // part depends on the flag because the -1 entries of 1_2 and 1_5 would otherwise be added.
    const size_t expected = 5 + c.enums + c.values + c.channels + c.channelParams + c.types + c.typeParams +
                            c.shaderSets + c.shaderSetValues +
                            (channelSets ? 1 + c.channelSets + c.channelSetValues : 0);
    EXPECT_EQ(lines.size(), expected) << c.label;
    // Stops the test here if the trace is empty, as front() on the next line needs an element.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "version \"" + std::string(c.label) + "\"");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "defaultmap"), 1) << c.label;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "defaultchannelmap"), channelSets ? 1 : 0) << c.label;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "channel 21 \"CHGRA\" 1028461"), 1) << c.label;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "channel 0 \"CHCOL\" none"), 1) << c.label;
  }
}

// The library's combined build is the reference. The same versions are then registered builder by
// builder into a second, initially empty database, and the two are compared version by version
// through their dumps.
TEST_F(DefinitionTables, TheNamedBuildersOfEveryVersionRegisterItsTablesAndReturnOne) {
  const auto all = Build(1.0);
  // One database takes all nine versions in turn. Each version is compared as soon as its own four
  // builders have run, while the later ones are not there yet, so a version must not depend on one
  // that follows it.
  XmlMap map(1.0);
  for (const VersionRow& v : kVersions) {
    for (Builder build : v.builders) EXPECT_EQ(build(&map), 1) << v.counts.label;
    EXPECT_EQ(DumpDefinitions(map, v.counts.label), DumpDefinitions(*all, v.counts.label)) << v.counts.label;
  }
  EXPECT_TRUE(HostTestConsole().empty());
}

// Three databases are compared line by line: two at scale 1, which must agree completely, and one
// at scale 2, where a line may differ only if it holds a length or a position.
TEST_F(DefinitionTables, BuildingTwiceGivesEqualContentAndALengthScaleChangesOnlyLengths) {
  const auto once = Build(1.0);
  const auto twice = Build(1.0);
  const auto scaled = Build(2.0);
  for (const char* label : kDefinitionLabels) {
    const Lines a = DumpDefinitions(*once, label);
    EXPECT_EQ(DumpDefinitions(*twice, label), a) << label;
    const Lines b = DumpDefinitions(*scaled, label);
    // The loop reads both dumps with one index, so they must have the same number of lines before
    // it starts.
    ASSERT_EQ(a.size(), b.size()) << label;
    int changed = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      // A length of 0 stays 0 at any scale, so not every length line changes. The test therefore
      // asks that what changes is a length, not that each length changes.
      if (a[i] == b[i]) continue;
      ++changed;
      // Only defaults and set values of length (4) and position (11) parameters differ.
      const bool length = a[i].find(" 4 float ") != std::string::npos || a[i].find(" 11 vector ") != std::string::npos;
      EXPECT_TRUE(length) << label << ": " << a[i] << " / " << b[i];
    }
    // Without this count the loop would also be satisfied by a build that ignored the scale,
    // because equal lines are skipped.
    EXPECT_GT(changed, 0) << label;
  }
}

// Enumeration defaults and values name a value of their enumeration; shader-coded
// defaults and values name sets of the type the code names; every preset names a set
// whose type or channel has a parameter of the preset's enumeration: all within the
// version.
TEST_F(DefinitionTables, EveryNameATableUsesResolvesInItsOwnVersion) {
  const auto map = Build(1.0);
  // Separates the build from the lookups, so the console check at the end of the test speaks for
  // the lookups below alone.
  HostTestClearConsole();
  for (const VersionRow& v : kVersions) {
    const char* name = v.counts.label;
    SCOPED_TRACE(name);
    const HostString label = S(name);
    // The maps that are walked directly are indexed by this key, while FindEnumValue takes the
    // label itself. Both forms are needed.
    const HostString key = XmlMap::LabelKey(name);
    // Checks one value of a parameter with the given code; true when it names sets.
    const auto resolves = [&](int32_t code, const HostValue& value, const std::string& where) {
      // A value that is not a string names nothing. For an enumeration-coded parameter nil is
      // still accepted, since a parameter may have no default, but a number there is a failure.
      if (T::TypeOf(value) != kXmlValueString) {
        EXPECT_FALSE(IsEnumTypeCode(code) && T::TypeOf(value) != kXmlValueNil) << where << " has no enumeration value";
        return false;
      }
      const std::string text = value.GetString().Utf8();
      if (IsEnumTypeCode(code)) {
        EXPECT_NE(map->FindEnumValue(label, code, value.GetString()), nullptr) << where << " " << text;
      } else if (IsShaderTypeCode(code)) {
        // A shader-coded text may list several sets, separated by commas without blanks:
        // "GRASGKRGB1,GRASGKRGB2" is split in two and each part is looked up alone. Each must be a
        // set of the type whose id is the parameter's code, here 1001. A missing set is compared
        // as 0 and fails without being read.
        std::istringstream parts(text);
        for (std::string part; std::getline(parts, part, ',');) {
          const DefaultValues* set = SetIn(map->DefaultMaps(), key, part.c_str());
          EXPECT_EQ(set ? set->shaderTypeId : 0, code) << where << " " << part;
        }
        return true;
      }
      return false;
    };
    int typeEnumParams = 0, typeShaderParams = 0, typeShaderParamsWithDefault = 0;
    // Types are held through pointers here, whereas the channels further down are held by value,
    // hence t.value-> against c.value. with the same kind of parameter map behind both.
    for (const auto& t : map->ShaderMapsStr().Find(key)->value) {
      for (const auto& p : t.value->params) {
        // The predicates count as 0 or 1 in the sum. The totals are compared after the walk, and
        // only for the versions that state them.
        typeEnumParams += IsEnumTypeCode(p.value.typeCode);
        typeShaderParams += IsShaderTypeCode(p.value.typeCode);
        typeShaderParamsWithDefault +=
            IsShaderTypeCode(p.value.typeCode) && T::TypeOf(p.value.defaultValue) != kXmlValueNil;
        resolves(p.value.typeCode, p.value.defaultValue, t.key.Utf8() + "." + p.key.Utf8());
      }
    }
    for (const auto& c : map->ChannelMaps().Find(key)->value) {
      for (const auto& p : c.value.params) resolves(p.value.typeCode, p.value.defaultValue, c.key.Utf8() + "." + p.key.Utf8());
    }
    int setNaming = 0;
    // Shader sets and channel sets are walked by the same code. A version without channel presets
    // gives null for the second map and is passed over.
    for (const auto* sets : {map->DefaultMaps().Find(key), map->DefaultChannelMaps().Find(key)}) {
      if (!sets) continue;
      for (const auto& s : sets->value.sets) {
        for (int32_t i = 0; i < s.value.values.Count(); ++i) {
          const DefaultParam& value = s.value.values[i];
          // Counts values that name sets, not the names in them, so a comma list counts once. From
          // 1_6 to 1_7 the total grows from 40 to 43: AnisotropicRefLayer then names a set for
          // RLWR, and SpecularRefLayer names one each for RLWR and RLRS.
          setNaming += resolves(value.typeCode, value.value, s.key.Utf8() + "." + value.name.Utf8());
        }
      }
    }
    int presets = 0;
    for (const auto& e : map->EnumMaps().Find(key)->value) {
      for (const auto& value : e.value) {
        if (T::TypeOf(value.value.preset) == kXmlValueNil) continue;
        ++presets;
        const std::string preset = value.value.preset.GetString().Utf8();
        // A preset may be either kind of set, so the shader sets are tried first and then the
        // channel sets. GlassTransparencyChannel, brought in by value "Glass" of enumeration 132,
        // is found by the second search.
        const DefaultValues* set = SetIn(map->DefaultMaps(), key, preset.c_str());
        if (!set) set = SetIn(map->DefaultChannelMaps(), key, preset.c_str());
        ASSERT_NE(set, nullptr) << e.key << " " << value.key.Utf8() << " " << preset;
        const auto& params = set->channel ? set->channel->params : set->shaderType->params;
        // Enumeration ids and parameter type codes share one numbering. The value "Anisotropic" of
        // enumeration 118 brings in AnisotropicRefLayer, a set of type RefLayer, and that type has
        // the parameter Type with code 118. A preset without such a parameter in its type or
        // channel would not belong to the enumeration that names it.
        EXPECT_TRUE(std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.value.typeCode == e.key; }))
            << preset << " belongs to no type or channel that uses enumeration " << e.key;
      }
    }
    EXPECT_EQ(presets, v.counts.valuesWithPreset);
    // Holds for the versions without a stated number too, and shows that the walk over the sets
    // has reached values that name sets.
    EXPECT_GT(setNaming, 0);
    if (v.setNamingValues >= 0) {
      EXPECT_EQ(setNaming, v.setNamingValues);
    }
    if (v.typeEnumParams >= 0) {
      EXPECT_EQ(typeEnumParams, v.typeEnumParams);
    }
    if (v.typeShaderParams >= 0) {
      EXPECT_EQ(typeShaderParams, v.typeShaderParams);
    }
    if (v.typeShaderParamsWithDefault >= 0) {
      EXPECT_EQ(typeShaderParamsWithDefault, v.typeShaderParamsWithDefault);
    }
  }
  // A lookup that failed would have printed why.
  EXPECT_TRUE(HostTestConsole().empty()) << HostTestConsole().front();
}

// Reads the compiled-in rows and not the database, because registration turns degrees into plain
// Floats in radians and the kind Degrees can no longer be seen there. The count of angles rises
// from 15 in 1_8 to 16 in 1_9, where the Hue of EfHSL became one.
TEST_F(DefinitionTables, AnglesAreCode7RowsAndOneVectorOfAnglesInEveryVersion) {
  for (const VersionRow& v : kVersions) {
    int angles = 0, angleVectors = 0;
    for (const ShaderRow& row : FindDefinitionTables(v.counts.label)->shaders) {
      angles += row.defaultValue.kind == DefValueKind::Degrees;
      angleVectors += row.defaultValue.kind == DefValueKind::VectorDegrees;
      if (row.defaultValue.kind == DefValueKind::Degrees) {
        EXPECT_EQ(row.code, 7) << v.counts.label << " " << row.name;
      }
    }
    EXPECT_EQ(angles, v.angles) << v.counts.label;
    EXPECT_EQ(angleVectors, v.angleVectors) << v.counts.label;
    // Channels and sets hold no angles.
    for (const ChannelRow& row : FindDefinitionTables(v.counts.label)->channels) {
      EXPECT_TRUE(row.defaultValue.kind != DefValueKind::Degrees && row.defaultValue.kind != DefValueKind::VectorDegrees)
          << v.counts.label << " " << row.name;
    }
    for (const DefaultRow& row : FindDefinitionTables(v.counts.label)->defaults) {
      EXPECT_TRUE(row.value.kind != DefValueKind::Degrees && row.value.kind != DefValueKind::VectorDegrees)
          << v.counts.label << " " << row.name;
    }
  }
}

// --- values, enumerations, sets, types and channels per label ----------------------------------

// One registered default or set value, in a database of length scale 2: lengths (codes
// 4 and 11) are doubled, everything else stands as the tables write it, angles in
// radians (the multiplication first), texts upper-cased, whole Floats still Floats.
TEST_F(DefinitionTables, ParametersKeepTheirIdsCodesKindsAndSpellingAndOnlyLengthsScale) {
  // At scale 2 a length can be told from an ordinary real by its value. The Radius of CHGLO shows
  // it: with code 3 in 1_5 it stays 10, with code 4 in 1_6 and 1_7 it becomes 20.
  const auto map = Build(2.0);
  struct Case {
    // Labels as LabelsOf reads them. The expected id, code and value hold for each of them alike,
    // so a label whose version differs needs a row of its own.
    const char* labels;
    In in;
    const char* owner;
    const char* name;
    int32_t c4dId;  // kAbsent: no such parameter
    int32_t code;
    // The value as the scaled database holds it, so lengths are given already doubled. Nil()
    // stands for a parameter without default, and also fills the field in rows for a parameter
    // that must not exist.
    HostValue value;
  };
  // Values are compared through their dump, which writes doubles with up to 17 digits, as in
  // 0.24227000000000001. The expected numbers must therefore be exact doubles: for an angle that
  // means degrees times pi and then divided by 180, since another order can change the last digit.
  const Case cases[] = {
      // Angles are radians, the multiplication first; rad(0) is the Float 0.
      {"1_5 1_6 1_7 1_8 1_9 1_10 1_11 1_12", In::Type, "RLAniso", "MaxAngle", 105, 7, F(1.5707963267948966)},
      {"1_5 1_6 1_7 1_8 1_9 1_10 1_11 1_12", In::Type, "RLAniso", "Angle", 111, 7, F(0.0)},
      {"all", In::Type, "ShGalaxy", "Angle", 1001, 7, F(6.283185307179586)},
      {"all", In::Type, "ShVenus", "Rotation", 1003, 7, F(0.5235987755982988)},
      {"1_6", In::Type, "ShHatch", "CrossRotation", 10019, 7, F(1.5707963267948966)},
      {"1_2", In::Type, "ShHatch", "CrossRotation", kAny, 7, F(90.0 * 3.141592653589793 / 180.0)},
      {"all", In::Type, "ShProjector", "Rotation", 1013, 9, V(0.0, 0.0, 0.0)},
      {"1_5", In::Type, "ShFilter", "HUE", kAny, 7, F(0.0)},
      {"1_6", In::Type, "ShFilter", "HUE", 1002, 7, F(0.0)},
      // "Hue" of EfHSL is an angle from 1_9 on, a plain real before.
      {"1_9 1_10 1_11 1_12", In::Type, "EfHSL", "Hue", 2000, 7, F(0.0)},
      {"1_6 1_7 1_8", In::Type, "EfHSL", "Hue", 2000, 3, F(0.0)},
      // Whole numbers keep their kind: Int32 for switches and counts, Float for reals.
      {"1_6 1_7 1_8 1_9 1_10 1_11 1_12", In::Type, "SeedMode", "Seed", 1000, 3, F(12345.0)},
      {"1_8", In::Type, "BrDisMode", "Seed", 10205, 2, I(555)},
      {"1_9", In::Type, "ShNoise", "Seed", 1024, 2, I(665)},
      {"1_6", In::Type, "ShChanLum", "Seed", 2000, 2, I(100000)},
      {"all", In::Channel, "CHCOL", "Brightness", 2101, 5, F(1.0)},
      {"1_5", In::Channel, "CHTRA", "MaxSamples", kAny, 2, I(128)},
      {"1_6", In::Channel, "CHTRA", "MaxSamples", 1123, 2, I(128)},
      {"1_5", In::Channel, "CHGRA", "State", kAny, 1, I(0)},
      {"1_6", In::Channel, "CHGRA", "State", 0, 1, I(0)},
      {"1_11 1_12", In::Channel, "CHGRA", "Segments", 10014, 2, I(8)},
      {"1_10", In::Channel, "CHGRA", "Segments", kAbsent, 0, Nil()},
      {"1_6", In::Type, "UVWVar", "UVWScale", 40007, 8, V(0.0, 0.0, 0.0)},
      {"1_6", In::Type, "RLCloth", "DiffuseWarp", 232, 12, V(0.084, 0.097, 0.127)},
      {"1_6", In::Type, "ImgAlpha", "InvAlpha", 6, 1, I(0)},
      {"1_6", In::Type, "SimpleShader", "BlurScale", 1001069, 5, F(0.0)},
      {"1_6", In::Type, "ShCloud", "COMMOD", 1006, 1, I(0)},
      {"1_6 1_9", In::Type, "EfDistort", "3D", 2005, 1, I(0)},
      // Texts as written, stored upper-cased; the empty String is a String; no default is nil.
      {"all", In::Type, "ShImage", "File", 1000, 13, Str("")},
      {"1_6", In::Type, "ShImage", "AlphaOnly", 0, 1, I(0)},
      {"all", In::Channel, "CHCOL", "Texture", 8000, 1012, Nil()},
      {"1_6", In::Type, "ShSSS", "Shader", 9121, 1012, Nil()},
      {"1_9", In::Type, "RLCloth", "texture7", 238, 1012, Nil()},
      {"1_6", In::Type, "ShNoise", "Noise", 1001, 106, Str("NOISE")},
      {"1_5", In::Type, "RLColor", "MixMode", kAny, 101, Str("NORMAL")},
      {"1_5", In::Type, "ShGradient", "Type", kAny, 110, Str("2D_U")},
      {"1_5", In::Channel, "CHRFL", "RefLayer2", 0, 1914, Str("REFLECTIONREFLAYER")},
      {"1_2", In::Channel, "CHILL", "Model", kAny, 105, Str("BLINN")},
      {"1_6", In::Type, "ShFalloff", "Gradient", 1004, 1004, Str("COLORIZERGRRGB")},
      {"1_6 1_8 1_9", In::Channel, "CHGRA", "Color", 10001, 1004, Str("GRASSGRRGB")},
      {"1_6", In::Channel, "CHENV", "MixMode", 2603, 101, Str("MULTIPLY")},
      {"1_6", In::Channel, "CHRFL", "RLS", 0, 1916, Nil()},
      {"1_6 1_7 1_8 1_9 1_10 1_11 1_12", In::Type, "RefLayer", "Type", 16, 118, Str("SPECULARBLINNLEGACY")},
      {"1_8", In::Type, "ShBrick", "DirtColor", 10045, 1006, Str("BRICKDIRTRGBA")},
      // "LowClip " of the clamp and clip effects keeps its trailing blank; the filter's has none.
      {"all", In::Type, "EfClamp", "LowClip ", 2000, 5, F(0.0)},
      {"all", In::Type, "EfClip", "LowClip ", 2000, 5, F(0.0)},
      {"all", In::Type, "EfClamp", "LowClip", kAbsent, 0, Nil()},
      {"all", In::Type, "EfClip", "LowClip", kAbsent, 0, Nil()},
      {"1_6 1_9", In::Type, "ShFilter", "LowClip", 1008, 5, F(0.0)},
      {"1_2 1_5", In::Type, "ShNoise", "LowClip", kAny, kAny, F(0.0)},
      {"1_6 1_7 1_8 1_9", In::Channel, "CHILL", "State", kAbsent, 0, Nil()},
      // The split reflectance layer of 1_7: its rows moved to seven structures, seven slots in their place.
      {"1_7", In::Type, "RLWRS", "WidthRough", 32, 5, F(0.0)},
      {"1_7", In::Type, "RefLayer", "WidthRough", kAbsent, 0, Nil()},
      {"1_7", In::Type, "RefLayer", "BuSwapYZYup", kAbsent, 0, Nil()},
      {"1_6", In::Type, "RefLayer", "WidthRough", 32, 5, F(0.0)},
      {"1_6", In::Type, "RefLayer", "BuSwapYZYup", 57, 1, I(0)},
      {"1_7", In::Type, "RefLayer", "RLWR", 0, 1907, Nil()},
      {"1_7", In::Type, "RefLayer", "RLBS", 0, 1913, Nil()},
      {"1_6", In::Type, "RefLayer", "RLWR", kAbsent, 0, Nil()},
      {"1_7", In::Type, "RLFOS", "Falloff", 33, 5, F(0.0)},
      {"1_7", In::Type, "RLSampling", "Falloff", 179, 3, F(0.0)},
      {"1_7", In::Type, "RLRSS", "RefStrength", 36, 5, F(1.0)},
      {"1_7", In::Type, "RLBSS", "BuMode", 49, 120, Str("DEFAULT")},
      {"1_7", In::Type, "RLBSS", "BuMethod", 50, 121, Str("TANGENT")},
      {"1_7", In::Type, "RLBSS", "BuMIPFalloff", 53, 1, I(1)},
      {"1_7", In::Type, "RLBSS", "BuTexture", 58, 1012, Nil()},
      {"1_7", In::Type, "RefLayerT", "State", 0, 1, I(1)},
      // Type codes that changed with the version.
      {"1_2", In::Type, "ShNormal", "Strength", kAny, 3, F(0.5)},
      {"1_5", In::Type, "ShNormal", "Strength", kAny, 5, F(0.5)},
      // Lengths (codes 4 and 11) are scaled, other reals are not.
      {"1_5 1_6 1_7 1_8 1_9 1_12", In::Channel, "CHFOG", "Distance", kAny, 4, F(20.0)},
      {"1_5 1_6 1_7", In::Channel, "CHTRA", "AbsorptionDistance", kAny, 4, F(2.0)},
      {"1_5 1_6 1_7", In::Channel, "CHILL", "Radius", kAny, 4, F(0.2)},
      {"1_6", In::Channel, "CHILL", "Radius", 1110, 4, F(0.2)},
      {"1_5", In::Channel, "CHGLO", "Radius", kAny, 3, F(10.0)},
      {"1_6 1_7", In::Channel, "CHGLO", "Radius", 1021, 4, F(20.0)},
      {"1_6 1_7 1_12", In::Channel, "CHDIS", "Height", kAny, kAny, F(0.1)},
      {"1_6 1_7", In::Channel, "CHGRA", "Length", kAny, kAny, F(0.5)},
      {"1_5 1_6 1_7 1_12", In::Channel, "CHGRA", "Width", kAny, kAny, F(0.04)},
      {"1_5", In::Channel, "CHGRA", "Width", kAny, 4, F(0.04)},
      {"1_6 1_7", In::Channel, "CHTRA", "Refraction", kAny, kAny, F(1.0)},
      {"1_6 1_7", In::Channel, "CHGRA", "Density", kAny, kAny, F(0.15)},
      {"1_8 1_9", In::Channel, "CHBUM", "Strength", kAny, kAny, F(0.2)},
      {"1_5 1_6 1_7 1_8 1_9", In::Type, "RLSampling", "Distance", kAny, kAny, F(2.0)},
      {"1_5", In::Type, "RLSampling", "Distance", kAny, 4, F(2.0)},
      {"1_2 1_6 1_7", In::Type, "ShGradient", "Radius", kAny, kAny, F(2.0)},
      {"1_2", In::Type, "ShGradient", "Radius", kAny, 4, F(2.0)},
      {"1_5 1_6 1_7 1_8 1_9", In::Type, "ShGradient", "Start", kAny, kAny, V(-2.0, 0.0, 0.0)},
      {"1_5", In::Type, "ShGradient", "Start", kAny, 11, V(-2.0, 0.0, 0.0)},
      {"1_6 1_7", In::Type, "ShGradient", "Octaves", kAny, kAny, F(5.0)},
      {"1_6 1_7", In::Type, "ShProjector", "Position", kAny, kAny, V(0.0, 0.0, 0.0)},
      {"1_6 1_7", In::Type, "SplineKnot", "TangentLX", kAny, kAny, F(-1.0)},
      {"1_5 1_6 1_7", In::Type, "SplineKnotF", "PosX", kAny, kAny, F(0.0)},
      {"1_5", In::Type, "SplineKnotF", "PosX", kAny, 3, F(0.0)},
      {"1_5", In::Set, "SK2", "PosX", kAny, 4, F(25.0)},
      {"1_2 1_5", In::Set, "SK9", "PosX", kAny, 4, F(200.0)},
      {"1_5", In::Set, "SK2", "PosY", kAny, 3, F(0.076)},
      {"1_5", In::Set, "SKF2", "PosX", kAny, 3, F(1.0)},
      // Set values that look odd and are kept as the version has them.
      {"1_5", In::Set, "SBlueGKRGB", "Bias", kAny, 5, F(1.0)},
      {"1_5", In::Set, "SBlueGKRGB", "Position", kAny, 5, F(0.27)},
      {"1_5", In::Set, "BCol8GKRGB", "Position", kAny, 5, F(0.33)},
      {"1_5", In::Set, "Cel3GKGS", "Color", kAny, 6, F(1.0)},
      {"1_5", In::Set, "GlassRLFresnel", "IOR", kAny, 3, F(1.51714)},
      {"1_5", In::Set, "PhysicalFresnelPresetEnumJade", "IOR", kAny, 3, F(1.667)},
      {"1_5", In::Set, "PhysicalFresnelPresetEnumPlastic", "IOR", kAny, 3, F(1.46)},
      {"1_2", In::Set, "PhysicalFresnelPresetEnumPlastic", "IOR", kAny, 3, F(1.575)},
      {"1_2", In::Set, "PhysicalFresnelPresetEnumGold", "IOR", kAny, 3, F(1.166)},
      {"1_2", In::Set, "MetalGRGB", "Interpol", kAny, 102, Str("LINEAR KNOT")},
      {"1_2", In::Set, "GrassGRRGB", "Knots", kAny, 1001, Str("GRASGKRGB1,GRASGKRGB2")},
  };
  for (const Case& c : cases) {
    for (const std::string& label : LabelsOf(c.labels)) {
      SCOPED_TRACE(label + " " + c.owner + "." + c.name);
      const char* l = label.c_str();
      const HostString key = XmlMap::LabelKey(l);
      // A parameter and a set value are different types with the same three facts, so one of these
      // two pointers is filled and the checks below read whichever it is.
      const XmlParam* param = nullptr;
      const DefaultParam* value = nullptr;
      if (c.in == In::Channel) param = ChannelParam(*map, l, c.owner, c.name);
      if (c.in == In::Type) param = TypeParam(*map, l, c.owner, c.name);
      if (c.in == In::Set) {
        // Only the shader sets are searched, so a row of kind Set cannot name a channel set.
        const DefaultValues* set = SetIn(map->DefaultMaps(), key, c.owner);
        for (int32_t i = 0; set && i < set->values.Count(); ++i) {
          if (set->values[i].name.Utf8() == Upper(c.name).Utf8()) value = &set->values[i];
        }
      }
      // Such a row ends here; its code and value are not looked at.
      if (c.c4dId == kAbsent) {
        EXPECT_TRUE(param == nullptr && value == nullptr);
        continue;
      }
      ASSERT_TRUE(param != nullptr || value != nullptr);
      const int32_t c4dId = param ? param->c4dId : value->c4dId;
      const int32_t code = param ? param->typeCode : value->typeCode;
      if (c.c4dId != kAny) {
        EXPECT_EQ(c4dId, c.c4dId);
      }
      if (c.code != kAny) {
        EXPECT_EQ(code, c.code);
      }
      // Comparing the dumps checks kind and number together: a default registered as "int 0" does
      // not pass for an expected "float 0", and nil does not pass for an empty text.
      EXPECT_EQ(Dump(param ? param->defaultValue : value->value), Dump(c.value));
    }
  }
  EXPECT_TRUE(HostTestConsole().empty()) << HostTestConsole().front();
}

TEST_F(DefinitionTables, EnumerationsResolveNumbersBlankNamesAndPresetsPerVersion) {
  const auto map = Build(1.0);
  struct Case {
    const char* labels;
    int32_t id;
    const char* name;
    // Because 0 is a real number in these tables, for example "Custom" of 126, a value that must
    // not exist is marked by -1 and not by 0.
    int32_t number;      // -1: no such value
    const char* preset;  // as the tables write it; empty: none
  };
  // The blank rules are spelled out for 102, where "Linear Knot" is 3 and "Linear" is 4:
  // "LinearKnot" finds 3, but "LinearKnot " and "Linear  Knot" find nothing. A lookup that trimmed
  // its input or matched prefixes would break these rows.
  const Case cases[] = {
      // Names with a blank also resolve without it; a doubled or trailing blank does not.
      {"1_5 1_6 1_7 1_8 1_9 1_10 1_11 1_12", 102, "Linear Knot", 3, ""},
      {"1_5 1_6 1_7 1_9 1_12", 102, "LINEARKNOT", 3, ""},
      {"1_5 1_6 1_7", 102, "linear knot", 3, ""},
      {"1_2", 102, "LinearKnot", 3, ""},
      {"1_5 1_6 1_7", 102, "Linear", 4, ""},
      {"1_5 1_12", 102, "Linear  Knot", -1, ""},
      {"1_5", 102, "LinearKnot ", -1, ""},
      {"1_9", 102, "Linear Knot ", -1, ""},
      {"all", 102, "SmoothKnot", 2, ""},
      {"1_6 1_7", 102, "CubicKnot", 0, ""},
      {"1_6 1_7", 102, "None", 5, ""},
      {"1_9 1_10 1_11 1_12", 102, "Blend", 8, ""},
      {"1_8", 102, "Blend", -1, ""},
      {"1_5 1_9 1_12", 144, "milk(skim)", 6, ""},
      {"1_5", 144, "Milk", -1, ""},
      {"1_6 1_7", 144, "Milk(whole)", 7, ""},
      {"1_8 1_12", 144, "Skin (light)", 10, ""},
      {"1_5 1_12", 154, "HardLight", 2004, ""},
      {"1_6 1_7", 154, "SOFTLIGHT", 2005, ""},
      {"1_9", 154, "Soft Light", 2005, ""},
      {"1_9", 148, "Hard Light", -1, ""},
      {"1_5 1_12", 103, "HardLight", 5, ""},
      // "Substract" is the tables' spelling in 101; 103 has "Subtract".
      {"1_6 1_7 1_12", 101, "Substract", 2, ""},
      {"1_6 1_7 1_9 1_12", 101, "Subtract", -1, ""},
      {"1_6 1_7 1_9", 103, "Subtract", 12, ""},
      {"1_5", 101, "Normal", 0, ""},
      {"1_6 1_7", 101, "normal", 0, ""},
      {"1_5", 103, "Normal", 1, ""},
      {"1_5", 154, "Normal", 2001, ""},
      {"1_5", 165, "Normal", 2, ""},
      {"1_6 1_7", 104, "None", 0, ""},
      {"1_5 1_6 1_7 1_9", 107, "None", 99, ""},
      {"1_5 1_6 1_7", 122, "None", 2, ""},
      {"1_5 1_6 1_7", 156, "None", 2010, ""},
      {"1_6 1_7", 169, "None", 0, ""},
      {"1_5 1_6 1_7 1_8", 169, "Clamp", 1, ""},
      {"1_8", 169, "Cycle", 2, ""},
      {"1_9", 169, "Cycle", 1, ""},
      {"1_9", 169, "clamp", 2, ""},
      {"1_8", 169, "clamp", 1, ""},
      {"1_8", 169, "Seamless", 3, ""},
      {"1_8", 156, "Cycle", 2011, ""},
      {"1_9", 156, "Clamp", 2012, ""},
      {"1_6 1_7", 105, "OrenNayar", 2, ""},
      {"1_2", 105, "Blinn", 1, ""},
      {"1_6 1_7", 114, "Colored", 2, ""},
      {"1_6 1_7 1_9 1_12", 116, "None", -1, ""},
      {"1_9", 146, "Objects", 1, ""},
      {"1_9", 152, "Custom", 0, ""},
      {"1_6 1_7", 153, "HUE", 2002, ""},
      {"1_6 1_7", 119, "Additive", 3, ""},
      {"1_2", 116, "VWL", 0, ""},
      {"1_2", 116, "VON", 0, ""},
      {"1_2", 116, "lon", 0, ""},
      {"1_2", 115, "RGBXYZTangent", -1, ""},
      {"1_2", 136, "Simple", -1, ""},
      // Presets name the sets that the value brings in.
      {"1_6 1_7", 118, "Anisotropic", 6, "AnisotropicRefLayer"},
      {"1_5 1_6 1_7 1_12", 118, "SpecularBlinnLegacy", 1, "SpecularRefLayer"},
      {"1_5 1_6 1_7 1_9", 118, "SpecularPhongLegacy", 10, "SpecularRefLayer"},
      {"1_5 1_6 1_7", 118, "ReflectionLegacy", 0, ""},
      {"1_6 1_7 1_9", 126, "PurplePolyesterLinin", 6, "PurplePolyesterLininRLCloth"},
      {"1_5", 126, "GreenTwillSturdyFabr", 3, "GreenTwillSturdyFabrRLCloth"},
      {"1_6 1_7", 126, "Custom", 0, ""},
      {"1_5", 130, "Milk", 8, "MilkRLFresnel"},
      {"1_6 1_7", 130, "Plexiglas", 12, "PlexiglasRLFresnel"},
      {"1_6 1_7 1_8 1_12", 132, "Glass", 5, "GlassTransparencyChannel"},
      {"1_6 1_7", 132, "Whiskey", 16, "WhiskeyTransparencyChannel"},
      {"1_5 1_6 1_7 1_8 1_9 1_10 1_11 1_12", 135, "Plastic", 1124, "PhysicalFresnelPresetEnumPlasticPET"},
      {"1_5 1_6 1_7 1_8 1_9 1_10 1_11 1_12", 135, "Plastic2", 1131, "PhysicalFresnelPresetEnumPlastic"},
      {"1_6 1_7", 135, "Plexiglass", 1114, "PhysicalFresnelPresetEnumPlexiglass"},
      {"1_5", 135, "Milk", 1112, "PhysicalFresnelPresetEnumMilk"},
      {"1_6 1_7", 135, "Custom", 1100, ""},
      {"1_5", 135, "Gold", -1, ""},
      {"1_2", 135, "Gold", 1109, "PhysicalFresnelPresetEnumGold"},
      {"1_2", 135, "Silver", 1117, "PhysicalFresnelPresetEnumSilver"},
      {"1_2", 135, "Plastic", 1124, "PhysicalFresnelPresetEnumPlastic"},
      {"1_2", 135, "GlassHeavyFlint", -1, ""},
      {"1_2", 135, "Plastic2", -1, ""},
      {"1_6 1_7", 152, "OilVegetable", 8, "OilVegetableThinfilm"},
  };
  for (const Case& c : cases) {
    for (const std::string& label : LabelsOf(c.labels)) {
      SCOPED_TRACE(label + " " + std::to_string(c.id) + " " + c.name);
      // The name is passed as written and not upper-cased here, so the rows with "linear knot" and
      // "LINEARKNOT" test that the lookup itself disregards case.
      const EnumValue* v = map->FindEnumValue(S(label.c_str()), c.id, S(c.name));
      // Presence and number are tied together: a number of 0 or more demands a value, -1 demands
      // null. The test stops on a mismatch, so v is not null once the next line has been passed.
      ASSERT_EQ(v != nullptr, c.number >= 0);
      if (!v) continue;
      EXPECT_EQ(v->value, c.number);
      EXPECT_EQ(Preset(*v), c.preset);
    }
  }
  // Ids that a version leaves out are no enumerations of it.
  const struct {
    // A failed value lookup does not tell a missing value from a missing enumeration. These rows
    // therefore look for the ids in the version's enumeration map itself.
    const char* labels;
    std::vector<int32_t> present, absent;
  } ids[] = {{"1_5", {160}, {116, 132, 146, 152}}, {"1_2", {116}, {117, 118, 133, 146, 152, 160}},
             {"1_6 1_7 1_8 1_9 1_10 1_11 1_12", {118, 132, 146, 152, 160}, {116}}};
  for (const auto& row : ids) {
    for (const std::string& label : LabelsOf(row.labels)) {
      const auto* enums = map->EnumMaps().Find(XmlMap::LabelKey(label.c_str()));
      ASSERT_NE(enums, nullptr) << label;
      for (int32_t id : row.present) EXPECT_NE(enums->value.Find(id), nullptr) << label << " " << id;
      for (int32_t id : row.absent) EXPECT_EQ(enums->value.Find(id), nullptr) << label << " " << id;
    }
  }
}

TEST_F(DefinitionTables, SetsKeepTheirTypesValuesAndTableOrder) {
  // Scale 2 again, so the rows below can tell the lengths of the spline knots from their other
  // values.
  const auto map = Build(2.0);
  // Whole sets, found in any letter case.
  struct Whole {
    // For each set, all its values in registration order as SetValues writes them, so a row fails
    // on an extra, missing or moved value as well as on a wrong one.
    const char* labels;
    const char* set;
    const char* channel;  // a channel set's channel; null: a shader set
    int32_t typeId;       // of a shader set; 0: no such set
    Lines values;
  };
  const Whole whole[] = {
      {"1_7 1_8 1_9 1_10 1_11 1_12", "rlwrs05def", nullptr, 1907, {"WIDTHROUGH 32 5 float 0.5"}},
      {"1_7 1_8 1_9 1_10 1_11 1_12", "RLRSS00Def", nullptr, 1911, {"REFSTRENGTH 36 5 float 0"}},
      {"1_7 1_8 1_9 1_10 1_11 1_12", "AnisotropicRefLayer", nullptr, 1914, {"RLWR 0 1907 string \"RLWRS05DEF\""}},
      {"1_7 1_8 1_9 1_10 1_11 1_12", "SpecularRefLayer", nullptr, 1914,
       {"REFBLENDMODE 20 133 string \"ADD\"", "ATTENUATION 17 119 string \"ADDITIVE\"",
        "RLWR 0 1907 string \"RLWRS05DEF\"", "RLRS 0 1911 string \"RLRSS00DEF\""}},
      {"1_2 1_5 1_6", "RLWRS05Def", nullptr, 0, {}},
      {"1_2 1_5 1_6", "RLRSS00Def", nullptr, 0, {}},
      {"1_6", "AnisotropicRefLayer", nullptr, 1914, {"WIDTHROUGH 32 5 float 0.5"}},
      {"1_6", "SpecularRefLayer", nullptr, 1914,
       {"REFBLENDMODE 20 133 string \"ADD\"", "ATTENUATION 17 119 string \"ADDITIVE\"", "WIDTHROUGH 32 5 float 0.5",
        "REFSTRENGTH 36 5 float 0"}},
      {"1_5", "SpecularRefLayer", nullptr, 1914, {"ATTENUATION 17 119 string \"ADDITIVE\""}},
      {"1_5", "ReflectionRefLayer", nullptr, 1914,
       {"TYPE 16 118 string \"REFLECTIONLEGACY\"", "ATTENUATION 17 119 string \"AVERAGE\"", "WIDTHROUGH 32 5 float 0",
        "REFSTRENGTH 36 5 float 1"}},
      {"1_6 1_7 1_8 1_9 1_10 1_11 1_12", "glasstransparencychannel", "CHTRA", 0,
       {"REFRACTION 1005 3 " + Dump(F(1.517))}},
      {"1_2 1_5", "GlassTransparencyChannel", "CHTRA", 0, {}},
      {"1_9", "GrassGRRGB", nullptr, 1004, {"KNOTS 0 1001 string \"GRASSGRRGBKNOTS1,GRASSGRRGBKNOTS2\""}},
      {"1_8", "GRASSGRRGB", nullptr, 1004,
       {"INTERPOL 1000 102 string \"SMOOTHKNOT\"", "KNOTS 0 1001 string \"GRASSGRRGBKNOTS1,GRASSGRRGBKNOTS2\""}},
      {"1_8", "GrassGRRGBKnots1", nullptr, 1001,
       {"COLOR 0 12 vector 0.24227000000000001 0.28571000000000002 0.12279", "INTENSITY 0 5 float 1",
        "POSITION 0 5 float 0", "BIAS 0 5 float 0.5"}},
      {"1_9", "GrassGRRGBKnots1", nullptr, 1001,
       {"COLOR 0 12 vector 0.24227000000000001 0.28571000000000002 0.12279", "INTENSITY 0 5 float 1",
        "POSITION 0 5 float 0", "BIAS 0 5 float 0.5", "INTERPOL 0 102 string \"SMOOTHKNOT\""}},
      {"1_8", "BrickDirtRGBA", nullptr, 1006,
       {"INTERPOL 1000 102 string \"SMOOTHKNOT\"",
        "KNOTS 0 1001 string \"BRICKDIRTRGBAKNOTS1,BRICKDIRTRGBAKNOTS2,BRICKDIRTRGBAKNOTS3,BRICKDIRTRGBAKNOTS4\"",
        "ALPHA 0 1005 string \"BRICKDIRTGS\""}},
  };
  for (const Whole& w : whole) {
    for (const std::string& label : LabelsOf(w.labels)) {
      SCOPED_TRACE(label + " " + w.set);
      // The two kinds of set mark absence differently. A shader set is absent when its type id is
      // 0. A channel set has no type id and its rows hold 0 there in any case, so it is absent
      // when its list of values is empty.
      const bool expected = w.channel ? !w.values.empty() : w.typeId != 0;
      const DefaultValues* set = w.channel ? map->FindChannelDefaultValues(S(label.c_str()), S(w.set))
                                           : map->FindDefaultValues(S(label.c_str()), S(w.set));
      ASSERT_EQ(set != nullptr, expected);
      if (!set) continue;
      if (w.channel) {
        // A channel set is tied to its channel and a shader set to its type. For the latter, the
        // id kept in the set and the id of the type it points to must also agree.
        ASSERT_NE(set->channel, nullptr);
        EXPECT_EQ(set->channel->name.Utf8(), w.channel);
      } else {
        EXPECT_EQ(set->shaderTypeId, w.typeId);
        ASSERT_NE(set->shaderType, nullptr);
        EXPECT_EQ(set->shaderType->typeId, w.typeId);
      }
      EXPECT_EQ(SetValues(set), w.values);
    }
  }

  // One value of a set, by its place; count -1: the set's size is not stated.
  struct Place {
    // Index counts from 0 in registration order. Stating one place instead of the whole set suits
    // long sets, such as the 16 values of BlueGabardineSuitsRLCloth.
    const char* labels;
    const char* set;
    bool channelSet;
    int count, index;
    std::string line;
  };
  // The knots show the scaling inside one set: for SK2 the value PosX, code 4, is 25 here and
  // would be 12.5 at scale 1, while PosY, code 3, keeps its 0.076. In SKF2 PosX has code 3 and is
  // left alone too.
  const Place places[] = {
      {"1_6 1_7", "BlueGabardineSuitsRLCloth", false, 16, 0, "PATTERN 194 127 string \"WOOLGABARDINE\""},
      {"1_6 1_7", "BlueGabardineSuitsRLCloth", false, 16, 4, "DIFFUSEWARP 232 12 " + Dump(V(0.083782, 0.097305, 0.126997))},
      {"1_8 1_9", "GreenTwillSturdyFabrRLCloth", false, -1, 0, "PATTERN 194 127 string \"COTTONTWILL\""},
      {"1_6 1_7", "BeerTransparencyChannel", true, 1, 0, "REFRACTION 1005 3 " + Dump(F(1.345))},
      {"1_6 1_7 1_8 1_9 1_10 1_11 1_12", "GlassRLFresnel", false, 1, 0, "IOR 150 3 " + Dump(F(1.51714))},
      {"1_6 1_7", "WaterRLFresnel", false, 1, 0, "IOR 150 3 " + Dump(F(1.33283))},
      {"1_6 1_7 1_8 1_9", "PhysicalFresnelPresetEnumJade", false, 1, 0, "IOR 1011 3 " + Dump(F(1.667))},
      {"1_8 1_9", "PhysicalFresnelPresetEnumPlasticPET", false, -1, 0, "IOR 1011 3 " + Dump(F(1.575))},
      {"1_6 1_7", "PhysicalFresnelPresetEnumGold", false, 1, 0, "IOR 1011 3 " + Dump(F(1.166))},
      {"1_6 1_7", "PhysicalFresnelPresetEnumSilver", false, 1, 0, "IOR 1011 3 " + Dump(F(1.35))},
      {"1_6 1_7", "JadeThinfilm", false, 1, 0, "IOR 1013 3 " + Dump(F(1.605))},
      {"1_8 1_9", "DiamondThinfilm", false, -1, 0, "IOR 1013 3 " + Dump(F(2.417))},
      {"1_6 1_7 1_8", "MarbleColor", false, 2, 0, "INTERPOL 1000 102 string \"LINEAR KNOT\""},
      {"1_6 1_7 1_8", "Cel1GRGS", false, 2, 0, "INTERPOL 1000 102 string \"NONE\""},
      {"1_6 1_7", "SpectGRRGB", false, 2, 1,
       "KNOTS 0 1001 string \"SPECTGRRGBKNOTS1,SPECTGRRGBKNOTS2,SPECTGRRGBKNOTS3,SPECTGRRGBKNOTS4,SPECTGRRGBKNOTS5\""},
      {"1_6 1_7", "SpectGRRGBKnots5", false, 4, 2, "POSITION 0 5 " + Dump(F(0.27))},
      {"1_8 1_9", "SpectGRRGBKnots5", false, -1, 2, "POSITION 0 5 " + Dump(F(0.27))},
      {"1_6 1_7", "GradientRGBKnots1", false, 4, 0, "COLOR 0 12 vector 1 1 1"},
      {"1_6 1_7", "BrickDirtRGBA", false, 3, 2, "ALPHA 0 1005 string \"BRICKDIRTGS\""},
      {"1_6 1_7", "BrickDirtRGBAKnots2", false, 4, 2, "POSITION 0 5 " + Dump(F(0.33333))},
      {"1_6 1_7", "BrickDirtGSKnots1", false, 4, 2, "POSITION 0 5 " + Dump(F(0.35))},
      {"1_6 1_7", "FogDistr", false, 1, 0, "KNOTS 0 1007 string \"SK1,SK2,SK3,SK4,SK5,SK6,SK7,SK8,SK9\""},
      {"1_6 1_7 1_8 1_9", "SK5", false, 7, 2, "INTERPOL 0 134 string \"SPLINE\""},
      {"1_8 1_9", "SK1", false, 7, 2, "INTERPOL 0 134 string \"SPLINE\""},
      {"1_8 1_9", "SK5", false, 7, 4, "TANGENTLY 0 3 float -0.157"},
      {"1_6 1_7", "SKF1", false, 7, 6, "TANGENTRY 0 3 " + Dump(F(0.125))},
      // Lengths scaled by 2, the rest as written.
      {"1_6 1_7 1_8 1_9", "SK2", false, 7, 0, "POSX 0 4 float 25"},
      {"1_6 1_7 1_8 1_9", "SK9", false, 7, 0, "POSX 0 4 float 200"},
      {"1_6 1_7", "SK2", false, 7, 1, "POSY 0 3 " + Dump(F(0.076))},
      {"1_6 1_7 1_8 1_9", "SKF2", false, 7, 0, "POSX 0 3 float 1"},
  };
  for (const Place& p : places) {
    for (const std::string& label : LabelsOf(p.labels)) {
      SCOPED_TRACE(label + " " + p.set);
      const DefaultValues* set = p.channelSet ? map->FindChannelDefaultValues(S(label.c_str()), S(p.set))
                                              : map->FindDefaultValues(S(label.c_str()), S(p.set));
      ASSERT_NE(set, nullptr);
      const Lines values = SetValues(set);
      // The test for -1 must come before the conversion, since -1 as size_t would be a huge number
      // and not "not stated".
      if (p.count >= 0) {
        EXPECT_EQ(values.size(), static_cast<size_t>(p.count));
      }
      // Stops the test when the set is too short, because the next line reads the value at that
      // index.
      ASSERT_GT(values.size(), static_cast<size_t>(p.index));
      EXPECT_EQ(values[p.index], p.line);
      if (p.channelSet) {
        EXPECT_EQ(set->channel->name.Utf8(), "CHTRA");
      }
    }
  }
}

// At registration a set value takes the id and code of the parameter of its own type or
// channel that it names.
TEST_F(DefinitionTables, EverySetValueCarriesTheIdAndCodeOfItsOwnParameter) {
  const auto map = Build(1.0);
  for (const VersionRow& version : kVersions) {
    const char* label = version.counts.label;
    const HostString key = XmlMap::LabelKey(label);
    int values = 0;
    // Each version is walked over both set maps with one running count, which is compared at the
    // end of the loop. A set that the walk did not reach would show up there.
    for (const auto* sets : {map->DefaultMaps().Find(key), map->DefaultChannelMaps().Find(key)}) {
      if (!sets) continue;
      for (const auto& s : sets->value.sets) {
        ASSERT_TRUE(s.value.channel || s.value.shaderType) << label << " " << s.key.Utf8();
        // The owner of the set decides which parameters count. Ids and codes are compared with
        // that type or channel alone, so an equal name in another type does not help.
        const auto& params = s.value.channel ? s.value.channel->params : s.value.shaderType->params;
        for (int32_t i = 0; i < s.value.values.Count(); ++i, ++values) {
          const DefaultParam& v = s.value.values[i];
          // The stored name can be used as the key directly, as it was upper-cased at registration
          // like the parameter names.
          const auto* p = params.Find(v.name);
          ASSERT_NE(p, nullptr) << label << " " << s.key.Utf8() << "." << v.name.Utf8();
          EXPECT_EQ(v.c4dId, p->value.c4dId) << label << " " << s.key.Utf8() << "." << v.name.Utf8();
          EXPECT_EQ(v.typeCode, p->value.typeCode) << label << " " << s.key.Utf8() << "." << v.name.Utf8();
        }
      }
    }
    // The -1 of a version without channel presets must count as 0: 1_2 expects 367 + 0, 1_6
    // expects 709 + 16 = 725.
    EXPECT_EQ(values, version.counts.shaderSetValues + std::max(version.counts.channelSetValues, 0)) << label;
  }
}

TEST_F(DefinitionTables, TypesAndChannelsKeepTheirNumbersAndEachVersionKnowsOnlyItsOwn) {
  const auto map = Build(1.0);
  HostTestClearConsole();
  // A type by name, or by id when the name is null.
  struct TypeCase {
    // One table serves two lookups: by name in any letter case, or by type id where the name is
    // null. Rows that must not find anything use both, so a type is shown to be gone from either
    // index.
    const char* labels;
    bool present;
    const char* name;
    int32_t typeId, parentTypeId, c4dShaderId;
    // Counts a type's own parameters without inherited ones. RefLayerT has 1, although its parent
    // RefLayer has 18 in 1_7.
    int params;  // -1: not stated
  };
  // The numbers of the split fit together: the seven new types hold 2 + 2 + 2 + 2 + 3 + 3 + 12 =
  // 26 parameters, and RefLayer goes from 37 in 1_6 to 37 - 26 + 7 = 18 in 1_7, with one slot for
  // each new type.
  const TypeCase types[] = {
      // Registration follows the type ids, not the layer kinds; RefLayerT inherits from RefLayer.
      {"all", true, nullptr, 2008, kAny, 10, -1},
      {"all", true, nullptr, 2009, kAny, 9, -1},
      {"1_6 1_7 1_8 1_9 1_10 1_11 1_12", true, "reflayert", kAny, 1914, kAny, -1},
      {"1_6 1_7 1_8 1_9 1_10 1_11 1_12", true, "ShFolder", kAny, 1011, kAny, -1},
      {"1_5", true, nullptr, 1015, kAny, 5832, -1},
      {"all", true, "shcolor", kAny, kAny, kAny, -1},
      // The split layer's own parameters, the new types' and those of the inheriting layer.
      {"1_7 1_8 1_9 1_10 1_11 1_12", true, "RLWRS", 1907, 0, 0, 2},
      {"1_7 1_8 1_9 1_10 1_11 1_12", true, "RLFOS", 1908, 0, 0, 2},
      {"1_7 1_8 1_9 1_10 1_11 1_12", true, "RLIWS", 1909, 0, 0, 2},
      {"1_7 1_8 1_9 1_10 1_11 1_12", true, "RLROS", 1910, 0, 0, 2},
      {"1_7 1_8 1_9 1_10 1_11 1_12", true, "RLRSS", 1911, 0, 0, 3},
      {"1_7 1_8 1_9 1_10 1_11 1_12", true, "RLSSS", 1912, 0, 0, 3},
      {"1_7 1_8 1_9 1_10 1_11 1_12", true, "RLBSS", 1913, 0, 0, 12},
      {"1_7", true, nullptr, 1913, kAny, kAny, 12},
      {"1_7", true, "RefLayer", 1914, kAny, kAny, 18},
      {"1_7", true, "RefLayerT", kAny, kAny, kAny, 1},
      {"1_6", true, "RefLayer", 1914, kAny, kAny, 37},
      {"1_6", true, "RefLayerT", kAny, kAny, kAny, 1},
      {"1_5", true, "RefLayer", 1914, kAny, kAny, -1},
      {"1_5", true, "SplineKnotF", kAny, kAny, kAny, -1},
      {"1_5", true, "BrDisMode", kAny, kAny, kAny, -1},
      {"1_2", false, "RefLayer", kAny, kAny, kAny, -1},
      {"1_2", false, "SplineKnotF", kAny, kAny, kAny, -1},
      {"1_2", false, "BrDisMode", kAny, kAny, kAny, -1},
      {"1_2 1_5 1_6", false, nullptr, 1907, kAny, kAny, -1},
      {"1_2 1_5 1_6", false, nullptr, 1913, kAny, kAny, -1},
      {"1_5", false, nullptr, 1042, kAny, kAny, -1},
      {"1_5", false, nullptr, 1050, kAny, kAny, -1},
  };
  for (const TypeCase& c : types) {
    for (const std::string& label : LabelsOf(c.labels)) {
      SCOPED_TRACE(label + " " + (c.name ? c.name : std::to_string(c.typeId)));
      const ShaderType* type = c.name ? map->FindShaderTypeByName(S(label.c_str()), S(c.name))
                                      : map->FindShaderTypeById(S(label.c_str()), c.typeId);
      // Ends the test when presence is not as stated, so that the checks below may read the type.
      ASSERT_EQ(type != nullptr, c.present);
      if (!type) continue;
      if (c.typeId != kAny) {
        EXPECT_EQ(type->typeId, c.typeId);
      }
      if (c.parentTypeId != kAny) {
        EXPECT_EQ(type->parentTypeId, c.parentTypeId);
      }
      if (c.c4dShaderId != kAny) {
        EXPECT_EQ(type->c4dShaderId, c.c4dShaderId);
      }
      if (c.params >= 0) {
        EXPECT_EQ(type->params.Count(), c.params);
      }
    }
  }
  HostTestClearConsole();

  // The grass channel alone passes a plug-in id; number kAbsent: no such channel.
  struct ChannelCase {
    const char* labels;
    const char* name;
    // A channel number of 0 is real, as CHCOL has it, so it cannot stand for "not stated" or "no
    // such channel"; kAny and kAbsent do that.
    int32_t number, pluginId;
  };
  const ChannelCase channels[] = {
      {"all", "CHGRA", 21, 1028461},   {"all", "chcol", 0, 0},          {"1_6 1_7 1_8 1_9", "CHDIF", 12, 0},
      {"1_8 1_9", "CHNOR", kAny, 0},   {"1_2 1_5", "CHDIS", kAny, 0},   {"1_5 1_6 1_7 1_8 1_9 1_10 1_11 1_12", "CHRFL", 3, 0},
      {"1_2", "CHRFL", kAbsent, 0},    {"1_2", "CHREF", 3, 0},          {"1_2", "CHSPE", 8, 0},
      {"1_5 1_6 1_7 1_8 1_9 1_10 1_11 1_12", "CHREF", kAbsent, 0},
      {"1_5 1_6 1_7 1_8 1_9 1_10 1_11 1_12", "CHSPE", kAbsent, 0},
  };
  for (const ChannelCase& c : channels) {
    for (const std::string& label : LabelsOf(c.labels)) {
      // Channel names are upper-cased before the lookup, which lets the table write "chcol".
      const auto* channel = map->FindChannel(S(label.c_str()), Upper(c.name));
      ASSERT_EQ(channel != nullptr, c.number != kAbsent) << label << " " << c.name;
      if (!channel) continue;
      if (c.number != kAny) {
        EXPECT_EQ(channel->channelNumber, c.number) << label << " " << c.name;
      }
      EXPECT_EQ(channel->pluginId, c.pluginId) << label << " " << c.name;
    }
  }

  // Sets a version has or lacks, looked up without a report.
  const struct {
    // Shader sets only. The names may be written in any letter case because SetIn upper-cases
    // them.
    const char* labels;
    const char* name;
    bool present;
  } sets[] = {{"1_5", "SKF1", true},
              {"1_2", "SKF1", false},
              {"1_5", "GlassRLFresnel", true},
              {"1_2", "GlassRLFresnel", false},
              {"1_5", "SpecularRefLayer", true},
              {"1_2", "SpecularRefLayer", false},
              {"1_5", "ReflectionRefLayer", true},
              {"1_2 1_6 1_7 1_8 1_9 1_10 1_11 1_12", "ReflectionRefLayer", false},
              {"1_5", "PhysicalFresnelPresetEnumPlasticPET", true},
              {"1_2", "PhysicalFresnelPresetEnumPlasticPET", false},
              {"1_2 1_5", "PhysicalFresnelPresetEnumSilver", true},
              {"all", "grassgrrgb", true},
              {"all", "FogDistr", true}};
  for (const auto& c : sets) {
    for (const std::string& label : LabelsOf(c.labels)) {
      EXPECT_EQ(SetIn(map->DefaultMaps(), XmlMap::LabelKey(label.c_str()), c.name) != nullptr, c.present)
          << label << " " << c.name;
    }
  }
}

// --- versions that are another version with listed differences --------------------------------

// The lines of DumpDefinitions grouped by what they belong to ("enum 118", "channel
// CHCOL", "type REFLAYER", "type id 1907", "set SPECULARREFLAYER"), each group in the
// map's own order.
std::map<std::string, Lines> ByOwner(const XmlMap& map, const char* label) {
  // Returned as a std::map, so the owners come out in the order of their text, capitals before
  // small letters. The lists of owners that a test expects must be written in that order: "type
  // RLWRS" stands before "type id 1907".
  std::map<std::string, Lines> out;
  for (const std::string& line : DumpDefinitions(map, label)) {
    std::istringstream in(line);
    std::string kind, name, id;
    in >> kind >> name;
    std::string owner = kind + " " + name;
    // The dump holds each type twice, under its name and under its id. Without the third word all
    // the id lines of a version would fall into one group called "type id".
    if (name == "id" && in >> id) owner += " " + id;
    out[owner].push_back(line);
  }
  return out;
}

// A type's parameter lines without the owner, sorted: "WIDTHROUGH 32 5 float 0".
Lines ParamsOf(const Lines& typeLines) {
  // Takes what follows " param ", which is seven characters long: "type RLWRS param WIDTHROUGH 32
  // 5 float 0" becomes "WIDTHROUGH 32 5 float 0". The line that describes the type itself has no
  // such word and is dropped. With the owner cut off, a row can be followed from one type to
  // another, and the sorting makes the result fit for Minus.
  Lines params;
  for (const std::string& line : typeLines) {
    const size_t at = line.find(" param ");
    if (at != std::string::npos) params.push_back(line.substr(at + 7));
  }
  std::sort(params.begin(), params.end());
  return params;
}

// A version's registration calls in order, each child line qualified by its parent
// ("enum 135 | value ..."), without the line that names the label.
Lines QualifiedTrace(const char* label) {
  // Child lines such as a State or Color parameter can read alike under several parents. With the
  // parent in front, each can be found and edited on its own, which TraceEdit needs.
  std::string text;
  EXPECT_TRUE(TraceDefinitions(label, &text)) << label;
  Lines lines;
  std::istringstream in(text);
  std::string parent;
  // The parent is carried from line to line until the next one opens. Lines that start with
  // "channelset " are not treated as parents, so this is for versions without channel presets,
  // such as the 1_5 and 1_2 it is called with.
  for (std::string line; std::getline(in, line);) {
    const bool isParent = line.starts_with("enum ") || line.starts_with("channel ") ||
                          line.starts_with("type ") || line.starts_with("set ");
    if (line.starts_with("version ")) continue;
    if (isParent) parent = line;
    // The map lines are the ones of a single word. They belong to no parent and are kept as they
    // stand.
    const bool isMap = line.find(' ') == std::string::npos;  // enummap, channelmap, ...
    lines.push_back(isParent || isMap ? line : parent + " | " + line);
  }
  return lines;
}

// Edits of a qualified trace that each expect their anchor to be there exactly once.
class TraceEdit {
 public:
  explicit TraceEdit(Lines lines) : lines_(std::move(lines)) {}
  // A reference to the live trace. Iterators taken from it are no longer valid after an edit, so a
  // caller has to search again after each one.
  const Lines& lines() const { return lines_; }

  // The parent line that starts with `prefix`, with all its children; gone from the trace.
  Lines TakeBlock(const std::string& prefix) {
    // The block is the parent line and the lines directly behind it that start with the whole
    // parent line and " | ", so its size is the number of children plus one. The prefix may refer
    // to a line of the trace itself, as the 1_2 test passes it: it is not read any more once the
    // lines are erased. Without a match the result is empty, and FindOne has already recorded the
    // failure.
    const auto begin = FindOne(prefix);
    if (begin == lines_.end()) return {};
    const std::string parent = *begin + " | ";
    auto end = begin + 1;
    while (end != lines_.end() && end->starts_with(parent)) ++end;
    Lines block(begin, end);
    lines_.erase(begin, end);
    return block;
  }
  // Removes a single line. For a record with children use TakeBlock, as otherwise the children
  // would stay behind without their parent.
  void Erase(const std::string& prefix) {
    const auto at = FindOne(prefix);
    if (at != lines_.end()) lines_.erase(at);
  }
  void Replace(const std::string& line, const std::string& by) {
    // FindOne compares the start of a line only, so the equality check below makes sure that the
    // anchor was the complete line and not the beginning of a longer one.
    const auto at = FindOne(line);
    if (at == lines_.end()) return;
    EXPECT_EQ(*at, line);
    *at = by;
  }
  void InsertBefore(const std::string& prefix, const Lines& inserted) {
    // With a parent as anchor, the new lines land behind the last child of the record before it.
    // That is how the 1_2 test appends parameters to CHILL, by inserting before CHGRA.
    const auto at = FindOne(prefix);
    if (at != lines_.end()) lines_.insert(at, inserted.begin(), inserted.end());
  }
  void InsertAfter(const std::string& prefix, const Lines& inserted) {
    // The new lines go directly behind the one line found. Behind a parent that would be in front
    // of its first child, so anchor at a child to add a later one.
    const auto at = FindOne(prefix);
    if (at != lines_.end()) lines_.insert(at + 1, inserted.begin(), inserted.end());
  }

 private:
  // A prefix without " | " names a parent line, one with it a child line.
  Lines::iterator FindOne(const std::string& prefix) {
    // Child lines begin with the text of their parent, so "enum 117" alone would match the
    // enumeration and each of its values. A prefix without the separator therefore skips lines
    // that contain it.
    const bool child = prefix.find(" | ") != std::string::npos;
    const auto starts = [&](const std::string& l) {
      return l.starts_with(prefix) && (child || l.find(" | ") == std::string::npos);
    };
    const auto at = std::find_if(lines_.begin(), lines_.end(), starts);
    EXPECT_TRUE(at != lines_.end()) << "no line starts with " << prefix;
    if (at != lines_.end()) {
      // A second match is a failure, because an edit at the first of two candidates could change
      // the wrong record. Neither failure stops the test: the edits skip themselves when the end
      // is returned, and the final comparison still runs.
      EXPECT_TRUE(std::find_if(at + 1, lines_.end(), starts) == lines_.end()) << "two lines start with " << prefix;
    }
    return at;
  }
  Lines lines_;
};

// The dump lines carry no label, which is why those of two versions can be compared as they are.
// The sum uses the 626 keys and not the 619 values, and counts the 103 types twice, as each is
// listed by name and by id.
TEST_F(DefinitionTables, Version1_11HoldsExactlyTheRecordsOf1_12) {
  const auto map = Build(1.0);
  const std::vector<std::string> v12 = DumpDefinitions(*map, "1_12");
  EXPECT_EQ(v12.size(), 2877u);  // 626 + 14 + 129 + 2 * 103 + 882 + 220 + 768 + 16 + 16
  EXPECT_EQ(DumpDefinitions(*map, "1_11"), v12);
}

TEST_F(DefinitionTables, Version1_10DiffersFrom1_12OnlyByTheGrassSegments) {
  const auto map = Build(1.0);
  std::vector<std::string> v12 = DumpDefinitions(*map, "1_12");
  const std::vector<std::string> v10 = DumpDefinitions(*map, "1_10");
  const auto segments = std::find(v12.begin(), v12.end(), "channel CHGRA param SEGMENTS 10014 2 int 8");
  // Must stop the test on failure, since erasing the end of a vector is undefined.
  ASSERT_NE(segments, v12.end());
  v12.erase(segments);
  EXPECT_EQ(v10, v12);
  EXPECT_EQ(ChannelParam(*map, "1_10", "CHGRA", "SEGMENTS"), nullptr);
}

TEST_F(DefinitionTables, EachStretchOfTheTablesHoldsItsStatedRecords) {
  const std::vector<std::string> lines = Trace("1_9");
  // version, 1 + 68 + 618 enumeration calls, 1 + 14 + 128 channel calls, 1 + 103 + 735 shader
  // calls, 2 + 236 + 784 default-set calls.
  EXPECT_EQ(lines.size(), 2692u);
  // A stretch runs from its first record up to, but not including, the line in next. The end
  // marker "<end>" equals no trace line, so the last stretch runs to the end of the trace.
  struct Stretch {
    const char* first;  // the parent record that opens it
    const char* next;   // the one after its last record
    int parents, children;
  };
  // The stretches cover the shader and the default part completely: 28 + 29 + 46 = 103 types with
  // 165 + 236 + 334 = 735 parameters, and 92 + 144 = 236 sets with 271 + 513 = 784 values. The
  // sets are the 220 shader and 16 channel sets together. A record that moves between stretches
  // changes two rows.
  const Stretch stretches[] = {
      {"type \"RLColor\" 1901 0 0", "type \"ShLayer\" 1013 1012 1011123", 28, 165},
      {"type \"ShLayer\" 1013 1012 1011123", "type \"SeedMode\" 1042 0 0", 29, 236},
      {"type \"SeedMode\" 1042 0 0", "defaultmap", 46, 334},
      {"set \"RLWRS05Def\" 1907", "set \"FresnelGradient\" 1004", 92, 271},
      {"set \"FresnelGradient\" 1004", "<end>", 144, 513},
  };
  for (const Stretch& s : stretches) {
    auto at = std::find(lines.begin(), lines.end(), s.first);
    ASSERT_NE(at, lines.end()) << s.first;
    int parents = 0, children = 0;
    for (; at != lines.end() && *at != s.next; ++at) {
      const bool parent = at->starts_with("type ") || at->starts_with("set ") || at->starts_with("channelset ");
      ++(parent ? parents : children);
    }
    EXPECT_EQ(parents, s.parents) << s.first;
    EXPECT_EQ(children, s.children) << s.first;
  }
  // The channel sets stand between the last RLFresnel set and the first grass knot.
  const auto whiskey = std::find(lines.begin(), lines.end(), "set \"WhiskeyRLFresnel\" 1905");
  // The indices below count from this set. It takes two lines, itself and its one value, so the
  // first channel set is at 2. The 16 channel sets also take two lines each, which puts the last
  // at 2 + 15 * 2 = 32 and the next shader set at 34.
  ASSERT_NE(whiskey, lines.end());
  EXPECT_EQ(whiskey[2], "channelset \"BeerTransparencyChannel\" \"CHTRA\"");
  EXPECT_EQ(whiskey[2 + 15 * 2], "channelset \"WhiskeyTransparencyChannel\" \"CHTRA\"");
  EXPECT_EQ(whiskey[2 + 16 * 2], "set \"GrassGRRGBKnots1\" 1001");
}

// Builds the trace of 1_8 by walking that of 1_9 and changing lines on the way. Each change is
// counted under a name, so the test tells that nothing else differs and also that each rule
// applied as often as expected.
TEST_F(DefinitionTables, Version1_8IsVersion1_9WithExactlyTheListedDifferences) {
  const std::vector<std::string> v19 = Trace("1_9");
  const std::vector<std::string> v18 = Trace("1_8");
  EXPECT_EQ(v18.size(), 2633u);

  // The interpolation that each knot set carries in 1_9.
  std::map<std::string, std::string> knotInterpol;
  // A first pass over the whole trace. The interpolation is needed where a gradient set is
  // rewritten, while the line that states it belongs to a knot set and is dropped by the second
  // pass.
  std::string set;
  bool inKnotSet = false;
  for (const std::string& line : v19) {
    if (line.starts_with("set ")) {
      set = QuotedAfter(line, "set");
      inKnotSet = line.ends_with(" 1001") || line.ends_with(" 1002");
    }
    if (inKnotSet && line.starts_with("default \"Interpol\" ")) {
      // Keeps the kind and the quotes along with the name, for example string "SmoothKnot", so
      // that the text can be put behind another default line unchanged.
      knotInterpol[set] = line.substr(std::string("default \"Interpol\" ").size());
    }
  }

  std::map<std::string, int> edits;
  std::vector<std::string> expected;
  int32_t typeId = 0;   // of the current type or set
  int32_t enumId = 0;
  // An index and not a range loop, because a gradient set is rewritten with the help of the line
  // that follows it.
  for (size_t i = 0; i < v19.size(); ++i) {
    const std::string& line = v19[i];
    if (line.starts_with("enum ")) enumId = std::stoi(line.substr(5));
    // On a type line the id is the first number behind the quoted name, and stoi stops at the
    // blank after it. On a set line the id is the last word, which is why the next line searches
    // from the end.
    if (line.starts_with("type ")) typeId = std::stoi(line.substr(line.find("\" ") + 2));
    if (line.starts_with("set ")) typeId = std::stoi(line.substr(line.rfind(' ') + 1));
    // A channel set has no shader type. Without the reset its values would be treated as those of
    // the shader set before it.
    if (line.starts_with("channelset ")) typeId = 0;
    // Types 1001 and 1002 are the knots that have an Interpol parameter in 1_9; types 1004 to 1006
    // are the gradients that have it in 1_8.
    const bool knot = typeId == 1001 || typeId == 1002, gradient = typeId >= 1004 && typeId <= 1006;

    if (line == "version \"1_9\"") {
      expected.push_back("version \"1_8\"");
    } else if (enumId == 102 && line == "value \"Blend\" 8") {
      ++edits["no Blend"];
    } else if (enumId == 169 && (line == "value \"Cycle\" 1" || line == "value \"Clamp\" 2")) {
      // The two lines keep their places and only the numbers change sides: Cycle is 1 and Clamp 2
      // in 1_9, and the other way round in 1_8.
      expected.push_back(line == "value \"Cycle\" 1" ? "value \"Cycle\" 2" : "value \"Clamp\" 1");
      ++edits["Cycle and Clamp exchanged"];
    } else if (knot && line == "param \"Interpol\" 0 102 string \"SmoothKnot\"") {
      ++edits["knot types without Interpol"];
    } else if (gradient && line.starts_with("type ")) {
      expected.push_back(line);
      // Goes in right behind the type line, so Interpol is the gradient's first parameter. It has
      // id 1000 here, while the knots of 1_9 have it with id 0.
      expected.push_back("param \"Interpol\" 1000 102 string \"SmoothKnot\"");
      ++edits["gradient types with Interpol"];
    } else if (typeId == 2003 && line == "param \"Hue\" 2000 7 float 0") {
      expected.push_back("param \"Hue\" 2000 3 float 0");
      ++edits["EfHSL Hue real"];
    } else if (knot && line.starts_with("default \"Interpol\" ")) {
      ++edits["knot sets without Interpol"];
    } else if (gradient && line.starts_with("set ")) {
      // The gradient's knots, named by its first value, all carry one interpolation.
      const std::string knots = QuotedAfter(v19.at(i + 1), "default \"Knots\" string");
      // Filled from the first knot and compared with each further one. One gradient value can
      // replace the knots' values only if all of them agree, so a mixed gradient has to fail here.
      std::string interpol;
      std::istringstream names(knots);
      for (std::string name; std::getline(names, name, ',');) {
        // Checked before the map is indexed, as operator[] would otherwise add an empty entry for
        // a knot set that carries no interpolation.
        ASSERT_EQ(knotInterpol.count(name), 1u) << name;
        if (interpol.empty()) interpol = knotInterpol[name];
        EXPECT_EQ(knotInterpol[name], interpol) << name;
      }
      expected.push_back(line);
      expected.push_back("default \"Interpol\" " + interpol);
      ++edits["gradient sets with Interpol"];
    } else {
      expected.push_back(line);
    }
  }
  // The counts explain the lengths: 2692 lines of 1_9, less 1 for Blend, 2 for the knot types and
  // 97 for the knot sets, plus 3 for the gradient types and 38 for the gradient sets, gives the
  // 2633 lines of 1_8. The exchanged numbers and the changed Hue leave the length alone.
  EXPECT_EQ(edits, (std::map<std::string, int>{{"no Blend", 1},
                                               {"Cycle and Clamp exchanged", 2},
                                               {"knot types without Interpol", 2},
                                               {"gradient types with Interpol", 3},
                                               {"EfHSL Hue real", 1},
                                               {"knot sets without Interpol", 97},
                                               {"gradient sets with Interpol", 38}}));
  EXPECT_EQ(FirstDifference(expected, v18), "");
}

TEST_F(DefinitionTables, TheGradientSetsOf1_8CarryTheInterpolationOfTheirKnotsFirst) {
  // Every gradient set of 1_8 in registration order, with its first value.
  const std::vector<std::string> expected = {
      "GrassGRRGB SmoothKnot",        "FresnelGradient SmoothKnot",    "RustGRRGB SmoothKnot",
      "GRGBBW SmoothKnot",            "MarbleColor Linear Knot",       "MetalGRGB Linear Knot",
      "SimpleTurbulenceColor Linear Knot", "SimpleNoiseColor Linear Knot", "WaterColor Linear Knot",
      "WoodGRGB SmoothKnot",          "PaveBrown1GRRGB SmoothKnot",    "PaveBrown2GRRGB SmoothKnot",
      "PaveBrown3GRRGB SmoothKnot",   "SpectGRRGB SmoothKnot",         "CloudGRRGB SmoothKnot",
      "FireGRRGB SmoothKnot",         "GalaxyColor Linear Knot",       "VariationGradient SmoothKnot",
      "ColorizerGRRGB SmoothKnot",    "Brick1GRRGB SmoothKnot",        "Brick2GRRGB SmoothKnot",
      "Brick3GRRGB SmoothKnot",       "BrickDirtGS SmoothKnot",        "BrickDirtRGBA SmoothKnot",
      "CycloneColor Linear Knot",     "VenusColor Linear Knot",        "Cel1GRRGB None",
      "Cel2GRRGB None",               "Cel3GRRGB None",                "Cel1GRGS None",
      "SpotShadow SmoothKnot",        "SpotDiffuse SmoothKnot",        "SpotSpecular SmoothKnot",
      "SpotIllumination SmoothKnot",  "HatchShadow SmoothKnot",        "HatchDiffuse SmoothKnot",
      "HatchSpecular SmoothKnot",     "HatchIllumination SmoothKnot"};
  // The spelling is that of the tables, as the trace gives it: "Linear Knot" with its blank and
  // small letters, where the database holds "LINEAR KNOT".
  const std::vector<std::string> lines = Trace("1_8");
  std::vector<std::string> gradients;
  // Stops one line early so that lines[i + 1] exists.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!lines[i].starts_with("set ")) continue;
    const int32_t typeId = std::stoi(lines[i].substr(lines[i].rfind(' ') + 1));
    if (typeId < 1004 || typeId > 1006) continue;
    // The value directly behind the set line must be Interpol. This pins the order of the values
    // and not just their presence, and lets the next line cut the name out of it.
    ASSERT_TRUE(lines[i + 1].starts_with("default \"Interpol\" string ")) << lines[i];
    gradients.push_back(QuotedAfter(lines[i], "set") + " " + QuotedAfter(lines[i + 1], "default \"Interpol\" string"));
  }
  EXPECT_EQ(gradients, expected);
}

TEST_F(DefinitionTables, InterpolationMovesFromTheKnotsToTheGradientsIn1_8) {
  const auto map = Build(1.0);
  // In capitals because this is the value as the database stores it. In the trace the same value
  // reads "SmoothKnot".
  const std::string smooth = "string \"SMOOTHKNOT\"";
  struct Case {
    const char* label;
    const char* type;
    int32_t c4dId;  // -1: the type has no "Interpol"
  };
  const Case cases[] = {
      {"1_9", "GKRGB", 0},      {"1_9", "GKGS", 0},       {"1_9", "GradientRGB", -1},
      {"1_9", "GradientGS", -1}, {"1_9", "GradientRGBA", -1}, {"1_8", "GKRGB", -1},
      {"1_8", "GKGS", -1},      {"1_8", "GradientRGB", 1000}, {"1_8", "GradientGS", 1000},
      {"1_8", "GradientRGBA", 1000},
  };
  for (const Case& c : cases) {
    const XmlParam* p = TypeParam(*map, c.label, c.type, "Interpol");
    if (c.c4dId < 0) {
      EXPECT_EQ(p, nullptr) << c.label << " " << c.type;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.label << " " << c.type;
    EXPECT_EQ(p->c4dId, c.c4dId) << c.label << " " << c.type;
    EXPECT_EQ(p->typeCode, 102);
    EXPECT_EQ(DumpDefinitionValue<T>(p->defaultValue), smooth);
  }
  // The knots that no gradient names lose their interpolation too (the spline knots keep theirs).
  for (const char* name : {"GradientRGBKnots1", "GradientRGBKnots2", "GradientGSKnots1", "GradientGSKnots2",
                           "GradientRGBAKnots1", "GradientRGBAKnots2"}) {
    // Four values are left, Color, Intensity, Position and Bias; the fifth in 1_9 is Interpol.
    EXPECT_EQ(map->FindDefaultValues(S("1_8"), S(name))->values.Count(), 4) << name;
    EXPECT_EQ(map->FindDefaultValues(S("1_9"), S(name))->values.Count(), 5) << name;
  }
}

TEST_F(DefinitionTables, Version1_7HoldsThe1_6RecordsButForTheSplitLayerAndItsPresets) {
  const auto map = Build(1.0);
  // The grouped dumps are compared owner by owner, first for owners found on one side only and
  // then for owners whose lines differ. They are not const because they are indexed with
  // operator[] further down.
  std::map<std::string, Lines> v16 = ByOwner(*map, "1_6");
  std::map<std::string, Lines> v17 = ByOwner(*map, "1_7");
  Lines only16, only17, changed;
  for (const auto& [owner, lines] : v16) {
    const auto other = v17.find(owner);
    if (other == v17.end()) {
      only16.push_back(owner);
    } else if (other->second != lines) {
      changed.push_back(owner);
    }
  }
  for (const auto& entry : v17) {
    if (!v16.count(entry.first)) only17.push_back(entry.first);
  }
  EXPECT_EQ(only16, Lines{});
  EXPECT_EQ(only17, (Lines{"set RLRSS00DEF", "set RLWRS05DEF", "type RLBSS", "type RLFOS", "type RLIWS", "type RLROS",
                           "type RLRSS", "type RLSSS", "type RLWRS", "type id 1907", "type id 1908", "type id 1909",
                           "type id 1910", "type id 1911", "type id 1912", "type id 1913"}));
  EXPECT_EQ(changed, (Lines{"set ANISOTROPICREFLAYER", "set SPECULARREFLAYER", "type REFLAYER"}));

  // The layer gives up exactly the rows that the seven structure types now hold, unchanged,
  // and gains one slot per structure type.
  const Lines moved = Minus(ParamsOf(v16["type REFLAYER"]), ParamsOf(v17["type REFLAYER"]));
  // The subtraction is done in both directions: what 1_6 has and 1_7 lacks are the moved rows, and
  // the reverse are the new slots. A row that changed while staying in the layer would turn up in
  // both lists.
  const Lines added = Minus(ParamsOf(v17["type REFLAYER"]), ParamsOf(v16["type REFLAYER"]));
  EXPECT_EQ(moved.size(), 26u);
  EXPECT_EQ(added, (Lines{"RLBS 0 1913 none", "RLFO 0 1908 none", "RLIW 0 1909 none", "RLRO 0 1910 none",
                          "RLRS 0 1911 none", "RLSS 0 1912 none", "RLWR 0 1907 none"}));
  Lines structures;
  for (const char* type : {"RLWRS", "RLFOS", "RLIWS", "RLROS", "RLRSS", "RLSSS", "RLBSS"}) {
    for (const std::string& p : ParamsOf(v17[std::string("type ") + type])) structures.push_back(p);
  }
  // The rows were collected type by type, while moved is in sorted order, so they are sorted
  // before the comparison. Equality means that no row was lost, doubled or altered in the move.
  std::sort(structures.begin(), structures.end());
  EXPECT_EQ(structures, moved);
}

TEST_F(DefinitionTables, TheCallsOf1_7AreThoseOf1_6WithTheLayerSplitInPlace) {
  const Lines v16 = Trace("1_6");
  const Lines v17 = Trace("1_7");
  // version, 1 + 68 + 617 enumeration calls, 1 + 14 + 128 channel calls, 1 + 96 + 727
  // shader calls, 2 + 220 + 709 + 16 + 16 default calls.
  ASSERT_EQ(v16.size(), 2617u);
  // The 18 additional lines are 7 type lines, 7 slots, and 4 lines for the two structure sets with
  // one value each.
  EXPECT_EQ(v17.size(), 2635u);

  // The 26 rows from "WidthRough" to "BuSwapYZYup" go, in their order, to the seven new
  // types registered right before the layer; seven slots stand in their place.
  const auto layer = std::find(v16.begin(), v16.end(), "type \"RefLayer\" 1914 0 0");
  const auto first = std::find(layer, v16.end(), "param \"WidthRough\" 32 5 float 0");
  // Guards the access to first + 25 on the next line, which checks that the 26 rows end where they
  // should.
  ASSERT_GE(std::distance(first, v16.end()), 26);
  ASSERT_EQ(*(first + 25), "param \"BuSwapYZYup\" 57 1 int 0");
  // The expected trace is put together from pieces of the 1_6 trace in order, so everything that
  // is not inserted or replaced below is copied as it stands. Only the version line at the front
  // has to be renamed.
  Lines expected(v16.begin(), layer);
  expected.front() = "version \"1_7\"";
  const struct {
    const char* type;
    const char* slot;
    int rows;
  } split[] = {{"RLWRS", "RLWR", 2}, {"RLFOS", "RLFO", 2}, {"RLIWS", "RLIW", 2}, {"RLROS", "RLRO", 2},
               {"RLRSS", "RLRS", 3}, {"RLSSS", "RLSS", 3}, {"RLBSS", "RLBS", 12}};
  // Moves through the 26 rows as each type takes its share; the row counts 2, 2, 2, 2, 3, 3 and 12
  // add up to 26. After the loop it stands at the first row behind them, which is where the
  // copying goes on after the slots.
  auto moved = first;
  int typeId = 1907;
  for (const auto& s : split) {
    expected.push_back("type \"" + std::string(s.type) + "\" " + std::to_string(typeId++) + " 0 0");
    expected.insert(expected.end(), moved, moved + s.rows);
    moved += s.rows;
  }
  // Adds the layer's own line and its parameters up to WidthRough. The slots follow in the place
  // of the moved rows, with the type ids 1907 to 1913 as their codes.
  expected.insert(expected.end(), layer, first);
  typeId = 1907;
  for (const auto& s : split) expected.push_back("param \"" + std::string(s.slot) + "\" 0 " + std::to_string(typeId++) + " none");

  // The two structure sets come first; the layer presets name them instead of setting
  // the width and the strength.
  const auto sets = std::find(moved, v16.end(), "defaultchannelmap") + 1;
  // Copies everything from behind the moved rows up to and including the line defaultchannelmap:
  // the rest of the layer, the types after it and both map lines. The new sets must come right
  // after that.
  expected.insert(expected.end(), moved, sets);
  for (const char* line : {"set \"RLWRS05Def\" 1907", "default \"WidthRough\" float 0.5", "set \"RLRSS00Def\" 1911",
                           "default \"RefStrength\" float 0"}) {
    expected.push_back(line);
  }
  // Limits the replacement to the first two sets of 1_6, AnisotropicRefLayer and SpecularRefLayer.
  // A line with the same text in a later set is copied unchanged.
  int setsSeen = 0;
  for (auto line = sets; line != v16.end(); ++line) {
    if (line->starts_with("set ")) ++setsSeen;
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

TEST_F(DefinitionTables, TheLayerTypeMergesBeforeItsWidthAndStrengthSlots) {
  // A preset that the layer's Type brings in fills RLWR and RLRS; it only becomes a node
  // when Type is merged first, in the iteration order of the layer's parameter map.
  const auto map = Build(1.0);
  for (const std::string& label : LabelsOf("1_7 1_8 1_9 1_10 1_11 1_12")) {
    const ShaderType* layer = map->FindShaderTypeByName(S(label.c_str()), S("RefLayer"));
    ASSERT_NE(layer, nullptr) << label;
    Lines order;
    for (const auto& p : layer->params) order.push_back(p.key.Utf8());
    // Gives the position of a parameter in iteration order, or the size of the list when it is
    // missing. The two assertions below rule that out for the slots; a missing TYPE would have the
    // largest position and fail the comparisons.
    const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    ASSERT_LT(at("RLRS"), static_cast<long>(order.size())) << label;
    ASSERT_LT(at("RLWR"), static_cast<long>(order.size())) << label;
    EXPECT_LT(at("TYPE"), at("RLWR")) << label;
    EXPECT_LT(at("TYPE"), at("RLRS")) << label;
  }
}

TEST_F(DefinitionTables, DefaultSetsRegisterInTheOrderOfTheirRuns) {
  // The presets and the gradients of 1_6 alternate in nine runs; the channel sets stand
  // among the shader sets. 1_7 puts its two structure sets in front.
  const auto setNames = [](const char* label) {
    Lines names;
    for (const DefaultRow& row : FindDefinitionTables(label)->defaults) {
      // Rows of kind Value belong to the set before them. Leaving them out gives the names of
      // shader and channel sets together, in the order of the table.
      if (row.kind != DefaultRowKind::Value) names.push_back(row.name);
    }
    return names;
  };
  // An index of 1_7 is that of 1_6 plus two for the same set, because of the two structure sets in
  // front: WhiskeyRLFresnel is at 24 and 26, GrassGRRGBKnots1 at 41 and 43.
  const struct {
    const char* label;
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
  // Shader and channel sets together, 220 + 16 here and 222 + 16 in 1_7.
  EXPECT_EQ(v16.size(), 236u);
  EXPECT_EQ(v17.size(), 238u);
  for (const auto& c : cases) {
    const Lines& names = std::string(c.label) == "1_6" ? v16 : v17;
    ASSERT_LT(c.index, names.size()) << c.label;
    EXPECT_EQ(names[c.index], c.name) << c.label << " #" << c.index;
  }
}

TEST_F(DefinitionTables, TheDefaultsAndSetValuesOf1_7And1_6KeepTheirKinds) {
  const auto map = Build(1.0);
  // The kinds of the registered defaults and set values; the angles are Floats by then.
  const auto kinds = [&](const char* label) {
    // Counts by the first three letters of the dumped value, so the kinds appear as int, flo, vec,
    // str and non, the last for a missing default. The set part covers the shader sets and leaves
    // the channel sets out.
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
  // The differences follow from the split layer. The seven slots have no default, which takes
  // "type non" from 97 to 104. Three floats in the two layer presets become three set names, and
  // the two structure sets bring one float each, so the floats go from 516 to 516 - 3 + 2 = 515
  // and the strings from 97 to 100.
  std::map<std::string, int> v17 = shared, v16 = shared;
  v17.insert({{"type non", 104}, {"set flo", 515}, {"set str", 100}});
  v16.insert({{"type non", 97}, {"set flo", 516}, {"set str", 97}});
  EXPECT_EQ(kinds("1_7"), v17);
  EXPECT_EQ(kinds("1_6"), v16);
}

TEST_F(DefinitionTables, Version1_2IsVersion1_5WithExactlyItsListedDifferences) {
  // The test edits the trace of 1_5 step by step until it should equal that of 1_2. Each step
  // names the record it changes, so a table that changes elsewhere fails either at a missing
  // anchor or at the final comparison.
  TraceEdit v15(QualifiedTrace("1_5"));

  // Enumerations: 116 only in 1_2, seventeen only in 1_5, and three changed.
  v15.InsertBefore("enum 117", {"enum 116", "enum 116 | value \"VWL\" 0", "enum 116 | value \"VON\" 0",
                                "enum 116 | value \"LON\" 0"});
  // Runs after the insertion above, which still needed enumeration 117 as its anchor. Seventeen
  // enumerations go and one was added: 60 - 17 + 1 = 44, as stated for 1_2.
  for (int id : {117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 133, 160}) {
    EXPECT_FALSE(v15.TakeBlock("enum " + std::to_string(id)).empty()) << id;
  }
  v15.Erase("enum 115 | value \"RGBXYZTangent\" 3");
  v15.Erase("enum 136 | value \"Simple\" 2003");
  for (const char* name : {"GlassHeavyFlint", "MoonstoneAlbite", "Opal", "Plastic2", "RubberNatural", "Salt",
                           "Topaz", "Wood"}) {
    // The closing quote and the blank belong to the prefix, so that a name which begins another
    // name is not taken for it.
    v15.Erase(std::string("enum 135 | value \"") + name + "\" ");
  }
  v15.InsertAfter("enum 135 | value \"Glass\" ", {"enum 135 | value \"Gold\" 1109 preset \"PhysicalFresnelPresetEnumGold\""});
  v15.InsertAfter("enum 135 | value \"Sapphire\" ",
                  {"enum 135 | value \"Silver\" 1117 preset \"PhysicalFresnelPresetEnumSilver\""});
  // The number 1124 stays and only the preset changes, to the set that holds the 1.575 value in
  // 1_2.
  v15.Replace("enum 135 | value \"Plastic\" 1124 preset \"PhysicalFresnelPresetEnumPlasticPET\"",
              "enum 135 | value \"Plastic\" 1124 preset \"PhysicalFresnelPresetEnumPlastic\"");

  // Channels: CHREF in CHRFL's place, CHSPE after CHALP, the diffuse model moved from
  // CHCOL to CHILL.
  const std::string ref = "channel 3 \"CHREF\" none";
  // CHREF is inserted while CHRFL is still there to mark the place; the block of CHRFL is taken
  // out afterwards. In the other order the anchor would be missing.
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
  // The channel line and its six parameters.
  EXPECT_EQ(v15.TakeBlock("channel 3 \"CHRFL\"").size(), 7u);
  const std::string spe = "channel 8 \"CHSPE\" none";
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
  v15.Erase(col + "param \"Model\" 2110 117 string \"Lambertian\"");
  const std::string diffuse[] = {"param \"DiffuseFalloff\" 1136 5 float 0", "param \"DiffuseLevel\" 1138 5 float 1",
                                 "param \"Roughness\" 1135 5 float 0.5"};
  for (const std::string& row : diffuse) v15.Erase(col + row);
  const std::string ill = "channel 14 \"CHILL\" none | ";
  // Inserting before CHGRA appends these rows to CHILL, which is the channel in front of it. Three
  // rows move over unchanged, but Model is a new row with its own id, the code 105 in place of
  // 117, and another default. The totals fit: CHCOL goes from 10 to 6 parameters and CHILL from 14
  // to 18.
  v15.InsertBefore("channel 21 \"CHGRA\"", {ill + "param \"Model\" 1134 105 string \"Blinn\"", ill + diffuse[0],
                                            ill + diffuse[1], ill + diffuse[2]});

  // Types: eleven only in 1_5, with 143 rows, 44 of them without default.
  int rows = 0, withoutDefault = 0;
  for (const char* type : {"RLColor", "RLMask", "RLAniso", "RLCloth", "RLFresnel", "RLSampling", "RefLayer",
                           "SplineKnotF", "SplineStructF", "GradCurves", "BrDisMode"}) {
    const Lines block = v15.TakeBlock(std::string("type \"") + type + "\" ");
    rows += static_cast<int>(block.size()) - 1;
    withoutDefault += static_cast<int>(
        std::count_if(block.begin() + 1, block.end(), [](const std::string& l) { return l.ends_with(" none"); }));
  }
  // Together with the four single rows erased below this explains the stated totals: 677 - 143 - 4
  // = 530 parameters in 1_2. Two of those four have no default, so the count without default is 99
  // - 44 - 2 = 53.
  EXPECT_EQ(rows, 143);
  EXPECT_EQ(withoutDefault, 44);
  v15.Erase("type \"ShTiles\" 1033 1012 1011102 | param \"Seed\" 1017 2 int 665");
  v15.Erase("type \"ShCloud\" 1035 1012 5802 | param \"COMMOD\" 1006 1 int 0");
  v15.Erase("type \"ShFilter\" 1055 1012 1011128 | param \"GradCurves\" 0 1054 none");
  v15.Erase("type \"ShBrick\" 1067 1012 5804 | param \"DisplMode\" 0 1066 none");
  const std::string normal = "type \"ShNormal\" 1041 1012 1026588 | param ";
  // Only the code changes in these three rows, from 5 to 3. The default reads the same because
  // both codes hold a Float.
  v15.Replace(normal + "\"Strength\" 10002 5 float 0.5", normal + "\"Strength\" 10002 3 float 0.5");
  v15.Replace(normal + "\"Delta\" 10005 5 float 1", normal + "\"Delta\" 10005 3 float 1");
  const std::string poster = "type \"ShPoster\" 1057 1012 1011111 | param ";
  v15.Replace(poster + "\"Filter\" 1003 5 float 0.10000000000000001", poster + "\"Filter\" 1003 3 float 0.10000000000000001");

  // Default sets: those of the four types 1_2 lacks and eight Fresnel-shader presets
  // are gone; the Plastic preset takes PlasticPET's value and its place in the
  // alphabet.
  int droppedSets = 0;
  // Matched by the type id at the end of the set line, with the leading blank so that a longer
  // number ending in the same digits does not fit. These are the sets of RefLayer, RLCloth,
  // RLFresnel and SplineKnotF.
  for (const char* type : {" 1914", " 1904", " 1905", " 1052"}) {
    for (;;) {
      const Lines& lines = v15.lines();
      // The search starts afresh in each round, as TakeBlock erases lines and leaves earlier
      // iterators invalid. Child lines also begin with "set ", so they are excluded by the
      // separator.
      const auto set = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.starts_with("set ") && l.find(" | ") == std::string::npos && l.ends_with(type);
      });
      if (set == lines.end()) break;
      v15.TakeBlock(*set);
      ++droppedSets;
    }
  }
  for (const char* name : {"PlasticPET", "GlassHeavyFlint", "MoonstoneAlbite", "Opal", "RubberNatural", "Salt",
                           "Topaz", "Wood"}) {
    EXPECT_EQ(v15.TakeBlock(std::string("set \"PhysicalFresnelPresetEnum") + name + "\" ").size(), 2u) << name;
    ++droppedSets;
  }
  // The four types lose 2 + 6 + 17 + 2 = 27 sets, and eight Fresnel presets go by name. The 149
  // sets of 1_5 less 35 are the 114 of 1_2.
  EXPECT_EQ(droppedSets, 35);
  // Taken out and put back, because both its value and its place change. The check on its old
  // value makes sure that the edit starts from what 1_5 really holds.
  Lines plastic = v15.TakeBlock("set \"PhysicalFresnelPresetEnumPlastic\" ");
  ASSERT_EQ(plastic.size(), 2u);
  EXPECT_EQ(plastic[1], "set \"PhysicalFresnelPresetEnumPlastic\" 1017 | default \"IOR\" float 1.46");
  plastic[1] = "set \"PhysicalFresnelPresetEnumPlastic\" 1017 | default \"IOR\" float 1.575";
  v15.InsertBefore("set \"PhysicalFresnelPresetEnumPlexiglass\" ", plastic);

  EXPECT_EQ(FirstDifference(v15.lines(), QualifiedTrace("1_2")), "");
}

TEST_F(DefinitionTables, ChannelsAndSetsOf1_5And1_2HoldTheirStatedRowsAndKinds) {
  const auto map = Build(1.0);
  // Rows per channel, in registration order.
  struct ChannelCounts {
    // The counts of a version add up to the parameter column of kVersions, 127 for 1_5 and 144 for
    // 1_2, so a change here needs one there too.
    const char* label;
    std::vector<std::pair<const char*, int>> rows;
  };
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
    // The order of the channels is taken from the compiled-in rows, where opensChannel marks the
    // first row of each; the number of parameters is then read from the database.
    for (const ChannelRow& row : FindDefinitionTables(version.label)->channels) {
      if (row.opensChannel) order.emplace_back(row.name, 0);
    }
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
    // The parts are cross-checked by their sums. In 1_5 the types hold 149 sets with 507 values,
    // and the kinds 369 + 74 + 64 also make 507. In 1_2 it is 114 sets, and 264 + 50 + 53 = 367
    // values.
    const char* label;
    std::map<int32_t, std::pair<int, int>> perType;  // type id -> sets, values
    int floats, vectors, strings;
  };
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
      ASSERT_NE(set.value.shaderType, nullptr) << set.key.Utf8();
      auto& counts = perType[set.value.shaderTypeId];
      ++counts.first;
      counts.second += set.value.values.Count();
      for (int32_t i = 0; i < set.value.values.Count(); ++i) ++kinds[T::TypeOf(set.value.values[i].value)];
    }
    EXPECT_EQ(perType, version.perType) << version.label;
    // The whole map is compared, so a set value of any further kind, such as an integer or nil,
    // would fail the test as well.
    EXPECT_EQ(kinds, (std::map<int32_t, int>{{kXmlValueFloat, version.floats},
                                             {kXmlValueVector, version.vectors},
                                             {kXmlValueString, version.strings}}))
        << version.label;
  }
}

TEST_F(DefinitionTables, TypesAndSetsRegisterInBuilderOrderNotInTheirGroupedTables) {
  // Types: the reflectance structures first, then the runs of the type list.
  std::vector<int32_t> expectedIds;
  // Appends a run of type ids with both ends included.
  const auto run = [&](int32_t from, int32_t to) {
    for (int32_t id = from; id <= to; ++id) expectedIds.push_back(id);
  };
  // The runs hold 6 + 1 + 41 + 28 + 9 = 85 ids, the number of types stated for 1_5. RefLayer,
  // 1914, stands between the other reflectance types and the shaders and not in numerical order.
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
    // 1_5 has no channel presets, so each set row is a shader set, and the indices below count all
    // the sets there are.
    EXPECT_NE(row.kind, DefaultRowKind::ChannelSet);
    if (row.kind == DefaultRowKind::ShaderSet) sets.push_back(row.name);
  }
  ASSERT_EQ(sets.size(), 149u);
  // The two sets of RefLayer stand apart, at 0 and at 24 behind the Fresnel sets. That alone shows
  // that sets of one type need not register together.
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

}  // namespace
