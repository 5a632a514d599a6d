// Command 255, phong normals: each corner's normal is the mean of the normals of the
// polygons at its point that lie within the phong angle of its own polygon.
//
// The sum over the polygons at a point is taken in their index order, so the result is
// the same bit for bit however the point's corners are visited. A point where many
// polygons meet (the hub of a fan, the corner of a polygon of many corners after its
// triangulation, a file piling polygons on one edge) must not cost a pass over all of
// them for each of its corners; such a crowded point is worked out on its own:
// - a corner whose polygon normal is close enough to one already worked out at the
//   point that no polygon there can lie on the other side of the angle takes its
//   mean: the same polygons, so the same sum (a flat n-gon's triangles);
// - once a point has spent a few passes over its polygons, the rest of its corners
//   ask a tree of the point's normals with their sums per branch, which sees the same
//   polygons in a different order of summation: the mean may differ in the last bits
//   from a pass in index order, and only at such points;
// - a point whose tree has spent its allowance (normals crafted to lie on the angle's
//   border in bulk, where whether a polygon counts is a matter of the last bits and no
//   branch of the tree can be taken or left whole) is finished in bounded time, all
//   its corners by one rule (NormalTree::BoundedSum, PhongPass::Bound), which only
//   such points ever meet.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>

#include "HostModelingInternal.h"

