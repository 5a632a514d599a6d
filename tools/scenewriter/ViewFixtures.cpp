#include "ViewFixtures.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace scenewriter {

namespace {

// An image of four quadrants, each of one colour, so that a picture shows which way up
// and which way round it is drawn: top-left red, top-right green, bottom-left white,
// bottom-right blue.
constexpr int32_t kQuadrantSide = 64;
using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kTopLeft{255, 0, 0}, kTopRight{0, 255, 0}, kBottomLeft{255, 255, 255}, kBottomRight{0, 0, 255};

// Appends `value` little-endian in `bytes` bytes.
void PutLittle(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(uint8_t(value >> (8 * k)));
}

// A 24-bit BMP of the quadrants (rows bottom-up, as the format keeps them).
std::vector<uint8_t> QuadrantBitmap() {
  const uint32_t rowBytes = (kQuadrantSide * 3 + 3) / 4 * 4;
  const uint32_t pixelBytes = rowBytes * kQuadrantSide;
  const uint32_t side = kQuadrantSide;
  std::vector<uint8_t> out = {'B', 'M'};
  // File header, then the 40-byte information header: size, planes, bits, no compression.
  const std::pair<uint32_t, int> header[] = {{54 + pixelBytes, 4}, {0, 4}, {54, 4},   {40, 4}, {side, 4},
                                             {side, 4},           {1, 2}, {24, 2},   {0, 4},  {pixelBytes, 4},
                                             {2835, 4},           {2835, 4}, {0, 4}, {0, 4}};
  for (const auto& [value, bytes] : header) PutLittle(out, value, bytes);
  const int32_t half = kQuadrantSide / 2;
  for (int32_t row = 0; row < kQuadrantSide; ++row) {
    const bool top = row >= half;
    for (int32_t x = 0; x < kQuadrantSide; ++x) {
      const bool left = x < half;
      const Rgb& c = top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight);
      out.insert(out.end(), {c[2], c[1], c[0]});
    }
    out.resize(out.size() + rowBytes - kQuadrantSide * 3, 0);
  }
  return out;
}

enum Shaders : int32_t { kPicture, kTeal, kGlass };

// A flat quad facing the exporter's -z (the camera "Front"): corners from the bottom
// left, turning as the host's outward faces turn, each with its UV as the exporter writes
// it, a length on the surface from the bottom left: V grows up the wall, so the image
// stands upright on it.
void AddQuad(Scene& s, int32_t shader, int32_t element, double left, double right, double bottom, double top,
             double z, int32_t layer = 0) {
  const int32_t first = int32_t(s.points.size());
  s.points.push_back({left, bottom, z});
  s.points.push_back({left, top, z});
  s.points.push_back({right, top, z});
  s.points.push_back({right, bottom, z});
  const double w = right - left, h = top - bottom;
  s.uvws.push_back({{{0, 0}, {0, h}, {w, h}, {w, 0}}, std::nullopt});
  s.normals.push_back({0, 0, -1});
  s.polygons.push_back({shader, element, {first, first + 1, first + 2, first + 3}, std::nullopt});
  Element e;
  e.id = "00000000-0000-0000-0000-00000000000" + std::to_string(element);
  e.layer = layer;
  s.elements.push_back(e);
}

// A sun behind the camera, lighting the walls head-on.
Light FrontSun() {
  Light sun;
  sun.type = kLightParallel;
  sun.name = "Sun";
  sun.nameNumber = 1;
  sun.colour = {1, 1, 1};
  sun.position = {0, 1.5, -20};
  sun.target = {0, 1.5, 0};
  return sun;
}

// A camera six metres before the walls, looking at them level, rolled by `roll` degrees.
Camera FrontCamera(const char* name, double roll) {
  Camera c;
  c.name = name;
  c.nameNumber = 1;
  c.text = "";
  c.position = {0, 1.5, -6};
  c.target = {0, 1.5, 0};
  c.fov = 60;
  c.roll = roll;
  c.cameraSet = 0;
  return c;
}

