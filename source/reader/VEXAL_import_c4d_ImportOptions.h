// The options of one import, and their presets in the host's preferences.
//
// The import driver owns one ImportOptions per run; the options dialog edits it, the
// driver settles it for the file before anything is built, the builders read it (never
// write it), the root's VexalTag keeps a copy. Every stored setting has an int32 key,
// which is also the id of its gadget in the options dialog. Fields without a key are
// what the dialog and the driver derive from the keyed ones; the state of the run
// itself (document, root, passes, origins, the resolved texture folder) is in
// BuildContext.
//
// Presets are sub-containers of the preferences container of plug-in 1027288, stored
// under their preset id: 11401 name, 11402 id, 11403 visible, then every keyed option
// under its key. The preferences also keep three counters (1006, 1007, 1008) that the
// dialog's preset list reads and writes.
#pragma once

#include <cstdint>
#include <numbers>

#include "host/HostData.h"
#include "host/HostString.h"

class HostObject;

// --- preferences ----------------------------------------------------------------------
// The import command LoaderCommand (the menu entry, with a file dialog): the host keeps
// the presets in the container of its plug-in id.
constexpr int32_t LOADER_COMMAND_ID = 1027288;
constexpr int32_t PRESET_FROM_TAG = 1001;              // options of an earlier import's VexalTag
constexpr int32_t PRESET_LAST_USED = 1002;
constexpr int32_t PRESET_DIALOG_START = 1003;          // what the options dialog was opened with
constexpr int32_t PREFS_PRESET_COUNT = 1006;           // number of listed presets
constexpr int32_t PREFS_PRESET_FIRST = 1007;           // id of the first listed preset
constexpr int32_t PREFS_PRESET_LAST = 1008;            // highest preset id
constexpr int32_t PRESET_FIRST_USER = 1010;            // user presets start here
constexpr int32_t PRESET_NAME = 11401;                 // HostString
constexpr int32_t PRESET_ID = 11402;                   // int32, the preset's own id
constexpr int32_t PRESET_VISIBLE = 11403;              // bool, listed in the dialog

// --- keys of the options, in the order the presets store them --------------------------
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
constexpr int32_t OPTION_BLANK_AROUND_SEPARATOR = 12113;
constexpr int32_t OPTION_INSTANCES = 12105;
constexpr int32_t OPTION_RESERVED_MATERIAL_FLAG = 12106;
constexpr int32_t OPTION_LIGHTS = 12301;
constexpr int32_t OPTION_CAMERAS = 12302;
constexpr int32_t OPTION_SPLIT_BY_MATERIAL = 12210;
constexpr int32_t OPTION_MATERIALS = 12201;
constexpr int32_t OPTION_OBJECT_PER_ELEMENT = 12203;
constexpr int32_t OPTION_MATERIAL_PLACEMENT = 12107;
constexpr int32_t OPTION_TEXTURE_PROJECTION = 12206;
constexpr int32_t OPTION_TEXTURES = 12204;
constexpr int32_t OPTION_TEXTURE_FOLDER = 12205;
constexpr int32_t OPTION_UVWS = 12380;
constexpr int32_t OPTION_UV_SCALE = 12381;
constexpr int32_t OPTION_PHONG = 12370;
constexpr int32_t OPTION_PHONG_ANGLE = 12371;
constexpr int32_t OPTION_BREAK_PHONG = 12372;
constexpr int32_t OPTION_RESERVED_NORMALS_FLAG = 12303;
constexpr int32_t OPTION_FILE_NORMALS = 12304;
constexpr int32_t OPTION_OPTIMISE = 12501;
constexpr int32_t OPTION_OPTIMISE_POINTS = 12504;
constexpr int32_t OPTION_OPTIMISE_UNUSED_POINTS = 12503;
constexpr int32_t OPTION_OPTIMISE_TOLERANCE = 12505;
constexpr int32_t OPTION_OPTIMISE_POLYGONS = 12502;
constexpr int32_t OPTION_UNTRIANGULATE = 12510;
constexpr int32_t OPTION_UNTRIANGULATE_NGON_EDGES = 12511;
constexpr int32_t OPTION_UNTRIANGULATE_EVALUATE_ANGLE = 12512;
constexpr int32_t OPTION_UNTRIANGULATE_ANGLE = 12513;
constexpr int32_t OPTION_RESERVED_FLAG = 12602;
constexpr int32_t OPTION_UNDO = 12601;
constexpr int32_t OPTION_REMOVE_EMPTY_ON_UPDATE = 12606;
constexpr int32_t OPTION_SORT = 12603;
constexpr int32_t OPTION_SORT_EVERY_OBJECT = 12604;
constexpr int32_t OPTION_RELATIVE_TO_ORIGIN = 12605;

