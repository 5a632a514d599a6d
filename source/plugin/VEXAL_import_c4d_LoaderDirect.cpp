// The scene loader and the two plug-in messages that belong to it.
#include "VEXAL_import_c4d_LoaderDirect.h"

#include <new>

#include "VEXAL_import_c4d_Controller.h"
#include "host/HostCore.h"
#include "host/HostFile.h"
#include "host/HostHost.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {


// A stored link can refer to a node of another type, so the type is tested before the cast; a
// wrong type reads as null, like an empty link.
HostDocument* AsDocument(HostNode* node) {
  return node && HostNodeGetType(node) == HOST_DOCUMENT ? static_cast<HostDocument*>(node) : nullptr;
}

HostDocument* StoredDocument(const HostContainer* c, int32_t id) {
  return c ? AsDocument(HostContainerGetLink(c, id)) : nullptr;
}

// The target is used up: closed here, or the import goes into it.
void ForgetTarget() {
  // Writes straight into the host's container, without the set call that LoadFile needs for its
  // copy.
  if (HostContainer* c = HostGetPluginPrefs(LOADER_DIRECT_ID)) HostContainerSetLink(c, LOADER_PREFS_TARGET, nullptr);
}

// Runs the import command on the main thread into `document` and waits for it.
// A document that is the stored target is forgotten first, as it takes the import.
bool ImportOnMainThread(HostDocument* document) {
  // The lambda captures by reference, which holds only because the final true keeps this call
  // waiting until it has run.
  bool answer = false;
  HostExecuteOnMainThread(
      [&] {
        // Forgetting comes before the command, so a close message during or after the import finds
        // no target and leaves the document open.
        if (document == StoredDocument(HostGetPluginPrefs(LOADER_DIRECT_ID), LOADER_PREFS_TARGET)) ForgetTarget();
        answer = ExecuteDirectImportCommand(document);
      },
      true);
  return answer;
}

}  // namespace

bool LoaderDirect::AcceptsFile(HostNode* /*node*/, const HostPath& name, const uint8_t* /*probe*/, int32_t /*size*/) {
  return HostPathHasSuffix(name, "VEXAL");
}

int32_t LoaderDirect::LoadFile(HostNode* /*node*/, const HostPath& name, HostDocument* doc, int32_t flags,
                               HostString* /*error*/, void* /*thread*/) {
  ConsolePrint("%s", kConsoleBannerRule);
  ConsolePrintString(StringFromText("File Opened from File Menu: ") + HostPathToString(name));
  ConsolePrint("%s", kConsoleBannerRule);
  HostStatusClear();

  HostContainer c(LOADER_DIRECT_ID);
  if (const HostContainer* stored = HostGetPluginPrefs(LOADER_DIRECT_ID)) {
    // Working on a copy of the stored container keeps its other entries when it is written back
    // below. Without one, a fresh container is used and the load goes on.
    c = *stored;
  } else {
    ConsolePrint("Not Found BaseContainer: Direct Loader");
    ConsolePrint("%s", kConsoleBannerRule);
  }
  HostContainerSetPath(&c, LOADER_PREFS_FILE, name);
  // Must be taken before ResolveImportDocument runs, since that may change the active document.
  HostContainerSetLink(&c, LOADER_PREFS_PREVIOUS, HostGetActiveDocument());
  HostContainerSetLink(&c, LOADER_PREFS_TARGET, doc);
  HostContainerSetBool(&c, LOADER_PREFS_MERGE, (flags & HOST_LOADFLAG_MERGE) != 0);
  // Stored before the main-thread step, because ResolveImportDocument and the import take their
  // input from this container.
  HostSetPluginPrefs(LOADER_DIRECT_ID, &c);

  bool otherDocument = false;
  HostExecuteOnMainThread(
      [&] {
        // Passes false because the host's load of doc is still running, so doc must not be freed
        // here.
        HostDocument* d = ResolveImportDocument(false);
        // With no document to import into there is no import, and the target is unused.
        if (d && HostFindPlugin(DIRECT_IMPORT_COMMAND_ID, HOST_PLUGIN_COMMAND)) ImportOnMainThread(d);
        // Example: A is active and the host makes B for a plain open. The import goes into A, A
        // differs from B, and the host gets USERBREAK. A merge into the active document gives
        // NONE.
        otherDocument = d != doc;
      },
      true);
  return otherDocument ? HOST_FILEERROR_USERBREAK : HOST_FILEERROR_NONE;
}

HostSceneLoaderData* AllocLoaderDirect() { return new (std::nothrow) LoaderDirect(); }

bool RegisterLoaderDirect() {
  const HostString name = HostGetResourceString(IDS_LOADERNAME);
  if (IsEmptyString(name)) return false;
  return HostRegisterSceneLoader(LOADER_DIRECT_ID, name, 0, AllocLoaderDirect, nullptr);
}

HostDocument* ResolveImportDocument(bool closeTarget) {
  HostContainer* c = HostGetPluginPrefs(LOADER_DIRECT_ID);
  if (!c) return nullptr;
  HostDocument* previous = StoredDocument(c, LOADER_PREFS_PREVIOUS);
  HostDocument* target = StoredDocument(c, LOADER_PREFS_TARGET);
  const bool merge = HostContainerGetBool(c, LOADER_PREFS_MERGE, false);
  if (previous != target && !merge) {
    // Looked up before the target is freed. A previous document closed since the load reads as
    // null here, counts as not open, and leads to a new document.
    const bool previousOpen = IsDocumentOpen(previous);
    if (closeTarget && target) {
      // The entry is cleared first, while the local pointer still names the document to free.
      ForgetTarget();
      HostFreeDocument(target);
    }
    if (!previousOpen) {
      HostDocument* fresh = HostDocumentAlloc();
      if (!fresh) return nullptr;
      HostInsertDocument(fresh);
      HostSetActiveDocument(fresh);
      return fresh;
    }
    HostSetActiveDocument(previous);
  }
  return HostGetActiveDocument();
}

// After the first run the target entry is empty, so a repeated message closes nothing and returns
// to the previous document if it is still open.
bool RunDirectImport() {
  HostDocument* d = ResolveImportDocument(true);
  return d && ImportOnMainThread(d);
}

bool CloseUnusedLoaderDocument() {
  const HostContainer* c = HostGetPluginPrefs(LOADER_DIRECT_ID);
  if (!c) return false;
  HostRequestRedraw();
  HostDocument* target = StoredDocument(c, LOADER_PREFS_TARGET);
  if (!target || !IsDocumentOpen(target)) return false;
  ForgetTarget();
  HostKillDocument(target);
  return true;
}

bool ExecuteDirectImportCommand(HostDocument* document) {
  // RunDirectImport gets here without the check that LoadFile makes beforehand.
  if (!HostFindPlugin(DIRECT_IMPORT_COMMAND_ID, HOST_PLUGIN_COMMAND)) return false;
  HostCommandData* command = HostGetCommandCallback(DIRECT_IMPORT_COMMAND_ID);
  return command && command->Execute(document);
}

bool IsDocumentOpen(const HostDocument* document) {
  if (!document) return false;
  // Compares addresses only and never reads through the argument, so even a pointer to a closed
  // document may be passed.
  for (HostNode* open = HostGetFirstDocument(); open; open = HostNodeGetNext(open))
    if (open == document) return true;
  return false;
}
