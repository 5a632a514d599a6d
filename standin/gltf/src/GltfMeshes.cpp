// Polygon objects as glTF meshes: the mesh table (a mesh for each polygon object, made
// once and shared by the instances that show it, with its material), and the one
// producer of a mesh's arrays (GltfMeshSource.h) that both codecs write from.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <meshoptimizer.h>

#include "GltfCodec.h"
#include "GltfMeshSource.h"

namespace vxgltf {

namespace {

template <typename Tag>
const Tag* EntriesTag(const HostPolygonObject& o, int32_t type) {
  const auto* tag = dynamic_cast<const Tag*>(HostObjectGetTag(&o, type, 0));
  return tag && tag->entries.size() == o.polygons.size() ? tag : nullptr;
}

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

}  // namespace

CornerData::CornerData(const HostPolygonObject& o, double metres)
    : o(o),
      normals(EntriesTag<HostNormalTag>(o, HOST_TAG_NORMAL)),
      uvws(EntriesTag<HostUvwTag>(o, HOST_TAG_UVW)),
      metres(metres) {
  // The import's UVs are lengths on the surface: the texture tag's tile lengths and
  // offset make them the image's, baked in here.
  if (const HostTextureTag* tag = TextureTagOfObject(o)) {
    const double across = HostContainerGetFloat(&tag->data, HOST_TEXTURETAG_TILE_WIDTH, 1.0);
    const double down = HostContainerGetFloat(&tag->data, HOST_TEXTURETAG_TILE_HEIGHT, 1.0);
    if (std::isfinite(across) && across != 0.0) tileU = across;
    if (std::isfinite(down) && down != 0.0) tileV = down;
    if (std::isfinite(tag->offset.x)) offsetU = tag->offset.x;
    if (std::isfinite(tag->offset.y)) offsetV = tag->offset.y;
  }
}

const AttributeKind& KindOf(Attribute attribute) {
  static constexpr AttributeKind kKinds[] = {
      {"POSITION", "VEC3", 3}, {"NORMAL", "VEC3", 3}, {"TEXCOORD_0", "VEC2", 2}, {"TANGENT", "VEC4", 4}};
  return kKinds[static_cast<int>(attribute)];
}

MeshSource::MeshSource(const Build& b, const HostPolygonObject& o, bool tangents)
    : data_(o, b.metres), wantsTangents_(tangents && data_.normals && data_.uvws) {}

size_t MeshSource::IndexCount() const {
  size_t indices = 0;
  for (const HostCPolygon& p : data_.o.polygons) indices += p.c == p.d ? 3 : 6;
  return indices;
}

std::vector<Attribute> MeshSource::Attributes() const {
  std::vector<Attribute> attributes{Attribute::kPosition};
  if (data_.normals) attributes.push_back(Attribute::kNormal);
  if (data_.uvws) attributes.push_back(Attribute::kTexcoord);
  if (wantsTangents_) attributes.push_back(Attribute::kTangent);
  return attributes;
}

size_t MeshSource::FindPlaces(VertexTables& tables) const {
  const std::vector<HostVector>& points = data_.o.points;
  tables.placed.resize(points.size() * 3);
  for (size_t i = 0; i < points.size(); ++i) {
    const Float3 p = data_.PointPosition(i);
    std::memcpy(&tables.placed[i * 3], &p, sizeof p);
  }
  tables.place.resize(points.size());
  // A hash of each point's bytes: linear in the points (a float's two zeros stay apart,
  // which costs a vertex at most).
  return meshopt_generateVertexRemap(tables.place.data(), static_cast<const uint32_t*>(nullptr), points.size(),
                                     tables.placed.data(), points.size(), 3 * sizeof(float));
}

void MeshSource::MakeTangents(const std::vector<uint32_t>& indices) {
  tangents_ = Tangents(data_, tables_->sources, indices);
}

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
  int& found = b.meshes[o.Serial()];
  found = -1;
  if (o.polygons.empty()) return found;
  const CornerData data(o, b.metres);
  Mesh mesh;
  mesh.name = NameText(o.name);
  mesh.object = &o;
  if (const HostMaterial* material = MaterialOfObject(o)) {
    mesh.material = MaterialOf(b, *material);
    // Images need UVs to be drawn with: without them, the material's colours alone.
    const Material& made = b.model.materials[static_cast<size_t>(mesh.material)];
    if (!data.uvws && made.HasImages()) {
      b.lines.push_back("GLB: the object \"" + NameText(o.name) + "\" has no UVs: its material \"" + made.name +
                        "\" is drawn there without its images");
      mesh.material = MaterialOf(b, *material, false);
    }
    // Where the codec quantizes the material's UVs onto a grid (planned before the walk),
    // the textures they are drawn with turn the grid back into the image's repeats; a
    // reader without the extension would lay the images over the grid's 0 to 1, so it is
    // required.
    if (const auto grid = b.uvGrids.find(material->Serial()); data.uvws && grid != b.uvGrids.end()) {
      Material& drawn = b.model.materials[static_cast<size_t>(mesh.material)];
      drawn.textureTransform = grid->second;
      if (drawn.HasImages()) b.model.extensions.Use(Extension::kTextureTransform, true);
    }
  } else {
    mesh.material = DefaultMaterial(b);
  }
  // A normal map needs the tangents it is drawn along; they are made here, where the
  // UVs are, not left to each viewer.
  mesh.tangents = data.normals && data.uvws && b.model.materials[static_cast<size_t>(mesh.material)].normalTexture >= 0;
  const int index = static_cast<int>(b.model.meshes.size());
  b.model.meshes.push_back(std::move(mesh));
  b.codec.LayOut(b, index);
  b.model.pieces.push_back({b.model.meshes[static_cast<size_t>(index)].offset, {}, index});
  return found = index;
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

}  // namespace vxgltf