// Version of these options.
constexpr int32_t OPTIONS_FORMAT_VERSION = 262;

// Where the materials of a material group go (materialPlacement).
constexpr int32_t MATERIALS_ON_GROUP = 0;     // on the material's group Null
constexpr int32_t MATERIALS_ON_OBJECTS = 1;   // on every polygon object

// The texture folder where none is chosen: "tex" beside the project, which the
// materials stage also falls back on.
constexpr const char* kDefaultTextureFolder = "tex";

// Target modes.
constexpr int32_t kTargetNewDocument = 0;
constexpr int32_t kTargetCurrentDocument = 1;
constexpr int32_t kTargetUpdate = 2;

// Units of unitIndex: 0 km, 1 m, 2 cm, 3 mm, 4 µm, 5 nm, 6 mile, 7 yard, 8 foot, 9 inch.
constexpr int32_t UNIT_CM = 2;

// What the options dialog takes as a typed scale and a UV scale.
constexpr double kScaleLeast = 0.0001;
constexpr double kScaleMost = 1000.0;
constexpr double kUvScaleLeast = 0.001;
constexpr double kUvScaleMost = 10000.0;

// Scales are never smaller than this (1e-6 as a single-precision value).
constexpr double kMinImportScale = 9.999999974752427e-7;

// Angles in radians.
constexpr double kDefaultPhongAngle = std::numbers::pi / 6.0;         // 30 degrees
constexpr double kDefaultUntriangulateAngle = 0.0017453292519943296;  // 0.1 degree

// The file's unit factor as the scales use it: 1 for a factor of 0, infinite or NaN.
double UsableFileUnitFactor(double fileUnitFactor);

class ImportOptions {
 public:
  // Keyed options take their defaults (SetDefaultOptions), the run state its start values.
  ImportOptions();
  ~ImportOptions() = default;

  // Gives every keyed option its default, and lengthScale and unitScale 1.0; the
  // scene file, the target, the earlier import and the preset counters are left alone.
  void SetDefaultOptions();
  // Stores the keyed options as preset `presetId`. A visible preset with an id above
  // the highest listed one is counted in 1006..1008. False only when the host keeps
  // no preferences even after creating them.
  bool SaveOptionsPreset(int32_t presetId, bool visible, const HostString& name);
  // Reads the keyed options of preset `presetId`, each missing key taking its default;
  // unitScale returns to 1.0, lengthScale is kept. No preferences: false, nothing
  // changes. No such preset: the defaults, and false.
  bool LoadOptionsPreset(int32_t presetId);
  // The scales an import runs with, worked out once by the driver after the options
  // dialog: the unit's scale replaces the typed one when useUnit is on, scale and
  // uvScale are at least kMinImportScale, lengthScale = fileUnitFactor × scale and
  // materialSizeFactor = lengthScale / scale. fileUnitFactor: UsableFileUnitFactor.
  void ApplyImportScales(double fileUnitFactor);

  HostPath sceneFile;
  int32_t formatVersion = OPTIONS_FORMAT_VERSION;
  int32_t targetMode = kTargetCurrentDocument;
  HostObject* updateRoot = nullptr;    // update mode: the earlier import the dialog chose
  int32_t presetCount = 0;             // copies of the preferences counters 1006..1008
  int32_t presetFirst = 0;
  int32_t presetLast = 0;
  // Keyed options; their defaults are listed in ForEachKeyedOption below.
  double scale{};                      // length factor the reader applies to every length
  double lengthScale = 1.0;            // file unit factor × scale, for materials and lights
  double materialSizeFactor = 1.0;     // lengthScale / scale: the materials' texture sizes
  double unitScale = 1.0;              // derived by the options dialog from the unit options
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
  bool blankAroundSeparator{};         // one blank on each side of the separator
  bool instances{};
  bool lights{};
  bool cameras{};
  bool splitByMaterial{};              // the dialog's material switch: objects split by material
  bool materials{};                    // create materials
  bool objectPerElement{};             // worked out by the driver: splitByMaterial off, so one object
                                       // holds every material of its element
  int32_t materialPlacement{};         // MATERIALS_ON_GROUP or MATERIALS_ON_OBJECTS
  int32_t textureProjection{};
  bool textures{};
  HostPath textureFolder;              // as set; the materials stage resolves it into BuildContext
  bool useUvws{};                      // UVW tags; off when the file has no UVW records
  double uvScale{};
  bool phong{};
  double phongAngle{};
  bool breakPhong{};                   // run command 255 after the phong tag
  bool fileNormals{};                  // normals step of the optimise pass
  bool optimise{};                     // host command 227 ...
  bool optimisePoints{};               // ... and its options
  bool optimiseUnusedPoints{};
  double optimiseTolerance{};
  bool optimisePolygons{};
  bool untriangulate{};                // host command 222 ...
  bool untriangulateNgonEdges{};       // ... and its options
  bool untriangulateEvaluateAngle{};
  double untriangulateAngle{};
  bool undo{};
  bool removeEmptyOnUpdate{};          // update mode: remove polygon objects left empty
  bool sort{};
  bool sortEveryObject{};              // the sorter's flag
  // Carried by the presets (and so by stored preferences) without meaning: no stage
  // reads them.
  bool reservedMaterialFlag{};
  bool reservedNormalsFlag{};
  bool reservedFlag{};
  bool relativeToOrigin{};
};

