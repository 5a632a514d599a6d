// The host's modelling commands on polygon objects: the point weld, normals and
// phong of every new object, and the optimise pass over the whole import at the end.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_ImportOptions.h"

class HostObject;

class Normals {
 public:
  // Runs its commands in the context's document.
  explicit Normals(const BuildContext* context);

  bool SetPhong(HostObject* object);
  // The normals of the object's phong tag written to its polygons' corners (command 255),
  // where the options ask for them.
  bool BreakPhong(HostObject* object);
  // Merges coinciding points and drops unused ones (command 227, tolerance 0).
  bool WeldPoints(HostObject* object);
  bool ProcessNormals(HostObject* object);   // command 217

  // Steps of the optimise pass; 0 or a result code (10040, 14001).
  int32_t OptimiseTree(HostObject* node);
  int32_t OptimiseObject(HostObject* object);

  const ImportOptions* options;
  int32_t progressTotal = 0;
  int32_t count = 0;   // polygon objects passed by the optimise walk

 private:
  const BuildContext* context_;

  // One setting of a command: a bool, or a real when `isReal`.
  struct CommandSetting {
    int32_t id;
    bool isReal;
    bool flag;
    double real;
  };
  static CommandSetting Flag(int32_t id, bool v) { return {id, false, v, 0.0}; }
  static CommandSetting Real(int32_t id, double v) { return {id, true, false, v}; }
  // One invocation of a host command on the object, with its settings container made
  // from `settings` (none when empty); true when the command succeeded.
  bool RunCommand(int32_t command, HostObject* object, std::initializer_list<CommandSetting> settings = {});
  void PrintCounts(const char* label, HostObject* object);
};

// The optimise pass over the tree below `root`; `total` drives the progress bar.
int32_t RunOptimise(Normals& normals, HostObject* root, int32_t total);
