// The compressed GLB (vexal-host --compress): each mesh's arrays quantized
// (KHR_mesh_quantization) and encoded with meshoptimizer's vertex and index codecs
// (EXT_meshopt_compression), the file's one buffer holding the encoded bytes only.
//
// What is kept: positions on a grid of each mesh's own box, 8 or 16 bits an axis where
// a step of the grid is at most kCoarsestStep (so every point within half of that of
// where it was), floats where the mesh is too large for 16 bits at that step; normals
// and tangents as octahedral directions; UVs on a grid of their material's (UvGrid). A
// quantized mesh is drawn by a node of its own below its object's node, whose translation and
// scale turn the grid back into metres: the object's node keeps its name, placement,
// layer and children as the plain GLB has them.
//
// A mesh is worked out and encoded twice, as the plain save works its arrays out twice:
// once to lay out its views (the encoded lengths go into the JSON, which comes first),
// once as it is written. Encoding is deterministic, so both give the same bytes; what a
// mesh holds meanwhile is its own arrays, never the building's.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <unordered_map>
#include <vector>

class HostPolygonObject;

namespace hostgltf {

struct Build;
struct MeshArrays;

// The coarsest step of a quantized position's grid, in metres.
inline constexpr double kCoarsestStep = 0.001;

// Where a mesh's grid lies: a point is origin + step * q, per axis (the same step on all
// three, so that the node's scale leaves the normals' directions alone).
struct PositionGrid {
  double origin[3] = {0, 0, 0};
  double step[3] = {1, 1, 1};
};

// The coarsest step of quantized UVs, in repeats of the image: a UV within half of it of
// where it was (a quarter of a texel of a 1024-pixel image).
inline constexpr double kCoarsestUvStep = 1.0 / 2048.0;

// Where a material's UVs lie: a UV is offset + scale * q / 65535, per axis, q in 16 bits;
// the material's textures carry it as KHR_texture_transform.
struct UvGrid {
  double offset[2] = {0, 0};
  double scale[2] = {1, 1};
};

// Where a view's encoded bytes lie in the file, and how they decode.
struct EncodedView {
  int view = 0;
  uint64_t offset = 0, length = 0;
  size_t stride = 0, count = 0;
  const char* mode = nullptr;
  const char* filter = nullptr;  // none when null
};

// The save's compression: asked for or not, and what the file then needs.
struct Compression {
  bool on = false;
  std::vector<EncodedView> views;               // tinygltf writes no view's extensions: the JSON gets them
  uint64_t fallbackLength = 0;                  // the views as decoded: a buffer the file does not hold
  bool quantized = false;                       // some attribute in an integer type
  std::unordered_map<int, PositionGrid> grids;  // mesh -> the grid of its positions, where quantized
  // Host material serial (0: none) -> the grid of its meshes' UVs, where they fit one;
  // the glTF materials whose textures then take it.
  std::unordered_map<uint64_t, UvGrid> uvGrids;
  std::unordered_map<int, UvGrid> transformed;
};

// Finds each material's UV grid: the box of the UVs of every polygon object drawn with
// it, quantized where 16 bits across it keep kCoarsestUvStep (else its UVs stay floats).
void PlanUvGrids(Build& build);

// Lays out the encoded views of a mesh's arrays into `primitive` (its indices and
// attributes) as mesh number `mesh`; the encoded length of them all, with the padding
// between them, is returned.
uint64_t LayOutEncodedMesh(Build& build, const HostPolygonObject& object, MeshArrays&& arrays, int mesh,
                           tinygltf::Primitive* primitive);
// Writes the same arrays' encoded views through `put`; false when a put failed or the
// bytes are not `laidOut` long.
bool WriteEncodedMesh(const Build& build, const HostPolygonObject& object, MeshArrays&& arrays, uint64_t laidOut, const std::function<bool(std::string_view)>& put,
                      uint64_t* written);
// A node that shows a quantized mesh hands it to a child of its own that turns the grid
// back into metres.
void PlaceQuantizedMesh(Build& build, int node);
// The extensions the file then uses and requires, and its second buffer (the decoded
// views, held by no file), into the JSON chunk.
void AddCompressionToJson(const Build& build, nlohmann::json* json);
void DeclareCompression(Build& build);

}  // namespace hostgltf
