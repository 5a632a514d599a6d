#include "VEXAL_import_c4d_Polygon.h"

#include <cassert>
#include <cmath>
#include <new>
#include <span>

#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_Memory.h"
#include "VEXAL_import_c4d_Placement.h"
#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

constexpr int32_t kProgressStep = 200;

bool HasTag(const HostNode* node, int32_t type) {
  return HostObjectGetTag(static_cast<const HostObject*>(node), type, 0) != nullptr;
}

bool IsEmptyPolygonObject(const HostObject* object) {
  return HostObjectGetTagDataCount(object, HOST_TAG_POINT) == 0 &&
         HostObjectGetTagDataCount(object, HOST_TAG_POLYGON) == 0;
}

// Update mode: a place below an UpdateTag is protected, unless the parent was made by
// this import or the walk reaches an import root (VexalTag) or a Null this import made
// below the UpdateTag first.
bool PlaceIsProtected(HostObject* parent) {
  if (!parent || HasTag(parent, NEWNULL_TAG_ID)) return false;
  for (HostNode* node = parent; node; node = HostNodeGetParent(node)) {
    if (HasTag(node, VEXAL_TAG_ID)) return false;
    if (HasTag(node, UPDATE_TAG_ID)) return !HasTag(node, NEWNULL_TAG_ID);
  }
  return false;
}

// Owns a polygon object until the document takes it.
struct PendingObject {
  HostObject* object = nullptr;
  bool owned = false;
  ~PendingObject() {
    if (owned) HostNodeFree(object);
  }
};

// n zero-filled entries into *array (none for n <= 0); false, reported, when refused.
template <class T>
bool AllocBuffer(T** array, int32_t* capacity, int32_t n) {
  if (n <= 0) return true;
  *array = static_cast<T*>(KernelAlloc(static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T))));
  if (!*array) {
    NoteAllocationError(0, __FILE__, __LINE__);
    return false;
  }
  *capacity = n;
  return true;
}

}  // namespace

// --- buffers ---------------------------------------------------------------------------

PolygonBuffers::~PolygonBuffers() { Free(); }

int32_t PolygonBuffers::Resize(int32_t points, int32_t polygons) {
  Free();
  if (!AllocBuffer(&pointMap, &pointCapacity, points) || !AllocBuffer(&work, &polygonCapacity, polygons))
    return RESULT_OUT_OF_MEMORY;
  return RESULT_OK;
}

void PolygonBuffers::Free() {
  KernelFree(pointMap);
  KernelFree(work);
  pointMap = nullptr;
  work = nullptr;
  pointCount = polygonCount = 0;
  pointCapacity = polygonCapacity = 0;
}

// --- builder -----------------------------------------------------------------------------

Polygon::Polygon(const BuildContext* context)
    : context_(*context),
      scene_(context->scene),
      options_(context->options),
      attrib_(context->attrib),
      memory_(context->memory),
      data_(context->data),
      normals_(std::make_unique<Normals>(context)),
      buffers_(std::make_unique<PolygonBuffers>()) {}

Polygon::~Polygon() = default;

