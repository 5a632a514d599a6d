// The module's entry, its start-up sequence and its message handlers.
#include "VEXAL_import_c4d_Main.h"

#include <new>
#include <string>

#include "VEXAL_import_c4d_Cleaner.h"
#include "VEXAL_import_c4d_Controller.h"
#include "VEXAL_import_c4d_LoaderDirect.h"
#include "VEXAL_import_c4d_Menu.h"
#include "VEXAL_import_c4d_Sorter.h"
#include "VEXAL_import_c4d_Tags.h"
#include "VEXAL_import_c4d_Updater.h"
#include "host/HostCore.h"
#include "host/HostHost.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

// The module's record in the host's module registry, made when the module is loaded.
[[maybe_unused]] const bool g_moduleRecorded =
    HostRegisterModuleInfo("net.vexal.importer", 0, {"cinema.framework", "core.framework", "crypt.framework"});

// What the entry keeps between the host's calls: the references the host holds and
// the module's folder, whose res folder message 1 loads.
struct ModuleState {
  // Raised by each successful prepare call and lowered by each end call; the folder is valid while
  // this is above 0.
  int32_t references = 0;
  HostPath folder;
};
ModuleState g_module;

struct Registration {
  bool (*run)();
  const char* name;
};

// The start-up order; each step names the plug-in in its failure line.
constexpr Registration kRegistrations[] = {
    {RegisterVexalTag, "VexalTag"},
    {RegisterNewNullTag, "NewNullTag"},
    {RegisterSortTag, "SortTag"},
    {RegisterUpdateTag, "UpdateTag"},
    {RegisterLoaderCommand, "LoaderCommand"},
    {RegisterSorter, "Sorter"},
    {RegisterCleaner, "Cleaner"},
    {RegisterUpdater, "Updater"},
    {RegisterLoaderDirect, "LoaderDirect"},
    {RegisterReceiveMessage, "ReceiveMessage"},
    {RegisterObjNode, "ObjNode"},
};

constexpr const char* kBannerRule = "! =====================================";

// Only the first successful call reads the record; later ones just count and answer 1. A refused
// record gives -3 and changes nothing, so a later call can still succeed.
int32_t Prepare(const HostModuleRecord* record) {
  if (g_module.references > 0) {
    ++g_module.references;
    return 1;
  }
  // The order matters: the record is tested before its fields, and the path pointer before its
  // first character.
  if (!record || record->interfaceVersion < MIN_HOST_INTERFACE_VERSION || !record->modulePath ||
      !*record->modulePath)
    return -3;
  g_module.folder = HostPathGetDirectory(HostPath::Native(record->modulePath));
  g_module.references = 1;
  return 1;
}

int32_t Release() {
  // Example: after two prepare calls the first end call lowers the count to 1 and keeps the
  // folder, and the second reaches 0 and clears it. A surplus end call stops at the first test, so
  // the count cannot go negative.
  if (g_module.references > 0 && --g_module.references == 0) {
    g_module.folder = HostPath{};
    EndPlugin();
  }
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t c4d_main(int32_t action, void* data, void* result,
                                                                    void* record) {
  switch (action) {
    case HOST_MODULE_PREPARE: return Prepare(static_cast<const HostModuleRecord*>(record));
    case HOST_MODULE_START: return StartPlugin() ? 1 : 0;
    case HOST_MODULE_END: return Release();
    case HOST_MODULE_VERSION: return 5;
    case HOST_MODULE_MESSAGE:
      // For messages, data is the id itself stored in the pointer's value and is not dereferenced;
      // result carries the message's own data. A false answer becomes -1.
      return HandlePluginMessage(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)), result) ? 1 : -1;
    default: return -1;
  }
}

bool StartPlugin() {
  for (const Registration& step : kRegistrations) {
    // The first failure ends the start-up and the host gets 0; steps already done are not undone
    // here. RegisterLoaderDirect needs its resource string, so the resources must be loaded before
    // this runs.
    if (!step.run()) {
      ConsolePrint("Vexal failed to register '%s'", step.name);
      return false;
    }
  }
  ConsolePrint("%s", kBannerRule);
  ConsolePrint("! %s", "Vexal importer for Cinema4D v2.62");
  ConsolePrint("!");
  ConsolePrint("! %s", kVexalWebAddress);
  ConsolePrint("%s", kBannerRule);
  return true;
}

void EndPlugin() {}

bool HandlePluginMessage(int32_t id, void* data) {
  switch (id) {
    case HOST_PLUGINMSG_PRIORITY:
      // Here data points to the integer that receives the priority; with null nothing is written,
      // yet the message counts as handled.
      if (data) *static_cast<int32_t*>(data) = PLUGIN_START_PRIORITY;
      return true;
    case HOST_PLUGINMSG_RESOURCES:
      // Without a module path from the host there is no res folder to load.
      return !g_module.folder.text.empty() && HostLoadPluginResources(g_module.folder);
    case HOST_PLUGINMSG_MENUS: InsertPluginMenu(); return true;
    // The import command's plug-in id doubles as the message id.
    case DIRECT_IMPORT_COMMAND_ID: return RunDirectImport();
    // False, and so -1 for the host, is the normal answer once an import has used the target.
    case MSG_CLOSE_LOADER_DOCUMENT: return CloseUnusedLoaderDocument();
    default: return false;
  }
}

bool ReceiveMessage::OnMessage(int32_t id, const HostContainer& /*msg*/) {
  // Only posts an event instead of closing the document inside this handler; HandlePluginMessage
  // does the closing under the posted id. Other ids are ignored.
  if (id == RECEIVE_MESSAGE_ID) HostPostCoreEvent(MSG_CLOSE_LOADER_DOCUMENT, 0);
  return true;
}

bool RegisterReceiveMessage() {
  return HostRegisterMessageHandler(RECEIVE_MESSAGE_ID, HostString::Empty(), 1, new (std::nothrow) ReceiveMessage());
}

// Handed to the host as a callback, so exhausted memory gives null rather than an exception
// passing through host code.
HostNodeData* AllocObjNode() { return new (std::nothrow) ObjNode(); }

bool RegisterObjNode() {
  // The name is fixed text, so unlike RegisterLoaderDirect this step does not depend on the
  // resources.
  return HostRegisterNode(OBJ_NODE_ID, StringFromText("Vexal AcObject Node"), 0x40000000, AllocObjNode, nullptr, 0);
}
