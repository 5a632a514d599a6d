#include "BuildingGenerator.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TextureImages.h"

namespace scenewriter {

namespace {

constexpr double kPi = 3.14159265358979323846;

// splitmix64: the same numbers on every platform, unlike the standard distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * double(Next() >> 11) * 0x1.0p-53; }
  int Int(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }
  // Rounded to centimetres, so the texts and the geometry stay tidy.
  double Metres(double lo, double hi) { return std::round(Uniform(lo, hi) * 100.0) / 100.0; }

 private:
  uint64_t state_;
};

// ---------------------------------------------------------------------------------------
// Geometry parts. Host axes: x, y up, z depth. A part lives in a frame (origin, rotation
// about y) so that placed elements of one object name share their local geometry.

enum class Shape : uint8_t { Box, Prism, Pyramid };

// An opening cut through a box: its local min corner and extent. A cut spans the box's
// whole thickness along one axis; where it reaches a face, the face leaves its hole, and
// each of its sides that lies inside the box is a reveal facing into the opening. Cuts
// of one box never touch each other.
struct Cut {
  Vec3 at{}, size{};
};
constexpr int kMostCuts = 4;

struct Part {
  Shape shape = Shape::Box;
  bool grid = false;       // box faces are gridded by the density
  bool ownCorners = false; // box: each cell with four points of its own, none shared
  int8_t sides = 4;        // prism and pyramid
  int8_t innerFace = -1;   // the box face that takes shader2; the reveals take it too
  int8_t cutCount = 0;     // box only
  int32_t element = 0;
  int32_t shader = 0, shader2 = 0;
  Vec3 origin{};
  double angle = 0;        // radians
  Vec3 at{};               // box: local min corner; prism, pyramid: local base centre
  Vec3 size{};             // box: extent; prism, pyramid: width, height, depth
  Cut cuts[kMostCuts] = {};
};

// Box faces: which corner (0/1 per axis, times the size) and the two edge axes, ordered
// so that u × v points outwards. Order: -x, +x, -y, +y, -z, +z.
struct FaceDef {
  int8_t corner[3];
  int8_t u, v;
};
constexpr FaceDef kFaces[6] = {
    {{0, 0, 0}, 2, 1}, {{1, 0, 0}, 1, 2}, {{0, 0, 0}, 0, 2},
    {{0, 1, 0}, 2, 0}, {{0, 0, 0}, 1, 0}, {{0, 0, 1}, 0, 1},
};
constexpr int8_t kFaceMinusX = 0, kFacePlusX = 1, kFaceMinusZ = 4, kFacePlusZ = 5;
constexpr double kTouch = 1e-9;  // metres: a cut's side on a face's plane reaches it

int64_t Cells(double length, double density, bool grid) {
  if (!grid || density <= 0) return 1;
  const double c = std::ceil(length * density - 1e-9);
  return std::clamp<double>(c, 1, 1 << 20);
}

struct Tally {
  int64_t points = 0, polys = 0, ngons = 0;
  Tally& operator+=(const Tally& o) {
    points += o.points;
    polys += o.polys;
    ngons += o.ngons;
    return *this;
  }
};

// One flat rectangle of a box, a face or a reveal: its corner, its two edge axes (u × v
// points outwards) and their lengths, with the holes the cuts leave in it.
struct Face {
  Vec3 corner{};
  int8_t u = 0, v = 1;
  double lu = 0, lv = 0;
  int32_t shader = 0;
  int holes = 0;
  double holeLo[kMostCuts][2] = {}, holeHi[kMostCuts][2] = {};  // in (u, v) from the corner
};

// The box's six faces, then the reveals of its cuts.
template <class Fn>
void ForEachFace(const Part& p, Fn&& fn) {
  for (int f = 0; f < 6; ++f) {
    const FaceDef& fd = kFaces[f];
    Face face;
    face.corner = p.at;
    for (int a = 0; a < 3; ++a) face.corner[a] += fd.corner[a] * p.size[a];
    face.u = fd.u;
    face.v = fd.v;
    face.lu = p.size[fd.u];
    face.lv = p.size[fd.v];
    face.shader = f == p.innerFace ? p.shader2 : p.shader;
    const int n = 3 - fd.u - fd.v;
    for (int c = 0; c < p.cutCount; ++c) {
      const Cut& cut = p.cuts[c];
      if (face.corner[n] < cut.at[n] - kTouch || face.corner[n] > cut.at[n] + cut.size[n] + kTouch) continue;
      for (int k = 0; k < 2; ++k) {
        const int a = k ? fd.v : fd.u;
        face.holeLo[face.holes][k] = std::max(cut.at[a] - face.corner[a], 0.0);
        face.holeHi[face.holes][k] = std::min(cut.at[a] + cut.size[a] - face.corner[a], k ? face.lv : face.lu);
      }
      ++face.holes;
    }
    fn(face);
  }
  for (int c = 0; c < p.cutCount; ++c) {
    const Cut& cut = p.cuts[c];
    for (int m = 0; m < 3; ++m) {
      for (int side = 0; side < 2; ++side) {
        const double at = cut.at[m] + side * cut.size[m];
        if (at <= p.at[m] + kTouch || at >= p.at[m] + p.size[m] - kTouch) continue;  // open, or flush with a face
        // A reveal faces into the opening: the low side's outwards is +m.
        const FaceDef& fd = kFaces[2 * m + 1 - side];
        Face face;
        face.corner = cut.at;
        face.corner[m] = at;
        face.u = fd.u;
        face.v = fd.v;
        face.lu = cut.size[fd.u];
        face.lv = cut.size[fd.v];
        face.shader = p.innerFace >= 0 ? p.shader2 : p.shader;
        fn(face);
      }
    }
  }
}

// A face with holes is written as an exporter writes a wall around its openings: as the
// rectangles that are left, strips between the holes' sides, and below and above each hole
// within its strip; each rectangle gridded by the density on its own, with points of its
// own. The rectangles' corners are offsets from the face's corner.
struct Rect {
  double u0, u1, v0, v1;
};

template <class Fn>
void ForEachRect(const Face& f, Fn&& fn) {
  if (f.holes == 0) {
    fn(Rect{0, f.lu, 0, f.lv});
    return;
  }
  std::vector<double> edges = {0, f.lu};
  for (int h = 0; h < f.holes; ++h) edges.insert(edges.end(), {f.holeLo[h][0], f.holeHi[h][0]});
  std::sort(edges.begin(), edges.end());
  for (std::size_t e = 1; e < edges.size(); ++e) {
    const double u0 = edges[e - 1], u1 = edges[e];
    if (u1 - u0 <= kTouch) continue;
    // The holes across this strip, from the bottom up; holes never overlap.
    std::vector<std::pair<double, double>> across;
    for (int h = 0; h < f.holes; ++h)
      if (f.holeLo[h][0] < u1 - kTouch && f.holeHi[h][0] > u0 + kTouch)
        across.push_back({f.holeLo[h][1], f.holeHi[h][1]});
    std::sort(across.begin(), across.end());
    double v = 0;
    for (const auto& [lo, hi] : across) {
      if (lo - v > kTouch) fn(Rect{u0, u1, v, lo});
      v = std::max(v, hi);
    }
    if (f.lv - v > kTouch) fn(Rect{u0, u1, v, f.lv});
  }
}

// A cap of five or more corners written by an exporter that gives every polygon points of
// its own is a fan of triangles, each with its own three points: readers split an n-gon
// into a fan over its points, which would share them again.
bool FanCaps(const Part& p) { return p.ownCorners && p.sides >= 5; }

// Counts only the polygons unless asked for the points too (finding the density needs
// the polygons alone, many times over).
Tally CountPart(const Part& p, double density, bool points = true) {
  Tally t;
  const int64_t n = p.sides;
  switch (p.shape) {
    case Shape::Box:
      ForEachFace(p, [&](const Face& f) {
        ForEachRect(f, [&](const Rect& r) {
          const int64_t gu = Cells(r.u1 - r.u0, density, p.grid), gv = Cells(r.v1 - r.v0, density, p.grid);
          t.polys += gu * gv;
          if (points) t.points += p.ownCorners ? 4 * gu * gv : (gu + 1) * (gv + 1);
        });
      });
      break;
    case Shape::Prism:
      t = FanCaps(p) ? Tally{6 * (n - 2) + 4 * n, 2 * (n - 2) + n, 0} : Tally{6 * n, n + 2, n >= 5 ? 2 : 0};
      break;
    case Shape::Pyramid:
      t = FanCaps(p) ? Tally{3 * (n - 2) + 3 * n, (n - 2) + n, 0} : Tally{4 * n, n + 1, n >= 5 ? 1 : 0};
      break;
  }
  return t;
}

Vec3 ToWorld(const Part& p, const Vec3& l) {
  const double c = std::cos(p.angle), s = std::sin(p.angle);
  return {p.origin[0] + l[0] * c - l[2] * s, p.origin[1] + l[1], p.origin[2] + l[0] * s + l[2] * c};
}

// Walks one part. The sink says what it needs (kPoints: the points in index order;
// kPolys: each polygon with part-local indices, world corners and UVs) so each of the
// four bulk passes computes only its own share.
template <class Sink>
void EmitPart(const Part& p, double density, Sink& sink) {
  switch (p.shape) {
    case Shape::Box: {
      int32_t base = 0;
      ForEachFace(p, [&](const Face& face) {
        ForEachRect(face, [&](const Rect& r) {
          const double lu = r.u1 - r.u0, lv = r.v1 - r.v0;
          const int32_t gu = int32_t(Cells(lu, density, p.grid)), gv = int32_t(Cells(lv, density, p.grid));
          // Offsets from the face's corner: a hole's edges and the face's edges fall on
          // their exact values.
          auto at = [](double from, double to, double length, int32_t i, int32_t cells) {
            return i == cells ? to : from + length * i / cells;
          };
          auto local = [&](int32_t i, int32_t j) {
            Vec3 l = face.corner;
            l[face.u] += at(r.u0, r.u1, lu, i, gu);
            l[face.v] += at(r.v0, r.v1, lv, j, gv);
            return l;
          };
          // A cell's corners, in the winding of its polygon.
          constexpr int32_t kCornerI[4] = {0, 1, 1, 0}, kCornerJ[4] = {0, 0, 1, 1};
          if constexpr (Sink::kPoints) {
            if (p.ownCorners) {
              for (int32_t j = 0; j < gv; ++j)
                for (int32_t i = 0; i < gu; ++i)
                  for (int k = 0; k < 4; ++k) sink.Point(ToWorld(p, local(i + kCornerI[k], j + kCornerJ[k])));
            } else {
              for (int32_t j = 0; j <= gv; ++j)
                for (int32_t i = 0; i <= gu; ++i) sink.Point(ToWorld(p, local(i, j)));
            }
          }
          if constexpr (Sink::kPolys) {
            const int32_t row = gu + 1;
            for (int32_t j = 0; j < gv; ++j) {
              for (int32_t i = 0; i < gu; ++i) {
                const int32_t ci[4] = {i + kCornerI[0], i + kCornerI[1], i + kCornerI[2], i + kCornerI[3]};
                const int32_t cj[4] = {j + kCornerJ[0], j + kCornerJ[1], j + kCornerJ[2], j + kCornerJ[3]};
                int32_t idx[4];
                Vec3 world[4] = {};
                Uv uv[4] = {};
                for (int k = 0; k < 4; ++k) {
                  idx[k] = p.ownCorners ? base + 4 * (j * gu + i) + k : base + cj[k] * row + ci[k];
                  if constexpr (Sink::kWorld) world[k] = ToWorld(p, local(ci[k], cj[k]));
                  // On a wall U runs along it and V up it, as an exporter maps a wall's
                  // image; the face's own axes only choose its corners' winding.
                  const double du = at(r.u0, r.u1, lu, ci[k], gu), dv = at(r.v0, r.v1, lv, cj[k], gv);
                  uv[k] = face.u == 1 ? Uv{dv, du} : Uv{du, dv};
                }
                sink.Poly(p, face.shader, 4, idx, world, uv);
              }
            }
          }
          base += p.ownCorners ? 4 * gu * gv : (gu + 1) * (gv + 1);
        });
      });
      break;
    }
    case Shape::Prism:
    case Shape::Pyramid: {
      const int n = p.sides;
      const bool prism = p.shape == Shape::Prism;
      // The n-gon circumscribes the ellipse of the part's width and depth.
      const double grow = 1.0 / std::cos(kPi / n);
      const double rx = p.size[0] / 2 * grow, rz = p.size[2] / 2 * grow, h = p.size[1];
      Vec3 ring[8] = {}, top[8] = {};
      Uv ringUv[8] = {};
      for (int k = 0; k < n; ++k) {
        const double t = 2 * kPi * k / n + kPi / n;
        ring[k] = {p.at[0] + rx * std::cos(t), p.at[1], p.at[2] + rz * std::sin(t)};
        top[k] = ring[k];
        top[k][1] += h;
        ringUv[k] = {ring[k][0] - p.at[0], ring[k][2] - p.at[2]};
      }
      const Vec3 apex = {p.at[0], p.at[1] + h, p.at[2]};
      // The top cap runs the ring the other way round, so that it faces up.
      Vec3 topDown[8] = {};
      Uv topDownUv[8] = {};
      for (int k = 0; k < n; ++k) {
        topDown[k] = top[n - 1 - k];
        topDownUv[k] = ringUv[n - 1 - k];
      }
      // A cap's corners: the ring itself, or a fan of triangles over it (FanCaps).
      const bool fan = FanCaps(p);
      const int capPoints = fan ? 3 * (n - 2) : n;
      auto capCorner = [&](int c) { return fan ? (c % 3 == 0 ? 0 : c / 3 + c % 3) : c; };
      if constexpr (Sink::kPoints) {
        for (int c = 0; c < capPoints; ++c) sink.Point(ToWorld(p, ring[capCorner(c)]));
        if (prism) {
          // A whole top cap's points lie in the ring's order, its polygon naming them backwards.
          for (int c = 0; c < capPoints; ++c) sink.Point(ToWorld(p, fan ? topDown[capCorner(c)] : top[c]));
          for (int k = 0; k < n; ++k) {
            const int k1 = (k + 1) % n;
            for (const Vec3& l : {ring[k], top[k], top[k1], ring[k1]}) sink.Point(ToWorld(p, l));
          }
        } else {
          for (int k = 0; k < n; ++k)
            for (const Vec3& l : {ring[k], apex, ring[(k + 1) % n]}) sink.Point(ToWorld(p, l));
        }
      }
      if constexpr (Sink::kPolys) {
        int32_t idx[8] = {};
        Vec3 world[8] = {};
        Uv uv[8] = {};
        // A cap from its ring: one polygon, or the fan's triangles; `first` its first point,
        // `backwards` when a whole cap's points lie in the other order.
        auto cap = [&](const Vec3* corners, const Uv* cornerUv, int32_t first, bool backwards) {
          const int polygons = fan ? n - 2 : 1, size = fan ? 3 : n;
          for (int f = 0; f < polygons; ++f) {
            for (int k = 0; k < size; ++k) {
              const int c = f * size + k;
              idx[k] = first + (backwards && !fan ? n - 1 - c : c);
              if constexpr (Sink::kWorld) world[k] = ToWorld(p, corners[capCorner(c)]);
              uv[k] = cornerUv[capCorner(c)];
            }
            sink.Poly(p, p.shader, size, idx, world, uv);
          }
        };
        cap(ring, ringUv, 0, false);   // the bottom cap, facing down
        if (prism) {
          cap(topDown, topDownUv, capPoints, true);
          for (int k = 0; k < n; ++k) {
            const int k1 = (k + 1) % n;
            const Vec3 side[4] = {ring[k], top[k], top[k1], ring[k1]};
            const double w = std::hypot(ring[k1][0] - ring[k][0], ring[k1][2] - ring[k][2]);
            const Uv sideUv[4] = {{0, 0}, {0, h}, {w, h}, {w, 0}};
            for (int c = 0; c < 4; ++c) {
              idx[c] = 2 * capPoints + 4 * k + c;
              if constexpr (Sink::kWorld) world[c] = ToWorld(p, side[c]);
              uv[c] = sideUv[c];
            }
            sink.Poly(p, p.shader2, 4, idx, world, uv);
          }
        } else {
          for (int k = 0; k < n; ++k) {
            const Vec3 tri[3] = {ring[k], apex, ring[(k + 1) % n]};
            const Uv triUv[3] = {{0, 0}, {0.5, 1}, {1, 0}};
            for (int c = 0; c < 3; ++c) {
              idx[c] = capPoints + 3 * k + c;
              if constexpr (Sink::kWorld) world[c] = ToWorld(p, tri[c]);
              uv[c] = triUv[c];
            }
            sink.Poly(p, p.shader2, 3, idx, world, uv);
          }
        }
      }
      break;
    }
  }
}

// Newell's normal of a planar polygon, unit length.
Vec3 FaceNormal(const Vec3* v, int n) {
  Vec3 r{};
  for (int i = 0; i < n; ++i) {
    const Vec3& a = v[i];
    const Vec3& b = v[(i + 1) % n];
    r[0] += (a[1] - b[1]) * (a[2] + b[2]);
    r[1] += (a[2] - b[2]) * (a[0] + b[0]);
    r[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  if (len > 0)
    for (double& c : r) c /= len;
  return r;
}

template <class Target>
struct PointPass {
  static constexpr bool kPoints = true, kPolys = false, kWorld = false;
  Target& t;
  void Point(const Vec3& v) { t.Point(v[0], v[1], v[2]); }
  void Poly(const Part&, int32_t, int, const int32_t*, const Vec3*, const Uv*) {}
};

template <class Target>
struct UvwPass {
  static constexpr bool kPoints = false, kPolys = true, kWorld = false;
  Target& t;
  void Point(const Vec3&) {}
  void Poly(const Part&, int32_t, int n, const int32_t*, const Vec3*, const Uv* uv) { t.Uvw(uv, n); }
};

template <class Target>
struct NormalPass {
  static constexpr bool kPoints = false, kPolys = true, kWorld = true;
  Target& t;
  void Point(const Vec3&) {}
  void Poly(const Part&, int32_t, int n, const int32_t*, const Vec3* world, const Uv*) {
    const Vec3 v = FaceNormal(world, n);
    t.Normal(v[0], v[1], v[2]);
  }
};

template <class Target>
struct PolygonPass {
  static constexpr bool kPoints = false, kPolys = true, kWorld = false;
  Target& t;
  int32_t base = 0;
  void Point(const Vec3&) {}
  void Poly(const Part& p, int32_t shader, int n, const int32_t* local, const Vec3*, const Uv*) {
    int32_t idx[8] = {};
    for (int k = 0; k < n; ++k) idx[k] = base + local[k];
    t.Polygon(shader, p.element, idx, n);
  }
};

struct BoundsPass {
  static constexpr bool kPoints = true, kPolys = false;
  Vec3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  void Point(const Vec3& v) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], v[a]);
      hi[a] = std::max(hi[a], v[a]);
    }
  }
  void Poly(const Part&, int32_t, int, const int32_t*, const Vec3*, const Uv*) {}
};

