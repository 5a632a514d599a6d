// The GLB save's conversion rules, read back with tinygltf: the host's axes mirrored into
// glTF's with faces still facing out, rotations as quaternions, cameras turned to their
// targets, instances sharing meshes, and the documents and targets it refuses.
#include <gtest/gtest.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "ScratchFolder.h"
#include "TestPaths.h"
#include "floor/Writers.h"
#include "gltf/GlbSave.h"
#include "host/HostBitmap.h"
#include "host/HostTest.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCm = 0.01;  // a new document's unit, in metres

HostString U(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

struct DocDeleter {
  void operator()(HostDocument* d) const { HostFreeDocument(d); }
};
using DocPtr = std::unique_ptr<HostDocument, DocDeleter>;

struct V3 {
  double x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// v turned by the unit quaternion q (x, y, z, w).
V3 Turn(const std::vector<double>& q, V3 v) {
  if (q.empty()) return v;
  const V3 u{q[0], q[1], q[2]};
  const double w = q[3];
  const V3 t = Cross(u, v);
  const V3 t2{2 * t.x, 2 * t.y, 2 * t.z};
  const V3 c = Cross(u, t2);
  return {v.x + w * t2.x + c.x, v.y + w * t2.y + c.y, v.z + w * t2.z + c.z};
}

// A display colour component made linear, as glTF's factors hold it.
double LinearOf(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

class GltfLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    doc_.reset(HostDocumentAlloc());
    folder_ = std::filesystem::temp_directory_path() / ("vexal-gltf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    // The test's images lie in its folder: one the user lets images come from.
    imagesFrom_ = {HostPath::Native(folder_.string())};
  }
  void TearDown() override {
    doc_.reset();
    HostTestReset();
    std::filesystem::remove_all(folder_);
  }

  HostObject* Add(int32_t type, const char* name, HostObject* parent = nullptr) {
    HostObject* o = type == HOST_OBJECT_POLYGON ? HostPolygonObjectAlloc(0, 0) : HostObjectAlloc(type);
    HostNodeSetName(o, U(name));
    HostObject* last = nullptr;
    for (HostNode* n = parent ? HostNodeGetFirstChild(parent) : HostDocumentGetFirstObject(doc_.get()); n;
         n = HostNodeGetNext(n))
      last = static_cast<HostObject*>(n);
    EXPECT_TRUE(HostDocumentInsertObject(doc_.get(), o, parent, last, false, false));
    return o;
  }

  std::string PathOf(const char* name) const { return (folder_ / name).string(); }

  int32_t Save(const std::string& path, std::string* why = nullptr) {
    return vxgltf::SaveGlbFile(doc_.get(), HostPath::Native(path), why, nullptr, nullptr, false, imagesFrom_);
  }

  tinygltf::Model SaveAndRead() {
    const std::string path = PathOf("out.glb");
    std::string why;
    EXPECT_EQ(Save(path, &why), HOST_FILEERROR_NONE) << why;
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    EXPECT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, path)) << error;
    return model;
  }

  static const tinygltf::Node* NodeNamed(const tinygltf::Model& m, const std::string& name) {
    for (const auto& n : m.nodes)
      if (n.name == name) return &n;
    return nullptr;
  }

  template <typename T>
  static std::vector<T> Read(const tinygltf::Model& m, int accessor, int components) {
    const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(accessor)];
    const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
    std::vector<T> out(a.count * static_cast<size_t>(components));
    std::memcpy(out.data(), m.buffers[0].data.data() + v.byteOffset + a.byteOffset, out.size() * sizeof(T));
    return out;
  }

  DocPtr doc_;
  std::filesystem::path folder_;
  std::vector<HostPath> imagesFrom_;
};

