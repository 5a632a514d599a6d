// The plain codec: a mesh's arrays as glTF's own floats and indices, streamed into the
// file in blocks as the producer makes them.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "GltfCodec.h"
#include "GltfMeshSource.h"

namespace vxgltf {

namespace {

// 16 bits where every index fits below the primitive restart value 65535.
bool ShortIndices(size_t vertices) { return vertices < 65535; }

// The chunk's bytes in blocks: padding to 4 before each array, as the views are laid out.
class Blocks {
 public:
  Blocks(const vxfloor::WriteBytes& put, uint64_t* written) : put_(put), written_(written) {}
  bool Begin() {
    static constexpr char kZeros[4] = {};
    // With 6 bytes written, three 16-bit indices, this gives 2 and the next array starts at 8,
    // where AddView put its view; with 8 written it gives 0. The count is only current after a
    // Flush, so each array must be flushed before the next Begin.
    const uint64_t pad = (4 - *written_ % 4) % 4;
    *written_ += pad;
    return pad == 0 || put_(std::string_view(kZeros, pad));
  }
  template <typename T>
  bool Add(const T& value) {
    // A value is copied whole into one block, so its type must be as long as the layout counted
    // for it: an index's 2 or 4 bytes, or an attribute's width in floats.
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
  const vxfloor::WriteBytes& put_;
  uint64_t* written_;
  char block_[1 << 16];
  size_t used_ = 0;
};

// LayOut and Write must go through the same arrays in the same order, indices first and then the
// source's attributes, since nothing but that order ties the bytes to their views.
class PlainCodec final : public MeshCodec {
 public:
  void Plan(Build&) override {}

  void LayOut(Build& b, int index) override {
    Mesh& mesh = b.model.meshes[static_cast<size_t>(index)];
    MeshSource source(b, *mesh.object, mesh.tangents);
    size_t indices = 0;
    // A first pass only to count: the accessors need the number of indices and vertices before any
    // byte is written.
    source.FindVertices(b.tables, b.meter, [&](uint32_t, uint32_t, uint32_t) { indices += 3; });
    const size_t count = source.VertexCount();
    mesh.vertices = count;
    // The same rounding AddView is about to do for the indices, so the offset is where their view
    // begins.
    mesh.offset = (b.model.binLength + 3) / 4 * 4;
    mesh.indices = ShortIndices(count)
                       ? b.model.AddAccessor(indices * 2, kUnsignedShort, "SCALAR", indices, kElementArrayBuffer)
                       : b.model.AddAccessor(indices * 4, kUnsignedInt, "SCALAR", indices, kElementArrayBuffer);
    for (const Attribute attribute : source.Attributes()) {
      const AttributeKind& kind = KindOf(attribute);
      const int accessor =
          b.model.AddAccessor(count * kind.width * sizeof(float), kFloat, kind.type, count, kArrayBuffer);
      mesh.attributes[kind.name] = accessor;
      if (attribute != Attribute::kPosition) continue;
      std::vector<double> low(3, std::numeric_limits<double>::max()), high(3, std::numeric_limits<double>::lowest());
      source.EachValue(attribute, [&](const auto& v) {
        // The lambda is compiled for each type of value the source can hand over; only three
        // floats have the members read here.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Float3>) {
          const double xyz[3] = {v.x, v.y, v.z};
          for (int i = 0; i < 3; ++i) low[i] = std::min(low[i], xyz[i]), high[i] = std::max(high[i], xyz[i]);
        }
      });
      b.model.accessors[static_cast<size_t>(accessor)].min = std::move(low);
      b.model.accessors[static_cast<size_t>(accessor)].max = std::move(high);
    }
    // Takes in the padding between the arrays, but none after the last one.
    mesh.length = b.model.binLength - mesh.offset;
  }

  void Place(Build&, int) override {}

  bool Write(Build& b, const Mesh& mesh, const vxfloor::WriteBytes& put, uint64_t* written) override {
    MeshSource source(b, *mesh.object, mesh.tangents);
    Blocks out(put, written);
    bool ok = out.Begin();
    // The indices go out as the vertices are found; a normal map's tangents need them again.
    std::vector<uint32_t> kept;
    if (mesh.tangents) kept.reserve(source.IndexCount());
    const bool shorts = ShortIndices(mesh.vertices);
    source.FindVertices(b.tables, b.meter, [&](uint32_t x, uint32_t y, uint32_t z) {
      for (uint32_t i : {x, y, z}) {
        // Once a write fails nothing more is put out, though the walk over the polygons runs on to
        // its end.
        ok = ok && (shorts ? out.Add(static_cast<uint16_t>(i)) : out.Add(i));
        if (mesh.tangents) kept.push_back(i);
      }
    });
    ok = ok && out.Flush();
    if (mesh.tangents) {
      source.MakeTangents(kept);
      // Swapping with an empty vector gives the memory back before the attributes are written;
      // clear() would keep it.
      std::vector<uint32_t>().swap(kept);
    }
    for (const Attribute attribute : source.Attributes()) {
      ok = ok && out.Begin();
      source.EachValue(attribute, [&](const auto& value) { ok = ok && out.Add(value); });
      ok = ok && out.Flush();
    }
    return ok;
  }

  void Finish(Build&) override {}
};

}  // namespace

std::unique_ptr<MeshCodec> MakePlainCodec() { return std::make_unique<PlainCodec>(); }

}  // namespace vxgltf
