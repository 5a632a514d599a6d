// Small scenes for the reader's tests, one per version and number format.
#pragma once

#include "SceneWriter.h"

namespace fixtures {

using namespace scenewriter;

// Every section filled with a few records: two shaders with parameter blocks, a
// texture, internal shaders, classes (one of type 7), a story, layers, a placed and two
// unplaced elements, a quad, a triangle and a six-corner polygon with matching UVW
// entries, normals, a spot and a point light, a camera set and a camera.
inline Scene SmallScene(int32_t version, bool doubles = true, bool longTexts = true) {
  Scene s;
  s.header.version = version;
  s.header.realsDouble = doubles;
  s.header.longTexts = longTexts;
  s.header.text1 = "Exported model";
  s.header.text2 = "Second header text";
  s.header.unitCode = 2;
  s.header.unitFactor = 0.01;
  s.header.materialHeaderValue = 77;
  s.box = {0, 0, 0, 10, 20, 30};
  s.boxValue = 5;
  s.materialEngineLevel = 3;

  s.shaders = {{"Brick", 4, 1, {0.5, 0.25, 0.125}}, {"Glass", 9, 2, {0.0, 0.5, 1.0}}};
  s.textures = {{"brick.jpg", "C:\\textures\\brick.jpg", {1, 2, 3, 4}, {}}};
  InternalShader withTexture;
  withTexture.hasTexture = true;
  withTexture.textureName = "brick.jpg";
  withTexture.angle = 90;
  withTexture.tileWidth = 2;
  withTexture.tileHeight = 3;
  withTexture.flags = {true, false, true, true};
  withTexture.hasValues = true;
  withTexture.pair = {1, 2};
  withTexture.values[10] = 11;
  s.internalShaders = {withTexture, InternalShader{}};

  ParamBlock brick;
  brick.params = {Param::Number("C4D_CHSIZE_HORSIZE", 2.5), Param::Vector("C4D_CHCOL_COLOR", {0.5, 0.25, 0.125}),
                  Param::String("C4D_CHTEX_NAME", "brick.jpg"), Param::Number("C4D_CHGRA_STATE_12", 1),
                  Param::Texts("C4D_CHLAY_NAMES", 2, 0, {"a", "b"}), Param::None("NOT_A_C4D_NAME")};
  ParamBlock glass;
  s.materials = {brick, glass};

  s.classes = {{1, "Wall"}, {7, "Lamp"}};
  s.stories = {{0, "Ground floor", 0.0, 3.0}};
  s.layers = {{"Walls"}, {"Interior"}};

  Element placed;
  placed.layer = 1;
  placed.cls = 1;
  placed.id = "ELEM-1";
  placed.placed = true;
  placed.objectName = "Chair";
  placed.position = {1, 2, 3};
  placed.angle = 180;
  placed.refSize = {1, 2, 3};
  placed.mirrored = true;
  placed.placedSize = {4, 5, 6};
  placed.flagE = false;
  Element lamp;
  lamp.cls = 1;
  lamp.id = "ELEM-2";
  Element wall;
  wall.id = "ELEM-3";
  s.elements = {placed, lamp, wall};

  s.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  s.polygons = {{0, 2, {0, 1, 2, 3}, {}}, {1, 2, {0, 1, 2}, {}}, {0, 0, {0, 1, 2, 3, 4, 5}, {}}};
  s.uvws = {{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}},
            {{{0.25, 0.75}, {1, 0}, {1, 1}}, {}},
            {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, {}}};
  s.normals = {{0, 0, 1}, {0, 1, 0}};

  Light spot;
  spot.element = 0;
  spot.type = kLightSpot;
  spot.name = "Spot";
  spot.nameNumber = 3;
  spot.colour = {1, 0.5, 0.25};
  spot.position = {1, 2, 3};
  spot.target = {4, 5, 6};
  spot.positionPoint = 2;
  spot.colourPoint = 1;
  spot.targetPoint = 3;
  spot.shadowType = 1;
  spot.brightness = 0.75;
  spot.spot = {10, 30, 60, 7, 1, 2, 0.5};
  spot.params.params = {Param::Number("C4D_LIGHT_POWER", 100)};
  Light point;
  point.type = kLightPoint;
  point.name = "Point";
  s.lights = {spot, point};

  s.cameraSets = {{"Views"}};
  Camera cam;
  cam.name = "Entrance";
  cam.nameNumber = 1;
  cam.text = "front";
  cam.position = {0, 1.5, -10};
  cam.target = {0, 1.5, 0};
  cam.positionPoint = 1;
  cam.targetPoint = 2;
  cam.fov = 60;
  cam.roll = 90;
  cam.cameraSet = 0;
  s.cameras = {cam};
  return s;
}

// The small scene with more geometry: quads and triangles over all elements and
// shaders, a polygon of seven corners (fanned), and entries of one and two corners.
inline Scene BulkScene(int32_t version, bool doubles) {
  Scene s = SmallScene(version, doubles);
  s.points.clear();
  for (int i = 0; i < 40; ++i) s.points.push_back({i * 0.5, (i % 7) * 0.25, i * 0.125 - 1});
  s.polygons.clear();
  s.uvws.clear();
  for (int i = 0; i < 24; ++i) {
    Polygon p{i % 2, i % 3, {i, i + 1, i + 2}, {}};
    if (i % 4 != 0) p.points.push_back(i + 3);
    s.polygons.push_back(p);
    Uvw uv;
    for (size_t k = 0; k < p.points.size(); ++k) uv.corners.push_back({i * 0.1 + k, -0.5 * k});
    s.uvws.push_back(uv);
    if (i == 9) {
      s.polygons.push_back({1, 1, {30, 31, 32, 33, 34, 35, 36}, {}});
      s.polygons.push_back({0, 2, {5, 6}, {}});
      s.uvws.push_back({{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}, {}});
      s.uvws.push_back({{{0.5, 0.5}}, {}});
    }
  }
  s.normals.clear();
  for (int i = 0; i < 12; ++i) s.normals.push_back({0, i * 0.125, 1});
  return s;
}

}  // namespace fixtures
