/*
 * Runs the import options dialog: it shows one ImportOptions in gadgets, keeps its presets in the
 * plug-in preferences and lets the user pick an earlier import to update. FillValues loads the
 * last used preset, lists the earlier imports and fills the preset list. After that OnCommand
 * sends each event to a handler. Values go out through ShowOptions and come back through
 * ReadOptions, while the Rule methods look at the gadgets, not the options, to decide what is
 * enabled. The dialog works directly on the caller's ImportOptions, and Confirm completes it,
 * saves it as the last used preset and closes with 1.
 */
#include "VEXAL_import_c4d_OptionsDialog.h"

#include <algorithm>
#include <cmath>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Manual.h"
#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "VEXAL_import_c4d_Tags.h"
#include "VEXAL_import_c4d_Version.h"
#include "host/HostCore.h"
#include "host/HostObjects.h"
#include "host/HostUnitScale.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

// Metres per unit, indexed by the option unitIndex. The order must match the resource strings 0 to
// 9 that fill the unit drop-down, because the chosen row is used directly as the index: row 2 is
// 0.01 m.
const double kUnitMetres[10] = {1000.0, 1.0, 0.01, 0.001, 1e-6, 1e-9, 1609.344, 0.9144, 0.3048, 0.0254};

namespace {

// Resource strings.
constexpr int32_t IDS_FILEINFO_VERSION = 11202;
constexpr int32_t IDS_FILEINFO_FOLDER = 11203;
constexpr int32_t IDS_FILEINFO_FILE = 11204;
constexpr int32_t IDS_FILEINFO_PROJECT = 11207;
constexpr int32_t IDS_FILEINFO_MATERIALS = 11208;
constexpr int32_t IDS_FILEINFO_POINTS = 11209;
constexpr int32_t IDS_FILEINFO_POLYGONS = 11210;
constexpr int32_t IDS_FILEINFO_ELEMENTS = 11211;
constexpr int32_t IDS_FILEINFO_CAMERAS = 11212;
constexpr int32_t IDS_FILEINFO_LIGHTS = 11213;
constexpr int32_t IDS_PRESET_DEFAULTS = 14900;
constexpr int32_t IDS_PRESET_LAST_USED = 14901;
constexpr int32_t IDS_PRESET_NEW = 14903;
constexpr int32_t IDS_PRESET_FROM_IMPORT = 14904;
constexpr int32_t IDS_UNIT_M = 1;

// Earlier imports are Nulls that carry one of these tags.
constexpr int32_t kEarlierImportTags[] = {VEXAL_TAG_ID, FOREIGN_ROOT_TAG_A, FOREIGN_ROOT_TAG_B};
// Id of the list's one column. FillValues declares it in the layout and ListPreviousImports stores
// each row's name under it, so both must use the same id.
constexpr int32_t LIST_COLUMN_NAME = HostFourCC('n', 'a', 'm', 'e');

// The switches among the options: gadget (= key) and field.
struct BoolSetting {
  int32_t key;
  bool ImportOptions::*field;
};
// ShowOptions and ReadOptions both loop over this table, so a switch added here is shown, read
// back and kept in step without further code. Whether it greys other gadgets is decided separately
// in the Rule methods and OptionChanged.
constexpr BoolSetting kBoolSettings[] = {
    {OPTION_USE_UNIT, &ImportOptions::useUnit},
    {OPTION_STORY_LEVEL, &ImportOptions::storyLevel},
    {OPTION_CLASS_LEVEL, &ImportOptions::classLevel},
    {OPTION_LAYER_LEVEL, &ImportOptions::layerLevel},
    {OPTION_ELEMENT_LEVEL, &ImportOptions::elementLevel},
    {OPTION_MATERIAL_NULLS, &ImportOptions::materialNulls},
    {OPTION_BLANK_AROUND_SEPARATOR, &ImportOptions::blankAroundSeparator},
    {OPTION_INSTANCES, &ImportOptions::instances},
    {OPTION_LIGHTS, &ImportOptions::lights},
    {OPTION_CAMERAS, &ImportOptions::cameras},
    {OPTION_SPLIT_BY_MATERIAL, &ImportOptions::splitByMaterial},
    {OPTION_MATERIALS, &ImportOptions::materials},
    {OPTION_TEXTURES, &ImportOptions::textures},
    {OPTION_UVWS, &ImportOptions::useUvws},
    {OPTION_PHONG, &ImportOptions::phong},
    {OPTION_BREAK_PHONG, &ImportOptions::breakPhong},
    {OPTION_FILE_NORMALS, &ImportOptions::fileNormals},
    {OPTION_OPTIMISE, &ImportOptions::optimise},
    {OPTION_OPTIMISE_POINTS, &ImportOptions::optimisePoints},
    {OPTION_OPTIMISE_UNUSED_POINTS, &ImportOptions::optimiseUnusedPoints},
    {OPTION_OPTIMISE_POLYGONS, &ImportOptions::optimisePolygons},
    {OPTION_UNTRIANGULATE, &ImportOptions::untriangulate},
    {OPTION_UNTRIANGULATE_NGON_EDGES, &ImportOptions::untriangulateNgonEdges},
    {OPTION_UNTRIANGULATE_EVALUATE_ANGLE, &ImportOptions::untriangulateEvaluateAngle},
    {OPTION_UNDO, &ImportOptions::undo},
    {OPTION_REMOVE_EMPTY_ON_UPDATE, &ImportOptions::removeEmptyOnUpdate},
    {OPTION_SORT, &ImportOptions::sort},
    {OPTION_SORT_EVERY_OBJECT, &ImportOptions::sortEveryObject},
    {OPTION_RELATIVE_TO_ORIGIN, &ImportOptions::relativeToOrigin},
};

// "<label>:<blanks><value>", a line of the file information drop-down.
HostString InfoLine(int32_t labelId, int blanks, const HostString& value) {
  // The temporary std::string lives until the end of the full expression, so the pointer from
  // c_str() is still valid while StringFromText reads it.
  return HostGetResourceString(labelId) + StringFromText(":") + StringFromText(std::string(blanks, ' ').c_str()) +
         value;
}

HostString Text(int32_t id) { return HostGetResourceString(id); }

// A stored preset's name; empty without one.
HostString PresetName(const HostContainer* stored) {
  // Accepts null so that the result of StoredPreset can be passed in unchecked.
  return stored ? HostContainerGetString(stored, PRESET_NAME, HostString::Empty()) : HostString::Empty();
}

}  // namespace

