// The library's parameter database: the nine versions, in order, each from its four
// builders, and the version a record's request resolves to.
#include "LibraryTestSupport.h"
#include "VEXAL_melange_MaterialBuilder.h"
#include "VEXAL_melange_ShaderBuilder.h"
#include "VEXAL_melange_XmlMap.h"

// The version a builder's record resolved to; the builder keeps it to itself.
struct MaterialBuilderProbe {
  // The struct stands outside the unnamed namespace so that the friend declaration this access
  // needs can name it. The reference it returns is only good while the builder and its map live.
  static const XmlVersion& ResolvedVersion(const MaterialBuilder& builder) { return builder.resolvedVersion_; }
};

namespace {

using MaterialXmlMapTest = LibraryTest;

TEST_F(MaterialXmlMapTest, BuildsTheNineVersionsInAscendingOrder) {
  // A scale other than 1, so that a length default left unscaled is noticed.
  const std::unique_ptr<XmlMap> map = BuildMaterialXmlMap(0.01);
  ASSERT_NE(map, nullptr);
  EXPECT_DOUBLE_EQ(map->LengthScale(), 0.01);
  // Ascending by number, not by text: as strings, "1_10" would come before "1_2".
  const struct {
    const char* label;
    int32_t main, sub;
  } expected[] = {{"1_2", 1, 2},  {"1_5", 1, 5},  {"1_6", 1, 6},   {"1_7", 1, 7},  {"1_8", 1, 8},
                  {"1_9", 1, 9},  {"1_10", 1, 10}, {"1_11", 1, 11}, {"1_12", 1, 12}};
  // Stops the test here, because the loop below indexes nine entries.
  ASSERT_EQ(map->Versions().Count(), 9);
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(U(map->Versions()[i].name), expected[i].label);
    EXPECT_EQ(map->Versions()[i].main, expected[i].main);
    EXPECT_EQ(map->Versions()[i].sub, expected[i].sub);
    // Every label got its own maps from its four builders.
    const KitString label = KitXmlTraits::FromText(expected[i].label);
    EXPECT_NE(map->EnumMaps().Find(label), nullptr) << expected[i].label;
    EXPECT_NE(map->ChannelMaps().Find(label), nullptr) << expected[i].label;
    EXPECT_NE(map->ShaderMapsInt().Find(label), nullptr) << expected[i].label;
    EXPECT_NE(map->DefaultMaps().Find(label), nullptr) << expected[i].label;
  }
  // A spot check of what a builder registered, lengths scaled.
  const XmlParam* length = map->FindChannelParam(KitXmlTraits::FromText("1_11"), KitXmlTraits::FromText("CHGRA"),
                                                 KitXmlTraits::FromText("LENGTH"));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length->c4dId, 10005);
  // The default 0.25 times the map's scale 0.01, so 0.0025.
  EXPECT_DOUBLE_EQ(KitXmlTraits::GetFloat(length->defaultValue), 0.25 * 0.01);
}

TEST_F(MaterialXmlMapTest, RequestedVersionResolvesToTheListedOne) {
  const std::unique_ptr<XmlMap> map = BuildMaterialXmlMap(1.0);
  // Holds a bare pointer to the map, so map must outlive values and each builder made from it.
  const SharedValueContext values{map.get(), 1.0, FilePath("tex")};
  // The highest listed version not above the request wins: 1_4 falls back to 1_2, and 2_0 to 1_12.
  // A request below the first version, such as -5_3, gets the first.
  const struct {
    int main, sub;
    bool given;
    const char* resolved;
  } cases[] = {
      {0, 0, false, "1_2"}, {0, 0, true, "1_2"},  {1, 1, true, "1_2"},   {1, 3, true, "1_2"},  {1, 4, true, "1_2"},
      {1, 11, true, "1_11"}, {1, 13, true, "1_12"}, {2, 0, true, "1_12"}, {1, 7, true, "1_7"}, {1, 9, true, "1_9"},
      {-5, 3, true, "1_2"},
  };
  for (const auto& c : cases) {
    RecordBuilder b;
    // A record without version parameters must resolve just like one asking for 0_0.
    if (c.given) b.Version(c.main, c.sub);
    b.Vector("C4D_CHCOL_COLOR", 1, 1, 1);
    const MaterialRecord record = b.Record();
    const MaterialBuilder builder(&values, &record, 0);
    EXPECT_TRUE(builder.Resolved()) << c.main << "_" << c.sub;
    EXPECT_EQ(U(MaterialBuilderProbe::ResolvedVersion(builder).name), c.resolved) << c.main << "_" << c.sub;
  }
}

TEST_F(MaterialXmlMapTest, EmptyVersionListLeavesTheRecordUnresolved) {
  XmlMap empty(1.0);
  const SharedValueContext values{&empty, 1.0, FilePath("tex")};
  RecordBuilder b;
  // A request that the full map resolves. Here there is not even a first version to fall back on.
  b.Version(1, 12).Vector("C4D_CHCOL_COLOR", 1, 1, 1);
  const MaterialRecord record = b.Record();
  const MaterialBuilder builder(&values, &record, 0);
  EXPECT_FALSE(builder.Resolved());
}

}  // namespace
