// libFuzzer target: any bytes through the scene reader, as an import reads them, once
// one record at a time and once with the bulk sections read side by side on threads
// (in small parts, so that even small inputs are cut into many): the two must agree
// on the result, the console and every count.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VEXAL_import_c4d_GeometryReader.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Loader.h"
#include "host/HostFile.h"
#include "host/HostTest.h"

namespace {

struct Outcome {
  int32_t result = 0;
  std::vector<std::string> console;
  std::vector<int32_t> counts;
  bool operator==(const Outcome&) const = default;
};

Outcome Load(const uint8_t* data, size_t size, int32_t threads) {
  GeometryReader::Configure(threads, 0, 64);
  HostTestClearConsole();
  auto options = std::make_unique<ImportOptions>();
  options->sceneFile = HostPathFromCString("fuzz.VEXAL");
  HostFile* file = HostFileAlloc();
  HostTestFileOpenMemory(file, data, static_cast<int64_t>(size));
  Outcome outcome;
  {
    Loader loader(options.get(), file);
    outcome.result = loader.OpenScene();
    if (outcome.result == 0) outcome.result = loader.LoadScene();
    outcome.counts = {loader.pointCount, loader.uvwCount, loader.normalCount, loader.polygonCount,
                      loader.fanTriangleCount, loader.cornerTotal, loader.lightCount, loader.cameraCount};
    for (int32_t i = 0; i < loader.elementCount; ++i) {
      outcome.counts.push_back(loader.elements[i].polygonCounter);
      outcome.counts.push_back(loader.elements[i].cornerCounter);
    }
  }
  HostFileFree(file);
  outcome.console = HostTestConsole();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Outcome alone = Load(data, size, 1);
  if (!(Load(data, size, 3) == alone)) {
    std::fprintf(stderr, "fuzz_loader: the threads read this file otherwise than one record at a time\n");
    std::abort();
  }
  return 0;
}
