// Cameras, lights (KHR_lights_punctual) and the turn a Target tag gives them. The host's
// cameras and lights look along their Z; with Z mirrored that is glTF's -Z, where glTF's
// cameras and lights look, so their placement needs no turn of its own.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "GltfModel.h"

namespace vxgltf {

namespace {

constexpr double kAspect = 4.0 / 3.0;  // the picture's width over its height
// Planes where the scene has no geometry to measure: metres around a person.
constexpr double kNearest = 0.05, kFarthest = 10000.0;
// Near: this part of the way to the scene's farthest point, never past this part of the
// way to its bounds (outside them) or this part of its radius (inside); far: this many
// times the way to its farthest point.
constexpr double kNearOfFarthest = 1e-3, kNearOfBounds = 0.5, kNearOfRadius = 1e-4, kFarOfFarthest = 1.5;
// A brightness of 100 % at real size, in the extension's units: a point or spot light of
// a household lamp (100 cd, about 1250 lm all round), a directional one of the sun on a
// clear day (100,000 lux: what a camera exposed for a sunny day, EV 15, takes a white
// wall in full sun to be).
constexpr double kCandela = 100.0, kLux = 100000.0;

struct Affine {
  Matrix3 linear;
  HostVector move;
  HostVector operator*(const HostVector& v) const {
    const HostVector r = linear * v;
    return {r.x + move.x, r.y + move.y, r.z + move.z};
  }
};

Affine Local(const HostObject& o) {
  Affine a;
  a.linear = HpbMatrix(o.rotation);
  for (int i = 0; i < 3; ++i) {
    a.linear.m[i][0] *= o.scale.x;
    a.linear.m[i][1] *= o.scale.y;
    a.linear.m[i][2] *= o.scale.z;
  }
  a.move = o.position;
  return a;
}

// Where the object's frame sits in the document: its parents' placements and its own.
Affine World(const HostObject* o) {
  Affine world;
  for (; o; o = dynamic_cast<const HostObject*>(o->parent)) {
    const Affine local = Local(*o);
    world = Affine{local.linear * world.linear, local * world.move};
  }
  return world;
}

// The point in the frame of `a`, undone by the inverse of its linear part.
bool Undo(const Affine& a, HostVector p, HostVector* out) {
  const auto& m = a.linear.m;
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!(std::fabs(det) > 1e-300)) return false;
  p = {p.x - a.move.x, p.y - a.move.y, p.z - a.move.z};
  Matrix3 inv;
  inv.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  inv.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  inv.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  inv.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  *out = inv * p;
  return true;
}

double Real(const HostObject& o, int32_t id, double otherwise) {
  const double v = HostContainerGetFloat(&o.data, id, otherwise);
  return std::isfinite(v) ? v : otherwise;
}

}  // namespace

bool TargetRotation(const HostObject& o, Matrix3* rotation) {
  const HostTag* tag = HostObjectGetTag(&o, HOST_TAG_TARGET, 0);
  const auto* target =
      tag ? dynamic_cast<const HostObject*>(HostContainerGetLink(&tag->data, HOST_TARGETTAG_LINK)) : nullptr;
  if (!target || target == &o) return false;
  // The target's place in the frame the object is placed in: the turn is the object's own.
  HostVector there;
  if (!Undo(World(dynamic_cast<const HostObject*>(o.parent)), World(target).move, &there)) return false;
  const HostVector d{there.x - o.position.x, there.y - o.position.y, there.z - o.position.z};
  if (d.x == 0.0 && d.y == 0.0 && d.z == 0.0) return false;
  *rotation = HpbMatrix(HpbFacing(d, o.rotation.z));
  return true;
}

