#include "VEXAL_import_c4d_Camera.h"

#include <cassert>
#include <cmath>

#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostCore.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

// Camera data entries.
constexpr int32_t CAMERA_PROJECTION = 1001;   // 0: perspective
constexpr int32_t CAMERA_FOCUS = 500;         // focal length, mm
constexpr int32_t CAMERA_APERTURE = 1006;     // film width, mm
constexpr double kFilmWidth = 36.0;
constexpr int32_t VIEW_PROJECTION = 1018;

// The lens for a horizontal field of view on 36 mm film. A field of view of 0 or NaN
// (or one that leaves no positive lens) takes the host's default, 36 mm.
double FocalLength(const CameraRecord& camera) {
  const double focal = kFilmWidth / (2.0 * std::tan(camera.fieldOfView * 0.5));
  if (std::isfinite(focal) && focal > 0.0) return focal;
  ConsolePrintString(StringFromText("Warning: camera ") + camera.name +
                     StringFromText(" has no usable field of view, focal length 36 used"));
  return kFilmWidth;
}

// Whether `object` lies in the object tree of `doc`. An update keeps the cameras it
// removes alive until it ends (to put them back should it fail), out of the tree.
bool InDocument(HostDocument* doc, const HostNode* object) {
  while (const HostNode* parent = HostNodeGetParent(object)) object = parent;
  for (const HostNode* top = HostDocumentGetFirstObject(doc); top; top = HostNodeGetNext(top)) {
    if (top == object) return true;
  }
  return false;
}

// The active view looks through the camera when it still shows the editor camera in
// perspective; a camera that is no longer in the document counts as none.
void UseInActiveView(HostObject* camera) {
  HostDocument* doc = HostGetActiveDocument();
  HostView* view = doc ? HostDocumentGetActiveView(doc) : nullptr;
  if (!view) return;
  if (const HostObject* current = HostViewGetSceneCamera(view); current && InDocument(doc, current)) return;
  HostValue projection, perspective;
  HostNodeGetParameter(view, HostDescriptorId{VIEW_PROJECTION, 0, 0}, &projection, 0);
  perspective.SetInt(0);
  if (HostValueEquals(&projection, &perspective)) HostViewSetSceneCamera(view, camera);
}

}  // namespace

Camera::Camera(const BuildContext* context)
    : scene_(context->scene), attrib_(context->attrib), options_(context->options), context_(context) {}

int32_t Camera::BuildCameras() {
  const int32_t count = scene_->cameraCount;
  if (!options_->cameras || count <= 0) return 0;
  ShowStatusText(IDS_STATUS_CAMERAS);
  const HostString groupName = HostGetResourceString(IDS_GROUP_CAMERAS);
  if (groupName.Length() == 0) return RESULT_RESOURCE_STRING_EMPTY;
  HostObject* group = attrib_->GetGroupNull(groupName, context_->root);
  if (!group) return RESULT_CAMERAS_GROUP_FAILED;
  if (attrib_->HasUpdateTag(group)) return 0;
  int32_t result = attrib_->AddSortTag(group, true);
  if (result != 0) return result;
  for (int32_t i = 0; i < count; ++i) {
    result = CreateCamera(group, count - 1 - i);
    if (result != 0) return result;
    if (UserBreak()) return RESULT_CANCELED;
    SetProgress(i, count);
  }
  ClearStatusBar();
  return 0;
}

int32_t Camera::CreateCamera(HostObject* group, int32_t index) {
  const CameraRecord& record = scene_->cameras[index];
  HostObject* parent = group;
  if (record.cameraSetIndex >= 0) {
    assert(record.cameraSetIndex < scene_->cameraSetCount);  // the reader refuses any other index
    parent = attrib_->FindOrCreateNull(scene_->cameraSets[record.cameraSetIndex], group);
    if (!parent) return RESULT_GROUP_NULL_FAILED;
    if (attrib_->HasUpdateTag(parent)) return 0;
  }
  HostObject* camera = HostObjectAlloc(HOST_OBJECT_CAMERA);
  if (!camera) return RESULT_CAMERA_OBJECT_FAILED;
  // Files before 2.20 have no name number; the reader leaves -1 there.
  HostString name = record.name;
  if (scene_->version >= SCENE_VERSION_220 && record.nameNumber != 0)
    name = name + options_->joiner + NumberToString(record.nameNumber);
  HostNodeSetName(camera, name, 1);

  HostObject* target = attrib_->CreateTargetNull(name + options_->joiner + HostGetResourceString(IDS_TARGET_SUFFIX),
                                                 parent, HostVector{record.targetX, record.targetY, record.targetZ});
  if (!target) {
    HostNodeFree(camera);   // never inserted: still ours
    return RESULT_TARGET_NULL_FAILED;
  }
  int32_t result = SetCameraParameters(camera, parent, target, index);
  if (result != 0) {
    // A camera that did not get into the document is still ours to free.
    if (!HostNodeGetParent(camera)) HostNodeFree(camera);
    return result;
  }
  if (StringEquals(record.name, StringFromText("ACCamera_0"))) UseInActiveView(camera);
  return 0;
}

int32_t Camera::SetCameraParameters(HostObject* camera, HostObject* parent, HostObject* target, int32_t index) {
  const CameraRecord& record = scene_->cameras[index];
  HostVector position{record.x, record.y, record.z};
  if (options_->relativeToOrigin) {
    position.x -= scene_->centre.x;
    position.y -= scene_->centre.y;
    position.z -= scene_->centre.z;
  }
  HostObjectSetPosition(camera, position);
  HostObjectSetRotation(camera, HostVector{0.0, 0.0, -record.roll});
  HostContainer* data = HostNodeGetDataContainer(camera);
  HostContainerSetInt(data, CAMERA_PROJECTION, 0);
  HostContainerSetFloat(data, CAMERA_FOCUS, FocalLength(record));
  HostContainerSetFloat(data, CAMERA_APERTURE, kFilmWidth);
  if (!HostDocumentInsertObject(context_->document, camera, parent, nullptr, false, true))
    return RESULT_CAMERA_OBJECT_FAILED;
  HostPostChangeEvent(0);
  HostTag* tag = HostObjectMakeTag(camera, HOST_TAG_TARGET, nullptr);
  if (!tag) return RESULT_TARGET_TAG_FAILED;
  HostContainerSetLink(HostNodeGetDataContainer(tag), TARGETTAG_LINK, target);
  return 0;
}
