// Polygon objects as glTF meshes: triangles wound the other way (Z is mirrored), a point
// split only where its corners' normals or UVs differ, lengths in metres. A mesh is
// worked out once to lay it out and again as it is written, its arrays going out in
// blocks: what it holds meanwhile is a corner number a vertex, never its arrays whole.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "HostDocFileInternal.h"
#include "HostGltfInternal.h"

namespace hostgltf {

namespace {

struct Float3 {
  float x, y, z;
};
struct Float2 {
  float u, v;
};
struct Float4 {
  float x, y, z, w;
};

// A texture tag's tile lengths: how long one repeat of the image is on the surface.
constexpr int32_t kTileWidth = 1002, kTileHeight = 1003;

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

// A corner's vertex data, from the polygon's tags: what tells two corners of one point
// apart.
struct CornerData {
  CornerData(const HostPolygonObject& o, double metres)
      : o(o),
        normals(EntriesTag<HostNormalTag>(o, HOST_TAG_NORMAL)),
        uvws(EntriesTag<HostUvwTag>(o, HOST_TAG_UVW)),
        metres(metres) {
    // The import's UVs are lengths on the surface: the texture tag's tile lengths and
    // offset make them the image's, baked in here.
    if (const HostTextureTag* tag = TextureTagOfObject(o)) {
      const double across = HostContainerGetFloat(&tag->data, kTileWidth, 1.0);
      const double down = HostContainerGetFloat(&tag->data, kTileHeight, 1.0);
      if (std::isfinite(across) && across != 0.0) tileU = across;
      if (std::isfinite(down) && down != 0.0) tileV = down;
      if (std::isfinite(tag->offset.x)) offsetU = tag->offset.x;
      if (std::isfinite(tag->offset.y)) offsetV = tag->offset.y;
    }
  }
  Float3 Position(uint32_t corner) const {
    const HostVector p = GltfAxes(o.points[static_cast<size_t>(PointOf(o.polygons[corner / 4], corner % 4))]);
    return {static_cast<float>(p.x * metres), static_cast<float>(p.y * metres), static_cast<float>(p.z * metres)};
  }
  Float3 Normal(uint32_t corner) const {
    const HostCPolygon& p = o.polygons[corner / 4];
    const HostVector& n = Corner(normals->entries[corner / 4], corner % 4);
    return UnitNormal(n, std::isfinite(n.x) && n.x * n.x + n.y * n.y + n.z * n.z > 1e-24 ? n : FaceNormal(o.points, p));
  }
  Float2 Uv(uint32_t corner) const {
    const HostVector& w = Corner(uvws->entries[corner / 4], corner % 4);
    // The host's V runs down the image from its head, as glTF's does.
    return {static_cast<float>((w.x - offsetU) / tileU), static_cast<float>((w.y - offsetV) / tileV)};
  }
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

  const HostPolygonObject& o;
  const HostNormalTag* normals;
  const HostUvwTag* uvws;
  double metres;
  double tileU = 1.0, tileV = 1.0, offsetU = 0.0, offsetV = 0.0;
};

// The vertices of a mesh, each known by the first corner that made it (polygon * 4 +
// corner); a point's vertices chained, so that a corner finds its twin among the few
// vertices of its own point. Each triangle's indices go to `emit` as they are found.
// The tables are the save's own, reused from mesh to mesh (see VertexTables).
class Vertices {
 public:
  template <typename Emit>
  Vertices(const CornerData& data, VertexTables& tables, hostdoc::ProgressMeter* meter, Emit&& emit) : t_(tables) {
    const auto& polygons = data.o.polygons;
    t_.first.assign(data.o.points.size(), -1);
    t_.next.clear();
    t_.sources.clear();
    for (size_t k = 0; k < polygons.size(); ++k) {
      const HostCPolygon& p = polygons[k];
      const int corners = p.c == p.d ? 3 : 4;
      uint32_t v[4];
      for (int c = 0; c < corners; ++c) v[c] = Add(data, static_cast<uint32_t>(k * 4 + static_cast<size_t>(c)));
      // Wound the other way: the mirror turns clockwise into anticlockwise.
      emit(v[0], v[2], v[1]);
      if (corners == 4) emit(v[0], v[3], v[2]);
      if (meter) meter->Advance(1);
    }
  }
  const std::vector<uint32_t>& Sources() const { return t_.sources; }

 private:
  uint32_t Add(const CornerData& data, uint32_t corner) {
    const auto point = static_cast<size_t>(PointOf(data.o.polygons[corner / 4], corner % 4));
    for (int32_t v = t_.first[point]; v >= 0; v = t_.next[static_cast<size_t>(v)])
      if (data.Same(t_.sources[static_cast<size_t>(v)], corner)) return static_cast<uint32_t>(v);
    const auto v = static_cast<int32_t>(t_.sources.size());
    t_.sources.push_back(corner);
    t_.next.push_back(t_.first[point]);
    t_.first[point] = v;
    return static_cast<uint32_t>(v);
  }

