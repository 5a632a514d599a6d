#include "VEXAL_import_c4d_Controller.h"

#include <cmath>
#include <new>
#include <utility>

#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_BuildingFacts.h"
#include "VEXAL_import_c4d_Camera.h"
#include "VEXAL_import_c4d_Cleaner.h"
#include "VEXAL_import_c4d_DlgInstance.h"
#include "VEXAL_import_c4d_Hierarchy.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Light.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_import_c4d_Memory.h"
#include "VEXAL_import_c4d_OptionsDialog.h"
#include "VEXAL_import_c4d_Polygon.h"
#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_Sorter.h"
#include "VEXAL_import_c4d_Tags.h"
#include "VEXAL_import_c4d_ToolCommand.h"
#include "VEXAL_import_c4d_UpdateRollback.h"
#include "VEXAL_import_c4d_Updater.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostDialog.h"
#include "host/HostFile.h"
#include "host/HostHost.h"
#include "host/HostPlugins.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

constexpr int32_t kProbeBytes = 64;

constexpr int32_t HOST_DRAW_VIEWS_NO_ANIMATION = 0x8000;

// The origin moves when the scene centre moved by more than 1e-6 (single precision).
constexpr double kOriginTolerance = 9.999999974752427e-7;

// Makes a member in zero-filled framework memory, so that a failure can be
// reported as 10005 instead of throwing.
template <class T, class... Args>
KernelOwned<T> KernelNew(Args&&... args) {
  void* memory = KernelAlloc(static_cast<int64_t>(sizeof(T)));
  if (!memory) {
    NoteAllocationError(0, __FILE__, __LINE__);
    return nullptr;
  }
  return KernelOwned<T>(new (memory) T(std::forward<Args>(args)...));
}

// The run's undo group: closed on every way out once it was opened, so that a
// failed import is one undo step like a successful one.
class UndoGroup {
 public:
  UndoGroup() = default;
  UndoGroup(const UndoGroup&) = delete;
  UndoGroup& operator=(const UndoGroup&) = delete;
  ~UndoGroup() { Close(); }

  void Open(HostDocument* doc) {
    if (HostDocumentStartUndo(doc)) doc_ = doc;
  }
  void Close() {
    if (doc_) HostDocumentEndUndo(doc_);
    doc_ = nullptr;
  }

 private:
  HostDocument* doc_ = nullptr;
};

// A stage's timer; Stop() answers the milliseconds since the start.
class StageTimer {
 public:
  StageTimer() : start_(HostGetTimer()) {}
  int64_t Stop() const { return HostGetTimer() - start_; }

 private:
  int64_t start_;
};

struct DialogDelete {
  void operator()(HostDialog* dialog) const { HostDialogFree(dialog); }
};
template <class T>
using DialogOwned = std::unique_ptr<T, DialogDelete>;

struct BitmapDelete {
  void operator()(HostBitmap* bitmap) const { HostBitmapFree(bitmap); }
};
using BitmapOwned = std::unique_ptr<HostBitmap, BitmapDelete>;

void PrintBanner(const char* text) {
  ConsolePrint("%s", kConsoleBannerRule);
  ConsolePrint("%s", text);
  ConsolePrint("%s", kConsoleBannerRule);
}

// A name without its suffix ("house.VEXAL" gives "house").
HostString WithoutSuffix(const HostString& name) {
  HostPath path = HostPathFromString(name, HostPathSpelling::Native);
  HostPathClearSuffix(&path);
  return HostPathToString(path);
}

HostPath PathWithoutSuffix(const HostPath& path) {
  HostPath copy = path;
  HostPathClearSuffix(&copy);
  return copy;
}

void RemoveRootTag(HostDocument* doc, HostObject* root, int32_t type, bool undo) {
  HostTag* tag = HostObjectGetTag(root, type, 0);
  if (!tag) return;
  if (undo) AddUndoDelete(doc, tag);
  HostObjectRemoveTag(root, type, 0);
}

