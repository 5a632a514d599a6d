// Materials with their channels, and views with their scene camera.
#include "host/HostObjects.h"

namespace {
// Gives a standard material its fixed row of channels, passes channel settings in and out as whole
// containers, and ties a view to its scene camera by serial number, not by pointer.
constexpr int32_t kStandardChannels = 13;   // colour 0 .. 12
constexpr int32_t kViewProjection = 1018;
}  // namespace

HostMaterial::HostMaterial(int32_t type) : HostNode(type) {
  // Materials of other types start with no channels, so a channel lookup on them gives null.
  if (type != HOST_MATERIAL_STANDARD) return;
  channels.resize(kStandardChannels);
  for (int32_t i = 0; i < kStandardChannels; ++i) {
    channels[static_cast<size_t>(i)].id = i;
    channels[static_cast<size_t>(i)].settings.SetId(i);
  }
}

HostChannel* HostMaterialGetChannel(HostMaterial* material, int32_t channel) {
  if (!material) return nullptr;
  for (HostChannel& c : material->channels)
    if (c.id == channel) return &c;
  return nullptr;
}

HostContainer HostChannelGetData(const HostChannel* channel) { return channel ? channel->settings : HostContainer(); }

void HostChannelSetData(HostChannel* channel, const HostContainer& settings) {
  if (channel) channel->settings = settings;
}

void HostMaterialUpdate(HostMaterial* material, bool /*preview*/, bool /*rttm*/) {
  if (material) ++material->updates;
}

HostView::HostView() : HostNode(HOST_VIEW) { HostContainerSetInt(&data, kViewProjection, 0); }

bool HostViewHasSceneCamera(const HostView* view) { return HostViewGetSceneCamera(view) != nullptr; }

void HostViewSetSceneCamera(HostView* view, HostObject* camera) {
  // Serial 0 stands for no camera.
  if (view) view->sceneCamera = camera ? camera->Serial() : 0;
}

// Looks the camera up afresh on each call; the cast gives null when the serial's node is not a
// HostObject.
HostObject* HostViewGetSceneCamera(const HostView* view) {
  return view ? dynamic_cast<HostObject*>(HostNodeFromSerial(view->sceneCamera)) : nullptr;
}