// Inside the initialisers the name options means the parameter, so the null test does not depend
// on the order in which the members are declared. A null options is tolerated here, and FillValues
// then refuses to run.
OptionsDialog::OptionsDialog(ImportOptions* options, const SceneModel* scene)
    : options(options), scene(scene), sceneBaseName(options ? options->sceneFile : HostPath{}) {
  // Only the copy loses its suffix. ListPreviousImports compares it with object names, while
  // options->sceneFile keeps the full file name for display.
  HostPathClearSuffix(&sceneBaseName);
  selection = HostSelectionAlloc();
  // The dialog counts as idle time for the host. The destructor sets the working state again
  // without looking at what was set before the dialog opened.
  HostSetBusyState(BUSY_IDLE);
}

OptionsDialog::~OptionsDialog() {
  HostSetBusyState(BUSY_WORKING);
  HostSelectionFree(selection);
}

// --- layout and values ----------------------------------------------------------------------
bool OptionsDialog::BuildLayout() {
  if (!HostAlwaysTrue(this)) return false;
  // The result is kept rather than returned at once: the texts and images are set either way, but
  // the list view is attached only to a layout that really loaded.
  const bool loaded = HostDialogLoadLayout(this, OPTIONS_DIALOG_ID);
  HostDialogSetTitle(this, StringFromText("Vexal importer for Cinema4D"));
  HostDialogSetString(this, GADGET_VERSION, StringFromText(" v ") + StringFromText(kRunningVersionText));
  HostDialogSetString(this, GADGET_PRODUCT_TEXT, StringFromText("ArchiCAD to Cinema 4D importer"));
  HostDialogSetString(this, GADGET_PRODUCT_TEXT2, StringFromText("Copyright VEXAL. All rights reserved."));
  SetHyperlink(this, GADGET_WEB_LINK, StringFromText("www.vexal.example"), StringFromText(kVexalWebAddress));
  if (loaded) HostListViewAttach(&previousImportList, this, GADGET_PREVIOUS_IMPORTS);
  logoArea.LoadImage(StringFromText(kLogoImage));
  nameArea.LoadImage(StringFromText("Vexal_name.tif"));
  HostDialogAttachUserArea(this, &logoArea, GADGET_LOGO, IMAGE_AREA_ATTACH_FLAGS);
  HostDialogAttachUserArea(this, &nameArea, GADGET_NAME_IMAGE, IMAGE_AREA_ATTACH_FLAGS);
  return loaded;
}

// The order of the steps matters. Options are shown before the presets are listed, the earlier
// imports are searched after that because a match can switch the target to update, and the preset
// list is filled last because the selected import can add or remove a preset.
bool OptionsDialog::FillValues() {
  if (!HostAlwaysTrue(this)) return false;
  if (!options || !scene) return false;
  HostDialogSetInt(this, GADGET_TARGET_NEW, 0);
  HostDialogSetInt(this, GADGET_TARGET_ACTIVE, 1);
  // Updating stays disabled until the search below has found at least one earlier import.
  HostDialogSetInt(this, GADGET_TARGET_UPDATE, 0);
  HostDialogEnable(this, GADGET_TARGET_UPDATE, false);
  HostDialogEnable(this, GADGET_PREVIOUS_IMPORTS, false);

  // What the file holds.
  HostDialogSetString(this, GADGET_FILE_NAME, HostPathFileNameString(options->sceneFile));
  HostDialogAddChild(this, GADGET_FILE_INFO, 0,
                     InfoLine(IDS_FILEINFO_FOLDER, 14, HostPathToString(HostPathGetDirectory(options->sceneFile))));
  HostDialogAddChild(this, GADGET_FILE_INFO, 1, InfoLine(IDS_FILEINFO_FILE, 16, HostPathFileNameString(options->sceneFile)));
  HostDialogAddChild(this, GADGET_FILE_INFO, 2, InfoLine(IDS_FILEINFO_PROJECT, 10, scene->projectName));
  HostDialogAddChild(this, GADGET_FILE_INFO, 3, InfoLine(IDS_FILEINFO_VERSION, 9, scene->versionText));
  int32_t k = 4;
  // The material line exists only for versions above SCENE_VERSION_210. With it the following
  // entries start at 5 and the lights get 9; without it they start at 4 and the lights get 8.
  if (scene->version > SCENE_VERSION_210) {
    HostDialogAddChild(this, GADGET_FILE_INFO, 4,
                       InfoLine(IDS_FILEINFO_MATERIALS, 3, NumberToString(scene->materialHeaderValue)));
    k = 5;
  }
  // This blank row has the id -1 and uses up no number, so k still holds for the next entry.
  HostDialogAddChild(this, GADGET_FILE_INFO, -1, HostString::Empty());
  const int32_t* counts = scene->trailerCounts;
  HostDialogAddChild(this, GADGET_FILE_INFO, k, InfoLine(IDS_FILEINFO_POINTS, 10, NumberToString(counts[COUNT_POINT])));
  HostDialogAddChild(this, GADGET_FILE_INFO, k + 1,
                     InfoLine(IDS_FILEINFO_POLYGONS, 6, NumberToString(counts[COUNT_POLYGON])));
  HostDialogAddChild(this, GADGET_FILE_INFO, k + 2,
                     InfoLine(IDS_FILEINFO_ELEMENTS, 6, NumberToString(counts[COUNT_ELEMENT])));
  HostDialogAddChild(this, GADGET_FILE_INFO, k + 3,
                     InfoLine(IDS_FILEINFO_CAMERAS, 7, NumberToString(counts[COUNT_CAMERA])));
  HostDialogAddChild(this, GADGET_FILE_INFO, k + 4, InfoLine(IDS_FILEINFO_LIGHTS, 11, NumberToString(counts[COUNT_LIGHT])));

  // The row number is what the gadget returns as unitIndex, so these ten rows must stay in step
  // with kUnitMetres.
  for (int32_t unit = 0; unit < 10; ++unit) HostDialogAddChild(this, OPTION_UNIT_INDEX, unit, Text(unit));
  ShowFileUnit();
  ShowDocumentUnit();

  // What the dialog was opened with becomes a preset; the last used one replaces it.
  options->SaveOptionsPreset(PRESET_DIALOG_START, true, Text(IDS_PRESET_DEFAULTS));
  // This has to follow the save above, or the preset of the opening state would hold the last used
  // values instead.
  options->LoadOptionsPreset(PRESET_LAST_USED);
  ShowOptions();
  LoadPresetList();
  SelectPresetById(PRESET_LAST_USED);
  // ShowOptions has already set these buttons through ApplyAllRules, but that was before
  // LoadPresetList ran and a preset was selected, so they are set again.
  UpdatePresetButtons();

  // Earlier imports of the active document.
  ClearPreviousImports();
  // Must follow ClearPreviousImports, as ListPreviousImports numbers its rows from
  // previousImportCount and needs it to start at 0.
  HostContainer layout;
  HostContainerSetInt(&layout, LIST_COLUMN_NAME, HOST_COLUMN_TEXT);
  HostListViewSetLayout(&previousImportList, 1, layout);
  if (HostDocument* doc = HostGetActiveDocument()) ListPreviousImports(HostDocumentGetFirstObject(doc));
  HostListViewDataChanged(&previousImportList);
  if (previousImportCount > 0) {
    if (options->targetMode == kTargetUpdate) HostDialogEnable(this, GADGET_PREVIOUS_IMPORTS, true);
    HostDialogEnable(this, GADGET_TARGET_UPDATE, true);
  }
  // Reads the target gadget and the list selection, which ListPreviousImports may just have
  // changed. Any preset it stores or removes becomes visible only through the FillPresetCombo call
  // that follows.
  ApplySelectedImport();
  FillPresetCombo();
  return true;
}

