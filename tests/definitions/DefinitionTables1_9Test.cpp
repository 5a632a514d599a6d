// The compiled-in tables of versions 1_9 and 1_8: every stated count in a real parameter
// database, the registration calls of 1_8 derived from those of 1_9 by exactly the
// listed differences (interpolation moved from the knots to the gradients, "Blend",
// "Cycle"/"Clamp", the plain-real "Hue"), and the values whose kind, spelling or
// version is easy to get wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DefinitionCounts.h"
#include "DefinitionDump.h"
#include "DefinitionTablesFixture.h"
#include "DefinitionTrace.h"

namespace {

// Passing position 0 to `rfind` lets the match begin only at the start of `s`, so "channelset ..."
// is not taken for a "set " line. An empty prefix matches any string.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The quoted text that follows `prefix` on a trace line ("set \"Name\" 1004" -> Name).
std::string QuotedAfter(const std::string& line, const std::string& prefix) {
  // The 2 skips the space and the opening quote, so callers pass `prefix` without a trailing
  // space. For `set "Name" 1004` and "set", `from` is 5, the closing quote is at 9, and the four
  // characters between give Name. The prefix itself is not checked here; callers test the line
  // first or know its layout.
  const size_t from = prefix.size() + 2;
  return line.substr(from, line.find('"', from) - from);
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class DefinitionTables1_9 : public DefinitionTablesTest {};

TEST_F(DefinitionTables1_9, BothVersionsMeetTheirStatedCountsWithoutAReport) {
  // The argument scales lengths, so 1.0 leaves them as the tables write them. The last test builds
  // with 2.0 to see the scaling at work.
  const auto map = Build(1.0);
  // gtest evaluates the streamed message only when the check fails, so `front()` is reached only
  // with at least one report in the console.
  EXPECT_TRUE(HostTestConsole().empty()) << HostTestConsole().front();
  // The rows differ only where the listed differences add or remove records. Losing "Blend" takes
  // 618 to 617 and 625 to 624. Two knot types lose a parameter and three gradient types gain one,
  // so 735 becomes 736. The default values fall by 97 and rise by 38, so 768 becomes 709.
  const DefinitionCountRow expected[] = {
      {"1_9", 68, 618, 88, 625, 14, 128, 103, 735, 104, 220, 768, 16, 16},
      {"1_8", 68, 617, 88, 624, 14, 128, 103, 736, 104, 220, 709, 16, 16},
  };
  for (const DefinitionCountRow& row : expected) EXPECT_EQ(CountDefinitions(*map, row.label), row) << row.label;
}

TEST_F(DefinitionTables1_9, EachStretchOfTheTablesHoldsItsStatedRecords) {
  const std::vector<std::string> lines = Trace("1_9");
  // version, 2 + 68 + 618 enumeration calls, 1 + 14 + 128 channel calls, 1 + 103 + 735 shader
  // calls, 2 + 236 + 784 default-set calls.
  EXPECT_EQ(lines.size(), 2692u);
  // A run of trace lines from `first` up to, but not including, `next`. The counts split a table's
  // total, so a record lost in one part cannot be hidden by an extra one in another.
  struct Stretch {
    const char* first;  // the parent record that opens it
    const char* next;   // the one after its last record
    int parents, children;
  };
  // The first three stretches cover the shader types: 28 + 29 + 46 = 103 parents and 165 + 236 +
  // 334 = 735 children. The last two cover the default sets: 92 + 144 = 236 and 271 + 513 = 784,
  // channel sets included. "<end>" is meant to match no line, so the last stretch runs to the end
  // of the trace.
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
      // Whatever is not a parent counts as a child, so a stretch must hold nothing but parents and
      // their own lines. This is why the third one stops at "defaultmap".
      const bool parent = StartsWith(*at, "type ") || StartsWith(*at, "set ") || StartsWith(*at, "channelset ");
      ++(parent ? parents : children);
    }
    EXPECT_EQ(parents, s.parents) << s.first;
    EXPECT_EQ(children, s.children) << s.first;
  }
  // The channel sets stand between the last RLFresnel set and the first grass knot.
  const auto whiskey = std::find(lines.begin(), lines.end(), "set \"WhiskeyRLFresnel\" 1905");
  ASSERT_NE(whiskey, lines.end());
  // Index 0 is the Whiskey set and index 1 its single value, so the channel sets begin at 2. With
  // two lines for a channel set (header and one value), the sixteenth stands at 2 + 15 * 2 = 32
  // and the next ordinary set at 34.
  EXPECT_EQ(whiskey[2], "channelset \"BeerTransparencyChannel\" \"CHTRA\"");
  EXPECT_EQ(whiskey[2 + 15 * 2], "channelset \"WhiskeyTransparencyChannel\" \"CHTRA\"");
  EXPECT_EQ(whiskey[2 + 16 * 2], "set \"GrassGRRGBKnots1\" 1001");
}

