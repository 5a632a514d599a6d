// The scene loader LoaderDirect (1027287): lets the host open or merge a scene file
// through its own file menu.
//
// It reads nothing itself. It leaves the file name, the documents and the merge flag
// in the host's container for 1027287 and runs the import command 1027289 on the
// main thread, which reads the file name from there:
//   1000  path      the scene file
//   1001  link      the host's active document when the load began
//   1002  link      the document the host made or chose as the load's target
//   1003  bool      merge (bit 5 of the load flags)
// The documents are kept as links, which read as null once a document is freed, so
// no later message can reach a freed document or another one made at its address.
// The target entry is cleared once the target has been closed here or has taken
// the import, so that message 1054062 closes only a target that no import used.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_Controller.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"

// The plug-in id and the entries of the container: LOADER_DIRECT_ID, LOADER_PREFS_...
// (Controller.h, whose direct import reads the container).
constexpr int32_t IDS_LOADERNAME = 16004;

class LoaderDirect final : public HostSceneLoaderData {
 public:
  // True for a name with the suffix "VEXAL"; the content is not looked at.
  bool AcceptsFile(HostNode* node, const HostPath& name, const uint8_t* probe, int32_t size) override;
  // 0, or -8 (HOST_FILEERROR_USERBREAK) when the import went into another document
  // than `doc`. May be called on any thread; the import runs on the main thread and
  // this call waits for it.
  int32_t LoadFile(HostNode* node, const HostPath& name, HostDocument* doc, int32_t flags, HostString* error,
                   void* thread) override;
};

HostSceneLoaderData* AllocLoaderDirect();   // null when memory is exhausted
// Name: resource string 16004; false when it is empty or the host refuses.
bool RegisterLoaderDirect();

// The document an import from the container should go into, or null without a
// container. When the load was no merge and the host's active document changed for
// the load: with `closeTarget` the target is closed and freed; a previous document
// that is still open becomes active again, else a new document is opened.
HostDocument* ResolveImportDocument(bool closeTarget);
// Message 1027289: the import into ResolveImportDocument(true), run on the main thread.
bool RunDirectImport();
// Message 1054062: closes the target document when it is still open; true when it did.
bool CloseUnusedLoaderDocument();
// Runs command 1027289 on the document; false when it is not registered or answers false.
bool ExecuteDirectImportCommand(HostDocument* document);
// True when the document is one of the host's open documents; false for null.
bool IsDocumentOpen(const HostDocument* document);
