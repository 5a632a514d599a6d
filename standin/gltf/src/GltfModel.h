// What the GLB save's parts share: the glTF model the document is gathered into, once
// (nodes, meshes as references to their objects, materials with their extensions,
// images, cameras, lights, the extensions used), the binary chunk's layout, and the
// host's axes turned into glTF's. The save's entry and what this header defines of the
// model and the axes are in GltfSave.cpp, the node walk in GltfNodes.cpp, the file's
// framing in GltfFile.cpp; the mesh table and the one producer of a mesh's arrays
// (GltfMeshSource.h) in GltfMeshes.cpp, the arrays written by a codec (GltfCodec.h): the
// plain one in GltfPlainCodec.cpp, the encoded one in GltfEncodedCodec.cpp; materials and
// their images in GltfMaterials.cpp, the folders images come from in
// GltfImageFolders.cpp; cameras, lights and targets in GltfCameras.cpp; the JSON written
// from the model in GltfJson.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/HostDocFile.h"
#include "host/HostObjects.h"

namespace vxgltf {

class MeshCodec;
class ImageFolders;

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
// The same for the whole document: the one every import tag in it gives; none where it
// holds no import or imports at different scales.
std::optional<double> DocumentDrawnOverReal(const HostDocument& doc, double metresPerUnit);

// Every object of the tree below `first`, as the host walks it.
inline void ForEachObject(const HostNode* first, const std::function<void(const HostObject&)>& visit) {
  HostForEachObject(first, visit);
}

// --- the model --------------------------------------------------------------------------

// The extensions the file uses, each named where it is used; written in one fixed order.
enum class Extension { kIor, kTransmission, kMeshopt, kQuantization, kLights, kTextureTransform, kCount };
const char* ExtensionName(Extension extension);
struct Extensions {
  bool used[static_cast<int>(Extension::kCount)] = {};
  bool required[static_cast<int>(Extension::kCount)] = {};
  // Used, and with `required` needed by a reader to draw the file at all.
  void Use(Extension extension, bool required = false);
};

// Where a material's UVs lie: a UV is offset + scale * q / 65535, per axis, q in 16 bits;
// the material's textures carry it as KHR_texture_transform.
struct UvGrid {
  double offset[2] = {0, 0};
  double scale[2] = {1, 1};
};

struct Material {
  std::string name;
  std::array<double, 4> baseColorFactor = {1.0, 1.0, 1.0, 1.0};
  double metallicFactor = 1.0, roughnessFactor = 1.0;
  std::array<double, 3> emissiveFactor = {0.0, 0.0, 0.0};
  int baseColorTexture = -1, normalTexture = -1;
  bool blend = false;  // alpha mode BLEND (else OPAQUE)
  bool doubleSided = false;
  std::optional<double> transmission, ior;  // glass
  std::optional<UvGrid> textureTransform;   // every texture's, where its UVs are quantized
  bool HasImages() const { return baseColorTexture >= 0 || normalTexture >= 0; }
};

struct Image {
  std::string name, mimeType;
  int bufferView = -1;
};

struct Camera {
  std::string name;
  double yfov = 0, aspectRatio = 0, znear = 0, zfar = 0;
};

struct Light {
  std::string name, type;  // "point", "spot", "directional"
  std::array<double, 3> color = {1.0, 1.0, 1.0};
  double intensity = 1.0, range = 0.0;  // range 0: none
  double innerConeAngle = 0.0, outerConeAngle = 0.0;
};

struct Node {
  std::string name;
  std::vector<double> translation, rotation, scale;  // empty: glTF's default
  int mesh = -1, camera = -1, light = -1;
  std::optional<std::string> layer;
  // What the import says of the object (its extras beside the layer): its story (name,
  // number, elevation in metres at real size), class and element.
  std::optional<std::string> story, cls, element;
  std::optional<int> level;
  std::optional<double> elevation;
  // On an import's root: the scene's stories, each with its floor's height in the node's
  // frame (metres), so that a reader can cut each story whatever the grouping.
  struct Story {
    std::string name;
    std::optional<int> level;
    std::optional<double> elevation, floor;
  };
  std::vector<Story> stories;
  std::vector<int> children;
};

// An accessor's component types and glTF's view targets.
enum : int {
  kByte = 5120,
  kUnsignedByte = 5121,
  kShort = 5122,
  kUnsignedShort = 5123,
  kUnsignedInt = 5125,
  kFloat = 5126,
  kArrayBuffer = 34962,
  kElementArrayBuffer = 34963,
};

struct Accessor {
  int bufferView = -1;
  int componentType = kFloat;
  const char* type = "SCALAR";
  uint64_t count = 0;
  bool normalized = false;
  std::vector<double> min, max;  // empty: none
};

// Where a view's encoded bytes lie in the file, and how they decode
// (EXT_meshopt_compression).
struct EncodedView {
  uint64_t offset = 0, length = 0;
  size_t stride = 0, count = 0;
  const char* mode = nullptr;
  const char* filter = nullptr;  // none when null
};

struct BufferView {
  int buffer = 0;
  uint64_t byteOffset = 0, byteLength = 0;
  size_t byteStride = 0;  // 0: none
  int target = 0;         // 0: none
  std::optional<EncodedView> encoded;
};

struct Buffer {
  uint64_t byteLength = 0;
  bool fallback = false;  // the views as decoded: a buffer no file holds
};

// A mesh: its polygon object, one primitive; what it takes in the binary chunk, and how
// its arrays are made (the codec writes them from the object again).
struct Mesh {
  std::string name;
  const HostPolygonObject* object = nullptr;
  std::map<std::string, int> attributes;
  int indices = -1, material = -1;
  bool tangents = false;
  size_t vertices = 0;
  uint64_t offset = 0, length = 0;  // its bytes in the binary chunk, as laid out
  int PositionAccessor() const { return attributes.at("POSITION"); }
};

struct Scene {
  std::string name;
  std::string unit;  // empty: none named
  // How many times its real size the building is drawn (the import's scale), where
  // every import the document holds says the same.
  std::optional<double> buildingScale;
  std::vector<int> nodes;
};

// The whole file's JSON, and the binary chunk's pieces in their order.
struct Model {
  Scene scene;
  std::vector<Node> nodes;
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Image> images;
  std::vector<int> textures;  // the image each texture shows, through the one sampler
  std::vector<Camera> cameras;
  std::vector<Light> lights;
  std::vector<Accessor> accessors;
  std::vector<BufferView> bufferViews;
  std::vector<Buffer> buffers;
  Extensions extensions;

