// The options dialog, driven through scripts as a user would.
#include <cmath>
#include <numbers>

#include "DialogFixture.h"
#include "host/HostSystem.h"
#include "host/HostUnitScale.h"

namespace {

using OptionsDialogTest = DialogTest;

// --- what it shows ----------------------------------------------------------------------------------

TEST_F(OptionsDialogTest, ShowsTheFileAndReachesEveryGadgetItAddresses) {
  // With no steps given, the dialog is simply confirmed and Open returns true. The dialog object
  // outlives the run, so its gadgets can still be read after it has closed.
  EXPECT_TRUE(Open());
  // The streamed part is evaluated only when the check fails, so begin() is not dereferenced while
  // the set is empty.
  EXPECT_TRUE(dialog->missingGadgets.empty()) << *dialog->missingGadgets.begin();
  EXPECT_EQ(dialog->title.Utf8(), "Vexal importer for Cinema4D");
  EXPECT_EQ(Text(GADGET_VERSION), " v 2.62");
  EXPECT_EQ(Text(GADGET_FILE_NAME), "House.vexal");
  HostCustomGui* link = HostDialogFindCustomGui(dialog.get(), GADGET_WEB_LINK, HOST_CUSTOMGUI_HYPERLINK);
  ASSERT_NE(link, nullptr);
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // the link begins with the scheme.
  EXPECT_EQ(link->link.Utf8().rfind("https://", 0), 0u);
  const std::string folder = (plugin / "scenes").string();
  // The first number of each pair is the row's id. The separator carries -1 and uses up no id, so
  // the counts go on with 5 right after the material format's 4.
  EXPECT_EQ(Entries(GADGET_FILE_INFO),
            (std::vector<std::pair<int32_t, std::string>>{{0, "Folder:              " + folder},
                                                          {1, "File:                House.vexal"},
                                                          {2, "Project:          Villa"},
                                                          {3, "Exporter version:         2.50"},
                                                          {4, "Material format:   3"},
                                                          {-1, ""},
                                                          {5, "Points:          1200"},
                                                          {6, "Polygons:      800"},
                                                          {7, "Elements:      40"},
                                                          {8, "Cameras:       2"},
                                                          {9, "Lights:           5"}}));
  const auto units = Entries(OPTION_UNIT_INDEX);
  // Ten units give the indices 0 to 9. The tests below rely on this: 6 is the mile, 9 is still
  // valid and 12 is out of range.
  ASSERT_EQ(units.size(), 10u);
  EXPECT_EQ(units[6], (std::pair<int32_t, std::string>{6, "mi"}));
  EXPECT_EQ(HostTestDialogRuns().back().title, "Vexal importer for Cinema4D");
}

// Files of version 210 show four lines before the separator and files of 211 show five, the
// material format being the extra one. After these come the separator and five counts, which makes
// the 6 added to firstCount.
TEST_F(OptionsDialogTest, FileInformationOfOldFilesHasNoMaterialLine) {
  struct Case {
    int32_t version;
    int32_t firstCount;
  };
  // For version 210 that is 4 + 6 = 10 rows: the separator sits at position 4, and the first count
  // at position 5 has id 4, because the separator takes a position but no id.
  for (const Case& c : {Case{SCENE_VERSION_210, 4}, Case{SCENE_VERSION_211, 5}}) {
    reader->version = c.version;
    Open();
    const auto entries = Entries(GADGET_FILE_INFO);
    ASSERT_EQ(entries.size(), static_cast<size_t>(c.firstCount + 6)) << c.version;
    EXPECT_EQ(entries[static_cast<size_t>(c.firstCount)].first, -1) << c.version;
    EXPECT_EQ(entries[static_cast<size_t>(c.firstCount) + 1].first, c.firstCount) << c.version;
  }
}

TEST_F(OptionsDialogTest, ElementGroupingNeedsFilesOf250) {
  // Below version 250 the gadget is disabled, so the scripted step is refused and shows up in the
  // report under its step number instead of changing the option.
  reader->version = SCENE_VERSION_220;
  Open(R"([{"set": 12110, "value": true}])");
  EXPECT_FALSE(Enabled(OPTION_ELEMENT_LEVEL));
  EXPECT_EQ(Report(), "dialog 11000, step 0: gadget 12110 is disabled\n");
  // The same step on the same reader now goes through; only the file's version differs between the
  // two runs.
  reader->version = SCENE_VERSION_250;
  Open(R"([{"set": 12110, "value": true}])");
  EXPECT_TRUE(options.elementLevel);
}

// Only code 6 is tried with factors other than 1. The dialog shows the reciprocal of the factor:
// 0.5 appears as 2 and 8 as 0.125. Code 7 gives an empty unit name but is no reason for a warning.
TEST_F(OptionsDialogTest, FileUnitsByTheHeadersCode) {
  struct Case {
    int32_t code;
    double factor;
    const char* name;
    const char* shownFactor;
  };
  const Case cases[] = {{1, 1.0, "m", "1"},      {2, 1.0, "cm", "1"}, {3, 1.0, "mm", "1"}, {4, 1.0, "in", "1"},
                        {5, 1.0, "ft", "1"},     {6, 0.5, "m", "2"},  {6, 8.0, "m", "0.125"}, {7, 1.0, "", "1"},
                        {6, 0.0, "m", "1"},      {6, NAN, "m", "1"}};
  for (const Case& c : cases) {
    reader->fileUnitCode = c.code;
    reader->fileUnitFactor = c.factor;
    // Cleared for each case, so that the count below covers the warnings of this one dialog.
    HostTestClearConsole();
    Open();
    EXPECT_EQ(Text(GADGET_FILE_UNIT), c.name) << c.code << " " << c.factor;
    EXPECT_EQ(Text(GADGET_FILE_FACTOR), c.shownFactor) << c.code << " " << c.factor;
    // An unusable factor counts as 1, with one warning per dialog.
    const bool usable = c.factor != 0.0 && !std::isnan(c.factor);
    // The condition groups as (usable || c.code != 6) ? 0 : 1, so a warning is expected only for
    // code 6 with a factor of zero or NaN.
    EXPECT_EQ(HostTestConsole().size(), usable || c.code != 6 ? 0u : 1u) << c.code << " " << c.factor;
    // The helper is called after the console has been counted, so nothing it might print can
    // disturb that count.
    if (!usable && c.code == 6) {
      EXPECT_EQ(UsableFileUnitFactor(c.factor), 1.0);
    }
  }
}

TEST_F(OptionsDialogTest, DocumentUnitFromTheActiveDocument) {
  // The document has no unit scale stored yet, so this first run covers the fallback. The later
  // runs store one in the document's settings and reopen the dialog, which reads the settings
  // afresh.
  Open();
  EXPECT_EQ(Text(GADGET_DOCUMENT_UNIT), "cm");   // the layout's text without unit data
  EXPECT_EQ(Text(GADGET_DOCUMENT_SCALE), "1");
  HostUnitScale unit;
  unit.scale = 2.5;
  unit.unit = HOST_UNIT_INCH;
  HostValue value;
  value.SetCustomData(unit);
  HostDocumentGetSettings(doc, HOST_DOCUMENT_SETTINGS_KIND)->Set(HOST_DOCUMENT_UNITSCALE, value);
  Open();
  EXPECT_EQ(Text(GADGET_DOCUMENT_UNIT), "in");
  EXPECT_EQ(Text(GADGET_DOCUMENT_SCALE), "2.5");
  // An unknown unit code leaves the name empty; it neither keeps the "in" of the run before nor
  // falls back to the layout's "cm".
  unit.unit = 11;   // not a unit of the host
  value.SetCustomData(unit);
  HostDocumentGetSettings(doc, HOST_DOCUMENT_SETTINGS_KIND)->Set(HOST_DOCUMENT_UNITSCALE, value);
  Open();
  EXPECT_EQ(Text(GADGET_DOCUMENT_UNIT), "");
}

TEST_F(OptionsDialogTest, PicturesAreLoadedAndCentred) {
  Open();
  EXPECT_EQ(dialog->logoArea.bitmapWidth, 64);
  EXPECT_EQ(dialog->nameArea.bitmapWidth, 256);
  EXPECT_EQ(dialog->logoArea.dialog, dialog.get());
  // The picture is the last of the four drawing calls. Centring leaves half of the spare width on
  // the left, and an area exactly 256 wide has none to spare, hence the 0 below.
  ASSERT_EQ(dialog->nameArea.calls.size(), 4u);
  EXPECT_EQ(dialog->nameArea.calls[3].kind, HostDrawKind::Bitmap);
  EXPECT_EQ(dialog->nameArea.calls[3].a[0], 0);   // the layout gives it the picture's width
}

// --- busy state and the result ---------------------------------------------------------------------

TEST_F(OptionsDialogTest, BusyWhileTheDialogExists) {
  // The hook runs at a script step, so the script needs at least one step for the state to be
  // sampled while the dialog is open.
  int32_t during = 0;
  HostTestSetDialogStepHook([&](HostDialog*, int32_t) { during = HostGetBusyState(); });
  EXPECT_FALSE(Open(R"([{"set": 12101, "value": true}])", "cancel"));
  // The hook holds a reference to the local variable, so it has to be removed before this test
  // returns.
  HostTestSetDialogStepHook(nullptr);
  EXPECT_EQ(during, 2);
  // Closing is not enough to end the busy state, since the fixture still owns the dialog. It
  // changes from 2 to 3 once the object is destroyed, and the dialog must not be used after this.
  dialog.reset();
  EXPECT_EQ(HostGetBusyState(), 3);
}

TEST_F(OptionsDialogTest, OkWritesTheOptionsBackAndKeepsThemAsLastUsed) {
  // Confirming copies the gadgets into the options. The angle is typed in degrees and stored in
  // radians, so 45 comes back as pi / 4.
  EXPECT_TRUE(Open(R"([{"set": 12101, "value": true}, {"set": 12371, "value": 45}, {"set": 12405, "value": 2.5},
                       {"set": 12381, "value": 0.001}, {"set": 12206, "value": 3}, {"set": 12205, "value": "maps"},
                       {"set": 12112, "value": "/"}, {"set": 12505, "value": 0.5}])"));
  EXPECT_EQ(Report(), "");
  EXPECT_TRUE(options.storyLevel);
  EXPECT_DOUBLE_EQ(options.phongAngle, std::numbers::pi / 4);
  EXPECT_EQ(options.textureProjection, 3);
  EXPECT_EQ(options.textureFolder.text, "maps");
  EXPECT_EQ(options.separator.Utf8(), "/");
  EXPECT_DOUBLE_EQ(options.optimiseTolerance, 0.5);
  EXPECT_DOUBLE_EQ(options.scale, 2.5);
  EXPECT_DOUBLE_EQ(options.lengthScale, 1.0);   // the driver works the scales out after the dialog
  EXPECT_EQ(options.targetMode, kTargetCurrentDocument);

  // A fresh object shows that the values come from the stored preset and not from the options the
  // dialog wrote to.
  ImportOptions later;
  ASSERT_TRUE(later.LoadOptionsPreset(PRESET_LAST_USED));
  EXPECT_TRUE(later.storyLevel);
  EXPECT_DOUBLE_EQ(later.scale, 2.5);
  EXPECT_EQ(HostContainerGetString(Preset(PRESET_LAST_USED), PRESET_NAME, S("")).Utf8(), "Last used");
  // A second dialog opens with the last used options.
  options.storyLevel = false;
  // The stored preset wins over what the caller passes in: storyLevel was just set to false, yet
  // the gadget is on.
  Open(R"([])", "cancel");
  EXPECT_TRUE(On(OPTION_STORY_LEVEL));
}

// Presets are stored the moment their button is pressed, so cancelling does not take them back.
// The target mode and the last used preset are written on OK only.
TEST_F(OptionsDialogTest, CancelLeavesTheTargetAndKeepsPresetChanges) {
  // The "rename" step lays down the answer for the name dialog that the next press of 11408 opens,
  // so it has to come first. The first preset a user makes gets id 1010.
  EXPECT_FALSE(Open(R"([{"set": 11304, "value": true}, {"rename": "Mine"}, {"press": 11408}])", "cancel"));
  EXPECT_EQ(options.targetMode, kTargetCurrentDocument);
  EXPECT_NE(Preset(1010), nullptr);
  EXPECT_EQ(Preset(PRESET_LAST_USED), nullptr);
  // The script would end with OK, but pressing 11101 has already closed the dialog with a negative
  // result.
  EXPECT_FALSE(Open(R"([{"press": 11101}])", "ok"));   // the dialog's own Cancel button
}

TEST_F(OptionsDialogTest, NewDocumentTarget) {
  EXPECT_TRUE(Open(R"([{"set": 11304, "value": true}])"));
  EXPECT_EQ(options.targetMode, kTargetNewDocument);
}

// --- units --------------------------------------------------------------------------------------------

// The dialog shows the unit scale and keeps the typed one; the driver's step puts the
// unit scale in its place.
TEST_F(OptionsDialogTest, UnitScaleReplacesTheTypedScale) {
  // The scale is typed before 12407 is switched on, because the switch disables that gadget and a
  // later step would be refused. Two miles are 2 * 1609.344 = 3218.688 metres, so the unit scale
  // is 1 / 3218.688, about 0.00031.
  EXPECT_TRUE(Open(R"([{"set": 12405, "value": 3}, {"set": 12407, "value": true}, {"set": 12409, "value": 6},
                       {"set": 12408, "value": 2}])"));
  EXPECT_EQ(Report(), "");
  EXPECT_DOUBLE_EQ(options.unitScale, 1.0 / 3218.688);
  EXPECT_DOUBLE_EQ(options.scale, 3.0);
  // Until this call the options hold both values side by side: the unit scale just worked out and
  // the typed 3. Afterwards scale holds the unit scale.
  options.ApplyImportScales(UsableFileUnitFactor(reader->fileUnitFactor));
  EXPECT_DOUBLE_EQ(options.scale, 1.0 / 3218.688);
  EXPECT_EQ(Text(GADGET_UNIT_SCALE), "x0.00031");
  EXPECT_FALSE(Enabled(OPTION_SCALE));
  ImportOptions last;
  last.LoadOptionsPreset(PRESET_LAST_USED);
  EXPECT_DOUBLE_EQ(last.scale, 3.0);   // the preset keeps the scale as typed
}

// The lower limit is applied in the step after the dialog, not in the dialog itself, so unitScale
// still holds the tiny 1e-7 when the dialog has closed.
TEST_F(OptionsDialogTest, TinyScalesAreRaised) {
  reader->fileUnitFactor = 10.0;
  EXPECT_TRUE(Open(R"([{"set": 12407, "value": true}, {"set": 12409, "value": 0}, {"set": 12408, "value": 1000}])"));
  EXPECT_DOUBLE_EQ(options.unitScale, 1e-7);
  options.ApplyImportScales(UsableFileUnitFactor(reader->fileUnitFactor));
  EXPECT_DOUBLE_EQ(options.scale, kMinImportScale);
  // The limit comes before the file's factor is multiplied in: the length scale is 10 times the
  // raised scale, not 10 times 1e-7.
  EXPECT_DOUBLE_EQ(options.lengthScale, 10.0 * kMinImportScale);
}

TEST_F(OptionsDialogTest, UnusableUnitsFallBackToOne) {
  // A damaged last-used preset: unit index out of range, unit value 0.
  ImportOptions damaged;
  // The values go in through the preset because the dialog takes its starting options from the
  // last used one. Steps in a script could only pick units that are listed.
  damaged.useUnit = true;
  damaged.unitIndex = 12;
  damaged.SaveOptionsPreset(PRESET_LAST_USED, true, S("Last used"));
  EXPECT_TRUE(Open());
  EXPECT_DOUBLE_EQ(options.unitScale, 1.0);   // metres 1 for an unknown unit
  // Index 1 is a listed unit, so this time the zero value alone is at fault. It would be a divisor
  // in the unit scale, so the scale becomes 1 and a message is printed.
  damaged.unitIndex = 1;
  damaged.unitValue = 0.0;
  damaged.SaveOptionsPreset(PRESET_LAST_USED, true, S("Last used"));
  // The first opening may have printed something too; clearing here ties the message to the zero
  // unit value.
  HostTestClearConsole();
  EXPECT_TRUE(Open());
  EXPECT_DOUBLE_EQ(options.unitScale, 1.0);
  EXPECT_FALSE(HostTestConsole().empty());
}

TEST_F(OptionsDialogTest, ShowingTheUnitAgainKeepsTheUsersOtherEdits) {
  // The story switch is changed first and the unit gadgets after it. Each unit change makes the
  // dialog show the unit scale again, and that must not reload the other gadgets from the options
  // the dialog started with.
  Open(R"([{"set": 12101, "value": true}, {"set": 12407, "value": true}, {"set": 12409, "value": 1}])");
  EXPECT_TRUE(On(OPTION_STORY_LEVEL));
  EXPECT_TRUE(options.storyLevel);
}

// --- enabling rules ------------------------------------------------------------------------------------

TEST_F(OptionsDialogTest, SwitchesEnableWhatDependsOnThem) {
  // After the steps of a case, the gadgets in enabled must be usable and those in disabled greyed
  // out. Gadgets whose state is of no interest in a case are named in neither list.
  struct Case {
    const char* steps;
    std::vector<int32_t> enabled, disabled;
  };
  // The case without steps is the baseline: 12107 usable and 12606 not. Either switching 12104 off
  // or setting 12107 to 1 frees 12606. Some switches form chains: 12210 governs 12201, which in
  // turn governs 12206, 12204 and 12205, while 12204 alone governs just 12205.
  const Case cases[] = {
      {R"([{"set": 12407, "value": true}])", {12408, 12409}, {12405}},
      {R"([{"set": 12104, "value": false}])", {12606}, {12107}},
      {R"([{"set": 12107, "value": 1}])", {12107, 12606}, {}},
      {R"([])", {12107}, {12606}},
      {R"([{"set": 12210, "value": false}])", {}, {12201, 12202, 12206, 12204, 12205}},
      {R"([{"set": 12201, "value": false}])", {12201}, {12206, 12204, 12205}},
      {R"([{"set": 12204, "value": false}])", {12206}, {12205}},
      {R"([{"set": 12370, "value": false}])", {}, {12371}},
      {R"([{"set": 12380, "value": false}])", {}, {12381}},
      {R"([{"set": 12501, "value": false}])", {}, {12502, 12503, 12504, 12505}},
      {R"([{"set": 12504, "value": false}])", {12502}, {12505}},
      {R"([{"set": 12510, "value": false}])", {}, {12511, 12512, 12513}},
      {R"([{"set": 12512, "value": true}])", {12512, 12513}, {12511}},
      {R"([{"set": 12603, "value": false}])", {}, {12604}},
  };
  for (const Case& c : cases) {
    // Cancelling stores no last used preset, so the switches of one case do not become the
    // starting values of the next.
    Open(c.steps, "cancel");
    // An empty report shows that the steps were accepted. Otherwise a gadget could look right
    // merely because the switch had never moved.
    EXPECT_EQ(Report(), "") << c.steps;
    for (int32_t g : c.enabled) EXPECT_TRUE(Enabled(g)) << c.steps << " " << g;
    for (int32_t g : c.disabled) EXPECT_FALSE(Enabled(g)) << c.steps << " " << g;
  }
}

TEST_F(OptionsDialogTest, EvaluatingTheAngleForcesNgonEdges) {
  // Step 0 may still switch 12511 off. Step 1 switches 12512 on, which turns 12511 back on and
  // locks it, so step 2 is refused. The refusal has to name step 2; naming step 0 would mean the
  // lock was there from the start.
  EXPECT_TRUE(Open(R"([{"set": 12511, "value": false}, {"set": 12512, "value": true}, {"set": 12511, "value": false}])"));
  EXPECT_EQ(Report(), "dialog 11000, step 2: gadget 12511 is disabled\n");
  EXPECT_TRUE(On(OPTION_UNTRIANGULATE_NGON_EDGES));
  EXPECT_TRUE(options.untriangulateNgonEdges);
  EXPECT_TRUE(options.untriangulateEvaluateAngle);
}

TEST_F(OptionsDialogTest, MaterialNullsOffPlacesMaterialsOnEveryObject) {
  options.materialNulls = false;
  // The dialog starts from the last used preset, so the switch has to be off there as well as in
  // the options passed in.
  ImportOptions start;
  start.materialNulls = false;
  start.SaveOptionsPreset(PRESET_LAST_USED, true, S("Last used"));
  // No step touches the placement: opening and confirming is enough for the dialog to settle on
  // objects, both in the gadget and in the options written back.
  EXPECT_TRUE(Open());
  EXPECT_EQ(Int(OPTION_MATERIAL_PLACEMENT), 1);
  EXPECT_EQ(options.materialPlacement, MATERIALS_ON_OBJECTS);
}

// An empty separator is replaced in the gadget as well as in the result, so the user sees the "::"
// that will be used.
TEST_F(OptionsDialogTest, AnEmptySeparatorReturnsAtOnce) {
  Open(R"([{"set": 12112, "value": ""}])");
  EXPECT_EQ(Text(OPTION_SEPARATOR), "::");
  EXPECT_EQ(options.separator.Utf8(), "::");
}

// --- earlier imports ------------------------------------------------------------------------------------

TEST_F(OptionsDialogTest, WithoutEarlierImportsTheUpdateTargetIsOff) {
  // A null object without an import's tag, so that the document is not empty and the search has
  // something to pass over.
  HostObject* plain = HostObjectAlloc(HOST_OBJECT_NULL);
  HostDocumentInsertObject(doc, plain, nullptr, nullptr, false, true);
  EXPECT_TRUE(Open(R"([{"set": 11306, "value": true}])"));
  EXPECT_EQ(Report(), "dialog 11000, step 0: gadget 11306 is disabled\n");
  EXPECT_FALSE(Enabled(GADGET_TARGET_UPDATE));
  EXPECT_FALSE(Enabled(GADGET_PREVIOUS_IMPORTS));
  // The refused step leaves the radio buttons as they were, so the import still goes into the
  // active document.
  EXPECT_TRUE(On(GADGET_TARGET_ACTIVE));
  EXPECT_EQ(options.targetMode, kTargetCurrentDocument);
}

TEST_F(OptionsDialogTest, AnEarlierImportOfTheSameFileIsChosenWithItsOptions) {
  // The file being opened is House.vexal, and earlier imports are matched by the name House. The
  // other import comes first so that the expected row is 1; a dialog that just took the first row
  // would fail.
  EarlierImport("Other");
  HostObject* house = EarlierImport("House");
  EarlierImport("House");   // only the first one found is preselected
  ImportOptions earlier;
  earlier.storyLevel = true;
  earlier.unitIndex = 9;
  // These options are put into the tag of the first House alone. Seeing them in the dialog proves
  // which of the two was read.
  ASSERT_TRUE(StoreOptionsInTag(HostObjectGetTag(house, VEXAL_TAG_ID, 0), &earlier, nullptr, HostVector{}));

  std::vector<int32_t> atStart;
  std::string selectedName;
  // The rows are cleared when the dialog closes, so the list and its selection have to be read
  // from inside a step.
  HostTestSetDialogStepHook([&](HostDialog*, int32_t) {
    atStart = {ChosenPresetId(), On(OPTION_STORY_LEVEL), Int(OPTION_UNIT_INDEX), On(GADGET_TARGET_UPDATE),
               Enabled(GADGET_PREVIOUS_IMPORTS)};
    const HostListView& list = dialog->previousImportList;
    // A failed assertion here leaves only the lambda, not the test. The name then stays empty and
    // the comparison after the run fails as well.
    ASSERT_EQ(list.selection, (std::set<int32_t>{1}));
    selectedName = HostContainerGetString(&list.rows.at(1), HostFourCC('n', 'a', 'm', 'e'), S("")).Utf8();
  });
  // This step sets no gadget. It is there to make the hook run while the dialog still shows what
  // it opened with.
  EXPECT_TRUE(Open(R"([{"coreMessage": 1}])"));
  HostTestSetDialogStepHook(nullptr);
  EXPECT_EQ(atStart, (std::vector<int32_t>{PRESET_FROM_TAG, 1, 9, 1, 1}));
  EXPECT_EQ(selectedName, "House");
  EXPECT_NE(Preset(PRESET_FROM_TAG), nullptr);
  EXPECT_EQ(options.targetMode, kTargetUpdate);
  EXPECT_EQ(options.updateRoot, house);
  EXPECT_TRUE(options.storyLevel);
  EXPECT_EQ(dialog->previousImportCount, 0);   // cleared on close
}

TEST_F(OptionsDialogTest, WhichEarlierImportsAreListed) {
  // The third argument is the tag's id, and 0 makes an object without a tag. The walk goes on
  // below such a null object, but neither below an object it has listed nor below a mesh.
  HostObject* group = EarlierImport("Plain group", nullptr, 0);
  EarlierImport("Nested", group);
  HostObject* listed = EarlierImport("Listed");
  EarlierImport("Below a listed one", listed);
  HostObject* mesh = HostObjectAlloc(HOST_OBJECT_POLYGON);
  HostDocumentInsertObject(doc, mesh, nullptr, nullptr, false, true);
  EarlierImport("Below a mesh", mesh);
  // Objects that carry one of the two older tag ids are listed as well, although they hold no
  // options to load.
  EarlierImport("Old tag", nullptr, 1024180);
  EarlierImport("Older tag", nullptr, 465000404);
  Open(R"([])", "cancel");
  std::vector<std::string> names;
  // This loop is expected to add nothing. Rows that survived the close would put their names in
  // twice and break the comparison at the end.
  for (const auto& [row, item] : dialog->previousImportList.rows)
    names.push_back(HostContainerGetString(&item, HostFourCC('n', 'a', 'm', 'e'), S("")).Utf8());
  // The rows are gone after the close; the list is rebuilt for a look at it.
  dialog->ListPreviousImports(HostDocumentGetFirstObject(doc));
  for (const auto& [row, item] : dialog->previousImportList.rows)
    names.push_back(HostContainerGetString(&item, HostFourCC('n', 'a', 'm', 'e'), S("")).Utf8());
  EXPECT_EQ(names, (std::vector<std::string>{"Nested", "Listed", "Old tag", "Older tag"}));
}

TEST_F(OptionsDialogTest, TheListEndsAt500) {
  HostObject* group = EarlierImport("Group", nullptr, 0);
  // One import more than the list takes, all under an untagged group, so the limit is reached
  // during the walk below a parent and has to end the walk on the upper level too.
  for (int i = 0; i < 501; ++i) EarlierImport(("Import " + std::to_string(i)).c_str(), group);
  EarlierImport("House");   // never looked at: the walk ended
  Open(R"([])", "cancel");
  // Closing emptied the list and its counter, so both are filled again before they are checked.
  dialog->ListPreviousImports(HostDocumentGetFirstObject(doc));
  EXPECT_EQ(dialog->previousImportCount, 500);
  EXPECT_EQ(HostListViewGetItemCount(&dialog->previousImportList), 500);
  EXPECT_EQ(options.targetMode, kTargetCurrentDocument);
}

TEST_F(OptionsDialogTest, ChoosingTheUpdateTargetSelectsTheFirstRowAndItsPreset) {
  // Neither name matches the file, so nothing is preselected and the dialog opens on another
  // target. Choosing the update target is what selects row 0.
  HostObject* first = EarlierImport("Barn");
  EarlierImport("Shed", nullptr, 1024180);
  EXPECT_TRUE(Open(R"([{"set": 11306, "value": true}])"));
  EXPECT_EQ(options.targetMode, kTargetUpdate);
  EXPECT_EQ(options.updateRoot, first);
  EXPECT_NE(Preset(PRESET_FROM_TAG), nullptr);

  // A row without a VexalTag can be updated but gives no options.
  EXPECT_TRUE(Open(R"([{"set": 11306, "value": true}, {"select": 11307, "rows": [1]}])"));
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(Preset(PRESET_FROM_TAG), nullptr);
  // Imports are added one after the other on the top level, so the second row, Shed, is the
  // sibling that follows Barn.
  EXPECT_EQ(options.updateRoot, HostNodeGetNext(first));
  EXPECT_EQ(options.targetMode, kTargetUpdate);

  // Without a selected row the update falls back to the active document.
  options.updateRoot = nullptr;
  // The root was set to null just before, so a pointer left over from the previous run cannot pass
  // for a result of this one.
  EXPECT_TRUE(Open(R"([{"set": 11306, "value": true}, {"select": 11307, "rows": []}])"));
  EXPECT_EQ(options.targetMode, kTargetCurrentDocument);
  EXPECT_EQ(options.updateRoot, nullptr);
}

TEST_F(OptionsDialogTest, LeavingTheUpdateTargetRemovesItsPreset) {
  // An import with the file's own name is preselected on opening, so the dialog starts on the
  // update target with the tag's preset in the list. The script then leaves that target.
  EarlierImport("House");
  std::vector<int32_t> listed;
  HostTestSetDialogStepHook([&](HostDialog*, int32_t) { listed = ListedPresets(); });
  EXPECT_TRUE(Open(R"([{"set": 11305, "value": true}])"));
  HostTestSetDialogStepHook(nullptr);
  EXPECT_EQ(listed, (std::vector<int32_t>{PRESET_DIALOG_START}));
  EXPECT_EQ(Preset(PRESET_FROM_TAG), nullptr);
  EXPECT_FALSE(Enabled(GADGET_PREVIOUS_IMPORTS));
  EXPECT_EQ(options.targetMode, kTargetCurrentDocument);
}

// --- presets ------------------------------------------------------------------------------------------------

TEST_F(OptionsDialogTest, NewSaveRenameDeleteAUserPreset) {
  std::vector<std::vector<int32_t>> seen;   // chosen id, Delete enabled, listed count
  // The hook runs after each step, so seen[n] is the state that step n left behind. The "rename"
  // steps count as well.
  HostTestSetDialogStepHook([&](HostDialog*, int32_t) {
    seen.push_back({ChosenPresetId(), Enabled(GADGET_PRESET_DELETE), static_cast<int32_t>(ListedPresets().size())});
  });
  // The value set on 11404 counts presets and passes over the separator: 0 is the start preset and
  // 1 is the user's. Choosing 0 first shows Delete being disabled, and choosing 1 then makes the
  // user's preset the one deleted.
  Open(R"([{"rename": "Mine"}, {"set": 12101, "value": true}, {"press": 11408},
           {"set": 12102, "value": true}, {"press": 11406},
           {"rename": "Ours"}, {"press": 11407},
           {"set": 11404, "value": 0}, {"set": 11404, "value": 1},
           {"press": 11409}])",
       "cancel");
  HostTestSetDialogStepHook(nullptr);
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(seen[2], (std::vector<int32_t>{1010, 1, 2}));
  EXPECT_EQ(seen[6], (std::vector<int32_t>{1010, 1, 2}));
  EXPECT_EQ(seen[7], (std::vector<int32_t>{PRESET_DIALOG_START, 0, 2}));   // not the user's
  // After the delete, the choice falls back to the start preset, the one that is left.
  EXPECT_EQ(seen[9], (std::vector<int32_t>{PRESET_DIALOG_START, 0, 1}));
  // The texts the two name dialogs opened with: a new preset is offered a standard name, a rename
  // starts from the current one.
  EXPECT_EQ(HostTestRenamePrompts(), (std::vector<std::string>{"New preset", "Mine"}));
  EXPECT_EQ(Preset(1010), nullptr);
  EXPECT_EQ(Counter(PREFS_PRESET_COUNT), 1);
  EXPECT_EQ(Counter(PREFS_PRESET_LAST), PRESET_DIALOG_START);
}

