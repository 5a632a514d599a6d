// The scene's cameras as host cameras with target Nulls and target expression
// tags, under one camera group Null and, per camera set, a Null of the set.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_ImportOptions.h"

struct SceneModel;
class Attrib;
class HostObject;

class Camera {
 public:
  // Builds below the context's root; the context's attrib must be made.
  explicit Camera(const BuildContext* context);

  // 0, 14001 when the user cancels, or a result code.
  int32_t BuildCameras();
  int32_t CreateCamera(HostObject* group, int32_t index);
  int32_t SetCameraParameters(HostObject* camera, HostObject* parent, HostObject* target, int32_t index);

 private:
  const SceneModel* scene_;
  Attrib* attrib_;
  const ImportOptions* options_;
  const BuildContext* context_;
};