// A quad and a triangle facing the host's -Z (its normal as the host works it out,
// cross(b - a, c - a)), with UVs as the reader makes them: in glTF, Z is mirrored, each
// triangle's winding gives the normal saved beside it, the image stands upright, and the
// unit becomes metres.
TEST_F(GltfLibraryTest, MirrorsZKeepsFacesFacingOutAndSavesMetres) {
  auto* wall = static_cast<HostPolygonObject*>(Add(HOST_OBJECT_POLYGON, "Wall"));
  wall->points = {{0, 0, 50}, {0, 100, 50}, {100, 100, 50}, {100, 0, 50}, {200, 0, 50}};
  wall->polygons = {{0, 1, 2, 3}, {3, 2, 4, 4}};
  auto* normals = static_cast<HostNormalTag*>(HostObjectMakeTag(wall, HOST_TAG_NORMAL, nullptr));
  auto* uvw = static_cast<HostUvwTag*>(HostObjectMakeTag(wall, HOST_TAG_UVW, nullptr));
  const HostVector n{0, 0, -1};  // cross((0,100,0), (100,100,0)) points to -Z
  normals->entries = {{n, n, n, n}, {n, n, n, n}};
  // As the reader makes them: the file's V, growing up the wall, turned to run down (-v).
  uvw->entries = {{{0, 0, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, -1, 0}, {2, 0, 0}, {2, 0, 0}}};

  const tinygltf::Model m = SaveAndRead();
  ASSERT_EQ(m.meshes.size(), 1u);
  const tinygltf::Primitive& p = m.meshes[0].primitives[0];
  EXPECT_EQ(m.accessors[static_cast<size_t>(p.indices)].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
  const auto indices = Read<uint16_t>(m, p.indices, 1);
  ASSERT_EQ(indices.size(), 9u);  // a quad two triangles, a triangle one
  const auto positions = Read<float>(m, p.attributes.at("POSITION"), 3);
  const auto saved = Read<float>(m, p.attributes.at("NORMAL"), 3);
  const auto uvs = Read<float>(m, p.attributes.at("TEXCOORD_0"), 2);
  EXPECT_EQ(positions.size(), 15u);  // one vertex a point: no corner differs
  auto at = [&](uint16_t i) { return V3{positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]}; };
  for (size_t t = 0; t < indices.size(); t += 3) {
    const V3 a = at(indices[t]), b = at(indices[t + 1]), c = at(indices[t + 2]);
    const V3 face = Cross(Sub(b, a), Sub(c, a));  // glTF: anticlockwise faces out
    const V3 normal{saved[indices[t] * 3], saved[indices[t] * 3 + 1], saved[indices[t] * 3 + 2]};
    EXPECT_GT(Dot(face, normal), 0.0) << "triangle " << t / 3;
    EXPECT_NEAR(normal.z, 1.0, 1e-6);  // the host's -Z is glTF's +Z
    EXPECT_NEAR(a.z, -50 * kCm, 1e-6);
  }
  // glTF's V runs down the image from its head (V = 0): the image's head lands at the
  // wall's head (a whole number of tiles, V = -1) and V grows down the wall to its foot.
  int checked = 0;
  for (size_t v = 0; v < positions.size() / 3; ++v) {
    const V3 point = at(static_cast<uint16_t>(v));
    if (std::fabs(point.x) < 1e-6) {
      EXPECT_NEAR(uvs[v * 2 + 1], point.y > 0.5 ? -1.0 : 0.0, 1e-6) << "at height " << point.y;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2);
}

// A corner whose normal differs from its point's other corners is a vertex of its own.
TEST_F(GltfLibraryTest, SplitsAPointOnlyWhereItsNormalDiffers) {
  auto* fold = static_cast<HostPolygonObject*>(Add(HOST_OBJECT_POLYGON, "Fold"));
  fold->points = {{0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}, {100, 100, 100}, {100, 0, 100}};
  fold->polygons = {{0, 1, 2, 3}, {3, 2, 4, 5}};
  auto* normals = static_cast<HostNormalTag*>(HostObjectMakeTag(fold, HOST_TAG_NORMAL, nullptr));
  const HostVector front{0, 0, -1}, side{-1, 0, 0};
  normals->entries = {{front, front, front, front}, {side, side, side, side}};
  const tinygltf::Model m = SaveAndRead();
  const tinygltf::Primitive& p = m.meshes[0].primitives[0];
  EXPECT_EQ(m.accessors[static_cast<size_t>(p.attributes.at("POSITION"))].count, 8u);  // points 2 and 3 twice
}

// Heading, pitch and bank of the host (heading 90° turns an object's Z onto -X, pitch
// 90° onto +Y, bank 90° its X onto +Y) as glTF's quaternions, Z mirrored.
TEST_F(GltfLibraryTest, TurnsHeadingPitchAndBankIntoQuaternions) {
  const double h = std::sqrt(0.5);
  const struct {
    const char* name;
    HostVector hpb;
    std::array<double, 4> quaternion;
  } rows[] = {
      {"heading", {kPi / 2, 0, 0}, {0, h, 0, h}},
      {"pitch", {0, kPi / 2, 0}, {h, 0, 0, h}},
      {"bank", {0, 0, kPi / 2}, {0, 0, h, h}},
  };
  for (const auto& row : rows) HostObjectSetRotation(Add(HOST_OBJECT_NULL, row.name), row.hpb);
  HostObject* turned = Add(HOST_OBJECT_NULL, "all three");
  const double hd = 0.5, p = 0.3, b = 0.2;
  HostObjectSetRotation(turned, {hd, p, b});
  const tinygltf::Model m = SaveAndRead();
  for (const auto& row : rows) {
    const tinygltf::Node* node = NodeNamed(m, row.name);
    ASSERT_TRUE(node && node->rotation.size() == 4) << row.name;
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(node->rotation[static_cast<size_t>(i)], row.quaternion[i], 1e-12) << row.name;
  }
  // Together: the object's Z (glTF's -Z) looks where heading and pitch aim it, mirrored.
  const V3 look = Turn(NodeNamed(m, "all three")->rotation, {0, 0, -1});
  EXPECT_NEAR(look.x, -std::sin(hd) * std::cos(p), 1e-12);
  EXPECT_NEAR(look.y, std::sin(p), 1e-12);
  EXPECT_NEAR(look.z, -std::cos(hd) * std::cos(p), 1e-12);
}

// A camera with a Target tag looks at its target, up staying up, wherever its parent
// stands and turns.
TEST_F(GltfLibraryTest, TurnsACameraWithATargetTagToFaceItsTarget) {
  HostObject* group = Add(HOST_OBJECT_NULL, "Exterior");
  HostObjectSetPosition(group, {500, 0, 0});
  HostObjectSetRotation(group, {kPi / 3, 0, 0});
  HostObject* camera = Add(HOST_OBJECT_CAMERA, "Street View :: 1", group);
  HostObjectSetPosition(camera, {0, 170, -800});
  HostObject* target = Add(HOST_OBJECT_NULL, "Street View :: 1 :: Target");
  HostObjectSetPosition(target, {300, 400, 900});
  HostContainerSetLink(HostNodeGetDataContainer(HostObjectMakeTag(camera, HOST_TAG_TARGET, nullptr)), 1001, target);

  const tinygltf::Model m = SaveAndRead();
  const tinygltf::Node* parent = NodeNamed(m, "Exterior");
  const tinygltf::Node* node = NodeNamed(m, "Street View :: 1");
  ASSERT_TRUE(parent && node);
  ASSERT_EQ(node->camera, 0);
  auto place = [](const tinygltf::Node& n, V3 v) {
    const V3 r = Turn(n.rotation, v);
    return n.translation.empty() ? r : V3{r.x + n.translation[0], r.y + n.translation[1], r.z + n.translation[2]};
  };
  const V3 eye = place(*parent, place(*node, {0, 0, 0}));
  const V3 look = Turn(parent->rotation, Turn(node->rotation, {0, 0, -1}));
  const V3 up = Turn(parent->rotation, Turn(node->rotation, {0, 1, 0}));
  const V3 side = Turn(parent->rotation, Turn(node->rotation, {1, 0, 0}));
  const V3 to = Sub(V3{300 * kCm, 400 * kCm, -900 * kCm}, eye);
  const double length = std::sqrt(Dot(to, to));
  EXPECT_NEAR(Dot(look, to) / length, 1.0, 1e-9);
  EXPECT_GT(up.y, 0.0);
  EXPECT_NEAR(side.y, 0.0, 1e-9);  // no roll
}

// An instance is a node of its own that draws the mesh of the object it refers to; the
// hidden base is left out, and its mesh saved once.
TEST_F(GltfLibraryTest, AnInstanceSharesTheMeshOfWhatItShows) {
  HostObject* bases = Add(HOST_OBJECT_NULL, "Bases");
  HostObjectSetEditorMode(bases, HOST_MODE_OFF);
  HostObjectSetRenderMode(bases, HOST_MODE_OFF);
  HostObject* chair = Add(HOST_OBJECT_NULL, "Chair", bases);
  auto* seat = static_cast<HostPolygonObject*>(Add(HOST_OBJECT_POLYGON, "Seat", chair));
  seat->points = {{0, 0, 0}, {0, 0, 40}, {40, 0, 40}};
  seat->polygons = {{0, 1, 2, 2}};
  HostObject* instances = Add(HOST_OBJECT_NULL, "Instances");
  for (const char* name : {"Chair :: 0", "Chair :: 1"}) {
    HostObject* instance = Add(HOST_OBJECT_INSTANCE, name, instances);
    HostContainerSetLink(HostNodeGetDataContainer(instance), 1001, chair);
  }
  const tinygltf::Model m = SaveAndRead();
  EXPECT_EQ(NodeNamed(m, "Bases"), nullptr);
  ASSERT_EQ(m.meshes.size(), 1u);
  int drawn = 0;
  for (const auto& n : m.nodes)
    if (n.name == "Seat") {
      EXPECT_EQ(n.mesh, 0);
      ++drawn;
    }
  EXPECT_EQ(drawn, 2);
}

// What glTF cannot take is refused with one line naming the object; nothing is written,
// and a file at the path stays as it was.
TEST_F(GltfLibraryTest, RefusesADocumentGltfCannotTakeAndKeepsTheFileThere) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    std::vector<HostVector> points;
    HostCPolygon polygon;
    const char* why;
  } rows[] = {
      {"Slab",
       {{0, 0, 0}, {nan, 0, 0}, {1, 0, 1}},
       {0, 1, 2, 2},
       "the object \"Slab\" has a coordinate that is not a finite"},
      {"Roof", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {0, 1, 7, 7}, "the object \"Roof\" has a polygon (0) naming point 7"},
  };
  const std::string path = PathOf("kept.glb");
  for (const auto& row : rows) {
    doc_.reset(HostDocumentAlloc());
    auto* o = static_cast<HostPolygonObject*>(Add(HOST_OBJECT_POLYGON, row.name));
    o->points = row.points;
    o->polygons = {row.polygon};
    std::ofstream(path, std::ios::binary) << "glTF earlier";
    std::string why;
    EXPECT_EQ(Save(path, &why), HOST_FILEERROR_INVALID) << row.name;
    EXPECT_NE(why.find(row.why), std::string::npos) << why;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "glTF earlier") << row.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1) << row.name;
  }
}