// --- options and gadgets -----------------------------------------------------------------------
void OptionsDialog::ShowOptions() {
  // Writes all options to the gadgets, then applies what depends on them. It is not purely one
  // way: untriangulateNgonEdges may be switched on, and with useUnit set the scale and unit fields
  // are read back to compute unitScale.
  ImportOptions& o = *options;
  HostDialogSetFloat(this, OPTION_SCALE, o.scale, kScaleLeast, kScaleMost, 0.1, HOST_FORMAT_REAL);
  HostDialogSetFloat(this, OPTION_UNIT_VALUE, o.unitValue, 0.1, 1000.0, 0.1, HOST_FORMAT_REAL);
  HostDialogSetInt(this, OPTION_UNIT_INDEX, o.unitIndex);
  for (const BoolSetting& b : kBoolSettings) HostDialogSetBool(this, b.key, o.*b.field);
  HostDialogSetString(this, OPTION_SEPARATOR, o.separator);
  HostDialogSetInt(this, OPTION_MATERIAL_PLACEMENT, o.materialPlacement);
  HostDialogSetInt(this, OPTION_TEXTURE_PROJECTION, o.textureProjection);
  HostDialogSetPath(this, OPTION_TEXTURE_FOLDER, o.textureFolder);
  HostDialogSetFloat(this, OPTION_UV_SCALE, o.uvScale, kUvScaleLeast, kUvScaleMost, 0.001, HOST_FORMAT_REAL);
  HostDialogSetDegree(this, OPTION_PHONG_ANGLE, o.phongAngle, 0.0, 180.0, 1.0);
  HostDialogSetMeter(this, OPTION_OPTIMISE_TOLERANCE, o.optimiseTolerance, 0.0, 10000.0, 0.01);
  HostDialogSetDegree(this, OPTION_UNTRIANGULATE_ANGLE, o.untriangulateAngle, 0.0, 90.0, 0.01);

  // Only the gadget changes to 1 here. The option keeps its own value until the gadget is read
  // again by ReadOptions or OptionChanged.
  if (!o.materialNulls) HostDialogSetInt(this, OPTION_MATERIAL_PLACEMENT, 1);
  // Evaluating the angle implies keeping the n-gon edges. The gadget was already filled from the
  // old value above; RuleUntriangulate, called through ApplyAllRules, checks it to match.
  if (o.untriangulateEvaluateAngle) o.untriangulateNgonEdges = true;
  // The rules read gadgets, so all values must have been set before this call.
  ApplyAllRules();
  // No rule touches this gadget, so it stays greyed for scenes below SCENE_VERSION_250. Greying
  // does not clear it: ReadOptions still reads its value.
  if (scene && scene->version < SCENE_VERSION_250) HostDialogEnable(this, OPTION_ELEMENT_LEVEL, false);

  if (o.useUnit) {
    // unitScale is derived, not entered, so it must be recomputed before it is shown.
    ReadUnitScale();
    HostDialogSetString(this, GADGET_UNIT_SCALE, StringFromText("x") + HostFormatFloat(o.unitScale, -1, 5, false, U' '));
  } else {
    HostDialogSetString(this, GADGET_UNIT_SCALE, HostString::Empty());
  }
}

// The counterpart of ShowOptions; a new option that is not a switch must be added to both. It
// leaves unitScale and targetMode alone, which is why Confirm sets those itself.
void OptionsDialog::ReadOptions() {
  ImportOptions& o = *options;
  HostDialogGetFloat(this, OPTION_SCALE, &o.scale);
  HostDialogGetFloat(this, OPTION_UNIT_VALUE, &o.unitValue);
  HostDialogGetInt(this, OPTION_UNIT_INDEX, &o.unitIndex);
  // The inner parentheses are needed: & binds tighter than .*, so without them the address of o
  // would be taken before the member is selected.
  for (const BoolSetting& b : kBoolSettings) HostDialogGetBool(this, b.key, &(o.*b.field));
  HostDialogGetString(this, OPTION_SEPARATOR, &o.separator);
  HostDialogGetInt(this, OPTION_MATERIAL_PLACEMENT, &o.materialPlacement);
  HostDialogGetInt(this, OPTION_TEXTURE_PROJECTION, &o.textureProjection);
  HostDialogGetPath(this, OPTION_TEXTURE_FOLDER, &o.textureFolder);
  HostDialogGetFloat(this, OPTION_UV_SCALE, &o.uvScale);
  HostDialogGetFloat(this, OPTION_PHONG_ANGLE, &o.phongAngle);
  HostDialogGetFloat(this, OPTION_OPTIMISE_TOLERANCE, &o.optimiseTolerance);
  HostDialogGetFloat(this, OPTION_UNTRIANGULATE_ANGLE, &o.untriangulateAngle);
}

