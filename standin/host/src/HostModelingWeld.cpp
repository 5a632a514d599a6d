// Command 227, optimise: welds points through a hash table (linear in the points),
// drops degenerate polygons and unused points, and keeps the tags in step.
//
// Welding is greedy in point order: a point joins the lowest-index kept point
// within the tolerance, else it is kept itself. Kept points lie more than the
// tolerance apart, so a grid cell a few times its size holds only a handful of
// them, and a point looks beyond its own cell only on the sides it lies within
// the tolerance of: linear time, and a result that does not depend on hashing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "HostModelingInternal.h"

namespace {

using hostmodel::Corner;

// Coordinates' bit patterns end in long runs of zeros; every bit must reach the slot index.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
uint64_t Hash3(uint64_t x, uint64_t y, uint64_t z) {
  return Mix(x ^ Mix(y ^ (z * 0x9E3779B97F4A7C15ull)));
}

// Open addressing over point indices, kept at most half full. A slot holds a point
// and the upper half of its key's hash; the key itself is worked out again from the
// point when those bits agree, so a probe that misses reads nothing but the table.
class PointTable {
 public:
  // Room for `keys` keys without growing.
  explicit PointTable(size_t keys)
      : slots_(std::bit_ceil(std::max<size_t>(16, 2 * keys)), kEmpty), mask_(slots_.size() - 1) {}

  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // The slot holding the key for which `same(point)` holds, or the empty slot where
  // it would go.
  template <class Same>
  size_t Probe(uint64_t hash, Same same) const {
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const uint64_t slot = slots_[at];
      if (slot == kEmpty) return at;
      if (static_cast<uint32_t>(slot >> 32) == tag && same(static_cast<int32_t>(static_cast<uint32_t>(slot))))
        return at;
    }
  }
  // The point in the slot, or -1 when it is empty.
  int32_t At(size_t at) const {
    return slots_[at] == kEmpty ? -1 : static_cast<int32_t>(static_cast<uint32_t>(slots_[at]));
  }
  void Set(size_t at, uint64_t hash, int32_t point) {
    used_ += slots_[at] == kEmpty;
    slots_[at] = (hash & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(point);
  }

  // Whether one more key would fill the table past half.
  bool Full() const { return 2 * (used_ + 1) > slots_.size(); }
  // Twice the slots; `hashOf(point)` gives the full hash of a point's key again.
  template <class HashOf>
  void Grow(HashOf hashOf) {
    std::vector<uint64_t> old(slots_.size() * 2, kEmpty);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const uint64_t slot : old) {
      if (slot == kEmpty) continue;
      size_t at = hashOf(static_cast<int32_t>(static_cast<uint32_t>(slot))) & mask_;
      while (slots_[at] != kEmpty) at = (at + 1) & mask_;
      slots_[at] = slot;
    }
  }

 private:
  static constexpr uint64_t kEmpty = ~0ull;   // no point has index 2^32 - 1
  std::vector<uint64_t> slots_;
  size_t mask_;
  size_t used_ = 0;
};