// The PLY's bytes gathered into blocks for its sink (each a system call, or a copy).
class PlyOut {
 public:
  explicit PlyOut(const ByteSink& sink) : sink_(sink) { block_.reserve(kBlock); }
  void Put(const void* bytes, std::size_t n) {
    if (block_.size() + n > kBlock) Flush();
    block_.append(static_cast<const char*>(bytes), n);
  }
  bool Flush() {
    if (ok_ && !block_.empty()) ok_ = sink_(block_);
    block_.clear();
    return ok_;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t(1) << 20;
  const ByteSink& sink_;
  std::string block_;
  bool ok_ = true;
};

// The faces of a binary PLY: corner indices into the whole point list, then the face's
// normal. Written little-endian, as the header says.
struct PlyFacePass {
  static constexpr bool kPoints = false, kPolys = true, kWorld = true;
  PlyOut& out;
  int32_t base = 0;
  void Point(const Vec3&) {}
  void Poly(const Part&, int32_t, int n, const int32_t* local, const Vec3* world, const Uv*) {
    unsigned char record[1 + 8 * 4 + 3 * 4];
    record[0] = static_cast<unsigned char>(n);
    size_t at = 1;
    for (int k = 0; k < n; ++k, at += 4) {
      const int32_t index = base + local[k];
      std::memcpy(record + at, &index, 4);
    }
    const Vec3 normal = FaceNormal(world, n);
    for (double c : normal) {
      const float f = static_cast<float>(c);
      std::memcpy(record + at, &f, 4);
      at += 4;
    }
    out.Put(record, at);
  }
};

struct PlyPointPass {
  static constexpr bool kPoints = true, kPolys = false;
  PlyOut& out;
  void Point(const Vec3& v) {
    const float xyz[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    out.Put(xyz, sizeof xyz);
  }
  void Poly(const Part&, int32_t, int, const int32_t*, const Vec3*, const Uv*) {}
};

// Collects the bulk sections into a scene.
struct SceneTarget {
  Scene& s;
  void Point(double x, double y, double z) { s.points.push_back({x, y, z}); }
  void Uvw(const Uv* uv, int32_t n) { s.uvws.push_back({std::vector<Uv>(uv, uv + n), std::nullopt}); }
  void Normal(double x, double y, double z) { s.normals.push_back({x, y, z}); }
  void Polygon(int32_t shader, int32_t element, const int32_t* idx, int32_t n) {
    s.polygons.push_back({shader, element, std::vector<int32_t>(idx, idx + n), std::nullopt});
  }
};

// ---------------------------------------------------------------------------------------
// Materials.

enum ShaderId : int32_t { kBrick, kConcrete, kGlass, kOak, kPlaster, kRoofTiles, kSteel, kLinen, kShade };

// What the exporter writes for a surface: the colour of the shader record, its image, and
// the surface values of the internal definition. Transparency is what lets light through
// (glass only); specular and shininess give the highlight, whose grey level is the
// highlight colour's, and only glass and steel are shiny enough to mirror. No surface
// here glows.
struct ShaderDef {
  const char* name;
  int32_t kind;
  Vec3 colour;
  const char* texture;   // embedded texture, or null
  std::vector<uint8_t> (*image)(int32_t width);
  double transparency, specular, shininess, highlight;
};
constexpr ShaderDef kShaders[] = {
    {"Brick", 1, {0.62, 0.29, 0.21}, "brick.bmp", BrickImage, 0, 0.10, 0.05, 0.20},
    {"Concrete", 0, {0.66, 0.66, 0.64}, nullptr, nullptr, 0, 0.10, 0.05, 0.15},
    {"Glass", 2, {0.80, 0.90, 0.95}, nullptr, nullptr, 0.85, 0.90, 0.90, 1.00},
    {"Wood - Oak", 3, {0.71, 0.53, 0.33}, "oak.bmp", OakImage, 0, 0.30, 0.25, 0.20},
    {"Plaster White", 0, {0.94, 0.93, 0.90}, nullptr, nullptr, 0, 0.05, 0.03, 0.10},
    {"Roof Tiles", 1, {0.55, 0.22, 0.16}, nullptr, nullptr, 0, 0.20, 0.15, 0.20},
    {"Metal - Steel", 2, {0.56, 0.57, 0.60}, nullptr, nullptr, 0, 0.80, 0.60, 0.90},
    {"Fabric - Linen", 3, {0.78, 0.74, 0.66}, nullptr, nullptr, 0, 0.02, 0.01, 0.05},
    {"Lamp Shade", 0, {0.98, 0.96, 0.88}, nullptr, nullptr, 0, 0.20, 0.10, 0.20},
};

// Shader trees that a material block describes with shader groups of its own: the
// parameters of shader n end in "_n", a channel or shader names its shaders by number.
void AddShaderTree(ParamBlock& b, int32_t shaderIndex) {
  switch (shaderIndex) {
    case kPlaster:   // a layer shader: a base colour and a lighter one at half strength
      b.params.push_back(Param::String("C4D_CHCOL_TEXTURE", "101"));
      b.params.push_back(Param::String("C4D_SHLAYER_SHADERS_101", "102,103"));
      b.params.push_back(Param::Vector("C4D_SHCOLOR_COLOR_102", {0.90, 0.89, 0.85}));
      b.params.push_back(Param::Vector("C4D_SHCOLOR_COLOR_103", {1.0, 1.0, 1.0}));
      b.params.push_back(Param::Number("C4D_SHCOLOR_BLENDSTRE_103", 0.5));
      break;
    case kConcrete:   // a variation shader choosing between two greys
      b.params.push_back(Param::String("C4D_CHCOL_TEXTURE", "201"));
      b.params.push_back(Param::String("C4D_SHVARIATION_CV_201", "202"));
      b.params.push_back(Param::String("C4D_COLVAR_VSH_202", "203"));
      b.params.push_back(Param::String("C4D_VSH_VAS_203", "204,205"));
      b.params.push_back(Param::String("C4D_VAS_TXT_204", "206"));
      b.params.push_back(Param::Number("C4D_VAS_PRO_204", 0.7));
      b.params.push_back(Param::String("C4D_VAS_TXT_205", "207"));
      b.params.push_back(Param::Number("C4D_VAS_PRO_205", 0.3));
      b.params.push_back(Param::Vector("C4D_SHCOLOR_COLOR_206", {0.66, 0.66, 0.64}));
      b.params.push_back(Param::Vector("C4D_SHCOLOR_COLOR_207", {0.58, 0.58, 0.56}));
      break;
    case kSteel:   // a specular layer and a transparency layer
      b.params.push_back(Param::String("C4D_CHRFL_RLS", "301"));
      b.params.push_back(Param::String("C4D_RLS_REFLAYER_301", "302"));
      b.params.push_back(Param::String("C4D_RLS_REFLAYERT_301", "303"));
      b.params.push_back(Param::String("C4D_REFLAYER_TYPE_302", "SpecularBlinnLegacy"));
      b.params.push_back(Param::Number("C4D_REFLAYERT_STATE_303", 1));
      break;
    default:
      break;
  }
}

ParamBlock MaterialBlock(const ShaderDef& d, int32_t shaderIndex) {
  ParamBlock b;
  b.params.push_back(Param::Number("C4D_VER_MAIN", 1));
  b.params.push_back(Param::Number("C4D_VER_SUB", 12));
  b.params.push_back(Param::Vector("C4D_CHCOL_COLOR", d.colour));
  b.params.push_back(Param::String("C4D_CHCOL_MIXMODE", "Normal"));
  b.params.push_back(Param::Number("C4D_CHSIZE_HORSIZE", d.texture ? 1.2 : 1.0));
  b.params.push_back(Param::Number("C4D_CHSIZE_VERSIZE", d.texture ? 0.6 : 1.0));
  b.params.push_back(Param::Number("C4D_CHSIZE_ANGLE", 0));
  b.params.push_back(Param::Number("C4D_CHGRA_STATE", 0));
  // The colour's image is shader 1 of the record: the channel names it by that number and
  // the image shader's parameters carry it as their fourth name part.
  if (d.texture) {
    b.params.push_back(Param::String("C4D_CHCOL_TEXTURE", "1"));
    b.params.push_back(Param::String("C4D_SHIMAGE_FILE_1", d.texture));
  }
  switch (shaderIndex) {
    case kGlass:
      b.params.push_back(Param::Number("C4D_CHTRA_STATE", 1));
      b.params.push_back(Param::Number("C4D_CHTRA_BRIGHTNESS", d.transparency));
      b.params.push_back(Param::String("C4D_CHTRA_TRAREFPRE", "Glass"));
      b.params.push_back(Param::Number("C4D_CHTRA_REFRACTION", 1.52));
      b.params.push_back(Param::Texts("C4D_CHRFL_RLS", 2, 1, {"Default Reflection", "Glass Coat"}));
      break;
    case kSteel:
      b.params.push_back(Param::Numbers("C4D_CHRFL_LEVELS", 2, 2, {0.8, 0.2, 0.5, 0.1}));
      break;
    case kLinen:
      b.params.push_back(Param::None("C4D_CHBUMP_NONE"));
      break;
    default:
      break;
  }
  return b;
}

// The internal definition: the image with its tile, then the surface values in the order
// the exporter writes them: transparency and its falloff, emission and its colour,
// ambient, diffuse and specular, shininess and the highlight colour. Brick's image also
// gives the surface its relief; a highlight colour above 0.5 in sum turns the relief over,
// so the pale mortar lies deeper than the bricks.
InternalShader InternalFor(const ShaderDef& d, int32_t shaderIndex) {
  InternalShader s;
  if (d.texture) {
    s.hasTexture = true;
    s.textureName = d.texture;
    s.tileWidth = 1.2;
    s.tileHeight = 0.6;
    s.flags = {shaderIndex == kBrick, false, false, false};
  }
  s.hasValues = true;
  s.pair = {d.transparency, 0};
  const double ambient = 0.6, diffuse = 0.8, emission = 0;
  s.values = {emission, 0, 0, 0, ambient, diffuse, d.specular, d.shininess, d.highlight, d.highlight, d.highlight};
  return s;
}

// ---------------------------------------------------------------------------------------

enum ClassId : int32_t { kWallClass, kSlabClass, kColumnClass, kWindowClass, kDoorClass, kRoofClass, kLampClass, kObjectClass };
constexpr std::pair<int32_t, const char*> kClasses[] = {
    {1, "Wall"}, {2, "Slab"}, {3, "Column"}, {4, "Window"}, {5, "Door"}, {6, "Roof"}, {7, "Lamp"}, {44, "Object"},
};

enum LayerId : int32_t { kStructure, kExterior, kInterior, kSlabs, kOpenings, kFurniture, kLighting, kRoofLayer };
constexpr const char* kLayers[] = {
    "Structural - Bearing", "Walls - Exterior", "Walls - Interior", "Slabs",
    "Openings", "Furniture", "Lighting", "Roof",
};

std::string StoryName(int s) {
  if (s == 0) return "Ground Floor";
  const int mod100 = s % 100, mod10 = s % 10;
  const char* suffix = (mod100 >= 11 && mod100 <= 13) ? "th"
                       : mod10 == 1                   ? "st"
                       : mod10 == 2                   ? "nd"
                       : mod10 == 3                   ? "rd"
                                                      : "th";
  return std::to_string(s) + suffix + " Floor";
}

std::string ElementGuid(Random& r) {
  char buf[40];
  const uint64_t a = r.Next(), b = r.Next();
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", unsigned(a >> 32), unsigned(a >> 16) & 0xFFFF,
                unsigned(a) & 0xFFFF, unsigned(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return buf;
}

// Exporter axes (z up) from host axes.
Vec3 Exporter(const Vec3& host) { return {host[0], host[2], host[1]}; }

ParamBlock LightBlock(const char* type, const Vec3& colour, double intensity, const char* shadow) {
  ParamBlock b;
  b.params.push_back(Param::Number("C4D_VER_MAIN", 1));
  b.params.push_back(Param::Number("C4D_VER_SUB", 12));
  b.params.push_back(Param::String("C4D_GEN_TYPE", type));
  b.params.push_back(Param::Vector("C4D_GEN_COLOR", colour));
  b.params.push_back(Param::Number("C4D_GEN_INTENSITY", intensity));
  b.params.push_back(Param::String("C4D_GEN_SHADOWTYPE", shadow));
  return b;
}

// The light block's words for the record's shadow type.
const char* ShadowText(int32_t shadowType) {
  switch (shadowType) {
    case 1: return "Soft";
    case 2: return "Hard";
    case 3: return "Area";
    default: return "None";
  }
}

// A spot made a lamp, as an exporter that knows only point lights writes it: its place,
// colour, brightness, distances and falloff kept, its cone gone.
void MakeLamp(Light& l) {
  if (l.type == kLightPoint) return;
  l.type = kLightPoint;
  l.spot = {0, 0, 0, 0, l.spot[4], l.spot[5], l.spot[6]};
  l.params = LightBlock("Omni", l.colour, l.brightness, ShadowText(l.shadowType));
  l.params.params.push_back(Param::Number("C4D_DET_RADIUS", l.spot[5]));
  std::string& name = l.name.value;
  if (name.size() > 5 && name.compare(name.size() - 5, 5, " Spot") == 0) name.replace(name.size() - 4, 4, "Lamp");
}

// A lamp made a spot that shines at its target (the floor below a pendant lamp).
void MakeSpot(Light& l) {
  if (l.type == kLightSpot) return;
  l.type = kLightSpot;
  const double length =
      std::hypot(l.target[0] - l.position[0], l.target[1] - l.position[1], l.target[2] - l.position[2]);
  l.spot = {length, 30, 45, 0, l.spot[4], l.spot[5], l.spot[6]};
  l.params = LightBlock("Spot", l.colour, l.brightness, ShadowText(l.shadowType));
  l.params.params.push_back(Param::Number("C4D_DET_INNERANGLE", 30));
  l.params.params.push_back(Param::Number("C4D_DET_OUTERANGLE", 45));
  l.params.params.push_back(Param::Number("C4D_VIS_OUTERDISTANCE", l.spot[5]));
}

// The scene's lights as the habit has them.
void ApplyLightHabit(LightHabit habit, std::vector<Light>& lights) {
  if (habit == LightHabit::Sun) return;
  std::erase_if(lights, [&](const Light& l) { return habit == LightHabit::None || l.type == kLightParallel; });
  for (Light& l : lights) habit == LightHabit::Lamps ? MakeLamp(l) : MakeSpot(l);
}

// One element with its geometry, before the polygon budget decides what stays.
struct Candidate {
  Element element;
  std::vector<Part> parts;
  std::vector<Light> lights;   // lights that name this element
  bool cover = false;          // the top slab and the roof: kept before the stories' contents
};

Candidate NewCandidate(Random& r, int32_t layer, int32_t cls, int32_t story) {
  Candidate c;
  c.element.layer = layer;
  c.element.cls = cls;
  c.element.story = story;
  c.element.id = ElementGuid(r);
  return c;
}

// A candidate moved along x, with its placement and its lights: the next building of a site.
void Shift(Candidate& c, double x) {
  for (Part& p : c.parts) p.origin[0] += x;
  if (c.element.placed) c.element.position[0] += x;
  for (Light& l : c.lights) {
    l.position[0] += x;
    l.target[0] += x;
  }
}

// The site: the space between two buildings' walls (their roofs overhang by 0.3 m), and
// the length of the long site wall.
constexpr double kBuildingGap = 6.0, kSiteWallLength = 300.0;

// Openings, in metres: a door's cut in its wall, and a frame's profile and depth.
constexpr double kDoorWidth = 1.0, kDoorHeight = 2.15;
constexpr double kFrameWidth = 0.06, kFrameDepth = 0.1;
constexpr double kLeafThickness = 0.04, kGlassThickness = 0.012;

// What fills an opening cut through a wall whose thickness runs along `across` (x or z,
// the room on its far side), as an exporter writes it, each a separate element of the
// opening's class: a window's oak frame and its glass pane (the pane reaches into the
// frame's rebate), or a door's frame, open at the floor, and its oak leaf, standing open
// into the room at a right angle against the jamb, so the doorway is free to walk through.
// With `placed`, a window's frame and pane are placed elements whose geometry lies in
// the frame's own frame (its low corner), named by the window's size, so that windows of
// one size are instances of one object.
void AddOpening(Random& r, int32_t story, const Cut& cut, int across, bool door, bool placed,
                std::vector<Candidate>& out) {
  const int along = 2 - across;  // the wall's length runs along the other horizontal axis
  const int32_t cls = door ? kDoorClass : kWindowClass;
  auto box = [](int32_t shader, const Vec3& at, const Vec3& size) {
    Part p;
    p.shader = p.shader2 = shader;
    p.at = at;
    p.size = size;
    return p;
  };
  Vec3 at = cut.at, size = cut.size;
  const double depth = std::min(kFrameDepth, size[across]);
  at[across] += (size[across] - depth) / 2;
  size[across] = depth;
  // The frame's clear opening.
  Cut clear = {at, size};
  clear.at[along] += kFrameWidth;
  clear.size[along] -= 2 * kFrameWidth;
  clear.at[1] += door ? 0 : kFrameWidth;
  clear.size[1] -= door ? kFrameWidth : 2 * kFrameWidth;
  // A window of one size is one object wherever it stands.
  char windowName[48];
  std::snprintf(windowName, sizeof windowName, "Window %.0fx%.0f", cut.size[along] * 100, cut.size[1] * 100);
  auto place = [&](Candidate& c, const std::string& name) {
    if (!placed || door) return;
    Element& e = c.element;
    e.placed = true;
    e.objectName = name;
    e.position = Exporter(at);
    e.refSize = e.placedSize = Exporter(size);
    for (Part& p : c.parts) {
      p.origin = at;
      for (int a = 0; a < 3; ++a) {
        p.at[a] -= at[a];
        for (int k = 0; k < p.cutCount; ++k) p.cuts[k].at[a] -= at[a];
      }
    }
  };
  {
    Candidate c = NewCandidate(r, kOpenings, cls, story);
    Part frame = box(kOak, at, size);
    frame.cuts[frame.cutCount++] = clear;
    c.parts.push_back(frame);
    place(c, std::string(windowName) + " Frame");
    out.push_back(c);
  }
  Candidate c = NewCandidate(r, kOpenings, cls, story);
  if (door) {
    // The leaf hinges on the low jamb at the frame's room side and turns into the room.
    Part leaf = box(kOak, {0, 0.005, 0}, {clear.size[along] - 0.01, clear.size[1] - 0.01, kLeafThickness});
    leaf.origin = clear.at;
    leaf.origin[across] = at[across] + depth;
    if (across == 2) {  // the leaf's x turns to +z, its z to -x
      leaf.angle = kPi / 2;
      leaf.origin[0] += kLeafThickness;
    }
    c.parts.push_back(leaf);
  } else {
    Vec3 paneAt = clear.at, paneSize = clear.size;
    for (int a : {along, 1}) {
      paneAt[a] -= 0.01;
      paneSize[a] += 0.02;
    }
    paneAt[across] = at[across] + (depth - kGlassThickness) / 2;
    paneSize[across] = kGlassThickness;
    c.parts.push_back(box(kGlass, paneAt, paneSize));
    place(c, std::string(windowName) + " Pane");
  }
  out.push_back(c);
}

}  // namespace

struct BuildingGenerator::Plan {
  BuildingOptions options;
  Scene scene;   // every record except the four bulk sections
  std::vector<Part> parts;
  double density = 0;
  Tally tally;
  int32_t stories = 1;
  std::vector<Vec3> extraPoints;   // old-layout lights and cameras refer to these
  double siteCentre = 0;   // x of the middle of the site's buildings

