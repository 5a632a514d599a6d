// The compressed GLB's meshes: reordered for the vertex cache and fetch, quantized, and
// encoded with meshoptimizer's codecs, one array at a time.
#include "HostGltfCompress.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "HostGltfInternal.h"

namespace hostgltf {

namespace {

constexpr const char* kMeshopt = "EXT_meshopt_compression";
constexpr const char* kQuantization = "KHR_mesh_quantization";
constexpr const char* kTextureTransform = "KHR_texture_transform";
// Octahedral normals and tangents in 16-bit components, 12 bits used: within a tenth of a
// degree (8 bits, about a degree, shade a sunlit roof visibly apart from the plain GLB's).
constexpr int kDirectionBits = 12;

// One array of a mesh as it goes into the file before encoding: `count` elements of
// `stride` bytes, and how glTF reads them.
struct Stream {
  const char* attribute = nullptr;  // null: the indices
  size_t count = 0, stride = 0;
  int componentType = 0, type = 0;
  bool normalized = false;
  const char* filter = nullptr;  // the decoder's filter after the codec, if any
  std::vector<unsigned char> bytes;  // empty for the indices: the encoder keeps them
  std::vector<double> min, max;      // positions only
};

// A mesh's arrays in the order and types the compressed file holds them.
class MeshEncoder {
 public:
  // Takes the arrays, each let go once it has been turned into the file's.
  explicit MeshEncoder(MeshArrays&& arrays, const UvGrid* uvGrid) : indices_(std::move(arrays.indices)) {
    const size_t vertices = arrays.positions.size() / 3;
    // Triangles in the order the vertex cache likes, then vertices in the order the
    // triangles first use them: both make the codecs' deltas small.
    meshopt_optimizeVertexCache(indices_.data(), indices_.data(), indices_.size(), vertices);
    std::vector<uint32_t> remap(vertices);
    const size_t used = meshopt_optimizeVertexFetchRemap(remap.data(), indices_.data(), indices_.size(), vertices);
    meshopt_remapIndexBuffer(indices_.data(), indices_.data(), indices_.size(), remap.data());
    auto reordered = [&](std::vector<float>& from, size_t width) {
      std::vector<float> to(used * width);
      meshopt_remapVertexBuffer(to.data(), from.data(), vertices, width * sizeof(float), remap.data());
      std::vector<float>().swap(from);
      return to;
    };
    Indices(used);
    Positions(reordered(arrays.positions, 3), used);
    if (!arrays.normals.empty()) Directions("NORMAL", reordered(arrays.normals, 3), 3, used);
    if (!arrays.uvs.empty() && uvGrid) Uvs(reordered(arrays.uvs, 2), *uvGrid, used);
    if (!arrays.uvs.empty() && !uvGrid) Floats("TEXCOORD_0", reordered(arrays.uvs, 2), 2, used);
    if (!arrays.tangents.empty()) Directions("TANGENT", reordered(arrays.tangents, 4), 4, used);
  }

  const std::vector<Stream>& Streams() const { return streams_; }
  bool Quantized() const { return quantized_; }
  // The grid of the positions; null when they are floats.
  const PositionGrid* Grid() const { return gridded_ ? &grid_ : nullptr; }

  // The stream through its codec.
  std::vector<unsigned char> Encoded(const Stream& s) const {
    std::vector<unsigned char> out;
    if (!s.attribute) {
      out.resize(meshopt_encodeIndexBufferBound(indices_.size(), vertices_));
      out.resize(meshopt_encodeIndexBuffer(out.data(), out.size(), indices_.data(), indices_.size()));
    } else {
      out.resize(meshopt_encodeVertexBufferBound(s.count, s.stride));
      out.resize(meshopt_encodeVertexBuffer(out.data(), out.size(), s.bytes.data(), s.count, s.stride));
    }
    return out;
  }

 private:
  Stream& Add(const char* attribute, size_t count, size_t stride, int componentType, int type) {
    Stream& s = streams_.emplace_back();
    s.attribute = attribute;
    s.count = count;
    s.stride = stride;
    s.componentType = componentType;
    s.type = type;
    s.bytes.assign(count * stride, 0);
    return s;
  }

  // 16 bits where every index fits below the primitive restart value 65535, as the plain
  // save has them: the codec's input is the indices themselves, which the encoder keeps.
  void Indices(size_t vertices) {
    vertices_ = vertices;
    const bool shorts = vertices < 65535;
    Stream& s = streams_.emplace_back();
    s.count = indices_.size();
    s.stride = shorts ? 2 : 4;
    s.componentType = shorts ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    s.type = TINYGLTF_TYPE_SCALAR;
  }