bool Finite(const HostVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool HasNaN(const HostVector& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

// Exact mode: the key is the coordinates themselves (-0.0 and 0.0 are one place).
struct ExactKey {
  uint64_t x, y, z;
  explicit ExactKey(const HostVector& v)
      : x(std::bit_cast<uint64_t>(v.x + 0.0)), y(std::bit_cast<uint64_t>(v.y + 0.0)), z(std::bit_cast<uint64_t>(v.z + 0.0)) {}
  bool operator==(const ExactKey&) const = default;
  uint64_t Hash() const { return Hash3(x, y, z); }
};

void WeldExact(const std::vector<HostVector>& points, std::vector<int32_t>& target) {
  const size_t n = points.size();
  // Sized for half the points to be distinct, and grown past that: the polygon
  // builder's objects repeat each point about four times, and a table a quarter
  // the size is quicker to clear and to reach into.
  PointTable table(n / 2);
  auto hashOf = [&](int32_t k) { return ExactKey(points[static_cast<size_t>(k)]).Hash(); };
  // Hashes a block ahead, so that the table's cache lines are on their way.
  constexpr size_t kBlock = 32;
  uint64_t hashes[kBlock];
  for (size_t begin = 0; begin < n; begin += kBlock) {
    const size_t end = std::min(n, begin + kBlock);
    for (size_t i = begin; i < end; ++i) {
      hashes[i - begin] = ExactKey(points[i]).Hash();
      table.Prefetch(hashes[i - begin]);
    }
    for (size_t i = begin; i < end; ++i) {
      const HostVector& p = points[i];
      target[i] = static_cast<int32_t>(i);
      if (HasNaN(p)) continue;
      const ExactKey key(p);
      const uint64_t hash = hashes[i - begin];
      auto same = [&](int32_t k) { return ExactKey(points[static_cast<size_t>(k)]) == key; };
      // Equal points share the key, so the table only ever holds the first of them.
      size_t at = table.Probe(hash, same);
      const int32_t first = table.At(at);
      if (first >= 0) {
        target[i] = first;
        continue;
      }
      if (table.Full()) {
        table.Grow(hashOf);
        at = table.Probe(hash, same);
      }
      table.Set(at, hash, static_cast<int32_t>(i));
    }
  }
}

struct Cell {
  int64_t x, y, z;
  bool operator==(const Cell&) const = default;
  uint64_t Hash() const { return Hash3(static_cast<uint64_t>(x), static_cast<uint64_t>(y), static_cast<uint64_t>(z)); }
};

// Within the tolerance, measured in units of it so that neither tiny nor huge
// tolerances underflow or overflow the squares.
bool Within(const HostVector& a, const HostVector& b, double tolerance) {
  const double dx = (a.x - b.x) / tolerance;
  const double dy = (a.y - b.y) / tolerance;
  const double dz = (a.z - b.z) / tolerance;
  return dx * dx + dy * dy + dz * dz <= 1.0;
}

// Cells of a little over three times the tolerance: a point lies within the
// tolerance of at most one side per axis, and of none in the middle third, so it
// looks at about 4.5 cells instead of 8. Larger cells would save looks on sparse
// models but make dense ones (points about the tolerance apart) walk more kept
// points per cell. The odd factor keeps round coordinates off the cell boundaries.
// Cell numbers are products with the reciprocal: a rounding or two more, far inside
// the margin, and the same for a point whenever it is worked out.
constexpr double kCellsPerTolerance = 3.07;

class Grid {
 public:
  Grid(const std::vector<HostVector>& points, double tolerance) {
    // A floor tied to the largest coordinate keeps the cell numbers far from
    // overflowing and their rounding (2^-12 of a cell at most) far inside the margin.
    double extent = 0;
    for (const HostVector& p : points)
      if (Finite(p)) extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    // Normal, so that its reciprocal is finite.
    cell_ = std::max({kCellsPerTolerance * tolerance, std::ldexp(extent, -40), std::numeric_limits<double>::min()});
    inverse_ = 1 / cell_;
    reach_ = tolerance / cell_ + std::ldexp(1.0, -10);
  }

  // A tolerance near the largest double: one cell, whose kept points lie so far
  // apart that there can be only a few.
  Cell Home(const HostVector& v) const {
    if (!std::isfinite(cell_)) return {};
    return {Floor(v.x * inverse_), Floor(v.y * inverse_), Floor(v.z * inverse_)};
  }

  // The point's cell and, per axis, the neighbour (-1 or +1) whose side it lies
  // within the tolerance of, or 0.
  Cell Place(const HostVector& v, Cell* toward) const {
    *toward = {};
    if (!std::isfinite(cell_)) return {};
    auto axis = [&](double c, int64_t* t) {
      const double q = c * inverse_;
      const int64_t f = Floor(q);
      const double frac = q - static_cast<double>(f);
      if (frac <= reach_)
        *t = -1;
      else if (frac >= 1 - reach_)
        *t = 1;
      return f;
    };
    Cell home{};
    home.x = axis(v.x, &toward->x);
    home.y = axis(v.y, &toward->y);
    home.z = axis(v.z, &toward->z);
    return home;
  }

 private:
  // Cell numbers stay within 2^40, where truncation is exact.
  static int64_t Floor(double q) {
    const auto t = static_cast<int64_t>(q);
    return t - (q < static_cast<double>(t));
  }

  double cell_ = 0;
  double inverse_ = 0;
  double reach_ = 0;
};

// Which cells hold kept points, one bit per cell hash: eight bits per point, an
// eighth of the table, so it stays in the cache far longer than the table does. Where
// the tolerance is far below the spacing of the points (the import's own case), most
// cells beside a point are empty, and the bit spares the table a look at a line it
// would have to bring in from memory. A clear bit means the cell is empty for sure; a
// set one is checked in the table.
class CellFilter {
 public:
  explicit CellFilter(size_t keys)
      : words_(std::bit_ceil(std::max<size_t>(64, 8 * keys)) / 64), mask_(words_.size() * 64 - 1) {}
  void Add(uint64_t hash) {
    const uint64_t bit = Bit(hash);
    words_[bit >> 6] |= uint64_t(1) << (bit & 63);
  }
  bool MayHold(uint64_t hash) const {
    const uint64_t bit = Bit(hash);
    return (words_[bit >> 6] >> (bit & 63)) & 1;
  }

 private:
  // Bits of the hash that the table's slot index does not use first.
  uint64_t Bit(uint64_t hash) const { return std::rotr(hash, 29) & mask_; }
  std::vector<uint64_t> words_;
  uint64_t mask_;
};

// The cells a point looks at, its own first, with their hashes.
struct Search {
  int32_t count = 0;
  Cell cells[8];
  uint64_t hashes[8];
};

void WeldWithin(const std::vector<HostVector>& points, double tolerance, std::vector<int32_t>& target) {
  const size_t n = points.size();
  const Grid grid(points, tolerance);
  PointTable table(n);
  CellFilter filled(n);
  // The kept points of a cell form a ring in index order; the table holds its newest,
  // whose `next` is the oldest.
  std::vector<int32_t> next(n);
  // A block's cells are hashed ahead, so that the table's cache lines are on their way.
  constexpr size_t kBlock = 16;
  Search searches[kBlock];
  for (size_t begin = 0; begin < n; begin += kBlock) {
    const size_t end = std::min(n, begin + kBlock);
    for (size_t i = begin; i < end; ++i) {
      Search& s = searches[i - begin];
      s.count = 0;
      if (!Finite(points[i])) continue;
      Cell toward;
      const Cell home = grid.Place(points[i], &toward);
      for (int corner = 0; corner < 8; ++corner) {
        if (((corner & 1) && !toward.x) || ((corner & 2) && !toward.y) || ((corner & 4) && !toward.z)) continue;
        const Cell key{home.x + ((corner & 1) ? toward.x : 0), home.y + ((corner & 2) ? toward.y : 0),
                       home.z + ((corner & 4) ? toward.z : 0)};
        s.cells[s.count] = key;
        s.hashes[s.count] = key.Hash();
        // Its own cell is always looked at (a new kept point goes there); a
        // neighbour only when it may hold one. A point earlier in the block may still
        // fill it: the bit is asked again below.
        if (corner == 0 || filled.MayHold(s.hashes[s.count])) table.Prefetch(s.hashes[s.count]);
        ++s.count;
      }
    }
    for (size_t i = begin; i < end; ++i) {
      const HostVector& p = points[i];
      const Search& s = searches[i - begin];
      target[i] = static_cast<int32_t>(i);
      if (s.count == 0) continue;   // not finite
      int32_t best = -1;
      size_t homeSlot = 0;
      for (int32_t c = 0; c < s.count; ++c) {
        if (c > 0 && !filled.MayHold(s.hashes[c])) continue;
        const Cell& key = s.cells[c];
        const size_t at =
            table.Probe(s.hashes[c], [&](int32_t k) { return grid.Home(points[static_cast<size_t>(k)]) == key; });
        if (c == 0) homeSlot = at;
        const int32_t newest = table.At(at);
        if (newest < 0) continue;
        // Oldest first: the first one within reach is the cell's lowest.
        int32_t k = next[static_cast<size_t>(newest)];
        while (best < 0 || k < best) {
          if (Within(p, points[static_cast<size_t>(k)], tolerance)) {
            best = k;
            break;
          }
          if (k == newest) break;
          k = next[static_cast<size_t>(k)];
        }
      }
      if (best >= 0) {
        target[i] = best;
        continue;
      }
      const auto self = static_cast<int32_t>(i);
      const int32_t newest = table.At(homeSlot);
      if (newest < 0) {
        next[i] = self;
      } else {
        next[i] = next[static_cast<size_t>(newest)];
        next[static_cast<size_t>(newest)] = self;
      }
      table.Set(homeSlot, s.hashes[0], self);
      filled.Add(s.hashes[0]);
    }
  }
}

}  // namespace

size_t HostWeldPoints(const std::vector<HostVector>& points, double tolerance, std::vector<int32_t>* target) {
  target->resize(points.size());
  if (tolerance > 0)
    WeldWithin(points, tolerance, *target);
  else
    WeldExact(points, *target);
  size_t merged = 0;
  for (size_t i = 0; i < points.size(); ++i) merged += (*target)[i] != static_cast<int32_t>(i);
  return merged;
}

namespace {

// The optimise command's phases, in the order it runs them.

// A corner as the renumbering sees it: on its weld target unless the polygons were
// moved onto the targets already (or nothing was welded).
struct WeldTargets {
  const std::vector<int32_t>& target;
  bool polygonsOnTargets;
  int32_t operator()(int32_t c) const { return polygonsOnTargets ? c : target[static_cast<size_t>(c)]; }
};

// Drops polygons left with fewer than three distinct corners and turns quads left with
// three into triangles, keeping the UVW and normal tags in step.
void DropDegeneratePolygons(HostPolygonObject* object) {
  std::vector<HostCPolygon>& polygons = object->polygons;
  // Filled from the first change on; until then every polygon is its own source.
  std::vector<hostmodel::PolygonSource> sources;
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
    const bool drop = count < 3;
    const bool collapse = count == 3 && !(p.c == p.d && distinct[2] == p.c);
    if (!changed && (drop || collapse)) {
      changed = true;
      sources.reserve(polygons.size());
      for (size_t j = 0; j < i; ++j) sources.push_back(hostmodel::SameAs(static_cast<int32_t>(j)));
    }
    if (drop) continue;
    hostmodel::PolygonSource s = hostmodel::SameAs(static_cast<int32_t>(i));
    HostCPolygon out = p;
    if (collapse) {
      out = HostCPolygon{distinct[0], distinct[1], distinct[2], distinct[2]};
      s.corner = {from[0], from[1], from[2], from[2]};
    }
    polygons[kept++] = out;
    if (changed) sources.push_back(s);
  }
  polygons.resize(kept);
  if (changed) hostmodel::RemapPolygonTags(object, sources);
}

// Marks the points the polygons use (on their weld targets); answers how many.
size_t MarkUsedPoints(const std::vector<HostCPolygon>& polygons, WeldTargets onTarget, std::vector<uint8_t>* used) {
  size_t usedCount = 0;
  auto use = [&](int32_t c) {
    uint8_t& u = (*used)[static_cast<size_t>(onTarget(c))];
    usedCount += !u;
    u = 1;
  };
  for (const HostCPolygon& p : polygons) {
    use(p.a);
    use(p.b);
    use(p.c);
    use(p.d);
  }
  return usedCount;
}

// Keeps the `kept` points that were not welded away (and are used, when `used` is
// given) in their order and renumbers the corners onto them.
void RenumberPoints(HostPolygonObject* object, size_t kept, size_t merged, WeldTargets onTarget,
                    const std::vector<uint8_t>* used) {
  std::vector<HostVector>& points = object->points;
  const size_t n = points.size();
  const std::vector<int32_t>& target = onTarget.target;
  // The polygon builder gives every corner a point of its own: after the weld a
  // quarter of them is left, copied into an array of their size rather than
  // leaving the rest of the old one with the object.
  const bool fresh = kept < points.capacity() / 2;
  std::vector<HostVector> out;
  if (fresh) out.reserve(kept);
  std::vector<int32_t> renumber(n);
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool keep = (merged == 0 || target[i] == static_cast<int32_t>(i)) && (!used || (*used)[i]);
    renumber[i] = keep ? static_cast<int32_t>(at) : -1;
    if (!keep) continue;
    if (fresh)
      out.push_back(points[i]);
    else
      points[at] = points[i];
    ++at;
  }
  if (fresh)
    points = std::move(out);
  else
    points.resize(kept);
  auto final = [&](int32_t c) { return renumber[static_cast<size_t>(onTarget(c))]; };
  for (HostCPolygon& p : object->polygons) p = {final(p.a), final(p.b), final(p.c), final(p.d)};
}

}  // namespace

