#include "VEXAL_import_c4d_Manual.h"

#include "host/HostCore.h"
#include "host/HostFile.h"
#include "host/HostSystem.h"

bool HelpCommand::OpenManual(HostDocument* /*document*/) {
  const HostPath path = HostPathJoin(HostGetPluginFolder(), HostStringFromCString(kManualFileName, HOST_ENC_UTF8));
  // Open it for reading first: the system would otherwise report a missing file in
  // words the user does not connect with the plug-in.
  HostFile* file = HostFileAlloc();
  if (file && HostFileOpenRead(file, path))
    HostOpenWithSystem(path);
  else
    HostWarningDialog(HostGetResourceString(IDS_MANUAL_MISSING), HOST_MSG_WARNING);
  HostFileFree(file);   // closes the test handle
  return true;
}