// Version 1_8 is version 1_9 with the listed differences and no others: the trace of
// 1_9, edited by those rules, is the trace of 1_8 line for line.
TEST_F(DefinitionTables1_9, Version1_8IsVersion1_9WithExactlyTheListedDifferences) {
  // Only the 1_9 trace is edited; the 1_8 trace serves purely as the result to compare with.
  const std::vector<std::string> v19 = Trace("1_9");
  const std::vector<std::string> v18 = Trace("1_8");
  EXPECT_EQ(v18.size(), 2633u);

  // The interpolation that each knot set carries in 1_9.
  std::map<std::string, std::string> knotInterpol;
  // The name last seen on a "set" line; the value lines below it do not repeat the name, so it has
  // to be carried along.
  std::string set;
  bool inKnotSet = false;
  for (const std::string& line : v19) {
    if (StartsWith(line, "set ")) {
      set = QuotedAfter(line, "set");
      // Only types 1001 and 1002 count as knots here. The spline knots also have an "Interpol",
      // but it stays in both versions and must not be collected.
      inKnotSet = line.ends_with(" 1001") || line.ends_with(" 1002");
    }
    if (inKnotSet && StartsWith(line, "default \"Interpol\" ")) {
      // Keeps the rest of the line with its kind word, such as `string "SmoothKnot"`, so that it
      // can later be appended unchanged to a gradient's "Interpol" line.
      knotInterpol[set] = line.substr(std::string("default \"Interpol\" ").size());
    }
  }

  // Counts how often a rule fires. Without it, a rule that no longer applies to anything would go
  // unnoticed as long as both tables changed together.
  std::map<std::string, int> edits;
  std::vector<std::string> expected;
  int32_t typeId = 0;   // of the current type or set
  int32_t enumId = 0;
  for (size_t i = 0; i < v19.size(); ++i) {
    const std::string& line = v19[i];
    // The ids are updated before the rules are tried, so a header line is already judged by its
    // own id. In `type "RLColor" 1901 0 0` the first quote followed by a space is the closing one,
    // and `stoi` stops after 1901. On a "set" line the id is the last word.
    if (StartsWith(line, "enum ")) enumId = std::stoi(line.substr(5));
    if (StartsWith(line, "type ")) typeId = std::stoi(line.substr(line.find("\" ") + 2));
    if (StartsWith(line, "set ")) typeId = std::stoi(line.substr(line.rfind(' ') + 1));
    // A channel set carries no type id. Without the reset its values would be judged by the type
    // of the set before it.
    if (StartsWith(line, "channelset ")) typeId = 0;
    // Knot types lose "Interpol" and gradient types gain it; 1003 lies between the two ranges and
    // belongs to neither.
    const bool knot = typeId == 1001 || typeId == 1002, gradient = typeId >= 1004 && typeId <= 1006;

    if (line == "version \"1_9\"") {
      expected.push_back("version \"1_8\"");
    } else if (enumId == 102 && line == "value \"Blend\" 8") {
      // Nothing is pushed, which is how a rule removes a line from the expected trace.
      ++edits["no Blend"];
    } else if (enumId == 169 && (line == "value \"Cycle\" 1" || line == "value \"Clamp\" 2")) {
      // The two names keep their places and only exchange numbers. Swapping the lines instead
      // would fail, because the traces are compared in order.
      expected.push_back(line == "value \"Cycle\" 1" ? "value \"Cycle\" 2" : "value \"Clamp\" 1");
      ++edits["Cycle and Clamp exchanged"];
    } else if (knot && line == "param \"Interpol\" 0 102 string \"SmoothKnot\"") {
      ++edits["knot types without Interpol"];
    } else if (gradient && StartsWith(line, "type ")) {
      expected.push_back(line);
      // The new parameter goes directly below the type's header, ahead of the parameters it
      // already had, with id 1000 where the knots used 0.
      expected.push_back("param \"Interpol\" 1000 102 string \"SmoothKnot\"");
      ++edits["gradient types with Interpol"];
    } else if (typeId == 2003 && line == "param \"Hue\" 2000 7 float 0") {
      // Only the type code changes, from 7 to 3; id and default stay the same.
      expected.push_back("param \"Hue\" 2000 3 float 0");
      ++edits["EfHSL Hue real"];
    } else if (knot && StartsWith(line, "default \"Interpol\" ")) {
      ++edits["knot sets without Interpol"];
    } else if (gradient && StartsWith(line, "set ")) {
      // The gradient's knots, named by its first value, all carry one interpolation.
      const std::string knots = QuotedAfter(v19.at(i + 1), "default \"Knots\" string");
      std::string interpol;
      std::istringstream names(knots);
      for (std::string name; std::getline(names, name, ',');) {
        // Stops before `operator[]` could insert an empty entry for an unknown name. The map is
        // case-sensitive, so the list must spell the knots exactly as their own "set" lines do.
        ASSERT_EQ(knotInterpol.count(name), 1u) << name;
        if (interpol.empty()) interpol = knotInterpol[name];
        // One gradient can hold only one interpolation, so the move loses nothing only if its
        // knots agree. The first knot sets the value and the others are compared with it.
        EXPECT_EQ(knotInterpol[name], interpol) << name;
      }
      expected.push_back(line);
      expected.push_back("default \"Interpol\" " + interpol);
      ++edits["gradient sets with Interpol"];
    } else {
      expected.push_back(line);
    }
  }
  // These counts also explain the length of the 1_8 trace: 2692 - 1 - 2 + 3 - 97 + 38 = 2633. The
  // exchanged and retyped lines do not change the total.
  EXPECT_EQ(edits, (std::map<std::string, int>{{"no Blend", 1},
                                               {"Cycle and Clamp exchanged", 2},
                                               {"knot types without Interpol", 2},
                                               {"gradient types with Interpol", 3},
                                               {"EfHSL Hue real", 1},
                                               {"knot sets without Interpol", 97},
                                               {"gradient sets with Interpol", 38}}));
  EXPECT_EQ(FirstDifference(expected, v18), "");
}

