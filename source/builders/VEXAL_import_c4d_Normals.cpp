/*
 * Wraps the host's modelling commands so that a call needs a command id, an object and optional
 * settings. The phong, weld and normals methods go through RunCommand and answer with a bool,
 * which the polygon builder turns into result codes. In the optimise pass RunOptimise sets the
 * progress total, then OptimiseTree walks the tree and hands polygon objects to OptimiseObject.
 * The first non-zero code ends the walk and is returned up through the recursion.
 */
#include "VEXAL_import_c4d_Normals.h"

#include <memory>

#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostModeling.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

constexpr const char* kObjectRule = "----------------------------------------";
constexpr int32_t kProgressEvery = 10;  // objects between progress updates and Escape polls

struct RecordDeleter {
  void operator()(HostModelingRecord* r) const { HostModelingRecordFree(r); }
};
struct ContainerDeleter {
  void operator()(HostContainer* c) const { HostContainerFree(c); }
};

}  // namespace

// Keeps the context's address, not a copy, so the context must outlive this object.
Normals::Normals(const BuildContext* context) : options(context->options), context_(context) {}

bool Normals::RunCommand(int32_t command, HostObject* object, std::initializer_list<CommandSetting> settings) {
  // Declared ahead of the record so that it is destroyed after it: the record holds a plain
  // pointer to this container.
  std::unique_ptr<HostContainer, ContainerDeleter> container;
  if (settings.size() > 0) {
    container.reset(HostContainerAlloc(0));
    if (!container) return false;
    HostContainerInit(container.get(), 0);
    for (const CommandSetting& s : settings) {
      if (s.isReal)
        HostContainerSetFloat(container.get(), s.id, s.real);
      else
        HostContainerSetBool(container.get(), s.id, s.flag);
    }
  }
  std::unique_ptr<HostModelingRecord, RecordDeleter> record(HostModelingRecordAlloc());
  if (!record) return false;
  *record = HostModelingRecord{};
  record->document = context_->document;
  record->object = object;
  record->settings = container.get();
  if (!HostRunModelingCommand(command, record.get())) return false;
  HostNodeMessage(object, HOST_MSG_POINTS_CHANGED, nullptr);
  HostPostChangeEvent(0);
  return true;
}

bool Normals::SetPhong(HostObject* object) {
  // The phong tag has to be set before BreakPhong, whose command takes the normals from it.
  if (!HostObjectSetPhong(object, true, true, options->phongAngle)) return false;
  return BreakPhong(object);
}

bool Normals::BreakPhong(HostObject* object) {
  // Switched off counts as success, so false means that the command failed.
  if (!options->breakPhong) return true;
  return RunCommand(HOST_COMMAND_PHONG_NORMALS, object);
}

// Every corner arrives as a point of its own: merge the exact duplicates and drop what
// no polygon uses, whatever the user's optimise settings are.
bool Normals::WeldPoints(HostObject* object) {
  return RunCommand(HOST_COMMAND_OPTIMIZE, object,
                    {Flag(HOST_OPTIMIZE_POINTS, true), Flag(HOST_OPTIMIZE_UNUSEDPOINTS, true),
                     Flag(HOST_OPTIMIZE_POLYGONS, false), Real(HOST_OPTIMIZE_TOLERANCE, 0.0)});
}

bool Normals::ProcessNormals(HostObject* object) { return RunCommand(HOST_COMMAND_ALIGN_NORMALS, object); }

void Normals::PrintCounts(const char* label, HostObject* object) {
  ConsolePrintString(StringFromText(label) + NumberToString(HostObjectGetTagDataCount(object, HOST_TAG_POINT)) +
                     StringFromText(" / ") + NumberToString(HostObjectGetTagDataCount(object, HOST_TAG_POLYGON)));
}

int32_t Normals::OptimiseObject(HostObject* object) {
  ConsolePrint("%s", kObjectRule);
  ConsolePrintString(HostNodeGetName(object));
  PrintCounts("Original:  Point / Polygon Number:   ", object);
  const ImportOptions& o = *options;
  // A step that is switched off is skipped and is no failure. When a step fails, nothing here
  // undoes what was already done to the object.
  if (o.untriangulate &&
      !RunCommand(HOST_COMMAND_UNTRIANGULATE, object,
                  {Flag(HOST_UNTRIANGULATE_SELECTIONS, o.untriangulateEvaluateAngle), Flag(HOST_UNTRIANGULATE_CONVEX, o.untriangulateNgonEdges),
                   Real(HOST_UNTRIANGULATE_ANGLE, o.untriangulateAngle)}))
    return RESULT_OPTIMISE_FAILED;
  if (o.optimise &&
      !RunCommand(HOST_COMMAND_OPTIMIZE, object,
                  {Flag(HOST_OPTIMIZE_POINTS, o.optimisePoints), Flag(HOST_OPTIMIZE_UNUSEDPOINTS, o.optimiseUnusedPoints),
                   Flag(HOST_OPTIMIZE_POLYGONS, o.optimisePolygons), Real(HOST_OPTIMIZE_TOLERANCE, o.optimiseTolerance)}))
    return RESULT_OPTIMISE_FAILED;
  PrintCounts("Optimized: Point / Polygon Number:   ", object);
  return RESULT_OK;
}

// Depth first, children before their parent; the next sibling is taken before the
// child is worked on. An update leaves the user's meshes below an UpdateTag as they are.
int32_t Normals::OptimiseTree(HostObject* node) {
  const bool update = options->targetMode == kTargetUpdate;
  for (HostNode* child = HostNodeGetFirstChild(node); child;) {
    HostNode* next = HostNodeGetNext(child);
    auto* object = static_cast<HostObject*>(child);
    // A tagged child is skipped with everything below it. The node passed in is not tested itself,
    // so a tag on the root does not stop the walk.
    if (!update || !HostObjectGetTag(object, UPDATE_TAG_ID, 0)) {
      if (int32_t r = OptimiseTree(object)) return r;
    }
    child = next;
  }
  if (!HostNodeIsInstanceOf(node, HOST_OBJECT_POLYGON)) return RESULT_OK;
  if (int32_t r = OptimiseObject(node)) return r;
  // count does not yet include the object just finished: with 25 objects the bar is set to 0, 10
  // and 20, after the 1st, 11th and 21st. A cancel keeps the objects optimised so far.
  if (count % kProgressEvery == 0) {
    SetProgress(count, progressTotal);
    if (UserBreak()) return RESULT_CANCELED;
  }
  ++count;
  return RESULT_OK;
}

int32_t RunOptimise(Normals& normals, HostObject* root, int32_t total) {
  // Must be set before the walk, which passes it to SetProgress. count is not reset, so another
  // run on the same Normals continues from the old value.
  normals.progressTotal = total;
  ConsolePrint("%s", kConsoleBannerRule);
  ConsolePrint("Optimizing");
  ConsolePrint("%s", kConsoleBannerRule);
  ShowStatusText(IDS_STATUS_OPTIMISE);
  const int32_t r = normals.OptimiseTree(root);
  // The result waits in r so that the status bar is cleared after a failure or cancel too.
  ClearStatusBar();
  return r;
}