int32_t Polygon::BuildPolygonObject(HostString name, HostString layerName, HostObject* parent, int32_t cornerCount,
                                    int32_t polygonCount, int32_t material, int32_t element, bool isBase,
                                    BuiltObject* built) {
  if (built) *built = BuiltObject{};
  if (int32_t r = buffers_->Resize(cornerCount, polygonCount)) return r;
  if (int32_t r = CollectPolygons(material)) return r;

  HostObject* object = nullptr;
  if (buffers_->pointCount > 0 && buffers_->polygonCount > 0) {
    ConsolePrint("%s", kConsoleObjectRule);
    if (material != -1) ConsolePrintString(StringFromText("Material name:  ") + scene_->shaders[material].name);
    ConsolePrintString(StringFromText("Polygon Name:   ") + name);

    PendingObject pending;
    if (options_->targetMode == kTargetUpdate) {
      HostObject* existing = FindExistingPolygonObject(parent, name);
      if ((existing && HasTag(existing, UPDATE_TAG_ID)) || PlaceIsProtected(parent)) {
        if (built) built->kept = true;
        return RESULT_OK;
      }
      pending.object = existing;
    }
    const bool reused = pending.object != nullptr;
    if (!reused) {
      pending.object = HostPolygonObjectAlloc(buffers_->pointCount, buffers_->polygonCount);
      if (!pending.object) return RESULT_POLYGON_OBJECT_FAILED;
      pending.owned = true;
      if (!HostObjectMakeTag(pending.object, NEWNULL_TAG_ID, nullptr)) return RESULT_NEWNULLTAG_FAILED;
    }
    object = pending.object;
    // A reused object's normal tag holds an entry for each of its polygons of before: the
    // commands below would carry it over to the new polygons by their numbers, mixing and
    // losing normals at every update. It is made anew from the new polygons below.
    if (reused) HostObjectRemoveTag(object, HOST_TAG_NORMAL, 0);
    if (int32_t r = FillPolygonObject(object, name)) return r;
    if (context_.instancePass) {
      if (int32_t r = TransformToElement(context_, object, element, isBase)) return r;
    } else if (options_->relativeToOrigin) {
      if (int32_t r = ShiftByCentre(*scene_, object)) return r;
    }
    if (!reused) {
      if (!HostDocumentInsertObject(context_.document, object, parent, nullptr, false, true))
        return RESULT_POLYGON_OBJECT_FAILED;
      pending.owned = false;
      HostPostChangeEvent(0);
      if (options_->phong && !normals_->SetPhong(object)) return RESULT_PHONG_FAILED;
      if (options_->splitByMaterial && options_->materials && !options_->objectPerElement &&
          context_.MaterialPlacement() == MATERIALS_ON_OBJECTS) {
        // Split by material, every object is built from the polygons of one material.
        assert(material >= 0);
        if (int32_t r = attrib_->AssignMaterial(object, material)) return r;
      }
    } else if (options_->phong && HasTag(object, HOST_TAG_PHONG) && !normals_->BreakPhong(object)) {
      // The phong tag the object kept (the user's angle, if changed) gives its normals.
      return RESULT_PHONG_FAILED;
    }
    if (!IsEmptyString(layerName) && options_->layerLevel && !isBase) {
      if (int32_t r = attrib_->AssignLayer(object, layerName)) return r;
    }
  }

  if (built) built->object = object;
  buffers_->Free();
  return RESULT_OK;
}

int32_t Polygon::CollectPolygons(int32_t material) {
  const bool everyMaterial = options_->objectPerElement || context_.materialPass;
  const bool instance = context_.instancePass;
  int32_t& runningTotal = instance ? instanceTotal_ : ordinaryTotal_;
  const int32_t passTotal =
      instance ? memory_->InstancePolygonTotal() : scene_->polygonCount - memory_->InstancePolygonTotal();
  PolygonBuffers& b = *buffers_;
  const std::span<const int32_t> list = memory_->IntListRange();
  for (int32_t i = 0; i < static_cast<int32_t>(list.size()); ++i) {
    const int32_t p = list[i];
    if (!everyMaterial && scene_->polygons[p].shaderIndex != material) continue;
    const int32_t before = b.polygonCount;
    if (!AddPolygonToBuffers(p)) return RESULT_POLYGON_FILL_FAILED;
    if (i % kProgressStep == 0 && b.polygonCount != before) {
      SetProgress(runningTotal + b.polygonCount, passTotal);
      if (UserBreak()) return RESULT_CANCELED;
    }
  }
  runningTotal += b.polygonCount;
  SetProgress(runningTotal, passTotal);
  return UserBreak() ? RESULT_CANCELED : RESULT_OK;
}