TEST_F(DefinitionTables1_9, TheGradientSetsOf1_8CarryTheInterpolationOfTheirKnotsFirst) {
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
  // The names here are written out rather than derived from 1_9, so an interpolation that is wrong
  // in both versions, which the previous test would accept, fails here.
  const std::vector<std::string> lines = Trace("1_8");
  std::vector<std::string> gradients;
  // Stops one line early because the body reads `lines[i + 1]`.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!StartsWith(lines[i], "set ")) continue;
    const int32_t typeId = std::stoi(lines[i].substr(lines[i].rfind(' ') + 1));
    if (typeId < 1004 || typeId > 1006) continue;
    // Looks only at the line right after the header, so an "Interpol" placed further down in the
    // set fails the test.
    ASSERT_TRUE(StartsWith(lines[i + 1], "default \"Interpol\" string ")) << lines[i];
    gradients.push_back(QuotedAfter(lines[i], "set") + " " + QuotedAfter(lines[i + 1], "default \"Interpol\" string"));
  }
  EXPECT_EQ(gradients, expected);
}

TEST_F(DefinitionTables1_9, InterpolationMovesFromTheKnotsToTheGradientsIn1_8) {
  const auto map = Build(1.0);
  // The database gives these string values back in upper case, while the trace keeps the spelling
  // of the tables ("SmoothKnot").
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
    // An absent parameter comes back as null, so the case ends here before `p` is dereferenced.
    if (c.c4dId < 0) {
      EXPECT_EQ(p, nullptr) << c.label << " " << c.type;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.label << " " << c.type;
    EXPECT_EQ(p->c4dId, c.c4dId) << c.label << " " << c.type;
    // The type code of an enumerated parameter is the id of its enumeration: "SmoothKnot" is a
    // name in enumeration 102.
    EXPECT_EQ(p->typeCode, 102);
    EXPECT_EQ(DumpDefinitionValue<T>(p->defaultValue), smooth);
  }

  using Values = std::vector<std::string>;
  // The dumped form is name, id, type code, value. Code 1001 is the type id of the knots listed in
  // the string.
  const std::string grassKnots = "KNOTS 0 1001 string \"GRASSGRRGBKNOTS1,GRASSGRRGBKNOTS2\"";
  EXPECT_EQ(SetValues(map->FindDefaultValues(S("1_9"), S("GrassGRRGB"))), Values{grassKnots});
  // The name is given in capitals on purpose: sets are found regardless of case.
  EXPECT_EQ(SetValues(map->FindDefaultValues(S("1_8"), S("GRASSGRRGB"))),
            (Values{"INTERPOL 1000 102 " + smooth, grassKnots}));
  // Reals are printed with up to 17 significant digits, so 0.24227 reads 0.24227000000000001.
  const Values knot = {"COLOR 0 12 vector 0.24227000000000001 0.28571000000000002 0.12279",
                       "INTENSITY 0 5 float 1", "POSITION 0 5 float 0", "BIAS 0 5 float 0.5"};
  Values knot19 = knot;
  // In a 1_9 knot the interpolation comes last, whereas a 1_8 gradient has it first; `SetValues`
  // keeps the order, so these comparisons check it as well.
  knot19.push_back("INTERPOL 0 102 " + smooth);
  EXPECT_EQ(SetValues(map->FindDefaultValues(S("1_8"), S("GrassGRRGBKnots1"))), knot);
  EXPECT_EQ(SetValues(map->FindDefaultValues(S("1_9"), S("GrassGRRGBKnots1"))), knot19);
  EXPECT_EQ(SetValues(map->FindDefaultValues(S("1_8"), S("BrickDirtRGBA"))),
            (Values{"INTERPOL 1000 102 " + smooth,
                    "KNOTS 0 1001 string \"BRICKDIRTRGBAKNOTS1,BRICKDIRTRGBAKNOTS2,BRICKDIRTRGBAKNOTS3,"
                    "BRICKDIRTRGBAKNOTS4\"",
                    "ALPHA 0 1005 string \"BRICKDIRTGS\""}));
  EXPECT_EQ(SetValues(map->FindDefaultValues(S("1_8"), S("MarbleColor")))[0],
            "INTERPOL 1000 102 string \"LINEAR KNOT\"");
  EXPECT_EQ(SetValues(map->FindDefaultValues(S("1_8"), S("Cel1GRGS")))[0], "INTERPOL 1000 102 string \"NONE\"");
  // The knots that no gradient names lose their interpolation too; the spline knots keep theirs.
  for (const char* name : {"GradientRGBKnots1", "GradientRGBKnots2", "GradientGSKnots1", "GradientGSKnots2",
                           "GradientRGBAKnots1", "GradientRGBAKnots2"}) {
    // Four values are left without "Interpol" and five are there with it, as in the Grass knot
    // above.
    EXPECT_EQ(map->FindDefaultValues(S("1_8"), S(name))->values.Count(), 4) << name;
    EXPECT_EQ(map->FindDefaultValues(S("1_9"), S(name))->values.Count(), 5) << name;
  }
  for (const char* label : {"1_8", "1_9"}) {
    const Values sk1 = SetValues(map->FindDefaultValues(S(label), S("SK1")));
    ASSERT_EQ(sk1.size(), 7u) << label;
    // Code 134 is a different enumeration from the knots' 102, so the move between knots and
    // gradients does not touch it.
    EXPECT_EQ(sk1[2], "INTERPOL 0 134 string \"SPLINE\"") << label;
  }
}