// A 2 x 1 BMP, 24 bits, rows from the foot: a red pixel (or the first colour given,
// blue-green-red) and a blue one.
std::string TinyBmp(std::array<unsigned char, 3> first = {0, 0, 255}) {
  const unsigned char bytes[] = {'B', 'M', 62, 0, 0, 0, 0, 0,  0, 0, 54, 0, 0, 0, 40,  0,   0, 0, 2, 0, 0,
                                 0,   1,   0,  0, 0, 1, 0, 24, 0, 0, 0,  0, 0, 8, 0,   0,   0, 0, 0, 0, 0,
                                 0,   0,   0,  0, 0, 0, 0, 0,  0, 0, 0,  0, 0, 0, 255, 255, 0, 0, 0, 0};
  std::string bmp(reinterpret_cast<const char*>(bytes), sizeof bytes);
  bmp.replace(54, 3, reinterpret_cast<const char*>(first.data()), 3);
  return bmp;
}

// A material's colour image goes inside the file (a BMP as PNG); one that cannot be read
// leaves the base colour alone, with one console line naming it.
TEST_F(GltfLibraryTest, PutsTheColourImageInsideAndNamesOneThatCannotBeRead) {
  std::ofstream(PathOf("brick.bmp"), std::ios::binary) << TinyBmp();
  const struct {
    const char* material;
    const char* image;
  } rows[] = {{"Brick", "brick.bmp"}, {"Oak", "oak.bmp"}};
  for (const auto& row : rows) {
    HostMaterial* material = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
    HostNodeSetName(material, U(row.material));
    HostContainerSetVector(HostNodeGetDataContainer(material), 2100, {0.5, 0.25, 0.125});
    HostContainerSetFloat(HostNodeGetDataContainer(material), 2101, 2.0);
    HostContainer colour = HostChannelGetData(HostMaterialGetChannel(material, 0));
    HostContainerSetString(&colour, 1002, U(row.image));
    HostContainerSetPath(&colour, 1017, HostPath::Native(folder_.string()));
    HostChannelSetData(HostMaterialGetChannel(material, 0), colour);
    ASSERT_TRUE(HostDocumentInsertMaterial(doc_.get(), material, nullptr));
    auto* wall = static_cast<HostPolygonObject*>(Add(HOST_OBJECT_POLYGON, row.material));
    wall->points = {{0, 0, 0}, {0, 100, 0}, {100, 100, 0}};
    wall->polygons = {{0, 1, 2, 2}};
    auto* uvw = static_cast<HostUvwTag*>(HostObjectMakeTag(wall, HOST_TAG_UVW, nullptr));
    uvw->entries = {{{0, 0, 0}, {0, -1, 0}, {1, -1, 0}, {1, -1, 0}}};
    HostContainer* tag = HostNodeGetDataContainer(HostObjectMakeTag(wall, HOST_TAG_TEXTURE, nullptr));
    HostContainerSetLink(tag, HOST_TEXTURETAG_MATERIAL, material);
    // The UVs are lengths on the wall: a tile 2 across and 0.5 down makes them the image's.
    HostContainerSetFloat(tag, 1002, 2.0);
    HostContainerSetFloat(tag, 1003, 0.5);
  }
  HostTestSetConsoleEcho(false);
  HostTestClearConsole();
  const tinygltf::Model m = SaveAndRead();
  ASSERT_EQ(m.materials.size(), 2u);
  ASSERT_EQ(m.images.size(), 1u);
  EXPECT_EQ(m.images[0].mimeType, "image/png");
  EXPECT_EQ(m.images[0].width, 2);  // tinygltf decoded what the file holds
  for (const auto& material : m.materials) {
    // The colour times its brightness, made linear; where the image is drawn, it replaces
    // the colour (the channel mixes them as "Normal", at full strength).
    const std::vector<double> expected = material.name == "Brick" ? std::vector<double>{1.0, 1.0, 1.0, 1.0}
                                                                   : std::vector<double>{1.0, 0.214041, 0.050876, 1.0};
    for (size_t c = 0; c < 4; ++c)
      EXPECT_NEAR(material.pbrMetallicRoughness.baseColorFactor[c], expected[c], 1e-6) << material.name;
    EXPECT_EQ(material.pbrMetallicRoughness.baseColorTexture.index, material.name == "Brick" ? 0 : -1);
  }
  const tinygltf::Primitive& brick = m.meshes[0].primitives[0];
  const auto uvs = Read<float>(m, brick.attributes.at("TEXCOORD_0"), 2);
  ASSERT_EQ(uvs.size(), 6u);
  EXPECT_EQ(std::vector<float>(uvs.begin() + 4, uvs.end()), (std::vector<float>{0.5f, -2.0f}));  // (1, -1)
  int named = 0;
  for (const std::string& line : HostTestConsole())
    named += line.find("oak.bmp") != std::string::npos && line.find("\"Oak\"") != std::string::npos;
  EXPECT_EQ(named, 1);
}