// Gives the scene's unit factor, or 1 without a scene or with an unusable factor. A factor counts
// as usable when UsableFileUnitFactor returns it unchanged; a NaN fails this test because it never
// equals itself.
double OptionsDialog::FileUnitFactor() {
  const double factor = scene ? scene->fileUnitFactor : 1.0;
  if (UsableFileUnitFactor(factor) == factor) return factor;
  // The factor is asked for each time the unit scale is refreshed, so the flag limits the warning
  // to one per dialog.
  if (!warnedUnitFactor_) {
    ConsolePrint("Warning: The file's unit factor is not usable; 1 is used instead");
    warnedUnitFactor_ = true;
  }
  return 1.0;
}

// Reads the scale and unit gadgets and derives unitScale as 1 / (metres per chosen unit * file
// factor). A value of 1 at index 2 with a file factor of 1 gives 1 / 0.01 = 100. With useUnit off,
// unitScale keeps its old value.
void OptionsDialog::ReadUnitScale() {
  ImportOptions& o = *options;
  HostDialogGetFloat(this, OPTION_SCALE, &o.scale);
  HostDialogGetBool(this, OPTION_USE_UNIT, &o.useUnit);
  HostDialogGetFloat(this, OPTION_UNIT_VALUE, &o.unitValue);
  HostDialogGetInt(this, OPTION_UNIT_INDEX, &o.unitIndex);
  if (!o.useUnit) return;
  // An index outside the table counts as one metre, and the unit value is then ignored.
  const double metres = (o.unitIndex >= 0 && o.unitIndex < 10) ? o.unitValue * kUnitMetres[o.unitIndex] : 1.0;
  const double unitScale = 1.0 / (metres * FileUnitFactor());
  // A unit value of 0 from a damaged preset would give an infinite scale.
  if (std::isfinite(unitScale) && unitScale > 0.0) {
    o.unitScale = unitScale;
  } else {
    ConsolePrint("Warning: The unit value gives no usable scale; 1 is used instead");
    o.unitScale = 1.0;
  }
}

// Shows the unit stored in the file. Its codes do not follow the order of kUnitMetres: code 4
// takes string 9, the row of 0.0254 m, and code 5 string 8, the row of 0.3048 m. An unknown code
// shows an empty name and the factor 1.
void OptionsDialog::ShowFileUnit() {
  if (!scene) return;
  HostString name = HostString::Empty();
  double factor = 1.0;
  switch (scene->fileUnitCode) {
    case 1: name = Text(1); break;
    case 2: name = Text(2); break;
    case 3: name = Text(3); break;
    case 4: name = Text(9); break;
    case 5: name = Text(8); break;
    case 6:
      name = Text(IDS_UNIT_M);
      // Only code 6 uses the file's own factor, shown as its reciprocal next to metres: a factor
      // of 0.5 is shown as 2.
      factor = 1.0 / FileUnitFactor();
      break;
    default: break;
  }
  HostDialogSetString(this, GADGET_FILE_UNIT, name);
  HostDialogSetString(this, GADGET_FILE_FACTOR, HostFormatFloat(factor, -1, -3, false, U' '));
}

void OptionsDialog::ShowDocumentUnit() {
  HostContainer* settings = HostDocumentGetSettings(HostGetActiveDocument(), HOST_DOCUMENT_SETTINGS_KIND);
  const HostValue* value = settings ? HostContainerGetValue(settings, HOST_DOCUMENT_UNITSCALE) : nullptr;
  const HostCustomData* data = value ? HostValueGetCustomData(value, HOST_CUSTOMDATA_UNITSCALE) : nullptr;
  double scale = 1.0;
  int32_t unit = 0;
  if (!data || !HostUnitScaleGet(data, &scale, &unit)) return;   // the resource texts stay
  // The host counts units from 1 and the strings start at 0, so unit 2 shows string 1. A unit
  // outside 1 to 10 gets an empty name.
  HostDialogSetString(this, GADGET_DOCUMENT_UNIT, unit >= 1 && unit <= 10 ? Text(unit - 1) : HostString::Empty());
  HostDialogSetString(this, GADGET_DOCUMENT_SCALE, HostFormatFloat(scale, -1, -3, false, U' '));
}

// --- enabling rules ----------------------------------------------------------------------------
bool OptionsDialog::On(int32_t gadget) {
  // The start value is the answer if the host writes nothing, so a gadget that cannot be read
  // counts as off.
  bool on = false;
  HostDialogGetBool(this, gadget, &on);
  return on;
}

int32_t OptionsDialog::IntOf(int32_t gadget) {
  int32_t v = 0;
  HostDialogGetInt(this, gadget, &v);
  return v;
}

void OptionsDialog::EnableWhen(std::initializer_list<int32_t> gadgets, bool enabled) {
  for (int32_t g : gadgets) HostDialogEnable(this, g, enabled);
}

void OptionsDialog::RuleTarget() { EnableWhen({GADGET_PREVIOUS_IMPORTS}, On(GADGET_TARGET_UPDATE)); }

// The plain scale and the unit pair exclude each other: exactly one side is enabled at a time.
void OptionsDialog::RuleUnit() {
  EnableWhen({OPTION_UNIT_VALUE, OPTION_UNIT_INDEX}, On(OPTION_USE_UNIT));
  EnableWhen({OPTION_SCALE}, !On(OPTION_USE_UNIT));
}

void OptionsDialog::RuleMaterialPlacement() { EnableWhen({OPTION_MATERIAL_PLACEMENT}, On(OPTION_MATERIAL_NULLS)); }

// Greyed in one case only: material nulls are on and the placement is 0. With material nulls off
// the placement value does not matter.
void OptionsDialog::RuleRemoveEmptyOnUpdate() {
  EnableWhen({OPTION_REMOVE_EMPTY_ON_UPDATE}, !On(OPTION_MATERIAL_NULLS) || IntOf(OPTION_MATERIAL_PLACEMENT) != 0);
}

// The switches form a chain from split by material over materials to textures and the texture
// folder. A greyed gadget keeps its check mark, so each step tests all switches before it and not
// just the nearest one.
void OptionsDialog::RuleMaterials() {
  EnableWhen({OPTION_MATERIALS}, On(OPTION_SPLIT_BY_MATERIAL));
  EnableWhen({GADGET_TEXTURE_PROJECTION_LABEL, OPTION_TEXTURE_PROJECTION, OPTION_TEXTURES},
             On(OPTION_SPLIT_BY_MATERIAL) && On(OPTION_MATERIALS));
  RuleTextureFolder();
}

