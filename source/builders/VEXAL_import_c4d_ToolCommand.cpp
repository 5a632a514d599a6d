/*
 * Looks up a command's texts and icon and hands them to the host, answers whether a command
 * applies to the current selection, and brackets a run. The scope's constructor opens the undo
 * group that its destructor closes, so the scope has to outlive the changes that belong to the
 * run.
 */
#include "VEXAL_import_c4d_ToolCommand.h"

#include "VEXAL_import_c4d_Progress.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostHost.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

// The text of a string resource; a missing one is reported under its symbol.
bool LoadCommandString(int32_t id, const char* symbol, HostString* text) {
  *text = HostGetResourceString(id);
  if (!IsEmptyString(*text)) return true;
  ConsolePrint("Vexal failed to load str: %s", symbol);
  return false;
}

}  // namespace

int32_t SelectionCommandState(HostDocument* document) {
  if (!document || HostDocumentGetActiveObjects(document, 1).empty()) return 0;
  return HOST_CMD_ENABLED;
}

bool RegisterToolCommand(int32_t id, int32_t nameId, const char* nameSymbol, int32_t helpId, const char* helpSymbol,
                         const char* iconFile, std::unique_ptr<HostCommandData> data) {
  HostString help, name;
  // Both texts come before the icon, so a failure here has no image to free and `data` is still
  // owned and deleted on return. Without the help text the name is not tried.
  if (!LoadCommandString(helpId, helpSymbol, &help) || !LoadCommandString(nameId, nameSymbol, &name)) return false;
  HostBitmap* icon = HostLoadPluginImage(iconFile, 1.0);
  const bool ok = HostRegisterCommand(id, name, HOST_COMMAND_INFO, icon, help, data.release());
  HostFreeImage(icon);
  return ok;
}

CommandRunScope::CommandRunScope(HostDocument* document) : document_(document) {
  HostSetBusyState(BUSY_WORKING);
  HostDocumentStartUndo(document_);
}

CommandRunScope::~CommandRunScope() {
  HostSetBusyState(BUSY_IDLE);
  HostDocumentEndUndo(document_);
}
