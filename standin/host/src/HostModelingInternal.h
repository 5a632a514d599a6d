// Pieces the modelling commands share: polygon corners, edges, and keeping the
// per-polygon tag entries (UVW and normal tags) in step when polygons change.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/HostModeling.h"

// Declared for the host's own files only: none of it is the host's interface, so none of
// it is exported, whatever its name (hoststandin.map exports the public headers' names).
#pragma GCC visibility push(hidden)

namespace hostmodel {

inline bool IsTriangle(const HostCPolygon& p) { return p.c == p.d; }
inline int32_t CornerCount(const HostCPolygon& p) { return IsTriangle(p) ? 3 : 4; }
inline int32_t& Corner(HostCPolygon& p, int32_t k) { return k == 0 ? p.a : k == 1 ? p.b : k == 2 ? p.c : p.d; }
inline int32_t Corner(const HostCPolygon& p, int32_t k) { return k == 0 ? p.a : k == 1 ? p.b : k == 2 ? p.c : p.d; }
inline HostVector& Corner(HostUvwStruct& s, int32_t k) { return k == 0 ? s.a : k == 1 ? s.b : k == 2 ? s.c : s.d; }
inline const HostVector& Corner(const HostUvwStruct& s, int32_t k) { return k == 0 ? s.a : k == 1 ? s.b : k == 2 ? s.c : s.d; }

inline HostVector Sub(const HostVector& a, const HostVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline HostVector Cross(const HostVector& a, const HostVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Dot(const HostVector& a, const HostVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The unit vector, or zero for a zero (or non-finite) vector. Inline: the normal
// commands call it per corner.
inline HostVector Normalized(const HostVector& v) {
  const double len = std::sqrt(Dot(v, v));
  if (!(len > 0) || !std::isfinite(len)) return {};
  return {v.x / len, v.y / len, v.z / len};
}
// The unit normal of a polygon (a quad's from its diagonals); zero when degenerate.
inline HostVector PolygonNormal(const std::vector<HostVector>& points, const HostCPolygon& p) {
  const HostVector& a = points[static_cast<size_t>(p.a)];
  const HostVector& b = points[static_cast<size_t>(p.b)];
  const HostVector& c = points[static_cast<size_t>(p.c)];
  if (IsTriangle(p)) return Normalized(Cross(Sub(b, a), Sub(c, a)));
  const HostVector& d = points[static_cast<size_t>(p.d)];
  return Normalized(Cross(Sub(c, a), Sub(d, b)));
}

// Adds to the work the commands report to the tests that bound it (normals, edge
// uses and partners looked at); ResetSteps starts the count again.
void CountSteps(int64_t steps);
void ResetSteps();

// The polygon object of a record, or null when the record has none or its
// polygons point outside the point array (the commands refuse those).
HostPolygonObject* CheckedPolygonObject(const HostModelingRecord* record);

// Where each corner of a new polygon takes its tag entry from.
struct PolygonSource {
  std::array<int32_t, 4> polygon{};   // the old polygon of each corner
  std::array<int8_t, 4> corner{};     // the corner of that polygon
  bool flipped = false;               // the winding turned: normal entries are negated
};
// The identity source of old polygon i.
PolygonSource SameAs(int32_t i);
// Rebuilds the entries of every UVW and normal tag of the object so that entry i
// belongs to new polygon i. A new polygon whose sources lie past the end of a
// tag's old entries gets none (the tag keeps the length it can fill).
void RemapPolygonTags(HostObject* object, const std::vector<PolygonSource>& sources);

// Undirected edges of polygons bucketed by their lower point: every edge's uses
// lie together, ordered by higher point, then polygon and corner. Built in linear
// time (a counting pass over the points, then small sorts per bucket).
struct EdgeUse {
  int32_t hi;         // the higher point index
  int32_t polygon;
  int32_t corner;     // the edge runs from this corner to the next
};
class EdgeIndex {
 public:
  // Indexes the edges of the listed polygons only (all of them when `only` is null);
  // edges from a point to itself are left out.
  void Build(const std::vector<HostCPolygon>& polygons, size_t pointCount, const std::vector<int32_t>* only = nullptr);
  // The uses of edge p-q (either way round), in polygon and corner order.
  std::pair<const EdgeUse*, const EdgeUse*> Uses(int32_t p, int32_t q) const;
  // The first use of all; a use's distance from it names its place.
  const EdgeUse* First() const { return uses_.data(); }
  size_t UseCount() const { return uses_.size(); }

 private:
  std::vector<uint32_t> first_;   // per lower point, where its uses begin; one past the end last
  std::vector<EdgeUse> uses_;
};

}  // namespace hostmodel

// For every point, the index of the point it is welded to (itself when kept):
// the lowest-index kept point within the tolerance. A tolerance of 0 (or below,
// or NaN) welds exactly equal points only; points with a NaN coordinate (with a
// tolerance, any non-finite one) stay apart. Returns how many points are welded to another.
size_t HostWeldPoints(const std::vector<HostVector>& points, double tolerance, std::vector<int32_t>* target);

// The commands themselves; each returns false and leaves the object as it was on
// a refusal.
bool HostRunOptimize(HostModelingRecord* record);
bool HostRunUntriangulate(HostModelingRecord* record);
bool HostRunAlignNormals(HostModelingRecord* record);
bool HostRunPhongNormals(HostModelingRecord* record);

#pragma GCC visibility pop
