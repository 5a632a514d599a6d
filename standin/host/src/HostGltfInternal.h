// What the GLB save's parts share: the model being built with its one binary buffer,
// the host's axes turned into glTF's, and the parts' entry points (nodes and the file in
// HostGltf.cpp, meshes in HostGltfMeshes.cpp, materials and images in
// HostGltfMaterials.cpp, cameras, lights and targets in HostGltfCameras.cpp).
#pragma once

#include <tiny_gltf.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "HostGltfCompress.h"
#include "HostGltfImageFolders.h"
#include "host/HostObjects.h"

namespace hostdoc {
class ProgressMeter;
}

namespace hostgltf {

// A rotation of the host, row-major, applied to column vectors: its columns are where the
// object's own X, Y and Z axes point.
struct Matrix3 {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  HostVector operator*(const HostVector& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  Matrix3 operator*(const Matrix3& o) const;
  Matrix3 Transposed() const;
};

// The host's rotation of heading (about Y), pitch (about X) and bank (about Z), bank
// turned first: heading 90° turns the object's Z onto -X, pitch 90° its Z onto +Y, bank
// 90° its X onto +Y.
Matrix3 HpbMatrix(const HostVector& hpb);
// Heading and pitch that turn an object's Z along `direction` (its Y staying in the
// vertical plane through it, up where it can), the bank given kept.
HostVector HpbFacing(const HostVector& direction, double bank);
// The rotation as glTF holds it, a unit quaternion (x, y, z, w) in glTF's axes: the
// host's Z mirrored, which turns the rotation about Z's mirror image the other way.
std::array<double, 4> GltfRotation(const Matrix3& hostRotation);
// A point or direction of the host in glTF's axes (Z mirrored).
inline HostVector GltfAxes(const HostVector& v) { return {v.x, v.y, -v.z}; }

// A name as glTF wants it, valid UTF-8: a code point no UTF-8 can hold (a lone
// surrogate, past U+10FFFF) is written as \u{...} rather than dropped.
std::string NameText(const HostString& name);

// The document's length unit in metres (its unit scale setting: how long one unit is).
double MetresPerUnit(const HostDocument& doc);
// The document's unit by its short name ("cm", "in"), where one of the document's units is
// one of it; empty where its unit scale makes it some other length.
std::string UnitName(const HostDocument& doc);

// A display (sRGB) colour component as glTF's linear factors hold it; clamped to [0, 1]
// first, and 0 for what is not a number.
double LinearFromDisplay(double display);

// How many times its real size a building is drawn at: the import's scale kept by the
// import tag of the object or its nearest ancestor (one file metre made that many
// document units) over the document's unit in metres; 1 where no import tag says so.
double DrawnOverReal(const HostObject& object, double metresPerUnit);

// Every object of the tree below `first` (siblings in order, each before its children),
// with no stack that grows with the tree's depth.
void ForEachObject(const HostNode* first, const std::function<void(const HostObject&)>& visit);

// What finding a mesh's vertices works in: a first vertex a point, a next vertex and a
// first corner a vertex. Made once for the document's largest mesh and reused by every
// mesh, both times each is worked out: a table made a mesh, or grown, would leave the
// heap its earlier copies, which the host's heap keeps (it gives nothing back), so the
// save would hold tables for several meshes where it needs one. Capacity reserved and
// not used is never touched.
struct VertexTables {
  explicit VertexTables(const HostDocument& doc);
  std::vector<int32_t> first, next;
  std::vector<uint32_t> sources;
};

// The GLB being built: the model, and the binary chunk laid out piece by piece. Images
// are held (they are small); a mesh's arrays are worked out twice, once to lay them out
// and once as they are written, so that a large building's geometry is never held whole
// beside the document. What each document node became is kept, so that a mesh, material
// or image is made once and shared.
struct Build {
  explicit Build(const HostDocument& document);
  const HostDocument& doc;
  double metres = 0.01;
  tinygltf::Model model;
  std::unordered_map<uint64_t, int> meshes;     // polygon object serial -> mesh (-1: none)
  std::unordered_map<uint64_t, int> materials;  // material serial -> material
  std::unordered_map<uint64_t, int> plainMaterials;  // material serial -> the same without its images
  int defaultMaterial = -1;                     // what a mesh without a material is drawn with
  std::unordered_map<std::string, int> images;  // image file (and use) -> texture (-1: unreadable)
  std::vector<std::string> lines;               // console lines: what was left out
  std::set<std::string> extensionsUsed;         // the extensions the materials use
  VertexTables tables;
  // The save's stage: a unit a polygon each time a mesh is worked out (twice each);
  // null when nobody watches.
  hostdoc::ProgressMeter* meter = nullptr;
  // A compressed GLB (HostGltfCompress.h): each mesh quantized and meshopt-encoded.
  Compression compression;
  // The folders the user lets images come from besides the document's own (--images-from),
  // and all of them, as the first image that is read finds them.
  std::vector<HostPath> imagesFrom;
  std::unique_ptr<ImageFolders> imageFolders;

