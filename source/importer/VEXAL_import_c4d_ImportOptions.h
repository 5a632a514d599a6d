// The settings of one import, and their presets in the host's preferences.
//
// The import driver owns one ImportOptions per run; the options dialog edits it, the
// builders read it, the root's VexalTag keeps a copy. Every stored setting has an int32
// key, which is also the id of its gadget in the options dialog. Fields without a key
// are run state that the driver fills in.
//
// Presets are sub-containers of the preferences container of plug-in 1027288, stored
// under their preset id: 11401 name, 11402 id, 11403 visible, then every keyed setting
// under its key. The preferences also keep three counters (1006, 1007, 1008) that the
// dialog's preset list reads and writes.
#pragma once

#include <cstdint>
#include <numbers>

#include "host/HostData.h"
#include "host/HostString.h"

class HostObject;

// --- preferences ----------------------------------------------------------------------
constexpr int32_t OPTIONS_PREFS_ID = 1027288;          // plug-in id the host keeps the presets under
constexpr int32_t PRESET_FROM_TAG = 1001;              // settings of an earlier import's VexalTag
constexpr int32_t PRESET_LAST_USED = 1002;
constexpr int32_t PRESET_DIALOG_START = 1003;          // what the options dialog was opened with
constexpr int32_t PREFS_PRESET_COUNT = 1006;           // number of listed presets
constexpr int32_t PREFS_PRESET_FIRST = 1007;           // id of the first listed preset
constexpr int32_t PREFS_PRESET_LAST = 1008;            // highest preset id
constexpr int32_t PRESET_FIRST_USER = 1010;            // user presets start here
constexpr int32_t PRESET_NAME = 11401;                 // HostString
constexpr int32_t PRESET_ID = 11402;                   // int32, the preset's own id
constexpr int32_t PRESET_VISIBLE = 11403;              // bool, listed in the dialog

// --- keys of the settings, in the order the presets store them -------------------------
constexpr int32_t OPTION_SCALE = 12405;
constexpr int32_t OPTION_USE_UNIT = 12407;
constexpr int32_t OPTION_UNIT_VALUE = 12408;
constexpr int32_t OPTION_UNIT_INDEX = 12409;
constexpr int32_t OPTION_MATERIAL_NULLS = 12104;
constexpr int32_t OPTION_STORY_LEVEL = 12101;
constexpr int32_t OPTION_CLASS_LEVEL = 12102;
constexpr int32_t OPTION_LAYER_LEVEL = 12103;
constexpr int32_t OPTION_ELEMENT_LEVEL = 12110;
constexpr int32_t OPTION_SEPARATOR = 12112;
constexpr int32_t OPTION_SETTING12113 = 12113;
constexpr int32_t OPTION_INSTANCES = 12105;
constexpr int32_t OPTION_SETTING12106 = 12106;
constexpr int32_t OPTION_LIGHTS = 12301;
constexpr int32_t OPTION_CAMERAS = 12302;
constexpr int32_t OPTION_SETTING12210 = 12210;
constexpr int32_t OPTION_MATERIALS = 12201;
constexpr int32_t OPTION_SETTING12203 = 12203;
constexpr int32_t OPTION_SETTING12107 = 12107;
constexpr int32_t OPTION_TEXTURE_PROJECTION = 12206;
constexpr int32_t OPTION_TEXTURES = 12204;
constexpr int32_t OPTION_TEXTURE_FOLDER = 12205;
constexpr int32_t OPTION_SETTING12380 = 12380;
constexpr int32_t OPTION_UV_SCALE = 12381;
constexpr int32_t OPTION_PHONG = 12370;
constexpr int32_t OPTION_PHONG_ANGLE = 12371;
constexpr int32_t OPTION_SETTING12372 = 12372;
constexpr int32_t OPTION_SETTING12303 = 12303;
constexpr int32_t OPTION_SETTING12304 = 12304;
constexpr int32_t OPTION_OPTIMISE = 12501;
constexpr int32_t OPTION_SETTING12504 = 12504;
constexpr int32_t OPTION_SETTING12503 = 12503;
constexpr int32_t OPTION_OPTIMISE_TOLERANCE = 12505;
constexpr int32_t OPTION_SETTING12502 = 12502;
constexpr int32_t OPTION_SETTING12510 = 12510;
constexpr int32_t OPTION_SETTING12511 = 12511;
constexpr int32_t OPTION_SETTING12512 = 12512;
constexpr int32_t OPTION_SETTING12513 = 12513;
constexpr int32_t OPTION_SETTING12602 = 12602;
constexpr int32_t OPTION_UNDO = 12601;
constexpr int32_t OPTION_SETTING12606 = 12606;
constexpr int32_t OPTION_SORT = 12603;
constexpr int32_t OPTION_SETTING12604 = 12604;
constexpr int32_t OPTION_RELATIVE_TO_ORIGIN = 12605;

