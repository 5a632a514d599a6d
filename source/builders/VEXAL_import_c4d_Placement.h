// Where a placed element sits: position (minus the scene centre when the import
// is relative to the origin or the origin moved), heading, and the scale of its
// reference size against its placed size; and the points of an object moved into
// that frame or off the scene centre. Shared by the hierarchy, the polygon builder
// and the lights so every placement agrees.
#pragma once

#include <cstdint>

#include "host/HostData.h"

struct BuildContext;
struct SceneModel;
class HostObject;

struct ElementPlacement {
  HostVector position;
  HostVector rotation;   // heading, pitch, bank
  HostVector scale{1.0, 1.0, 1.0};
};

// A zero or non-finite size ratio falls back to 1 with a "Warning: " line, so no
// division by zero reaches an object. With mirrorAllowed and a mirrored element the
// x scale is negated. The context gives the scene, the options and the run's origin.
ElementPlacement ComputeElementPlacement(const BuildContext& context, int32_t element, bool mirrorAllowed);
// Sets position, then rotation, then scale on the object.
void ApplyElementPlacement(HostObject* object, const ElementPlacement& placement);

// Moves the object's points into the element's own frame: the base of an instance
// group is built from world-space polygons, and the element's matrix puts them back
// (a base takes the element's mirroring into its points). With one object per element
// an object that is not a base carries that matrix itself. 0, or 10039 when the object
// has no point array.
int32_t TransformToElement(const BuildContext& context, HostObject* object, int32_t element, bool isBase);
// The object's points less the scene centre. 0, or 10039 when it has no point array.
int32_t ShiftByCentre(const SceneModel& scene, HostObject* object);
