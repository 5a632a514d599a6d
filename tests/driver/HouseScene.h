// A small house for the driver's tests and the end-to-end runs: a concrete wall of two
// quads, two wooden chairs placed under one object name (one object group), a point
// light without element and a camera, every polygon with its UVW entry and normal.
#pragma once

#include <cstdint>

#include "SceneWriter.h"

namespace house {

namespace sw = scenewriter;

// A quad of its own at x0 for every polygon, so objects can be told apart by points.
inline void AddQuad(sw::Scene& s, int32_t shader, int32_t element, double x0) {
  const auto first = static_cast<int32_t>(s.points.size());
  s.points.insert(s.points.end(), {{x0, 0, 0}, {x0 + 1, 0, 0}, {x0 + 1, 1, 0}, {x0, 1, 0}});
  s.polygons.push_back({shader, element, {first, first + 1, first + 2, first + 3}, {}});
  s.uvws.push_back({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}});
  s.normals.push_back({0, 0, 1});
}

inline sw::Element Chair(const char* id, double x) {
  sw::Element e;
  e.layer = 1;
  e.cls = 1;
  e.id = id;
  e.placed = true;
  e.objectName = "Chair";
  e.position = {x, 0, 0};
  e.refSize = {1, 1, 1};
  e.placedSize = {1, 1, 1};
  return e;
}

// A wall of concrete, two chairs of wood that form one object group, a light and a camera.
inline sw::Scene HouseScene() {
  sw::Scene s;
  s.header.version = sw::kVersion250;
  s.box = {0, 0, 0, 4, 2, 3};
  s.shaders = {{"Concrete", 0, 0, {0.5, 0.5, 0.5}}, {"Wood", 0, 0, {0.6, 0.4, 0.2}}};
  s.classes = {{1, "Wall"}, {6, "Furniture"}};
  s.stories = {{0, "Ground", 0.0, 3.0}};
  s.layers = {{"Walls"}, {"Furniture"}};
  sw::Element wall;
  wall.id = "W-1";
  s.elements = {wall, Chair("C-1", 1), Chair("C-2", 3)};
  AddQuad(s, 0, 0, 0);
  AddQuad(s, 0, 0, 2);
  AddQuad(s, 1, 1, 10);
  AddQuad(s, 1, 2, 20);
  sw::Light lamp;
  lamp.name = "Lamp";
  lamp.position = {1, 2, 1};
  s.lights = {lamp};
  sw::Camera cam;
  cam.name = "Front";
  cam.position = {0, 1, -10};
  cam.target = {0, 1, 0};
  s.cameras = {cam};
  return s;
}

}  // namespace house
