// Command 217, align normals.
#include <algorithm>
#include <cmath>

#include "HostModelingInternal.h"

namespace {

using hostmodel::Corner;
using hostmodel::CornerCount;

// The edge of a polygon at the corner runs from the lower to the higher index.
bool RunsUp(const HostCPolygon& p, int32_t corner) {
  return Corner(p, corner) < Corner(p, (corner + 1) % CornerCount(p));
}

// Reverses the winding, keeping the first corner: a, d, c, b (a triangle: a, c, b, b).
hostmodel::PolygonSource Flip(HostCPolygon* p, int32_t index) {
  hostmodel::PolygonSource s = hostmodel::SameAs(index);
  s.flipped = true;
  if (hostmodel::IsTriangle(*p)) {
    *p = HostCPolygon{p->a, p->c, p->b, p->b};
    s.corner = {0, 2, 1, 1};
  } else {
    *p = HostCPolygon{p->a, p->d, p->c, p->b};
    s.corner = {0, 3, 2, 1};
  }
  return s;
}

// Whether any point is a corner of two polygons; without one no polygon has a
// neighbour. The polygon builder's objects, every corner a point of its own, stop here.
bool SharesAPoint(const std::vector<HostCPolygon>& polygons, size_t pointCount) {
  std::vector<int32_t> owner(pointCount, -1);
  for (size_t i = 0; i < polygons.size(); ++i) {
    const auto self = static_cast<int32_t>(i);
    for (int32_t k = 0; k < CornerCount(polygons[i]); ++k) {
      int32_t& at = owner[static_cast<size_t>(Corner(polygons[i], k))];
      if (at >= 0 && at != self) return true;
      at = self;
    }
  }
  return false;
}

}  // namespace

// Walks each part (polygons joined by shared edges) from its lowest-index polygon
// and turns every neighbour whose shared edge runs the same way. A part that
// cannot be oriented (a Moebius strip) keeps what the walk gave first. A polygon's
// edges are taken in the order of their points, and the polygons across an edge in
// index order.
bool HostRunAlignNormals(HostModelingRecord* record) {
  HostPolygonObject* object = hostmodel::CheckedPolygonObject(record);
  if (!object) return false;
  std::vector<HostCPolygon>& polygons = object->polygons;
  const size_t n = polygons.size();
  if (!SharesAPoint(polygons, object->points.size())) return true;   // no neighbours, nothing to turn

  hostmodel::EdgeIndex edges;
  edges.Build(polygons, object->points.size());
  std::vector<uint8_t> seen(n, 0), flip(n, 0), edgeWalked(edges.UseCount(), 0);
  std::vector<int32_t> queue;
  queue.reserve(n);
  bool any = false;
  int64_t steps = 0;
  for (size_t start = 0; start < n; ++start) {
    if (seen[start]) continue;
    seen[start] = 1;
    queue.push_back(static_cast<int32_t>(start));
    for (size_t head = queue.size() - 1; head < queue.size(); ++head) {
      const auto p = static_cast<size_t>(queue[head]);
      const HostCPolygon& poly = polygons[p];
      // The polygon's edges by their points, then corner.
      struct Edge {
        int32_t lo, hi, corner;
      } mine[4];
      int32_t count = 0;
      const int32_t corners = CornerCount(poly);
      for (int32_t k = 0; k < corners; ++k) {
        const int32_t from = Corner(poly, k);
        const int32_t to = Corner(poly, (k + 1) % corners);
        if (from == to) continue;
        Edge e{std::min(from, to), std::max(from, to), k};
        int32_t at = count++;
        for (; at > 0 && (mine[at - 1].lo > e.lo || (mine[at - 1].lo == e.lo && mine[at - 1].hi > e.hi)); --at)
          mine[at] = mine[at - 1];
        mine[at] = e;
      }
      for (int32_t j = 0; j < count; ++j) {
        const bool up = RunsUp(poly, mine[j].corner) != (flip[p] != 0);
        const auto [begin, end] = edges.Uses(mine[j].lo, mine[j].hi);
        // The first visit of an edge sees every polygon on it; later visits would only
        // walk it again, which a file piling polygons on one edge makes quadratic.
        const auto edgeAt = static_cast<size_t>(begin - edges.First());
        if (begin == end || edgeWalked[edgeAt]) continue;
        edgeWalked[edgeAt] = 1;
        steps += end - begin;
        for (const hostmodel::EdgeUse* use = begin; use < end; ++use) {
          const auto q = static_cast<size_t>(use->polygon);
          if (q == p || seen[q]) continue;
          seen[q] = 1;
          // Neighbours agree when they run the shared edge in opposite directions.
          flip[q] = RunsUp(polygons[q], use->corner) == up;
          any = any || flip[q];
          queue.push_back(static_cast<int32_t>(q));
        }
      }
    }
    queue.clear();
  }
  hostmodel::CountSteps(steps + static_cast<int64_t>(n));
  if (!any) return true;
  std::vector<hostmodel::PolygonSource> sources;
  sources.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    HostCPolygon turned = polygons[i];
    sources.push_back(flip[i] ? Flip(&turned, static_cast<int32_t>(i)) : hostmodel::SameAs(static_cast<int32_t>(i)));
  }
  // The tags first: the polygons turn only once nothing more can fail.
  hostmodel::RemapPolygonTags(object, sources);
  for (size_t i = 0; i < n; ++i)
    if (flip[i]) Flip(&polygons[i], static_cast<int32_t>(i));
  return true;
}