// An image of the plug-in's "res" folder; null when it cannot be read.
BitmapOwned LoadResImage(const char* file) {
  BitmapOwned bitmap(HostBitmapAlloc());
  const HostPath path =
      HostPathJoin(HostPathJoin(HostGetPluginFolder(), StringFromText("res")), StringFromText(file));
  if (!bitmap || !HostBitmapInitFromFile(bitmap.get(), path, -1, 0)) return nullptr;
  return bitmap;
}

int32_t RunCommandImport(HostDocument* document, bool direct, const HostPath& file) {
  HostRequestRedraw();
  Controller controller;
  const int32_t result = controller.RunImport(document, direct, file);
  if (result != 0) ReportImportResult(result);
  return result;
}

}  // namespace

void FileFreer::operator()(HostFile* f) const { HostFileFree(f); }

bool ReportImportResult(int32_t code) {
  ShowResultMessage(code);
  // A file this importer does not know may come from a newer exporter: look for a
  // newer importer once the user has read why the import stopped.
  if (code == RESULT_VERSION_UNKNOWN) RunUpdateCheckOnce();
  return true;
}

// --- construction -----------------------------------------------------------------------

Controller::Controller() {
  options = KernelNew<ImportOptions>();
  if (!options) return;
  file.reset(HostFileAlloc());
  if (!file) return;
  loader = KernelNew<Loader>(options.get(), file.get());
  if (!loader) return;
  context.scene = loader.get();
  context.options = options.get();
  attrib = KernelNew<Attrib>(&context);
  if (!attrib) return;
  context.attrib = attrib.get();
  cleanup = KernelNew<CleanupPass>();
  if (!cleanup) return;
  memory = KernelNew<Memory>(&context);
  if (!memory) return;
  context.memory = memory.get();
  polygonData = KernelNew<PolygonData>();
  if (!polygonData) return;
  context.data = polygonData.get();
  camera = KernelNew<Camera>(&context);
  if (!camera) return;
  light = KernelNew<Light>(&context);
  if (!light) return;
  context.light = light.get();
  hierarchy = KernelNew<Hierarchy>(&context);
}

Controller::~Controller() {
  hierarchy.reset();
  polygonData.reset();
  memory.reset();
  light.reset();
  camera.reset();
  cleanup.reset();
  attrib.reset();
  loader.reset();
  options.reset();
  file.reset();
  HostSetBusyState(BUSY_IDLE);
  HostStatusClear();
}

bool Controller::Complete() const {
  return options && file && loader && attrib && cleanup && memory && polygonData && camera && light && hierarchy;
}

// --- the run ----------------------------------------------------------------------------

