#include "VEXAL_import_c4d_Placement.h"

#include <cmath>

#include "VEXAL_import_c4d_Loader.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

// reference / placed, or 1 when that is no usable number.
double SizeRatio(double reference, double placed, const ElementRecord& e, const char* axis) {
  double ratio = placed != 0.0 ? reference / placed : 0.0;
  if (placed != 0.0 && std::isfinite(ratio) && ratio != 0.0) return ratio;
  ConsolePrintString(StringFromText("Warning: element ") + e.elementId + StringFromText(" has no usable ") +
                     StringFromText(axis) + StringFromText(" size, scale 1 used"));
  return 1.0;
}

}  // namespace

ElementPlacement ComputeElementPlacement(const SceneModel& scene, const ImportOptions& options, int32_t element,
                                         bool mirrorAllowed) {
  const ElementRecord& e = scene.elements[element];
  ElementPlacement p;
  p.position = HostVector{e.x, e.y, e.z};
  if (options.originMoved || options.relativeToOrigin) {
    p.position.x -= scene.centre.x;
    p.position.y -= scene.centre.y;
    p.position.z -= scene.centre.z;
  }
  p.rotation = HostVector{e.angle, 0.0, 0.0};
  p.scale = HostVector{SizeRatio(e.refSizeX, e.placedSizeX, e, "x"), SizeRatio(e.refSizeZ, e.placedSizeZ, e, "z"),
                       SizeRatio(e.refSizeY, e.placedSizeY, e, "y")};
  if (mirrorAllowed && e.mirrored) p.scale.x = -p.scale.x;
  return p;
}

void ApplyElementPlacement(HostObject* object, const ElementPlacement& placement) {
  HostObjectSetPosition(object, placement.position);
  HostObjectSetRotation(object, placement.rotation);
  HostObjectSetScale(object, placement.scale);
}
