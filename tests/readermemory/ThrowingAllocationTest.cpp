// The threaded read keeps its promise where an allocation throws: the n-th allocation
// of a read throws std::bad_alloc (ThrowingAllocation.h), for every n up to the read's
// last allocation. No exception may leave the reader; it loads the very model one
// record at a time, or reports that the memory ran out.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "LoaderFixture.h"
#include "ReadPools.h"
#include "SceneFixtures.h"
#include "ThrowingAllocation.h"
#include "VEXAL_import_c4d_ReadThreads.h"
#include "host/HostHost.h"
#include "host/HostTest.h"

namespace {

using namespace scenewriter;

// What a load leaves: its code, its counts and counters, and its geometry tables.
struct Loaded {
  int32_t result = 0;
  std::vector<int32_t> counts;
  std::string tables;
  bool operator==(const Loaded&) const = default;
};

Loaded Snapshot(const LoadedScene& s) {
  const Loader& m = *s.loader;
  Loaded l;
  l.result = s.result();
  l.counts = {m.pointCount, m.uvwCount, m.normalCount, m.polygonCount, m.fanTriangleCount, m.cornerTotal};
  for (int32_t e = 0; e < m.elementCount; ++e) {
    l.counts.push_back(m.elements[e].polygonCounter);
    l.counts.push_back(m.elements[e].cornerCounter);
  }
  for (int32_t i = 0; i < m.shaderCount; ++i) l.counts.push_back(m.shaders[i].cornerCounter);
  l.tables.append(reinterpret_cast<const char*>(m.points.data()), m.pointCount * sizeof(HostVector));
  l.tables.append(reinterpret_cast<const char*>(m.uvws.data()), m.uvwCount * sizeof(UvwRecord));
  l.tables.append(reinterpret_cast<const char*>(m.polygons.data()), m.polygonCount * sizeof(PolygonRecord));
  return l;
}

// Loads `bytes` with the n-th allocation throwing (0: none) into *out; false when the
// exception left the reader. *allocations: how many there were.
bool LoadThrowingAt(const std::vector<uint8_t>& bytes, const ReadThreads& threads, int64_t n, Loaded* out,
                    int64_t* allocations) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  auto s = OpenBytes(bytes, 2.0, 0.5);
  ArmThrowingAllocation(n);
  bool escaped = false;
  try {
    LoadOpened(*s, threads);
  } catch (const std::bad_alloc&) {
    escaped = true;
  }
  *allocations = DisarmThrowingAllocation();
  *out = Snapshot(*s);
  return !escaped;
}

// The host's workers, and a pool whose tasks start only when the read waits for them:
// with it, the read allocates the same at every run, so that every allocation of the
// threads' own is the n-th once.
TEST(ThrowingAllocationTest, EveryThrowingAllocationOfAThreadedReadLoadsOrIsReported) {
  HostStartWorkerThreads(3);
  HostWorkerPool workers;
  BusyPool busy;
  const std::vector<uint8_t> bytes = Serialise(fixtures::BulkScene(kVersion250, true));
  for (ReadTaskPool* pool : {static_cast<ReadTaskPool*>(&workers), static_cast<ReadTaskPool*>(&busy)}) {
    const bool steady = pool == &busy;
    SCOPED_TRACE(steady ? "busy pool" : "host's workers");
    Loaded sound, alone;
    int64_t aloneAllocations = 0, threadedAllocations = 0;
    ASSERT_TRUE(LoadThrowingAt(bytes, ReadThreads{}, 0, &alone, &aloneAllocations));
    ASSERT_TRUE(LoadThrowingAt(bytes, Threads(pool, 4, 60), 0, &sound, &threadedAllocations));
    ASSERT_EQ(sound.result, 0);
    ASSERT_EQ(sound, alone);
    int32_t loaded = 0, reported = 0;
    for (int64_t n = 1;; ++n) {
      Loaded l;
      int64_t allocations = 0;
      ASSERT_TRUE(LoadThrowingAt(bytes, Threads(pool, 4, 60), n, &l, &allocations))
          << "allocation " << n << " threw out of the reader";
      if (allocations < n) break;   // past the read's last allocation
      if (l.result == 0) {
        EXPECT_EQ(l, sound) << "allocation " << n;
        ++loaded;
      } else {
        EXPECT_EQ(l.result, HOST_FILEERROR_OUTOFMEMORY) << "allocation " << n;
        ++reported;
      }
    }
    // Where the threads' own allocation throws, one thread reads the model after all.
    if (steady) {
      EXPECT_GT(threadedAllocations, aloneAllocations);
      EXPECT_GE(loaded, threadedAllocations - aloneAllocations) << reported << " reported";
    }
  }
}

}  // namespace