int32_t Controller::RunImport(HostDocument* document, bool direct, HostPath path) {
  if (!Complete()) return RESULT_OUT_OF_MEMORY;
  times = ImportTimes{};

  // Resources, file choice, open, probe, header.
  const HostString title = HostGetResourceString(IDS_OPENSCENE);
  if (IsEmptyString(title)) return RESULT_RESOURCE_STRING_EMPTY;
  if (!direct && !HostFileSelect(&path, HOST_FILESELECT_LOAD, title)) return RESULT_CANCELED;
  int32_t result = OpenAndProbe(path);
  if (result != 0) return result;
  options->sceneFile = path;
  result = loader->OpenScene();
  if (result != 0) return result;

  result = RunOptionsDialog();
  if (result != 0) return result;
  result = Load();
  if (result != 0) return result;

  result = ChooseTargetDocument(document, path);
  if (result != 0) return result;
  HostDocument* doc = context.document;

  const HostPath baseName = PathWithoutSuffix(path);
  ConsolePrint("%s", kConsoleBannerRule);
  UndoGroup undoGroup;
  if (options->undo) undoGroup.Open(doc);
  // Declared after the undo group: a cancelled or failed update is put back before the
  // group closes.
  UpdateRollback rollback;
  if (options->targetMode == kTargetUpdate) {
    result = BeginUpdate(&rollback);
    if (result != 0) return result;
  }

  HostTag* tag = nullptr;
  result = options->targetMode == kTargetUpdate ? UpdateRoot(&tag) : MakeRoot(doc, path, baseName, &tag);
  if (result != 0) return result;
  HostObject* root = context.root;

  SetOrigin();
  if (options->undo) AddUndoChange(doc, root);
  StoreOptionsInTag(tag, options.get(), loader.get(), context.origin);
  if (options->undo) AddUndoChange(doc, tag);
  // The stories where the polygons are placed (shifted by the centre as ShiftByCentre
  // shifts them): a plan can cut each however the objects are grouped.
  MarkSceneStories(root, *loader, options->scale, options->relativeToOrigin ? loader->centre.y : 0.0);

  result = ChooseInstances();
  if (result != 0) return result;

  const StageTimer run;
  HostSetBusyState(BUSY_WORKING);
  SettleOptions();
  result = attrib->PrepareMaterials();
  if (result != 0) return result;

  const StageTimer prepare;
  result = memory->BuildHierarchyTables();
  if (result != 0) return result;
  times.matrix = prepare.Stop();
  cleanup->document = doc;
  if (options->targetMode == kTargetUpdate) ClearEarlierImport(root);
  times.prepare = prepare.Stop();

  result = Build();
  if (result != 0) return result;
  // The materials are made: the texture folder is the one their images went into.
  RecordTextureFolder(tag, context.textureFolder);
  result = CleanAndFinish(doc, root);
  if (result != 0) return result;
  rollback.Commit();

  Refresh(doc);
  if (options->targetMode != kTargetUpdate) NameDocument(doc);
  undoGroup.Close();
  times.total = times.fileLoad + run.Stop();
  PrintTimes();
  return 0;
}

int32_t Controller::OpenAndProbe(const HostPath& path) {
  if (!HostFileOpenRead(file.get(), path)) {
    // A host that fails the open without saying why still failed it.
    const int32_t error = HostFileGetError(file.get());
    return error != 0 ? error : HOST_FILEERROR_OPEN;
  }
  uint8_t probe[kProbeBytes] = {};
  const int64_t got = HostFileReadBytes(file.get(), probe, kProbeBytes);
  if (!Loader::IsSceneFile(path, probe, static_cast<int32_t>(got))) return RESULT_NOT_A_SCENE_FILE;
  return 0;
}

int32_t Controller::RunOptionsDialog() {
  DialogOwned<OptionsDialog> dialog(new (std::nothrow) OptionsDialog(options.get(), loader.get()));
  if (!dialog) return RESULT_OPTIONS_DIALOG_FAILED;
  if (!HostDialogOpen(dialog.get(), -1, -1, 0, 0, 0, 0)) return RESULT_CANCELED;
  // What the user confirmed includes the scales it gives for this file's unit: the
  // reader reads every length with them, and the root's VexalTag keeps them.
  options->ApplyImportScales(UsableFileUnitFactor(loader->fileUnitFactor));
  return 0;
}

int32_t Controller::Load() {
  const StageTimer load;
  HostSetBusyState(BUSY_WORKING);
  StatusBarProgress progress;
  // The bulk sections of a large file are read on the host's worker threads as well.
  HostWorkerPool pool;
  const int32_t result = loader->LoadScene(&progress, pool.Threads());
  if (result != 0) return result;
  // A file without any UVW records imports without UVWs (12380 goes off below);
  // only a partial set cannot be matched to the polygons.
  if (loader->uvwCount != 0 && loader->uvwCount != loader->polygonCount) return RESULT_UVW_COUNT_MISMATCH;
  HostFileClose(file.get());
  times.fileLoad = load.Stop();
  return 0;
}

int32_t Controller::ChooseTargetDocument(HostDocument* document, const HostPath& path) {
  if (options->targetMode != kTargetNewDocument) {
    // Merging or updating needs the command's document.
    if (!document) return RESULT_NEW_DOCUMENT_FAILED;
    context.document = document;
    return 0;
  }
  HostDocument* doc = HostDocumentAlloc();
  if (!doc) return RESULT_NEW_DOCUMENT_FAILED;
  HostSetDocumentName(doc, HostPathFileNameString(path));
  HostInsertDocument(doc);
  HostSetActiveDocument(doc);
  context.document = doc;
  HostDocumentEnsureView(doc);
  return 0;
}