// Kept separate from RuleMaterials because a change of the textures switch affects nothing but the
// folder.
void OptionsDialog::RuleTextureFolder() {
  EnableWhen({OPTION_TEXTURE_FOLDER}, On(OPTION_SPLIT_BY_MATERIAL) && On(OPTION_MATERIALS) && On(OPTION_TEXTURES));
}

void OptionsDialog::RuleOptimise() {
  EnableWhen({OPTION_OPTIMISE_POLYGONS, OPTION_OPTIMISE_UNUSED_POINTS, OPTION_OPTIMISE_POINTS, GADGET_OPTIMISE_NOTE},
             On(OPTION_OPTIMISE));
  EnableWhen({GADGET_OPTIMISE_TOLERANCE_GROUP}, On(OPTION_OPTIMISE) && On(OPTION_OPTIMISE_POINTS));
}

// While the angle is evaluated, the n-gon edge switch is forced on and locked; otherwise it
// follows the main switch. This is the one rule that sets a value as well as the enabling.
void OptionsDialog::RuleUntriangulate() {
  if (On(OPTION_UNTRIANGULATE_EVALUATE_ANGLE)) {
    HostDialogSetBool(this, OPTION_UNTRIANGULATE_NGON_EDGES, true);
    HostDialogEnable(this, OPTION_UNTRIANGULATE_NGON_EDGES, false);
  } else {
    HostDialogEnable(this, OPTION_UNTRIANGULATE_NGON_EDGES, On(OPTION_UNTRIANGULATE));
  }
  EnableWhen({OPTION_UNTRIANGULATE_EVALUATE_ANGLE, GADGET_UNTRIANGULATE_ANGLE_GROUP, GADGET_UNTRIANGULATE_ANGLE_NOTE},
             On(OPTION_UNTRIANGULATE));
}

// The calls do not depend on each other's order: they read gadget values, and the one value
// changed here, the n-gon edge switch in RuleUntriangulate, is read by no other rule.
void OptionsDialog::ApplyAllRules() {
  RuleTarget();
  UpdatePresetButtons();
  RuleUnit();
  RuleMaterialPlacement();
  RuleRemoveEmptyOnUpdate();
  RuleMaterials();
  EnableWhen({GADGET_PHONG_ANGLE_GROUP}, On(OPTION_PHONG));
  EnableWhen({GADGET_UV_SCALE_GROUP}, On(OPTION_UVWS));
  RuleOptimise();
  RuleUntriangulate();
  EnableWhen({OPTION_SORT_EVERY_OBJECT}, On(OPTION_SORT));
}

// --- earlier imports ---------------------------------------------------------------------------
// Walks the object and its following siblings. A Null carrying one of the importer's
// tags is an earlier import and is listed; a Null without one is searched through its
// children; nothing below a listed import or below any other object is looked at.
bool OptionsDialog::ListPreviousImports(HostNode* first) {
  // A return of false means that the list is full, and it ends the walk at every level of the
  // recursion.
  for (HostNode* node = first; node; node = HostNodeGetNext(node)) {
    // Checked before each node, so the row written below always lies within previousImports.
    if (previousImportCount >= kMaxPreviousImports) return false;
    if (HostNodeGetType(node) != HOST_OBJECT_NULL) continue;
    auto* object = static_cast<HostObject*>(node);
    bool tagged = false;
    // Once one tag is found the || skips the lookup for the remaining ids.
    for (int32_t tag : kEarlierImportTags) tagged = tagged || HostObjectGetTag(object, tag, 0) != nullptr;
    if (!tagged) {
      if (!ListPreviousImports(HostNodeGetFirstChild(node))) return false;
      continue;
    }
    const int32_t row = previousImportCount;
    previousImports[row] = object;
    HostContainer item;
    HostContainerSetString(&item, LIST_COLUMN_NAME, HostNodeGetName(object));
    HostListViewSetItem(&previousImportList, row, item);
    // An import named like the scene file without its suffix is taken as the one to update: the
    // file "House.xyz" matches a Null called "House". Setting targetMode below makes the condition
    // false for later rows, so the first match wins.
    if (StringEquals(HostNodeGetName(object), HostPathFileNameString(sceneBaseName)) &&
        options->targetMode != kTargetUpdate) {
      HostSelectionDeselectAll(selection);
      HostSelectionSelect(selection, row);
      HostListViewSetSelection(&previousImportList, selection);
      HostDialogEnable(this, GADGET_PREVIOUS_IMPORTS, true);
      HostDialogSetInt(this, GADGET_TARGET_NEW, 0);
      HostDialogSetInt(this, GADGET_TARGET_ACTIVE, 0);
      HostDialogSetInt(this, GADGET_TARGET_UPDATE, 1);
      options->targetMode = kTargetUpdate;
    }
    // Raised only after the row is complete, since row is the index for the array, the list view
    // and the selection alike.
    previousImportCount += 1;
  }
  return previousImportCount < kMaxPreviousImports;
}

// Takes the options stored in the selected import's tag, keeps them as the preset PRESET_FROM_TAG
// and shows them. In all other cases that preset is removed, so it never outlives its selection.
// Callers run FillPresetCombo afterwards to bring the preset list up to date.
void OptionsDialog::ApplySelectedImport() {
  if (On(GADGET_TARGET_UPDATE) && selection && HostListViewGetSelection(&previousImportList, selection) != 0) {
    const int32_t row = HostSelectionGetFirst(selection);
    HostObject* root = row >= 0 && row < previousImportCount ? previousImports[row] : nullptr;
    // Only the importer's own tag is read for options. A listed import that carries just one of
    // the foreign tags therefore ends in the removal below.
    HostTag* tag = root ? HostObjectGetTag(root, VEXAL_TAG_ID, 0) : nullptr;
    if (tag && ApplyTagToOptions(tag, options)) {
      options->SaveOptionsPreset(PRESET_FROM_TAG, true, Text(IDS_PRESET_FROM_IMPORT));
      ShowOptions();
      return;
    }
  }
  if (HostContainer* prefs = Prefs()) HostContainerRemove(prefs, PRESET_FROM_TAG);
}

