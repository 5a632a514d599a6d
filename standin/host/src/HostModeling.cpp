// Running modelling commands: the record, the dispatch, run counts and failure
// injection, and the helpers the commands share.
#include <algorithm>
#include <cmath>
#include <map>

#include "HostInternal.h"
#include "HostModelingInternal.h"

namespace {

struct CommandState {
  std::map<int32_t, int32_t> runs;
  std::map<int32_t, int32_t> failAt;   // runs from now until the failing one
};

CommandState& State() {
  static CommandState state;
  return state;
}

// Counts the run; true when this run is the one a test asked to fail.
bool CountRun(int32_t command) {
  CommandState& s = State();
  ++s.runs[command];
  auto it = s.failAt.find(command);
  if (it == s.failAt.end()) return false;
  if (--it->second > 0) return false;
  s.failAt.erase(it);
  return true;
}

}  // namespace

void HostModelingReset() { State() = CommandState{}; }

void HostTestFailModelingCommandAt(int32_t command, int32_t n) {
  if (n > 0)
    State().failAt[command] = n;
  else
    State().failAt.erase(command);
}

int32_t HostTestModelingCommandRuns(int32_t command) {
  auto it = State().runs.find(command);
  return it == State().runs.end() ? 0 : it->second;
}

HostModelingRecord* HostModelingRecordAlloc() { return new HostModelingRecord; }
void HostModelingRecordFree(HostModelingRecord* record) { delete record; }

bool HostRunModelingCommand(int32_t command, HostModelingRecord* record) {
  if (CountRun(command)) return false;
  if (!record) return false;
  switch (command) {
    case HOST_COMMAND_OPTIMIZE: return HostRunOptimize(record);
    case HOST_COMMAND_UNTRIANGULATE: return HostRunUntriangulate(record);
    case HOST_COMMAND_ALIGN_NORMALS: return HostRunAlignNormals(record);
    case HOST_COMMAND_PHONG_NORMALS: return HostRunPhongNormals(record);
    default: return false;
  }
}

namespace hostmodel {

HostVector Normalized(const HostVector& v) {
  const double len = std::sqrt(Dot(v, v));
  if (!(len > 0) || !std::isfinite(len)) return {};
  return {v.x / len, v.y / len, v.z / len};
}

HostVector PolygonNormal(const std::vector<HostVector>& points, const HostCPolygon& p) {
  const HostVector& a = points[static_cast<size_t>(p.a)];
  const HostVector& b = points[static_cast<size_t>(p.b)];
  const HostVector& c = points[static_cast<size_t>(p.c)];
  if (IsTriangle(p)) return Normalized(Cross(Sub(b, a), Sub(c, a)));
  const HostVector& d = points[static_cast<size_t>(p.d)];
  return Normalized(Cross(Sub(c, a), Sub(d, b)));
}

HostPolygonObject* CheckedPolygonObject(const HostModelingRecord* record) {
  if (!record || !record->object || !HostNodeIsInstanceOf(record->object, HOST_OBJECT_POLYGON)) return nullptr;
  auto* object = static_cast<HostPolygonObject*>(record->object);
  const auto count = static_cast<int64_t>(object->points.size());
  for (const HostCPolygon& p : object->polygons)
    for (int32_t k = 0; k < 4; ++k)
      if (Corner(p, k) < 0 || Corner(p, k) >= count) return nullptr;
  return object;
}

PolygonSource SameAs(int32_t i) {
  PolygonSource s;
  s.polygon = {i, i, i, i};
  s.corner = {0, 1, 2, 3};
  return s;
}

void RemapPolygonTags(HostObject* object, const std::vector<PolygonSource>& sources) {
  for (HostTag* tag = HostObjectGetFirstTag(object); tag; tag = HostTagGetNext(tag)) {
    std::vector<HostUvwStruct>* entries = nullptr;
    const bool normals = tag->Type() == HOST_TAG_NORMAL;
    if (tag->Type() == HOST_TAG_UVW)
      entries = &static_cast<HostUvwTag*>(tag)->entries;
    else if (normals)
      entries = &static_cast<HostNormalTag*>(tag)->entries;
    if (!entries) continue;
    const std::vector<HostUvwStruct> old = std::move(*entries);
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
    *entries = std::move(out);
  }
}

uint64_t EdgeKey(int32_t p, int32_t q) {
  const auto lo = static_cast<uint32_t>(std::min(p, q));
  const auto hi = static_cast<uint32_t>(std::max(p, q));
  return (static_cast<uint64_t>(lo) << 32) | hi;
}

std::vector<EdgeUse> SortedEdges(const std::vector<HostCPolygon>& polygons) {
  std::vector<EdgeUse> edges;
  edges.reserve(polygons.size() * 4);
  for (size_t i = 0; i < polygons.size(); ++i) {
    const HostCPolygon& p = polygons[i];
    const int32_t n = CornerCount(p);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t from = Corner(p, k);
      const int32_t to = Corner(p, (k + 1) % n);
      if (from != to) edges.push_back(EdgeUse{EdgeKey(from, to), static_cast<int32_t>(i), static_cast<int8_t>(k)});
    }
  }
  std::sort(edges.begin(), edges.end(), [](const EdgeUse& x, const EdgeUse& y) {
    return x.key != y.key ? x.key < y.key : x.polygon != y.polygon ? x.polygon < y.polygon : x.corner < y.corner;
  });
  return edges;
}

}  // namespace hostmodel