  void Build();
  void AddStory(Random& r, int s, int32_t story, double width, double depth, double height,
                std::vector<Candidate>& out) const;
  void AddRoof(Random& r, int32_t story, double width, double depth, double top, std::vector<Candidate>& out) const;
  Candidate SiteWall(Random& r, double x, double z) const;
  void Choose(std::vector<Candidate>& all);
  void FitDensity();
  void AddLightsAndCameras(Random& r, double width, double depth, double height);
  template <class Target>
  void EmitBulk(Target& t) const;
};

void BuildingGenerator::Plan::Build() {
  Random r(options.seed);
  const int64_t target = std::max<int64_t>(options.polygons, 1);
  stories = options.stories > 0 ? options.stories : int32_t(std::clamp<int64_t>(1 + target / 3000, 1, 12));
  const double width = r.Metres(10, 16), depth = r.Metres(8, 12), height = r.Metres(2.8, 3.3);

  Scene& sc = scene;
  Header& h = sc.header;
  h.version = options.version;
  h.realsDouble = options.realsDouble;
  h.longTexts = options.longTexts;
  h.text1 = "VEXAL building generator";
  h.text2 = "Seed " + std::to_string(options.seed) + ", " + std::to_string(stories) + " stories";
  const char project[] = "Generated building";
  std::copy(project, project + sizeof project, h.block.begin());
  h.unitCode = 1;
  h.unitFactor = 1.0;
  h.materialHeaderValue = 1;
  sc.boxValue = 1;
  sc.materialEngineLevel = 3;

  for (int32_t i = 0; i < int32_t(std::size(kShaders)); ++i) {
    ShaderDef d = kShaders[i];
    if (!options.images) {
      d.texture = nullptr;
      d.image = nullptr;
    }
    sc.shaders.push_back({d.name, i + 1, d.kind, d.colour});
    sc.internalShaders.push_back(InternalFor(d, i));
    sc.materials.push_back(MaterialBlock(d, i));
    if (options.shaderTrees) AddShaderTree(sc.materials.back(), i);
    if (d.texture) sc.textures.push_back({d.texture, std::string("Textures/") + d.texture, d.image(options.textureImageWidth), std::nullopt});
  }
  for (const auto& [type, name] : kClasses) sc.classes.push_back({type, name});
  for (const char* name : kLayers) sc.layers.push_back({name});
  // A basement is the first story, below ground; the stories above keep their values.
  const int32_t below = options.basement ? 1 : 0;
  if (options.basement) sc.stories.push_back({-1, "Basement", -height, height});
  for (int s = 0; s < stories; ++s) sc.stories.push_back({s, StoryName(s), s * height, height});

  // The site: the first building at the origin, each next one beside it along +x.
  struct Footprint {
    double x, width, depth;
  };
  std::vector<Footprint> site = {{0, width, depth}};
  for (int32_t b = 1; b < options.buildings; ++b) {
    const double w = r.Metres(10, 16), d = r.Metres(8, 12);
    site.push_back({site.back().x + site.back().width / 2 + kBuildingGap + w / 2, w, d});
  }
  if (options.buildings > 1) siteCentre = (site.front().x + site.back().x) / 2;

  std::vector<Candidate> all;
  if (options.longMesh) {
    double deepest = 0;
    for (const Footprint& f : site) deepest = std::max(deepest, f.depth);
    all.push_back(SiteWall(r, siteCentre, -deepest / 2 - 8));
  }
  for (const Footprint& f : site) {
    const std::size_t first = all.size();
    for (int s = -below; s < stories; ++s) AddStory(r, s, s + below, f.width, f.depth, height, all);
    AddRoof(r, stories - 1 + below, f.width, f.depth, stories * height, all);
    if (f.x != 0)
      for (std::size_t i = first; i < all.size(); ++i) Shift(all[i], f.x);
  }
  for (Candidate& c : all)
    for (Part& p : c.parts) p.ownCorners = options.ownCorners;
  Choose(all);
  FitDensity();

  BoundsPass bounds;
  for (const Part& p : parts) EmitPart(p, 0, bounds);
  if (parts.empty()) bounds.lo = bounds.hi = {0, 0, 0};
  const Vec3 lo = Exporter(bounds.lo), hi = Exporter(bounds.hi);
  sc.box = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};