int32_t Controller::MakeRoot(HostDocument* doc, const HostPath& path, const HostPath& baseName, HostTag** tag) {
  if (!HostDocumentGetFirstObject(doc)) HostSetDocumentName(doc, HostPathFileNameString(path));
  HostObject* root = HostObjectAlloc(HOST_OBJECT_NULL);
  if (!root) return RESULT_ROOT_NULL_FAILED;
  HostNodeSetName(root, HostPathFileNameString(baseName), 1);
  *tag = HostObjectMakeTag(root, VEXAL_TAG_ID, nullptr);
  if (!*tag) {
    HostNodeFree(root);   // never inserted: still the run's
    return RESULT_VEXALTAG_FAILED;
  }
  HostDocumentInsertObject(doc, root, nullptr, nullptr, true, true);
  if (options->undo) AddUndoNew(doc, root);
  context.root = root;
  return 0;
}

// Nothing of the earlier import is changed before the rollback holds it; from here on
// an update leaves protected objects to the user in every pass.
int32_t Controller::BeginUpdate(UpdateRollback* rollback) {
  // The options dialog falls back to merging without a chosen import; a root
  // that is still missing here cannot be updated.
  if (!options->updateRoot) return RESULT_ROOT_NULL_FAILED;
  context.root = options->updateRoot;
  cleanup->leaveProtected = true;
  return rollback->Take(context.document, context.root, &cleanup->keepRemoved);
}

int32_t Controller::UpdateRoot(HostTag** tag) {
  HostObject* root = context.root;
  HostDocument* doc = context.document;
  RemoveRootTag(doc, root, FOREIGN_ROOT_TAG_A, options->undo);
  RemoveRootTag(doc, root, FOREIGN_ROOT_TAG_B, options->undo);
  *tag = HostObjectGetTag(root, VEXAL_TAG_ID, 0);
  if (*tag) {
    const ImportOrigin earlier = ReadImportOrigin(*tag);
    context.origin = earlier.origin;
    context.previousRelative = earlier.relative;
    return 0;
  }
  *tag = HostObjectMakeTag(root, VEXAL_TAG_ID, nullptr);
  if (!*tag) return RESULT_VEXALTAG_FAILED;
  if (options->undo) AddUndoNew(doc, *tag);
  return 0;
}

void Controller::SetOrigin() {
  BuildContext& o = context;
  o.previousOrigin = o.origin;
  const HostVector& centre = loader->centre;
  o.originDelta = HostVector{centre.x - o.previousOrigin.x, centre.y - o.previousOrigin.y, centre.z - o.previousOrigin.z};
  o.origin = centre;
  if (!o.previousRelative && !options->relativeToOrigin) {
    o.origin = HostVector{};
    return;
  }
  const HostVector& d = o.originDelta;
  o.originMoved = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > kOriginTolerance;
}

int32_t Controller::ChooseInstances() {
  // The chooser decides for this run only; the setting stays as the user confirmed it.
  context.buildChosenGroups = options->instances;
  if (!context.buildChosenGroups) return 0;
  int32_t result = memory->CollectObjectGroups();
  if (result != 0) return result;
  if (memory->ObjectGroups().empty()) return 0;
  DialogOwned<DlgInstance> dialog(new (std::nothrow) DlgInstance(memory.get()));
  if (!dialog) return RESULT_CHOOSER_DIALOG_FAILED;
  const bool confirmed = HostDialogOpen(dialog.get(), -1, -1, 0, 0, 0, 0);
  if (confirmed && memory->InstanceGroupCount() > 0) {
    if (memory->BuildInstanceGroups() != 0) return RESULT_INSTANCE_GROUPS_REBUILD_FAILED;
  } else {
    context.buildChosenGroups = false;
  }
  return 0;
}

