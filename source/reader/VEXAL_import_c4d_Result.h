// Result codes of an import and the status-bar texts of its stages. Header only, so
// that every layer, the reader's included, names its codes from one place; showing a
// result, the Escape question and the progress bar are in VEXAL_import_c4d_Progress.h.
//
// Every fallible stage returns one int32 code: 0 for success, a positive code that is
// at the same time the id of its text in the plug-in's string table, or a negative
// host file error (HostFileError, in the programs' library below the host:
// floor/FileBasics.h), whose texts live under 10800-10812.
// The first non-zero code ends the import and is shown once with ShowResultMessage.
#pragma once

#include <cstdint>

// --- result codes -------------------------------------------------------------------
constexpr int32_t RESULT_OK = 0;
constexpr int32_t RESULT_CANCELED = 14001;                    // file or options dialog cancelled, or Escape confirmed
constexpr int32_t RESULT_OPTIONS_DIALOG_FAILED = 10002;       // the options dialog cannot be created
constexpr int32_t RESULT_CHOOSER_DIALOG_FAILED = 10003;       // the instance chooser cannot be created
constexpr int32_t RESULT_VEXALTAG_FAILED = 10004;             // the VexalTag cannot be created on the root
constexpr int32_t RESULT_OUT_OF_MEMORY = 10005;               // index tables, polygon data or sort lists
constexpr int32_t RESULT_VERSION_TOO_OLD = 10006;             // 2.00, 2.01, 2.05, 2.06
constexpr int32_t RESULT_VERSION_UNKNOWN = 10007;             // or the header cannot be read again when loading
constexpr int32_t RESULT_NOT_A_SCENE_FILE = 10008;            // suffix or magic
constexpr int32_t RESULT_TRAILER_UNREADABLE = 10009;          // the count trailer
constexpr int32_t RESULT_FILE_EMPTY = 10011;
constexpr int32_t RESULT_HEADER_UNREADABLE = 10012;
constexpr int32_t RESULT_NEW_DOCUMENT_FAILED = 10013;
constexpr int32_t RESULT_UVW_COUNT_MISMATCH = 10014;          // UVW records differ from polygon records
constexpr int32_t RESULT_ROOT_NULL_FAILED = 10015;
constexpr int32_t RESULT_LIGHTS_GROUP_FAILED = 10016;
constexpr int32_t RESULT_CAMERAS_GROUP_FAILED = 10017;
constexpr int32_t RESULT_POLYGON_OBJECT_FAILED = 10018;
constexpr int32_t RESULT_GROUP_NULL_FAILED = 10019;           // group, element or target Null
constexpr int32_t RESULT_LIGHT_OBJECT_FAILED = 10020;
constexpr int32_t RESULT_CAMERA_OBJECT_FAILED = 10021;
constexpr int32_t RESULT_RESOURCE_STRING_EMPTY = 10022;
constexpr int32_t RESULT_TARGET_NULL_FAILED = 10023;
constexpr int32_t RESULT_TARGET_TAG_FAILED = 10024;
constexpr int32_t RESULT_INSTANCE_GROUPS_FAILED = 10025;
constexpr int32_t RESULT_POLYGON_FILL_FAILED = 10026;
constexpr int32_t RESULT_UVW_TAG_FAILED = 10027;
constexpr int32_t RESULT_TEXTURE_TAG_FAILED = 10028;
constexpr int32_t RESULT_PHONG_FAILED = 10030;
constexpr int32_t RESULT_NEWNULLTAG_FAILED = 10031;
constexpr int32_t RESULT_GRASS_TAG_FAILED = 10032;
constexpr int32_t RESULT_NO_LAYER_ROOT = 10033;
constexpr int32_t RESULT_LAYER_FAILED = 10034;
constexpr int32_t RESULT_NO_MATERIAL = 10035;                 // a polygon set has no material
constexpr int32_t RESULT_NORMALS_FAILED = 10036;
constexpr int32_t RESULT_SORT_COUNT_MISMATCH = 10037;
constexpr int32_t RESULT_SORT_PARENTS_DIFFER = 10038;
constexpr int32_t RESULT_NO_POINT_ARRAY = 10039;
constexpr int32_t RESULT_OPTIMISE_FAILED = 10040;
constexpr int32_t RESULT_INSTANCE_BASE_MISSING = 10041;       // no base Null of an instance group
constexpr int32_t RESULT_INSTANCE_OBJECT_FAILED = 10042;
constexpr int32_t RESULT_INSTANCE_GROUPS_REBUILD_FAILED = 10043;  // after the instance chooser
constexpr int32_t RESULT_LIGHT_PARAMETERS_FAILED = 10059;

// --- texts of the host file errors --------------------------------------------------
// Negative codes are the host's file errors; ShowResultMessage shows them under these ids.
constexpr int32_t IDS_FILEERROR_OPEN = 10800;             // -1
constexpr int32_t IDS_FILEERROR_CLOSE = 10801;            // -2
constexpr int32_t IDS_FILEERROR_READ = 10802;             // -3
constexpr int32_t IDS_FILEERROR_WRITE = 10803;            // -4
constexpr int32_t IDS_FILEERROR_SEEK = 10804;             // -5
constexpr int32_t IDS_FILEERROR_INVALID = 10805;          // -6
constexpr int32_t IDS_FILEERROR_OUTOFMEMORY = 10806;      // -7
constexpr int32_t IDS_FILEERROR_USERBREAK = 10807;        // -8
constexpr int32_t IDS_FILEERROR_WRONG_VALUE = 10808;      // -100
constexpr int32_t IDS_FILEERROR_CHUNK_NUMBER = 10809;     // -102
constexpr int32_t IDS_FILEERROR_VALUE_NO_CHUNK = 10810;   // -103
constexpr int32_t IDS_FILEERROR_FILEEND = 10811;          // -104
constexpr int32_t IDS_FILEERROR_UNKNOWN_VALUE = 10812;    // -105

// --- status-bar texts of the stages -------------------------------------------------
constexpr int32_t IDS_STATUS_READ_COUNTS = 10900;       // reading the count trailer
constexpr int32_t IDS_STATUS_READ_SCENE = 10901;        // reading the sections
constexpr int32_t IDS_STATUS_REMOVE_EMPTY = 10902;      // removing empty objects
constexpr int32_t IDS_STATUS_HIERARCHY = 10903;         // building the hierarchy
constexpr int32_t IDS_STATUS_OBJECTS = 10904;           // creating objects and instances
constexpr int32_t IDS_STATUS_LIGHTS = 10905;
constexpr int32_t IDS_STATUS_CAMERAS = 10906;
constexpr int32_t IDS_STATUS_OPTIMISE = 10907;
constexpr int32_t IDS_STATUS_REFRESH = 10908;           // refreshing the views
constexpr int32_t IDS_STATUS_CLEAR_PREVIOUS = 10909;    // clearing the previous import
constexpr int32_t IDS_STATUS_SORT = 10910;

// The yes/no question asked when Escape is pressed.
constexpr int32_t IDS_CANCEL_QUESTION = 14000;
