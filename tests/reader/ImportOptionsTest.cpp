// Import options: defaults, presets in the host's preferences, the scale rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "host/HostData.h"
#include "host/HostTest.h"

namespace {

// Every keyed option as (key, printed value), in stored order.
using Snapshot = std::vector<std::pair<int32_t, std::string>>;

// The visitor has one overload per option type, so each value is printed by its own rule.
// std::to_string writes doubles with six decimals: pi / 6 becomes "0.523599", and two values that
// differ only further down count as equal here.
Snapshot Take(const ImportOptions& o) {
  Snapshot s;
  struct {
    Snapshot* s;
    void operator()(int32_t k, bool v, bool) const { s->emplace_back(k, v ? "true" : "false"); }
    void operator()(int32_t k, int32_t v, int32_t) const { s->emplace_back(k, std::to_string(v)); }
    void operator()(int32_t k, double v, double) const { s->emplace_back(k, std::to_string(v)); }
    void operator()(int32_t k, const HostString& v, const char*) const { s->emplace_back(k, v.Utf8()); }
    void operator()(int32_t k, const HostPath& v, const char*) const { s->emplace_back(k, v.text); }
  } print{&s};
  ForEachKeyedOption(o, print);
  return s;
}

// Gives every keyed option a value other than its default.
void ChangeAll(ImportOptions& o) {
  // One overload per type changes the value in place through the reference it receives. A type
  // without an overload would leave its options at their defaults.
  struct {
    void operator()(int32_t, bool& v, bool) const { v = !v; }
    // k % 7 + 1 lies between 1 and 7, so the number moves whatever the key. Key 12409 leaves
    // remainder 5 and adds 6, turning the default 2 into 8.
    void operator()(int32_t k, int32_t& v, int32_t) const { v += k % 7 + 1; }
    // The term with the key changes even a value of 0 and tells apart options that share a
    // default: keys 12405 and 12408 both start at 1.0 and become 3.7405 and 3.7408.
    void operator()(int32_t k, double& v, double) const { v = v * 2.5 + k * 1e-4; }
    void operator()(int32_t, HostString& v, const char*) const { v = HostStringFromCString("-ü-", HOST_ENC_UTF8); }
    void operator()(int32_t, HostPath& v, const char*) const { v = HostPath::Native("maps/ü"); }
  } change;
  ForEachKeyedOption(o, change);
}

class ImportOptionsTest : public ::testing::Test {
 protected:
  // The preferences belong to the host, not to a test object, so they are reset before and after
  // each test; otherwise a saved preset would shift the counters of the next test.
  void SetUp() override { HostTestReset(); }
  void TearDown() override { HostTestReset(); }

  static const HostContainer* Prefs() { return HostGetPluginPrefs(LOADER_COMMAND_ID); }
  // The result is count, first id, last id. The fallback of -1 keeps a counter that is absent
  // apart from one stored as 0.
  static std::vector<int32_t> Counters() {
    return {HostContainerGetInt(Prefs(), PREFS_PRESET_COUNT, -1), HostContainerGetInt(Prefs(), PREFS_PRESET_FIRST, -1),
            HostContainerGetInt(Prefs(), PREFS_PRESET_LAST, -1)};
  }
  // Ids come back in stored order, not sorted, so comparing them also checks where a save puts its
  // entry.
  static std::vector<int32_t> Ids(const HostContainer* c) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < c->Count(); ++i) ids.push_back(c->IdAt(i));
    return ids;
  }
  static HostString Text(const char* s) { return HostStringFromCString(s, HOST_ENC_UTF8); }
};