void Controller::SettleOptions() {
  ImportOptions& o = *options;
  if (loader->version < SCENE_VERSION_250) o.elementLevel = false;
  if (loader->uvwCount == 0) o.useUvws = false;
  o.objectPerElement = false;
  if (!o.splitByMaterial) {
    o.materials = false;
    o.objectPerElement = true;
  }
  if (!o.materialNulls) {
    o.materialPlacement = MATERIALS_ON_OBJECTS;
  } else if (o.materialPlacement == MATERIALS_ON_GROUP) {
    o.removeEmptyOnUpdate = true;
  }
  if (IsEmptyString(o.separator)) o.separator = StringFromText("::");
  const HostString blank = StringFromText(o.blankAroundSeparator ? " " : "");
  o.joiner = blank + o.separator + blank;
}

void Controller::ClearEarlierImport(HostObject* root) {
  ShowStatusText(IDS_STATUS_CLEAR_PREVIOUS);
  cleanup->ClearPreviousImport(root, true, options->undo);
  ConsolePrintString(NumberToString(cleanup->removedObjects) + StringFromText(" Object Deleted"));
  ConsolePrint("%s", kConsoleBannerRule);
  ClearStatusBar();
}

int32_t Controller::Build() {
  const StageTimer hierarchyTimer;
  context.instancePass = false;
  context.materialPass = options->materialNulls;
  ShowStatusText(IDS_STATUS_HIERARCHY);
  int32_t result = hierarchy->BuildHierarchy();
  ClearStatusBar();
  if (result != 0) return result;
  times.polygons = hierarchyTimer.Stop();

  const StageTimer objectsTimer;
  if (context.buildChosenGroups) {
    // The instance pass puts every material on its objects (BuildContext::MaterialPlacement).
    context.instancePass = true;
    context.materialPass = false;
    result = hierarchy->CreateObjects();
    if (result != 0) return result;
  }
  times.objects = objectsTimer.Stop();

  const StageTimer camerasTimer;
  context.instancePass = false;
  result = camera->BuildCameras();
  if (result != 0) return result;
  times.cameras = camerasTimer.Stop();

  const StageTimer lightsTimer;
  result = light->BuildLights();
  if (result != 0) return result;
  times.lights = lightsTimer.Stop();
  return 0;
}

int32_t Controller::CleanAndFinish(HostDocument* doc, HostObject* root) {
  const StageTimer cleanTimer;
  ShowStatusText(IDS_STATUS_REMOVE_EMPTY);
  // An update may leave earlier polygon objects empty; removing them is undoable
  // so that the user's undo brings the earlier import back whole.
  if (options->targetMode == kTargetUpdate && options->removeEmptyOnUpdate)
    cleanup->RemoveEmptyPolygonObjects(root, options->undo);
  cleanup->RemoveEmptyObjects(root, true, false, false);
  ClearStatusBar();
  times.clean = cleanTimer.Stop();

  const StageTimer optimiseTimer;
  if (options->optimise || options->untriangulate) {
    const int32_t result = hierarchy->OptimiseHierarchy(root, &cleanup->keptPolygonObjects);
    if (result != 0) return result;
  }
  times.optimize = optimiseTimer.Stop();

  const StageTimer sortTimer;
  ShowStatusText(IDS_STATUS_SORT);
  if (options->sort) {
    PrintBanner("Sorting....");
    ChildSorter sorter(doc, options->sortEveryObject);
    sorter.leaveProtected = options->targetMode == kTargetUpdate;
    const int32_t result = sorter.SortTree(root);
    sorter.Clear();
    if (result != 0) return result;
  }
  cleanup->RemoveNewNullTags(root);
  ClearStatusBar();
  times.sort = sortTimer.Stop();
  // Last, so that the passes above treat a group protected in this run as any other.
  return hierarchy->ProtectChosenBases();
}

