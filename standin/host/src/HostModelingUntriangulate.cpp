// Command 222, untriangulate: joins pairs of triangles across a shared edge.
#include <algorithm>
#include <cstddef>
#include <cmath>

#include "HostModelingInternal.h"

namespace {

constexpr std::ptrdiff_t kMaxPartnersPerEdge = 16;


using hostmodel::Corner;

// Every turn of the quad bends the same way as its normal.
bool IsConvex(const std::vector<HostVector>& points, const HostCPolygon& q, const HostVector& normal) {
  for (int32_t k = 0; k < 4; ++k) {
    const HostVector& a = points[static_cast<size_t>(Corner(q, k))];
    const HostVector& b = points[static_cast<size_t>(Corner(q, (k + 1) % 4))];
    const HostVector& c = points[static_cast<size_t>(Corner(q, (k + 2) % 4))];
    if (!(hostmodel::Dot(hostmodel::Cross(hostmodel::Sub(b, a), hostmodel::Sub(c, b)), normal) > 0)) return false;
  }
  return true;
}

}  // namespace

// Greedy in polygon order: each triangle not yet joined takes, edge by edge (ab,
// bc, ca), the lowest-index free triangle across the edge that winds the same way,
// lies within the angle and (with 2121) leaves a convex quad. The quad takes the
// first triangle's place with the other's far corner inserted at the shared edge;
// the second triangle goes. Selections (2143) are recorded only: the host keeps none.
bool HostRunUntriangulate(HostModelingRecord* record) {
  HostPolygonObject* object = hostmodel::CheckedPolygonObject(record);
  if (!object) return false;
  const HostContainer* settings = record->settings;
  const bool convexOnly = HostContainerGetBool(settings, HOST_UNTRIANGULATE_CONVEX, true);
  const double angle = HostContainerGetFloat(settings, HOST_UNTRIANGULATE_ANGLE, 0.0);
  // A hair of slack: the two halves of a flat quad rarely give bit-equal normals.
  const double minCos = std::cos(angle) - 1e-12;

  const std::vector<HostVector>& points = object->points;
  std::vector<HostCPolygon>& polygons = object->polygons;
  const size_t n = polygons.size();
  // Only triangles with a normal can join, and only with each other: the edge index
  // holds theirs alone.
  std::vector<int32_t> usable;
  std::vector<HostVector> normal;   // of each usable triangle
  for (size_t i = 0; i < n; ++i) {
    if (!hostmodel::IsTriangle(polygons[i])) continue;
    const HostVector triangleNormal = hostmodel::PolygonNormal(points, polygons[i]);
    if (!(hostmodel::Dot(triangleNormal, triangleNormal) > 0)) continue;
    usable.push_back(static_cast<int32_t>(i));
    normal.push_back(triangleNormal);
  }
  if (usable.size() < 2) return true;

  hostmodel::EdgeIndex edges;
  edges.Build(polygons, points.size(), &usable);
  // Where each usable triangle sits in `usable`; -1 for the other polygons.
  std::vector<int32_t> rank(n, -1);
  for (size_t r = 0; r < usable.size(); ++r) rank[static_cast<size_t>(usable[r])] = static_cast<int32_t>(r);
  std::vector<uint8_t> joined(usable.size(), 0);
  struct Join {
    int32_t first;   // the triangle whose place the quad takes
    HostCPolygon quad;
    hostmodel::PolygonSource source;
  };
  std::vector<Join> joins;
  int64_t steps = 0;
  for (size_t rt = 0; rt < usable.size(); ++rt) {
    if (joined[rt]) continue;
    const int32_t ti = usable[rt];
    const auto t = static_cast<size_t>(ti);
    const HostCPolygon& tri = polygons[t];
    for (int32_t k = 0; k < 3 && !joined[rt]; ++k) {
      const int32_t from = Corner(tri, k);
      const int32_t to = Corner(tri, (k + 1) % 3);
      const int32_t far = Corner(tri, (k + 2) % 3);
      const auto [begin, edgeEnd] = edges.Uses(from, to);
      // An edge of a sound mesh has two or three polygons; a file that piles hundreds on
      // one edge must not make the search quadratic, so only the first few are partners.
      const hostmodel::EdgeUse* end = std::min(edgeEnd, begin + kMaxPartnersPerEdge);
      steps += end - begin;
      for (const hostmodel::EdgeUse* at = begin; at < end; ++at) {
        const auto u = static_cast<size_t>(at->polygon);
        const auto ru = static_cast<size_t>(rank[u]);   // the index holds usable triangles only
        if (u == t || joined[ru]) continue;
        const HostCPolygon& other = polygons[u];
        // The same winding runs the shared edge the other way round.
        if (Corner(other, at->corner) != to) continue;
        const auto wCorner = static_cast<int8_t>((at->corner + 2) % 3);
        const int32_t w = Corner(other, wCorner);
        if (w == far || w == from || w == to) continue;
        if (hostmodel::Dot(normal[rt], normal[ru]) < minCos) continue;
        // w goes in after corner k of the triangle.
        HostCPolygon q;
        hostmodel::PolygonSource s = hostmodel::SameAs(ti);
        int32_t out = 0;
        for (int32_t c = 0; c < 3; ++c) {
          Corner(q, out) = Corner(tri, c);
          s.corner[static_cast<size_t>(out++)] = static_cast<int8_t>(c);
          if (c == k) {
            Corner(q, out) = w;
            s.polygon[static_cast<size_t>(out)] = static_cast<int32_t>(u);
            s.corner[static_cast<size_t>(out++)] = wCorner;
          }
        }
        const HostVector sum{normal[rt].x + normal[ru].x, normal[rt].y + normal[ru].y, normal[rt].z + normal[ru].z};
        if (convexOnly && !IsConvex(points, q, sum)) continue;
        joined[rt] = joined[ru] = 1;
        joins.push_back(Join{ti, q, s});
        break;
      }
    }
  }
  hostmodel::CountSteps(steps + static_cast<int64_t>(usable.size()));
  if (joins.empty()) return true;

  // Joins were made in the order of their first triangles.
  std::vector<hostmodel::PolygonSource> sources;
  std::vector<HostCPolygon> result;
  sources.reserve(n - joins.size());
  result.reserve(n - joins.size());
  size_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    if (next < joins.size() && static_cast<size_t>(joins[next].first) == i) {
      result.push_back(joins[next].quad);
      sources.push_back(joins[next].source);
      ++next;
    } else if (rank[i] < 0 || !joined[static_cast<size_t>(rank[i])]) {
      result.push_back(polygons[i]);
      sources.push_back(hostmodel::SameAs(static_cast<int32_t>(i)));
    }
  }
  hostmodel::RemapPolygonTags(object, sources);
  polygons = std::move(result);
  return true;
}