  AddLightsAndCameras(r, width, depth, height);
}

// The top slab and a hip roof over it.
void BuildingGenerator::Plan::AddRoof(Random& r, int32_t story, double width, double depth, double top,
                                      std::vector<Candidate>& out) const {
  Candidate slab = NewCandidate(r, kSlabs, kSlabClass, story);
  Part p;
  p.grid = true;
  p.element = 0;
  p.shader = p.shader2 = kConcrete;
  p.at = {-width / 2, top - 0.25, -depth / 2};
  p.size = {width, 0.25, depth};
  slab.parts.push_back(p);
  slab.cover = true;
  out.push_back(slab);
  Candidate roof = NewCandidate(r, kRoofLayer, kRoofClass, story);
  Part q;
  q.shape = Shape::Pyramid;
  q.sides = 4;
  q.shader = kConcrete;
  q.shader2 = kRoofTiles;
  q.at = {0, top, 0};
  q.size = {width + 0.6, r.Metres(2.2, 3.0), depth + 0.6};
  roof.parts.push_back(q);
  roof.cover = true;
  out.push_back(roof);
}

// A low concrete wall along the site's front, kSiteWallLength long and centred on x, on
// the ground floor; gridded as the building's walls are.
Candidate BuildingGenerator::Plan::SiteWall(Random& r, double x, double z) const {
  Candidate c = NewCandidate(r, kExterior, kWallClass, options.basement ? 1 : 0);
  Part p;
  p.grid = true;
  p.shader = p.shader2 = kConcrete;
  p.at = {x - kSiteWallLength / 2, 0, z};
  p.size = {kSiteWallLength, 1.2, 0.25};
  c.parts.push_back(p);
  return c;
}

// `s` is the story's level (-1 for a basement), `story` its index in the stories.
void BuildingGenerator::Plan::AddStory(Random& r, int s, int32_t story, double width, double depth, double height,
                                       std::vector<Candidate>& out) const {
  const double floor = s * height, wallHeight = height - 0.25, t = 0.3;
  auto element = [&](int32_t layer, int32_t cls) { return NewCandidate(r, layer, cls, story); };
  auto box = [](int32_t shader, const Vec3& at, const Vec3& size, bool grid = false) {
    Part p;
    p.grid = grid;
    p.shader = p.shader2 = shader;
    p.at = at;
    p.size = size;
    return p;
  };
  auto solid = [](Shape shape, int sides, int32_t capShader, int32_t sideShader, const Vec3& at, const Vec3& size) {
    Part p;
    p.shape = shape;
    p.sides = int8_t(sides);
    p.shader = capShader;
    p.shader2 = sideShader;
    p.at = at;
    p.size = size;
    return p;
  };
  // Placed elements: geometry in the element's frame; the element records the frame.
  auto placed = [&](Candidate& c, const char* objectName, const Vec3& origin, double degrees, const Vec3& refSize) {
    Element& e = c.element;
    e.placed = true;
    e.objectName = objectName;
    e.position = Exporter(origin);
    e.angle = degrees;
    e.refSize = refSize;
    e.placedSize = refSize;
    for (Part& p : c.parts) {
      p.origin = origin;
      p.angle = degrees * kPi / 180.0;
    }
  };

  // Columns first: the smallest targets still show caps of eight corners.
  for (int k = 0; k < 2; ++k) {
    Candidate c = element(kStructure, kColumnClass);
    const double x = (k ? 1 : -1) * width / 6;
    if (options.instances) {
      c.parts.push_back(solid(Shape::Prism, 8, kConcrete, kConcrete, {0, 0, 0}, {0.4, wallHeight, 0.4}));
      placed(c, "Column Round 40", {x, floor, 0}, 0, {0.4, 0.4, wallHeight});
    } else {
      c.parts.push_back(solid(Shape::Prism, 8, kConcrete, kConcrete, {x, floor, 0}, {0.4, wallHeight, 0.4}));
    }
    out.push_back(c);
  }
  // A pendant lamp: a five-sided shade on a cord, with its point light.
  const Vec3 lampAt = {r.Metres(-width / 4, width / 4), floor + wallHeight - 0.9, r.Metres(-depth / 4, depth / 4)};
  {
    Candidate c = element(kLighting, kLampClass);
    c.parts.push_back(solid(Shape::Pyramid, 5, kShade, kShade, {0, 0, 0}, {0.5, 0.3, 0.5}));
    c.parts.push_back(box(kSteel, {-0.01, 0.3, -0.01}, {0.02, 0.6, 0.02}));
    placed(c, "Pendant Lamp", lampAt, 0, {0.5, 0.5, 0.9});
    Light l;
    l.type = kLightPoint;
    l.name = "Pendant Lamp";
    l.colour = {1.0, 0.86, 0.7};
    l.position = {lampAt[0], lampAt[1] + 0.1, lampAt[2]};
    l.target = {lampAt[0], floor, lampAt[2]};
    l.shadowType = 1;
    l.brightness = 0.8;
    l.spot = {0, 0, 0, 0, 0.5, 6.0, 2};
    l.params = LightBlock("Omni", l.colour, 0.8, "Soft");
    l.params.params.push_back(Param::String("C4D_DET_FALLOFF", "InverseSquare"));
    l.params.params.push_back(Param::Number("C4D_DET_RADIUS", 6.0));
    c.lights.push_back(l);
    out.push_back(c);
  }
  {
    Candidate c = element(kSlabs, kSlabClass);
    c.parts.push_back(box(kConcrete, {-width / 2, floor - 0.25, -depth / 2}, {width, 0.25, depth}, true));
    out.push_back(c);
  }
  // The openings: windows along the front wall and, on the ground floor, the entrance door
  // among them, under the entrance light; a door in the interior wall on every story.
  // Each is cut out of its wall, with reveals, and filled as an exporter writes it.
  const int windows = r.Int(2, 3);
  const int slots = windows + (s == 0);
  // The interior wall meets the front wall midway between the openings after the middle.
  const double inner = std::round((-width / 2 + width * (slots / 2 + 1.5) / (slots + 1)) * 100) / 100 - 0.06;
  std::vector<std::pair<Cut, bool>> front;  // (the cut, a door)
  for (int k = 0; k < slots; ++k) {
    const double centre = -width / 2 + width * (k + 1) / (slots + 1);
    const bool door = s == 0 && k == slots / 2;
    const Vec3 size = door ? Vec3{kDoorWidth, kDoorHeight, t} : Vec3{1.2, 1.4, t};
    front.push_back({{{centre - size[0] / 2, floor + (door ? 0 : 0.9), -depth / 2}, size}, door});
  }
  if (s < 0) front.clear();   // below ground the front wall is whole
  const double innerLength = depth * 0.55;
  const Cut innerDoor = {{inner, floor, -depth / 2 + t + innerLength - kDoorWidth - 0.4},
                         {0.12, kDoorHeight, kDoorWidth}};
  // Exterior walls: brick outside, plaster inside (and on the reveals).
  {
    struct Wall {
      Vec3 at, size;
      int8_t inner;
    };
    const Wall walls[4] = {
        {{-width / 2, floor, -depth / 2}, {width, wallHeight, t}, kFacePlusZ},
        {{-width / 2, floor, depth / 2 - t}, {width, wallHeight, t}, kFaceMinusZ},
        {{-width / 2, floor, -depth / 2 + t}, {t, wallHeight, depth - 2 * t}, kFacePlusX},
        {{width / 2 - t, floor, -depth / 2 + t}, {t, wallHeight, depth - 2 * t}, kFaceMinusX},
    };
    for (const Wall& w : walls) {
      Candidate c = element(kExterior, kWallClass);
      Part p = box(kBrick, w.at, w.size, true);
      p.innerFace = w.inner;
      p.shader2 = kPlaster;
      if (&w == walls)
        for (const auto& [cut, door] : front) p.cuts[p.cutCount++] = cut;
      c.parts.push_back(p);
      out.push_back(c);
    }
  }
  {
    Candidate c = element(kInterior, kWallClass);
    Part p = box(kPlaster, {inner, floor, -depth / 2 + t}, {0.12, wallHeight, innerLength}, true);
    p.cuts[p.cutCount++] = innerDoor;
    c.parts.push_back(p);
    out.push_back(c);
  }
  for (const auto& [cut, door] : front) AddOpening(r, story, cut, 2, door, options.instances, out);
  AddOpening(r, story, innerDoor, 0, true, options.instances, out);
  // Furniture: a round table, chairs of one object name around it, a sofa.
  const Vec3 tableAt = {r.Metres(-width / 4, -width / 8), floor, r.Metres(-depth / 8, depth / 8)};
  {
    Candidate c = element(kFurniture, kObjectClass);
    c.parts.push_back(solid(Shape::Prism, 8, kOak, kOak, {0, 0.70, 0}, {1.2, 0.04, 1.2}));
    c.parts.push_back(solid(Shape::Prism, 6, kSteel, kSteel, {0, 0, 0}, {0.12, 0.70, 0.12}));
    placed(c, "Table Round 120", tableAt, 0, {1.2, 1.2, 0.74});
    out.push_back(c);
  }
  for (int k = 0; k < 3; ++k) {
    Candidate c = element(kFurniture, kObjectClass);
    c.parts.push_back(box(kOak, {-0.22, 0.43, -0.22}, {0.45, 0.04, 0.45}));
    c.parts.push_back(box(kOak, {-0.22, 0.47, 0.19}, {0.45, 0.45, 0.04}));
    c.parts.push_back(box(kSteel, {-0.03, 0, -0.03}, {0.06, 0.43, 0.06}));
    const double degrees = 120.0 * k;
    const double a = degrees * kPi / 180.0;
    // Each chair faces the table: its local -z points at the centre.
    const Vec3 at = {tableAt[0] + 0.85 * std::sin(a), floor, tableAt[2] - 0.85 * std::cos(a)};
    placed(c, "Chair Classic", at, degrees, {0.45, 0.45, 0.92});
    out.push_back(c);
  }
  {
    Candidate c = element(kFurniture, kObjectClass);
    c.parts.push_back(box(kLinen, {-1.0, 0, -0.45}, {2.0, 0.42, 0.9}));
    c.parts.push_back(box(kLinen, {-1.0, 0.42, 0.25}, {2.0, 0.45, 0.2}));
    c.parts.push_back(box(kLinen, {-1.0, 0.42, -0.45}, {0.18, 0.25, 0.7}));
    c.parts.push_back(box(kLinen, {0.82, 0.42, -0.45}, {0.18, 0.25, 0.7}));
    placed(c, "Sofa 3-Seat", {width / 4, floor, depth / 4}, 180, {2.0, 0.9, 0.87});
    c.element.mirrored = true;   // symmetric, so the mirrored copy looks the same
    out.push_back(c);
  }
  // A ceiling light strip: unplaced, of the lamp class, with its spot light.
  {
    Candidate c = element(kLighting, kLampClass);
    const Vec3 at = {r.Metres(0, width / 4), floor + wallHeight - 0.08, r.Metres(-depth / 4, 0)};
    c.parts.push_back(box(kSteel, at, {1.2, 0.05, 0.1}));
    Light l;
    l.type = kLightSpot;
    l.name = "Ceiling Spot";
    l.colour = {1, 1, 0.95};
    l.position = {at[0] + 0.6, at[1] - 0.01, at[2] + 0.05};
    l.target = {at[0] + 0.6, floor, at[2] + 0.05};
    l.shadowType = 2;
    l.brightness = 1.0;
    l.spot = {wallHeight, 30, 45, 0, 0.2, 5.0, 1};
    l.params = LightBlock("Spot", l.colour, 1.0, "Hard");
    l.params.params.push_back(Param::Number("C4D_DET_INNERANGLE", 30));
    l.params.params.push_back(Param::Number("C4D_DET_OUTERANGLE", 45));
    l.params.params.push_back(Param::Number("C4D_VIS_OUTERDISTANCE", 5.0));
    c.lights.push_back(l);
    out.push_back(c);
  }
}

// Keeps the elements in order while their geometry fits the target at the coarsest grid;
// an element that does not fit is skipped and smaller ones after it may still fit.
void BuildingGenerator::Plan::Choose(std::vector<Candidate>& all) {
  const int64_t target = std::max<int64_t>(options.polygons, 1);
  auto polys = [](const Candidate& c) {
    int64_t n = 0;
    for (const Part& p : c.parts) n += CountPart(p, 0, false).polys;
    return n;
  };
  // A small building keeps its roof: the cover's share is set aside first, where it is
  // small beside the target, and the stories' contents fill the rest in order.
  int64_t cover = 0;
  for (const Candidate& c : all) cover += c.cover ? polys(c) : 0;
  if (cover > target / 10) cover = 0;
  int64_t used = 0;
  bool first = true;
  for (Candidate& c : all) {
    const int64_t n = polys(c);
    if (used + n > target - (c.cover ? 0 : cover) && !first) continue;
    if (c.cover) cover -= n;
    first = false;
    used += n;
    const int32_t index = int32_t(scene.elements.size());
    for (Part& p : c.parts) {
      p.element = index;
      parts.push_back(p);
    }
    for (Light& l : c.lights) {
      l.element = index;
      scene.lights.push_back(l);
    }
    scene.elements.push_back(std::move(c.element));
  }
}

// The finest grid whose polygon count stays within the target.
void BuildingGenerator::Plan::FitDensity() {
  const int64_t target = std::max<int64_t>(options.polygons, 1);
  auto total = [&](double d, bool points = false) {
    Tally t;
    for (const Part& p : parts) t += CountPart(p, d, points);
    return t;
  };
  double lo = 0, hi = 1;
  while (total(hi).polys <= target && hi < 1e6) hi *= 2;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (total(mid).polys <= target ? lo : hi) = mid;
  }
  density = lo;
  tally = total(density, true);
}

