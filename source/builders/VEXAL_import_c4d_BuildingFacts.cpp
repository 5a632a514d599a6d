#include "VEXAL_import_c4d_BuildingFacts.h"

#include <cassert>
#include <cmath>

#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostData.h"
#include "host/HostObjects.h"

void MarkBuildingFacts(HostObject* object, const SceneModel& scene, const BuildingFacts& facts) {
  if (!object || !facts.Any()) return;
  HostContainer* data = HostNodeGetDataContainer(object);
  if (!data) return;
  // An update marks the objects it refills again: what they said before is the base.
  HostContainer said;
  if (const HostContainer* before = HostContainerGetContainerRef(data, BUILDING_FACTS))
    HostContainerCopyInto(before, &said);
  if (facts.story >= 0) {
    assert(facts.story < scene.storyCount);
    const StoryRecord& story = scene.stories[facts.story];
    HostContainerSetString(&said, FACT_STORY, story.name);
    HostContainerSetInt(&said, FACT_STORY_LEVEL, story.value);
    // The story's first real is its elevation; a file's NaN or infinity says nothing.
    if (std::isfinite(story.reservedReals[0]))
      HostContainerSetFloat(&said, FACT_ELEVATION, story.reservedReals[0]);
    else
      HostContainerRemove(&said, FACT_ELEVATION);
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