// Empties the list view and the array together, because rows and array indices must agree. The
// objects belong to the document and are only forgotten here, not freed.
void OptionsDialog::ClearPreviousImports() {
  // Removing from the end keeps the indices of the rows still to be removed unchanged.
  for (int32_t i = HostListViewGetItemCount(&previousImportList) - 1; i >= 0; --i)
    HostListViewRemoveItem(&previousImportList, i);
  previousImportCount = 0;
  std::fill(std::begin(previousImports), std::end(previousImports), nullptr);
}

// --- presets ---------------------------------------------------------------------------------------
HostContainer* OptionsDialog::Prefs() { return HostGetPluginPrefs(LOADER_COMMAND_ID); }

// Does nothing without preferences; the counters then live only in options.
void OptionsDialog::WriteCounters() {
  HostContainer* prefs = Prefs();
  if (!prefs) return;
  HostContainerSetInt(prefs, PREFS_PRESET_COUNT, options->presetCount);
  HostContainerSetInt(prefs, PREFS_PRESET_FIRST, options->presetFirst);
  HostContainerSetInt(prefs, PREFS_PRESET_LAST, options->presetLast);
}

// Rebuilds presetList and the drop-down from the preferences, then sets the counters from what was
// found. It only adds rows to the drop-down, so a second run needs RelistPresets, which clears
// them first.
void OptionsDialog::LoadPresetList() {
  presetList.Clear();
  HostContainer* prefs = Prefs();
  if (!prefs) return;
  options->presetCount = HostContainerGetInt(prefs, PREFS_PRESET_COUNT, 0);
  options->presetFirst = HostContainerGetInt(prefs, PREFS_PRESET_FIRST, 0);
  options->presetLast = HostContainerGetInt(prefs, PREFS_PRESET_LAST, 0);
  int32_t listed = 0, first = 0, highest = 0;
  // Walks the preferences by position, as preset ids may have gaps; the id -1 marks the end.
  for (int32_t index = 0;; ++index) {
    const int32_t id = HostContainerGetIdAt(prefs, index);
    if (id == -1) break;
    const HostContainer* preset = HostContainerGetContainerRef(prefs, id);
    // The preferences hold the counters as well as the presets, so entries that give no container
    // are passed over, as are presets not marked visible.
    if (!preset || !HostContainerGetBool(preset, PRESET_VISIBLE, false)) continue;
    const HostString name = HostContainerGetString(preset, PRESET_NAME, HostString::Empty());
    // The row id equals the key in presetList, which lets ChosenPreset use the gadget value
    // directly. Skipped presets use no number, so the keys run from 0 without gaps.
    HostDialogAddChild(this, GADGET_PRESETS, listed, name);
    // The container's own key names the preset: it is what Load, Save and Delete reach,
    // even when a damaged preset disagrees in 11402.
    HostContainer entry;
    HostContainerSetInt(&entry, PRESET_ENTRY_INDEX, listed);
    HostContainerSetString(&entry, PRESET_ENTRY_NAME, name);
    HostContainerSetInt(&entry, PRESET_ENTRY_ID, id);
    HostContainerSetBool(&entry, PRESET_ENTRY_USER, id >= PRESET_FIRST_USER);
    HostContainerSetContainer(&presetList, listed, &entry);
    // This blank row after the opening preset has the id -1 and no entry in presetList, so the
    // next preset still gets the next number.
    if (id == PRESET_DIALOG_START) HostDialogAddChild(this, GADGET_PRESETS, -1, HostString::Empty());
    if (first == 0 && id != 0) first = id;
    highest = std::max(highest, id);
    listed += 1;
  }
  options->presetCount = listed;
  options->presetFirst = first;
  options->presetLast = highest;
  WriteCounters();
}

// Stops at the first missing key, which works because LoadPresetList leaves no gaps. On false the
// gadget keeps its value; the buttons are left to the caller in both cases.
bool OptionsDialog::SelectPresetById(int32_t presetId) {
  for (int32_t i = 0;; ++i) {
    const HostContainer* entry = HostContainerGetContainerRef(&presetList, i);
    if (!entry || !HostContainerHas(entry, PRESET_ENTRY_ID)) return false;
    if (HostContainerGetInt(entry, PRESET_ENTRY_ID, 0) == presetId) {
      HostDialogSetInt(this, GADGET_PRESETS, HostContainerGetInt(entry, PRESET_ENTRY_INDEX, 0));
      return true;
    }
  }
}

// The pointer leads into presetList and is valid only until the list is rebuilt. Callers that
// relist must copy what they need from it first.
const HostContainer* OptionsDialog::ChosenPreset() {
  int32_t value = -1;
  if (!HostDialogGetInt(this, GADGET_PRESETS, &value) || value < 0) return nullptr;
  return HostContainerGetContainerRef(&presetList, value);
}

void OptionsDialog::UpdatePresetButtons() {
  const HostContainer* entry = ChosenPreset();
  const bool user = entry && HostContainerGetBool(entry, PRESET_ENTRY_USER, false);
  EnableWhen({GADGET_PRESET_SAVE, GADGET_PRESET_RENAME, GADGET_PRESET_DELETE}, user);
}

// Selects the preset by its id; when it is no longer listed, the entry at the index
// (kept within the list). The buttons then follow the entry that is chosen now.
void OptionsDialog::SelectPreset(int32_t presetId, int32_t fallbackIndex) {
  // An id of 0 stands for no known preset. The fallback index is clamped: 5 in a list of 4 becomes
  // 3, and an empty list gives 0.
  if (presetId == 0 || !SelectPresetById(presetId)) {
    const int32_t count = presetList.Count();
    HostDialogSetInt(this, GADGET_PRESETS, std::max(0, std::min(fallbackIndex, count - 1)));
  }
  UpdatePresetButtons();
}

// The caller has to choose an entry again afterwards, since the rows may have new numbers.
void OptionsDialog::RelistPresets() {
  HostDialogClearChildren(this, GADGET_PRESETS);
  LoadPresetList();
}