  // On the mesh's grid in the fewest bits that keep kCoarsestStep, else as floats.
  void Positions(const std::vector<float>& p, size_t count) {
    double low[3], high[3];
    for (int a = 0; a < 3; ++a) low[a] = std::numeric_limits<double>::max(), high[a] = std::numeric_limits<double>::lowest();
    for (size_t v = 0; v < count; ++v)
      for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], double(p[v * 3 + a])), high[a] = std::max(high[a], double(p[v * 3 + a]));
    double extent = 0.0;
    for (int a = 0; a < 3; ++a) extent = std::max(extent, high[a] - low[a]);
    const int bits = extent / 255.0 <= kCoarsestStep ? 8 : extent / 65535.0 <= kCoarsestStep ? 16 : 32;
    if (bits == 32) {
      Floats("POSITION", p, 3, count);
      streams_.back().min.assign(low, low + 3);
      streams_.back().max.assign(high, high + 3);
      return;
    }
    quantized_ = gridded_ = true;
    const double top = bits == 8 ? 255.0 : 65535.0;
    // One step for all three axes: a scale that differs between them would turn the
    // normals, which are the metres' and not the grid's.
    for (int a = 0; a < 3; ++a) {
      grid_.origin[a] = low[a];
      grid_.step[a] = extent > 0.0 ? extent / top : 1.0;
    }
    // Vertex attributes are laid out in 4 bytes: XYZ and a fourth left zero.
    Stream& s = Add("POSITION", count, bits == 8 ? 4 : 8,
                    bits == 8 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE : TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                    TINYGLTF_TYPE_VEC3);
    s.min.assign(3, top);
    s.max.assign(3, 0.0);
    for (size_t v = 0; v < count; ++v)
      for (int a = 0; a < 3; ++a) {
        const double q = std::clamp(std::round((p[v * 3 + a] - grid_.origin[a]) / grid_.step[a]), 0.0, top);
        s.min[a] = std::min(s.min[a], q), s.max[a] = std::max(s.max[a], q);
        if (bits == 8)
          s.bytes[v * 4 + a] = static_cast<uint8_t>(q);
        else
          reinterpret_cast<uint16_t*>(s.bytes.data())[v * 4 + a] = static_cast<uint16_t>(q);
      }
  }

  // Unit directions, octahedral: the decoder's filter turns them back into normalized
  // shorts (a tangent's w, its side, kept).
  void Directions(const char* attribute, const std::vector<float>& d, size_t width, size_t count) {
    quantized_ = true;
    std::vector<float> four(count * 4, 1.0f);
    for (size_t v = 0; v < count; ++v)
      for (size_t a = 0; a < width; ++a) four[v * 4 + a] = d[v * width + a];
    Stream& s =
        Add(attribute, count, 8, TINYGLTF_COMPONENT_TYPE_SHORT, width == 3 ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_VEC4);
    s.normalized = true;
    s.filter = "OCTAHEDRAL";
    meshopt_encodeFilterOct(s.bytes.data(), count, 8, kDirectionBits, four.data());
  }

  // On the material's grid, normalized 16 bits an axis.
  void Uvs(const std::vector<float>& uv, const UvGrid& grid, size_t count) {
    quantized_ = true;
    Stream& s = Add("TEXCOORD_0", count, 4, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC2);
    s.normalized = true;
    auto* q = reinterpret_cast<uint16_t*>(s.bytes.data());
    for (size_t v = 0; v < count; ++v)
      for (int a = 0; a < 2; ++a)
        q[v * 2 + a] = static_cast<uint16_t>(
            std::clamp(std::round((uv[v * 2 + a] - grid.offset[a]) / grid.scale[a] * 65535.0), 0.0, 65535.0));
  }

  void Floats(const char* attribute, const std::vector<float>& f, size_t width, size_t count) {
    Stream& s = Add(attribute, count, width * sizeof(float), TINYGLTF_COMPONENT_TYPE_FLOAT,
                    width == 2 ? TINYGLTF_TYPE_VEC2 : TINYGLTF_TYPE_VEC3);
    std::memcpy(s.bytes.data(), f.data(), count * width * sizeof(float));
  }

  std::vector<uint32_t> indices_;
  size_t vertices_ = 0;
  std::vector<Stream> streams_;
  bool quantized_ = false, gridded_ = false;
  PositionGrid grid_;
};