TEST_F(OptionsDialogTest, SavedAndRenamedPresetsKeepWhatTheyShould) {
  // The story switch is set before the preset is made and the class switch after it, so the second
  // can only get into the preset through Save. Renaming comes last and must leave both in place.
  Open(R"([{"rename": "Mine"}, {"set": 12101, "value": true}, {"press": 11408},
           {"set": 12102, "value": true}, {"press": 11406}, {"rename": "Ours"}, {"press": 11407}])",
       "cancel");
  const HostContainer* mine = Preset(1010);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(HostContainerGetString(mine, PRESET_NAME, S("")).Utf8(), "Ours");
  EXPECT_TRUE(HostContainerGetBool(mine, OPTION_STORY_LEVEL, false));
  EXPECT_TRUE(HostContainerGetBool(mine, OPTION_CLASS_LEVEL, false));
  // Position 2, because the start preset and the separator come before the user's presets.
  EXPECT_EQ(Entries(GADGET_PRESETS)[2].second, "Ours");

  // Loading it in the next dialog shows its options.
  options.SetDefaultOptions();
  // The defaults were restored just before, so the switch can only come from the preset. Save is
  // enabled because a user's preset is now chosen.
  Open(R"([{"choose": 11404, "label": "Ours"}])", "cancel");
  EXPECT_TRUE(On(OPTION_CLASS_LEVEL));
  EXPECT_TRUE(Enabled(GADGET_PRESET_SAVE));
}