// --- what the host draws --------------------------------------------------------------

class GltfLibraryLookTest : public GltfLibraryTest {
 protected:
  // A 1 x 1 wall facing -Z (its head at y = size), UVs as the reader makes them.
  HostPolygonObject* Wall(const char* name, HostObject* parent = nullptr, double size = 100, bool uvs = true) {
    auto* wall = static_cast<HostPolygonObject*>(Add(HOST_OBJECT_POLYGON, name, parent));
    wall->points = {{0, 0, 0}, {0, size, 0}, {size, size, 0}, {size, 0, 0}};
    wall->polygons = {{0, 1, 2, 3}};
    const HostVector n{0, 0, -1};
    static_cast<HostNormalTag*>(HostObjectMakeTag(wall, HOST_TAG_NORMAL, nullptr))->entries = {{n, n, n, n}};
    if (uvs)
      static_cast<HostUvwTag*>(HostObjectMakeTag(wall, HOST_TAG_UVW, nullptr))->entries = {
          {{0, 0, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}}};
    return wall;
  }
  HostMaterial* Material(const char* name, HostObject* on) {
    HostMaterial* material = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
    HostNodeSetName(material, U(name));
    EXPECT_TRUE(HostDocumentInsertMaterial(doc_.get(), material, nullptr));
    HostContainerSetLink(HostNodeGetDataContainer(HostObjectMakeTag(on, HOST_TAG_TEXTURE, nullptr)),
                         HOST_TEXTURETAG_MATERIAL, material);
    return material;
  }
  // A bitmap shader of the image at `path`, linked from the material's entry `link`.
  static void Image(HostMaterial* material, int32_t link, const std::string& path) {
    HostNode* shader = HostShaderAlloc(HOST_SHADER_BITMAP);
    HostContainerSetPath(HostNodeGetDataContainer(shader), 1000, HostPath::Native(path));
    ASSERT_TRUE(HostNodeInsertShader(material, shader));
    HostContainerSetLink(HostNodeGetDataContainer(material), link, shader);
  }
  static const tinygltf::Material& MaterialNamed(const tinygltf::Model& m, const std::string& name) {
    for (const auto& material : m.materials)
      if (material.name == name) return material;
    ADD_FAILURE() << "no material " << name;
    return m.materials.at(0);
  }
  static std::vector<std::string> LinesWith(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : HostTestConsole())
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }
};

