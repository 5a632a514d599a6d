// Where a placed element sits: position (minus the scene centre when the import
// is relative to the origin or the origin moved), heading, and the scale of its
// reference size against its placed size. Shared by the hierarchy, the polygon
// builder and the lights so every placement agrees.
#pragma once

#include <cstdint>

#include "host/HostData.h"

struct SceneModel;
class ImportOptions;
class HostObject;

struct ElementPlacement {
  HostVector position;
  HostVector rotation;   // heading, pitch, bank
  HostVector scale{1.0, 1.0, 1.0};
};

// A zero or non-finite size ratio falls back to 1 with a "Warning: " line, so no
// division by zero reaches an object. With mirrorAllowed and a mirrored element the
// x scale is negated.
ElementPlacement ComputeElementPlacement(const SceneModel& scene, const ImportOptions& options, int32_t element,
                                         bool mirrorAllowed);
// Sets position, then rotation, then scale on the object.
void ApplyElementPlacement(HostObject* object, const ElementPlacement& placement);
