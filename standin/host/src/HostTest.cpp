// A fresh host for every test.
#include "HostInternal.h"
#include "host/HostBaseArray.h"
#include "host/HostTest.h"

// Puts the host's shared state back to its starting point by calling each subsystem's reset in
// turn, and finally makes vxfloor forget the run's files.
void HostTestReset() {
  HostConsoleReset();
  HostAllocReset();
  HostFileReset();
  HostTestFailThreadStart(false);
  HostResourcesReset();
  HostMessagesReset();
  HostPrefsReset();
  HostTextureFoldersReset();
  HostTestBaseArrayRefuseAppendAt(0);
  HostDocumentsReset();
  HostNodeAllocReset();
  HostModelingReset();
  HostDialogsReset();
  vxfloor::ForgetRunFiles();
}