void BuildingGenerator::Plan::AddLightsAndCameras(Random& r, double width, double depth, double height) {
  Scene& sc = scene;
  const double top = stories * height;
  {
    Light sun;
    sun.type = kLightParallel;
    sun.name = "Sun";
    sun.colour = {1.0, 0.97, 0.9};
    sun.position = {-2 * width, top + 20, -2 * depth};
    sun.target = {0, 0, 0};
    sun.shadowType = 3;
    sun.brightness = 1.1;
    sun.params = LightBlock("Infinite", sun.colour, 1.1, "Area");
    sc.lights.push_back(sun);
  }
  {
    Light spot;
    spot.type = kLightSpot;
    spot.name = "Entrance Spot";
    spot.colour = {1.0, 0.9, 0.75};
    spot.position = {0, 2.6, -depth / 2 - 0.5};
    spot.target = {0, 0, -depth / 2 - 2.0};
    spot.shadowType = 1;
    spot.brightness = 0.6;
    spot.spot = {3.0, 25, 40, 0, 0.1, 8.0, 1};
    spot.params = LightBlock("Spot", spot.colour, 0.6, "Soft");
    spot.params.params.push_back(Param::Number("C4D_DET_OUTERANGLE", 40));
    sc.lights.push_back(spot);
  }
  ApplyLightHabit(options.lights, sc.lights);
  // Lights of one name are numbered 1, 2, … in file order.
  for (std::size_t i = 0; i < sc.lights.size(); ++i) {
    int32_t n = 1;
    for (std::size_t j = 0; j < i; ++j) n += sc.lights[j].name.value == sc.lights[i].name.value;
    sc.lights[i].nameNumber = n;
  }

  sc.cameraSets = {{"Exterior"}, {"Interior"}};
  // The exterior views look at the middle of the site (0 for one building).
  const Vec3 centre = {siteCentre, top / 2, 0};
  auto camera = [&](const char* name, const Vec3& at, const Vec3& target, double fov, int32_t set) {
    Camera c;
    c.name = name;
    c.nameNumber = 1;
    c.text = set == 0 ? "Exterior view" : "Interior view";
    c.position = at;
    c.target = target;
    c.fov = fov;
    c.roll = 0;
    c.cameraSet = set;
    sc.cameras.push_back(c);
  };
  Vec3 street = {r.Metres(-width, width), 1.7, -depth * 2.5}, aerial = {width * 1.5, top + 15, -depth * 1.5};
  if (options.buildings > 1) {   // a random -0 stays -0 for one building
    street[0] += siteCentre;
    aerial[0] += siteCentre;
  }
  camera("Street View", street, centre, 50, 0);
  camera("Aerial View", aerial, centre, 40, 0);
  camera("Living Room", {width / 2 - 0.8, 1.6, -depth / 2 + 0.8}, {-width / 4, 1.0, depth / 4}, 65, 1);

  // Before 2.20 lights and cameras name points instead: append them after the geometry.
  if (!HasLongTrailer(options.version)) {
    int32_t next = int32_t(tally.points);
    auto point = [&](const Vec3& v) {
      extraPoints.push_back(v);
      return next++;
    };
    for (Light& l : sc.lights) {
      l.positionPoint = point(l.position);
      l.colourPoint = point(l.colour);
      l.targetPoint = point(l.target);
    }
    for (Camera& c : sc.cameras) {
      c.positionPoint = point(c.position);
      c.targetPoint = point(c.target);
    }
  }
}

