// The one producer of a mesh's arrays, which both codecs take them from: triangles wound
// the other way (Z is mirrored), lengths in metres, and one vertex for the corners whose
// position, normal and UV are the same as the file holds them (floats), whichever point
// they are of: a building whose faces have points of their own is then drawn with as few
// vertices as one whose faces share them, and nothing of a triangle changes. The indices come first, then the attributes in the one
// order the file holds them (MeshSource::Attributes). A mesh is worked out once to lay it
// out and again as it is written: what the producer holds meanwhile is a corner number a
// vertex (and a normal map's tangents), never the mesh's arrays whole.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "GltfModel.h"

namespace vxgltf {

struct Float3 {
  float x, y, z;
};
struct Float2 {
  float u, v;
};
struct Float4 {
  float x, y, z, w;
};

// A corner's vertex data, from the polygon's tags: what tells two corners of one point
// apart. A corner is known by its number, polygon * 4 + corner.
class CornerData {
 public:
  CornerData(const HostPolygonObject& object, double metres);
  Float3 PointPosition(size_t point) const;
  Float3 Position(uint32_t corner) const;
  Float3 Normal(uint32_t corner) const;
  Float2 Uv(uint32_t corner) const;
  bool Same(uint32_t a, uint32_t b) const {
    if (normals) {
      const Float3 na = Normal(a), nb = Normal(b);
      if (std::memcmp(&na, &nb, sizeof na) != 0) return false;
    }
    if (uvws) {
      const Float2 ua = Uv(a), ub = Uv(b);
      if (std::memcmp(&ua, &ub, sizeof ua) != 0) return false;
    }
    return true;
  }
  int32_t PointOf(uint32_t corner) const;

  const HostPolygonObject& o;
  const HostNormalTag* normals;
  const HostUvwTag* uvws;
  double metres;
  double tileU = 1.0, tileV = 1.0, offsetU = 0.0, offsetV = 0.0;
};

// A corner's values, inline: they are asked for a few times a corner, in the loops that
// find and write a mesh's vertices.
namespace detail {

inline const HostVector& Corner(const HostUvwStruct& e, int corner) {
  return corner == 0 ? e.a : corner == 1 ? e.b : corner == 2 ? e.c : e.d;
}

// A unit normal in glTF's axes; a corner without a usable one takes its face's.
inline Float3 UnitNormal(HostVector n, const HostVector& face) {
  double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(length > 1e-12) || !std::isfinite(length)) {
    n = face;
    length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(length > 1e-12) || !std::isfinite(length)) return {0.0f, 1.0f, 0.0f};
  }
  const HostVector g = GltfAxes(n);
  return {static_cast<float>(g.x / length), static_cast<float>(g.y / length), static_cast<float>(g.z / length)};
}

inline HostVector FaceNormal(const std::vector<HostVector>& points, const HostCPolygon& p) {
  const HostVector& a = points[static_cast<size_t>(p.a)];
  const HostVector& b = points[static_cast<size_t>(p.b)];
  const HostVector& c = points[static_cast<size_t>(p.c)];
  const HostVector u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  // Left-handed: the host's faces face the side from which a, b, c run clockwise.
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

}  // namespace detail

inline int32_t CornerData::PointOf(uint32_t corner) const {
  const HostCPolygon& p = o.polygons[corner / 4];
  switch (corner % 4) {
    case 0: return p.a;
    case 1: return p.b;
    case 2: return p.c;
    default: return p.d;
  }
}

inline Float3 CornerData::PointPosition(size_t point) const {
  const HostVector p = GltfAxes(o.points[point]);
  return {static_cast<float>(p.x * metres), static_cast<float>(p.y * metres), static_cast<float>(p.z * metres)};
}

inline Float3 CornerData::Position(uint32_t corner) const {
  return PointPosition(static_cast<size_t>(PointOf(corner)));
}

inline Float3 CornerData::Normal(uint32_t corner) const {
  const HostCPolygon& p = o.polygons[corner / 4];
  const HostVector& n = detail::Corner(normals->entries[corner / 4], corner % 4);
  return detail::UnitNormal(
      n, std::isfinite(n.x) && n.x * n.x + n.y * n.y + n.z * n.z > 1e-24 ? n : detail::FaceNormal(o.points, p));
}