void OptionsDialog::FillPresetCombo() {
  // Index and id of the current choice are taken before relisting, which replaces both the rows
  // and the entry that chosen points to.
  int32_t value = 0;
  HostDialogGetInt(this, GADGET_PRESETS, &value);
  const HostContainer* chosen = ChosenPreset();
  const int32_t chosenId = chosen ? HostContainerGetInt(chosen, PRESET_ENTRY_ID, 0) : 0;
  bool had1001 = false;
  for (int32_t i = 0; i < presetList.Count(); ++i) {
    const HostContainer* entry = HostContainerGetContainerRef(&presetList, i);
    had1001 = had1001 || (entry && HostContainerGetInt(entry, PRESET_ENTRY_ID, 0) == PRESET_FROM_TAG);
  }
  RelistPresets();
  // The preset taken from an import wins whenever it exists. Otherwise the former choice is
  // restored by id, and if that fails by index, one lower when the import's preset was listed
  // before: 3 becomes 2.
  if (SelectPresetById(PRESET_FROM_TAG))
    UpdatePresetButtons();
  else
    SelectPreset(chosenId, value - (had1001 ? 1 : 0));
}

// --- commands --------------------------------------------------------------------------------------
bool OptionsDialog::OnCommand(int32_t id, const HostContainer& msg) {
  // Run for every command, so the list of earlier imports follows the target buttons whichever
  // gadget sent the event.
  RuleTarget();
  switch (id) {
    // OK and Cancel can arrive under the host's own ids or those of the layout's buttons; both
    // lead to the same place.
    case HOST_DIALOG_OK:
    case GADGET_OK: Confirm(); break;
    case HOST_DIALOG_CANCEL:
    case GADGET_CANCEL:
      ClearPreviousImports();
      HostDialogClose(this, 0);
      break;
    case GADGET_HELP: {
      HelpCommand help;
      help.OpenManual(nullptr);
      break;
    }
    case GADGET_TARGET_GROUP: TargetChanged(); break;
    case GADGET_PREVIOUS_IMPORTS:
      // The list reports other actions too; only a changed selection may replace the options on
      // display.
      if (HostContainerGetInt(&msg, HOST_MSG_ACTION_VALUE, 0) == HOST_LISTVIEW_SELECTION_CHANGED) {
        ApplySelectedImport();
        FillPresetCombo();
      }
      break;
    // Picking a preset loads it at once, just like the Load button.
    case GADGET_PRESETS:
    case GADGET_PRESET_LOAD: LoadChosenPreset(); break;
    case GADGET_PRESET_SAVE:
    case GADGET_PRESET_RENAME:
    case GADGET_PRESET_DELETE: ChangeUserPreset(id); break;
    case GADGET_PRESET_NEW: NewPreset(); break;
    default: OptionChanged(id); break;
  }
  return true;
}

// Settles the target, reads all gadgets, saves the last used preset and closes with 1. The update
// root is copied into the options before ClearPreviousImports wipes the array it comes from.
void OptionsDialog::Confirm() {
  ImportOptions& o = *options;
  // Gives kTargetUpdate for updating, 1 for the active document and 0 for a new one.
  o.targetMode = (On(GADGET_TARGET_UPDATE) ? kTargetUpdate : 0) + (On(GADGET_TARGET_ACTIVE) ? 1 : 0);
  if (o.targetMode == kTargetUpdate) {
    // Updating needs a selected import; without one the import falls back to the current document.
    const int32_t row = LastSelectedImport();
    if (row >= 0 && previousImports[row])
      o.updateRoot = previousImports[row];
    else
      o.targetMode = kTargetCurrentDocument;
  }
  ReadOptions();
  // Needed after ReadOptions, which does not compute unitScale, and before the save, so that the
  // stored preset holds the final values.
  ReadUnitScale();
  o.SaveOptionsPreset(PRESET_LAST_USED, true, Text(IDS_PRESET_LAST_USED));
  ClearPreviousImports();
  HostDialogClose(this, 1);
}

// Searches from the bottom, so with several rows selected the lowest one in the list wins. Returns
// -1 when nothing is selected.
int32_t OptionsDialog::LastSelectedImport() {
  if (!selection || HostListViewGetSelection(&previousImportList, selection) == 0) return -1;
  for (int32_t row = previousImportCount - 1; row >= 0; --row)
    if (HostSelectionIsSelected(selection, row)) return row;
  return -1;
}

// The update target chosen without a selected earlier import starts on the first one.
void OptionsDialog::TargetChanged() {
  // Row 0 exists here because FillValues enables the update target only after at least one import
  // was listed.
  if (On(GADGET_TARGET_UPDATE) && selection && HostListViewGetSelection(&previousImportList, nullptr) == 0) {
    HostSelectionDeselectAll(selection);
    HostSelectionSelect(selection, 0);
    HostListViewSetSelection(&previousImportList, selection);
    HostListViewDataChanged(&previousImportList);
  }
  ApplySelectedImport();
  FillPresetCombo();
}

// --- preset commands ---------------------------------------------------------------------------------
const HostContainer* OptionsDialog::StoredPreset(int32_t presetId) {
  // Returns a pointer into the preferences, or null. Copy what is needed before writing to that
  // preset.
  const HostContainer* prefs = Prefs();
  return prefs ? HostContainerGetContainerRef(prefs, presetId) : nullptr;
}

void OptionsDialog::LoadChosenPreset() {
  if (const HostContainer* entry = ChosenPreset()) {
    options->LoadOptionsPreset(HostContainerGetInt(entry, PRESET_ENTRY_ID, 0));
    // Loading changes only the options, so the gadgets have to be refilled from them.
    ShowOptions();
  }
  UpdatePresetButtons();
}

void OptionsDialog::ChangeUserPreset(int32_t command) {
  const HostContainer* entry = ChosenPreset();
  // Only a chosen user preset is changed, whatever state the buttons were left in.
  if (!entry || !HostContainerGetBool(entry, PRESET_ENTRY_USER, false)) {
    UpdatePresetButtons();
    return;
  }
  // Copied because entry points into presetList, which renaming and deleting rebuild.
  const int32_t presetId = HostContainerGetInt(entry, PRESET_ENTRY_ID, 0);
  if (command == GADGET_PRESET_SAVE)
    SavePreset(presetId);
  else if (command == GADGET_PRESET_RENAME)
    RenamePreset(presetId);
  else
    DeletePreset(presetId);
}

void OptionsDialog::SavePreset(int32_t presetId) {
  // The name is fetched first because saving rewrites the preset under the same id.
  const HostString name = PresetName(StoredPreset(presetId));
  ReadOptions();
  options->SaveOptionsPreset(presetId, true, name);
}

