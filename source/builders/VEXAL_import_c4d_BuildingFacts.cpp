/*
 * Writes story, class and element facts from the scene's records into the BUILDING_FACTS
 * sub-container of host objects. Each marking function copies what the object already holds there,
 * changes its own entries in that local copy and sets the copy back, so entries of the others
 * survive. One function takes its facts as given, one derives them from a set of polygons, and one
 * lists the stories on the root. SayStory gives all three the same story entries.
 */
#include "VEXAL_import_c4d_BuildingFacts.h"

#include <cassert>
#include <cmath>

#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostData.h"
#include "host/HostObjects.h"

namespace {

// Sets or removes all three story entries, since the container may still hold an earlier story's
// elevation.
void SayStory(const StoryRecord& story, HostContainer* said) {
  HostContainerSetString(said, FACT_STORY, story.name);
  HostContainerSetInt(said, FACT_STORY_LEVEL, story.value);
  // The story's first real is its elevation; a file's NaN or infinity says nothing.
  if (std::isfinite(story.reservedReals[0]))
    HostContainerSetFloat(said, FACT_ELEVATION, story.reservedReals[0]);
  else
    HostContainerRemove(said, FACT_ELEVATION);
}

}  // namespace

void MarkBuildingFacts(HostObject* object, const SceneModel& scene, const BuildingFacts& facts) {
  if (!object || !facts.Any()) return;
  HostContainer* data = HostNodeGetDataContainer(object);
  if (!data) return;
  // An update marks the objects it refills again: what they said before is the base.
  HostContainer said;
  if (const HostContainer* before = HostContainerGetContainerRef(data, BUILDING_FACTS))
    HostContainerCopyInto(before, &said);
  // A negative index means the fact is not given and leaves its earlier entry in place;
  // MarkSharedFacts removes instead.
  if (facts.story >= 0) {
    assert(facts.story < scene.storyCount);
    SayStory(scene.stories[facts.story], &said);
  }
  if (facts.cls >= 0) {
    assert(facts.cls < scene.classCount);
    HostContainerSetString(&said, FACT_CLASS, scene.classes[facts.cls].name);
  }
  if (facts.element >= 0) {
    assert(facts.element < scene.elementCount);
    HostContainerSetString(&said, FACT_ELEMENT, scene.elements[facts.element].elementId);
  }
  HostContainerSetContainer(data, BUILDING_FACTS, &said);
}

// The two flags choose which facts are handled; an entry whose flag is off stays as it was.
void MarkSharedFacts(HostObject* object, const SceneModel& scene, std::span<const int32_t> polygons, bool story,
                     bool cls) {
  if (!object || polygons.empty() || !(story || cls)) return;
  // The one story and class every polygon's element names; -2 once two differ.
  int32_t sharedStory = -1, sharedClass = -1;
  for (int32_t p : polygons) {
    const ElementRecord& e = scene.elements[scene.polygons[p].elementIndex];
    // Stories 2, 2, 5 take this from -1 to 2, keep it at 2, then set -2, which no later polygon
    // can undo.
    if (sharedStory != -2) sharedStory = sharedStory == -1 || sharedStory == e.storyIndex ? e.storyIndex : -2;
    if (sharedClass != -2) sharedClass = sharedClass == -1 || sharedClass == e.classIndex ? e.classIndex : -2;
    if (sharedStory == -2 && sharedClass == -2) break;
  }
  HostContainer* data = HostNodeGetDataContainer(object);
  if (!data) return;
  HostContainer said;
  if (const HostContainer* before = HostContainerGetContainerRef(data, BUILDING_FACTS))
    HostContainerCopyInto(before, &said);
  // What no longer holds goes: an update refills an object that may have said one before.
  if (story && sharedStory >= 0) {
    SayStory(scene.stories[sharedStory], &said);
  } else if (story) {
    HostContainerRemove(&said, FACT_STORY);
    HostContainerRemove(&said, FACT_STORY_LEVEL);
    HostContainerRemove(&said, FACT_ELEVATION);
  }
  if (cls && sharedClass >= 0)
    HostContainerSetString(&said, FACT_CLASS, scene.classes[sharedClass].name);
  else if (cls)
    HostContainerRemove(&said, FACT_CLASS);
  // When the removals leave nothing, the whole entry goes, so the object keeps no empty container.
  if (said.Count() > 0)
    HostContainerSetContainer(data, BUILDING_FACTS, &said);
  else
    HostContainerRemove(data, BUILDING_FACTS);
}

void MarkSceneStories(HostObject* root, const SceneModel& scene, double scale, double shift) {
  if (!root) return;
  HostContainer* data = HostNodeGetDataContainer(root);
  if (!data) return;
  HostContainer list;
  int32_t id = 0;
  for (int32_t s = 0; s < scene.storyCount; ++s) {
    const StoryRecord& story = scene.stories[s];
    // Stories without polygons are not listed. Ids count only the listed ones from 1, so an id is
    // not a story index.
    if (story.polygonCounter <= 0) continue;
    HostContainer said;
    SayStory(story, &said);
    // The floor is the elevation scaled, then shifted: elevation 3, scale 100 and shift 50 give
    // 250. A NaN or infinite elevation carries through, and the story is then listed without a
    // floor.
    const double floor = story.reservedReals[0] * scale - shift;
    if (std::isfinite(floor)) HostContainerSetFloat(&said, FACT_FLOOR, floor);
    HostContainerSetContainer(&list, ++id, &said);
  }
  HostContainer facts;
  if (const HostContainer* before = HostContainerGetContainerRef(data, BUILDING_FACTS))
    HostContainerCopyInto(before, &facts);
  if (id > 0)
    HostContainerSetContainer(&facts, FACT_STORIES, &list);
  else
    HostContainerRemove(&facts, FACT_STORIES);
  if (facts.Count() > 0)
    HostContainerSetContainer(data, BUILDING_FACTS, &facts);
  else
    HostContainerRemove(data, BUILDING_FACTS);
}
