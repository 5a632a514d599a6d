// The import driver and the two commands that start it.
//
// A Controller lives for one import. It owns the file, the reader, the options
// and every builder, runs the import stage by stage (file, header, options
// dialog, loading, target document and root, chooser, materials, index tables,
// hierarchy, objects, cameras, lights, clean-up, optimise, sort, refresh), times
// the stages and returns one result code: 0, 14001 for a cancel, a positive code
// whose text is in the string table, or a negative host file error.
//
// A failing stage of a new or merged import leaves what it built in the document,
// but the run's undo group is closed on every way out once it was opened, so even a
// failed import is one undo step. An update in place that is cancelled or fails
// leaves the document as it was before the update began (UpdateRollback). Members are made with zero-filled framework allocations;
// one that cannot be made ends the run with 10005 before anything happens.
#pragma once

#include <cstdint>
#include <memory>

#include "VEXAL_import_c4d_BuildContext.h"
#include "host/HostCore.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "host/HostString.h"

struct HostFile;
class Loader;
class ImportOptions;
class Attrib;
class CleanupPass;
class Light;
class Camera;
class Hierarchy;
class Memory;
struct PolygonData;
class UpdateRollback;

// Shows a non-zero result of an import to the user (ShowResultMessage) and, after an
// unknown file version, runs the update check once. Always answers true.
bool ReportImportResult(int32_t code);

// The import commands: the menu entry LOADER_COMMAND_ID (ImportOptions.h, as the host
// keeps the options under it) and the scene loader's direct import.
constexpr int32_t DIRECT_IMPORT_COMMAND_ID = 1027289;
// The scene loader LoaderDirect, and the entries of the container the host keeps under
// its plug-in id, in which a load is handed over to the direct import.
constexpr int32_t LOADER_DIRECT_ID = 1027287;
constexpr int32_t LOADER_PREFS_FILE = 1000;      // path: the scene file
constexpr int32_t LOADER_PREFS_PREVIOUS = 1001;  // link: the host's active document when the load began
constexpr int32_t LOADER_PREFS_TARGET = 1002;    // link: the document the host made or chose as the target
constexpr int32_t LOADER_PREFS_MERGE = 1003;     // bool: merge
constexpr int32_t IDS_IMPORTNAME = 16001;
constexpr int32_t IDS_OPENSCENE = 16002;
constexpr int32_t IDS_STATUSCLICK = 16003;

// Frees a member made by the controller with KernelAlloc.
template <class T>
struct KernelDelete {
  void operator()(T* p) const {
    if (!p) return;
    p->~T();
    KernelFree(p);
  }
};
template <class T>
using KernelOwned = std::unique_ptr<T, KernelDelete<T>>;

struct FileFreer {
  void operator()(HostFile* f) const;
};

// What the timing report lists, in milliseconds.
struct ImportTimes {
  int64_t fileLoad = 0;
  int64_t prepare = 0;     // index tables and the update clean-up; holds matrix
  int64_t matrix = 0;
  int64_t polygons = 0;
  int64_t objects = 0;
  int64_t lights = 0;
  int64_t cameras = 0;
  int64_t clean = 0;
  int64_t optimize = 0;
  int64_t sort = 0;
  int64_t refresh = 0;
  int64_t total = 0;       // fileLoad + everything from the materials stage on
};

class Controller {
 public:
  // Makes the members in the order options, file, loader, attrib, cleanup, memory,
  // polygonData, camera, light, hierarchy; stops at the first that cannot be made.
  Controller();
  // Deletes hierarchy, polygonData, memory, light, camera, cleanup, attrib, loader,
  // options, then frees the file; busy state 2 and a clear status bar.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // One import into `document` (the command's document). `direct` skips the file
  // dialog and imports `file`.
  int32_t RunImport(HostDocument* document, bool direct, HostPath file);

  // True when every member could be made.
  bool Complete() const;

  std::unique_ptr<HostFile, FileFreer> file;
  KernelOwned<Loader> loader;
  KernelOwned<ImportOptions> options;
  KernelOwned<Attrib> attrib;
  KernelOwned<CleanupPass> cleanup;
  KernelOwned<Light> light;
  KernelOwned<Camera> camera;
  KernelOwned<Hierarchy> hierarchy;
  KernelOwned<Memory> memory;
  KernelOwned<PolygonData> polygonData;

  // What the builders work with, and the run's state; the options are read-only there.
  BuildContext context;
  ImportTimes times;   // of the last run, for the stages it reached

 private:
  int32_t OpenAndProbe(const HostPath& path);
  int32_t RunOptionsDialog();
  int32_t Load();
  int32_t ChooseTargetDocument(HostDocument* document, const HostPath& path);
  int32_t MakeRoot(HostDocument* doc, const HostPath& path, const HostPath& baseName, HostTag** tag);
  int32_t BeginUpdate(UpdateRollback* rollback);
  int32_t UpdateRoot(HostTag** tag);
  void SetOrigin();
  int32_t ChooseInstances();
  // Settles the options for the file, once, after the root's VexalTag kept them as the
  // user confirmed them: what the file lacks goes off, the material switches decide
  // each other, and the separator gets the joiner the names are built with.
  void SettleOptions();
  void ClearEarlierImport(HostObject* root);
  int32_t Build();
  int32_t CleanAndFinish(HostDocument* doc, HostObject* root);
  void Refresh(HostDocument* doc);
  void NameDocument(HostDocument* doc);
  void PrintTimes() const;
};

// The commands. Each builds a Controller for one run and shows a non-zero result.
class LoaderCommand final : public HostCommandData {
 public:
  bool Execute(HostDocument* doc) override { return Run(doc); }
  bool Run(HostDocument* document);
};

class DirectImportCommand final : public HostCommandData {
 public:
  bool Execute(HostDocument* doc) override { return Run(doc); }
  bool Run(HostDocument* document);
};

// Registers the chooser's two type icons and both commands (1027288, then 1027289).
bool RegisterLoaderCommand();
