// The encoded codec (GltfCodec.h): a mesh's arrays quantized, its vertices that became
// equal merged, reordered for the vertex cache and fetch, and encoded with meshoptimizer's
// codecs, one array at a time.
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "GltfCodec.h"
#include "GltfMeshSource.h"

namespace vxgltf {

namespace {

// Octahedral normals and tangents in 16-bit components, 12 bits used: within a tenth of a
// degree (8 bits, about a degree, shade a sunlit roof visibly apart from the plain GLB's).
constexpr int kDirectionBits = 12;
// A mesh whose every direction 8 bits keep as closely (a building's walls and floors
// along the axes, which any bits hold exactly) takes them in bytes: the cosine of a tenth
// of a degree.
constexpr double kDirectionKept = 0.9999984769132877;

// One array of a mesh as it goes into the file before encoding: `count` elements of
// `stride` bytes, and how glTF reads them.
struct Stream {
  const char* attribute = nullptr;  // null: the indices
  size_t count = 0, stride = 0;
  int componentType = 0;
  const char* type = "SCALAR";
  bool normalized = false;
  const char* filter = nullptr;      // the decoder's filter after the codec, if any
  std::vector<unsigned char> bytes;  // empty for the indices: the encoder keeps them
  std::vector<double> min, max;      // positions only
};

// Where a mesh's grid lies: a point is origin + step * q, per axis (the same step on all
// three, so that the node's scale leaves the normals' directions alone).
struct PositionGrid {
  double origin[3] = {0, 0, 0};
  double step[3] = {1, 1, 1};
};

// A mesh's arrays whole, in glTF's axes and metres, as the encoder needs them: three
// indices a triangle, and each attribute's floats in the producer's order.
struct MeshArrays {
  std::vector<uint32_t> indices;
  std::vector<std::pair<Attribute, std::vector<float>>> attributes;
};

MeshArrays ArraysOf(Build& b, const Mesh& mesh, HostProgressMeter* meter) {
  MeshSource source(b, *mesh.object, mesh.tangents);
  MeshArrays a;
  a.indices.reserve(source.IndexCount());
  source.FindVertices(b.tables, meter, [&](uint32_t x, uint32_t y, uint32_t z) {
    a.indices.insert(a.indices.end(), {x, y, z});
  });
  if (mesh.tangents) source.MakeTangents(a.indices);
  // UVs that no image is drawn with are left out, as the field's packers leave them: the
  // plain GLB keeps them for an editor that adds images later.
  const bool uvsRead = mesh.material >= 0 && b.model.materials[static_cast<size_t>(mesh.material)].HasImages();
  for (const Attribute attribute : source.Attributes()) {
    if (attribute == Attribute::kTexcoord && !uvsRead) continue;
    std::vector<float> values(source.VertexCount() * KindOf(attribute).width);
    float* to = values.data();
    source.EachValue(attribute, [&](const auto& value) {
      std::memcpy(to, &value, sizeof value);
      to += sizeof value / sizeof(float);
    });
    a.attributes.emplace_back(attribute, std::move(values));
  }
  return a;
}

// A mesh's arrays in the order and types the compressed file holds them.
class MeshEncoder {
 public:
  // Takes the arrays, each let go once it has been turned into the file's.
  // `step`: the grid's step for positions in the mesh's own metres.
  MeshEncoder(MeshArrays&& arrays, const UvGrid* uvGrid, double step)
      : indices_(std::move(arrays.indices)), step_(step) {
    const size_t vertices = arrays.attributes.front().second.size() / 3;
    for (auto& [attribute, values] : arrays.attributes) {
      const AttributeKind& kind = KindOf(attribute);
      switch (attribute) {
        case Attribute::kPosition: Positions(values, vertices); break;
        case Attribute::kNormal:
        case Attribute::kTangent: Directions(kind, values, vertices); break;
        case Attribute::kTexcoord:
          if (uvGrid)
            Uvs(kind, values, *uvGrid, vertices);
          else
            Floats(kind, values, vertices);
          break;
      }
      std::vector<float>().swap(values);
    }
    // Vertices whose every array holds the same bytes are one, as a reader would find
    // them: the mesh's own grid makes corners of one place one, whichever point they were
    // of (a hash of their bytes, linear in the vertices).
    std::vector<meshopt_Stream> held;
    for (const Stream& s : streams_) held.push_back({s.bytes.data(), s.stride, s.stride});
    std::vector<uint32_t> remap(vertices);
    const size_t distinct = meshopt_generateVertexRemapMulti(remap.data(), indices_.data(), indices_.size(), vertices,
                                                             held.data(), held.size());
    Remap(remap, distinct);
    // Triangles in the order the vertex cache likes, then vertices in the order the
    // triangles first use them: both make the codecs' deltas small.
    meshopt_optimizeVertexCacheStrip(indices_.data(), indices_.data(), indices_.size(), distinct);
    const size_t used = meshopt_optimizeVertexFetchRemap(remap.data(), indices_.data(), indices_.size(), distinct);
    Remap(remap, used);
    Indices(used);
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
  Stream& Add(const char* attribute, size_t count, size_t stride, int componentType, const char* type) {
    Stream& s = streams_.emplace_back();
    s.attribute = attribute;
    s.count = count;
    s.stride = stride;
    s.componentType = componentType;
    s.type = type;
    s.bytes.assign(count * stride, 0);
    return s;
  }

  // The indices and every array through `remap` (old vertex -> new), to `count` vertices.
  void Remap(const std::vector<uint32_t>& remap, size_t count) {
    meshopt_remapIndexBuffer(indices_.data(), indices_.data(), indices_.size(), remap.data());
    for (Stream& s : streams_) {
      std::vector<unsigned char> to(count * s.stride);
      meshopt_remapVertexBuffer(to.data(), s.bytes.data(), s.count, s.stride, remap.data());
      s.bytes.swap(to);
      s.count = count;
    }
  }

  // 16 bits where every index fits below the primitive restart value 65535, as the plain
  // save has them: the codec's input is the indices themselves, which the encoder keeps.
  // The file's first array.
  void Indices(size_t vertices) {
    vertices_ = vertices;
    const bool shorts = vertices < 65535;
    Stream& s = *streams_.emplace(streams_.begin());
    s.count = indices_.size();
    s.stride = shorts ? 2 : 4;
    s.componentType = shorts ? kUnsignedShort : kUnsignedInt;
  }

  // On the mesh's grid of `step_` in the fewest bits that hold it, else as floats in the
  // exponential filter's fewest mantissa bits that keep the step, else as they are.
  void Positions(const std::vector<float>& p, size_t count) {
    double low[3], high[3];
    for (int a = 0; a < 3; ++a)
      low[a] = std::numeric_limits<double>::max(), high[a] = std::numeric_limits<double>::lowest();
    for (size_t v = 0; v < count; ++v)
      for (int a = 0; a < 3; ++a)
        low[a] = std::min(low[a], double(p[v * 3 + a])), high[a] = std::max(high[a], double(p[v * 3 + a]));
    double extent = 0.0;
    for (int a = 0; a < 3; ++a) extent = std::max(extent, high[a] - low[a]);
    const double steps = std::ceil(extent / step_);
    if (steps > 65535.0) {
      if (!ExponentialPositions(p, count, low, high)) {
        Floats(KindOf(Attribute::kPosition), p, count);
        streams_.back().min.assign(low, low + 3);
        streams_.back().max.assign(high, high + 3);
      }
      return;
    }
    const bool bytes = steps <= 255.0;
    const double top = bytes ? 255.0 : 65535.0;
    quantized_ = gridded_ = true;
    // One step for all three axes: a scale that differs between them would turn the
    // normals, which are the metres' and not the grid's.
    for (int a = 0; a < 3; ++a) {
      grid_.origin[a] = low[a];
      grid_.step[a] = step_;
    }
    // Vertex attributes are laid out in 4 bytes: XYZ and a fourth left zero.
    Stream& s = Add("POSITION", count, bytes ? 4 : 8, bytes ? kUnsignedByte : kUnsignedShort, "VEC3");
    s.min.assign(3, top);
    s.max.assign(3, 0.0);
    for (size_t v = 0; v < count; ++v)
      for (int a = 0; a < 3; ++a) {
        const double q = std::clamp(std::round((p[v * 3 + a] - grid_.origin[a]) / grid_.step[a]), 0.0, top);
        s.min[a] = std::min(s.min[a], q), s.max[a] = std::max(s.max[a], q);
        if (bytes)
          s.bytes[v * 4 + a] = static_cast<uint8_t>(q);
        else
          reinterpret_cast<uint16_t*>(s.bytes.data())[v * 4 + a] = static_cast<uint16_t>(q);
      }
  }

  // Floats about the box's centre through the exponential filter: a vertex's three share
  // an exponent, the largest's, so that a mantissa of K bits steps by at most
  // 2^(2-K) of the box's half extent. False where that would take more than the filter's
  // 24 bits (the positions then go as they are).
  bool ExponentialPositions(const std::vector<float>& p, size_t count, const double low[3], const double high[3]) {
    double half = 0.0;
    for (int a = 0; a < 3; ++a) {
      grid_.origin[a] = (low[a] + high[a]) / 2.0;
      grid_.step[a] = 1.0;
      half = std::max(half, (high[a] - low[a]) / 2.0);
    }
    const int bits = static_cast<int>(std::ceil(std::log2(half / step_))) + 2;
    if (!(bits <= 24)) return false;
    gridded_ = true;
    std::vector<float> centred(count * 3);
    for (size_t v = 0; v < count; ++v)
      for (int a = 0; a < 3; ++a)
        centred[v * 3 + a] = static_cast<float>(double(p[v * 3 + a]) - grid_.origin[a]);
    Stream& s = Add("POSITION", count, 12, kFloat, "VEC3");
    s.filter = "EXPONENTIAL";
    meshopt_encodeFilterExp(s.bytes.data(), count, 12, std::max(bits, 1), centred.data());
    // The bounds a reader checks are those of the floats it decodes.
    std::vector<unsigned char> decoded = s.bytes;
    meshopt_decodeFilterExp(decoded.data(), count, 12);
    const auto* f = reinterpret_cast<const float*>(decoded.data());
    s.min.assign(3, std::numeric_limits<double>::max());
    s.max.assign(3, std::numeric_limits<double>::lowest());
    for (size_t v = 0; v < count; ++v)
      for (int a = 0; a < 3; ++a) s.min[a] = std::min(s.min[a], double(f[v * 3 + a])), s.max[a] = std::max(s.max[a], double(f[v * 3 + a]));
    return true;
  }

  // Unit directions, octahedral: the decoder's filter turns them back into normalized
  // shorts (a tangent's w, its side, kept).
  void Directions(const AttributeKind& kind, const std::vector<float>& d, size_t count) {
    quantized_ = true;
    const size_t width = kind.width;
    std::vector<float> four(count * 4, 1.0f);
    for (size_t v = 0; v < count; ++v)
      for (size_t a = 0; a < width; ++a) four[v * 4 + a] = d[v * width + a];
    std::vector<int8_t> small(count * 4);
    meshopt_encodeFilterOct(small.data(), count, 4, 8, four.data());
    if (KeptInBytes(small, four, count)) {
      Stream& s = Add(kind.name, count, 4, kByte, kind.type);
      s.normalized = true;
      s.filter = "OCTAHEDRAL";
      std::memcpy(s.bytes.data(), small.data(), small.size());
      return;
    }
    Stream& s = Add(kind.name, count, 8, kShort, kind.type);
    s.normalized = true;
    s.filter = "OCTAHEDRAL";
    meshopt_encodeFilterOct(s.bytes.data(), count, 8, kDirectionBits, four.data());
  }

  // Whether each direction of `four` (unit, w apart), as bytes, decodes within
  // kDirectionKept of itself.
  static bool KeptInBytes(const std::vector<int8_t>& encoded, const std::vector<float>& four, size_t count) {
    std::vector<int8_t> decoded = encoded;
    meshopt_decodeFilterOct(decoded.data(), count, 4);
    for (size_t v = 0; v < count; ++v) {
      const double x = decoded[v * 4], y = decoded[v * 4 + 1], z = decoded[v * 4 + 2];
      const double along = x * four[v * 4] + y * four[v * 4 + 1] + z * four[v * 4 + 2];
      if (!(along >= kDirectionKept * std::sqrt(x * x + y * y + z * z))) return false;
    }
    return true;
  }

  // On the material's grid, normalized 16 bits an axis.
  void Uvs(const AttributeKind& kind, const std::vector<float>& uv, const UvGrid& grid, size_t count) {
    quantized_ = true;
    Stream& s = Add(kind.name, count, 4, kUnsignedShort, kind.type);
    s.normalized = true;
    auto* q = reinterpret_cast<uint16_t*>(s.bytes.data());
    for (size_t v = 0; v < count; ++v)
      for (int a = 0; a < 2; ++a)
        q[v * 2 + a] = static_cast<uint16_t>(
            std::clamp(std::round((uv[v * 2 + a] - grid.offset[a]) / grid.scale[a] * 65535.0), 0.0, 65535.0));
  }

  void Floats(const AttributeKind& kind, const std::vector<float>& f, size_t count) {
    Stream& s = Add(kind.name, count, kind.width * sizeof(float), kFloat, kind.type);
    std::memcpy(s.bytes.data(), f.data(), count * kind.width * sizeof(float));
  }

  std::vector<uint32_t> indices_;
  double step_;
  size_t vertices_ = 0;
  std::vector<Stream> streams_;
  bool quantized_ = false, gridded_ = false;
  PositionGrid grid_;
};

uint64_t Padded(uint64_t n) { return (n + 3) / 4 * 4; }

// The step of a position's grid in a mesh's own metres: kRealStep at the building's real
// size, through the import's scale and the scales of the object and its parents (the
// largest axis of each, which no rotation lengthens).
double PositionStep(const Build& b, const HostPolygonObject& o) {
  double scale = 1.0;
  for (const HostNode* n = &o; n; n = n->parent) {
    const auto* object = dynamic_cast<const HostObject*>(n);
    if (!object) break;
    scale *= std::max({std::fabs(object->scale.x), std::fabs(object->scale.y), std::fabs(object->scale.z)});
  }
  const double step = kRealStep * DrawnOverReal(o, b.metres) / scale;
  return std::isnormal(step) ? step : kRealStep;
}

const UvGrid* UvGridOf(const Build& b, const HostPolygonObject& o) {
  const HostMaterial* material = MaterialOfObject(o);
  const auto found = b.uvGrids.find(material ? material->Serial() : 0);
  return found == b.uvGrids.end() ? nullptr : &found->second;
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

// Finds each material's UV grid: the box of the UVs of every polygon object drawn with
// it, quantized in steps of kCoarsestUvStep where 16 bits span it (else its UVs stay floats).
void PlanUvGrids(Build& b) {
  std::unordered_map<uint64_t, std::array<double, 4>> boxes;  // low U, low V, high U, high V
  ForEachObject(b.doc.objects->firstChild, [&](const HostObject& o) {
    const auto* poly = dynamic_cast<const HostPolygonObject*>(&o);
    double low[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double high[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    if (!poly || poly->polygons.empty() || !UvBounds(b, *poly, low, high)) return;
    const HostMaterial* material = MaterialOfObject(*poly);
    auto [box, made] =
        boxes.try_emplace(material ? material->Serial() : 0, std::array<double, 4>{low[0], low[1], high[0], high[1]});
    if (!made)
      box->second = {std::min(box->second[0], low[0]), std::min(box->second[1], low[1]),
                     std::max(box->second[2], high[0]), std::max(box->second[3], high[1])};
  });
  for (const auto& [material, box] : boxes) {
    UvGrid grid;
    bool fits = true;
    for (int a = 0; a < 2; ++a) {
      const double span = box[2 + a] - box[a];
      // The grid's step is the coarsest the picture allows, whatever the span: the fewer
      // the steps between neighbours, the smaller the codec's deltas.
      fits = fits && std::isfinite(span) && span / kCoarsestUvStep <= 65535.0;
      grid.offset[a] = box[a];
      grid.scale[a] = kCoarsestUvStep * 65535.0;
    }
    if (fits) b.uvGrids[material] = grid;
  }
}

class EncodedCodec final : public MeshCodec {
 public:
  void Plan(Build& b) override { PlanUvGrids(b); }

  void LayOut(Build& b, int index) override {
    SetCodecVersions();
    Mesh& mesh = b.model.meshes[static_cast<size_t>(index)];
    const MeshEncoder encoder(ArraysOf(b, mesh, b.meter), UvGridOf(b, *mesh.object), PositionStep(b, *mesh.object));
    mesh.offset = Padded(b.model.binLength);
    for (const Stream& s : encoder.Streams()) {
      const uint64_t encoded = encoder.Encoded(s).size();
      const bool vertex = s.attribute != nullptr;
      b.model.binLength = Padded(b.model.binLength);
      // The view as decoded lies in the second buffer, which no file holds.
      BufferView view;
      view.buffer = 1;
      fallbackLength_ = Padded(fallbackLength_);
      view.byteOffset = fallbackLength_;
      view.byteLength = s.count * s.stride;
      if (vertex) view.byteStride = s.stride;
      view.target = vertex ? kArrayBuffer : kElementArrayBuffer;
      view.encoded =
          EncodedView{b.model.binLength, encoded, s.stride, s.count, vertex ? "ATTRIBUTES" : "TRIANGLES", s.filter};
      b.model.binLength += encoded;
      fallbackLength_ += view.byteLength;
      b.model.bufferViews.push_back(std::move(view));

      Accessor a;
      a.bufferView = static_cast<int>(b.model.bufferViews.size()) - 1;
      a.componentType = s.componentType;
      a.type = s.type;
      a.count = s.count;
      a.normalized = s.normalized;
      a.min = s.min;
      a.max = s.max;
      b.model.accessors.push_back(std::move(a));
      const int accessor = static_cast<int>(b.model.accessors.size()) - 1;
      if (vertex)
        mesh.attributes[s.attribute] = accessor;
      else
        mesh.indices = accessor;
    }
    mesh.length = b.model.binLength - mesh.offset;
    if (encoder.Quantized()) quantized_ = true;
    if (const PositionGrid* grid = encoder.Grid()) grids_[index] = *grid;
  }

  // A node that shows a quantized mesh hands it to a child of its own that turns the grid
  // back into metres: its first, right after it.
  void Place(Build& b, int node) override {
    const int mesh = b.model.nodes[static_cast<size_t>(node)].mesh;
    const auto grid = grids_.find(mesh);
    if (mesh < 0 || grid == grids_.end()) return;
    Node shown;
    shown.mesh = mesh;
    shown.translation.assign(grid->second.origin, grid->second.origin + 3);
    // Floats through the exponential filter are the metres' own, about the box's centre.
    if (grid->second.step[0] != 1.0) shown.scale.assign(grid->second.step, grid->second.step + 3);
    b.model.nodes.push_back(std::move(shown));
    Node& owner = b.model.nodes[static_cast<size_t>(node)];
    owner.mesh = -1;
    owner.children.insert(owner.children.begin(), static_cast<int>(b.model.nodes.size()) - 1);
  }

  bool Write(Build& b, const Mesh& mesh, const vxfloor::WriteBytes& put, uint64_t* written) override {
    static constexpr char kZeros[4] = {};
    const MeshEncoder encoder(ArraysOf(b, mesh, b.meter), UvGridOf(b, *mesh.object), PositionStep(b, *mesh.object));
    for (const Stream& s : encoder.Streams()) {
      const uint64_t pad = Padded(*written) - *written;
      if (pad && !put(std::string_view(kZeros, pad))) return false;
      const std::vector<unsigned char> encoded = encoder.Encoded(s);
      if (!put(std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()))) return false;
      *written += pad + encoded.size();
    }
    return true;
  }

  // The extensions the file then uses and requires, and its second buffer: the decoded
  // views, held by no file.
  void Finish(Build& b) override {
    if (fallbackLength_ == 0) return;
    b.model.buffers.push_back({fallbackLength_, true});
    b.model.extensions.Use(Extension::kMeshopt, true);
    if (quantized_) b.model.extensions.Use(Extension::kQuantization, true);
  }

 private:
  uint64_t fallbackLength_ = 0;                  // the views as decoded
  bool quantized_ = false;                       // some attribute in an integer type
  std::unordered_map<int, PositionGrid> grids_;  // mesh -> the grid of its positions, where quantized
};

}  // namespace

std::unique_ptr<MeshCodec> MakeEncodedCodec() { return std::make_unique<EncodedCodec>(); }

}  // namespace vxgltf