int CameraOf(Build& b, const HostObject& o) {
  Camera camera;
  camera.name = NameText(o.name);
  double focal = Real(o, HOST_CAMERA_FOCUS, 36.0), aperture = Real(o, HOST_CAMERA_APERTURE, 36.0);
  if (!(focal > 0.0)) focal = 36.0;
  if (!(aperture > 0.0)) aperture = 36.0;
  // The aperture is the film's width: the height is that over the picture's aspect.
  camera.yfov = 2.0 * std::atan(aperture / kAspect / (2.0 * focal));
  camera.aspectRatio = kAspect;
  camera.znear = kNearest;  // until CameraPlanes sets them from the scene
  camera.zfar = kFarthest;
  b.model.cameras.push_back(std::move(camera));
  return static_cast<int>(b.model.cameras.size()) - 1;
}

namespace {

// A node's place in the scene: glTF's column-major 4 x 4, as translation, rotation and
// scale make it.
using Matrix4 = std::array<double, 16>;
Matrix4 LocalMatrix(const Node& n) {
  double x = 0, y = 0, z = 0, w = 1;
  if (n.rotation.size() == 4) x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
  const double sx = n.scale.size() == 3 ? n.scale[0] : 1, sy = n.scale.size() == 3 ? n.scale[1] : 1,
               sz = n.scale.size() == 3 ? n.scale[2] : 1;
  Matrix4 m{};
  m[0] = (1 - 2 * (y * y + z * z)) * sx, m[1] = 2 * (x * y + z * w) * sx, m[2] = 2 * (x * z - y * w) * sx;
  m[4] = 2 * (x * y - z * w) * sy, m[5] = (1 - 2 * (x * x + z * z)) * sy, m[6] = 2 * (y * z + x * w) * sy;
  m[8] = 2 * (x * z + y * w) * sz, m[9] = 2 * (y * z - x * w) * sz, m[10] = (1 - 2 * (x * x + y * y)) * sz;
  if (n.translation.size() == 3) m[12] = n.translation[0], m[13] = n.translation[1], m[14] = n.translation[2];
  m[15] = 1;
  return m;
}
Matrix4 Times(const Matrix4& a, const Matrix4& b) {
  Matrix4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 4; ++k) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
  return r;
}
HostVector Place(const Matrix4& m, double x, double y, double z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14]};
}

}  // namespace

std::string CameraPlanes(Build& b) {
  const Model& model = b.model;
  HostVector low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  std::vector<std::pair<int, HostVector>> cameras;  // camera, where its node is
  // The scene's nodes with their world places, walked with a stack of its own.
  std::vector<std::pair<int, Matrix4>> todo;
  for (int root : model.scene.nodes) todo.push_back({root, Matrix4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
  while (!todo.empty()) {
    const auto [index, parent] = todo.back();
    todo.pop_back();
    const Node& node = model.nodes[static_cast<size_t>(index)];
    const Matrix4 world = Times(parent, LocalMatrix(node));
    if (node.camera >= 0) cameras.push_back({node.camera, Place(world, 0, 0, 0)});
    if (node.mesh >= 0) {
      // The mesh's box, its corners placed: a box around the mesh, if not the closest.
      const Mesh& mesh = model.meshes[static_cast<size_t>(node.mesh)];
      const Accessor& position = model.accessors[static_cast<size_t>(mesh.PositionAccessor())];
      const std::vector<double>&lo = position.min, &hi = position.max;
      for (int corner = 0; corner < 8; ++corner) {
        const HostVector p =
            Place(world, corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]);
        if (!std::isfinite(static_cast<float>(p.x)) || !std::isfinite(static_cast<float>(p.y)) ||
            !std::isfinite(static_cast<float>(p.z)))
          // A compressed mesh hangs on an unnamed node of its own; the mesh bears the object's name.
          return "the object \"" + (node.name.empty() ? mesh.name : node.name) +
                 "\" would lie where no finite number reaches";
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
      }
    }
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) todo.push_back({*it, world});
  }
  const bool bounded = low.x <= high.x;
  const double radius = bounded
                            ? 0.5 * std::sqrt((high.x - low.x) * (high.x - low.x) +
                                              (high.y - low.y) * (high.y - low.y) + (high.z - low.z) * (high.z - low.z))
                            : 0.0;
  for (const auto& [index, eye] : cameras) {
    Camera& planes = b.model.cameras[static_cast<size_t>(index)];
    planes.znear = kNearest, planes.zfar = kFarthest;
    if (!bounded) continue;
    auto across = [&](double e, double lo, double hi) { return std::max(std::fabs(e - lo), std::fabs(e - hi)); };
    auto outside = [&](double e, double lo, double hi) { return e < lo ? lo - e : e > hi ? e - hi : 0.0; };
    const double fx = across(eye.x, low.x, high.x), fy = across(eye.y, low.y, high.y),
                 fz = across(eye.z, low.z, high.z);
    const double ox = outside(eye.x, low.x, high.x), oy = outside(eye.y, low.y, high.y),
                 oz = outside(eye.z, low.z, high.z);
    const double farthest = std::sqrt(fx * fx + fy * fy + fz * fz), nearest = std::sqrt(ox * ox + oy * oy + oz * oz);
    const double near =
        std::min(farthest * kNearOfFarthest, nearest > 0.0 ? nearest * kNearOfBounds : radius * kNearOfRadius);
    const double far = farthest * kFarOfFarthest;
    if (!std::isnormal(static_cast<float>(near)) || !std::isfinite(static_cast<float>(far)) || !(far > near)) continue;
    planes.znear = near, planes.zfar = far;
  }
  return {};
}