TEST_F(OptionsDialogTest, CancelledNameDialogsChangeNothing) {
  // A null answer cancels the name dialog, and no preset is made.
  Open(R"([{"rename": null}, {"press": 11408}])", "cancel");
  EXPECT_EQ(ListedPresets(), (std::vector<int32_t>{PRESET_DIALOG_START}));
  // The first press has no answer waiting, so the offered name is accepted and the preset is made.
  // The null then cancels the rename alone.
  Open(R"([{"press": 11408}, {"rename": null}, {"press": 11407}])", "cancel");
  EXPECT_EQ(HostContainerGetString(Preset(1010), PRESET_NAME, S("")).Utf8(), "New preset");
}

TEST_F(OptionsDialogTest, ProgramPresetsRefuseSaveRenameAndDelete) {
  // The start preset is chosen when the dialog opens, and its buttons are disabled. Each of the
  // three presses is refused and leaves one line in the report.
  Open(R"([{"press": 11409}, {"press": 11406}, {"press": 11407}])", "cancel");
  EXPECT_EQ(HostTestDialogScriptReport().size(), 3u);
  // Even when called directly, a preset of the importer's own is left alone.
  dialog->OnCommand(GADGET_PRESET_DELETE, HostContainer());
  EXPECT_NE(Preset(PRESET_DIALOG_START), nullptr);
}