inline Float2 CornerData::Uv(uint32_t corner) const {
  const HostVector& w = detail::Corner(uvws->entries[corner / 4], corner % 4);
  // The host's V runs down the image from its head, as glTF's does.
  return {static_cast<float>((w.x - offsetU) / tileU), static_cast<float>((w.y - offsetV) / tileV)};
}

// The attributes a mesh may have, in the order the file holds them.
enum class Attribute { kPosition, kNormal, kTexcoord, kTangent };
struct AttributeKind {
  const char* name;  // glTF's
  const char* type;  // the accessor's
  size_t width;      // floats a vertex
};
const AttributeKind& KindOf(Attribute attribute);

// One mesh's arrays, found afresh each time it is made.
class MeshSource {
 public:
  // The object's mesh, with tangents where its material has a normal map.
  MeshSource(const Build& build, const HostPolygonObject& object, bool tangents);

  // Finds the vertices, in the save's tables (VertexTables); each triangle's three
  // indices go to `emit` as they are found, and the meter (when given) a polygon at a
  // time. The attributes' values are those of the vertices found last.
  template <typename Emit>
  void FindVertices(VertexTables& tables, HostProgressMeter* meter, Emit&& emit) {
    tables_ = &tables;
    const auto& polygons = data_.o.polygons;
    tables.first.assign(FindPlaces(tables), -1);
    tables.next.clear();
    tables.sources.clear();
    for (size_t k = 0; k < polygons.size(); ++k) {
      const HostCPolygon& p = polygons[k];
      const int corners = p.c == p.d ? 3 : 4;
      uint32_t v[4];
      for (int c = 0; c < corners; ++c) v[c] = Add(static_cast<uint32_t>(k * 4 + static_cast<size_t>(c)));
      // Wound the other way: the mirror turns clockwise into anticlockwise.
      emit(v[0], v[2], v[1]);
      if (corners == 4) emit(v[0], v[3], v[2]);
      if (meter) meter->Advance(1);
    }
  }
  // How many indices the mesh has (three a triangle).
  size_t IndexCount() const;
  size_t VertexCount() const { return tables_->sources.size(); }
  // The attributes it has, in the file's order: the one place that order is written.
  std::vector<Attribute> Attributes() const;
  // The tangents need the triangles: made from the indices FindVertices gave.
  void MakeTangents(const std::vector<uint32_t>& indices);
  // Each vertex's value of the attribute, in order, to `visit` as a Float2, Float3 or
  // Float4 (a tangent once MakeTangents made them).
  template <typename Visit>
  void EachValue(Attribute attribute, Visit&& visit) const {
    const std::vector<uint32_t>& sources = tables_->sources;
    switch (attribute) {
      case Attribute::kPosition:
        for (uint32_t corner : sources) visit(data_.Position(corner));
        break;
      case Attribute::kNormal:
        for (uint32_t corner : sources) visit(data_.Normal(corner));
        break;
      case Attribute::kTexcoord:
        for (uint32_t corner : sources) visit(data_.Uv(corner));
        break;
      case Attribute::kTangent:
        for (const Float4& t : tangents_) visit(t);
        break;
    }
  }

 private:
  uint32_t Add(uint32_t corner) {
    VertexTables& t = *tables_;
    const auto point = t.place[static_cast<size_t>(data_.PointOf(corner))];
    for (int32_t v = t.first[point]; v >= 0; v = t.next[static_cast<size_t>(v)])
      if (data_.Same(t.sources[static_cast<size_t>(v)], corner)) return static_cast<uint32_t>(v);
    const auto v = static_cast<int32_t>(t.sources.size());
    t.sources.push_back(corner);
    t.next.push_back(t.first[point]);
    t.first[point] = v;
    return static_cast<uint32_t>(v);
  }

  // Each point's place in tables.place, the places numbered from 0; returns how many.
  size_t FindPlaces(VertexTables& tables) const;

  CornerData data_;
  bool wantsTangents_;
  VertexTables* tables_ = nullptr;
  std::vector<Float4> tangents_;
};

}  // namespace vxgltf
