// Commands 217 (align normals) and 255 (phong normals).
#include <algorithm>
#include <bit>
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

bool SameBits(const HostVector& a, const HostVector& b) {
  return std::bit_cast<uint64_t>(a.x) == std::bit_cast<uint64_t>(b.x) &&
         std::bit_cast<uint64_t>(a.y) == std::bit_cast<uint64_t>(b.y) &&
         std::bit_cast<uint64_t>(a.z) == std::bit_cast<uint64_t>(b.z);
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
  if (!any) return true;
  std::vector<hostmodel::PolygonSource> sources;
  sources.reserve(n);
  for (size_t i = 0; i < n; ++i)
    sources.push_back(flip[i] ? Flip(&polygons[i], static_cast<int32_t>(i)) : hostmodel::SameAs(static_cast<int32_t>(i)));
  hostmodel::RemapPolygonTags(object, sources);
  return true;
}

// Each corner's normal is the mean of the normals of the polygons at its point
// that lie within the phong angle of its own polygon (all of them without an
// angle limit). A triangle's fourth entry repeats its third.
bool HostRunPhongNormals(HostModelingRecord* record) {
  HostPolygonObject* object = hostmodel::CheckedPolygonObject(record);
  if (!object) return false;
  HostTag* phong = HostObjectGetTag(object, HOST_TAG_PHONG, 0);
  if (!phong) return false;
  const bool limit = HostContainerGetBool(&phong->data, 1000, false);
  const double angle = HostContainerGetFloat(&phong->data, 1001, 0.0);
  // A hair of slack so that an angle of exactly the limit still smooths.
  const double minCos = limit ? std::cos(angle) - 1e-12 : -2.0;

  const std::vector<HostVector>& points = object->points;
  const std::vector<HostCPolygon>& polygons = object->polygons;
  std::vector<HostVector> faceNormal(polygons.size());
  for (size_t i = 0; i < polygons.size(); ++i) faceNormal[i] = hostmodel::PolygonNormal(points, polygons[i]);

  // The polygons at each point, as one array sliced per point: counted into the
  // slot after the point's, summed, then filled moving each start up to the next.
  std::vector<uint32_t> start(points.size() + 1, 0);
  for (const HostCPolygon& p : polygons)
    for (int32_t k = 0; k < CornerCount(p); ++k) ++start[static_cast<size_t>(Corner(p, k)) + 1];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<int32_t> around(start.back());
  for (size_t i = 0; i < polygons.size(); ++i)
    for (int32_t k = 0; k < CornerCount(polygons[i]); ++k)
      around[start[static_cast<size_t>(Corner(polygons[i], k))]++] = static_cast<int32_t>(i);
  for (size_t i = points.size(); i > 0; --i) start[i] = start[i - 1];
  start[0] = 0;

  HostTag* tag = HostObjectGetTag(object, HOST_TAG_NORMAL, 0);
  if (!tag) tag = HostObjectMakeTag(object, HOST_TAG_NORMAL, HostObjectGetLastTag(object));
  if (!tag) return false;
  // A corner's normal depends only on its point and its polygon's normal, and the
  // polygons at a point mostly share one (a flat wall): each point remembers the
  // last corner worked out there (polygon * 4 + corner), and a corner whose polygon
  // normal is the same bit for bit takes that corner's normal.
  constexpr uint32_t kNone = ~0u;
  std::vector<uint32_t> last(points.size(), kNone);
  std::vector<HostUvwStruct> entries;
  entries.reserve(polygons.size());
  for (size_t i = 0; i < polygons.size(); ++i) {
    const HostVector& own = faceNormal[i];
    const int32_t corners = CornerCount(polygons[i]);
    HostUvwStruct entry;
    for (int32_t k = 0; k < corners; ++k) {
      const auto point = static_cast<size_t>(Corner(polygons[i], k));
      const uint32_t seen = last[point];
      if (seen != kNone && SameBits(faceNormal[seen / 4], own)) {
        const size_t from = seen / 4;
        Corner(entry, k) = Corner(from == i ? entry : entries[from], static_cast<int32_t>(seen % 4));
        continue;
      }
      HostVector sum;
      for (uint32_t at = start[point]; at < start[point + 1]; ++at) {
        const HostVector& n = faceNormal[static_cast<size_t>(around[at])];
        if (hostmodel::Dot(own, n) < minCos) continue;
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
      }
      const HostVector mean = hostmodel::Normalized(sum);
      Corner(entry, k) = hostmodel::Dot(mean, mean) > 0 ? mean : own;
      last[point] = static_cast<uint32_t>(i * 4 + static_cast<size_t>(k));
    }
    if (corners == 3) entry.d = entry.c;
    entries.push_back(entry);
  }
  static_cast<HostNormalTag*>(tag)->entries = std::move(entries);
  return true;
}
