// The host's modelling commands on polygon objects: the point weld, normals and
// phong of every new object, and the optimise pass over the whole import at the end.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_ImportOptions.h"

class HostObject;
class HostContainer;

class Normals {
 public:
  explicit Normals(ImportOptions* options);

  bool SetPhong(HostObject* object);
  // Merges coinciding points and drops unused ones (command 227, tolerance 0).
  bool WeldPoints(HostObject* object);
  bool ProcessNormals(HostObject* object);   // command 217

  // Steps of the optimise pass; 0 or a result code (10040, 14001).
  int32_t OptimiseTree(HostObject* node);
  int32_t OptimiseObject(HostObject* object);

  ImportOptions* options;
  int32_t progressTotal = 0;
  int32_t count = 0;   // polygon objects passed by the optimise walk

 private:
  // One invocation of a host command on the object; `settings` may be null.
  bool RunCommand(int32_t command, HostObject* object, const HostContainer* settings);
};

// The optimise pass over the tree below `root`; `total` drives the progress bar.
int32_t RunOptimise(Normals& normals, HostObject* root, int32_t total);
