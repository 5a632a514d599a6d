// The file menu's open and merge: the scene loader that accepts the file loads it
// on a worker thread while the main thread runs the jobs the loader hands over.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "HostInternal.h"
#include "floor/Floor.h"
#include "host/HostCore.h"
#include "host/HostFile.h"
#include "host/HostHost.h"
#include "host/HostPlugins.h"

namespace {

constexpr int64_t kProbeSize = 1024;
bool g_failThreadStart = false;

// The file's first bytes, through the host's own open: only a regular file is read.
bool ReadProbe(const HostPath& file, std::vector<uint8_t>* probe) {
  const std::unique_ptr<HostFile, void (*)(HostFile*)> in(HostFileAlloc(), HostFileFree);
  if (!HostFileOpenRead(in.get(), file)) return false;
  probe->resize(static_cast<size_t>(kProbeSize));
  const int64_t got = HostFileReadBytes(in.get(), probe->data(), kProbeSize);
  if (HostFileGetError(in.get()) != HOST_FILEERROR_NONE) return false;
  probe->resize(static_cast<size_t>(got));
  return true;
}

struct ChosenLoader {
  std::unique_ptr<HostNode> node;   // the loader's own node, as the host hands it over
  std::unique_ptr<HostSceneLoaderData> data;
};

ChosenLoader FindLoader(const HostPath& file, const std::vector<uint8_t>& probe) {
  for (int32_t id : HostSceneLoaderIds()) {
    ChosenLoader loader{std::make_unique<HostNode>(id), HostMakeSceneLoaderData(id)};
    if (loader.data &&
        loader.data->AcceptsFile(loader.node.get(), file, probe.data(), static_cast<int32_t>(probe.size())))
      return loader;
  }
  return {};
}

}  // namespace

bool HostSceneLoaderAcceptsAs(const HostPath& file, const HostPath& asName) {
  std::vector<uint8_t> probe;
  return ReadProbe(file, &probe) && FindLoader(asName, probe).data != nullptr;
}

namespace {

bool IsOpen(const HostDocument* doc) {
  for (HostDocument* open = HostGetFirstDocument(); open; open = HostGetNextDocument(open))
    if (open == doc) return true;
  return false;
}

// The merge target: the given document, else the active one, else a new open one.
HostDocument* MergeTarget(HostDocument* given) {
  if (given) return given;
  if (HostDocument* active = HostGetActiveDocument()) return active;
  HostDocument* doc = HostDocumentAlloc();
  if (doc) HostInsertDocument(doc);
  return doc;
}

// Nothing a loader throws may leave the host's thread: running out of memory becomes
// the host's out-of-memory result, as it is for a loader that says so itself.
int32_t LoadGuarded(ChosenLoader& loader, const HostPath& file, HostDocument* target, int32_t flags,
                    HostString* error) {
  try {
    return loader.data->LoadFile(loader.node.get(), file, target, flags, error, HostCurrentThread());
  } catch (const std::bad_alloc&) {
    return HOST_FILEERROR_OUTOFMEMORY;
  }
}

// The main thread runs the jobs the loader hands over until the loader has ended. A job
// that throws (the plug-in's work on the main thread) is released all the same, so the
// loader goes on, and the main thread keeps serving it. Running out of memory there sets
// *outOfMemory; the first other exception is returned, to go on once the loader's
// thread is joined.
std::exception_ptr ServeUntil(const std::function<bool()>& ended, bool* outOfMemory) {
  std::exception_ptr first;
  for (;;) {
    try {
      HostRunEventsUntil(ended);
      return first;
    } catch (const std::bad_alloc&) {
      *outOfMemory = true;
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
}

int32_t RunLoad(ChosenLoader& loader, const HostPath& file, HostDocument* target, int32_t flags, HostString* error) {
  if (!HostIsMainThread()) return LoadGuarded(loader, file, target, flags, error);
  int32_t result = HOST_FILEERROR_INVALID;
  bool finished = false;                 // only touched on the main thread, by the job below
  std::atomic<bool> unannounced{false};  // ended, and no room to queue that job
  std::exception_ptr onThread;           // anything but memory goes on from the main thread
  std::function<bool()> ended;
  std::thread worker;
  try {
    ended = [&] { return finished || unannounced; };
    if (g_failThreadStart) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    // The user's stop signals go to the main thread, which can hold them.
    const vxfloor::StopSignalsHeld held;
    worker = std::thread([&] {
      try {
        result = LoadGuarded(loader, file, target, flags, error);
      } catch (...) {
        onThread = std::current_exception();
      }
      try {
        HostExecuteOnMainThread([&finished] { finished = true; }, false);
      } catch (const std::bad_alloc&) {
        unannounced = true;  // the main thread looks again within a moment
      }
    });
  } catch (const std::system_error&) {
    return HOST_FILEERROR_OUTOFMEMORY;   // no room for the thread's stack, or no thread left
  } catch (const std::bad_alloc&) {
    return HOST_FILEERROR_OUTOFMEMORY;
  }
  bool jobOutOfMemory = false;
  const std::exception_ptr onMain = ServeUntil(ended, &jobOutOfMemory);
  worker.join();
  if (onThread) std::rethrow_exception(onThread);
  if (onMain) std::rethrow_exception(onMain);
  return jobOutOfMemory ? HOST_FILEERROR_OUTOFMEMORY : result;
}

}  // namespace

void HostTestFailThreadStart(bool fail) { g_failThreadStart = fail; }

int32_t HostLoadFile(const HostPath& file, int32_t flags, HostDocument* mergeInto) {
  std::vector<uint8_t> probe;
  if (!ReadProbe(file, &probe)) return HOST_FILEERROR_OPEN;
  ChosenLoader loader = FindLoader(file, probe);
  if (!loader.data) return HOST_FILEERROR_INVALID;

  const bool merge = (flags & HOST_LOADFLAG_MERGE) != 0;
  HostDocument* target = merge ? MergeTarget(mergeInto) : HostDocumentAlloc();
  if (!target) return HOST_FILEERROR_OUTOFMEMORY;
  // The loader may free the target itself; the host looks it up again afterwards.
  const uint64_t targetSerial = target->Serial();

  HostString error;
  const int32_t result = RunLoad(loader, file, target, flags, &error);
  if (result != HOST_FILEERROR_NONE && result != HOST_FILEERROR_USERBREAK && error.Length() > 0)
    HostErrorDialog(error);
  if (merge) return result;

  auto* alive = static_cast<HostDocument*>(HostNodeFromSerial(targetSerial));
  if (!alive || IsOpen(alive)) {
    if (alive && result == HOST_FILEERROR_NONE) HostSetActiveDocument(alive);
    return result;
  }
  if (result == HOST_FILEERROR_NONE) {
    HostInsertDocument(alive);
    HostSetActiveDocument(alive);
  } else {
    HostFreeDocument(alive);
  }
  return result;
}