bool HostRunOptimize(HostModelingRecord* record) {
  HostPolygonObject* object = hostmodel::CheckedPolygonObject(record);
  if (!object) return false;
  const HostContainer* settings = record->settings;
  const bool weld = HostContainerGetBool(settings, HOST_OPTIMIZE_POINTS, true);
  const bool dropPolygons = HostContainerGetBool(settings, HOST_OPTIMIZE_POLYGONS, true);
  const bool dropUnused = HostContainerGetBool(settings, HOST_OPTIMIZE_UNUSEDPOINTS, true);
  const double tolerance = HostContainerGetFloat(settings, HOST_OPTIMIZE_TOLERANCE, 0.0);
  const size_t n = object->points.size();

  // 1. Weld. The point each point is welded to; the polygons are moved onto these
  // targets before degenerate ones are looked for, else together with the renumbering.
  std::vector<int32_t> target;
  const size_t merged = weld ? HostWeldPoints(object->points, tolerance, &target) : 0;
  const WeldTargets onTarget{target, merged == 0 || dropPolygons};
  if (merged > 0 && dropPolygons) {
    auto to = [&](int32_t c) { return target[static_cast<size_t>(c)]; };
    for (HostCPolygon& p : object->polygons) p = {to(p.a), to(p.b), to(p.c), to(p.d)};
  }

  // 2. Degenerate polygons.
  if (dropPolygons) DropDegeneratePolygons(object);

  // 3. Points: those welded away always go; unused ones too when asked. Marks land on
  // points the weld kept only, so the count tells what is left.
  std::vector<uint8_t> used;
  size_t kept = n - merged;
  if (dropUnused) {
    used.assign(n, 0);
    kept = MarkUsedPoints(object->polygons, onTarget, &used);
  }
  // Every point kept: none was welded away, so the polygons are as they were.
  if (kept == n) return true;
  RenumberPoints(object, kept, merged, onTarget, dropUnused ? &used : nullptr);
  return true;
}
