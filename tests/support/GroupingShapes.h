// Well-formed scenes whose grouping work could grow faster than the file if the
// levels walked every combination of records instead of those that occur: each of
// n elements alone in its records, one triangle each. The scaling test and the
// hierarchy benchmark build them at several sizes.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace groupingshapes
