// A GLB read without tinygltf, plain or compressed alike: its JSON and binary chunk, and
// each accessor's elements as numbers, a meshopt-encoded view decoded with
// meshoptimizer's own decoders and filters, integers read as KHR_mesh_quantization
// says (normalized ones as fractions).
#pragma once

#include <meshoptimizer.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace glbdecode {

using json = nlohmann::json;

// A GLB split into its parsed JSON and the payload of its binary chunk. View offsets count from
// the start of `bin`, not of the file; `bin` stays empty when no second chunk follows the JSON.
struct File {
  json gltf;
  std::vector<unsigned char> bin;
};

// Copies four bytes out in the machine's own byte order, which matches GLB's little-endian lengths
// on a little-endian machine. The caller must make sure that `at + 4` lies within `b`.
inline uint32_t Word(const std::vector<unsigned char>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

inline File Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 20 bytes are the 12-byte file header and the JSON chunk's 8-byte header. A file that
  // cannot be opened reads as empty and so throws here too.
  if (b.size() < 20 || std::memcmp(b.data(), "glTF", 4) != 0) throw std::runtime_error(path + " is no GLB");
  File f;
  const uint32_t jsonLength = Word(b, 12);
  f.gltf = json::parse(b.begin() + 20, b.begin() + 20 + jsonLength);
  // With a JSON chunk of 100 bytes, the next chunk's header starts at 120 and its payload at 128.
  const size_t bin = 20 + jsonLength;
  if (bin + 8 <= b.size()) f.bin.assign(b.begin() + bin + 8, b.begin() + bin + 8 + Word(b, bin));
  return f;
}

// The view's bytes as a reader sees them: the chunk's, or decoded from it.
inline std::vector<unsigned char> ViewBytes(const File& f, int index) {
  const json& view = f.gltf["bufferViews"][static_cast<size_t>(index)];
  if (view.contains("extensions") && view["extensions"].contains("EXT_meshopt_compression")) {
    // The extension's own offset, length and stride describe the encoded bytes; the outer view's
    // are not used on this path.
    const json& m = view["extensions"]["EXT_meshopt_compression"];
    const size_t count = m["count"], stride = m["byteStride"], offset = m["byteOffset"], length = m["byteLength"];
    const unsigned char* from = f.bin.data() + offset;
    std::vector<unsigned char> out(count * stride);
    int failed = 0;
    if (m["mode"] == "ATTRIBUTES")
      failed = meshopt_decodeVertexBuffer(out.data(), count, stride, from, length);
    else if (m["mode"] == "TRIANGLES")
      failed = meshopt_decodeIndexBuffer(out.data(), count, stride, from, length);
    else
      failed = meshopt_decodeIndexSequence(out.data(), count, stride, from, length);
    if (failed) throw std::runtime_error("view " + std::to_string(index) + " does not decode");
    // Filters rewrite the decoded elements in place, so they must come after the decoder; with no
    // filter named, the decoded bytes are returned as they are.
    const std::string filter = m.value("filter", "NONE");
    if (filter == "OCTAHEDRAL") meshopt_decodeFilterOct(out.data(), count, stride);
    if (filter == "QUATERNION") meshopt_decodeFilterQuat(out.data(), count, stride);
    if (filter == "EXPONENTIAL") meshopt_decodeFilterExp(out.data(), count, stride);
    return out;
  }
  const size_t offset = view.value("byteOffset", 0), length = view["byteLength"];
  return {f.bin.begin() + static_cast<std::ptrdiff_t>(offset),
          f.bin.begin() + static_cast<std::ptrdiff_t>(offset + length)};
}

// An accessor's elements, each its components as numbers.
inline std::vector<std::vector<double>> Elements(const File& f, int index) {
  const json& a = f.gltf["accessors"][static_cast<size_t>(index)];
  const int type = a["componentType"];
  const bool normalized = a.value("normalized", false);
  const std::string shape = a["type"];
  const size_t components = shape == "SCALAR" ? 1 : shape == "VEC2" ? 2 : shape == "VEC3" ? 3 : 4;
  const size_t size = type == 5126 || type == 5125 ? 4 : type == 5122 || type == 5123 ? 2 : 1;
  const int view = a["bufferView"];
  const std::vector<unsigned char> bytes = ViewBytes(f, view);
  // Without a byteStride the elements are packed tightly: a VEC3 of 16-bit integers then takes 6
  // bytes.
  const size_t stride = f.gltf["bufferViews"][static_cast<size_t>(view)].value("byteStride", components * size);
  const size_t offset = a.value("byteOffset", 0);
  std::vector<std::vector<double>> out(a["count"].get<size_t>(), std::vector<double>(components));
  for (size_t e = 0; e < out.size(); ++e)
    for (size_t c = 0; c < components; ++c) {
      // `bytes` begins at the view's own start, so only the accessor's offset is added. With
      // offset 0, stride 8 and 2-byte components, component 1 of element 2 lies at byte 18.
      const unsigned char* p = bytes.data() + offset + e * stride + c * size;
      double v = 0;
      switch (type) {
        // The signed range has one more negative value than positive: -128 / 127 falls just below
        // -1, so it is clamped to -1.0. The 16-bit case does the same for -32768.
        case 5120: v = *reinterpret_cast<const int8_t*>(p), v = normalized ? std::max(v / 127.0, -1.0) : v; break;
        case 5121: v = *p, v = normalized ? v / 255.0 : v; break;
        case 5122: { int16_t s; std::memcpy(&s, p, 2); v = normalized ? std::max(s / 32767.0, -1.0) : s; break; }
        case 5123: { uint16_t s; std::memcpy(&s, p, 2); v = normalized ? s / 65535.0 : s; break; }
        case 5125: { uint32_t s; std::memcpy(&s, p, 4); v = s; break; }
        case 5126: { float s; std::memcpy(&s, p, 4); v = s; break; }
        default: throw std::runtime_error("component type " + std::to_string(type));
      }
      out[e][c] = v;
    }
  return out;
}

}  // namespace glbdecode
