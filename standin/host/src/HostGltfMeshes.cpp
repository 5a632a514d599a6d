// Polygon objects as glTF meshes: triangles wound the other way (Z is mirrored), a point
// split only where its corners' normals or UVs differ, lengths in metres.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "HostGltfInternal.h"

namespace hostgltf {

namespace {

struct Float3 {
  float x, y, z;
};
struct Float2 {
  float u, v;
};

template <typename Tag>
const Tag* EntriesTag(const HostPolygonObject& o, int32_t type) {
  const auto* tag = dynamic_cast<const Tag*>(HostObjectGetTag(&o, type, 0));
  return tag && tag->entries.size() == o.polygons.size() ? tag : nullptr;
}

const HostVector& Corner(const HostUvwStruct& e, int corner) {
  return corner == 0 ? e.a : corner == 1 ? e.b : corner == 2 ? e.c : e.d;
}

int32_t PointOf(const HostCPolygon& p, int corner) {
  return corner == 0 ? p.a : corner == 1 ? p.b : corner == 2 ? p.c : p.d;
}

// A unit normal in glTF's axes; a corner without a usable one takes its face's.
Float3 UnitNormal(HostVector n, const HostVector& face) {
  double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(length > 1e-12) || !std::isfinite(length)) {
    n = face;
    length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(length > 1e-12) || !std::isfinite(length)) return {0.0f, 1.0f, 0.0f};
  }
  const HostVector g = GltfAxes(n);
  return {static_cast<float>(g.x / length), static_cast<float>(g.y / length), static_cast<float>(g.z / length)};
}

HostVector FaceNormal(const std::vector<HostVector>& points, const HostCPolygon& p) {
  const HostVector& a = points[static_cast<size_t>(p.a)];
  const HostVector& b = points[static_cast<size_t>(p.b)];
  const HostVector& c = points[static_cast<size_t>(p.c)];
  const HostVector u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  // Left-handed: the host's faces face the side from which a, b, c run clockwise.
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// The vertices of one primitive: each point's vertices chained, so that a corner finds
// its twin among the few vertices of its own point.
class Vertices {
 public:
  Vertices(const HostPolygonObject& o, bool normals, bool uvs, double metres)
      : o_(o), hasNormals_(normals), hasUvs_(uvs), metres_(metres), first_(o.points.size(), -1) {
    const size_t corners = 4 * o.polygons.size();
    positions_.reserve(std::min(corners, o.points.size() * 2));
  }

  uint32_t Add(int32_t point, const Float3& normal, const Float2& uv) {
    for (int32_t v = first_[static_cast<size_t>(point)]; v >= 0; v = next_[static_cast<size_t>(v)]) {
      const auto i = static_cast<size_t>(v);
      if ((!hasNormals_ || std::memcmp(&normals_[i], &normal, sizeof normal) == 0) &&
          (!hasUvs_ || std::memcmp(&uvs_[i], &uv, sizeof uv) == 0))
        return static_cast<uint32_t>(v);
    }
    const auto v = static_cast<int32_t>(positions_.size());
    const HostVector p = GltfAxes(o_.points[static_cast<size_t>(point)]);
    positions_.push_back(
        {static_cast<float>(p.x * metres_), static_cast<float>(p.y * metres_), static_cast<float>(p.z * metres_)});
    if (hasNormals_) normals_.push_back(normal);
    if (hasUvs_) uvs_.push_back(uv);
    next_.push_back(first_[static_cast<size_t>(point)]);
    first_[static_cast<size_t>(point)] = v;
    return static_cast<uint32_t>(v);
  }

  std::vector<Float3> positions_, normals_;
  std::vector<Float2> uvs_;

 private:
  const HostPolygonObject& o_;
  bool hasNormals_, hasUvs_;
  double metres_;
  std::vector<int32_t> first_, next_;
};

struct Float4 {
  float x, y, z, w;
};

// Each vertex's tangent: the direction of growing U over its triangles, made square to
// its normal, and in w the side growing V lies on.
std::vector<Float4> Tangents(const Vertices& v, const std::vector<uint32_t>& indices) {
  const size_t n = v.positions_.size();
  std::vector<HostVector> along(n), across(n);
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    const Float3 &p0 = v.positions_[i0], &p1 = v.positions_[i1], &p2 = v.positions_[i2];
    const Float2 &w0 = v.uvs_[i0], &w1 = v.uvs_[i1], &w2 = v.uvs_[i2];
    const double e1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, e2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const double du1 = w1.u - w0.u, dv1 = w1.v - w0.v, du2 = w2.u - w0.u, dv2 = w2.v - w0.v;
    const double r = du1 * dv2 - du2 * dv1;
    if (!(std::fabs(r) > 1e-20)) continue;
    const HostVector tu{(e1[0] * dv2 - e2[0] * dv1) / r, (e1[1] * dv2 - e2[1] * dv1) / r,
                        (e1[2] * dv2 - e2[2] * dv1) / r};
    const HostVector tv{(e2[0] * du1 - e1[0] * du2) / r, (e2[1] * du1 - e1[1] * du2) / r,
                        (e2[2] * du1 - e1[2] * du2) / r};
    for (uint32_t i : {i0, i1, i2}) {
      along[i] = {along[i].x + tu.x, along[i].y + tu.y, along[i].z + tu.z};
      across[i] = {across[i].x + tv.x, across[i].y + tv.y, across[i].z + tv.z};
    }
  }
  std::vector<Float4> out(n);
  for (size_t i = 0; i < n; ++i) {
    const Float3& nn = v.normals_[i];
    HostVector t = along[i];
    const double d = t.x * nn.x + t.y * nn.y + t.z * nn.z;
    t = {t.x - nn.x * d, t.y - nn.y * d, t.z - nn.z * d};
    double length = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    if (!(length > 1e-12) || !std::isfinite(length)) {
      // No U runs across it: any direction square to the normal.
      t = std::fabs(nn.x) < 0.9 ? HostVector{1.0 - nn.x * nn.x, -nn.x * nn.y, -nn.x * nn.z}
                                : HostVector{-nn.y * nn.x, 1.0 - nn.y * nn.y, -nn.y * nn.z};
      length = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    }
    t = {t.x / length, t.y / length, t.z / length};
    const HostVector c{nn.y * t.z - nn.z * t.y, nn.z * t.x - nn.x * t.z, nn.x * t.y - nn.y * t.x};
    const double side = c.x * across[i].x + c.y * across[i].y + c.z * across[i].z;
    out[i] = {static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.z), side < 0.0 ? -1.0f : 1.0f};
  }
  return out;
}

