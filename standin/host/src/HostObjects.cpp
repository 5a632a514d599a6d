// Objects: placement, visibility, the geometry of polygon objects and the phong tag.
#include <new>
#include <vector>

#include "host/HostObjects.h"

namespace {

// Gives access to scene objects through free functions: geometry size and element arrays, a walk
// over an object tree, placement, display modes and the phong tag. Geometry calls take a general
// object and cast it at run time, so null or an object without polygons ends in false, null or
// zero. Set the counts before fetching the arrays, because the returned pointers lead straight
// into the object's own vectors.
HostPolygonObject* AsPolygonObject(HostObject* object) { return dynamic_cast<HostPolygonObject*>(object); }

}  // namespace

// Both counts are checked before either array changes. Elements below the new count keep their
// values, and added ones are value-initialized.
bool HostPolygonObjectSetCounts(HostObject* object, int32_t pointCount, int32_t polygonCount) {
  HostPolygonObject* poly = AsPolygonObject(object);
  if (!poly || pointCount < 0 || polygonCount < 0 || pointCount > HOST_MAX_ELEMENTS || polygonCount > HOST_MAX_ELEMENTS)
    return false;
  try {
    poly->points.resize(static_cast<size_t>(pointCount));
    poly->polygons.resize(static_cast<size_t>(polygonCount));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A nonzero ngonCount is refused before the object is touched.
bool HostPolygonObjectResize(HostObject* object, int32_t pointCount, int32_t polygonCount, int32_t ngonCount) {
  return ngonCount == 0 && HostPolygonObjectSetCounts(object, pointCount, polygonCount);
}

// The pointer is valid only until the point count next changes, because resizing may move the
// vector's storage.
HostVector* HostPolygonObjectGetPoints(HostObject* object) {
  HostPolygonObject* poly = AsPolygonObject(object);
  return poly && !poly->points.empty() ? poly->points.data() : nullptr;
}

HostCPolygon* HostPolygonObjectGetPolygons(HostObject* object) {
  HostPolygonObject* poly = AsPolygonObject(object);
  return poly && !poly->polygons.empty() ? poly->polygons.data() : nullptr;
}

// Visits `first`, its later siblings and their descendants, parents before children. A node that
// is no object is skipped along with its children. The explicit stack keeps deep trees off the
// call stack.
void HostForEachObject(const HostNode* first, const std::function<void(const HostObject&)>& visit) {
  // The next sibling to visit at each level below the one being visited.
  std::vector<const HostNode*> next{first};
  while (!next.empty()) {
    const HostNode* n = next.back();
    if (!n) {
      next.pop_back();
      continue;
    }
    // Must precede the push below, after which back() belongs to the child level.
    next.back() = n->next;
    if (const auto* o = dynamic_cast<const HostObject*>(n)) {
      visit(*o);
      if (o->firstChild) next.push_back(o->firstChild);
    }
  }
}

int32_t HostObjectGetTagDataCount(const HostObject* object, int32_t type) {
  auto* poly = dynamic_cast<const HostPolygonObject*>(object);
  switch (type) {
    case HOST_TAG_POINT: return poly ? static_cast<int32_t>(poly->points.size()) : 0;
    case HOST_TAG_POLYGON: return poly ? static_cast<int32_t>(poly->polygons.size()) : 0;
    case HOST_TAG_UVW: {
      auto* uvw = dynamic_cast<const HostUvwTag*>(HostObjectGetTag(object, HOST_TAG_UVW, 0));
      return uvw ? static_cast<int32_t>(uvw->entries.size()) : 0;
    }
    case HOST_TAG_NORMAL: {
      auto* normals = dynamic_cast<const HostNormalTag*>(HostObjectGetTag(object, HOST_TAG_NORMAL, 0));
      return normals ? static_cast<int32_t>(normals->entries.size()) : 0;
    }
    default: return 0;
  }
}

HostVector HostObjectGetPosition(const HostObject* object) { return object ? object->position : HostVector{}; }
void HostObjectSetPosition(HostObject* object, const HostVector& v) {
  if (object) object->position = v;
}
HostVector HostObjectGetRotation(const HostObject* object) { return object ? object->rotation : HostVector{}; }
void HostObjectSetRotation(HostObject* object, const HostVector& v) {
  if (object) object->rotation = v;
}
HostVector HostObjectGetScale(const HostObject* object) { return object ? object->scale : HostVector{1.0, 1.0, 1.0}; }
void HostObjectSetScale(HostObject* object, const HostVector& v) {
  if (object) object->scale = v;
}

// Only 1 selects the render mode; every other value reads the editor mode.
int32_t HostObjectGetMode(const HostObject* object, int32_t which) {
  if (!object) return HOST_MODE_UNDEF;
  return which == 1 ? object->renderMode : object->editorMode;
}
void HostObjectSetEditorMode(HostObject* object, int32_t mode) {
  if (object) object->editorMode = mode;
}
void HostObjectSetRenderMode(HostObject* object, int32_t mode) {
  if (object) object->renderMode = mode;
}

bool HostObjectSetPhong(HostObject* object, bool on, bool angleLimit, double angle) {
  if (!object) return false;
  if (!on) {
    // Repeats until no phong tag is left, so duplicates go too.
    while (HostObjectRemoveTag(object, HOST_TAG_PHONG, 0)) {
    }
    return true;
  }
  // An existing tag is reused, so repeated calls update the settings instead of stacking tags.
  HostTag* tag = HostObjectGetTag(object, HOST_TAG_PHONG, 0);
  if (!tag) tag = HostObjectMakeTag(object, HOST_TAG_PHONG, nullptr);
  if (!tag) return false;
  HostContainerSetBool(&tag->data, 1000, angleLimit);
  HostContainerSetFloat(&tag->data, 1001, angle);
  return true;
}
