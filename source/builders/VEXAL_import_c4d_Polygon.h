// Builds one polygon object from the polygons the hierarchy gathered: points,
// polygons, UVW, phong, material, layer; reuses the earlier object in update mode.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Normals.h"
#include "host/HostData.h"
#include "host/HostString.h"

class HostObject;
class Attrib;
class Memory;
struct SceneModel;

// What all objects of the run hold.
struct PolygonData {
  int32_t totalPoints = 0;
  int32_t totalPolygons = 0;
};

// One collected polygon.
struct PolyWork {
  int32_t polygon = 0;       // index of its PolygonRecord and UvwRecord
  int32_t cornerCount = 0;   // 3 or 4
  int32_t corners[4] = {0, 0, 0, 0};   // local point numbers
  int32_t material = 0;
};

// The work area of the object being built (KernelAlloc).
class PolygonBuffers {
 public:
  PolygonBuffers() = default;
  ~PolygonBuffers();
  PolygonBuffers(const PolygonBuffers&) = delete;
  PolygonBuffers& operator=(const PolygonBuffers&) = delete;

  // Frees both arrays and allocates the capacities (none for 0); counts 0. 10005 on failure.
  int32_t Resize(int32_t pointCapacity, int32_t polygonCapacity);
  void Free();

  int32_t* pointMap = nullptr;   // local point -> scene point index
  PolyWork* work = nullptr;
  int32_t pointCount = 0;
  int32_t polygonCount = 0;
  int32_t pointCapacity = 0;
  int32_t polygonCapacity = 0;
};

// A UVW rotation by one angle, its cosine and sine worked out once.
struct UvwTurn {
  explicit UvwTurn(double a) : angle(a), c(std::cos(a)), s(std::sin(a)) {}
  // Turns the used corners in the u-v plane; w becomes 0, corners past the count (0, 0, 0).
  void Apply(HostVector* corners, int32_t cornerCount) const {
    for (int32_t i = 0; i < 4; ++i) {
      const HostVector& v = corners[i];
      corners[i] = i < cornerCount ? HostVector{v.x * c - v.y * s, v.x * s + v.y * c, 0.0} : HostVector{};
    }
  }
  double angle, c, s;
};

// What one BuildPolygonObject left: the object it built or refilled (null when no
// polygon was collected), or `kept` when an update leaves that place to the user.
struct BuiltObject {
  HostObject* object = nullptr;
  bool kept = false;
};

// Reads the range of the gathered list that Memory gives it (IntListRange); the
// hierarchy shares its context.
// The objects of an element are finished (placed, lit) by the hierarchy.
class Polygon {
 public:
  explicit Polygon(const BuildContext* context);
  ~Polygon();
  Polygon(const Polygon&) = delete;
  Polygon& operator=(const Polygon&) = delete;

  // Material -1: every material of the gathered polygons; element -1: no element (in
  // the instance pass the object's points go into the element's frame). The counts are
  // capacities. Returns 0 or a result code; `built`, when given, what was made.
  int32_t BuildPolygonObject(HostString name, HostString layerName, HostObject* parent, int32_t cornerCount,
                             int32_t polygonCount, int32_t material, int32_t element, bool isBase,
                             BuiltObject* built = nullptr);

  // The first empty polygon object of that name below the parent (update mode refills
  // it), or null.
  HostObject* FindExistingPolygonObject(HostObject* parent, const HostString& name);

  Normals* GetNormals() { return normals_.get(); }
  // Polygons collected so far by the ordinary pass and by the instance pass.
  int32_t OrdinaryTotal() const { return ordinaryTotal_; }
  int32_t InstanceTotal() const { return instanceTotal_; }

 private:
  // Update mode looks up one name among a parent's children per object. The polygon
  // objects below the parent are indexed by name once, and kept while the objects go
  // to the same parent; within a name, `next` skips those already refilled (an object
  // never becomes empty again during a run).
  struct NamedObjects {
    std::vector<HostObject*> objects;   // in child order
    std::size_t next = 0;
  };

  int32_t CollectPolygons(int32_t material);
  // False when the polygon does not fit the buffers' capacities (nothing is added).
  bool AddPolygonToBuffers(int32_t polygonIndex);
  int32_t FillPolygonObject(HostObject* object, const HostString& name);
  int32_t SetUvwTag(HostObject* object);
  bool ApplyNormalsCommand(HostObject* object);
  void IndexChildren(HostObject* parent);
  bool WithinCapacity(int32_t corners) const;

  // The driver's context; its passes change while this builder lives.
  const BuildContext& context_;
  const SceneModel* scene_;
  const ImportOptions* options_;
  Attrib* attrib_;
  Memory* memory_;
  PolygonData* data_;

  std::unique_ptr<Normals> normals_;
  std::unique_ptr<PolygonBuffers> buffers_;
  std::unordered_map<std::u32string, NamedObjects> childIndex_;
  HostObject* indexedParent_ = nullptr;
  uint64_t indexedParentSerial_ = 0;
  bool childIndexValid_ = false;
  int32_t ordinaryTotal_ = 0;   // polygons collected by the ordinary pass
  int32_t instanceTotal_ = 0;   // polygons collected by the instance pass
};