// The host's colours are display colours: glTF's factors hold them linear (sRGB 0.5 is
// 0.2140). Where the colour channel holds an image, the factor is what the host draws
// the image with: nothing of the colour when the image is over it at full strength, a
// part of it at less, the colour when the channel multiplies; a light's colour alike.
TEST_F(GltfLibraryLookTest, ColourFactorsAreTheLinearOfWhatTheHostDraws) {
  const std::string brick = PathOf("brick.bmp");
  std::ofstream(brick, std::ios::binary) << TinyBmp();
  constexpr int kNoImage = -1, kOver = 0, kAdded = 1, kMultiplied = 3;
  const struct {
    const char* name;
    double colour, brightness;
    int mix;  // kNoImage: no image
    double strength, factor;
  } rows[] = {
      {"grey", 0.5, 1.0, kNoImage, 1.0, 0.214041},
      {"brightened", 0.25, 2.0, kNoImage, 1.0, 0.214041},
      {"image over it", 0.5, 1.0, kOver, 1.0, 1.0},
      {"image half over black", 0.0, 1.0, kOver, 0.5, 0.214041},
      {"image multiplied", 0.5, 1.0, kMultiplied, 1.0, 0.214041},
      {"image added", 0.5, 1.0, kAdded, 1.0, 1.0},
  };
  for (const auto& row : rows) {
    HostMaterial* material = Material(row.name, Wall(row.name));
    HostContainer* data = HostNodeGetDataContainer(material);
    HostContainerSetVector(data, 2100, {row.colour, row.colour, row.colour});
    HostContainerSetFloat(data, 2101, row.brightness);
    if (row.mix != kNoImage) {
      Image(material, 8000, brick);
      HostContainerSetInt(data, 2103, row.mix);
      HostContainerSetFloat(data, 2102, row.strength);
    }
  }
  HostMaterial* glowing = Material("glowing", Wall("glowing"));
  HostContainerSetInt(HostNodeGetDataContainer(glowing), 2002, 1);
  HostContainerSetVector(HostNodeGetDataContainer(glowing), 2300, {0.5, 0.5, 0.5});
  HostContainerSetVector(HostNodeGetDataContainer(Add(HOST_OBJECT_LIGHT, "Lamp")), 90000, {0.5, 1.0, 0.0});

  const tinygltf::Model m = SaveAndRead();
  for (const auto& row : rows) {
    const tinygltf::Material& material = MaterialNamed(m, row.name);
    EXPECT_EQ(material.pbrMetallicRoughness.baseColorTexture.index >= 0, row.mix != kNoImage) << row.name;
    for (size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(material.pbrMetallicRoughness.baseColorFactor[c], row.factor, 1e-6) << row.name;
  }
  EXPECT_NEAR(MaterialNamed(m, "glowing").emissiveFactor[0], 0.214041, 1e-6);
  ASSERT_EQ(m.lights.size(), 1u);
  EXPECT_EQ(m.lights[0].color, (std::vector<double>{LinearOf(0.5), 1.0, 0.0}));
}

// A transparent material is glass: light through it as much as its transparency, bent by
// its refraction index (1.5 where it has none), tinted by its transparency's colour; and
// for a reader without those extensions a blend that still shows the pane. Every
// material draws both sides, as the host does, and so does a mesh without a material.
TEST_F(GltfLibraryLookTest, GlassIsTransmissionAndEverySideIsDrawn) {
  const double kNone = 0;
  const struct {
    const char* name;
    HostVector colour;
    double brightness, refraction;
    double transmission, ior, alpha;
    std::vector<double> tint;
  } rows[] = {
      {"pane", {1, 1, 1}, 0.6, 1.45, 0.6, 1.45, 0.58, {1, 1, 1}},
      {"clear", {1, 1, 1}, 1.0, kNone, 1.0, 1.5, 0.3, {1, 1, 1}},
      {"green glass", {0.5, 1.0, 0.5}, 1.0, 1.52, 2.0 / 3.0, 1.52, 1 - 0.7 * 2 / 3.0, {0.0, 0.0, 0.0}},
  };
  for (const auto& row : rows) {
    HostContainer* data = HostNodeGetDataContainer(Material(row.name, Wall(row.name)));
    HostContainerSetVector(data, 2100, {0, 0, 0});
    HostContainerSetInt(data, 2003, 1);
    HostContainerSetVector(data, 2400, row.colour);
    HostContainerSetFloat(data, 2401, row.brightness);
    if (row.refraction != kNone) HostContainerSetFloat(data, 1005, row.refraction);
  }
  Wall("bare");
  const tinygltf::Model m = SaveAndRead();
  for (const auto& row : rows) {
    const tinygltf::Material& glass = MaterialNamed(m, row.name);
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(glass.extensions.count("KHR_materials_transmission") && glass.extensions.count("KHR_materials_ior"));
    EXPECT_NEAR(glass.extensions.at("KHR_materials_transmission").Get("transmissionFactor").GetNumberAsDouble(),
                row.transmission, 1e-9);
    EXPECT_NEAR(glass.extensions.at("KHR_materials_ior").Get("ior").GetNumberAsDouble(), row.ior, 1e-9);
    EXPECT_EQ(glass.alphaMode, "BLEND");
    EXPECT_NEAR(glass.pbrMetallicRoughness.baseColorFactor[3], row.alpha, 1e-9);
    // The tint: the transparency's colour at its brightest, over the black colour.
    const std::vector<double>& base = glass.pbrMetallicRoughness.baseColorFactor;
    if (row.tint[0] == 0.0) {
      EXPECT_LT(base[0], base[1]);
      EXPECT_NEAR(base[0], base[2], 1e-12);
    } else {
      EXPECT_NEAR(base[0], LinearOf(row.transmission), 1e-6);
    }
  }
  EXPECT_EQ(m.extensionsUsed, (std::vector<std::string>{"KHR_materials_ior", "KHR_materials_transmission"}));
  EXPECT_TRUE(m.extensionsRequired.empty());
  for (const auto& material : m.materials) EXPECT_TRUE(material.doubleSided) << material.name;
  const tinygltf::Node* bare = NodeNamed(m, "bare");
  ASSERT_TRUE(bare && bare->mesh >= 0);
  EXPECT_GE(m.meshes[static_cast<size_t>(bare->mesh)].primitives[0].material, 0);
}

// An image needs UVs to be drawn with: on a mesh without them the material is drawn
// without its images, with one line; where the UVs are, the image is there. A normal
// map's tangent frame points +Y up the image, as glTF's normal maps do: up the wall.
TEST_F(GltfLibraryLookTest, ImagesNeedUvsAndANormalMapsUpIsUpTheImage) {
  const std::string brick = PathOf("brick.bmp");
  std::ofstream(brick, std::ios::binary) << TinyBmp();
  HostPolygonObject* wall = Wall("Wall");
  HostMaterial* material = Material("Brick", wall);
  Image(material, 8000, brick);
  HostContainerSetInt(HostNodeGetDataContainer(material), 2013, 1);
  Image(material, 8012, brick);
  HostPolygonObject* plainWall = Wall("Plain", nullptr, 100, false);
  HostContainerSetLink(HostNodeGetDataContainer(HostObjectMakeTag(plainWall, HOST_TAG_TEXTURE, nullptr)),
                       HOST_TEXTURETAG_MATERIAL, material);
  HostTestSetConsoleEcho(false);
  HostTestClearConsole();
  const tinygltf::Model m = SaveAndRead();
  const tinygltf::Primitive& textured = m.meshes[static_cast<size_t>(NodeNamed(m, "Wall")->mesh)].primitives[0];
  const tinygltf::Primitive& plain = m.meshes[static_cast<size_t>(NodeNamed(m, "Plain")->mesh)].primitives[0];
  const tinygltf::Material& drawn = m.materials[static_cast<size_t>(textured.material)];
  const tinygltf::Material& bare = m.materials[static_cast<size_t>(plain.material)];
  EXPECT_GE(drawn.pbrMetallicRoughness.baseColorTexture.index, 0);
  EXPECT_GE(drawn.normalTexture.index, 0);
  EXPECT_EQ(bare.pbrMetallicRoughness.baseColorTexture.index, -1);
  EXPECT_EQ(bare.normalTexture.index, -1);
  EXPECT_EQ(LinesWith("\"Plain\" has no UVs").size(), 1u);

  const auto normals = Read<float>(m, textured.attributes.at("NORMAL"), 3);
  const auto tangents = Read<float>(m, textured.attributes.at("TANGENT"), 4);
  ASSERT_EQ(tangents.size(), 16u);
  for (size_t v = 0; v < 4; ++v) {
    const V3 n{normals[v * 3], normals[v * 3 + 1], normals[v * 3 + 2]};
    const V3 t{tangents[v * 4], tangents[v * 4 + 1], tangents[v * 4 + 2]};
    const V3 b = Cross(n, t);
    const double w = tangents[v * 4 + 3];
    EXPECT_NEAR(t.x, 1.0, 1e-6) << "U grows along the wall's X";
    EXPECT_NEAR(b.y * w, 1.0, 1e-6) << "the bitangent points up the wall";
  }
}

// A camera's planes come from the scene's own size and the camera's place: near closer
// than the nearest geometry it could see, far past the scene's farthest point, at a
// building of a few centimetres (the default import: a file metre is a document
// centimetre) as at one of real size.
TEST_F(GltfLibraryLookTest, CameraPlanesFollowTheScenesSize) {
  for (const double size : {1.0, 100.0}) {
    SCOPED_TRACE("size " + std::to_string(size));
    doc_.reset(HostDocumentAlloc());
    // A room 13 x 3 x 10 (units of `size` centimetres): its floor and its ceiling.
    auto* room = static_cast<HostPolygonObject*>(Add(HOST_OBJECT_POLYGON, "Room"));
    const double w = 13 * size, h = 3 * size, d = 10 * size;
    room->points = {{0, 0, 0}, {0, 0, d}, {w, 0, d}, {w, 0, 0}, {0, h, 0}, {w, h, 0}, {w, h, d}, {0, h, d}};
    room->polygons = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    HostObjectSetPosition(Add(HOST_OBJECT_CAMERA, "Inside"), {6 * size, 1.5 * size, 5 * size});
    HostObjectSetPosition(Add(HOST_OBJECT_CAMERA, "Street"), {6 * size, 1.5 * size, -30 * size});
    const tinygltf::Model m = SaveAndRead();
    const double metre = size * kCm;
    const struct {
      const char* name;
      double nearest, farthest;  // metres to the nearest geometry, to the farthest point
    } rows[] = {
        {"Inside", 1.5 * metre, std::sqrt(7 * 7 + 1.5 * 1.5 + 5 * 5) * metre},
        {"Street", 30 * metre, std::sqrt(7 * 7 + 1.5 * 1.5 + 40 * 40) * metre},
    };
    for (const auto& row : rows) {
      const tinygltf::Node* node = NodeNamed(m, row.name);
      ASSERT_TRUE(node && node->camera >= 0) << row.name;
      const tinygltf::PerspectiveCamera& planes = m.cameras[static_cast<size_t>(node->camera)].perspective;
      EXPECT_GT(planes.znear, 0.0) << row.name;
      EXPECT_LT(planes.znear, row.nearest / 2) << row.name;
      EXPECT_GT(planes.zfar, row.farthest) << row.name;
      EXPECT_LT(planes.zfar, 2 * row.farthest) << row.name;
      EXPECT_LT(planes.zfar / planes.znear, 1e6) << row.name << ": depth still resolves";
    }
  }
}

// A camera's roll (its bank) is kept, turned to a target or placed as it is.
TEST_F(GltfLibraryLookTest, ABankedCameraKeepsItsRoll) {
  const double bank = 0.4;
  HostObjectSetRotation(Add(HOST_OBJECT_CAMERA, "Placed"), {0, 0, bank});
  HostObject* aimed = Add(HOST_OBJECT_CAMERA, "Aimed");
  HostObjectSetRotation(aimed, {0, 0, bank});
  HostObject* target = Add(HOST_OBJECT_NULL, "Target");
  HostObjectSetPosition(target, {0, 0, 500});
  HostContainerSetLink(HostNodeGetDataContainer(HostObjectMakeTag(aimed, HOST_TAG_TARGET, nullptr)), 1001, target);
  const tinygltf::Model m = SaveAndRead();
  for (const char* name : {"Placed", "Aimed"}) {
    const tinygltf::Node* node = NodeNamed(m, name);
    ASSERT_TRUE(node) << name;
    const V3 side = Turn(node->rotation, {1, 0, 0}), up = Turn(node->rotation, {0, 1, 0});
    EXPECT_NEAR(side.y, std::sin(bank), 1e-9) << name << ": the X axis is tilted by the bank";
    EXPECT_NEAR(up.y, std::cos(bank), 1e-9) << name;
  }
}

// Lights in the extension's physical units: at real size a lamp of 100 % gives 100 cd and
// the sun 100,000 lux. The import's scale says how large the building is drawn: at a
// hundredth of its size (the default, a file metre a document centimetre) the same
// light on its walls takes a ten-thousandth of the candela; lux do not change.
TEST_F(GltfLibraryLookTest, LightIntensityLooksTheSameAtEveryImportScale) {
  std::map<double, std::pair<double, double>> intensities;  // import scale -> candela, lux
  for (const double scale : {1.0, 100.0, 0.0}) {            // 0: no import tag
    doc_.reset(HostDocumentAlloc());
    HostObject* root = Add(HOST_OBJECT_NULL, "house");
    if (scale > 0) {
      // The import's tag as a document loaded without the plug-in holds it.
      auto* tag = new HostTag(1027290);
      ASSERT_TRUE(tag && HostObjectInsertTag(root, tag, nullptr));
      HostContainerSetFloat(HostNodeGetDataContainer(tag), 30507, scale);
    }
    HostObject* lamp = Add(HOST_OBJECT_LIGHT, "Lamp", root);
    HostObject* sun = Add(HOST_OBJECT_LIGHT, "Sun", root);
    HostContainerSetInt(HostNodeGetDataContainer(sun), 90002, 3);
    for (HostObject* light : {lamp, sun}) HostContainerSetFloat(HostNodeGetDataContainer(light), 90001, 1.0);
    const tinygltf::Model m = SaveAndRead();
    ASSERT_EQ(m.lights.size(), 2u);
    EXPECT_EQ(m.lights[0].type, "point");
    EXPECT_EQ(m.lights[1].type, "directional");
    intensities[scale] = {m.lights[0].intensity, m.lights[1].intensity};
  }
  EXPECT_NEAR(intensities[100].first / intensities[1].first, 1e4, 1e-6);
  EXPECT_NEAR(intensities[100].second / intensities[1].second, 1.0, 1e-12);
  EXPECT_NEAR(intensities[100].first, 100.0, 1e-9);  // real size: a centimetre unit, 100 a metre
  EXPECT_NEAR(intensities[100].second, 100000.0, 1e-6);
  EXPECT_NEAR(intensities[0].first, 100.0, 1e-9);  // no tag: the document at its own size
}

// A loaded document's image paths are its file's: relative ones from the file's folder,
// never from the working folder, whatever lies there under the same name. One that is
// not where its file says gets its line: a name beside the document is not looked for in
// its "tex" as well (a document is read by one rule, wherever it is opened from).
TEST_F(GltfLibraryLookTest, ImagesComeFromTheDocumentsFolderNeverTheWorkingOne) {
  const std::array<unsigned char, 3> right = {0, 0, 255}, decoy = {0, 255, 0};  // red, green
  const struct {
    const char* name;
    const char* image;   // as the document file names it
    const char* placed;  // where the right one lies in the document's folder; empty: nowhere
    bool found;
  } rows[] = {
      {"beside the document", "brick.bmp", "brick.bmp", true},
      {"in its tex", "tex/brick.bmp", "tex/brick.bmp", true},
      {"a name beside it, the image in its tex", "brick.bmp", "tex/brick.bmp", false},
      {"nowhere", "brick.bmp", "", false},
  };
  namespace fs = std::filesystem;
  imagesFrom_.clear();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path documents = folder_ / "A", work = folder_ / "B";
    fs::remove_all(documents), fs::remove_all(work);
    fs::create_directories(documents / "tex"), fs::create_directories(work / "tex");
    for (const char* decoyAt : {"brick.bmp", "tex/brick.bmp"})
      std::ofstream(work / decoyAt, std::ios::binary) << TinyBmp(decoy);
    if (*row.placed) std::ofstream(documents / row.placed, std::ios::binary) << TinyBmp(right);
    doc_.reset(HostDocumentAlloc());
    Image(Material("Brick", Wall("Wall")), 8000, (documents / row.image).string());
    const HostPath file = HostPath::Native((documents / "doc.json").string());
    ASSERT_TRUE(HostSaveDocument(doc_.get(), file));
    HostString error;
    doc_.reset(HostLoadDocument(file, 0, nullptr, &error, nullptr));
    ASSERT_TRUE(doc_) << error.Utf8();
    HostTestSetConsoleEcho(false);
    HostTestClearConsole();
    const InWorkingFolder in(work);
    const tinygltf::Model m = SaveAndRead();
    if (!row.found) {
      EXPECT_TRUE(m.images.empty());
      EXPECT_EQ(LinesWith("Warning: GLB: the texture " + (documents / row.image).string()).size(), 1u);
      continue;
    }
    ASSERT_EQ(m.images.size(), 1u);
    ASSERT_GE(m.images[0].image.size(), 4u);
    EXPECT_EQ(m.images[0].image[0], 255) << "red: the document's image, not the working folder's";
    EXPECT_EQ(m.images[0].image[1], 0);
  }
}