int AddAccessor(Build& b, int view, int componentType, int type, size_t count) {
  tinygltf::Accessor a;
  a.bufferView = view;
  a.componentType = componentType;
  a.type = type;
  a.count = count;
  b.model.accessors.push_back(std::move(a));
  return static_cast<int>(b.model.accessors.size()) - 1;
}

template <typename T>
int AddArray(Build& b, const std::vector<T>& values, int componentType, int type, int target) {
  const int view = b.AddView(values.data(), values.size() * sizeof(T), target);
  return AddAccessor(b, view, componentType, type, values.size());
}

}  // namespace

size_t MeshBytesAtMost(const HostDocument& doc) {
  size_t bytes = 0;
  std::vector<const HostNode*> stack{doc.objects->firstChild};
  while (!stack.empty()) {
    const HostNode* n = stack.back();
    stack.pop_back();
    for (; n; n = n->next) {
      if (const auto* poly = dynamic_cast<const HostPolygonObject*>(n)) {
        const size_t corners = std::min(4 * poly->polygons.size(), std::max(poly->points.size(), size_t(1)) * 64);
        // A vertex takes a position, a normal and a UV; six indices of 32 bits a quad.
        bytes += corners * (12 + 12 + 8) + poly->polygons.size() * 24 + 3 * 4;
      }
      if (n->firstChild) stack.push_back(n->firstChild);
    }
  }
  return bytes;
}

const HostMaterial* MaterialOfObject(const HostObject& object) {
  for (const HostNode* n = &object; n; n = n->parent) {
    const auto* o = dynamic_cast<const HostObject*>(n);
    if (!o) break;
    const HostMaterial* found = nullptr;
    for (const HostTag* t = o->firstTag; t; t = HostTagGetNext(t))
      if (t->Type() == HOST_TAG_TEXTURE)
        if (const auto* m = dynamic_cast<const HostMaterial*>(HostContainerGetLink(&t->data, HOST_TEXTURETAG_MATERIAL)))
          found = m;  // the last tag is the one drawn
    if (found) return found;
  }
  return nullptr;
}

