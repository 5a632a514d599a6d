// The options dialog shown before every import (dialog resource 11000): what the scene
// file holds, where the import goes (a new document, the active document, or an earlier
// import updated in place), every import option, and named presets of the options.
//
// The import driver constructs it with the ImportOptions to edit and the scene that
// has read the file's header and counts, opens it modally and deletes it. True from the
// open (OK) means `options` holds the edited options (the typed scale, the unit options
// and the unit scale they give), the target mode and root; the driver then works out
// the scales the import runs with. Cancel leaves them to be thrown away.
//
// Presets live in the host's preferences container of plug-in 1027288 (ImportOptions
// saves and loads them): 1001 the options of the chosen earlier import, 1002 the last
// used, 1003 what the dialog was opened with, 1010 and up the user's own. Preset
// changes stay in the preferences even when the dialog is cancelled.
//
// Every gadget that edits a setting has the setting's key as its id.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "VEXAL_import_c4d_DialogBase.h"
#include "host/HostData.h"
#include "host/HostDialog.h"
#include "host/HostString.h"

class ImportOptions;
struct SceneModel;
class HostObject;

// Gadgets of the dialog that are not options.
enum OptionsGadget : int32_t {
  OPTIONS_DIALOG_ID = 11000,
  GADGET_LOGO = 11001,
  GADGET_NAME_IMAGE = 11002,
  GADGET_VERSION = 11003,
  GADGET_PRODUCT_TEXT = 11004,
  GADGET_WEB_LINK = 11005,
  GADGET_PRODUCT_TEXT2 = 11006,
  GADGET_HELP = 11102,
  GADGET_FILE_NAME = 11205,
  GADGET_FILE_INFO = 11206,
  GADGET_TARGET_GROUP = 11303,
  GADGET_TARGET_NEW = 11304,
  GADGET_TARGET_ACTIVE = 11305,
  GADGET_TARGET_UPDATE = 11306,
  GADGET_PREVIOUS_IMPORTS = 11307,
  GADGET_PRESETS = 11404,
  GADGET_PRESET_LOAD = 11405,
  GADGET_PRESET_SAVE = 11406,
  GADGET_PRESET_RENAME = 11407,
  GADGET_PRESET_NEW = 11408,
  GADGET_PRESET_DELETE = 11409,
  GADGET_DOCUMENT_SCALE = 12401,
  GADGET_DOCUMENT_UNIT = 12402,
  GADGET_FILE_FACTOR = 12403,
  GADGET_FILE_UNIT = 12404,
  GADGET_UNIT_SCALE = 12406,
  // Labels and groups beside an option, enabled with it.
  GADGET_TEXTURE_PROJECTION_LABEL = 12202,
  GADGET_PHONG_ANGLE_GROUP = 12373,
  GADGET_UV_SCALE_GROUP = 12382,
  GADGET_OPTIMISE_NOTE = 12506,
  GADGET_OPTIMISE_TOLERANCE_GROUP = 12507,
  GADGET_UNTRIANGULATE_ANGLE_GROUP = 12514,
  GADGET_UNTRIANGULATE_ANGLE_NOTE = 12515,
};

// A PresetListEntry container: one per entry of the preset combo.
enum PresetListKey : int32_t { PRESET_ENTRY_INDEX = 0, PRESET_ENTRY_NAME = 1, PRESET_ENTRY_ID = 2, PRESET_ENTRY_USER = 3 };

constexpr int32_t kMaxPreviousImports = 500;

// Metres of one unit of the unit index 0 .. 9 (km, m, cm, mm, µm, nm, mile, yard, foot, inch).
extern const double kUnitMetres[10];

class OptionsDialog : public ImageDialog {
 public:
  // Sets the host's busy state to 2 while the dialog exists.
  OptionsDialog(ImportOptions* options, const SceneModel* scene);
  // Sets the busy state back to 3, the value the import runs with.
  ~OptionsDialog() override;

  bool BuildLayout() override;
  bool FillValues() override;
  bool OnCommand(int32_t id, const HostContainer& msg) override;

  void ShowOptions();          // options -> gadgets, then every enabling rule
  void ReadOptions();          // gadgets -> options
  void ReadUnitScale();        // the unit gadgets -> options and the unit scale
  void ShowFileUnit();
  void ShowDocumentUnit();
  // Lists the earlier imports from `first` and its following siblings (see the .cpp);
  // false once the list is full, which ends the whole walk.
  bool ListPreviousImports(HostNode* first);
  void ApplySelectedImport();
  void LoadPresetList();
  bool SelectPresetById(int32_t presetId);
  void FillPresetCombo();
  void ClearPreviousImports();

  // The file's unit factor; 0 or not a number (a damaged header) counts as 1 with a warning.
  double FileUnitFactor();

  ImportOptions* options;         // borrowed from the driver
  const SceneModel* scene;                 // borrowed; header and counts read
  HostPath sceneBaseName;         // the scene path without its suffix
  HostListView previousImportList;
  HostSelection* selection = nullptr;
  int32_t previousImportCount = 0;
  HostObject* previousImports[kMaxPreviousImports] = {};
  HostContainer presetList;       // PresetListEntry containers by combo index

 private:
  bool On(int32_t gadget);
  int32_t IntOf(int32_t gadget);
  void EnableWhen(std::initializer_list<int32_t> gadgets, bool enabled);
  // The enabling rules, each for the gadgets it names.
  void RuleTarget();
  void RuleUnit();
  void RuleMaterialPlacement();
  void RuleRemoveEmptyOnUpdate();
  void RuleMaterials();
  void RuleTextureFolder();
  void RuleOptimise();
  void RuleUntriangulate();
  void ApplyAllRules();
  // The entry of the preset combo's current value; null when the value names none.
  const HostContainer* ChosenPreset();
  // The preset stored under the id in the preferences; null when there is none.
  const HostContainer* StoredPreset(int32_t presetId);
  // Save, Rename and Delete only work on a chosen user preset.
  void UpdatePresetButtons();
  void RelistPresets();
  void SelectPreset(int32_t presetId, int32_t fallbackIndex);
  HostContainer* Prefs();
  void WriteCounters();

  // The commands OnCommand hands on. OK: the target, the options as the gadgets hold
  // them and the last used preset; the dialog closes with 1.
  void Confirm();
  // The highest selected row of the earlier imports; -1 without a selection.
  int32_t LastSelectedImport();
  // The target radio group changed.
  void TargetChanged();
  // The preset combo and buttons. Save, Rename and Delete (ChangeUserPreset, given the
  // button's id) change only a chosen user preset.
  void LoadChosenPreset();
  void ChangeUserPreset(int32_t command);
  void SavePreset(int32_t presetId);
  void RenamePreset(int32_t presetId);
  void DeletePreset(int32_t presetId);
  void NewPreset();
  // An option's gadget: reads what its enabling rules need into the options, then
  // applies them.
  void OptionChanged(int32_t id);

  bool warnedUnitFactor_ = false;
};
