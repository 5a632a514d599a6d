// Command 227, optimise: welds points through a hash grid (linear in the points),
// drops degenerate polygons and unused points, and keeps the tags in step.
//
// Welding is greedy in point order: a point joins the lowest-index kept point
// within the tolerance, else it is kept itself. Kept points lie more than the
// tolerance apart, so a grid cell of about twice its size holds only a handful
// of them and each point looks at eight cells: linear time, and a result that
// does not depend on hashing order.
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
// through `next`. Key and head share a slot, so a probe touches one cache line.
// The table grows with the cells in use and stays at most a quarter full: most
// look-ups are for empty neighbour cells, and a sparse table ends them soon.
class CellTable {
 public:
  CellTable() : slots_(1024), mask_(1023) {}

  int32_t Find(const CellKey& k) const {
    for (size_t at = Hash(k) & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.head < 0) return -1;
      if (slot.key == k) return slot.head;
    }
  }

  // The head of the cell's list, made empty (-1) on first use; valid until the next call.
  int32_t& Head(const CellKey& k) {
    if (4 * (used_ + 1) > slots_.size()) Grow();
    for (size_t at = Hash(k) & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.head < 0) {
        slot.key = k;
        ++used_;
        return slot.head;
      }
      if (slot.key == k) return slot.head;
    }
  }

 private:
  struct Slot {
    CellKey key{};
    int32_t head = -1;
  };

  // Coordinates' bit patterns end in long runs of zeros; every bit must reach the slot index.
  static uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  }
  static size_t Hash(const CellKey& k) {
    return static_cast<size_t>(Mix(Mix(Mix(static_cast<uint64_t>(k.x)) ^ static_cast<uint64_t>(k.y)) ^ static_cast<uint64_t>(k.z)));
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.head < 0) continue;
      size_t at = Hash(slot.key) & mask_;
      while (slots_[at].head >= 0) at = (at + 1) & mask_;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_;
  size_t used_ = 0;
};

bool Finite(const HostVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Exact mode: the cell is the coordinates themselves (-0.0 and 0.0 are one place).
CellKey ExactKey(const HostVector& v) {
  return {std::bit_cast<int64_t>(v.x + 0.0), std::bit_cast<int64_t>(v.y + 0.0), std::bit_cast<int64_t>(v.z + 0.0)};
}

// The cell of a point and, per axis, the neighbour on the side nearer to it.
struct GridPlace {
  CellKey home;
  CellKey toward;   // -1 or +1 per axis
};

GridPlace Place(const HostVector& v, double cell) {
  GridPlace g{};
  // A tolerance near the largest double: one cell, whose kept points lie so far
  // apart that there can be only a few.
  if (!std::isfinite(cell)) return g;
  auto axis = [&](double c, int64_t* home, int64_t* toward) {
    const double q = c / cell;
    const double f = std::floor(q);
    *home = static_cast<int64_t>(f);
    *toward = q - f < 0.5 ? -1 : 1;
  };
  axis(v.x, &g.home.x, &g.toward.x);
  axis(v.y, &g.home.y, &g.toward.y);
  axis(v.z, &g.home.z, &g.toward.z);
  return g;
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
  CellTable table;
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
  // Cells a little over twice the tolerance: whatever lies within it of a point
  // sits in the point's cell or in the neighbour on its nearer side, per axis, so
  // eight cells are looked at. A floor tied to the largest coordinate keeps the
  // cell numbers far from overflowing and their rounding far inside the margin.
  double extent = 0;
  for (const HostVector& p : points)
    if (Finite(p)) extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  const double cell = std::max(2 * tolerance, std::ldexp(extent, -40)) * (1 + std::ldexp(1.0, -8));
  for (size_t i = 0; i < n; ++i) {
    const HostVector& p = points[i];
    target[i] = static_cast<int32_t>(i);
    if (!Finite(p)) continue;
    const GridPlace place = Place(p, cell);
    int32_t best = -1;
    for (int corner = 0; corner < 8; ++corner) {
      const CellKey key{place.home.x + ((corner & 1) ? place.toward.x : 0),
                        place.home.y + ((corner & 2) ? place.toward.y : 0),
                        place.home.z + ((corner & 4) ? place.toward.z : 0)};
      for (int32_t k = table.Find(key); k >= 0; k = next[static_cast<size_t>(k)])
        if ((best < 0 || k < best) && Within(p, points[static_cast<size_t>(k)], tolerance)) best = k;
    }
    if (best >= 0) {
      target[i] = best;
      continue;
    }
    int32_t& head = table.Head(place.home);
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