int MeshOf(Build& b, const HostPolygonObject& o) {
  if (auto it = b.meshes.find(o.Serial()); it != b.meshes.end()) return it->second;
  int& mesh = b.meshes[o.Serial()];
  mesh = -1;
  if (o.polygons.empty()) return mesh;
  const auto* normalTag = EntriesTag<HostNormalTag>(o, HOST_TAG_NORMAL);
  const auto* uvwTag = EntriesTag<HostUvwTag>(o, HOST_TAG_UVW);
  Vertices vertices(o, normalTag != nullptr, uvwTag != nullptr, b.metres);
  std::vector<uint32_t> indices;
  indices.reserve(6 * o.polygons.size());
  for (size_t k = 0; k < o.polygons.size(); ++k) {
    const HostCPolygon& p = o.polygons[k];
    const HostVector face = normalTag ? FaceNormal(o.points, p) : HostVector{};
    uint32_t corner[4];
    const int corners = p.c == p.d ? 3 : 4;
    for (int c = 0; c < corners; ++c) {
      Float3 normal{};
      Float2 uv{};
      if (normalTag) normal = UnitNormal(Corner(normalTag->entries[k], c), face);
      if (uvwTag) {
        const HostVector& w = Corner(uvwTag->entries[k], c);
        // The host's V runs up from the image's foot, glTF's down from its head.
        uv = {static_cast<float>(w.x), static_cast<float>(1.0 - w.y)};
      }
      corner[c] = vertices.Add(PointOf(p, c), normal, uv);
    }
    // Wound the other way: the mirror turns clockwise into anticlockwise.
    indices.insert(indices.end(), {corner[0], corner[2], corner[1]});
    if (corners == 4) indices.insert(indices.end(), {corner[0], corner[3], corner[2]});
  }

  tinygltf::Primitive primitive;
  primitive.mode = TINYGLTF_MODE_TRIANGLES;
  if (const HostMaterial* material = MaterialOfObject(o)) primitive.material = MaterialOf(b, *material);
  // A normal map needs the tangents it is drawn along; they are made here, where the
  // UVs are, not left to each viewer.
  if (normalTag && uvwTag && primitive.material >= 0 &&
      b.model.materials[static_cast<size_t>(primitive.material)].normalTexture.index >= 0) {
    const std::vector<Float4> tangents = Tangents(vertices, indices);
    primitive.attributes["TANGENT"] =
        AddArray(b, tangents, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER);
  }
  const int position =
      AddArray(b, vertices.positions_, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
  std::vector<double> low(3, std::numeric_limits<double>::max()), high(3, std::numeric_limits<double>::lowest());
  for (const Float3& v : vertices.positions_) {
    low[0] = std::min(low[0], double(v.x)), low[1] = std::min(low[1], double(v.y)),
    low[2] = std::min(low[2], double(v.z));
    high[0] = std::max(high[0], double(v.x)), high[1] = std::max(high[1], double(v.y)),
    high[2] = std::max(high[2], double(v.z));
  }
  b.model.accessors[static_cast<size_t>(position)].minValues = std::move(low);
  b.model.accessors[static_cast<size_t>(position)].maxValues = std::move(high);
  primitive.attributes["POSITION"] = position;
  vertices.positions_ = {};
  if (normalTag) {
    primitive.attributes["NORMAL"] =
        AddArray(b, vertices.normals_, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
    vertices.normals_ = {};
  }
  if (uvwTag) {
    primitive.attributes["TEXCOORD_0"] =
        AddArray(b, vertices.uvs_, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, TINYGLTF_TARGET_ARRAY_BUFFER);
    vertices.uvs_ = {};
  }
  // 16 bits where every index fits below the primitive restart value 65535.
  if (b.model.accessors[static_cast<size_t>(position)].count < 65535) {
    std::vector<uint16_t> shorts(indices.begin(), indices.end());
    indices = {};
    primitive.indices = AddArray(b, shorts, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                                 TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  } else {
    primitive.indices = AddArray(b, indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                 TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  }

  tinygltf::Mesh gltfMesh;
  gltfMesh.name = NameText(o.name);
  gltfMesh.primitives.push_back(std::move(primitive));
  b.model.meshes.push_back(std::move(gltfMesh));
  mesh = static_cast<int>(b.model.meshes.size()) - 1;
  return mesh;
}

}  // namespace hostgltf