namespace {

using hostmodel::Corner;
using hostmodel::CornerCount;

HostVector Add(const HostVector& a, const HostVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

bool SameBits(const HostVector& a, const HostVector& b) {
  return std::bit_cast<uint64_t>(a.x) == std::bit_cast<uint64_t>(b.x) &&
         std::bit_cast<uint64_t>(a.y) == std::bit_cast<uint64_t>(b.y) &&
         std::bit_cast<uint64_t>(a.z) == std::bit_cast<uint64_t>(b.z);
}

// Far above the rounding of a dot product of vectors of at most unit length (a few
// 1e-16), far below any difference of angles a user sets.
constexpr double kSlack = 1e-14;

// Whether polygon normal n counts for a corner whose own polygon normal is `own`, from
// their dot product. Every path below decides with this one expression, so they agree
// on the polygons.
inline bool CountsAt(double dot, double minCos) { return !(dot < minCos); }
inline bool Counts(const HostVector& own, const HostVector& n, double minCos) {
  return CountsAt(hostmodel::Dot(own, n), minCos);
}

// The corners at each point, as one array sliced per point: counted into the slot
// after the point's, summed, then filled moving each start up to the next. A corner
// is polygon * 4 + corner, in polygon and corner order within a point.
struct CornersAtPoints {
  std::vector<uint32_t> start;
  std::vector<uint32_t> corners;

  CornersAtPoints(const std::vector<HostCPolygon>& polygons, size_t pointCount) : start(pointCount + 1, 0) {
    for (const HostCPolygon& p : polygons)
      for (int32_t k = 0; k < CornerCount(p); ++k) ++start[static_cast<size_t>(Corner(p, k)) + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    corners.resize(start.back());
    for (size_t i = 0; i < polygons.size(); ++i)
      for (int32_t k = 0; k < CornerCount(polygons[i]); ++k)
        corners[start[static_cast<size_t>(Corner(polygons[i], k))]++] = static_cast<uint32_t>(i * 4 + static_cast<size_t>(k));
    for (size_t i = pointCount; i > 0; --i) start[i] = start[i - 1];
    start[0] = 0;
  }
};

// The normals at one point in a k-d tree: each branch knows its bounding box and the
// sum of its normals, so a query takes whole branches that lie inside or outside the
// angle and tests single normals only where a branch straddles its border.
class NormalTree {
 public:
  void Build(const std::vector<HostVector>& normals) {
    normals_ = normals;
    nodes_.clear();
    nodes_.reserve(2 * (normals_.size() / kLeaf + 1));
    if (!normals_.empty()) Make(0, static_cast<uint32_t>(normals_.size()));
  }

  // The sum of the normals that count for `own`; `steps` counts branches and normals
  // looked at. `band` is set when a normal left out lies within kSlack below the border,
  // where BoundedSum's rule would take it in.
  HostVector Sum(const HostVector& own, double minCos, int64_t* steps, bool* band) const {
    HostVector sum;
    if (!nodes_.empty()) Descend(own, {minCos - kSlack, minCos + kSlack, minCos}, INT64_MAX, steps, &sum, band);
    return sum;
  }

  // The sum for `own` under the rule of a point that has spent its allowance, in work
  // bounded by `opens`: a normal counts when its dot product with `own` reaches the
  // floor of the band of rounding round the border (minCos - kSlack). Those inside the
  // band lie on the border to within the last bits of the polygons' points, where the
  // exact test's answer says nothing about the model; taking them in keeps to the
  // intent of the angle's own slack (an angle of exactly the limit smooths). Branches
  // wholly above or below the floor are taken or left whole; those that straddle it
  // are opened (a leaf's normals are then tested one by one), at most `opens` of them:
  // depth first, as Sum goes, or, for a query that needs more, again from the root
  // with the widest first, and any still straddling after that are narrow next to
  // those opened and are decided whole by their mean normal, as one polygon would be.
  // The work is at most 2 + 4 * opens branches and 2 * kLeaf * opens normals, whatever
  // the normals are, and the result depends only on `own` and the point's normals:
  // the tree is built from them alone.
  HostVector BoundedSum(const HostVector& own, double minCos, int64_t opens, int64_t* steps) {
    HostVector sum;
    if (nodes_.empty()) return sum;
    const double floor = minCos - kSlack;
    // Depth first is quicker than keeping the widest first, and most queries need
    // few opens.
    bool band = false;   // no normal lies between `below` and `cut`: they are the same
    if (Descend(own, {floor, floor, floor}, opens, steps, &sum, &band)) return sum;
    sum = {};
    pending_.clear();
    auto visit = [&](uint32_t at) {
      const Node& node = nodes_[at];
      ++*steps;
      const auto [low, high] = Range(own, node);
      if (high < floor) return;
      if (low >= floor) {
        sum = Add(sum, node.sum);
        return;
      }
      pending_.push_back({high - low, at});
      std::push_heap(pending_.begin(), pending_.end());
    };
    visit(0);
    while (!pending_.empty()) {
      std::pop_heap(pending_.begin(), pending_.end());
      const Node& node = nodes_[pending_.back().node];
      pending_.pop_back();
      if (opens <= 0) {
        if (Counts(own, hostmodel::Normalized(node.sum), floor)) sum = Add(sum, node.sum);
        continue;
      }
      --opens;
      if (node.left == 0) {
        for (uint32_t i = node.begin; i < node.end; ++i)
          if (Counts(own, normals_[i], floor)) sum = Add(sum, normals_[i]);
        *steps += node.end - node.begin;
        continue;
      }
      visit(node.left);
      visit(node.right);
    }
    return sum;
  }

 private:
  // How a query decides: a branch whose dot products all lie below `below` is left,
  // one whose dot products all reach `above` is taken whole, and a leaf that lies
  // across is tested normal by normal against `cut`.
  struct Rule {
    double below, above, cut;
  };

  // Adds what counts under the rule, depth first; false, part way, when the query
  // needs to open more than `opens` branches that lie across. `band` is set when a
  // normal left out lies at or above `below`.
  bool Descend(const HostVector& own, const Rule& rule, int64_t opens, int64_t* steps, HostVector* sum,
               bool* band) const {
    uint32_t stack[64];
    int32_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
      const Node& node = nodes_[stack[--depth]];
      ++*steps;
      const auto [low, high] = Range(own, node);
      if (high < rule.below) continue;
      if (low >= rule.above) {
        *sum = Add(*sum, node.sum);
        continue;
      }
      if (--opens < 0) return false;
      if (node.left == 0) {
        for (uint32_t i = node.begin; i < node.end; ++i) {
          const double dot = hostmodel::Dot(own, normals_[i]);
          if (CountsAt(dot, rule.cut))
            *sum = Add(*sum, normals_[i]);
          else if (CountsAt(dot, rule.below))
            *band = true;
        }
        *steps += node.end - node.begin;
        continue;
      }
      stack[depth++] = node.right;
      stack[depth++] = node.left;
    }
    return true;
  }

  static constexpr uint32_t kLeaf = 8;
  struct Node {
    HostVector lo, hi, sum;
    uint32_t begin = 0, end = 0;
    uint32_t left = 0, right = 0;   // children; none (0) for a leaf
  };
  // A straddling branch waiting to be opened, the widest range of dot products first
  // (then the later branch: any fixed order keeps the result reproducible).
  struct Pending {
    double width;
    uint32_t node;
    bool operator<(const Pending& o) const { return width < o.width || (width == o.width && node < o.node); }
  };
  static double Get(const HostVector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

  // The range of o . x over the branch's box.
  static std::pair<double, double> Range(const HostVector& own, const Node& node) {
    double low = 0, high = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const double o = Get(own, axis);
      const double a = o * Get(node.lo, axis), b = o * Get(node.hi, axis);
      low += std::min(a, b);
      high += std::max(a, b);
    }
    return {low, high};
  }

  // Splits at the median of the widest axis: the depth stays within log2 of the
  // count, far inside the query's stack.
  uint32_t Make(uint32_t begin, uint32_t end) {
    const auto at = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(Node{});
    Node node;
    node.begin = begin;
    node.end = end;
    node.lo = node.hi = normals_[begin];
    for (uint32_t i = begin; i < end; ++i) {
      const HostVector& v = normals_[i];
      node.lo = {std::min(node.lo.x, v.x), std::min(node.lo.y, v.y), std::min(node.lo.z, v.z)};
      node.hi = {std::max(node.hi.x, v.x), std::max(node.hi.y, v.y), std::max(node.hi.z, v.z)};
    }
    if (end - begin <= kLeaf) {
      for (uint32_t i = begin; i < end; ++i) node.sum = Add(node.sum, normals_[i]);
    } else {
      const double wx = node.hi.x - node.lo.x, wy = node.hi.y - node.lo.y, wz = node.hi.z - node.lo.z;
      const int axis = wx >= wy && wx >= wz ? 0 : wy >= wz ? 1 : 2;
      const uint32_t mid = begin + (end - begin) / 2;
      std::nth_element(normals_.begin() + begin, normals_.begin() + mid, normals_.begin() + end,
                       [axis](const HostVector& a, const HostVector& b) { return Get(a, axis) < Get(b, axis); });
      node.left = Make(begin, mid);
      node.right = Make(mid, end);
      node.sum = Add(nodes_[node.left].sum, nodes_[node.right].sum);
    }
    nodes_[at] = node;
    return at;
  }

  std::vector<HostVector> normals_;
  std::vector<Node> nodes_;
  std::vector<Pending> pending_;
};

// Points where more polygons meet are crowded: their corners are worked out by PhongPass.
// Up to this many, a pass in index order for each corner costs at most this many looks
// per corner.
constexpr uint32_t kFewPolygons = 64;

// Works out the corners of a crowded point.
class PhongPass {
 public:
  PhongPass(const std::vector<HostVector>& faceNormal, double minCos, bool limit)
      : faceNormal_(faceNormal), minCos_(minCos), limit_(limit) {}

  // The normal of every corner at the point, written into the entries.
  void Point(const uint32_t* begin, const uint32_t* end, std::vector<HostUvwStruct>& entries) {
    const auto count = static_cast<int64_t>(end - begin);
    auto own = [&](uint32_t corner) -> const HostVector& { return faceNormal_[corner / 4]; };
    auto put = [&](uint32_t corner, const HostVector& mean) { Put(entries, corner, mean); };
    if (!limit_) {
      // Every polygon at the point counts for each of its corners: one sum.
      const HostVector mean = hostmodel::Normalized(Exact(begin, end, own(*begin), nullptr));
      for (const uint32_t* c = begin; c < end; ++c) put(*c, mean);
      return;
    }
    known_.clear();
    next_ = 0;
    treeBuilt_ = false;
    bounded_ = false;
    nearBorder_.clear();
    int64_t budget = std::max<int64_t>(kExactWork, kExactPasses * count);
    const auto bits = static_cast<int64_t>(std::bit_width(static_cast<uint64_t>(count)));
    int64_t allowance = kTreeWork * count * bits;
    opens_ = kOpensPerBit * bits;
    for (const uint32_t* c = begin; c < end; ++c) {
      const HostVector& mine = own(*c);
      ++steps_;
      if (bounded_) {
        // One normal per polygon normal: the first given to it at the point.
        const auto [at, fresh] = byOwn_.try_emplace(Key(mine));
        if (fresh) {
          const Known* same = Find(mine);
          at->second = same ? same->mean : BoundedMean(mine);
        }
        put(*c, at->second);
        continue;
      }
      const Known* same = Find(mine);
      if (same) {
        put(*c, same->mean);
        continue;
      }
      if (budget >= count) {
        budget -= count;
        Known k;
        k.own = mine;
        bool band = false;
        k.mean = hostmodel::Normalized(Exact(begin, end, mine, &k.margin, &band));
        Remember(k);
        put(*c, k.mean);
        if (band) nearBorder_.push_back(*c);
        continue;
      }
      if (!treeBuilt_) {
        scratch_.clear();
        for (const uint32_t* n = begin; n < end; ++n) scratch_.push_back(own(*n));
        tree_.Build(scratch_);
        treeBuilt_ = true;
        steps_ += count;
      }
      const int64_t before = steps_;
      bool band = false;
      put(*c, hostmodel::Normalized(tree_.Sum(mine, minCos_, &steps_, &band)));
      if (band) nearBorder_.push_back(*c);
      allowance -= steps_ - before;
      if (allowance < 0) Bound(begin, c + 1, entries);
    }
  }

  int64_t Steps() const { return steps_; }

 private:
  // A crowded point may spend this many looks at its polygons' normals in index order,
  // or this many passes over them if that is more.
  static constexpr int64_t kExactWork = int64_t{kFewPolygons} * kFewPolygons;
  static constexpr int64_t kExactPasses = 8;
  // Means remembered per point, the newest replacing the oldest.
  static constexpr size_t kKnown = 8;
  // The exact queries of the tree may look at this many branches and normals per
  // corner and per bit of the count of corners, in all, before the point is finished
  // by BoundedSum. The points of a model spend less (the hubs of thousands of
  // triangles turning round one edge, about a third); crafted ones spend it on a few
  // corners. A point of thousands of polygons facing every way may spend it too, and
  // loses nothing by it: BoundedSum goes depth first as the exact query does and gives
  // the same sums, bit for bit, while its opens suffice (for tens of thousands of such
  // polygons) and no normal lies within rounding of the border.
  static constexpr int64_t kTreeWork = 16;
  // What BoundedSum may open per corner, per bit of the count of corners.
  static constexpr int64_t kOpensPerBit = 64;

  struct Known {
    HostVector own;
    HostVector mean;
    double margin = 0;   // how far every normal at the point lies from the angle's border
  };

  // The sum in index order of the normals that count for `own`, the margin, and
  // whether a normal left out lies within kSlack below the border (as Sum's `band`).
  HostVector Exact(const uint32_t* begin, const uint32_t* end, const HostVector& own, double* margin,
                   bool* band = nullptr) {
    HostVector sum;
    double nearest = INFINITY;
    for (const uint32_t* c = begin; c < end; ++c) {
      const HostVector& n = faceNormal_[*c / 4];
      const double dot = hostmodel::Dot(own, n);
      if (margin) nearest = std::min(nearest, std::fabs(dot - minCos_));
      if (CountsAt(dot, minCos_))
        sum = Add(sum, n);
      else if (band && CountsAt(dot, minCos_ - kSlack))
        *band = true;
    }
    steps_ += end - begin;
    if (margin) *margin = nearest;
    return sum;
  }

  // A mean worked out for a normal that sees the same polygons as `own`: the same
  // bits, or so close that no dot product can cross the border between them.
  const Known* Find(const HostVector& own) const {
    for (const Known& k : known_) {
      if (SameBits(k.own, own)) return &k;
      const HostVector d = hostmodel::Sub(k.own, own);
      if (std::sqrt(hostmodel::Dot(d, d)) + kSlack < k.margin) return &k;
    }
    return nullptr;
  }

  // The point's tree has spent its allowance: its corners are worked out by BoundedSum
  // from here on, and so again are those worked out so far whose exact sum left out a
  // normal that BoundedSum's rule takes in (the others keep their bits: the same
  // polygons). So every corner of the point is decided by one rule, whichever were
  // visited before the allowance ran out, and one polygon normal gets one normal.
  // A point of m corners thus costs at most max(kExactWork, kExactPasses * m) + m looks
  // in index order, a tree of m log m, m * kTreeWork * log2(2m) looks in the tree plus
  // the one query that overran it (at most every branch and normal, about 2m), one
  // BoundedSum per polygon normal at most, so m * kOpensPerBit * log2(2m) opens of at
  // most 2 * (kLeaf + 2) looks each, and m look-ups in the map: m log m.
  // An ordered map rather than a hashed one: a file cannot pile its normals into one
  // bucket.
  void Bound(const uint32_t* begin, const uint32_t* end, std::vector<HostUvwStruct>& entries) {
    bounded_ = true;
    byOwn_.clear();
    for (uint32_t c : nearBorder_) {
      const HostVector& own = faceNormal_[c / 4];
      const auto [at, fresh] = byOwn_.try_emplace(Key(own));
      if (fresh) at->second = BoundedMean(own);
    }
    for (const uint32_t* c = begin; c < end; ++c) {
      const HostVector& given = Corner(entries[*c / 4], static_cast<int32_t>(*c % 4));
      const auto [at, fresh] = byOwn_.try_emplace(Key(faceNormal_[*c / 4]), given);
      if (!fresh) Put(entries, *c, at->second);
    }
  }

  HostVector BoundedMean(const HostVector& own) {
    return hostmodel::Normalized(tree_.BoundedSum(own, minCos_, opens_, &steps_));
  }

  // A corner's normal: the mean, or its own polygon's normal where nothing counts (a
  // degenerate polygon alone at the point).
  void Put(std::vector<HostUvwStruct>& entries, uint32_t corner, const HostVector& mean) const {
    const bool smooth = hostmodel::Dot(mean, mean) > 0;
    Corner(entries[corner / 4], static_cast<int32_t>(corner % 4)) = smooth ? mean : faceNormal_[corner / 4];
  }

  using BitsKey = std::array<uint64_t, 3>;
  static BitsKey Key(const HostVector& v) {
    return {std::bit_cast<uint64_t>(v.x), std::bit_cast<uint64_t>(v.y), std::bit_cast<uint64_t>(v.z)};
  }

  void Remember(const Known& k) {
    if (known_.size() < kKnown) {
      known_.push_back(k);
      return;
    }
    known_[next_] = k;
    next_ = (next_ + 1) % kKnown;
  }

  const std::vector<HostVector>& faceNormal_;
  const double minCos_;
  const bool limit_;
  std::vector<Known> known_;
  size_t next_ = 0;
  std::vector<HostVector> scratch_;
  NormalTree tree_;
  bool treeBuilt_ = false;
  bool bounded_ = false;
  int64_t opens_ = 0;                      // BoundedSum's opens at this point
  std::vector<uint32_t> nearBorder_;       // corners whose exact sum left out a normal in the band
  std::map<BitsKey, HostVector> byOwn_;   // a bounded point's corner normals by polygon normal
  int64_t steps_ = 0;
};

}  // namespace

// Points with few polygons are worked out in polygon order, which keeps the reads and
// writes close together: a point remembers the last corner worked out there, and a
// corner whose polygon normal is the same bit for bit takes that corner's normal (the
// polygons at a point of a flat wall share one). Crowded points go through PhongPass
// first. A triangle's fourth entry repeats its third.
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
  const CornersAtPoints at(polygons, points.size());

