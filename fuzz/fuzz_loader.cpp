// libFuzzer target: any bytes through the scene reader, as an import reads them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Loader.h"
#include "host/HostFile.h"
#include "host/HostTest.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostTestClearConsole();
  auto options = std::make_unique<ImportOptions>();
  options->sceneFile = HostPathFromCString("fuzz.VEXAL");
  HostFile* file = HostFileAlloc();
  HostTestFileOpenMemory(file, data, static_cast<int64_t>(size));
  {
    Loader loader(options.get(), file);
    if (loader.OpenScene() == 0) loader.LoadScene();
  }
  HostFileFree(file);
  return 0;
}
