// What the builders of one import run work with: the scene, the options, the shared
// builders, and the run's state that the driver sets stage by stage. The driver owns
// one BuildContext and every object it points to; each builder keeps a pointer to that
// one context and owns none of it.
//
// The options are read-only here: what the file, the chooser and the passes decide
// while the import runs is run state and lives in this context, so the options stay
// what the user confirmed and the root's VexalTag stored.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "host/HostData.h"
#include "host/HostString.h"

// The resource texts that name what an import makes: its group Nulls and the endings
// of the names it composes.
constexpr int32_t IDS_GROUP_LIGHTS = 13000;
constexpr int32_t IDS_GROUP_CAMERAS = 13001;
constexpr int32_t IDS_GROUP_OBJECTS = 13002;
constexpr int32_t IDS_GROUP_INSTANCES = 13003;
constexpr int32_t IDS_GROUP_BASES = 13004;
constexpr int32_t IDS_TARGET_SUFFIX = 13005;
constexpr int32_t IDS_ELEMENT_LIGHT_SUFFIX = 13008;

struct SceneModel;
class Attrib;
class Memory;
struct PolygonData;
class Light;
class HostDocument;
class HostObject;

struct BuildContext {
  const SceneModel* scene = nullptr;      // the model the reader loaded
  const ImportOptions* options = nullptr; // settled by the driver before anything is built
  Attrib* attrib = nullptr;
  Memory* memory = nullptr;               // its index tables built for the options
  PolygonData* data = nullptr;
  Light* light = nullptr;                 // null: elements get no lights

  // --- the run's state ---
  HostDocument* document = nullptr;       // the target document
  HostObject* root = nullptr;             // the import's root; in update mode the earlier one
  bool buildChosenGroups = false;         // the objects and instances of chosen groups are built
  bool instancePass = false;              // on while the objects and instances are built
  bool materialPass = false;              // material level of the current hierarchy pass
  HostVector origin;                      // the scene centre, or zero
  HostVector previousOrigin;              // origin of the earlier import (update mode)
  HostVector originDelta;                 // scene centre minus previousOrigin
  bool originMoved = false;
  bool previousRelative = false;          // the earlier import was relative to the origin
  HostPath textureFolder;                 // the texture folder as the materials stage resolved it

  // Where the current pass puts the materials of a material group: the instance pass
  // always on the objects, since its objects sit outside the material Nulls.
  int32_t MaterialPlacement() const {
    return instancePass ? MATERIALS_ON_OBJECTS : options->materialPlacement;
  }
};
