// Cameras, lights (KHR_lights_punctual) and the turn a Target tag gives them. The host's
// cameras and lights look along their Z; with Z mirrored that is glTF's -Z, where glTF's
// cameras and lights look, so their placement needs no turn of its own.
#include <algorithm>
#include <cmath>

#include "HostGltfInternal.h"

namespace hostgltf {

namespace {

// Camera data entries.
constexpr int32_t kFocalLength = 500;  // mm
constexpr int32_t kAperture = 1006;    // the film's width, mm
constexpr double kAspect = 4.0 / 3.0;  // the picture's width over its height
constexpr double kNearest = 0.05;      // m
constexpr double kFarthest = 10000.0;  // m: a town around the building (tinygltf always writes one)
// Light data entries, as the light tables name them.
constexpr int32_t kLightColour = 90000, kLightBrightness = 90001, kLightType = 90002;
constexpr int32_t kInnerAngle = 90010, kOuterAngle = 90011, kUseInner = 90018;
constexpr int32_t kUseFalloff = 70001, kFalloff = 70004, kOuterDistance = 70027;
enum : int32_t {
  kOmni = 0,
  kSpot = 1,
  kSquareSpot = 2,
  kInfinite = 3,
  kParallel = 4,
  kParallelSpot = 5,
  kSquareParallelSpot = 6
};
// A brightness of 100 % as the extension's units: a point or spot light of about a
// 1000 lm lamp (candela), a directional one of daylight through a window (lux).
constexpr double kCandela = 80.0, kLux = 3.0;
constexpr int32_t kTargetLink = 1001;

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
  const auto* target = tag ? dynamic_cast<const HostObject*>(HostContainerGetLink(&tag->data, kTargetLink)) : nullptr;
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
  tinygltf::Camera camera;
  camera.type = "perspective";
  camera.name = NameText(o.name);
  double focal = Real(o, kFocalLength, 36.0), aperture = Real(o, kAperture, 36.0);
  if (!(focal > 0.0)) focal = 36.0;
  if (!(aperture > 0.0)) aperture = 36.0;
  // The aperture is the film's width: the height is that over the picture's aspect.
  camera.perspective.yfov = 2.0 * std::atan(aperture / kAspect / (2.0 * focal));
  camera.perspective.aspectRatio = kAspect;
  camera.perspective.znear = kNearest;
  camera.perspective.zfar = kFarthest;
  b.model.cameras.push_back(std::move(camera));
  return static_cast<int>(b.model.cameras.size()) - 1;
}

int LightOf(Build& b, const HostObject& o) {
  tinygltf::Light light;
  light.name = NameText(o.name);
  const HostValue* colourValue = HostContainerGetValue(&o.data, kLightColour);
  const HostVector c = colourValue ? colourValue->GetVector() : HostVector{1.0, 1.0, 1.0};
  auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0; };
  light.color = {unit(c.x), unit(c.y), unit(c.z)};
  const double brightness = std::max(0.0, Real(o, kLightBrightness, 1.0));
  switch (HostContainerGetInt(&o.data, kLightType, kOmni)) {
    case kSpot:
    case kSquareSpot:
    case kParallelSpot:
    case kSquareParallelSpot: {
      light.type = "spot";
      // The host's angles are the cone's whole width; the extension's are half of it.
      const double outer = std::clamp(Real(o, kOuterAngle, M_PI / 6.0) / 2.0, 1e-4, M_PI / 2.0);
      const double inner = HostContainerGetInt(&o.data, kUseInner, 0) ? Real(o, kInnerAngle, 0.0) / 2.0 : 0.0;
      light.spot.outerConeAngle = outer;
      light.spot.innerConeAngle = std::clamp(inner, 0.0, outer * 0.999);
      light.intensity = brightness * kCandela;
      break;
    }
    case kInfinite:
    case kParallel: light.type = "directional", light.intensity = brightness * kLux; break;
    default: light.type = "point", light.intensity = brightness * kCandela; break;
  }
  // A falloff ends the light at its outer distance.
  if (light.type != "directional" && HostContainerGetInt(&o.data, kUseFalloff, 0) &&
      HostContainerGetInt(&o.data, kFalloff, 0) != 0) {
    const double range = Real(o, kOuterDistance, 0.0) * b.metres;
    if (range > 0.0) light.range = range;
  }
  b.model.lights.push_back(std::move(light));
  return static_cast<int>(b.model.lights.size()) - 1;
}

}  // namespace hostgltf
