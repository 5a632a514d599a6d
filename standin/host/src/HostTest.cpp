// A fresh host for every test.
#include "HostInternal.h"
#include "host/HostTest.h"

void HostTestReset() {
  HostConsoleReset();
  HostAllocReset();
  HostFileReset();
  HostResourcesReset();
  HostMessagesReset();
  HostPrefsReset();
}
