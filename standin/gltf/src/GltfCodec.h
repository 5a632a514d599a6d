// How a mesh's arrays go into the file: a codec, chosen once for the save. The walk, the
// mesh table and the file ask nothing about it; each codec takes a mesh's arrays from the
// one producer (GltfMeshSource.h).
//
// The plain codec lays the arrays out as glTF's own floats and indices, streamed as they
// are made. The encoded codec (vexal-host --compress) quantizes them
// (KHR_mesh_quantization) and encodes them with meshoptimizer's vertex and index codecs
// (EXT_meshopt_compression), the file's one buffer holding the encoded bytes only: it
// keeps positions on a grid of each mesh's own box whose step is kRealStep at the
// building's real size (every point within kRealPrecision of where it was, as a
// distance), 8 or 16 bits an axis where the mesh spans few enough steps, else as floats
// through the exponential filter with the fewest mantissa bits that keep that step;
// normals and tangents as octahedral directions; UVs on a grid of their material's
// (UvGrid). Vertices that are then equal in every array are merged, wherever their
// corners came from, and the triangles and vertices ordered for the vertex cache and the
// codecs (as the field's packer does). Such a mesh is drawn by a node of its own below its object's node, whose
// translation (and scale) turn the grid back into metres: the object's node keeps its
// name, placement, layer and children as the plain GLB has them.
//
// Either way a mesh is worked out twice: once to lay out its views (their lengths go into
// the JSON, which comes first), once as it is written. Both give the same bytes (encoding
// is deterministic); what a mesh holds meanwhile is its own arrays at most, never the
// building's.
#pragma once

#include <cstdint>
#include <memory>

#include "GltfModel.h"
#include "floor/Placing.h"

namespace vxgltf {

// How far a compressed position may lie from the plain GLB's, as a distance at the
// building's real size (the import's scale undone), in metres.
inline constexpr double kRealPrecision = 0.0005;
// The step of a position's grid at real size: a point within half a step of its place
// along each axis lies within half the cube's diagonal, √3/2 of a step; a little under
// that leaves room for the reader's float arithmetic.
inline constexpr double kRealStep = 0.99 * 2.0 * kRealPrecision / 1.7320508075688772;
// The step of quantized UVs, in repeats of the image, the coarsest a picture allows: a UV
// within half of it of where it was (a quarter of a texel of a 1024-pixel image).
inline constexpr double kCoarsestUvStep = 1.0 / 2048.0;

class MeshCodec {
 public:
  virtual ~MeshCodec() = default;
  // Before the walk: what the codec works out over the whole document (the materials'
  // UV grids, Build::uvGrids).
  virtual void Plan(Build& build) = 0;
  // Lays out mesh number `mesh` (the model's last) at the chunk's end: its views and
  // accessors, its indices and attributes, and its offset and length.
  virtual void LayOut(Build& build, int mesh) = 0;
  // The node just made for an object: where the mesh it shows goes.
  virtual void Place(Build& build, int node) = 0;
  // Writes a mesh's bytes through `put`, starting at `*written` (its offset); false when
  // a put failed. The caller holds them to the length laid out.
  virtual bool Write(Build& build, const Mesh& mesh, const vxfloor::WriteBytes& put, uint64_t* written) = 0;
  // After the walk: the buffers and extensions the codec's meshes need, into the model.
  virtual void Finish(Build& build) = 0;
};

std::unique_ptr<MeshCodec> MakePlainCodec();
std::unique_ptr<MeshCodec> MakeEncodedCodec();

// Widens [low, high] (U, then V) to the polygon object's UVs as its mesh has them; false,
// nothing widened, for an object without UVs.
bool UvBounds(const Build& build, const HostPolygonObject& object, double low[2], double high[2]);

}  // namespace vxgltf
