// vexal-tables --trace: the registration calls of a version, line for line, driven
// in-process through the program's own entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>

#include "DefinitionTrace.h"
#include "VexalTablesRun.h"

#include "VEXAL_import_XmlRowsBegin.h"

namespace {

using ToolRun = VexalTablesRun;

ToolRun RunTables(std::vector<const char*> args) { return RunVexalTables(std::move(args)); }

// Splits on newlines, which std::getline strips. Blank lines stay as empty strings, empty text
// gives no lines, and text with or without a final newline gives the same result, so comparisons
// made through this helper don't check how the output ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines from the first one equal to `from`, `count` of them.
std::vector<std::string> Slice(const std::vector<std::string>& lines, const std::string& from, size_t count) {
  // Only the first match counts, so a run checked through this helper has to open with a line
  // whose first occurrence in the trace is the one meant.
  auto at = std::find(lines.begin(), lines.end(), from);
  // An empty result never equals a non-empty expectation, so a missing opening line shows up as a
  // failed comparison.
  if (at == lines.end()) return {};
  // The count is clamped to what is left, so a run near the end comes back short instead of
  // reading past the vector. The explicit size_t is needed because the iterator difference is
  // signed and std::min could not deduce one type.
  return std::vector<std::string>(at, at + std::min<size_t>(count, lines.end() - at));
}

TEST(DefinitionTrace, Version1_12PrintsEveryCallInBuilderOrder) {
  const ToolRun run = RunTables({"--trace", "1_12"});
  // Stops the test on a failed run and prints its error text, since the checks below would only
  // repeat that failure.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  // version, 4 + 1 map calls, 68 + 619 enum calls, 14 + 129, 103 + 882, 220 + 768 + 16 + 16.
  EXPECT_EQ(lines.size(), 2841u);
  EXPECT_EQ(Slice(lines, "version \"1_12\"", 4),
            (std::vector<std::string>{"version \"1_12\"", "enummap", "enum 101", "value \"Normal\" 0"}));
  // Each run is matched as consecutive lines, so it pins order as well as text. Doubles appear
  // with up to 17 significant digits: 0.8 reads 0.80000000000000004, while 1 and 0.5 stay short.
  // Angles are in radians, 1.5707963267948966 being a quarter turn. The space inside "LowClip " is
  // part of the expected name.
  const std::vector<std::string> expectedRuns[] = {
      {"enum 118", "value \"Beckmann\" 2", "value \"GGX\" 3", "value \"Phong\" 4", "value \"Ward\" 5",
       "value \"Anisotropic\" 6 preset \"AnisotropicRefLayer\""},
      {"value \"Linear Knot\" 3", "value \"Linear\" 4"},
      {"channelmap", "channel 0 \"CHCOL\" none", "param \"State\" 2000 1 int 1",
       "param \"Color\" 2100 12 vector 0.80000000000000004 0.80000000000000004 0.80000000000000004",
       "param \"Brightness\" 2101 5 float 1", "param \"Texture\" 8000 1012 none",
       "param \"MixMode\" 2103 101 string \"Normal\""},
      {"channel 21 \"CHGRA\" 1028461"},
      {"param \"Wetness\" 10013 5 float 0.050000000000000003", "param \"Segments\" 10014 2 int 8", "shadermap",
       "type \"RLColor\" 1901 0 0"},
      {"param \"MaxAngle\" 105 7 float 1.5707963267948966"},
      {"param \"Angle\" 1001 7 float 6.2831853071795862"},
      {"param \"File\" 1000 13 string \"\""},
      {"param \"Rotation\" 1013 9 vector 0 0 0"},
      {"type \"EfClamp\" 2006 2001 7", "param \"LowClip \" 2000 5 float 0", "param \"HighClip\" 2001 5 float 1"},
      {"defaultmap", "defaultchannelmap", "set \"RLWRS05Def\" 1907", "default \"WidthRough\" float 0.5"},
      {"set \"SpecularRefLayer\" 1914", "default \"RefBlendMode\" string \"Add\"",
       "default \"Attenuation\" string \"Additive\"", "default \"RLWR\" string \"RLWRS05Def\"",
       "default \"RLRS\" string \"RLRSS00Def\""},
      {"set \"WhiskeyRLFresnel\" 1905", "default \"IOR\" float 1.3560000000000001",
       "channelset \"BeerTransparencyChannel\" \"CHTRA\"", "default \"Refraction\" float 1.345"},
  };
  for (const std::vector<std::string>& expected : expectedRuns) {
    // The first expected line is also the search key, so a run must not be empty.
    EXPECT_EQ(Slice(lines, expected.front(), expected.size()), expected);
  }
}

TEST(DefinitionTrace, Versions1_11And1_10AreThe1_12TraceUnderTheirLabels) {
  std::vector<std::string> v12 = Lines(RunTables({"--trace", "1_12"}).out);
  std::vector<std::string> v11 = Lines(RunTables({"--trace", "1_11"}).out);
  std::vector<std::string> v10 = Lines(RunTables({"--trace", "1_10"}).out);
  // front() and erase(begin()) below need at least one line in each trace.
  ASSERT_FALSE(v12.empty());
  ASSERT_FALSE(v11.empty());
  ASSERT_FALSE(v10.empty());
  EXPECT_EQ(v11.front(), "version \"1_11\"");
  EXPECT_EQ(v10.front(), "version \"1_10\"");
  // The version line is the one line that must differ, so it is dropped from all three before the
  // bodies are compared.
  v12.erase(v12.begin());
  v11.erase(v11.begin());
  v10.erase(v10.begin());
  EXPECT_EQ(v11, v12);
  // This has to follow the comparison with v11, which still expects the line. Only the first match
  // is removed, so 1_10 must equal 1_12 less that single "Segments" parameter, with everything
  // else in the same order.
  v12.erase(std::find(v12.begin(), v12.end(), "param \"Segments\" 10014 2 int 8"));
  EXPECT_EQ(v10, v12);
}

TEST(DefinitionTrace, ALabelOfNoVersionOrABadCommandLineFails) {
  // Each of the nine labels traces.
  for (const char* label : kDefinitionLabels) {
    const ToolRun run = RunTables({"--trace", label});
    EXPECT_EQ(run.status, 0) << label;
    EXPECT_FALSE(run.out.empty()) << label;
    EXPECT_EQ(run.err, "") << label;
  }
  struct Case {
    std::vector<const char*> args;
    int status;
  };
  // Status 1 goes with a well-formed command whose label matches no version, and the match is
  // exact: "1_12 " with a trailing space fails. Status 2 goes with a wrong shape: a missing, empty
  // or extra argument, or another option.
  const Case cases[] = {
      {{"--trace", "2_0"}, 1},
      {{"--trace", ""}, 2},
      {{"--trace", "1_12 "}, 1},
      {{"--trace"}, 2},
      {{}, 2},
      {{"--dump", "1_12"}, 2},
      {{"--trace", "1_12", "1_10"}, 2},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTables(c.args);
    EXPECT_EQ(run.status, c.status);
    // A refused command must leave the output empty, so a caller can't take part of a trace for a
    // result.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
  // A full disk or a closed pipe is a failure, not a trace.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  // Ends the test if the device can't be opened, before a negative descriptor reaches the run.
  ASSERT_GE(full, 0);
  // On Linux, writes to /dev/full fail with ENOSPC, which gives a repeatable full disk. The label
  // is valid, so the failure can only come from writing.
  const ToolRun unwritable = RunVexalTables({"--trace", "1_12"}, full);
  ::close(full);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "vexal-tables: cannot write the trace: no space left on the device\n");
}

TEST(DefinitionTrace, NamesAreEscapedAndAVersionWithoutChannelSetsHasNoChannelMapLine) {
  // Rows stand side by side with no commas written between them. The C++ escapes make the first
  // name Say "hi", and the trace must put a backslash before each of those quotes.
  constexpr EnumRow enums[] = {VX_ENUM(101) VX_VALUE("Say \"hi\"", 1) VX_VALUE_PRESET("back\\slash", 2, "Set \"A\"")};
  constexpr ChannelRow channels[] = {VX_CHANNEL_PLUGIN(21, "CHGRA", 1028461) VX_PARAM("Tip", 1, 3, VX_FLOAT(-0.25))};
  // VX_VEC_DEG takes degrees and the trace shows radians: 90, 0 and 360 come out as
  // 1.5707963267948966, 0 and 6.2831853071795862. VX_VEC values are not converted, though 1e-05
  // prints as 1.0000000000000001e-05.
  constexpr ShaderRow shaders[] = {VX_TYPE("GKRGB", 1001, 0, 0) VX_PARAM("Color", 5, 12, VX_VEC(1.0, 0.5, 1e-05))
                                       VX_PARAM("Knots", 0, 1001, VX_NONE) VX_PARAM("Tilt", 2, 9, VX_VEC_DEG(90.0, 0.0, 360.0))};
  constexpr DefaultRow defaults[] = {VX_SET("K1", 1001) VX_SET_VALUE("Knots", VX_STR("a\\b,\"c\""))};
  const DefinitionTables tables{"9_9", false, enums, channels, shaders, defaults};
  std::string trace;
  TraceDefinitionTables(tables, "9_9", &trace);
  // Comparing the whole trace also proves that nothing extra is printed, such as a
  // "defaultchannelmap" line after "defaultmap". In the last value the single backslash is doubled
  // and both quotes are escaped, while the comma passes through unchanged.
  EXPECT_EQ(Lines(trace), (std::vector<std::string>{
                              "version \"9_9\"",
                              "enummap",
                              "enum 101",
                              "value \"Say \\\"hi\\\"\" 1",
                              "value \"back\\\\slash\" 2 preset \"Set \\\"A\\\"\"",
                              "channelmap",
                              "channel 21 \"CHGRA\" 1028461",
                              "param \"Tip\" 1 3 float -0.25",
                              "shadermap",
                              "type \"GKRGB\" 1001 0 0",
                              "param \"Color\" 5 12 vector 1 0.5 1.0000000000000001e-05",
                              "param \"Knots\" 0 1001 none",
                              "param \"Tilt\" 2 9 vector 1.5707963267948966 0 6.2831853071795862",
                              "defaultmap",
                              "set \"K1\" 1001",
                              "default \"Knots\" string \"a\\\\b,\\\"c\\\"\"",
                          }));
}

}  // namespace

#include "VEXAL_import_XmlRowsEnd.h"