// Ids are 1003 for the start preset, 1010 for the user's and 1002 for the last used one, stored in
// that order. The new id follows the highest, 1010 + 1 = 1011. Counting on from the last entry
// would give 1003 and overwrite the start preset.
TEST_F(OptionsDialogTest, NewPresetsTakeTheNextIdAfterTheHighestListed) {
  ImportOptions earlier;
  earlier.SaveOptionsPreset(PRESET_DIALOG_START, true, S("Start"));
  // Marks the user's preset, so that the checks below can tell whether the new one has overwritten
  // it.
  earlier.storyLevel = true;
  earlier.SaveOptionsPreset(1010, true, S("Mine"));
  earlier.SaveOptionsPreset(PRESET_LAST_USED, true, S("Last used"));
  Open(R"([{"rename": "Next"}, {"press": 11408}])", "cancel");
  EXPECT_EQ(ListedPresets(), (std::vector<int32_t>{1003, 1010, 1002, 1011}));
  EXPECT_EQ(ChosenPresetId(), 1011);
  EXPECT_EQ(HostContainerGetString(Preset(1010), PRESET_NAME, S("")).Utf8(), "Mine");
  EXPECT_TRUE(HostContainerGetBool(Preset(1010), OPTION_STORY_LEVEL, false));
  EXPECT_EQ(Counter(PREFS_PRESET_COUNT), 4);
  EXPECT_EQ(Counter(PREFS_PRESET_LAST), 1011);
  // The separator follows the start preset.
  EXPECT_EQ(Entries(GADGET_PRESETS)[1].first, -1);
}

