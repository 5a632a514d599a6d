// Command 227, optimise: welds points through a hash grid (linear in the points),
// drops degenerate polygons and unused points, and keeps the tags in step.
//
// Welding is greedy in point order: a point joins the lowest-index kept point
// within the tolerance, else it is kept itself. Kept points lie more than the
// tolerance apart, so a grid cell of the tolerance's size holds only a handful
// of them and each point looks at 27 cells: linear time, and a result that does
// not depend on hashing order.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "HostModelingInternal.h"

namespace {

using hostmodel::Corner;

struct CellKey {
  int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};

// Open addressing from a cell to the newest kept point in it; older ones follow
// through `next`.
class CellTable {
 public:
  explicit CellTable(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected + expected / 2) capacity *= 2;
    keys_.resize(capacity);
    heads_.assign(capacity, -1);
    mask_ = capacity - 1;
  }

  int32_t Find(const CellKey& k) const {
    for (size_t slot = Hash(k) & mask_;; slot = (slot + 1) & mask_) {
      if (heads_[slot] < 0) return -1;
      if (keys_[slot] == k) return heads_[slot];
    }
  }

  // The head of the cell's list, made empty (-1) on first use. The table never
  // holds more cells than points, so it never fills.
  int32_t& Head(const CellKey& k) {
    for (size_t slot = Hash(k) & mask_;; slot = (slot + 1) & mask_) {
      if (heads_[slot] < 0) {
        keys_[slot] = k;
        return heads_[slot];
      }
      if (keys_[slot] == k) return heads_[slot];
    }
  }

 private:
  static size_t Hash(const CellKey& k) {
    uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= static_cast<uint64_t>(k.z) * 0x165667B19E3779F9ull + (h >> 32);
    return static_cast<size_t>(h ^ (h >> 31));
  }

  std::vector<CellKey> keys_;
  std::vector<int32_t> heads_;
  size_t mask_ = 0;
};

bool Finite(const HostVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Exact mode: the cell is the coordinates themselves (-0.0 and 0.0 are one place).
CellKey ExactKey(const HostVector& v) {
  return {std::bit_cast<int64_t>(v.x + 0.0), std::bit_cast<int64_t>(v.y + 0.0), std::bit_cast<int64_t>(v.z + 0.0)};
}

CellKey GridKey(const HostVector& v, double cell) {
  return {static_cast<int64_t>(std::floor(v.x / cell)), static_cast<int64_t>(std::floor(v.y / cell)),
          static_cast<int64_t>(std::floor(v.z / cell))};
}

// Within the tolerance, measured in units of it so that neither tiny nor huge
// tolerances underflow or overflow the squares.
bool Within(const HostVector& a, const HostVector& b, double tolerance) {
  const double dx = (a.x - b.x) / tolerance;
  const double dy = (a.y - b.y) / tolerance;
  const double dz = (a.z - b.z) / tolerance;
  return dx * dx + dy * dy + dz * dz <= 1.0;
}

}  // namespace

std::vector<int32_t> HostWeldPoints(const std::vector<HostVector>& points, double tolerance) {
  const size_t n = points.size();
  std::vector<int32_t> target(n);
  std::vector<int32_t> next(n, -1);
  CellTable table(n);
  const bool exact = !(tolerance > 0);
  if (exact) {
    for (size_t i = 0; i < n; ++i) {
      const HostVector& p = points[i];
      target[i] = static_cast<int32_t>(i);
      if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) continue;
      // Equal points share the cell, so it only ever holds the first of them.
      int32_t& head = table.Head(ExactKey(p));
      if (head >= 0)
        target[i] = head;
      else
        head = static_cast<int32_t>(i);
    }
    return target;
  }
  // Cells no smaller than the tolerance keep every neighbour within reach; a floor
  // tied to the largest coordinate keeps the cell numbers far from overflowing.
  double extent = 0;
  for (const HostVector& p : points)
    if (Finite(p)) extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  const double cell = std::max(tolerance, std::ldexp(extent, -40));
  for (size_t i = 0; i < n; ++i) {
    const HostVector& p = points[i];
    target[i] = static_cast<int32_t>(i);
    if (!Finite(p)) continue;
    const CellKey home = GridKey(p, cell);
    int32_t best = -1;
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          for (int32_t k = table.Find({home.x + dx, home.y + dy, home.z + dz}); k >= 0; k = next[static_cast<size_t>(k)]) {
            if ((best < 0 || k < best) && Within(p, points[static_cast<size_t>(k)], tolerance)) best = k;
          }
        }
      }
    }
    if (best >= 0) {
      target[i] = best;
      continue;
    }
    int32_t& head = table.Head(home);
    next[i] = head;
    head = static_cast<int32_t>(i);
  }
  return target;
}

