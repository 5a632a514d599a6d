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
  if (const HostMaterial* material = MaterialOfObject(o)) primitive.material = MaterialOf(b, *material);

  tinygltf::Mesh gltfMesh;
  gltfMesh.name = NameText(o.name);
  gltfMesh.primitives.push_back(std::move(primitive));
  b.model.meshes.push_back(std::move(gltfMesh));
  mesh = static_cast<int>(b.model.meshes.size()) - 1;
  return mesh;
}

}  // namespace hostgltf
