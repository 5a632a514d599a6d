// Commands 217 (align normals) and 255 (phong normals).
#include <algorithm>
#include <cmath>
#include <deque>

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

}  // namespace

// Walks each part (polygons joined by shared edges) from its lowest-index polygon
// and turns every neighbour whose shared edge runs the same way. A part that
// cannot be oriented (a Moebius strip) keeps what the walk gave first.
bool HostRunAlignNormals(HostModelingRecord* record) {
  HostPolygonObject* object = hostmodel::CheckedPolygonObject(record);
  if (!object) return false;
  std::vector<HostCPolygon>& polygons = object->polygons;
  const std::vector<hostmodel::EdgeUse> edges = hostmodel::SortedEdges(polygons);
  // Where each polygon's edges sit in the sorted list, to find their neighbours.
  std::vector<size_t> firstUse(polygons.size() + 1, 0);
  std::vector<size_t> useAt(edges.size());
  for (const hostmodel::EdgeUse& e : edges) ++firstUse[static_cast<size_t>(e.polygon) + 1];
  for (size_t i = 1; i < firstUse.size(); ++i) firstUse[i] += firstUse[i - 1];
  {
    std::vector<size_t> fill(firstUse.begin(), firstUse.end() - 1);
    for (size_t at = 0; at < edges.size(); ++at) useAt[fill[static_cast<size_t>(edges[at].polygon)]++] = at;
  }

  std::vector<uint8_t> seen(polygons.size(), 0);
  std::vector<uint8_t> flip(polygons.size(), 0);
  std::deque<int32_t> queue;
  for (size_t start = 0; start < polygons.size(); ++start) {
    if (seen[start]) continue;
    seen[start] = 1;
    queue.push_back(static_cast<int32_t>(start));
    while (!queue.empty()) {
      const auto p = static_cast<size_t>(queue.front());
      queue.pop_front();
      for (size_t u = firstUse[p]; u < firstUse[p + 1]; ++u) {
        const hostmodel::EdgeUse& mine = edges[useAt[u]];
        const bool up = RunsUp(polygons[p], mine.corner) != (flip[p] != 0);
        auto lo = static_cast<std::ptrdiff_t>(useAt[u]);
        while (lo > 0 && edges[static_cast<size_t>(lo) - 1].key == mine.key) --lo;
        for (size_t at = static_cast<size_t>(lo); at < edges.size() && edges[at].key == mine.key; ++at) {
          const auto q = static_cast<size_t>(edges[at].polygon);
          if (q == p || seen[q]) continue;
          seen[q] = 1;
          // Neighbours agree when they run the shared edge in opposite directions.
          flip[q] = RunsUp(polygons[q], edges[at].corner) == up;
          queue.push_back(static_cast<int32_t>(q));
        }
      }
    }
  }
  if (std::find(flip.begin(), flip.end(), 1) == flip.end()) return true;
  std::vector<hostmodel::PolygonSource> sources;
  sources.reserve(polygons.size());
  for (size_t i = 0; i < polygons.size(); ++i)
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

  // The polygons at each point, as one array sliced per point.
  std::vector<size_t> start(points.size() + 1, 0);
  for (const HostCPolygon& p : polygons)
    for (int32_t k = 0; k < CornerCount(p); ++k) ++start[static_cast<size_t>(Corner(p, k)) + 1];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<int32_t> around(start.back());
  {
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < polygons.size(); ++i)
      for (int32_t k = 0; k < CornerCount(polygons[i]); ++k)
        around[fill[static_cast<size_t>(Corner(polygons[i], k))]++] = static_cast<int32_t>(i);
  }

  HostTag* tag = HostObjectGetTag(object, HOST_TAG_NORMAL, 0);
  if (!tag) tag = HostObjectMakeTag(object, HOST_TAG_NORMAL, HostObjectGetLastTag(object));
  if (!tag) return false;
  std::vector<HostUvwStruct> entries(polygons.size());
  for (size_t i = 0; i < polygons.size(); ++i) {
    const HostVector& own = faceNormal[i];
    const int32_t corners = CornerCount(polygons[i]);
    for (int32_t k = 0; k < corners; ++k) {
      const auto point = static_cast<size_t>(Corner(polygons[i], k));
      HostVector sum;
      for (size_t at = start[point]; at < start[point + 1]; ++at) {
        const HostVector& n = faceNormal[static_cast<size_t>(around[at])];
        if (hostmodel::Dot(own, n) < minCos) continue;
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
      }
      const HostVector mean = hostmodel::Normalized(sum);
      Corner(entries[i], k) = hostmodel::Dot(mean, mean) > 0 ? mean : own;
    }
    if (corners == 3) entries[i].d = entries[i].c;
  }
  static_cast<HostNormalTag*>(tag)->entries = std::move(entries);
  return true;
}