template <class Target>
void BuildingGenerator::Plan::EmitBulk(Target& t) const {
  PointPass<Target> points{t};
  for (const Part& p : parts) EmitPart(p, density, points);
  for (const Vec3& v : extraPoints) t.Point(v[0], v[1], v[2]);
  UvwPass<Target> uvws{t};
  for (const Part& p : parts) EmitPart(p, density, uvws);
  NormalPass<Target> normals{t};
  for (const Part& p : parts) EmitPart(p, density, normals);
  PolygonPass<Target> polygons{t};
  for (const Part& p : parts) {
    EmitPart(p, density, polygons);
    polygons.base += int32_t(CountPart(p, density).points);
  }
}

// ---------------------------------------------------------------------------------------

// The habits of other exporters, said only where they are not this generator's own, so
// that a building of the default habits keeps the identity it had before they came.
static std::string HabitsIdentity(const BuildingOptions& options) {
  constexpr const char* kLightWords[] = {"sun", "lamps", "spots", "none"};
  std::string text;
  if (options.lights != LightHabit::Sun) text += std::string(", lights ") + kLightWords[int(options.lights)];
  if (options.ownCorners) text += ", own corners";
  if (!options.images) text += ", no images";
  if (options.basement) text += ", basement";
  if (options.longMesh) text += ", long mesh";
  if (options.instances) text += ", instances";
  if (options.buildings != 1) text += ", buildings " + std::to_string(options.buildings);
  return text;
}