bool Polygon::WithinCapacity(int32_t corners) const {
  const PolygonBuffers& b = *buffers_;
  return b.polygonCount < b.polygonCapacity && b.pointCount <= b.pointCapacity - corners;
}

bool Polygon::AddPolygonToBuffers(int32_t polygonIndex) {
  const PolygonRecord& record = scene_->polygons[polygonIndex];
  if (record.cornerCount < 3) return true;   // not a face; nothing to add
  const int32_t corners = record.cornerCount == 4 ? 4 : 3;
  if (!WithinCapacity(corners)) return false;
  PolygonBuffers& b = *buffers_;
  PolyWork& w = b.work[b.polygonCount];
  w.polygon = polygonIndex;
  w.cornerCount = corners;
  w.material = record.shaderIndex;
  // Every corner gets a point of its own; the weld merges equal points afterwards.
  for (int32_t i = 0; i < corners; ++i) {
    w.corners[i] = b.pointCount;
    b.pointMap[b.pointCount++] = record.points[i];
  }
  ++b.polygonCount;
  return true;
}

void Polygon::IndexChildren(HostObject* parent) {
  childIndex_.clear();
  childIndexValid_ = false;
  HostNode* first = parent ? HostNodeGetFirstChild(parent) : HostDocumentGetFirstObject(context_.document);
  size_t children = 0;
  for (HostNode* child = first; child; child = HostNodeGetNext(child)) ++children;
  childIndex_.reserve(children);
  for (HostNode* child = first; child; child = HostNodeGetNext(child)) {
    if (HostNodeIsInstanceOf(child, HOST_OBJECT_POLYGON))
      childIndex_[HostNodeGetName(child).Chars()].objects.push_back(static_cast<HostObject*>(child));
  }
  indexedParent_ = parent;
  indexedParentSerial_ = parent ? parent->Serial() : 0;
  childIndexValid_ = true;
}

// The first polygon object below the parent, in child order, that is still empty and
// carries the name. Nothing removes objects during the build, so the index stays valid
// while the parent is the same (its serial tells a new parent at an old address apart).
HostObject* Polygon::FindExistingPolygonObject(HostObject* parent, const HostString& name) {
  const bool sameParent = childIndexValid_ && indexedParent_ == parent &&
                          indexedParentSerial_ == (parent ? parent->Serial() : 0);
  if (!sameParent) {
    try {
      IndexChildren(parent);
    } catch (const std::bad_alloc&) {
      childIndex_.clear();
      childIndexValid_ = false;
    }
  }
  if (!childIndexValid_) {
    // No memory for the index: the plain walk.
    HostNode* child = parent ? HostNodeGetFirstChild(parent) : HostDocumentGetFirstObject(context_.document);
    for (; child; child = HostNodeGetNext(child)) {
      auto* object = static_cast<HostObject*>(child);
      if (HostNodeIsInstanceOf(child, HOST_OBJECT_POLYGON) && IsEmptyPolygonObject(object) &&
          HostStringCompare(HostNodeGetName(child), name) == 0)
        return object;
    }
    return nullptr;
  }
  auto it = childIndex_.find(name.Chars());
  if (it == childIndex_.end()) return nullptr;
  NamedObjects& named = it->second;
  while (named.next < named.objects.size() && !IsEmptyPolygonObject(named.objects[named.next])) ++named.next;
  return named.next < named.objects.size() ? named.objects[named.next] : nullptr;
}