uint64_t Padded(uint64_t n) { return (n + 3) / 4 * 4; }

const UvGrid* UvGridOf(const Build& b, const HostPolygonObject& o) {
  const HostMaterial* material = MaterialOfObject(o);
  const auto found = b.compression.uvGrids.find(material ? material->Serial() : 0);
  return found == b.compression.uvGrids.end() ? nullptr : &found->second;
}

// Every texture of a material's JSON (a member named ...Texture with an index, in its
// extensions too) takes the grid: its transform, where it has one, applied after it.
// How many it transformed.
int TransformTextures(nlohmann::json& node, const UvGrid& grid) {
  if (!node.is_object()) return 0;
  int transformed = 0;
  for (auto& [key, value] : node.items()) {
    if (key.size() > 7 && key.compare(key.size() - 7, 7, "Texture") == 0 && value.is_object() && value.contains("index")) {
      nlohmann::json& t = value["extensions"]["KHR_texture_transform"];
      if (!t.is_object()) t = nlohmann::json::object();
      // uv -> offset + R * scale * uv after the grid's offset + scale * q: one transform.
      const double r = t.value("rotation", 0.0);
      const double su = t.contains("scale") ? t["scale"][0].get<double>() : 1.0;
      const double sv = t.contains("scale") ? t["scale"][1].get<double>() : 1.0;
      const double ou = t.contains("offset") ? t["offset"][0].get<double>() : 0.0;
      const double ov = t.contains("offset") ? t["offset"][1].get<double>() : 0.0;
      const double gu = su * grid.offset[0], gv = sv * grid.offset[1];
      t["offset"] = {ou + std::cos(r) * gu - std::sin(r) * gv, ov + std::sin(r) * gu + std::cos(r) * gv};
      t["scale"] = {su * grid.scale[0], sv * grid.scale[1]};
      ++transformed;
    } else {
      transformed += TransformTextures(value, grid);
    }
  }
  return transformed;
}

// The one codec version each of the extension's decoders reads.
void SetCodecVersions() {
  static const bool set = [] {
    meshopt_encodeVertexVersion(0);
    meshopt_encodeIndexVersion(1);
    return true;
  }();
  (void)set;
}

}  // namespace

uint64_t LayOutEncodedMesh(Build& b, const HostPolygonObject& o, MeshArrays&& arrays, int mesh,
                           tinygltf::Primitive* primitive) {
  SetCodecVersions();
  const UvGrid* uvGrid = UvGridOf(b, o);
  if (uvGrid && primitive->material >= 0) b.compression.transformed[primitive->material] = *uvGrid;
  const MeshEncoder encoder(std::move(arrays), uvGrid);
  const uint64_t start = b.binLength;
  for (const Stream& s : encoder.Streams()) {
    const uint64_t encoded = encoder.Encoded(s).size();
    const bool vertex = s.attribute != nullptr;
    b.binLength = Padded(b.binLength);
    b.compression.views.push_back({static_cast<int>(b.model.bufferViews.size()), b.binLength, encoded, s.stride,
                                   s.count, vertex ? "ATTRIBUTES" : "TRIANGLES", s.filter});
    b.binLength += encoded;
    // The view as decoded lies in the second buffer, which no file holds.
    tinygltf::BufferView view;
    view.buffer = 1;
    b.compression.fallbackLength = Padded(b.compression.fallbackLength);
    view.byteOffset = b.compression.fallbackLength;
    view.byteLength = s.count * s.stride;
    if (vertex) view.byteStride = s.stride;
    view.target = vertex ? TINYGLTF_TARGET_ARRAY_BUFFER : TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;
    b.compression.fallbackLength += view.byteLength;
    b.model.bufferViews.push_back(std::move(view));

    tinygltf::Accessor a;
    a.bufferView = static_cast<int>(b.model.bufferViews.size()) - 1;
    a.componentType = s.componentType;
    a.type = s.type;
    a.count = s.count;
    a.normalized = s.normalized;
    a.minValues = s.min;
    a.maxValues = s.max;
    b.model.accessors.push_back(std::move(a));
    const int accessor = static_cast<int>(b.model.accessors.size()) - 1;
    if (vertex)
      primitive->attributes[s.attribute] = accessor;
    else
      primitive->indices = accessor;
  }
  if (encoder.Quantized()) b.compression.quantized = true;
  if (const PositionGrid* grid = encoder.Grid()) b.compression.grids[mesh] = *grid;
  return b.binLength - start;
}

