// The counting of a version's records in a built database, over small tables whose
// counts are known: second keys of names with a blank, presets, parameters without
// default, and the channel-preset map that only some versions have.
#include <gtest/gtest.h>

#include "DefinitionCounts.h"
#include "DefinitionRows.h"
#include "VEXAL_import_XmlMap.h"
#include "host/HostTest.h"

#include "VEXAL_import_XmlRowsBegin.h"

namespace {

constexpr EnumRow kEnums[] = {
    VX_ENUM(102) VX_VALUE("SmoothKnot", 2) VX_VALUE("Linear Knot", 3)
    VX_ENUM(118) VX_VALUE_PRESET("Anisotropic", 6, "AnisotropicRefLayer") VX_VALUE("GGX", 3)};
constexpr ChannelRow kChannels[] = {
    VX_CHANNEL(5, "CHTRA") VX_PARAM("Refraction", 2550, 3, VX_FLOAT(1.0)) VX_PARAM("Texture", 8000, 1012, VX_NONE)};
constexpr ShaderRow kShaders[] = {
    VX_TYPE("GKRGB", 1001, 0, 0) VX_PARAM("Color", 100, 12, VX_VEC(1.0, 1.0, 1.0))
    VX_PARAM("Interpol", 0, 102, VX_STR("SmoothKnot")) VX_PARAM("Texture", 101, 1012, VX_NONE)
    VX_TYPE("GradientBase", 1003, 0, 0)};
constexpr DefaultRow kDefaults[] = {
    VX_SET("Knot1", 1001) VX_SET_VALUE("Color", VX_VEC(0.0, 0.0, 0.0)) VX_SET_VALUE("Interpol", VX_STR("Linear"))
    VX_CHANNEL_SET("GlassTransparencyChannel", "CHTRA") VX_SET_VALUE("Refraction", VX_FLOAT(1.517))
    VX_SET("Knot2", 1001) VX_SET_VALUE("Color", VX_VEC(1.0, 1.0, 1.0))};
constexpr DefaultRow kShaderSetsOnly[] = {VX_SET("Knot1", 1001) VX_SET_VALUE("Color", VX_VEC(0.0, 0.0, 0.0))};

void Walk(XmlMap& map, const DefinitionTables& tables) {
  DefinitionXmlMapSink<HostXmlTraits> sink(map);
  WalkEnumTable(sink, tables, tables.label);
  WalkChannelTable(sink, tables, tables.label);
  WalkShaderTable(sink, tables, tables.label);
  WalkDefaultTable(sink, tables, tables.label);
}

class DefinitionCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
  }
};

TEST_F(DefinitionCounts, CountEveryKindOfRecordOfOneLabelOnly) {
  const DefinitionTables withChannelSets{"9_1", true, kEnums, kChannels, kShaders, kDefaults};
  const DefinitionTables withoutChannelSets{"9_2", false, kEnums, kChannels, kShaders, kShaderSetsOnly};
  XmlMap map(1.0);
  Walk(map, withChannelSets);
  Walk(map, withoutChannelSets);
  EXPECT_TRUE(HostTestConsole().empty());

  const DefinitionCountRow expected[] = {
      {"9_1", 2, 4, 1, 5, 1, 2, 2, 3, 1, 2, 3, 1, 1},
      {"9_2", 2, 4, 1, 5, 1, 2, 2, 3, 1, 1, 1, -1, -1},
      {"9_3", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1},
  };
  for (const DefinitionCountRow& row : expected) EXPECT_EQ(CountDefinitions(map, row.label), row) << row.label;
}

TEST_F(DefinitionCounts, ARefusedRowIsMissingFromTheCounts) {
  // A duplicate value name (after upper-casing) and a set of a type the version lacks.
  constexpr EnumRow enums[] = {VX_ENUM(101) VX_VALUE("Normal", 0) VX_VALUE("NORMAL", 1)};
  constexpr DefaultRow defaults[] = {VX_SET("Lost", 4711) VX_SET_VALUE("Color", VX_VEC(0.0, 0.0, 0.0))};
  const DefinitionTables tables{"9_4", false, enums, {}, {}, defaults};
  XmlMap map(1.0);
  Walk(map, tables);
  EXPECT_FALSE(HostTestConsole().empty());
  EXPECT_EQ(CountDefinitions(map, "9_4"), (DefinitionCountRow{"9_4", 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1, -1}));
}

}  // namespace

#include "VEXAL_import_XmlRowsEnd.h"

// The vocabulary closes with its tables: no VX_ name leaks into the rest of a file.
#if defined(VX_NONE) || defined(VX_INT) || defined(VX_FLOAT) || defined(VX_DEG) || defined(VX_VEC) || \
    defined(VX_VEC_DEG) || defined(VX_STR) || defined(VX_ENUM) || defined(VX_VALUE) || defined(VX_VALUE_PRESET) || \
    defined(VX_CHANNEL) || defined(VX_CHANNEL_PLUGIN) || defined(VX_LIGHT_CHANNEL) || defined(VX_TYPE) ||             \
    defined(VX_PARAM) || defined(VX_SET) || defined(VX_CHANNEL_SET) || defined(VX_SET_VALUE)
#error "a VX_ name is still defined after VEXAL_import_XmlRowsEnd.h"
#endif