void OptionsDialog::RenamePreset(int32_t presetId) {
  const HostContainer* stored = StoredPreset(presetId);
  HostString name = PresetName(stored);
  // A cancelled rename leaves everything as it was. A non-null stored also proves that Prefs()
  // exists for the write below.
  if (!stored || !HostRenameDialog(&name)) return;
  // Works on a full copy so that the stored option values survive; only the name is replaced.
  // Edits in the gadgets are not saved by a rename.
  HostContainer renamed = *stored;
  HostContainerSetString(&renamed, PRESET_NAME, name);
  HostContainerSetContainer(Prefs(), presetId, &renamed);
  // The row is remembered before relisting as the fallback in case the id is not found again.
  int32_t value = 0;
  HostDialogGetInt(this, GADGET_PRESETS, &value);
  RelistPresets();
  SelectPreset(presetId, value);
}

// Removes the preset and relists, which recounts the counters from the presets that remain. The
// first row is then chosen, but its options are not loaded here.
void OptionsDialog::DeletePreset(int32_t presetId) {
  if (HostContainer* prefs = Prefs()) HostContainerRemove(prefs, presetId);
  options->presetCount -= 1;
  if (presetId == options->presetLast) options->presetLast = presetId - 1;
  WriteCounters();
  RelistPresets();
  HostDialogSetInt(this, GADGET_PRESETS, 0);
  UpdatePresetButtons();
}

void OptionsDialog::NewPreset() {
  HostString name = Text(IDS_PRESET_NEW);
  if (!HostRenameDialog(&name)) return;
  ImportOptions& o = *options;
  o.presetCount += 1;
  // One above the highest id in use, but never below PRESET_FIRST_USER: the first user preset gets
  // exactly that id, and if the highest is PRESET_FIRST_USER + 2 the new one gets + 3.
  const int32_t newId = std::max(o.presetLast + 1, PRESET_FIRST_USER);
  o.presetLast = newId;  // so that saving it does not count it a second time
  WriteCounters();
  ReadOptions();
  o.SaveOptionsPreset(newId, true, name);
  RelistPresets();
  // RelistPresets has recounted presetCount, so presetCount - 1 is the last row, used if the new
  // id is not found.
  SelectPreset(newId, o.presetCount - 1);
}

// --- option commands ---------------------------------------------------------------------------------
void OptionsDialog::OptionChanged(int32_t id) {
  ImportOptions& o = *options;
  // Only options that other gadgets or the unit scale depend on are handled at once, apart from
  // the plain scale. The others fall to default and are read later by ReadOptions.
  switch (id) {
    case OPTION_MATERIAL_NULLS:
    case OPTION_MATERIAL_PLACEMENT:
      HostDialogGetBool(this, OPTION_MATERIAL_NULLS, &o.materialNulls);
      HostDialogGetInt(this, OPTION_MATERIAL_PLACEMENT, &o.materialPlacement);
      // The placement gadget depends on the nulls switch alone, whereas the rule after it depends
      // on both values.
      if (id == OPTION_MATERIAL_NULLS) RuleMaterialPlacement();
      RuleRemoveEmptyOnUpdate();
      break;
    case OPTION_SEPARATOR: {
      HostString separator;
      HostDialogGetString(this, OPTION_SEPARATOR, &separator);
      // An empty separator is replaced in the gadget only; the option receives "::" with the next
      // ReadOptions.
      if (separator.Length() == 0) HostDialogSetString(this, OPTION_SEPARATOR, StringFromText("::"));
      break;
    }
    case OPTION_MATERIALS:
    case OPTION_SPLIT_BY_MATERIAL:
    case OPTION_TEXTURES:
      HostDialogGetBool(this, OPTION_SPLIT_BY_MATERIAL, &o.splitByMaterial);
      HostDialogGetBool(this, OPTION_MATERIALS, &o.materials);
      HostDialogGetBool(this, OPTION_TEXTURES, &o.textures);
      // RuleMaterials ends with the folder rule, so the folder is updated on both paths.
      if (id == OPTION_TEXTURES)
        RuleTextureFolder();
      else
        RuleMaterials();
      break;
    case OPTION_PHONG:
      HostDialogGetBool(this, OPTION_PHONG, &o.phong);
      EnableWhen({GADGET_PHONG_ANGLE_GROUP}, o.phong);
      break;
    case OPTION_UVWS:
      HostDialogGetBool(this, OPTION_UVWS, &o.useUvws);
      EnableWhen({GADGET_UV_SCALE_GROUP}, o.useUvws);
      break;
    case OPTION_SORT:
      HostDialogGetBool(this, OPTION_SORT, &o.sort);
      EnableWhen({OPTION_SORT_EVERY_OBJECT}, o.sort);
      break;
    case OPTION_SCALE:
      HostDialogGetFloat(this, OPTION_SCALE, &o.scale);
      break;
    case OPTION_USE_UNIT:
    case OPTION_UNIT_VALUE:
    case OPTION_UNIT_INDEX:
      // Everything the user changed so far is read first: showing the options again
      // must not undo the user's other edits.
      ReadOptions();
      HostDialogGetBool(this, OPTION_USE_UNIT, &o.useUnit);
      if (id == OPTION_USE_UNIT) RuleUnit();
      // Recomputes unitScale and the "x" text, which depend on all three unit gadgets.
      ShowOptions();
      break;
    case OPTION_OPTIMISE:
    case OPTION_OPTIMISE_POINTS:
      HostDialogGetBool(this, OPTION_OPTIMISE, &o.optimise);
      HostDialogGetBool(this, OPTION_OPTIMISE_POINTS, &o.optimisePoints);
      RuleOptimise();
      break;
    case OPTION_UNTRIANGULATE:
    case OPTION_UNTRIANGULATE_EVALUATE_ANGLE:
      HostDialogGetBool(this, OPTION_UNTRIANGULATE_EVALUATE_ANGLE, &o.untriangulateEvaluateAngle);
      HostDialogGetBool(this, OPTION_UNTRIANGULATE, &o.untriangulate);
      if (id == OPTION_UNTRIANGULATE && o.untriangulateEvaluateAngle) o.untriangulateNgonEdges = true;
      // When the angle switch is turned on, this checks the n-gon edge gadget, from which the next
      // ReadOptions takes the option.
      RuleUntriangulate();
      break;
    default: break;
  }
}
