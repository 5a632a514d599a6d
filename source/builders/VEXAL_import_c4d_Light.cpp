/*
 * Turns the scene's light records into light objects by two routes: records outside any instance
 * group go under one group Null, and the lights of an element go under the object the caller made
 * for it. Both routes meet in CreateLight, which gets an object from the record's stored
 * parameters or a blank one, and hands it to PlaceLight for its target, name, position, layer and
 * place in the document. An element index of -1 marks the first route and keeps scene coordinates,
 * while an index from 0 up moves positions into the element's frame. A nonzero result code stops
 * the work and is passed straight up.
 */
#include "VEXAL_import_c4d_Light.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "VEXAL_import_XmlMap.h"
#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_LightData.h"
#include "VEXAL_import_c4d_Placement.h"
#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostCore.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

// Light parameters, named as the light tables name them.
constexpr int32_t LIGHT_GEN_COLOR = 90000;
constexpr int32_t LIGHT_GEN_INTENSITY = 90001;
constexpr int32_t LIGHT_GEN_TYPE = 90002;
constexpr int32_t LIGHT_GEN_SHADOWTYPE = 90003;
constexpr int32_t LIGHT_DET_INNERANGLE = 90010;
constexpr int32_t LIGHT_DET_OUTERANGLE = 90011;
constexpr int32_t LIGHT_DET_SPOTLENGTH = 90012;
constexpr int32_t LIGHT_DET_USEINNER = 90018;
constexpr int32_t LIGHT_PHO_USEIES = 90042;
constexpr int32_t LIGHT_VIS_USEFALLOFF = 70001;
constexpr int32_t LIGHT_VIS_FALLOFF = 70004;
constexpr int32_t LIGHT_VIS_INNERDISTANCE = 70009;
constexpr int32_t LIGHT_VIS_OUTERDISTANCE = 70027;

// Written over the object's own type when its IES switch is on, see PlaceLight.
constexpr int32_t LIGHT_TYPE_IES = 9;

void SetInt(HostObject* object, int32_t id, int32_t v) {
  HostValue value;
  value.SetInt(v);
  HostNodeSetParameter(object, HostDescriptorId{id, 0, 0}, &value, 0);
}

void SetFloat(HostObject* object, int32_t id, double v) {
  HostValue value;
  value.SetFloat(v);
  HostNodeSetParameter(object, HostDescriptorId{id, 0, 0}, &value, 0);
}

void SetVector(HostObject* object, int32_t id, const HostVector& v) {
  HostValue value;
  HostValueSetVector(&value, v);
  HostNodeSetParameter(object, HostDescriptorId{id, 0, 0}, &value, 0);
}

// A light object that has not reached the document is still ours to free.
struct PendingLight {
  // Set to null once the document has taken the light, which turns the destructor into a no-op.
  HostObject* object;
  ~PendingLight() {
    if (object) HostNodeFree(object);
  }
};

}   // namespace

Light::Light(const BuildContext* context)
    : attrib_(context->attrib),
      options_(context->options),
      scene_(context->scene),
      context_(context),
      mapper_(std::make_unique<XmlMapper>()) {}

Light::~Light() = default;

// Null for -1 and for any index outside the element table, so callers also use it to test whether
// a light belongs to an element.
const ElementRecord* Light::ElementOf(int32_t elementIndex) const {
  if (elementIndex < 0 || elementIndex >= scene_->elementCount) return nullptr;
  return &scene_->elements[elementIndex];
}

