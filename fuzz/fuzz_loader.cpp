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

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_import_c4d_ReadThreads.h"
#include "host/HostFile.h"
#include "host/HostHost.h"
#include "host/HostTest.h"

namespace {

struct Outcome {
  int32_t result = 0;
  std::vector<std::string> console;
  std::vector<int32_t> counts;
  bool operator==(const Outcome&) const = default;
};

// Two of the host's workers and this thread, in parts of about 64 bytes.
ReadThreads SideBySide() {
  static HostWorkerPool pool;
  ReadThreads threads;
  threads.pool = &pool;
  threads.threads = 3;
  threads.minimumBytes = 0;
  threads.partBytes = 64;
  return threads;
}

Outcome Load(const uint8_t* data, size_t size, const ReadThreads& threads) {
  HostTestClearConsole();
  auto options = std::make_unique<ImportOptions>();
  options->sceneFile = HostPath::Native("fuzz.VEXAL");
  HostFile* file = HostFileAlloc();
  HostTestFileOpenMemory(file, data, static_cast<int64_t>(size));
  Outcome outcome;
  {
    Loader loader(options.get(), file);
    outcome.result = loader.OpenScene();
    if (outcome.result == 0) outcome.result = loader.LoadScene(nullptr, threads);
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
  HostStartWorkerThreads(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Outcome alone = Load(data, size, ReadThreads{});
  if (!(Load(data, size, SideBySide()) == alone)) {
    std::fprintf(stderr, "fuzz_loader: the threads read this file otherwise than one record at a time\n");
    std::abort();
  }
  return 0;
}