bool LightHabitFromText(std::string_view text, LightHabit* habit) {
  constexpr std::pair<std::string_view, LightHabit> kHabits[] = {
      {"sun", LightHabit::Sun}, {"lamps", LightHabit::Lamps}, {"spots", LightHabit::Spots}, {"none", LightHabit::None}};
  for (const auto& [name, value] : kHabits)
    if (text == name) {
      *habit = value;
      return true;
    }
  return false;
}

std::string BuildingIdentity(const BuildingOptions& options) {
  return "revision " + std::to_string(kBuildingRevision) + ", version " + std::to_string(options.version) +
         (options.realsDouble ? ", doubles" : ", floats") + (options.longTexts ? ", long texts" : ", short texts") +
         ", polygons " + std::to_string(options.polygons) + ", stories " + std::to_string(options.stories) + ", seed " +
         std::to_string(options.seed) + (options.shaderTrees ? ", shader trees" : "") + ", images " +
         std::to_string(options.textureImageWidth) + HabitsIdentity(options);
}

BuildingGenerator::BuildingGenerator(const BuildingOptions& options) : plan_(std::make_unique<Plan>()) {
  plan_->options = options;
  plan_->Build();
}

BuildingGenerator::~BuildingGenerator() = default;

int32_t BuildingGenerator::stories() const { return plan_->stories; }
int64_t BuildingGenerator::pointCount() const { return plan_->tally.points; }
int64_t BuildingGenerator::polygonCount() const { return plan_->tally.polys; }
int64_t BuildingGenerator::ngonCount() const { return plan_->tally.ngons; }