void Controller::Refresh(HostDocument* doc) {
  const StageTimer refreshTimer;
  ShowStatusText(IDS_STATUS_REFRESH);
  HostNodeMessage(doc, HOST_MSG_UPDATE, nullptr);
  HostPostChangeEvent(0);
  if (options->targetMode != kTargetUpdate) {
    HostDocumentEnsureView(doc);
    HostView* view = HostDocumentGetActiveView(doc);
    // A view that looks through a scene camera keeps what the user framed.
    if (view && !HostViewHasSceneCamera(view)) {
      HostDrawViews(HOST_DRAW_VIEWS_NO_ANIMATION, view);
      HostCallCommand(HOST_COMMAND_FRAME_SCENE, 0);
      HostNodeMessage(view, HOST_MSG_UPDATE, nullptr);
    }
  }
  HostStatusClear();
  times.refresh = refreshTimer.Stop();
}

void Controller::NameDocument(HostDocument* doc) {
  const HostString name = HostGetDocumentName(doc);
  const bool hasSuffix = HostPathHasSuffix(HostPathFromString(name, HostPathSpelling::Native), "VEXAL");
  if (hasSuffix || IsEmptyFilename(HostGetDocumentFolder(doc))) HostSetDocumentName(doc, WithoutSuffix(name));
}

void Controller::PrintTimes() const {
  const std::pair<const char*, int64_t> lines[] = {
      {"File Load Time:         ", times.fileLoad}, {"Prepare File Time:      ", times.prepare},
      {"Matrix Create Time:     ", times.matrix},   {"Polygons Create Time:   ", times.polygons},
      {"Objects Create Time:    ", times.objects},  {"Lights Create Time:     ", times.lights},
      {"Cameras Create Time:    ", times.cameras},  {"Hierarchy Clean Time:   ", times.clean},
      {"Optimizing Time:        ", times.optimize}, {"Sort Time:              ", times.sort},
      {"Refresh Time:           ", times.refresh},  {"Total Run Time:         ", times.total},
  };
  ConsolePrint("%s", kConsoleBannerRule);
  for (const auto& [label, ms] : lines) {
    ConsolePrintString(StringFromText(label) + HostFormatFloat(static_cast<double>(ms) * 0.001, -1, -3, false, U' ') +
                       StringFromText(" seconds"));
  }
  ConsolePrint("%s", kConsoleBannerRule);
}

// --- the commands -------------------------------------------------------------------------

bool LoaderCommand::Run(HostDocument* document) {
  PrintBanner("File Opened from Plugins Menu");
  return RunCommandImport(document, false, HostPath{}) == 0;
}

bool DirectImportCommand::Run(HostDocument* document) {
  const HostContainer* handOver = HostGetPluginPrefs(LOADER_DIRECT_ID);
  const HostPath path = handOver ? HostContainerGetPath(handOver, LOADER_PREFS_FILE) : HostPath{};
  return RunCommandImport(document, true, path) == 0;
}

bool RegisterLoaderCommand() {
  BitmapOwned types = LoadResImage("Vexal_type.tif");
  if (!types) {
    ConsolePrint("Vexal failed to load image: Vexal_type.tif");
    return false;
  }
  HostRegisterIcon(CHOOSER_ICON_TYPE6, types.get(), 0, 0, 16, 16, 1);
  HostRegisterIcon(CHOOSER_ICON_TYPE_OTHER, types.get(), 16, 0, 16, 16, 1);

  const HostString help = HostGetResourceString(IDS_STATUSCLICK);
  if (IsEmptyString(help)) {
    ConsolePrint("Vexal failed to load str: IDS_STATUSCLICK");
    return false;
  }
  const HostString name = HostGetResourceString(IDS_IMPORTNAME);
  if (IsEmptyString(name)) {
    ConsolePrint("Vexal failed to load str: IDS_IMPORTNAME");
    return false;
  }
  HostBitmap* icon = HostLoadPluginImage("Vexal_window.tif", 1.0);
  const bool registered =
      HostRegisterCommand(LOADER_COMMAND_ID, name, HOST_COMMAND_INFO, icon, help, new (std::nothrow) LoaderCommand());
  HostFreeImage(icon);
  if (!registered) return false;
  return HostRegisterCommand(DIRECT_IMPORT_COMMAND_ID, name, HOST_COMMAND_INFO, nullptr, help,
                             new (std::nothrow) DirectImportCommand());
}