// Calls visit(key, field, default) for every keyed option, in stored order. The field
// is a bool, int32_t, double, HostString (default: const char*) or HostPath (default:
// const char*). Works on const options for reading.
template <class Options, class Visit>
void ForEachKeyedOption(Options& o, Visit&& visit) {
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
  visit(OPTION_BLANK_AROUND_SEPARATOR, o.blankAroundSeparator, true);
  visit(OPTION_INSTANCES, o.instances, true);
  visit(OPTION_RESERVED_MATERIAL_FLAG, o.reservedMaterialFlag, false);
  visit(OPTION_LIGHTS, o.lights, true);
  visit(OPTION_CAMERAS, o.cameras, true);
  visit(OPTION_SPLIT_BY_MATERIAL, o.splitByMaterial, true);
  visit(OPTION_MATERIALS, o.materials, true);
  visit(OPTION_OBJECT_PER_ELEMENT, o.objectPerElement, false);
  visit(OPTION_MATERIAL_PLACEMENT, o.materialPlacement, 0);
  visit(OPTION_TEXTURE_PROJECTION, o.textureProjection, 6);
  visit(OPTION_TEXTURES, o.textures, true);
  visit(OPTION_TEXTURE_FOLDER, o.textureFolder, kDefaultTextureFolder);
  visit(OPTION_UVWS, o.useUvws, true);
  visit(OPTION_UV_SCALE, o.uvScale, 1.0);
  visit(OPTION_PHONG, o.phong, true);
  visit(OPTION_PHONG_ANGLE, o.phongAngle, kDefaultPhongAngle);
  visit(OPTION_BREAK_PHONG, o.breakPhong, true);
  visit(OPTION_RESERVED_NORMALS_FLAG, o.reservedNormalsFlag, true);
  visit(OPTION_FILE_NORMALS, o.fileNormals, true);
  visit(OPTION_OPTIMISE, o.optimise, true);
  visit(OPTION_OPTIMISE_POINTS, o.optimisePoints, true);
  visit(OPTION_OPTIMISE_UNUSED_POINTS, o.optimiseUnusedPoints, true);
  visit(OPTION_OPTIMISE_TOLERANCE, o.optimiseTolerance, 0.01);
  visit(OPTION_OPTIMISE_POLYGONS, o.optimisePolygons, true);
  visit(OPTION_UNTRIANGULATE, o.untriangulate, true);
  visit(OPTION_UNTRIANGULATE_NGON_EDGES, o.untriangulateNgonEdges, true);
  visit(OPTION_UNTRIANGULATE_EVALUATE_ANGLE, o.untriangulateEvaluateAngle, false);
  visit(OPTION_UNTRIANGULATE_ANGLE, o.untriangulateAngle, kDefaultUntriangulateAngle);
  visit(OPTION_RESERVED_FLAG, o.reservedFlag, true);
  visit(OPTION_UNDO, o.undo, true);
  visit(OPTION_REMOVE_EMPTY_ON_UPDATE, o.removeEmptyOnUpdate, false);
  visit(OPTION_SORT, o.sort, true);
  visit(OPTION_SORT_EVERY_OBJECT, o.sortEveryObject, true);
  visit(OPTION_RELATIVE_TO_ORIGIN, o.relativeToOrigin, false);
}