int32_t Polygon::FillPolygonObject(HostObject* object, const HostString& name) {
  const PolygonBuffers& b = *buffers_;
  data_->totalPoints += b.pointCount;
  data_->totalPolygons += b.polygonCount;
  ConsolePrintString(StringFromText("Polygon datas:  ") + NumberToString(b.pointCount) + StringFromText(" | ") +
                     NumberToString(b.polygonCount));
  // A reused object is empty: its arrays must be made before they are written.
  if (!HostPolygonObjectSetCounts(object, b.pointCount, b.polygonCount)) return RESULT_POLYGON_FILL_FAILED;
  if (!IsEmptyString(name)) HostNodeSetName(object, name, 1);
  HostVector* points = HostPolygonObjectGetPoints(object);
  HostCPolygon* polygons = HostPolygonObjectGetPolygons(object);
  if (!points || !polygons) return RESULT_POLYGON_FILL_FAILED;
  for (int32_t k = 0; k < b.pointCount; ++k) points[k] = scene_->points[b.pointMap[k]];
  for (int32_t k = 0; k < b.polygonCount; ++k) {
    const PolyWork& w = b.work[k];
    // The host writes a triangle as (a, b, c, c).
    polygons[k] = HostCPolygon{w.corners[0], w.corners[1], w.corners[2], w.corners[w.cornerCount == 4 ? 3 : 2]};
  }
  if (int32_t r = SetUvwTag(object)) return r;
  if (!ApplyNormalsCommand(object)) return RESULT_NORMALS_FAILED;
  if (!normals_->WeldPoints(object)) return RESULT_POLYGON_FILL_FAILED;
  HostNodeMessage(object, HOST_MSG_UPDATE, nullptr);
  HostPostChangeEvent(0);
  return RESULT_OK;
}

int32_t Polygon::SetUvwTag(HostObject* object) {
  HostObjectRemoveTag(object, HOST_TAG_UVW, 0);
  if (!options_->useUvws) return RESULT_OK;
  const PolygonBuffers& b = *buffers_;
  HostUvwTag* tag = HostUvwTagAlloc(b.polygonCount);
  if (!tag) return RESULT_UVW_TAG_FAILED;
  const SceneModel& s = *scene_;
  const int32_t mode = attrib_->GetMaterialMode();
  // The objects are built per material, so the angle hardly ever changes.
  UvwTurn turn(0.0);
  for (int32_t k = 0; k < b.polygonCount; ++k) {
    const PolyWork& w = b.work[k];
    // The driver checks that every polygon has its UVW record; a missing one reads as zeros.
    // Each corner is set once: zeroing the array first costs more than the copies.
    const UvwRecord* uvw = w.polygon < s.uvwCount ? &s.uvws[w.polygon] : nullptr;
    auto from = [&](int32_t i) { return uvw && i < w.cornerCount ? uvw->Corner(i) : HostVector{}; };
    HostVector corners[4] = {from(0), from(1), from(2), from(3)};
    const int32_t m = w.material;
    bool rotate = false;
    double angle = 0.0;
    if (mode == kMaterialModeC4d && m < s.materialTextures.capacity() && s.materialTextures[m].takenFromFiles) {
      const MaterialTextureRecord& t = s.materialTextures[m];
      rotate = t.sizeDataComplete;
      angle = t.angle;
    } else if ((mode == kMaterialModeInternal || mode == kMaterialModeC4d) && m < s.internalShaderCount &&
               s.internalShaders[m].hasTexture) {
      rotate = true;
      angle = s.internalShaders[m].angle;
    }
    if (rotate) {
      if (angle != turn.angle || std::signbit(angle) != std::signbit(turn.angle)) turn = UvwTurn(angle);
      turn.Apply(corners, w.cornerCount);
    }
    HostUvwTagSet(tag, k, HostUvwStruct{corners[0], corners[1], corners[2], corners[3]});
  }
  if (!HostObjectInsertTag(object, tag, HostObjectGetLastTag(object))) {
    HostNodeFree(tag);
    return RESULT_UVW_TAG_FAILED;
  }
  HostNodeMessage(tag, HOST_MSG_UPDATE, nullptr);
  HostPostChangeEvent(0);
  return RESULT_OK;
}

bool Polygon::ApplyNormalsCommand(HostObject* object) {
  return !options_->fileNormals || normals_->ProcessNormals(object);
}