// Does nothing and reports success when lights are switched off or the scene has none.
int32_t Light::BuildLights() {
  const int32_t count = scene_->lightCount;
  if (!options_->lights || count <= 0) return 0;
  ShowStatusText(IDS_STATUS_LIGHTS);
  const HostString groupName = HostGetResourceString(IDS_GROUP_LIGHTS);
  if (IsEmptyString(groupName)) return RESULT_RESOURCE_STRING_EMPTY;
  HostObject* group = attrib_->GetGroupNull(groupName, context_->root);
  if (!group) return RESULT_LIGHTS_GROUP_FAILED;
  // A group protected from update is left exactly as it is, so this test has to come before the
  // sort tag is added.
  if (attrib_->HasUpdateTag(group)) return 0;
  if (int32_t result = attrib_->AddSortTag(group, true)) return result;
  for (int32_t visited = 0; visited < count; ++visited) {
    // Walks the records from last to first, the same direction as CreateElementLights: with 3
    // lights the indices are 2, 1, 0.
    const int32_t index = count - 1 - visited;
    const LightRecord& r = scene_->lights[index];
    // Lights with an instance group are passed over here but still count in the progress.
    if (r.instanceGroup == -1) {
      HostString name = r.name;
      if (r.nameNumber >= 0) name = name + options_->joiner + NumberToString(r.nameNumber);
      // The element's name replaces the numbered name. PlaceLight appends the number again for
      // such lights, so it must not be added here as well.
      if (const ElementRecord* e = ElementOf(r.elementIndex)) name = e->objectName;
      if (int32_t result = CreateLight(group, index, -1, name, false)) return result;
      if (UserBreak()) return RESULT_CANCELED;
    }
    SetProgress(visited, count);
  }
  ClearStatusBar();
  return 0;
}