TEST_F(ImportOptionsTest, DefaultsAreStoredUnderTheirKeysWithTheirTypesInOrder) {
  HostValue b[2], tex, sep;
  b[0].SetBool(false);
  b[1].SetBool(true);
  auto I = [](int32_t v) { HostValue x; x.SetInt(v); return x; };
  auto F = [](double v) { HostValue x; x.SetFloat(v); return x; };
  sep.SetString(HostStringFromCString("::", HOST_ENC_UTF8));
  tex.SetPath(HostPath::Native("tex"));
  // The order of the pairs is part of the expectation, since the loop below compares by position.
  // A new keyed option needs its entry at the place where it is stored, not at the end.
  const std::vector<std::pair<int32_t, HostValue>> expected = {
      {12405, F(1.0)}, {12407, b[0]}, {12408, F(1.0)}, {12409, I(2)}, {12104, b[1]}, {12101, b[0]},
      {12102, b[0]}, {12103, b[1]}, {12110, b[0]}, {12112, sep}, {12113, b[1]}, {12105, b[1]},
      {12106, b[0]}, {12301, b[1]}, {12302, b[1]}, {12210, b[1]}, {12201, b[1]}, {12203, b[0]},
      {12107, I(0)}, {12206, I(6)}, {12204, b[1]}, {12205, tex}, {12380, b[1]}, {12381, F(1.0)},
      {12370, b[1]}, {12371, F(std::numbers::pi / 6)}, {12372, b[1]}, {12303, b[1]}, {12304, b[1]},
      {12501, b[1]}, {12504, b[1]}, {12503, b[1]}, {12505, F(0.01)}, {12502, b[1]}, {12510, b[1]},
      {12511, b[1]}, {12512, b[0]}, {12513, F(0.0017453292519943296)}, {12602, b[1]}, {12601, b[1]},
      {12606, b[0]}, {12603, b[1]}, {12604, b[1]}, {12605, b[0]},
  };

  ImportOptions o;
  ASSERT_TRUE(o.SaveOptionsPreset(PRESET_DIALOG_START, true, Text("Start")));
  const HostContainer* preset = HostContainerGetContainerRef(Prefs(), PRESET_DIALOG_START);
  ASSERT_NE(preset, nullptr);
  // Name, id and visibility come before the 44 keyed options, which makes 47 entries; that is why
  // option i is looked up at position i + 3.
  ASSERT_EQ(preset->Count(), static_cast<int32_t>(3 + expected.size()));
  EXPECT_EQ(HostContainerGetString(preset, PRESET_NAME, HostString()).Utf8(), "Start");
  EXPECT_EQ(HostContainerGetInt(preset, PRESET_ID, 0), PRESET_DIALOG_START);
  EXPECT_TRUE(HostContainerGetBool(preset, PRESET_VISIBLE, false));
  const std::vector<int32_t> ids = Ids(preset);
  EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 3),
            (std::vector<int32_t>{PRESET_NAME, PRESET_ID, PRESET_VISIBLE}));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(preset->IdAt(static_cast<int32_t>(i + 3)), expected[i].first);
    EXPECT_TRUE(preset->ValueAt(static_cast<int32_t>(i + 3)).Equals(expected[i].second));
  }
}