// A TIFF image is decoded from the bytes read (no second open of its path) and goes in
// as PNG, its size kept.
TEST_F(GltfLibraryLookTest, ATiffImageGoesInsideAsPng) {
  const std::string icon = std::string(test_paths::SourceDir()) + "/res/files/Vexal_warning.tif";
  imagesFrom_.push_back(HostPath::Native(std::string(test_paths::SourceDir()) + "/res/files"));
  HostBitmap bitmap;
  ASSERT_TRUE(HostBitmapInitFromFile(&bitmap, HostPath::Native(icon), 0, 0));
  Image(Material("Warning", Wall("Sign")), 8000, icon);
  const tinygltf::Model m = SaveAndRead();
  ASSERT_EQ(m.images.size(), 1u);
  EXPECT_EQ(m.images[0].mimeType, "image/png");
  EXPECT_EQ(m.images[0].width, bitmap.width);
  EXPECT_EQ(m.images[0].height, bitmap.height);
}

TEST_F(GltfLibraryTest, AnEmptyDocumentIsAValidGlbWithAnEmptyScene) {
  const tinygltf::Model m = SaveAndRead();
  ASSERT_EQ(m.scenes.size(), 1u);
  EXPECT_TRUE(m.scenes[0].nodes.empty());
  EXPECT_TRUE(m.nodes.empty());
}

