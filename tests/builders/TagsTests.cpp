// The plug-in's tags: registration, their defaults and descriptions, and the options
// an import keeps in its VexalTag.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "BuildFixture.h"
#include "SceneWriter.h"
#include "TestPaths.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"

namespace {

// Options the VexalTag does not keep.
bool NotKept(int32_t key) {
  // Options leaves these keys out when kept settings are compared, and the storing test checks
  // separately that applying a tag does not touch them. A kept key listed here would drop out of
  // the round-trip comparison, so the list has to match what the tag stores.
  for (int32_t k : {OPTION_RESERVED_MATERIAL_FLAG, OPTION_OBJECT_PER_ELEMENT, OPTION_SPLIT_BY_MATERIAL, OPTION_RESERVED_NORMALS_FLAG,
                    OPTION_BREAK_PHONG, OPTION_RESERVED_FLAG})
    if (k == key) return true;
  return false;
}

// Gives every keyed option a value other than its default.
struct Change {
  // Called by ForEachKeyedOption with the key, the field and its default, which is not used. The
  // unit index gets the fixed value 9, which the storing test expects to find in the tag as entry
  // 30589. The 0.25 added to floats makes a field of 0 change too, which tripling alone would not.
  template <class T, class D>
  void operator()(int32_t key, T& field, D) const {
    // The branch is chosen at compile time, so each field type is given just the assignment that
    // compiles for it. A type not named here is treated as a path, so a new kind of option field
    // needs its own branch.
    if constexpr (std::is_same_v<T, bool>)
      field = !field;
    else if constexpr (std::is_same_v<T, int32_t>)
      field = key == OPTION_UNIT_INDEX ? 9 : field + 1;
    else if constexpr (std::is_same_v<T, double>)
      field = field * 3 + 0.25;
    else if constexpr (std::is_same_v<T, HostString>)
      field = StringFromText("/");
    else
      field = HostPath::Native("/textures/here");
  }
};

// One overload for each field type, so that the generic lambda in Options picks the right text;
// without this one a bool would convert to another overload.
std::string Text(const bool& v) { return v ? "true" : "false"; }
std::string Text(const int32_t& v) { return std::to_string(v); }
// std::to_string prints six decimals, so floats that differ by less than that can compare as
// equal.
std::string Text(const double& v) { return std::to_string(v); }
std::string Text(const HostString& v) { return v.Utf8(); }
std::string Text(const HostPath& v) { return v.text; }

// Every keyed option as "key=value", in stored order.
std::vector<std::string> Options(const ImportOptions& o, bool keptOnly) {
  std::vector<std::string> out;
  // The key goes into the text so that a failed comparison names the option, and so that the
  // storing test can read it back from the front of the string.
  ForEachKeyedOption(o, [&](int32_t key, const auto& field, auto) {
    if (!keptOnly || !NotKept(key)) out.push_back(std::to_string(key) + "=" + Text(field));
  });
  return out;
}

class TagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    // Loaded before the tags are ensured, since registration needs their name strings and the
    // tests below read icons and descriptions. A failure here makes gtest skip the test body,
    // while TearDown still runs.
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
    EnsurePluginTags();
  }
  void TearDown() override {
    // Tags from NewTag are not attached to an object, so the fixture owns them and frees them
    // here; a test must not free one itself.
    for (HostTag* t : tags) HostNodeFree(t);
  }
  HostTag* NewTag(int32_t type) {
    HostTag* t = HostTagAlloc(type);
    if (t) tags.push_back(t);
    return t;
  }
  static HostContainer* Data(HostTag* t) { return HostNodeGetDataContainer(t); }
  std::vector<HostTag*> tags;
};

