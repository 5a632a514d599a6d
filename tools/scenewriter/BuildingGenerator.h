// A plausible building of any size, for examples, tests and benchmarks.
//
// Stories with slabs, exterior and interior walls, columns, windows and doors (unplaced
// elements, cut out of their walls with reveals: a window's frame and its glass pane, a
// door's frame and its leaf standing open, each an element of its own), furniture and
// lamps (placed elements with object names; chairs of one name share their geometry so
// they form instance groups), a hip roof, lights of every type
// with and without element, cameras and, from 2.20, camera sets and parameter blocks.
// The materials are described as an exporter describes them, alike in their internal
// definitions and their parameter blocks; brick and oak carry embedded images
// (TextureImages.h) of the width the options ask for.
// Polygons are mostly quads, with triangles (roof, lamp shades) and n-gons of 5 to 8
// corners (column and table caps); every polygon has a UVW entry with the same number of
// corners and one normal. Walls and slabs are gridded more finely to reach the polygon
// target, so the count lands close to it (never above, unless the target is below the
// smallest part). The same options give the same bytes.
//
// The bulk sections are generated on the fly in each of their four passes, so a file of
// millions of polygons is streamed without holding its geometry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "SceneWriter.h"
#include "TextureImages.h"

namespace scenewriter {

// Which lights a building carries. Exporters differ here: some write the sun with the
// lamps, some the lamps alone, some turn every lamp into a spot, some no light at all.
enum class LightHabit : uint8_t {
  Sun,    // the sun, the entrance spot, and each story's pendant lamp and ceiling spot
  Lamps,  // point lights only: the same lights without the sun, every spot a lamp
  Spots,  // spot lights only: the same lights without the sun, every lamp a spot
  None,   // no light at all
};
// "sun", "lamps", "spots", "none"; false for another word.
bool LightHabitFromText(std::string_view text, LightHabit* habit);

struct BuildingOptions {
  int32_t version = kVersion250;
  bool realsDouble = true;
  bool longTexts = true;
  int64_t polygons = 1000;   // target polygon count
  int32_t stories = 0;       // 0: chosen from the target
  uint64_t seed = 1;
  // Material blocks that name shader trees of their own: a layer shader of two colour
  // layers (plaster), a variation shader of two texture layers (concrete) and two
  // reflectance layers (steel).
  bool shaderTrees = false;
  // The embedded images' width in texels (IsTextureImageWidth); their height is half of
  // it. Smaller images keep small scenes small.
  int32_t textureImageWidth = kTextureImageWidth;

  // The habits of other exporters; the defaults are this generator's own.
  LightHabit lights = LightHabit::Sun;
  // Every polygon with corners of its own: no point is shared between polygons, as an
  // exporter that writes each face for itself leaves them (walls and slabs share their
  // grid's points otherwise).
  bool ownCorners = false;
  // Brick and oak as colours, with no embedded image and no image in their definitions.
  bool images = true;
  // One story below ground: its floor at minus one story's height, its value -1.
  bool basement = false;
  // A site wall 300 m long in front of the building, one element.
  bool longMesh = false;
  // The columns and the windows' frames and panes, which repeat, written as placed
  // elements (an object name and a placement) with their geometry in their own frame, as
  // the chairs always are; otherwise as unplaced elements in world space.
  bool instances = false;
  // Buildings side by side on one site along x, each with every story; the polygon
  // target is the site's.
  int32_t buildings = 1;
};

// The generator's revision: raised with every change to what it writes for given options,
// so that a building kept from an earlier run (the benchmarks keep theirs) is known as
// another generator's.
inline constexpr int32_t kBuildingRevision = 2;

// The revision and every option as one text: two calls whose texts are equal write the
// same bytes. An option added to BuildingOptions is added here.
std::string BuildingIdentity(const BuildingOptions& options);

class BuildingGenerator {
 public:
  explicit BuildingGenerator(const BuildingOptions& options);
  ~BuildingGenerator();
  BuildingGenerator(const BuildingGenerator&) = delete;
  BuildingGenerator& operator=(const BuildingGenerator&) = delete;

  // Streams the building into a writer that has not begun, and finishes it.
  bool Write(Writer& writer) const;
  // Writes the building to a file; the writer's message on failure.
  bool WriteFile(const std::string& path, std::string* error = nullptr) const;
  // Writes the building's points, polygons and their normals as a binary PLY (floats,
  // int32 corner indices, one normal per face), the format general importers read; the
  // same geometry as the scene file, for comparing with them. The reason on failure.
  bool WritePly(const std::string& path, std::string* error = nullptr) const;
  // The same PLY streamed into `sink`, a block at a time.
  bool StreamPly(const ByteSink& sink, std::string* error = nullptr) const;
  // The whole building as an in-memory description (for small buildings).
  Scene Describe() const;

  int32_t stories() const;
  int64_t pointCount() const;     // points of the geometry (old-layout lights and cameras add theirs)
  int64_t polygonCount() const;   // polygon entries (= UVW entries = normals)
  int64_t ngonCount() const;      // entries with 5 or more corners

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

}  // namespace scenewriter