  // One piece of the binary chunk at its offset: an image's bytes, or a mesh's arrays.
  struct Piece {
    uint64_t offset = 0;
    std::vector<unsigned char> bytes;
    const HostPolygonObject* mesh = nullptr;
    bool tangents = false;
    size_t vertices = 0;
    uint64_t encodedBytes = 0;  // a compressed mesh's encoded arrays, as laid out
  };
  std::vector<Piece> pieces;
  uint64_t binLength = 0;

  // A buffer view of `size` bytes at the chunk's end (aligned to 4, as accessors need);
  // its index. The caller records what fills it.
  int AddView(uint64_t size, int target);
};

// Why the document cannot be a GLB file, naming the object; empty when it can. Every
// polygon object is looked at, hidden ones too (an instance may show them).
std::string WhyNotGlb(const HostDocument& doc);
// Why a polygon object's mesh cannot be written, naming it: a corner whose place (in
// metres) or UV (the texture tag's tiles baked in) is no finite 32-bit float, or a
// polygon naming a point the object does not have. Empty when it can.
std::string WhyNotMesh(const HostPolygonObject& object, double metres);
// How a value that is no finite 32-bit float is said after "has a coordinate ": no
// number at all, or a number (in `unit`, " m") past a float's reach.
std::string NotAFloat(double value, const char* unit);
// Writes the arrays of a mesh piece, as MeshOf laid them out, through `put` (the
// chunk's bytes so far: `written`). False when a put failed.
bool WriteMesh(Build& build, const Build::Piece& piece, const std::function<bool(std::string_view)>& put,
               uint64_t* written);

// A mesh's arrays whole, in glTF's axes and metres, for an encoder that needs them so:
// three floats a vertex for positions and normals, two for UVs, four for tangents (each
// empty where the mesh has none), three indices a triangle.
struct MeshArrays {
  std::vector<float> positions, normals, uvs, tangents;
  std::vector<uint32_t> indices;
};
MeshArrays ArraysOf(Build& build, const HostPolygonObject& object, bool tangents, hostdoc::ProgressMeter* meter);
// Widens [low, high] (U, then V) to the polygon object's UVs as its mesh has them; false,
// nothing widened, for an object without UVs.
bool UvBounds(const Build& build, const HostPolygonObject& object, double low[2], double high[2]);

// The mesh of a polygon object (made on first use), -1 for one without triangles.
int MeshOf(Build& build, const HostPolygonObject& object);
// The texture tag a polygon object is drawn with: its last one with a material, else
// the nearest parent's; null for none. Its material, null for none.
const HostTextureTag* TextureTagOfObject(const HostObject& object);
const HostMaterial* MaterialOfObject(const HostObject& object);
// The glTF material of a host material, made on first use; `withImages` false gives
// the same material without its images, for a mesh that has no UVs to draw them with.
int MaterialOf(Build& build, const HostMaterial& material, bool withImages = true);
// The material of a mesh without one: a light grey, both sides drawn, as the host draws it.
int DefaultMaterial(Build& build);
// The glTF camera or light of a camera or light object (one each node). A camera's
// planes are set once the scene is whole (CameraPlanes).
int CameraOf(Build& build, const HostObject& camera);
int LightOf(Build& build, const HostObject& light);
// The near and far planes of every camera, from the world bounds of the meshes below
// the scene's `roots`
// and each camera's place: near a small part of the way to the scene's farthest point,
// never past half the way to its bounds (outside them) or a ten-thousandth of its
// radius (inside), far past its farthest point. Empty when it can, else why not.
std::string CameraPlanes(Build& build, const std::vector<int>& roots);
// The rotation of a camera or light object with a Target tag, turned to face its target
// as the tag turns it; false when it has none (or no live target).
bool TargetRotation(const HostObject& object, Matrix3* rotation);

}  // namespace hostgltf