// Version of these settings.
constexpr int32_t OPTIONS_FORMAT_VERSION = 262;

// Target modes.
constexpr int32_t TARGET_NEW_DOCUMENT = 0;
constexpr int32_t TARGET_CURRENT_DOCUMENT = 1;
constexpr int32_t TARGET_UPDATE = 2;

// Units of unitIndex: 0 km, 1 m, 2 cm, 3 mm, 4 µm, 5 nm, 6 mile, 7 yard, 8 foot, 9 inch.
constexpr int32_t UNIT_CM = 2;

// Scales are never smaller than this (1e-6 as a single-precision value).
constexpr double MIN_IMPORT_SCALE = 9.999999974752427e-7;

// Angles in radians.
constexpr double DEFAULT_PHONG_ANGLE = std::numbers::pi / 6.0;    // 30 degrees
constexpr double DEFAULT_SETTING12513 = 0.0017453292519943296;   // 0.1 degree

class ImportOptions {
 public:
  // Keyed settings take their defaults (SetDefaultOptions), the run state its start values.
  ImportOptions();
  ~ImportOptions() = default;

  // Gives every keyed setting its default, and lengthScale and unitScale 1.0; the run
  // state (document, root, passes, counters, origins) is left alone.
  void SetDefaultOptions();
  // Stores the keyed settings as preset `presetId`. A visible preset with an id above
  // the highest listed one is counted in 1006..1008. False only when the host keeps
  // no preferences even after creating them.
  bool SaveOptionsPreset(int32_t presetId, bool visible, const HostString& name);
  // Reads the keyed settings of preset `presetId`, each missing key taking its default;
  // unitScale returns to 1.0, lengthScale is kept. No preferences: false, nothing
  // changes. No such preset: the defaults, and false.
  bool LoadOptionsPreset(int32_t presetId);
  // The scales an import runs with, once the dialog is confirmed: the unit's scale
  // replaces the typed one when useUnit is on, scale and uvScale are at least
  // MIN_IMPORT_SCALE, and lengthScale = fileUnitFactor × scale.
  void ApplyImportScales(double fileUnitFactor);

  HostDocument* targetDocument = nullptr;
  HostPath sceneFile;
  int32_t formatVersion = OPTIONS_FORMAT_VERSION;
  int32_t targetMode = TARGET_CURRENT_DOCUMENT;
  HostObject* rootObject = nullptr;    // in update mode the earlier import's root
  bool instancePass = false;           // true while the driver creates objects and instances
  bool materialPass = false;           // material level of the current hierarchy pass
  bool hierarchyFlag1 = true;          // run flags of the hierarchy builder
  bool hierarchyFlag2 = false;
  bool hierarchyFlag3 = false;
  bool hierarchyFlag4 = true;
  int32_t presetCount = 0;             // copies of the preferences counters 1006..1008
  int32_t presetFirst = 0;
  int32_t presetLast = 0;
  // Keyed settings; their defaults are listed in ForEachKeyedSetting below.
  double scale{};                      // length factor the reader applies to every length
  double lengthScale = 1.0;            // file unit factor × scale, for materials and lights
  double unitScale = 1.0;              // derived by the options dialog from the unit settings
  bool useUnit{};
  double unitValue{};
  int32_t unitIndex{};
  bool materialNulls{};
  bool storyLevel{};
  bool classLevel{};
  bool layerLevel{};
  bool elementLevel{};                 // files 2.50 and later only
  HostString joiner;                   // separator as the hierarchy joins names with it
  HostString separator;
  bool setting12113{};                 // one blank on each side of the separator
  bool instances{};
  bool setting12106{};                 // cleared by the driver after the materials stage
  bool lights{};
  bool cameras{};
  bool setting12210{};                 // the dialog's material switch
  bool materials{};
  bool setting12203{};                 // recomputed by the driver
  int32_t setting12107{};              // material grouping variant
  int32_t textureProjection{};
  bool textures{};
  HostPath textureFolder;
  bool setting12380{};                 // UVW switch
  double uvScale{};
  bool phong{};
  double phongAngle{};
  bool setting12372{};                 // run command 255 after the phong tag
  bool setting12303{};                 // normals switch
  bool setting12304{};                 // normals step of the optimise pass
  bool optimise{};                     // host command 227
  bool setting12504{};
  bool setting12503{};
  double optimiseTolerance{};
  bool setting12502{};
  bool setting12510{};                 // host command 222
  bool setting12511{};
  bool setting12512{};
  double setting12513{};
  bool setting12602{};
  bool undo{};
  bool setting12606{};                 // update mode: remove polygon objects left empty
  bool sort{};
  bool setting12604{};                 // the sorter's flag
  bool relativeToOrigin{};
  HostVector origin;                   // the scene centre, or zero
  HostVector previousOrigin;           // origin of the earlier import (update mode)
  HostVector originDelta;              // scene centre minus previousOrigin
  bool originMoved = false;
  bool previousRelative = false;       // the earlier import was relative to the origin
};