TEST_F(ImportOptionsTest, NewOptionsStartWithTheirDerivedFields) {
  const ImportOptions o;
  EXPECT_EQ(o.formatVersion, 262);
  EXPECT_EQ(o.targetMode, kTargetCurrentDocument);
  EXPECT_EQ(o.updateRoot, nullptr);
  EXPECT_EQ((std::vector<int32_t>{o.presetCount, o.presetFirst, o.presetLast}), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(o.lengthScale, 1.0);
  EXPECT_EQ(o.unitScale, 1.0);
  EXPECT_EQ(o.joiner.Length(), 0);
  EXPECT_TRUE(o.sceneFile.text.empty());
}

TEST_F(ImportOptionsTest, VisiblePresetsAboveTheHighestIdAreCounted) {
  ImportOptions o;
  ASSERT_TRUE(o.SaveOptionsPreset(PRESET_DIALOG_START, true, Text("Start")));
  EXPECT_EQ(Ids(Prefs()), (std::vector<int32_t>{1007, 1008, 1006, 1003}));   // a fresh host's counters first
  // The first id reads 1002 although only 1003 has been saved, and it stays there in the saves
  // below; only the count and the last id move.
  EXPECT_EQ(Counters(), (std::vector<int32_t>{1, 1002, 1003}));
  EXPECT_EQ((std::vector<int32_t>{o.presetCount, o.presetFirst, o.presetLast}), Counters());

  ASSERT_TRUE(o.SaveOptionsPreset(1010, true, Text("Mine")));
  EXPECT_EQ(Counters(), (std::vector<int32_t>{2, 1002, 1010}));
  EXPECT_EQ((std::vector<int32_t>{o.presetCount, o.presetFirst, o.presetLast}), Counters());

  // A visible preset is counted only when its id lies above the last one. 1010 raised the count to
  // 2, while 1002 is below 1010, so it gains a container at the end of the preferences and changes
  // no counter.
  ASSERT_TRUE(o.SaveOptionsPreset(PRESET_LAST_USED, true, Text("Last")));   // below the highest id
  EXPECT_EQ(Counters(), (std::vector<int32_t>{2, 1002, 1010}));
  EXPECT_EQ(Ids(Prefs()), (std::vector<int32_t>{1007, 1008, 1006, 1003, 1010, 1002}));
}

TEST_F(ImportOptionsTest, InvisiblePresetsLeaveTheCountersAlone) {
  HostContainer prefs;
  HostContainerSetInt(&prefs, PREFS_PRESET_COUNT, 5);
  HostContainerSetInt(&prefs, PREFS_PRESET_FIRST, 1003);
  HostContainerSetInt(&prefs, PREFS_PRESET_LAST, 1012);
  HostSetPluginPrefs(LOADER_COMMAND_ID, &prefs);
  ImportOptions o;
  // The value 77 matches none of the stored counters, so a save that copied them into the options
  // would show. Id 1020 is above the stored last id 1012: a visible preset would have been counted
  // here.
  o.presetCount = o.presetFirst = o.presetLast = 77;

  ASSERT_TRUE(o.SaveOptionsPreset(1020, false, Text("Hidden")));
  EXPECT_EQ(Counters(), (std::vector<int32_t>{5, 1003, 1012}));
  EXPECT_EQ((std::vector<int32_t>{o.presetCount, o.presetFirst, o.presetLast}), (std::vector<int32_t>{77, 77, 77}));
  const HostContainer* preset = HostContainerGetContainerRef(Prefs(), 1020);
  ASSERT_NE(preset, nullptr);
  EXPECT_FALSE(HostContainerGetBool(preset, PRESET_VISIBLE, true));
}

TEST_F(ImportOptionsTest, EveryKeyedSettingSurvivesSaveAndLoad) {
  ImportOptions changed;
  ChangeAll(changed);
  const Snapshot defaults = Take(ImportOptions());
  const Snapshot saved = Take(changed);
  // Each setting must differ from its default first. A setting that loading skipped would
  // otherwise keep its default and still compare equal to the saved one.
  for (size_t i = 0; i < saved.size(); ++i) EXPECT_NE(saved[i], defaults[i]) << saved[i].first;

  // Saving over an existing preset rewrites it and keeps what else it holds.
  HostContainer prefs, old;
  HostContainerSetInt(&old, 999, 42);
  HostContainerSetBool(&old, OPTION_UNDO, true);
  HostContainerSetContainer(&prefs, 1010, &old);
  HostSetPluginPrefs(LOADER_COMMAND_ID, &prefs);
  ASSERT_TRUE(changed.SaveOptionsPreset(1010, true, Text("Mine")));
  EXPECT_EQ(HostContainerGetInt(HostContainerGetContainerRef(Prefs(), 1010), 999, 0), 42);

  ImportOptions loaded;
  ASSERT_TRUE(loaded.LoadOptionsPreset(1010));
  EXPECT_EQ(Take(loaded), saved);
}

TEST_F(ImportOptionsTest, LoadingFillsMissingKeysWithDefaultsAndResetsOnlyUnitScale) {
  HostContainer prefs, sparse;
  HostContainerSetFloat(&sparse, OPTION_SCALE, 2.5);
  HostContainerSetInt(&sparse, OPTION_UNIT_INDEX + 1000, 7);   // not a key of ours
  // A value of the wrong type under a known key counts as missing: the folder falls back to "tex"
  // below instead of taking this text.
  HostContainerSetString(&sparse, OPTION_TEXTURE_FOLDER, Text("not a path"));
  HostContainerSetContainer(&prefs, 1011, &sparse);
  HostSetPluginPrefs(LOADER_COMMAND_ID, &prefs);

  ImportOptions o;
  // Starting from changed options proves that the defaults are written by the load and are not
  // just left over from construction.
  ChangeAll(o);
  o.unitScale = 3.0;
  o.lengthScale = 7.0;
  ASSERT_TRUE(o.LoadOptionsPreset(1011));

  ImportOptions expected;
  expected.scale = 2.5;
  EXPECT_EQ(Take(o), Take(expected));
  EXPECT_EQ(o.unitIndex, 2);
  EXPECT_EQ(o.phongAngle, std::numbers::pi / 6);
  EXPECT_EQ(o.textureFolder.text, "tex");
  EXPECT_EQ(o.unitScale, 1.0);
  // lengthScale is not keyed and a successful load leaves it alone, so it keeps 7.0 until
  // ApplyImportScales computes it anew.
  EXPECT_EQ(o.lengthScale, 7.0);
}

TEST_F(ImportOptionsTest, LoadingWithoutPreferencesOrPresetFails) {
  ImportOptions o;
  ChangeAll(o);
  o.unitScale = o.lengthScale = 3.0;
  const Snapshot changed = Take(o);

  EXPECT_FALSE(o.LoadOptionsPreset(1002));   // no preferences: nothing changes
  EXPECT_EQ(Take(o), changed);
  EXPECT_EQ(o.unitScale, 3.0);

  // Preferences that exist but lack the preset take another path: the call still returns false,
  // but the options have been reset by then. Unlike a successful load, this path puts lengthScale
  // back to 1.0 as well.
  HostContainer prefs;
  HostSetPluginPrefs(LOADER_COMMAND_ID, &prefs);
  EXPECT_FALSE(o.LoadOptionsPreset(1002));   // no such preset: the defaults
  EXPECT_EQ(Take(o), Take(ImportOptions()));
  EXPECT_EQ(o.unitScale, 1.0);
  EXPECT_EQ(o.lengthScale, 1.0);
}

TEST_F(ImportOptionsTest, ImportScalesFollowTheUnitAndHaveAFloor) {
  // This is the float 1e-6 widened to double, slightly below the double 1e-6. The scales are
  // compared exactly, so writing 1e-6 here would fail.
  constexpr double kMin = 9.999999974752427e-7;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    bool useUnit;
    double scale, unitScale, uvScale, fileUnitFactor;
    double wantScale, wantUvScale, wantLengthScale;
  };
  // useUnit picks unitScale over scale, the pick is raised to the floor, and lengthScale is that
  // result times the file's factor. In the second case 5.0 replaces 2.0 and 5.0 * 0.01 gives 0.05.
  // Negative numbers, zero and NaN end at the floor too.
  const Case cases[] = {
      {false, 2.0, 5.0, 0.5, 0.01, 2.0, 0.5, 0.02},
      {true, 2.0, 5.0, 0.5, 0.01, 5.0, 0.5, 0.05},
      {true, 2.0, 1.0 / 3218.688, 1.0, 1.0, 1.0 / 3218.688, 1.0, 1.0 / 3218.688},
      {true, 2.0, 1e-7, 1e-9, 10.0, kMin, kMin, 10.0 * kMin},
      {false, kMin, 1.0, kMin, 1.0, kMin, kMin, kMin},
      {false, -4.0, 1.0, 0.0, 2.0, kMin, kMin, 2.0 * kMin},
      {false, kNaN, 1.0, kNaN, 1.0, kMin, kMin, kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    ImportOptions o;
    o.useUnit = c.useUnit;
    o.scale = c.scale;
    o.unitScale = c.unitScale;
    o.uvScale = c.uvScale;
    o.ApplyImportScales(c.fileUnitFactor);
    EXPECT_EQ(o.scale, c.wantScale);
    EXPECT_EQ(o.uvScale, c.wantUvScale);
    EXPECT_DOUBLE_EQ(o.lengthScale, c.wantLengthScale);
    // The division uses the scale after the floor was applied, so the divisor is above zero. In
    // the first case 0.02 / 2.0 gives 0.01.
    EXPECT_EQ(o.materialSizeFactor, o.lengthScale / o.scale);
    EXPECT_EQ(o.unitScale, c.unitScale);
  }
  // A factor of zero, NaN or infinity would spoil each length it multiplies, so it is replaced by
  // 1, which leaves lengths as they are.
  for (const double unusable : {0.0, kNaN, std::numeric_limits<double>::infinity()})
    EXPECT_EQ(UsableFileUnitFactor(unusable), 1.0) << unusable;
  EXPECT_EQ(UsableFileUnitFactor(0.01), 0.01);
}

}  // namespace
