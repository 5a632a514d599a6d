// The GLB file's framing around the JSON and the binary chunk.
#include "GltfFile.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "GltfCodec.h"

namespace vxgltf {

namespace {

// Least significant byte first, whatever the machine's own order: Word(2) gives the bytes 2, 0, 0,
// 0.
std::string Word(uint32_t v) {
  return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

uint64_t Padded(uint64_t n) { return (n + 3) / 4 * 4; }

}  // namespace

// Counts the worst padding, 3 bytes a chunk, so a file within a few bytes of the limit may be
// refused.
bool FitsGlb(const std::string& json, const Model& model) {
  // The header, the two chunks' heads and their padding.
  return 28 + json.size() + 3 + model.binLength + 3 <= std::numeric_limits<uint32_t>::max();
}

bool WriteGlb(Build& build, const std::string& json, const vxfloor::WriteBytes& put) {
  const Model& model = build.model;
  const uint64_t jsonLength = Padded(json.size()), binLength = Padded(model.binLength);
  const uint64_t total = 12 + 8 + jsonLength + (binLength ? 8 + binLength : 0);
  // The casts keep the low 32 bits only, so lengths are right only for a model that FitsGlb
  // accepts.
  const std::string head = "glTF" + Word(2) + Word(static_cast<uint32_t>(total)) +
                           Word(static_cast<uint32_t>(jsonLength)) + Word(0x4E4F534A);
  if (!put(head) || !put(json) || !put(std::string(jsonLength - json.size(), ' '))) return false;
  if (!binLength) return true;
  if (!put(Word(static_cast<uint32_t>(binLength)) + Word(0x004E4942))) return false;
  uint64_t written = 0;
  static constexpr char kZeros[4] = {};
  for (const Model::Piece& piece : model.pieces) {
    const uint64_t pad = Padded(written) - written;
    if (pad && !put(std::string_view(kZeros, pad))) return false;
    written += pad;
    // `written` counts from the binary chunk's first data byte, as the offsets do; views already
    // in the JSON point there.
    if (written != piece.offset) return false;
    if (piece.mesh >= 0) {
      const Mesh& mesh = model.meshes[static_cast<size_t>(piece.mesh)];
      // The codec advances `written` itself, including any padding between the mesh's arrays, so
      // the difference is comparable with the length LayOut recorded.
      if (!build.codec.Write(build, mesh, put, &written) || written - mesh.offset != mesh.length) return false;
      continue;
    }
    written += piece.bytes.size();
    if (!put(std::string_view(reinterpret_cast<const char*>(piece.bytes.data()), piece.bytes.size()))) return false;
  }
  // The pieces must end at the unpadded length: with 10 bytes laid out, `written` is 10 and two
  // zeros follow.
  return written == model.binLength && (binLength == written || put(std::string(binLength - written, '\0')));
}

}  // namespace vxgltf