bool WriteEncodedMesh(const Build& b, const HostPolygonObject& o, MeshArrays&& arrays, uint64_t laidOut,
                      const std::function<bool(std::string_view)>& put, uint64_t* written) {
  static constexpr char kZeros[4] = {};
  const MeshEncoder encoder(std::move(arrays), UvGridOf(b, o));
  const uint64_t start = *written;
  for (const Stream& s : encoder.Streams()) {
    const uint64_t pad = Padded(*written) - *written;
    if (pad && !put(std::string_view(kZeros, pad))) return false;
    const std::vector<unsigned char> encoded = encoder.Encoded(s);
    if (!put(std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()))) return false;
    *written += pad + encoded.size();
  }
  return *written - start == laidOut;
}

void PlaceQuantizedMesh(Build& b, int node) {
  const int mesh = b.model.nodes[static_cast<size_t>(node)].mesh;
  const auto grid = b.compression.grids.find(mesh);
  if (mesh < 0 || grid == b.compression.grids.end()) return;
  tinygltf::Node shown;
  shown.mesh = mesh;
  shown.translation.assign(grid->second.origin, grid->second.origin + 3);
  shown.scale.assign(grid->second.step, grid->second.step + 3);
  b.model.nodes.push_back(std::move(shown));
  tinygltf::Node& owner = b.model.nodes[static_cast<size_t>(node)];
  owner.mesh = -1;
  owner.children.insert(owner.children.begin(), static_cast<int>(b.model.nodes.size()) - 1);
}

void PlanUvGrids(Build& b) {
  std::unordered_map<uint64_t, std::array<double, 4>> boxes;  // low U, low V, high U, high V
  std::vector<const HostNode*> stack = {b.doc.objects->firstChild};
  while (!stack.empty()) {
    const HostNode* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    stack.push_back(n->next);
    const auto* o = dynamic_cast<const HostObject*>(n);
    if (!o) continue;
    stack.push_back(o->firstChild);
    const auto* poly = dynamic_cast<const HostPolygonObject*>(o);
    double low[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double high[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    if (!poly || poly->polygons.empty() || !UvBounds(b, *poly, low, high)) continue;
    const HostMaterial* material = MaterialOfObject(*poly);
    auto [box, made] = boxes.try_emplace(material ? material->Serial() : 0, std::array<double, 4>{low[0], low[1], high[0], high[1]});
    if (!made) box->second = {std::min(box->second[0], low[0]), std::min(box->second[1], low[1]),
                              std::max(box->second[2], high[0]), std::max(box->second[3], high[1])};
  }
  for (const auto& [material, box] : boxes) {
    UvGrid grid;
    bool fits = true;
    for (int a = 0; a < 2; ++a) {
      const double span = box[2 + a] - box[a];
      fits = fits && std::isfinite(span) && span / 65535.0 <= kCoarsestUvStep;
      grid.offset[a] = box[a];
      grid.scale[a] = span > 0.0 ? span : 1.0;
    }
    if (fits) b.compression.uvGrids[material] = grid;
  }
}

void DeclareCompression(Build& b) {
  if (b.compression.fallbackLength == 0) return;
  for (const char* name : {kMeshopt, kQuantization}) {
    if (name == kQuantization && !b.compression.quantized) continue;
    b.model.extensionsUsed.push_back(name);
    b.model.extensionsRequired.push_back(name);
  }
}

void AddCompressionToJson(const Build& b, nlohmann::json* json) {
  if (b.compression.fallbackLength == 0) return;
  (*json)["buffers"].push_back(
      {{"byteLength", b.compression.fallbackLength}, {"extensions", {{kMeshopt, {{"fallback", true}}}}}});
  for (const EncodedView& e : b.compression.views) {
    nlohmann::json meshopt = {{"buffer", 0},        {"byteOffset", e.offset}, {"byteLength", e.length},
                              {"byteStride", e.stride}, {"count", e.count},       {"mode", e.mode}};
    if (e.filter) meshopt["filter"] = e.filter;
    (*json)["bufferViews"][static_cast<size_t>(e.view)]["extensions"][kMeshopt] = std::move(meshopt);
  }
  int transformed = 0;
  for (const auto& [material, grid] : b.compression.transformed)
    transformed += TransformTextures((*json)["materials"][static_cast<size_t>(material)], grid);
  // Required: a reader without it would lay the images over the grid's 0 to 1.
  if (transformed > 0)
    for (const char* list : {"extensionsUsed", "extensionsRequired"}) (*json)[list].push_back(kTextureTransform);
}

}  // namespace hostgltf