// The GLB writer replaces a GLB file or nothing; any other kind of file is refused as
// what it is, by the one target check.
TEST_F(GltfLibraryTest, TheGlbWriterReplacesOnlyGlbFiles) {
  const struct {
    const char* name;
    const char* content;
    const char* refusal;  // empty: replaced
  } rows[] = {
      {"earlier.glb", "glTF\x02", ""},
      {"doc.glb", "{\"format\": \"vexal-document\"", "is a document, not a GLB file"},
      {"notes.glb", "some text", "is not a GLB file"},
      {"house.glb", "VXALBIN and more", "is a scene file, not a GLB file"},
  };
  for (const auto& row : rows) {
    const std::string path = PathOf(row.name);
    std::ofstream(path, std::ios::binary) << row.content;
    const vxfloor::WriteRefusal refusal = vxfloor::WhyNotWritable(HostPath::Native(path), vxfloor::kGlbWriter);
    if (*row.refusal == '\0') {
      EXPECT_FALSE(refusal) << row.name << ": " << refusal.why;
    } else {
      EXPECT_NE(refusal.why.find(row.refusal), std::string::npos) << row.name << ": " << refusal.why;
    }
  }
  EXPECT_FALSE(vxfloor::WhyNotWritable(HostPath::Native(PathOf("new.glb")), vxfloor::kGlbWriter));
  EXPECT_TRUE(vxgltf::IsGlbPath("a/HOUSE.GlB"));
  EXPECT_FALSE(vxgltf::IsGlbPath("house.glb.json"));
}

}  // namespace