TEST_F(OptionsDialogTest, DeleteRemovesThePresetStillChosenAfterTheEarlierImportPresetWent) {
  // Stored order: last used, a user preset, then (when the dialog opens) the start preset
  // and the earlier import's preset. Leaving the update target takes the earlier import's
  // preset out of the list; the user's choice must stay on the user preset.
  ImportOptions earlier;
  earlier.SaveOptionsPreset(PRESET_LAST_USED, true, S("Last used"));
  earlier.SaveOptionsPreset(1010, true, S("Mine"));
  EarlierImport("House");
  Open(R"([{"choose": 11404, "label": "Mine"}, {"set": 11305, "value": true}, {"press": 11409}])", "cancel");
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(Preset(1010), nullptr);
  // These two stand on either side of the user's preset in the stored order. A choice that had
  // slipped by one place would have deleted one of them.
  EXPECT_NE(Preset(PRESET_LAST_USED), nullptr);
  EXPECT_NE(Preset(PRESET_DIALOG_START), nullptr);
}

// --- help ------------------------------------------------------------------------------------------------------

TEST_F(OptionsDialogTest, HelpOpensTheManual) {
  Open(R"([{"press": 11102}])");
  EXPECT_EQ(HostTestSystemOpenedFiles(), (std::vector<std::string>{(plugin / "ArchiCAD-C4D_Manual.htm").string()}));
  EXPECT_TRUE(HostTestMessages().empty());
  // Forgets the first opening, so that the empty list below speaks for the second press alone.
  HostTestClearSystemOpenedFiles();

  // Without the manual on disk, the button opens nothing and shows a warning instead.
  fs::remove(plugin / "ArchiCAD-C4D_Manual.htm");
  Open(R"([{"press": 11102}])");
  EXPECT_TRUE(HostTestSystemOpenedFiles().empty());
  ASSERT_EQ(HostTestMessages().size(), 1u);
  EXPECT_EQ(HostTestMessages()[0].text, HostGetResourceString(17002).Utf8());
  EXPECT_EQ(HostTestMessages()[0].style, HOST_MSG_WARNING);
}

}  // namespace