// Calls visit(key, field, default) for every keyed setting, in stored order. The field
// is a bool, int32_t, double, HostString (default: const char*) or HostPath (default:
// const char*). Works on const options for reading.
template <class Options, class Visit>
void ForEachKeyedSetting(Options& o, Visit&& visit) {
  visit(OPTION_SCALE, o.scale, 1.0);
  visit(OPTION_USE_UNIT, o.useUnit, false);
  visit(OPTION_UNIT_VALUE, o.unitValue, 1.0);
  visit(OPTION_UNIT_INDEX, o.unitIndex, UNIT_CM);
  visit(OPTION_MATERIAL_NULLS, o.materialNulls, true);
  visit(OPTION_STORY_LEVEL, o.storyLevel, false);
  visit(OPTION_CLASS_LEVEL, o.classLevel, false);
  visit(OPTION_LAYER_LEVEL, o.layerLevel, true);
  visit(OPTION_ELEMENT_LEVEL, o.elementLevel, false);
  visit(OPTION_SEPARATOR, o.separator, "::");
  visit(OPTION_SETTING12113, o.setting12113, true);
  visit(OPTION_INSTANCES, o.instances, true);
  visit(OPTION_SETTING12106, o.setting12106, false);
  visit(OPTION_LIGHTS, o.lights, true);
  visit(OPTION_CAMERAS, o.cameras, true);
  visit(OPTION_SETTING12210, o.setting12210, true);
  visit(OPTION_MATERIALS, o.materials, true);
  visit(OPTION_SETTING12203, o.setting12203, false);
  visit(OPTION_SETTING12107, o.setting12107, 0);
  visit(OPTION_TEXTURE_PROJECTION, o.textureProjection, 6);
  visit(OPTION_TEXTURES, o.textures, true);
  visit(OPTION_TEXTURE_FOLDER, o.textureFolder, "tex");
  visit(OPTION_SETTING12380, o.setting12380, true);
  visit(OPTION_UV_SCALE, o.uvScale, 1.0);
  visit(OPTION_PHONG, o.phong, true);
  visit(OPTION_PHONG_ANGLE, o.phongAngle, DEFAULT_PHONG_ANGLE);
  visit(OPTION_SETTING12372, o.setting12372, true);
  visit(OPTION_SETTING12303, o.setting12303, true);
  visit(OPTION_SETTING12304, o.setting12304, true);
  visit(OPTION_OPTIMISE, o.optimise, true);
  visit(OPTION_SETTING12504, o.setting12504, true);
  visit(OPTION_SETTING12503, o.setting12503, true);
  visit(OPTION_OPTIMISE_TOLERANCE, o.optimiseTolerance, 0.01);
  visit(OPTION_SETTING12502, o.setting12502, true);
  visit(OPTION_SETTING12510, o.setting12510, true);
  visit(OPTION_SETTING12511, o.setting12511, true);
  visit(OPTION_SETTING12512, o.setting12512, false);
  visit(OPTION_SETTING12513, o.setting12513, DEFAULT_SETTING12513);
  visit(OPTION_SETTING12602, o.setting12602, true);
  visit(OPTION_UNDO, o.undo, true);
  visit(OPTION_SETTING12606, o.setting12606, false);
  visit(OPTION_SORT, o.sort, true);
  visit(OPTION_SETTING12604, o.setting12604, true);
  visit(OPTION_RELATIVE_TO_ORIGIN, o.relativeToOrigin, false);
}
