// Command 222, untriangulate: joins pairs of triangles across a shared edge.
#include <algorithm>
#include <cmath>

#include "HostModelingInternal.h"

namespace {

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
  std::vector<HostVector> normal(n);
  for (size_t i = 0; i < n; ++i)
    if (hostmodel::IsTriangle(polygons[i])) normal[i] = hostmodel::PolygonNormal(points, polygons[i]);
  auto usable = [&](size_t i) { return hostmodel::IsTriangle(polygons[i]) && hostmodel::Dot(normal[i], normal[i]) > 0; };

  const std::vector<hostmodel::EdgeUse> edges = hostmodel::SortedEdges(polygons);
  std::vector<uint8_t> joined(n, 0);
  std::vector<int32_t> partner(n, -1);   // the triangle that became its quad's fourth corner
  std::vector<HostCPolygon> quad(n);
  std::vector<hostmodel::PolygonSource> quadSource(n);
  bool any = false;
  for (size_t t = 0; t < n; ++t) {
    if (joined[t] || !usable(t)) continue;
    const HostCPolygon& tri = polygons[t];
    for (int32_t k = 0; k < 3 && !joined[t]; ++k) {
      const int32_t from = Corner(tri, k);
      const int32_t to = Corner(tri, (k + 1) % 3);
      const int32_t far = Corner(tri, (k + 2) % 3);
      const uint64_t key = hostmodel::EdgeKey(from, to);
      auto at = std::lower_bound(edges.begin(), edges.end(), key,
                                 [](const hostmodel::EdgeUse& e, uint64_t k2) { return e.key < k2; });
      for (; at != edges.end() && at->key == key; ++at) {
        const auto u = static_cast<size_t>(at->polygon);
        if (u == t || joined[u] || !usable(u)) continue;
        const HostCPolygon& other = polygons[u];
        // The same winding runs the shared edge the other way round.
        if (Corner(other, at->corner) != to) continue;
        const int8_t wCorner = static_cast<int8_t>((at->corner + 2) % 3);
        const int32_t w = Corner(other, wCorner);
        if (w == far || w == from || w == to) continue;
        if (hostmodel::Dot(normal[t], normal[u]) < minCos) continue;
        // w goes in after corner k of the triangle.
        HostCPolygon q;
        hostmodel::PolygonSource s = hostmodel::SameAs(static_cast<int32_t>(t));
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
        const HostVector sum{normal[t].x + normal[u].x, normal[t].y + normal[u].y, normal[t].z + normal[u].z};
        if (convexOnly && !IsConvex(points, q, sum)) continue;
        joined[t] = joined[u] = 1;
        partner[t] = static_cast<int32_t>(u);
        quad[t] = q;
        quadSource[t] = s;
        any = true;
        break;
      }
    }
  }
  if (!any) return true;

  std::vector<hostmodel::PolygonSource> sources;
  std::vector<HostCPolygon> result;
  sources.reserve(n);
  result.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (partner[i] >= 0) {
      result.push_back(quad[i]);
      sources.push_back(quadSource[i]);
    } else if (!joined[i]) {
      result.push_back(polygons[i]);
      sources.push_back(hostmodel::SameAs(static_cast<int32_t>(i)));
    }
  }
  polygons = std::move(result);
  hostmodel::RemapPolygonTags(object, sources);
  return true;
}