// Built on first use and kept, which relies on the light and element records staying unchanged.
// With 3 elements and lights belonging to elements 2, 0, 2, the starts become 0, 1, 1, 3 and the
// order 1, 0, 2: element 2 owns order entries 1 and 2, and element 1 owns none.
bool Light::IndexLightsByElement() {
  // Even a scene without lights gives one entry more than there are elements, so an empty vector
  // means the index has not been built.
  if (!lightStart_.empty()) return true;
  try {
    // Counting sort of the light records by element, in record order within an element.
    std::vector<int32_t> start(static_cast<size_t>(scene_->elementCount) + 1, 0);
    for (int32_t i = 0; i < scene_->lightCount; ++i) {
      const int32_t e = scene_->lights[i].elementIndex;
      // Counted one slot higher, so that the running sum below leaves each element's first
      // position in its own slot and its end in the next.
      if (ElementOf(e)) ++start[static_cast<size_t>(e) + 1];
    }
    for (size_t e = 1; e < start.size(); ++e) start[e] += start[e - 1];
    std::vector<int32_t> order(static_cast<size_t>(start.back()));
    std::vector<int32_t> next(start.begin(), start.end() - 1);
    for (int32_t i = 0; i < scene_->lightCount; ++i) {
      const int32_t e = scene_->lights[i].elementIndex;
      if (ElementOf(e)) order[static_cast<size_t>(next[static_cast<size_t>(e)]++)] = i;
    }
    // The members change only after every allocation has succeeded. Running out of memory
    // therefore leaves them empty, and the next call tries again.
    lightStart_ = std::move(start);
    lightsByElement_ = std::move(order);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int32_t Light::CreateElementLights(HostObject* holder, int32_t element, bool isBase, HostString name) {
  const ElementRecord* e = ElementOf(element);
  // The flag spares elements without lights the cost of building the index.
  if (!e || !e->hasLights) return 0;
  const HostString lightName = name + options_->joiner + HostGetResourceString(IDS_ELEMENT_LIGHT_SUFFIX);
  if (IndexLightsByElement()) {
    const auto first = static_cast<size_t>(lightStart_[static_cast<size_t>(element)]);
    // The counter is unsigned and stays one above the entry it reads, so an empty range ends at
    // once and a range starting at 0 cannot wrap. The order matches the fallback loop below.
    for (auto k = static_cast<size_t>(lightStart_[static_cast<size_t>(element) + 1]); k > first; --k) {
      if (int32_t result = CreateLight(holder, lightsByElement_[k - 1], element, lightName, isBase)) return result;
    }
    return 0;
  }
  // Without memory for the index every element looks through all lights.
  for (int32_t index = scene_->lightCount - 1; index >= 0; --index) {
    if (scene_->lights[index].elementIndex != element) continue;
    if (int32_t result = CreateLight(holder, index, element, lightName, isBase)) return result;
  }
  return 0;
}

int32_t Light::CreateLight(HostObject* parent, int32_t lightIndex, int32_t elementIndex, const HostString& name,
                           bool isBase) {
  // Nothing is added below a parent that is protected from update.
  if (attrib_->HasUpdateTag(parent)) return 0;
  ConsolePrint("%s", kConsoleObjectRule);
  ConsolePrintString(StringFromText("Create Light: ") + name + StringFromText("  Isbase: ") +
                     NumberToString(isBase ? 1 : 0) + StringFromText("  Element index ") + NumberToString(lightIndex));
  const LightRecord& r = scene_->lights[lightIndex];
  HostObject* object = nullptr;
  bool isPlain = true;
  if (r.params.validCount != 0) {
    // First use: the import's length scale is settled by now; each light takes the
    // texture folder as it is when it is built.
    const SharedValueContext* converter = mapper_->Get(options_->lengthScale, HostPathToString(context_->textureFolder));
    // Without the mapper the light is built from its base fields.
    if (converter) {
      LightData data(converter, attrib_, &r.params, lightIndex);
      if (data.IsUsable()) {
        data.BuildLightObject();
        object = data.TakeLightObject();
      }
      // Stays true when the mapper or the parameter data yields no object; PlaceLight then fills
      // in the record's base values.
      isPlain = object == nullptr;
    }
  }
  if (!object) {
    object = HostObjectAlloc(HOST_OBJECT_LIGHT);
    if (!object) return RESULT_LIGHT_OBJECT_FAILED;
  }
  return PlaceLight(object, lightIndex, isPlain, parent, elementIndex, name, isBase);
}

int32_t Light::PlaceLight(HostObject* light, int32_t lightIndex, bool isPlain, HostObject* parent, int32_t elementIndex,
                          const HostString& name, bool isBase) {
  // From here every early return frees the light, until the insertion below succeeds.
  PendingLight pending{light};
  const LightRecord& r = scene_->lights[lightIndex];
  int32_t type = r.lightType;
  // A light built from parameters carries its own type, which may differ from the record's, so it
  // is read back to decide about the target.
  if (!isPlain) {
    HostValue useIes, lightType;
    HostNodeGetParameter(light, HostDescriptorId{LIGHT_PHO_USEIES, 0, 0}, &useIes, 0);
    HostNodeGetParameter(light, HostDescriptorId{LIGHT_GEN_TYPE, 0, 0}, &lightType, 0);
    if (HostXmlTraits::TypeOf(lightType) != kXmlValueInt32) return RESULT_LIGHT_PARAMETERS_FAILED;
    if (HostXmlTraits::TypeOf(useIes) == kXmlValueInt32 && useIes.GetInt() != 0) {
      SetInt(light, LIGHT_GEN_TYPE, LIGHT_TYPE_IES);
      type = LIGHT_TYPE_IES;
    } else {
      type = lightType.GetInt();
    }
  }

  HostVector p{r.x, r.y, r.z};
  const HostVector q{r.targetX, r.targetY, r.targetZ};
  // Only lights outside an element are shifted to the scene's centre; for the others the position
  // is worked out from the element's origin.
  if (elementIndex < 0 && options_->relativeToOrigin) {
    p.x -= scene_->centre.x;
    p.y -= scene_->centre.y;
    p.z -= scene_->centre.z;
  }
  HostString fullName = name;
  // A standalone light has its number in its name already.
  if (ElementOf(r.elementIndex) && r.nameNumber >= 0)
    fullName = fullName + options_->joiner + NumberToString(r.nameNumber);

  // Every type but the omni light points at a target.
  HostObject* target = nullptr;
  if (type != LIGHT_TYPE_OMNI) {
    // Created before the light is inserted, because the tag at the end needs it to link to.
    target =
        attrib_->CreateTargetNull(fullName + options_->joiner + HostGetResourceString(IDS_TARGET_SUFFIX), parent, q);
    if (!target) return RESULT_TARGET_NULL_FAILED;
    if (elementIndex >= 0) SetLightPositionInElement(target, elementIndex, isBase, q);
    if (int32_t result = AssignLightLayer(target, lightIndex)) return result;
  }

  HostNodeSetName(light, fullName, 1);
  HostObjectSetPosition(light, p);
  // Replaces the scene position set just above with one in the element's frame.
  if (elementIndex >= 0) SetLightPositionInElement(light, elementIndex, isBase, p);
  if (isPlain && !SetLightBaseParameters(light, lightIndex)) return RESULT_LIGHT_OBJECT_FAILED;
  if (!HostDocumentInsertObject(context_->document, light, parent, nullptr, false, true))
    return RESULT_LIGHT_OBJECT_FAILED;
  // The document owns the light from here on. Freeing it on a later error would destroy an object
  // still in the scene.
  pending.object = nullptr;
  HostPostChangeEvent(0);
  if (int32_t result = AssignLightLayer(light, lightIndex)) return result;

  if (type != LIGHT_TYPE_OMNI) {
    HostTag* tag = HostObjectMakeTag(light, HOST_TAG_TARGET, nullptr);
    if (!tag) return RESULT_TARGET_TAG_FAILED;
    HostContainerSetLink(HostNodeGetDataContainer(tag), TARGETTAG_LINK, target);
  }
  return 0;
}

bool Light::SetLightBaseParameters(HostObject* light, int32_t lightIndex) {
  const LightRecord& r = scene_->lights[lightIndex];
  SetInt(light, LIGHT_GEN_TYPE, r.lightType);
  SetVector(light, LIGHT_GEN_COLOR, HostVector{r.red, r.green, r.blue});
  SetFloat(light, LIGHT_GEN_INTENSITY, r.brightness);
  SetInt(light, LIGHT_GEN_SHADOWTYPE, r.shadowType);
  // Files up to 2.01 carry no spot or distance values.
  if (scene_->version <= SCENE_VERSION_201) return true;
  // Cone angles and spot length apply only to lights with a direction. An omni light just has its
  // falloff switched on, and both kinds take the two distances below.
  if (r.lightType != LIGHT_TYPE_OMNI) {
    SetInt(light, LIGHT_DET_USEINNER, 1);
    SetFloat(light, LIGHT_DET_INNERANGLE, r.innerAngle);
    SetFloat(light, LIGHT_DET_SPOTLENGTH, r.spotLength);
    SetFloat(light, LIGHT_DET_OUTERANGLE, r.outerAngle);
    SetInt(light, LIGHT_VIS_USEFALLOFF, 1);
    SetFloat(light, LIGHT_VIS_FALLOFF, r.falloff);
  } else {
    SetInt(light, LIGHT_VIS_USEFALLOFF, 1);
  }
  SetFloat(light, LIGHT_VIS_INNERDISTANCE, r.innerDistance);
  SetFloat(light, LIGHT_VIS_OUTERDISTANCE, r.outerDistance);
  return true;
}

// Takes the offset from the element's origin, turns it back by the element's angle about the
// vertical axis and divides by the scale. For an angle of 90 degrees, scale 2, 1, 1 and a point 50
// further along z, u is 50 and w is 0, so the light sits at x = 25.
void Light::SetLightPositionInElement(HostObject* object, int32_t elementIndex, bool isBase, const HostVector& point) {
  const ElementRecord* e = ElementOf(elementIndex);
  if (!e) return;
  // The light sits below the element's object, which is scaled by the placement: its
  // offset is divided by that scale (with the placement's fallback for sizes of zero, and
  // its mirroring), as the polygon builder does for an element's points.
  const ElementPlacement placement = ComputeElementPlacement(*context_, elementIndex, isBase);
  const double dx = point.x - e->x, dy = point.y - e->y, dz = point.z - e->z;
  const double c = std::cos(e->angle), s = std::sin(e->angle);
  const double u = dx * c + dz * s;
  const double w = -dx * s + dz * c;
  HostObjectSetPosition(object, HostVector{u / placement.scale.x, dy / placement.scale.y, w / placement.scale.z});
}

// The layer comes from the light record's element, so a light and its target land on the same one.
// Without the layer level, an element, a valid layer index or a layer name, the object is left
// unassigned and this still counts as success.
int32_t Light::AssignLightLayer(HostObject* object, int32_t lightIndex) {
  if (!options_->layerLevel) return 0;
  const ElementRecord* e = ElementOf(scene_->lights[lightIndex].elementIndex);
  if (!e || e->layerIndex < 0 || e->layerIndex >= scene_->layerCount) return 0;
  const HostString& layerName = scene_->layers[e->layerIndex].name;
  if (IsEmptyString(layerName)) return 0;
  return attrib_->AssignLayer(object, layerName);
}
