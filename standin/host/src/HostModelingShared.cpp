// The helpers the modelling commands share (HostModelingInternal.h): the checked
// polygon object of a record, keeping the per-polygon tag entries in step, the edge
// index, and the count of the commands' work.
#include <algorithm>
#include <cmath>

#include "HostInternal.h"
#include "HostModelingInternal.h"
#include "host/HostTest.h"

namespace {

int64_t& StepCount() {
  static int64_t steps = 0;
  return steps;
}

}  // namespace

int64_t HostTestModelingSteps() { return StepCount(); }

namespace hostmodel {

void CountSteps(int64_t steps) { StepCount() += steps; }
void ResetSteps() { StepCount() = 0; }

HostPolygonObject* CheckedPolygonObject(const HostModelingRecord* record) {
  if (!record || !record->object || !HostNodeIsInstanceOf(record->object, HOST_OBJECT_POLYGON)) return nullptr;
  auto* object = static_cast<HostPolygonObject*>(record->object);
  // As unsigned, a negative corner lies past any count up to 2^31: one branch-free
  // pass over all corners.
  const auto count = static_cast<uint32_t>(std::min<size_t>(object->points.size(), size_t{1} << 31));
  uint32_t outside = 0;
  for (const HostCPolygon& p : object->polygons)
    outside |= static_cast<uint32_t>(static_cast<uint32_t>(p.a) >= count) | (static_cast<uint32_t>(p.b) >= count) |
               (static_cast<uint32_t>(p.c) >= count) | (static_cast<uint32_t>(p.d) >= count);
  return outside ? nullptr : object;
}

PolygonSource SameAs(int32_t i) {
  PolygonSource s;
  s.polygon = {i, i, i, i};
  s.corner = {0, 1, 2, 3};
  return s;
}

void RemapPolygonTags(HostObject* object, const std::vector<PolygonSource>& sources) {
  // Every tag's new entries are made before any tag takes them, so that memory that
  // runs out leaves the tags as they were.
  std::vector<std::pair<std::vector<HostUvwStruct>*, std::vector<HostUvwStruct>>> remapped;
  for (HostTag* tag = HostObjectGetFirstTag(object); tag; tag = HostTagGetNext(tag)) {
    std::vector<HostUvwStruct>* entries = nullptr;
    const bool normals = tag->Type() == HOST_TAG_NORMAL;
    if (tag->Type() == HOST_TAG_UVW)
      entries = &static_cast<HostUvwTag*>(tag)->entries;
    else if (normals)
      entries = &static_cast<HostNormalTag*>(tag)->entries;
    if (!entries) continue;
    const std::vector<HostUvwStruct>& old = *entries;
    std::vector<HostUvwStruct> out(sources.size());
    size_t filled = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
      const PolygonSource& s = sources[i];
      const bool inside = std::all_of(s.polygon.begin(), s.polygon.end(),
                                      [&](int32_t p) { return p >= 0 && static_cast<size_t>(p) < old.size(); });
      if (!inside) continue;
      for (int32_t k = 0; k < 4; ++k) {
        HostVector v = Corner(old[static_cast<size_t>(s.polygon[k])], s.corner[k]);
        if (normals && s.flipped) v = {-v.x, -v.y, -v.z};
        Corner(out[i], k) = v;
      }
      filled = i + 1;
    }
    out.resize(filled);
    remapped.emplace_back(entries, std::move(out));
  }
  for (auto& [entries, out] : remapped) entries->swap(out);
}

void EdgeIndex::Build(const std::vector<HostCPolygon>& polygons, size_t pointCount, const std::vector<int32_t>* only) {
  std::vector<uint32_t>& first = first_;
  std::vector<EdgeUse>& uses = uses_;
  first.assign(pointCount + 1, 0);
  auto each = [&](auto&& f) {
    const size_t count = only ? only->size() : polygons.size();
    for (size_t j = 0; j < count; ++j) {
      const auto i = only ? static_cast<size_t>((*only)[j]) : j;
      const HostCPolygon& p = polygons[i];
      const int32_t n = CornerCount(p);
      for (int32_t k = 0; k < n; ++k) {
        const int32_t from = Corner(p, k);
        const int32_t to = Corner(p, (k + 1) % n);
        if (from != to) f(std::min(from, to), EdgeUse{std::max(from, to), static_cast<int32_t>(i), k});
      }
    }
  };
  // Counting sort by the lower point; filled in polygon order, so each bucket is in
  // polygon and corner order and needs only a stable sort by the higher point.
  each([&](int32_t lo, const EdgeUse&) { ++first[static_cast<size_t>(lo) + 1]; });
  for (size_t i = 1; i <= pointCount; ++i) first[i] += first[i - 1];
  uses.resize(first[pointCount]);
  each([&](int32_t lo, const EdgeUse& e) { uses[first[static_cast<size_t>(lo)]++] = e; });
  for (size_t i = pointCount; i > 0; --i) first[i] = first[i - 1];
  first[0] = 0;
  for (size_t lo = 0; lo < pointCount; ++lo) {
    EdgeUse* begin = uses.data() + first[lo];
    EdgeUse* end = uses.data() + first[lo + 1];
    if (end - begin < 2) continue;
    if (end - begin <= 16) {
      for (EdgeUse* at = begin + 1; at < end; ++at) {
        const EdgeUse e = *at;
        EdgeUse* to = at;
        for (; to > begin && to[-1].hi > e.hi; --to) *to = to[-1];
        *to = e;
      }
    } else {
      // A point that many edges share (the hub of a fan).
      std::stable_sort(begin, end, [](const EdgeUse& x, const EdgeUse& y) { return x.hi < y.hi; });
    }
  }
}

std::pair<const EdgeUse*, const EdgeUse*> EdgeIndex::Uses(int32_t p, int32_t q) const {
  const std::vector<uint32_t>& first = first_;
  const std::vector<EdgeUse>& uses = uses_;
  const auto lo = static_cast<size_t>(std::min(p, q));
  const int32_t hi = std::max(p, q);
  const EdgeUse* begin = uses.data() + first[lo];
  const EdgeUse* end = uses.data() + first[lo + 1];
  begin = std::lower_bound(begin, end, hi, [](const EdgeUse& e, int32_t h) { return e.hi < h; });
  // Binary search for the end too: an edge may carry thousands of uses.
  const EdgeUse* last = std::upper_bound(begin, end, hi, [](int32_t h, const EdgeUse& e) { return h < e.hi; });
  return {begin, last};
}

}  // namespace hostmodel