bool BuildingGenerator::Write(Writer& w) const {
  const Scene& sc = plan_->scene;
  if (plan_->tally.points + int64_t(plan_->extraPoints.size()) > INT32_MAX) return false;
  BeginScene(sc, w);
  plan_->EmitBulk(w);
  return EndScene(sc, w);
}

bool BuildingGenerator::WriteFile(const std::string& path, std::string* error) const {
  Writer w;
  const bool ok = w.Open(path) && Write(w);
  if (!ok && error) *error = w.ok() ? "too many points for int32 indices" : w.error();
  return ok;
}

bool BuildingGenerator::WritePly(const std::string& path, std::string* error) const {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!out) {
    if (error) *error = "cannot be created: " + WhyNotCreated(errno);
    return false;
  }
  const bool streamed = StreamPly(
      [&](std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size(); },
      error);
  const bool written = !std::ferror(out.get());
  if (std::fclose(out.release()) != 0 || !written) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return streamed;
}

bool BuildingGenerator::StreamPly(const ByteSink& sink, std::string* error) const {
  static_assert(std::endian::native == std::endian::little, "the PLY is written in the machine's byte order");
  const int64_t points = plan_->tally.points + int64_t(plan_->extraPoints.size());
  if (points > INT32_MAX) {
    if (error) *error = "too many points for int32 indices";
    return false;
  }
  char header[512];
  const int headerBytes = std::snprintf(header, sizeof header,
                                        "ply\nformat binary_little_endian 1.0\ncomment VEXAL generated building\n"
                                        "element vertex %lld\nproperty float x\nproperty float y\nproperty float z\n"
                                        "element face %lld\nproperty list uchar int vertex_indices\n"
                                        "property float nx\nproperty float ny\nproperty float nz\nend_header\n",
                                        static_cast<long long>(points), static_cast<long long>(plan_->tally.polys));
  PlyOut out(sink);
  out.Put(header, static_cast<std::size_t>(headerBytes));
  PlyPointPass vertices{out};
  for (const Part& p : plan_->parts) EmitPart(p, plan_->density, vertices);
  for (const Vec3& v : plan_->extraPoints) vertices.Point(v);
  PlyFacePass faces{out};
  for (const Part& p : plan_->parts) {
    EmitPart(p, plan_->density, faces);
    faces.base += int32_t(CountPart(p, plan_->density).points);
  }
  if (out.Flush()) return true;
  if (error) *error = "write failed";
  return false;
}

Scene BuildingGenerator::Describe() const {
  Scene s = plan_->scene;
  SceneTarget target{s};
  plan_->EmitBulk(target);
  return s;
}

}  // namespace scenewriter