  // One piece of the binary chunk at its offset: an image's bytes, or a mesh's arrays.
  struct Piece {
    uint64_t offset = 0;
    std::vector<unsigned char> bytes;
    int mesh = -1;
  };
  std::vector<Piece> pieces;
  uint64_t binLength = 0;

  // A view of `size` bytes at the chunk's end (aligned to 4, as accessors need); its
  // index. The caller records what fills it.
  int AddView(uint64_t size, int target);
  // An accessor of its own view of `size` bytes.
  int AddAccessor(uint64_t size, int componentType, const char* type, uint64_t count, int target);
};

// The model as glTF's JSON text (GltfJson.cpp).
std::string JsonText(const Model& model);

// What finding a mesh's vertices works in: each point's place (points at one place, as
// the file holds it, are one), a first vertex a place, a next vertex and a first corner a
// vertex. Made once for the document's largest mesh and reused by every
// mesh, both times each is worked out: a table made a mesh, or grown, would leave the
// heap its earlier copies, which the host's heap keeps (it gives nothing back), so the
// save would hold tables for several meshes where it needs one. Capacity reserved and
// not used is never touched.
struct VertexTables {
  explicit VertexTables(const HostDocument& doc);
  std::vector<int32_t> first, next;
  std::vector<uint32_t> sources;
  std::vector<uint32_t> place;  // a point's place
  std::vector<float> placed;    // the points' positions, three floats each, while places are found
};

// The save under way: the document gathered into the model, and what each document node
// became, so that a mesh, material or image is made once and shared. Images are held
// (they are small); a mesh's arrays are worked out twice, once to lay them out and once
// as they are written, so that a large building's geometry is never held whole beside
// the document.
struct Build {
  Build(const HostDocument& document, MeshCodec& codec);
  const HostDocument& doc;
  double metres = 0.01;
  MeshCodec& codec;
  Model model;
  std::unordered_map<uint64_t, int> meshes;          // polygon object serial -> mesh (-1: none)
  std::unordered_map<uint64_t, int> materials;       // material serial -> material
  std::unordered_map<uint64_t, int> plainMaterials;  // material serial -> the same without its images
  int defaultMaterial = -1;                          // what a mesh without a material is drawn with
  std::unordered_map<std::string, int> images;       // image file (and use) -> texture (-1: unreadable)
  // Host material serial (0: none) -> the grid its meshes' UVs are quantized on, where
  // the codec quantizes them and they fit one (planned before the walk).
  std::unordered_map<uint64_t, UvGrid> uvGrids;
  std::vector<std::string> lines;  // console lines: what was left out
  VertexTables tables;
  // The save's stage: a unit a polygon each time a mesh is worked out (twice each);
  // null when nobody watches.
  HostProgressMeter* meter = nullptr;
  // The folders the user lets images come from besides the document's own (--images-from),
  // and all of them, as the first image that is read finds them (GltfImageFolders.h).
  std::vector<HostPath> imagesFrom;
  std::unique_ptr<ImageFolders> imageFolders;
  ~Build();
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

// The document's nodes below `first` (its first object), into the model's scene with the
// meshes, cameras and lights they show (GltfNodes.cpp); false (with *why) when instances
// would make more nodes than the document can need.
bool WalkNodes(Build& build, const HostNode* first, std::string* why);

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

// How an image is used: as it is, or as a bump's heights turned into the normal map
// glTF wants (strength: how steep a step from black to white is).
struct ImageUse {
  bool heights = false;
  double strength = 0.0;
};
// The texture of an image file, made once for each use; -1, with one warning line naming
// it, when it cannot be read, does not decode whole or lies outside the document's folders (a quiet run keeps
// the line: the GLB lacks what the user may think it holds).
int TextureOf(Build& build, const HostPath& path, const std::string& material, const ImageUse& use = {});

// The glTF camera or light of a camera or light object (one each node). A camera's
// planes are set once the scene is whole (CameraPlanes).
int CameraOf(Build& build, const HostObject& camera);
int LightOf(Build& build, const HostObject& light);
// The near and far planes of every camera, from the world bounds of the meshes below
// the scene's roots and each camera's place: near a small part of the way to the
// scene's farthest point, never past half the way to its bounds (outside them) or a
// ten-thousandth of its radius (inside), far past its farthest point. Empty when it
// can, else why not.
std::string CameraPlanes(Build& build);
// The rotation of a camera or light object with a Target tag, turned to face its target
// as the tag turns it; false when it has none (or no live target).
bool TargetRotation(const HostObject& object, Matrix3* rotation);

}  // namespace vxgltf