// "walls": two walls side by side facing the camera "Front" across six metres, lit
// head-on by a sun behind it: on the left the quadrant image over the wall's whole face
// (one tile), on the right a flat wall of the colour (0, 0.55, 0.75), with a glass pane
// (colour 0.9 grey, transparency 0.8) half a metre in front of part of it. The camera
// "Banked" stands where "Front" does, rolled 30 degrees. In internal-definition mode: the
// materials are the shader records' colours, the image embedded in the file.
Scene Walls() {
  Scene s;
  s.header.version = kVersion250;
  s.header.text1 = "VEXAL view fixture";
  s.header.text2 = "walls";
  s.header.materialHeaderValue = 1;
  s.boxValue = 1;
  s.materialEngineLevel = 2;
  s.shaders = {{"Picture", 1, 0, {1, 1, 1}}, {"Teal", 2, 0, {0, 0.55, 0.75}}, {"Glass", 3, 2, {0.9, 0.9, 0.9}}};
  InternalShader picture;
  picture.hasTexture = true;
  picture.textureName = "quadrants.bmp";
  picture.tileWidth = 2.0;
  picture.tileHeight = 2.0;
  InternalShader glass;
  glass.hasValues = true;
  glass.pair = {0.8, 0};
  s.internalShaders = {picture, InternalShader{}, glass};
  s.textures.push_back({"quadrants.bmp", "Textures/quadrants.bmp", QuadrantBitmap(), std::nullopt});
  s.classes = {{1, "Wall"}};
  s.stories = {{0, "Ground Floor", 0, 3}};
  s.layers = {{"Walls"}};
  AddQuad(s, kPicture, 0, -2.2, -0.2, 0.5, 2.5, 0);
  AddQuad(s, kTeal, 1, 0.2, 2.2, 0.5, 2.5, 0);
  AddQuad(s, kGlass, 2, 1.2, 2.0, 1.0, 2.0, -0.5);
  // The box in the exporter's axes (z up).
  s.box = {-2.2, -0.5, 0.5, 2.2, 0, 2.5};

  s.lights.push_back(FrontSun());

  s.cameraSets = {{"Views"}};
  for (const auto& [name, roll] : {std::pair{"Front", 0.0}, std::pair{"Banked", 30.0}})
    s.cameras.push_back(FrontCamera(name, roll));
  return s;
}

// "live" and "live-changed": one export of a room and the next. Two walls on the layer
// "Walls" (brick on the left, teal at the back) and an oak table on "Furniture"; in the
// next export the brick wall stands a metre further right, the table is gone and a steel
// cabinet stands on "Furniture", so that an update has one object moved, one removed and
// one added, each an object of its own (the import makes one a layer and material).
Scene Room(bool changed) {
  Scene s;
  s.header.version = kVersion250;
  s.header.text1 = "VEXAL view fixture";
  s.header.text2 = changed ? "live-changed" : "live";
  s.header.materialHeaderValue = 1;
  s.boxValue = 1;
  s.materialEngineLevel = 2;
  enum : int32_t { kBrick, kBack, kOak, kSteel };
  s.shaders = {{"Brick", 1, 0, {0.6, 0.25, 0.15}},
               {"Teal", 2, 0, {0, 0.55, 0.75}},
               {"Oak", 3, 0, {0.75, 0.55, 0.3}},
               {"Steel", 4, 0, {0.5, 0.5, 0.55}}};
  s.internalShaders = {InternalShader{}, InternalShader{}, InternalShader{}, InternalShader{}};
  s.classes = {{1, "Wall"}};
  s.stories = {{0, "Ground Floor", 0, 3}};
  s.layers = {{"Walls"}, {"Furniture"}};
  const double shift = changed ? 1.0 : 0.0;
  AddQuad(s, kBrick, 0, -2.6 + shift, -1.0 + shift, 0.0, 2.5, -1.0, 0);
  AddQuad(s, kBack, 1, -0.5, 2.5, 0.0, 2.5, 0.5, 0);
  if (changed)
    AddQuad(s, kSteel, 2, 1.2, 2.0, 0.0, 1.8, -0.5, 1);
  else
    AddQuad(s, kOak, 2, -0.4, 0.8, 0.0, 0.75, -1.5, 1);
  s.box = {-2.6 + shift, -0.5, 0.0, 2.5, 1.5, 2.5};
  s.lights.push_back(FrontSun());
  s.cameraSets = {{"Views"}};
  s.cameras.push_back(FrontCamera("Front", 0));
  return s;
}

struct Fixture {
  std::string_view name;
  Scene (*make)();
};
constexpr Fixture kFixtures[] = {
    {"walls", &Walls}, {"live", [] { return Room(false); }}, {"live-changed", [] { return Room(true); }}};

}  // namespace

std::optional<Scene> ViewFixture(std::string_view name) {
  for (const Fixture& f : kFixtures)
    if (f.name == name) return f.make();
  return std::nullopt;
}

std::vector<std::string_view> ViewFixtureNames() {
  std::vector<std::string_view> names;
  for (const Fixture& f : kFixtures) names.push_back(f.name);
  return names;
}

}  // namespace scenewriter