TEST_F(DefinitionTables1_9, EnumerationsResolvePerVersion) {
  const auto map = Build(1.0);
  struct Case {
    const char* label;
    int32_t id;
    const char* name;
    int32_t number;      // -1: not registered
    const char* preset;  // as the tables write it; empty: none
  };
  // The same name can mean different things in different enumerations: "Cycle" changes number
  // between versions in 169 but is 2011 in 156, and "Subtract" exists in 103 but not in 101. Case
  // is ignored in a lookup ("clamp"), but a trailing space is not ("Linear Knot "). "Plastic" and
  // "Plastic2" are easily confused, since it is "Plastic2" that points to the preset ending in
  // plain "Plastic".
  const Case cases[] = {
      {"1_9", 102, "Blend", 8, ""},          {"1_8", 102, "Blend", -1, ""},
      {"1_9", 169, "Cycle", 1, ""},          {"1_8", 169, "Cycle", 2, ""},
      {"1_9", 169, "clamp", 2, ""},          {"1_8", 169, "clamp", 1, ""},
      {"1_8", 169, "Seamless", 3, ""},       {"1_8", 156, "Cycle", 2011, ""},
      {"1_9", 156, "Clamp", 2012, ""},       {"1_8", 102, "Linear Knot", 3, ""},
      {"1_9", 102, "LINEARKNOT", 3, ""},     {"1_9", 102, "Linear Knot ", -1, ""},
      {"1_9", 102, "SmoothKnot", 2, ""},     {"1_9", 101, "Subtract", -1, ""},
      {"1_9", 103, "Subtract", 12, ""},      {"1_9", 107, "None", 99, ""},
      {"1_9", 144, "Milk(skim)", 6, ""},     {"1_8", 144, "Skin (light)", 10, ""},
      {"1_9", 154, "Soft Light", 2005, ""},  {"1_9", 148, "Hard Light", -1, ""},
      {"1_9", 146, "Objects", 1, ""},        {"1_9", 116, "None", -1, ""},
      {"1_9", 118, "SpecularPhongLegacy", 10, "SpecularRefLayer"},
      {"1_8", 135, "Plastic", 1124, "PhysicalFresnelPresetEnumPlasticPET"},
      {"1_9", 135, "Plastic2", 1131, "PhysicalFresnelPresetEnumPlastic"},
      {"1_9", 126, "PurplePolyesterLinin", 6, "PurplePolyesterLininRLCloth"},
      {"1_8", 132, "Glass", 5, "GlassTransparencyChannel"},
      {"1_9", 152, "Custom", 0, ""},
  };
  for (const Case& c : cases) {
    const EnumValue* v = map->FindEnumValue(S(c.label), c.id, S(c.name));
    if (c.number < 0) {
      EXPECT_EQ(v, nullptr) << c.label << " " << c.id << " " << c.name;
      continue;
    }
    ASSERT_NE(v, nullptr) << c.label << " " << c.id << " " << c.name;
    EXPECT_EQ(v->value, c.number) << c.label << " " << c.name;
    // A value without a preset holds nil, which has no string to read, so it is mapped to the
    // empty text used in the table above.
    EXPECT_EQ(T::TypeOf(v->preset) == kXmlValueNil ? "" : v->preset.GetString().Utf8(), c.preset) << c.name;
  }
}