  VertexTables& t_;
};

// Each vertex's tangent: the direction of growing U over its triangles, made square to
// its normal, and in w the side the image's head lies on (falling V: glTF's bitangent,
// cross(normal, tangent) * w, points up the image, where a normal map's +Y points).
std::vector<Float4> Tangents(const CornerData& data, const std::vector<uint32_t>& sources,
                             const std::vector<uint32_t>& indices) {
  const size_t n = sources.size();
  std::vector<HostVector> along(n), across(n);
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    const Float3 p0 = data.Position(sources[i0]), p1 = data.Position(sources[i1]), p2 = data.Position(sources[i2]);
    const Float2 w0 = data.Uv(sources[i0]), w1 = data.Uv(sources[i1]), w2 = data.Uv(sources[i2]);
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
    const Float3 nn = data.Normal(sources[i]);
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
    out[i] = {static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.z), side > 0.0 ? -1.0f : 1.0f};
  }
  return out;
}

int AddAccessor(Build& b, size_t size, int componentType, int type, size_t count, int target) {
  tinygltf::Accessor a;
  a.bufferView = b.AddView(size, target);
  a.componentType = componentType;
  a.type = type;
  a.count = count;
  b.model.accessors.push_back(std::move(a));
  return static_cast<int>(b.model.accessors.size()) - 1;
}

// 16 bits where every index fits below the primitive restart value 65535.
bool ShortIndices(size_t vertices) { return vertices < 65535; }

// The chunk's bytes in blocks: padding to 4 before each array, as the views are laid out.
class Blocks {
 public:
  Blocks(const std::function<bool(std::string_view)>& put, uint64_t* written) : put_(put), written_(written) {}
  bool Begin() {
    static constexpr char kZeros[4] = {};
    const uint64_t pad = (4 - *written_ % 4) % 4;
    *written_ += pad;
    return pad == 0 || put_(std::string_view(kZeros, pad));
  }
  template <typename T>
  bool Add(const T& value) {
    if (used_ + sizeof value > sizeof block_ && !Flush()) return false;
    std::memcpy(block_ + used_, &value, sizeof value);
    used_ += sizeof value;
    return true;
  }
  bool Flush() {
    *written_ += used_;
    const bool ok = used_ == 0 || put_(std::string_view(block_, used_));
    used_ = 0;
    return ok;
  }

 private:
  const std::function<bool(std::string_view)>& put_;
  uint64_t* written_;
  char block_[1 << 16];
  size_t used_ = 0;
};

}  // namespace

const HostTextureTag* TextureTagOfObject(const HostObject& object) {
  for (const HostNode* n = &object; n; n = n->parent) {
    const auto* o = dynamic_cast<const HostObject*>(n);
    if (!o) break;
    const HostTextureTag* found = nullptr;
    for (const HostTag* t = o->firstTag; t; t = HostTagGetNext(t))
      if (const auto* tag = dynamic_cast<const HostTextureTag*>(t))
        if (dynamic_cast<const HostMaterial*>(HostContainerGetLink(&t->data, HOST_TEXTURETAG_MATERIAL)))
          found = tag;  // the last tag is the one drawn
    if (found) return found;
  }
  return nullptr;
}

const HostMaterial* MaterialOfObject(const HostObject& object) {
  const HostTextureTag* tag = TextureTagOfObject(object);
  return tag ? dynamic_cast<const HostMaterial*>(HostContainerGetLink(&tag->data, HOST_TEXTURETAG_MATERIAL)) : nullptr;
}