TEST_F(TagsTest, FourTagsAreRegisteredWithTheirNamesAndIcons) {
  // Registered afresh, with the plug-in folder known, so that the icons are found.
  HostTestClearPlugins();
  // The chain stops at the first registration that fails, so the order of the calls decides which
  // tags are missing after a failure.
  ASSERT_TRUE(RegisterVexalTag() && RegisterNewNullTag() && RegisterSortTag() && RegisterUpdateTag());
  const struct {
    int32_t id;
    const char* name;
    bool icon;
  } cases[] = {{VEXAL_TAG_ID, "Vexal Import", true},
               {NEWNULL_TAG_ID, "Vexal New Null", false},
               {SORT_TAG_ID, "Vexal Keep Order", true},
               {UPDATE_TAG_ID, "Vexal No Update", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(HostFindPlugin(c.id, HOST_PLUGIN_TAG));
    EXPECT_EQ(HostPluginName(c.id).Utf8(), c.name);
    const HostBitmap* icon = HostPluginIcon(c.id);
    EXPECT_EQ(icon != nullptr, c.icon);
    if (icon) {
      EXPECT_EQ(HostBitmapGetWidth(icon), 32);
    }
  }
}

TEST_F(TagsTest, RegistrationNeedsItsNameString) {
  // The reset discards the strings that SetUp loaded, which leaves each registration without a
  // name and makes it refuse.
  HostTestReset();
  EXPECT_FALSE(RegisterVexalTag());
  EXPECT_FALSE(RegisterNewNullTag());
  EXPECT_FALSE(RegisterSortTag());
  EXPECT_FALSE(RegisterUpdateTag());
}

TEST_F(TagsTest, AUserMadeVexalTagHoldsTheDefaults) {
  HostTag* tag = NewTag(VEXAL_TAG_ID);
  ASSERT_NE(tag, nullptr);
  // These entries must be absent, not just empty. Among them are 30104 and 30106, which receive
  // the folder and file name when an import stores its options.
  for (int32_t id : {30102, 30104, 30106, 30108, 30209, 30211, 30212})
    EXPECT_FALSE(HostContainerHas(Data(tag), id)) << id;
  EXPECT_EQ(HostContainerGetInt(Data(tag), 30208, 0), 30290);
  EXPECT_EQ(HostContainerGetInt(Data(tag), 30302, 0), 30396);
  // The tag holds an entry id instead of the bare unit index; index 9, for example, is stored as
  // 30589.
  EXPECT_EQ(HostContainerGetInt(Data(tag), 30511, 0), 30582);
  EXPECT_EQ(HostContainerGetPath(Data(tag), 30304).text, "tex");
  EXPECT_DOUBLE_EQ(HostContainerGetFloat(Data(tag), 30408, 0), kDefaultPhongAngle);
  EXPECT_TRUE(HostContainerHas(Data(tag), 30707));

  // Each keyed option is moved off its default first, so a kept setting that ApplyTagToOptions
  // failed to write would show up in the comparison.
  ImportOptions changed;
  ForEachKeyedOption(changed, Change{});
  ASSERT_TRUE(ApplyTagToOptions(tag, &changed));
  ImportOptions defaults;
  // Set explicitly because "::" is the separator a new tag holds, so the comparison does not
  // depend on what ImportOptions starts with.
  defaults.separator = StringFromText("::");
  EXPECT_EQ(Options(changed, true), Options(defaults, true));
  EXPECT_EQ(changed.separator.Utf8(), "::");
}

TEST_F(TagsTest, StoringAndApplyingGivesBackEveryKeptSetting) {
  scenewriter::Scene s;
  s.header.text2 = "Exporter 25";
  auto scene = LoadScene(s);
  ASSERT_EQ(scene->result(), 0);

  ImportOptions stored;
  ForEachKeyedOption(stored, Change{});
  // Set after the Change pass, so that this path is the one stored. The tag splits it at the last
  // slash into a folder entry and a file name entry.
  stored.sceneFile = HostPath::Native("/projects/house/House.VEXAL");
  HostTag* tag = NewTag(VEXAL_TAG_ID);
  // The header text comes from the loader and the origin is passed separately. Its three values
  // differ, so swapped axes would be noticed.
  ASSERT_TRUE(StoreOptionsInTag(tag, &stored, scene->loader.get(), HostVector{1.5, -2, 3}));
  EXPECT_EQ(HostContainerGetString(Data(tag), 30104, HostString()).Utf8(), "/projects/house");
  EXPECT_EQ(HostContainerGetString(Data(tag), 30106, HostString()).Utf8(), "House.VEXAL");
  EXPECT_EQ(HostContainerGetString(Data(tag), 30102, HostString()).Utf8(), "2.50");
  EXPECT_EQ(HostContainerGetString(Data(tag), 30108, HostString()).Utf8(), "Exporter 25");
  EXPECT_EQ(HostContainerGetInt(Data(tag), 30511, 0), 30589);   // unit index 9
  // The run's origin, which an update reads back (ReadImportOrigin).
  EXPECT_EQ(HostContainerGetFloat(Data(tag), 30705, 0.0), 1.5);
  EXPECT_EQ(HostContainerGetFloat(Data(tag), 30706, 0.0), -2);
  EXPECT_EQ(HostContainerGetFloat(Data(tag), 30707, 0.0), 3);

  ImportOptions applied;
  // Taken before the tag is applied. The stored options differ from these in the keys the tag does
  // not keep, so a value leaking through the tag would show.
  const std::vector<std::string> before = Options(applied, false);
  ASSERT_TRUE(ApplyTagToOptions(tag, &applied));
  EXPECT_EQ(Options(applied, true), Options(stored, true));
  EXPECT_EQ(applied.unitIndex, 9);
  // The options the tag does not keep are left as they were.
  const std::vector<std::string> after = Options(applied, false);
  // Each text starts with its key, and std::stoi stops at the '=', so the key can be read straight
  // from the string.
  for (size_t i = 0; i < after.size(); ++i)
    if (NotKept(std::stoi(after[i]))) {
      EXPECT_EQ(after[i], before[i]);
    }
}

TEST_F(TagsTest, AnUpdateReadsTheEarlierImportsPlacementBackFromItsTag) {
  for (const bool relative : {true, false}) {
    SCOPED_TRACE(relative);
    ImportOptions stored;
    stored.relativeToOrigin = relative;
    HostTag* tag = NewTag(VEXAL_TAG_ID);
    // Storing works without a loader; the placement comes from the options and the origin
    // argument.
    ASSERT_TRUE(StoreOptionsInTag(tag, &stored, nullptr, HostVector{1.5, -2, 3}));
    const ImportOrigin placed = ReadImportOrigin(tag);
    EXPECT_EQ(placed.relative, relative);
    EXPECT_EQ(placed.origin.x, 1.5);
    EXPECT_EQ(placed.origin.y, -2);
    EXPECT_EQ(placed.origin.z, 3);
  }
  // A tag that keeps none of it, and none at all.
  for (HostTag* tag : {NewTag(SORT_TAG_ID), static_cast<HostTag*>(nullptr)}) {
    // Both a tag of another type and a null tag must give the neutral result: not relative, with
    // the origin at zero.
    const ImportOrigin placed = ReadImportOrigin(tag);
    EXPECT_FALSE(placed.relative);
    EXPECT_EQ(placed.origin.x, 0);
    EXPECT_EQ(placed.origin.y, 0);
    EXPECT_EQ(placed.origin.z, 0);
  }
}

TEST_F(TagsTest, TagsWithoutAContainerRefuse) {
  ImportOptions o;
  EXPECT_FALSE(StoreOptionsInTag(nullptr, &o, nullptr, HostVector{}));
  EXPECT_FALSE(ApplyTagToOptions(nullptr, &o));
  // Built directly instead of through the host, so that InitDefaults can be handed a null tag.
  VexalTag vexal;
  SortTag sort;
  EXPECT_FALSE(vexal.InitDefaults(nullptr));
  EXPECT_FALSE(sort.InitDefaults(nullptr));
}

TEST_F(TagsTest, SortTagKeepsTheOrderByDefault) {
  HostTag* tag = NewTag(SORT_TAG_ID);
  ASSERT_NE(tag, nullptr);
  // The fallback is false, so the check passes just when the entry exists and holds true.
  EXPECT_TRUE(HostContainerGetBool(Data(tag), SORTTAG_KEEP_ORDER, false));
}

TEST_F(TagsTest, EachOptimiseEntryIsLabelledForTheSettingItHolds) {
  scenewriter::Scene s;
  auto scene = LoadScene(s);
  ASSERT_EQ(scene->result(), 0);
  HostTag* tag = NewTag(VEXAL_TAG_ID);
  HostDescription description;
  int32_t flags = 0;
  ASSERT_TRUE(tag->pluginData->LoadDescription(tag, &description, &flags));
  const struct {
    // A pointer to member lets one loop switch off a different setting in each pass.
    bool ImportOptions::*setting;
    const char* label;   // as the options dialog names the same setting
  } cases[] = {
      {&ImportOptions::optimisePolygons, "Optimise polygons"},
      {&ImportOptions::optimiseUnusedPoints, "Remove unused points"},
      {&ImportOptions::optimisePoints, "Optimise points"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Only this setting off: the entry that stores false is the one that holds it.
    ImportOptions o;
    o.optimisePolygons = o.optimiseUnusedPoints = o.optimisePoints = true;
    o.*c.setting = false;
    ASSERT_TRUE(StoreOptionsInTag(tag, &o, scene->loader.get(), HostVector{}));
    std::vector<int32_t> off;
    // Read with true as the fallback, so a missing entry is not counted as switched off. The tag
    // is reused between passes, so storing must also turn the previous pass's entry back on, or
    // two ids would be found.
    for (int32_t id : {30603, 30604, 30605})
      if (!HostContainerGetBool(Data(tag), id, true)) off.push_back(id);
    ASSERT_EQ(off.size(), 1u);
    ASSERT_NE(description.Find(off[0]), nullptr);
    // The id found through its stored value is looked up in the description, which ties the label
    // to the setting and not to the order of the ids.
    EXPECT_EQ(description.Find(off[0])->name.Utf8(), c.label);
  }
}

TEST_F(TagsTest, DescriptionsNameTheImporterAndTheSwitch) {
  HostTag* tag = NewTag(VEXAL_TAG_ID);
  HostDescription description;
  int32_t flags = 0;
  ASSERT_TRUE(tag->pluginData->LoadDescription(tag, &description, &flags));
  EXPECT_EQ(flags & HOST_DESCFLAG_LOADED, HOST_DESCFLAG_LOADED);
  ASSERT_NE(description.Find(2), nullptr);
  EXPECT_EQ(description.Find(2)->name.Utf8(), "Vexal importer for Cinema4D v2.62");
  ASSERT_NE(description.Find(3), nullptr);
  for (int32_t id : {30102, 30211, 30304, 30511, 30707}) EXPECT_NE(description.Find(id), nullptr) << id;
  // Entry 30202 is shown but must be reported as disabled.
  EXPECT_FALSE(tag->pluginData->GetDEnabling(tag, 30202));

  HostTag* sort = NewTag(SORT_TAG_ID);
  HostDescription sortDescription;
  // Cleared so that the loaded flag checked below comes from the SortTag's own call, not from the
  // one before.
  flags = 0;
  ASSERT_TRUE(sort->pluginData->LoadDescription(sort, &sortDescription, &flags));
  EXPECT_EQ(flags & HOST_DESCFLAG_LOADED, HOST_DESCFLAG_LOADED);
  ASSERT_NE(sortDescription.Find(SORTTAG_KEEP_ORDER), nullptr);
  EXPECT_EQ(sortDescription.Find(SORTTAG_KEEP_ORDER)->type.Utf8(), "BOOL");
  EXPECT_EQ(sort->pluginData->Execute(sort, nullptr, nullptr), 0);
}

}  // namespace