TEST_F(DefinitionTables1_9, ParametersKeepTheirKindAngleAndSpelling) {
  const auto map = Build(1.0);
  struct Case {
    const char* label;
    const char* type;
    const char* name;
    int32_t c4dId, code;  // c4dId -1: no such parameter
    const char* value;
  };
  // Angles are stored in radians: 1.5707963267948966 is 90 degrees and 0.52359877559829882 is 30.
  // "Hue" dumps as "float 0" in both versions, so only its code, 7 or 3, tells them apart. The
  // space at the end of "LowClip " is part of the name in EfClamp and EfClip, but ShFilter has
  // none. "Seed" is a real in SeedMode and an integer in BrDisMode and ShNoise.
  const Case cases[] = {
      {"1_9", "RLAniso", "MaxAngle", 105, 7, "float 1.5707963267948966"},
      {"1_9", "ShVenus", "Rotation", 1003, 7, "float 0.52359877559829882"},
      {"1_8", "ShGalaxy", "Angle", 1001, 7, "float 6.2831853071795862"},
      {"1_9", "ShProjector", "Rotation", 1013, 9, "vector 0 0 0"},
      {"1_9", "EfHSL", "Hue", 2000, 7, "float 0"},
      {"1_8", "EfHSL", "Hue", 2000, 3, "float 0"},
      {"1_9", "SeedMode", "Seed", 1000, 3, "float 12345"},
      {"1_8", "BrDisMode", "Seed", 10205, 2, "int 555"},
      {"1_9", "ShNoise", "Seed", 1024, 2, "int 665"},
      {"1_9", "ShImage", "File", 1000, 13, "string \"\""},
      {"1_9", "RLCloth", "texture7", 238, 1012, "none"},
      {"1_9", "EfClamp", "LowClip ", 2000, 5, "float 0"},
      {"1_8", "EfClip", "LowClip ", 2000, 5, "float 0"},
      {"1_9", "EfClamp", "LowClip", -1, 0, ""},
      {"1_9", "ShFilter", "LowClip", 1008, 5, "float 0"},
      {"1_9", "EfDistort", "3D", 2005, 1, "int 0"},
      {"1_9", "RefLayer", "Type", 16, 118, "string \"SPECULARBLINNLEGACY\""},
      {"1_8", "ShBrick", "DirtColor", 10045, 1006, "string \"BRICKDIRTRGBA\""},
  };
  for (const Case& c : cases) {
    const XmlParam* p = TypeParam(*map, c.label, c.type, c.name);
    if (c.c4dId < 0) {
      EXPECT_EQ(p, nullptr) << c.type << " " << c.name;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.label << " " << c.type << " " << c.name;
    EXPECT_EQ(p->c4dId, c.c4dId) << c.type << " " << c.name;
    EXPECT_EQ(p->typeCode, c.code) << c.type << " " << c.name;
    EXPECT_EQ(DumpDefinitionValue<T>(p->defaultValue), c.value) << c.type << " " << c.name;
  }
  // Registration follows the type ids, not the layer kinds; RefLayerT inherits from RefLayer.
  for (const char* label : {"1_9", "1_8"}) {
    // Type ids and layer numbers cross over here: 2008 has 10 and 2009 has 9. Sorting the
    // registrations by layer number would swap the two.
    EXPECT_EQ(map->FindShaderTypeById(S(label), 2008)->c4dShaderId, 10) << label;
    EXPECT_EQ(map->FindShaderTypeById(S(label), 2009)->c4dShaderId, 9) << label;
    EXPECT_EQ(map->FindShaderTypeByName(S(label), S("reflayert"))->parentTypeId, 1914) << label;
    EXPECT_EQ(map->FindShaderTypeByName(S(label), S("ShFolder"))->parentTypeId, 1011) << label;
  }
}

TEST_F(DefinitionTables1_9, ChannelsAndSetsKeepTheirNumbersValuesAndLengths) {
  // With a factor of 1.0, a length left unscaled or a plain number scaled by mistake would look
  // correct. Doubling is exact in binary floating point, so the results can be compared with
  // `EXPECT_EQ`.
  const auto map = Build(2.0);
  for (const char* label : {"1_9", "1_8"}) {
    const auto* grass = map->FindChannel(S(label), S("CHGRA"));
    ASSERT_NE(grass, nullptr) << label;
    EXPECT_EQ(grass->pluginId, 1028461);
    EXPECT_EQ(grass->channelNumber, 21);
    EXPECT_EQ(map->FindChannel(S(label), S("CHDIF"))->channelNumber, 12);
    EXPECT_EQ(map->FindChannel(S(label), S("CHNOR"))->pluginId, 0);
    EXPECT_EQ(ChannelParam(*map, label, "CHILL", "State"), nullptr);
    const XmlParam* color = ChannelParam(*map, label, "CHGRA", "Color");
    ASSERT_NE(color, nullptr);
    // Code 1004 is a gradient type id and the default is the name of a default set. The colour is
    // thus resolved in steps: from channel to gradient set, and from there to the knot sets it
    // lists.
    EXPECT_EQ(color->typeCode, 1004);
    EXPECT_EQ(DumpDefinitionValue<T>(color->defaultValue), "string \"GRASSGRRGB\"");
    // Lengths scale, everything else stays as the tables write it.
    EXPECT_EQ(ChannelParam(*map, label, "CHFOG", "Distance")->defaultValue.GetFloat(), 20.0);
    EXPECT_EQ(ChannelParam(*map, label, "CHBUM", "Strength")->defaultValue.GetFloat(), 0.2);
    EXPECT_EQ(DumpDefinitionValue<T>(TypeParam(*map, label, "ShGradient", "Start")->defaultValue), "vector -2 0 0");
    EXPECT_EQ(TypeParam(*map, label, "RLSampling", "Distance")->defaultValue.GetFloat(), 2.0);

    struct SetValue {
      const char* set;
      // Position of the value within its set, in registration order, counted from 0.
      int index;
      const char* value;
    };
    const SetValue values[] = {
        {"SK2", 0, "POSX 0 4 float 25"},
        {"SK9", 0, "POSX 0 4 float 200"},
        {"SK5", 4, "TANGENTLY 0 3 float -0.157"},
        {"SKF2", 0, "POSX 0 3 float 1"},
        {"GlassRLFresnel", 0, "IOR 150 3 float 1.5171399999999999"},
        {"PhysicalFresnelPresetEnumJade", 0, "IOR 1011 3 float 1.667"},
        {"PhysicalFresnelPresetEnumPlasticPET", 0, "IOR 1011 3 float 1.575"},
        {"SpectGRRGBKnots5", 2, "POSITION 0 5 float 0.27000000000000002"},
        {"GreenTwillSturdyFabrRLCloth", 0, "PATTERN 194 127 string \"COTTONTWILL\""},
        {"SpecularRefLayer", 3, "RLRS 0 1911 string \"RLRSS00DEF\""},
        {"DiamondThinfilm", 0, "IOR 1013 3 float 2.4169999999999998"},
    };
    for (const SetValue& v : values) {
      const std::vector<std::string> got = SetValues(map->FindDefaultValues(S(label), S(v.set)));
      // Checks the length before indexing, so a missing value is reported with its label and set
      // name instead of being read past the end.
      ASSERT_GT(got.size(), static_cast<size_t>(v.index)) << label << " " << v.set;
      EXPECT_EQ(got[v.index], v.value) << label << " " << v.set;
    }
    // Channel sets have a lookup of their own, separate from `FindDefaultValues`. This is the set
    // that "Glass" in enumeration 132 names as its preset, and its refraction of 1.517 is not the
    // 1.51714 of GlassRLFresnel.
    const DefaultValues* glass = map->FindChannelDefaultValues(S(label), S("glasstransparencychannel"));
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(SetValues(glass), std::vector<std::string>{"REFRACTION 1005 3 float 1.5169999999999999"});
  }
}

}  // namespace