int MeshOf(Build& b, const HostPolygonObject& o) {
  if (auto it = b.meshes.find(o.Serial()); it != b.meshes.end()) return it->second;
  int& mesh = b.meshes[o.Serial()];
  mesh = -1;
  if (o.polygons.empty()) return mesh;
  const CornerData data(o, b.metres);
  size_t indices = 0;
  const Vertices vertices(data, b.tables, b.meter, [&](uint32_t, uint32_t, uint32_t) { indices += 3; });
  const std::vector<uint32_t>& sources = vertices.Sources();
  const size_t count = sources.size();

  tinygltf::Primitive primitive;
  primitive.mode = TINYGLTF_MODE_TRIANGLES;
  if (const HostMaterial* material = MaterialOfObject(o)) {
    primitive.material = MaterialOf(b, *material);
    // Images need UVs to be drawn with: without them, the material's colours alone.
    const tinygltf::Material& made = b.model.materials[static_cast<size_t>(primitive.material)];
    if (!data.uvws && (made.pbrMetallicRoughness.baseColorTexture.index >= 0 || made.normalTexture.index >= 0)) {
      b.lines.push_back("GLB: the object \"" + NameText(o.name) + "\" has no UVs: its material \"" + made.name +
                        "\" is drawn there without its images");
      primitive.material = MaterialOf(b, *material, false);
    }
  } else {
    primitive.material = DefaultMaterial(b);
  }
  // A normal map needs the tangents it is drawn along; they are made here, where the
  // UVs are, not left to each viewer.
  const bool tangents = data.normals && data.uvws && primitive.material >= 0 &&
                        b.model.materials[static_cast<size_t>(primitive.material)].normalTexture.index >= 0;
  // The views in the order WriteMesh writes them.
  Build::Piece piece;
  piece.mesh = &o;
  piece.tangents = tangents;
  piece.vertices = count;
  piece.offset = (b.binLength + 3) / 4 * 4;
  if (b.compression.on) {
    // The mesh about to be added, its arrays laid out encoded (HostGltfCompress.h).
    const int next = static_cast<int>(b.model.meshes.size());
    piece.encodedBytes = LayOutEncodedMesh(b, o, ArraysOf(b, o, tangents, nullptr), next, &primitive);
    b.pieces.push_back(std::move(piece));
    tinygltf::Mesh encoded;
    encoded.name = NameText(o.name);
    encoded.primitives.push_back(std::move(primitive));
    b.model.meshes.push_back(std::move(encoded));
    return mesh = next;
  }
  primitive.indices = ShortIndices(count)
                          ? AddAccessor(b, indices * 2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                                        indices, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER)
                          : AddAccessor(b, indices * 4, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                        indices, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  const int position = AddAccessor(b, count * sizeof(Float3), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count,
                                   TINYGLTF_TARGET_ARRAY_BUFFER);
  std::vector<double> low(3, std::numeric_limits<double>::max()), high(3, std::numeric_limits<double>::lowest());
  for (uint32_t corner : sources) {
    const Float3 v = data.Position(corner);
    const double xyz[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) low[i] = std::min(low[i], xyz[i]), high[i] = std::max(high[i], xyz[i]);
  }
  b.model.accessors[static_cast<size_t>(position)].minValues = std::move(low);
  b.model.accessors[static_cast<size_t>(position)].maxValues = std::move(high);
  primitive.attributes["POSITION"] = position;
  if (data.normals)
    primitive.attributes["NORMAL"] = AddAccessor(b, count * sizeof(Float3), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                 TINYGLTF_TYPE_VEC3, count, TINYGLTF_TARGET_ARRAY_BUFFER);
  if (data.uvws)
    primitive.attributes["TEXCOORD_0"] = AddAccessor(b, count * sizeof(Float2), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                     TINYGLTF_TYPE_VEC2, count, TINYGLTF_TARGET_ARRAY_BUFFER);
  if (tangents)
    primitive.attributes["TANGENT"] = AddAccessor(b, count * sizeof(Float4), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                  TINYGLTF_TYPE_VEC4, count, TINYGLTF_TARGET_ARRAY_BUFFER);
  b.pieces.push_back(std::move(piece));

  tinygltf::Mesh gltfMesh;
  gltfMesh.name = NameText(o.name);
  gltfMesh.primitives.push_back(std::move(primitive));
  b.model.meshes.push_back(std::move(gltfMesh));
  mesh = static_cast<int>(b.model.meshes.size()) - 1;
  return mesh;
}

MeshArrays ArraysOf(Build& b, const HostPolygonObject& o, bool tangents, hostdoc::ProgressMeter* meter) {
  const CornerData data(o, b.metres);
  MeshArrays a;
  size_t indices = 0;
  for (const HostCPolygon& p : o.polygons) indices += p.c == p.d ? 3 : 6;
  a.indices.reserve(indices);
  const Vertices vertices(data, b.tables, meter, [&](uint32_t x, uint32_t y, uint32_t z) {
    a.indices.insert(a.indices.end(), {x, y, z});
  });
  const std::vector<uint32_t>& sources = vertices.Sources();
  a.positions.reserve(sources.size() * 3);
  for (uint32_t corner : sources) {
    const Float3 p = data.Position(corner);
    a.positions.insert(a.positions.end(), {p.x, p.y, p.z});
  }
  if (data.normals) {
    a.normals.reserve(sources.size() * 3);
    for (uint32_t corner : sources) {
      const Float3 n = data.Normal(corner);
      a.normals.insert(a.normals.end(), {n.x, n.y, n.z});
    }
  }
  if (data.uvws) {
    a.uvs.reserve(sources.size() * 2);
    for (uint32_t corner : sources) {
      const Float2 w = data.Uv(corner);
      a.uvs.insert(a.uvs.end(), {w.u, w.v});
    }
  }
  if (tangents) {
    a.tangents.reserve(sources.size() * 4);
    for (const Float4& t : Tangents(data, sources, a.indices)) a.tangents.insert(a.tangents.end(), {t.x, t.y, t.z, t.w});
  }
  return a;
}

bool UvBounds(const Build& b, const HostPolygonObject& o, double low[2], double high[2]) {
  const CornerData data(o, b.metres);
  if (!data.uvws) return false;
  for (size_t k = 0; k < o.polygons.size(); ++k) {
    const HostCPolygon& p = o.polygons[k];
    for (int c = 0; c < (p.c == p.d ? 3 : 4); ++c) {
      const Float2 w = data.Uv(static_cast<uint32_t>(k * 4 + static_cast<size_t>(c)));
      low[0] = std::min(low[0], double(w.u)), high[0] = std::max(high[0], double(w.u));
      low[1] = std::min(low[1], double(w.v)), high[1] = std::max(high[1], double(w.v));
    }
  }
  return true;
}

std::string NotAFloat(double value, const char* unit) {
  if (!std::isfinite(value)) return "that is not a finite number";
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return std::string("whose value (") + text + unit + ") is past what a 32-bit float holds";
}

std::string WhyNotMesh(const HostPolygonObject& o, double metres) {
  const std::string name = "\"" + NameText(o.name) + "\"";
  const auto count = static_cast<int64_t>(o.points.size());
  for (size_t k = 0; k < o.polygons.size(); ++k) {
    const HostCPolygon& c = o.polygons[k];
    for (int32_t corner : {c.a, c.b, c.c, c.d})
      if (corner < 0 || corner >= count)
        return "the object " + name + " has a polygon (" + std::to_string(k) + ") naming point " +
               std::to_string(corner) + ", which it does not have";
  }
  // Every point, used or not, as a float in metres: a point no polygon uses is left out
  // of the mesh, but one that is not a number is a fault of the object all the same.
  for (const HostVector& p : o.points)
    for (const double v : {p.x * metres, p.y * metres, p.z * metres})
      if (!std::isfinite(static_cast<float>(v)))
        return "the object " + name + " has a coordinate " + NotAFloat(v, " m");
  const CornerData data(o, metres);
  if (data.uvws)
    for (size_t corner = 0; corner < o.polygons.size() * 4; ++corner) {
      const HostCPolygon& p = o.polygons[corner / 4];
      if (corner % 4 == 3 && p.c == p.d) continue;  // a triangle's fourth corner is none
      const Float2 uv = data.Uv(static_cast<uint32_t>(corner));
      if (!std::isfinite(uv.u) || !std::isfinite(uv.v))
        return "the object " + name + " has a UV that is not a finite number";
    }
  return {};
}

bool WriteMesh(Build& b, const Build::Piece& piece, const std::function<bool(std::string_view)>& put,
               uint64_t* written) {
  if (b.compression.on)
    return WriteEncodedMesh(b, *piece.mesh, ArraysOf(b, *piece.mesh, piece.tangents, b.meter), piece.encodedBytes,
                            put, written);
  const CornerData data(*piece.mesh, b.metres);
  Blocks out(put, written);
  bool ok = out.Begin();
  // The indices go out as the vertices are found; a normal map's tangents need them again.
  std::vector<uint32_t> kept;
  if (piece.tangents) {
    size_t indices = 0;
    for (const HostCPolygon& p : piece.mesh->polygons) indices += p.c == p.d ? 3 : 6;
    kept.reserve(indices);
  }
  const bool shorts = ShortIndices(piece.vertices);
  const Vertices vertices(data, b.tables, b.meter, [&](uint32_t a, uint32_t b, uint32_t c) {
    for (uint32_t i : {a, b, c}) {
      ok = ok && (shorts ? out.Add(static_cast<uint16_t>(i)) : out.Add(i));
      if (piece.tangents) kept.push_back(i);
    }
  });
  ok = ok && out.Flush();
  const std::vector<uint32_t>& sources = vertices.Sources();
  auto each = [&](auto value) {
    ok = ok && out.Begin();
    for (uint32_t corner : sources) ok = ok && out.Add(value(corner));
    ok = ok && out.Flush();
  };
  each([&](uint32_t corner) { return data.Position(corner); });
  if (data.normals) each([&](uint32_t corner) { return data.Normal(corner); });
  if (data.uvws) each([&](uint32_t corner) { return data.Uv(corner); });
  if (piece.tangents) {
    ok = ok && out.Begin();
    for (const Float4& t : Tangents(data, sources, kept)) ok = ok && out.Add(t);
    ok = ok && out.Flush();
  }
  return ok;
}

}  // namespace hostgltf