  std::vector<HostUvwStruct> entries(polygons.size());

  // The last corner worked out at each point (polygon * 4 + corner); crowded points are
  // done before the polygon walk.
  constexpr uint32_t kNone = ~0u, kCrowded = ~0u - 1;
  std::vector<uint32_t> last(points.size(), kNone);
  // A NaN angle (of an infinite one) lets every polygon count, as no limit does.
  PhongPass pass(faceNormal, minCos, limit && !std::isnan(minCos));
  for (size_t p = 0; p < points.size(); ++p) {
    const uint32_t* corners = at.corners.data();
    if (at.start[p + 1] - at.start[p] <= kFewPolygons) continue;
    pass.Point(corners + at.start[p], corners + at.start[p + 1], entries);
    last[p] = kCrowded;
  }
  int64_t steps = pass.Steps() + static_cast<int64_t>(polygons.size());
  for (size_t i = 0; i < polygons.size(); ++i) {
    const HostVector& own = faceNormal[i];
    const int32_t corners = CornerCount(polygons[i]);
    HostUvwStruct& entry = entries[i];
    for (int32_t k = 0; k < corners; ++k) {
      const auto point = static_cast<size_t>(Corner(polygons[i], k));
      const uint32_t seen = last[point];
      if (seen == kCrowded) continue;
      if (seen != kNone && SameBits(faceNormal[seen / 4], own)) {
        Corner(entry, k) = Corner(entries[seen / 4], static_cast<int32_t>(seen % 4));
        continue;
      }
      HostVector sum;
      for (uint32_t c = at.start[point]; c < at.start[point + 1]; ++c) {
        const HostVector& n = faceNormal[at.corners[c] / 4];
        if (Counts(own, n, minCos)) sum = Add(sum, n);
      }
      steps += at.start[point + 1] - at.start[point];
      const HostVector mean = hostmodel::Normalized(sum);
      Corner(entry, k) = hostmodel::Dot(mean, mean) > 0 ? mean : own;
      last[point] = static_cast<uint32_t>(i * 4 + static_cast<size_t>(k));
    }
    if (corners == 3) entry.d = entry.c;
  }
  hostmodel::CountSteps(steps);
  // The tag comes last, so that a command that runs out of memory adds none.
  HostTag* tag = HostObjectGetTag(object, HOST_TAG_NORMAL, 0);
  if (!tag) tag = HostObjectMakeTag(object, HOST_TAG_NORMAL, HostObjectGetLastTag(object));
  if (!tag) return false;
  static_cast<HostNormalTag*>(tag)->entries = std::move(entries);
  return true;
}
