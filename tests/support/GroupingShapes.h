// Well-formed scenes whose grouping work could grow faster than the file if the
// levels walked every combination of records instead of those that occur: each of
// n elements alone in its records, one triangle each. The scaling test and the
// hierarchy benchmark build them at several sizes.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "SceneWriter.h"

namespace groupingshapes {

enum class Shape {
  LayersByMaterials,    // n layers and n materials, one story and class
  EveryRecordAlone,     // n stories, classes, layers and materials
  StoriesByClasses,     // n stories and n classes, one layer and material
};

inline const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::LayersByMaterials: return "LayersByMaterials";
    case Shape::EveryRecordAlone: return "EveryRecordAlone";
    case Shape::StoriesByClasses: return "StoriesByClasses";
  }
  return "?";
}

// Element i is on story, class, layer and material i where the shape has n of them,
// else on the one record of that kind. Three points serve every triangle.
inline scenewriter::Scene MakeShape(Shape shape, int32_t n) {
  const bool manyStories = shape != Shape::LayersByMaterials;
  const bool manyClasses = shape != Shape::LayersByMaterials;
  const bool manyLayers = shape != Shape::StoriesByClasses;
  const bool manyMaterials = shape != Shape::StoriesByClasses;
  scenewriter::Scene s;
  s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int32_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    if (i == 0 || manyStories) s.stories.push_back({0, "S" + k});
    if (i == 0 || manyClasses) s.classes.push_back({0, "C" + k});
    if (i == 0 || manyLayers) s.layers.push_back({"L" + k});
    if (i == 0 || manyMaterials) s.shaders.push_back({"M" + k});
    scenewriter::Element e;
    e.id = "E" + k;
    e.story = manyStories ? i : 0;
    e.cls = manyClasses ? i : 0;
    e.layer = manyLayers ? i : 0;
    s.elements.push_back(e);
    scenewriter::Polygon p;
    p.shader = manyMaterials ? i : 0;
    p.element = i;
    p.points = {0, 1, 2};
    s.polygons.push_back(p);
  }
  return s;
}

// Normals crafted to lie on the phong angle's border in bulk at one point (point 0,
// the origin): n thin triangles whose normals lie within rounding of `a`, and n more
// whose normals make the angle with `a` to within rounding, so that whether each such
// pair counts is a matter of the last bits. On the border they lie either round one
// normal `b` (a cluster: the same normal but for the last bits) or all round the cone
// of `a` (a ring). `a` lies off the axes, so that no box of normals lines up with the
// border. `borderCos` is the cosine the phong command compares with. `spread` is the
// angle between a triangle's far corners: thin triangles (1e-3) turn the rounding of
// their corners into normals a thousand times further apart than rounding, wide ones
// (2) keep them within it.
enum class Border { Cluster, Ring };

struct Triangles {
  std::vector<scenewriter::Vec3> points;
  std::vector<std::array<int32_t, 3>> triangles;
};

inline Triangles NormalsOnTheBorder(int32_t n, Border shape, double borderCos, double spread = 1e-3) {
  using V = scenewriter::Vec3;
  auto scaled = [](const V& v, double s) { return V{v[0] * s, v[1] * s, v[2] * s}; };
  auto plus = [](const V& a, const V& b) { return V{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; };
  auto cross = [](const V& a, const V& b) {
    return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  auto unit = [&](const V& v) { return scaled(v, 1 / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])); };
  Triangles t;
  t.points = {{0, 0, 0}};
  // A thin triangle at the origin facing `normal`, its far corners at `turn` round
  // it, so that no two triangles share an edge.
  auto facing = [&](const V& normal, double turn) {
    const V u = unit(cross(normal, {0.3, -0.8, 0.5}));
    const V w = cross(normal, u);
    auto at = [&](double r) { return plus(scaled(u, std::cos(r)), scaled(w, std::sin(r))); };
    const auto first = static_cast<int32_t>(t.points.size());
    t.points.push_back(at(turn));
    t.points.push_back(at(turn + spread));
    t.triangles.push_back({0, first, first + 1});
  };
  const V a = unit({1, 2, 3});
  const V e1 = unit(cross(a, {0, 0, 1})), e2 = cross(a, e1);
  const double sine = std::sqrt(1 - borderCos * borderCos);
  for (int32_t i = 0; i < n; ++i) facing(a, 2 * M_PI * i / n);
  for (int32_t i = 0; i < n; ++i) {
    const double turn = shape == Border::Ring ? 2 * M_PI * i / n : 0.0;
    const V round = plus(scaled(e1, std::cos(turn)), scaled(e2, std::sin(turn)));
    facing(plus(scaled(a, borderCos), scaled(round, sine)), 2 * M_PI * i / n);
  }
  return t;
}

}  // namespace groupingshapes