bool HostRunOptimize(HostModelingRecord* record) {
  HostPolygonObject* object = hostmodel::CheckedPolygonObject(record);
  if (!object) return false;
  const HostContainer* settings = record->settings;
  const bool weld = HostContainerGetBool(settings, HOST_OPTIMIZE_POINTS, true);
  const bool dropPolygons = HostContainerGetBool(settings, HOST_OPTIMIZE_POLYGONS, true);
  const bool dropUnused = HostContainerGetBool(settings, HOST_OPTIMIZE_UNUSEDPOINTS, true);
  const double tolerance = HostContainerGetFloat(settings, HOST_OPTIMIZE_TOLERANCE, 0.0);

  std::vector<HostVector>& points = object->points;
  std::vector<HostCPolygon>& polygons = object->polygons;
  const size_t n = points.size();

  std::vector<int32_t> target;
  if (weld) {
    target = HostWeldPoints(points, tolerance);
    for (HostCPolygon& p : polygons)
      for (int32_t k = 0; k < 4; ++k) Corner(p, k) = target[static_cast<size_t>(Corner(p, k))];
  }

  if (dropPolygons) {
    std::vector<hostmodel::PolygonSource> sources;
    sources.reserve(polygons.size());
    bool changed = false;
    size_t kept = 0;
    for (size_t i = 0; i < polygons.size(); ++i) {
      const HostCPolygon p = polygons[i];
      // The distinct corners in order; a quad left with three becomes a triangle.
      int32_t distinct[4];
      int8_t from[4];
      int32_t count = 0;
      for (int8_t k = 0; k < 4; ++k) {
        const int32_t v = Corner(p, k);
        if (std::find(distinct, distinct + count, v) == distinct + count) {
          distinct[count] = v;
          from[count++] = k;
        }
      }
      if (count < 3) {
        changed = true;
        continue;
      }
      hostmodel::PolygonSource s = hostmodel::SameAs(static_cast<int32_t>(i));
      HostCPolygon out = p;
      if (count == 3 && !(p.c == p.d && distinct[2] == p.c)) {
        out = HostCPolygon{distinct[0], distinct[1], distinct[2], distinct[2]};
        s.corner = {from[0], from[1], from[2], from[2]};
        changed = true;
      }
      changed = changed || kept != i;
      polygons[kept++] = out;
      sources.push_back(s);
    }
    polygons.resize(kept);
    if (changed) hostmodel::RemapPolygonTags(object, sources);
  }

  // Points welded away always go; unused ones too when asked.
  std::vector<uint8_t> keep(n, 1);
  if (weld)
    for (size_t i = 0; i < n; ++i) keep[i] = target[i] == static_cast<int32_t>(i);
  if (dropUnused) {
    std::vector<uint8_t> used(n, 0);
    for (const HostCPolygon& p : polygons)
      for (int32_t k = 0; k < 4; ++k) used[static_cast<size_t>(Corner(p, k))] = 1;
    for (size_t i = 0; i < n; ++i) keep[i] = keep[i] && used[i];
  }
  std::vector<int32_t> renumber(n, -1);
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    renumber[i] = static_cast<int32_t>(kept);
    points[kept++] = points[i];
  }
  if (kept == n) return true;
  points.resize(kept);
  for (HostCPolygon& p : polygons)
    for (int32_t k = 0; k < 4; ++k) Corner(p, k) = renumber[static_cast<size_t>(Corner(p, k))];
  return true;
}
