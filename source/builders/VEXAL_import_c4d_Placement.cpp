/*
 * Turns an element's record into a position, rotation and scale, and moves object points to match.
 * TransformToElement applies the inverse of that placement to world-space points, so the element's
 * matrix brings them back to where they were, apart from a base's mirroring. ShiftByCentre just
 * subtracts the scene centre. Both overwrite the points in place, so a second call would move them
 * again.
 */
#include "VEXAL_import_c4d_Placement.h"

#include <cmath>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

// reference / placed, or 1 when that is no usable number.
double SizeRatio(double reference, double placed, const ElementRecord& e, const char* axis) {
  double ratio = placed != 0.0 ? reference / placed : 0.0;
  // A reference of 2 placed at 4 gives 0.5. A zero ratio is refused as well, because
  // TransformToElement divides by the result.
  if (placed != 0.0 && std::isfinite(ratio) && ratio != 0.0) return ratio;
  ConsolePrintString(StringFromText("Warning: element ") + e.elementId + StringFromText(" has no usable ") +
                     StringFromText(axis) + StringFromText(" size, scale 1 used"));
  return 1.0;
}

}  // namespace

ElementPlacement ComputeElementPlacement(const BuildContext& context, int32_t element, bool mirrorAllowed) {
  const SceneModel& scene = *context.scene;
  const ElementRecord& e = scene.elements[element];
  ElementPlacement p;
  p.position = HostVector{e.x, e.y, e.z};
  if (context.originMoved || context.options->relativeToOrigin) {
    p.position.x -= scene.centre.x;
    p.position.y -= scene.centre.y;
    p.position.z -= scene.centre.z;
  }
  p.rotation = HostVector{e.angle, 0.0, 0.0};
  // The record's z size goes to the y scale and its y size to the z scale, while the position is
  // taken without a swap.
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

int32_t TransformToElement(const BuildContext& context, HostObject* object, int32_t element, bool isBase) {
  HostVector* points = HostPolygonObjectGetPoints(object);
  if (!points) return RESULT_NO_POINT_ARRAY;
  if (element >= 0) {
    const ElementRecord& e = context.scene->elements[element];
    // The scale falls back to 1 for unusable sizes, so the divisions below are safe.
    const ElementPlacement placement = ComputeElementPlacement(context, element, false);
    const double ca = std::cos(e.angle), sa = std::sin(e.angle);
    const HostVector& scale = placement.scale;
    const bool mirror = isBase && e.mirrored;
    const int32_t n = HostObjectGetTagDataCount(object, HOST_TAG_POINT);
    for (int32_t k = 0; k < n; ++k) {
      HostVector& p = points[k];
      // Uses the record's own position, not placement.position: the points still include the scene
      // centre. The rotation is undone before the scale. With angle 0, element x 10 and scale 2, a
      // point at x 14 becomes 2, and 2 * 2 + 10 gives 14 again.
      const double dx = p.x - e.x, dy = p.y - e.y, dz = p.z - e.z;
      double x = (dx * ca + dz * sa) / scale.x;
      // The placement was computed without mirroring, so this is the single sign change; a negated
      // scale.x would cancel it.
      if (mirror) x = -x;
      p = HostVector{x, dy / scale.y, (-dx * sa + dz * ca) / scale.z};
    }
    // Without element Nulls the object carries the element's matrix itself.
    if (context.options->objectPerElement && !isBase) ApplyElementPlacement(object, placement);
  }
  HostNodeMessage(object, HOST_MSG_UPDATE, nullptr);
  return RESULT_OK;
}

int32_t ShiftByCentre(const SceneModel& scene, HostObject* object) {
  HostVector* points = HostPolygonObjectGetPoints(object);
  if (!points) return RESULT_NO_POINT_ARRAY;
  const HostVector& c = scene.centre;
  const int32_t n = HostObjectGetTagDataCount(object, HOST_TAG_POINT);
  for (int32_t k = 0; k < n; ++k) points[k] = HostVector{points[k].x - c.x, points[k].y - c.y, points[k].z - c.z};
  HostNodeMessage(object, HOST_MSG_UPDATE, nullptr);
  return RESULT_OK;
}