int LightOf(Build& b, const HostObject& o) {
  Light light;
  light.name = NameText(o.name);
  const HostValue* colourValue = HostContainerGetValue(&o.data, HOST_LIGHT_COLOR);
  const HostVector c = colourValue ? colourValue->GetVector() : HostVector{1.0, 1.0, 1.0};
  // A display colour, made linear.
  auto unit = [](double v) { return std::isfinite(v) ? LinearFromDisplay(v) : 1.0; };
  light.color = {unit(c.x), unit(c.y), unit(c.z)};
  const double brightness = std::max(0.0, Real(o, HOST_LIGHT_BRIGHTNESS, 1.0));
  // A lamp's light falls with the square of the distance: in a building drawn at a
  // hundredth of its size, the same light on its walls takes a ten-thousandth of the
  // candela. The sun's lux do not depend on the size.
  const double drawn = DrawnOverReal(o, b.metres);
  const double candela = kCandela * drawn * drawn;
  switch (HostContainerGetInt(&o.data, HOST_LIGHT_TYPE, HOST_LIGHT_OMNI)) {
    case HOST_LIGHT_SPOT:
    case HOST_LIGHT_SQUARESPOT:
    case HOST_LIGHT_PARALLELSPOT:
    case HOST_LIGHT_SQUAREPARALLELSPOT: {
      light.type = "spot";
      // The host's angles are the cone's whole width; the extension's are half of it.
      const double outer = std::clamp(Real(o, HOST_LIGHT_OUTERANGLE, M_PI / 6.0) / 2.0, 1e-4, M_PI / 2.0);
      const double inner =
          HostContainerGetInt(&o.data, HOST_LIGHT_USE_INNER, 0) ? Real(o, HOST_LIGHT_INNERANGLE, 0.0) / 2.0 : 0.0;
      light.outerConeAngle = outer;
      light.innerConeAngle = std::clamp(inner, 0.0, outer * 0.999);
      light.intensity = brightness * candela;
      break;
    }
    case HOST_LIGHT_INFINITE:
    case HOST_LIGHT_PARALLEL: light.type = "directional", light.intensity = brightness * kLux; break;
    default: light.type = "point", light.intensity = brightness * candela; break;
  }
  // A falloff ends the light at its outer distance.
  if (light.type != "directional" && HostContainerGetInt(&o.data, HOST_LIGHT_USE_FALLOFF, 0) &&
      HostContainerGetInt(&o.data, HOST_LIGHT_FALLOFF, 0) != 0) {
    const double range = Real(o, HOST_LIGHT_OUTERDISTANCE, 0.0) * b.metres;
    if (range > 0.0) light.range = range;
  }
  b.model.lights.push_back(std::move(light));
  b.model.extensions.Use(Extension::kLights);
  return static_cast<int>(b.model.lights.size()) - 1;
}

}  // namespace vxgltf
