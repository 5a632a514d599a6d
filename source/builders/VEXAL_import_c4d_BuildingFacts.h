// What the import knows of an object of the building, kept with the object: the story it
// stands on (the story's name, its number and its elevation as the scene file gives them),
// its class and its element. The facts live in the object's own data container, in a
// container under the plug-in's id, so that a saved document keeps them and the host's
// GLB save writes them into the object's node; an object never marked holds none.
#pragma once

#include <cstdint>
#include <span>

#include "VEXAL_import_c4d_Tags.h"

class HostObject;
struct SceneModel;

// The container of the facts in the object's data, and its entries. The host names the
// same numbers (HOST_BUILDING_FACTS and its entries).
constexpr int32_t BUILDING_FACTS = VEXAL_TAG_ID;
enum BuildingFactId : int32_t {
  FACT_STORY = 1,        // the story's name (text)
  FACT_STORY_LEVEL = 2,  // the story's number in the file (int)
  FACT_ELEVATION = 3,    // the story's elevation, metres at real size (float; kept only when finite)
  FACT_CLASS = 4,        // the class's name (text)
  FACT_ELEMENT = 5,      // the element's id (text)
  FACT_STORIES = 6,      // on an import's root: the scene's stories, a container of one container each
  FACT_FLOOR = 7,        // in a story of FACT_STORIES: its floor's height in the root's frame (document units)
};

// The records an object stands for; -1 where it stands for none (or an object above it
// already says it).
struct BuildingFacts {
  int32_t story = -1;
  int32_t cls = -1;
  int32_t element = -1;
  bool Any() const { return story >= 0 || cls >= 0 || element >= 0; }
};

// Writes the facts the records give into the object (an entry already there is
// replaced, the others kept); nothing for none. The indices are the scene's own,
// checked by the reader.
void MarkBuildingFacts(HostObject* object, const SceneModel& scene, const BuildingFacts& facts);

// An object gathered from many elements (by material, by layer, or all of them) says the
// story whose elements hold all its polygons, and the class its elements share, where the
// grouping leaves them open (`story`, `cls`): a pick then names them as it does for a
// grouped import. Where the polygons lie on several stories, or the elements are of
// several classes, the object says none, and an update drops what it said before. The
// story comes from the elements' records, never from where the polygons stand: a slab
// whose top is the next story's floor is still on its own story.
void MarkSharedFacts(HostObject* object, const SceneModel& scene, std::span<const int32_t> polygons, bool story,
                     bool cls);

// Writes the scene's stories that hold polygons into the import's root, in file order,
// each with its name, number, elevation and the height its floor stands at in the root's
// frame (the elevation as the import placed the polygons: times `scale`, less `shift`),
// so that what shows the building can cut each story however the objects were grouped
// (an object of the default grouping holds a material of every story). Replaces the
// list an earlier import wrote.
void MarkSceneStories(HostObject* root, const SceneModel& scene, double scale, double shift);
