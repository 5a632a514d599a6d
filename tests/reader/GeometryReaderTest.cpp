// The bulk sections read side by side on several threads must leave the very model
// that reading them one record at a time leaves: the same tables, counters, result
// code and console, for sound files and for damaged ones alike, whatever pool lends
// the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "LoaderFixture.h"
#include "ReadPools.h"
#include "SceneFixtures.h"
#include "VEXAL_import_c4d_GeometryReader.h"
#include "VEXAL_import_c4d_ReadThreads.h"
#include "host/HostCore.h"
#include "host/HostHost.h"
#include "host/HostTest.h"

using namespace scenewriter;

namespace {

// The model's counts, by name.
struct Counts {
  int64_t points, uvws, normals, polygons, fanTriangles, corners, lights, cameras;
  bool operator==(const Counts&) const = default;
};

// All a load leaves that the builders or the user can see.
struct Snapshot {
  int32_t result = 0;
  std::vector<std::string> console;
  Counts counts{};
  std::vector<int64_t> counters;  // polygons and corners of each shader, class, story, layer, element
  std::string tables;

  bool operator==(const Snapshot&) const = default;
};

template <class T>
void AddTable(std::string* out, const RecordTable<T>& table, int32_t used) {
  out->append(reinterpret_cast<const char*>(&used), sizeof(used));
  const int32_t capacity = table.capacity();
  out->append(reinterpret_cast<const char*>(&capacity), sizeof(capacity));
  if (used > 0) out->append(reinterpret_cast<const char*>(table.data()), static_cast<size_t>(used) * sizeof(T));
}

template <class T>
void AddCounters(std::vector<int64_t>* out, const RecordTable<T>& table, int32_t used) {
  for (int32_t i = 0; i < used; ++i) {
    out->push_back(table[i].polygonCounter);
    out->push_back(table[i].cornerCounter);
  }
}

// A pool that can start nothing.
class NoThreadPool final : public ReadTaskPool {
 public:
  int32_t Start(int32_t, Task, void*) override { return 0; }
  void Wait() noexcept override {}
};

// The host's workers: three, whatever the machine.
ReadTaskPool& HostPool() {
  static HostWorkerPool* pool = [] {
    HostStartWorkerThreads(3);
    return new HostWorkerPool;
  }();
  return *pool;
}

Snapshot Load(const std::vector<uint8_t>& bytes, const ReadThreads& threads, bool* sideBySide = nullptr) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  auto s = LoadBytes(bytes, 2.0, 0.5, threads);
  if (sideBySide) *sideBySide = s->loader->ReadSideBySide();
  const Loader& m = *s->loader;
  Snapshot shot;
  shot.result = s->result();
  shot.console = HostTestConsole();
  shot.counts = {m.pointCount, m.uvwCount, m.normalCount, m.polygonCount, m.fanTriangleCount, m.cornerTotal,
                 m.lightCount, m.cameraCount};
  AddCounters(&shot.counters, m.shaders, m.shaderCount);
  AddCounters(&shot.counters, m.classes, m.classCount);
  AddCounters(&shot.counters, m.stories, m.storyCount);
  AddCounters(&shot.counters, m.layers, m.layerCount);
  AddCounters(&shot.counters, m.elements, m.elementCount);
  AddTable(&shot.tables, m.points, m.pointCount);
  AddTable(&shot.tables, m.uvws, m.uvwCount);
  AddTable(&shot.tables, m.normals, m.normalCount);
  AddTable(&shot.tables, m.polygons, m.polygonCount);
  return shot;
}

class GeometryReaderTest : public ::testing::Test {
 protected:
  void TearDown() override { HostTestReset(); }
};

TEST_F(GeometryReaderTest, SideBySideReadsTheModelOfOneByOne) {
  struct Case {
    int32_t version;
    bool doubles;
  };
  for (const Case c : {Case{kVersion210, false}, Case{kVersion213, true}, Case{kVersion220, false},
                       Case{kVersion250, true}, Case{kVersion250, false}}) {
    const std::vector<uint8_t> bytes = Serialise(fixtures::BulkScene(c.version, c.doubles));
    const Snapshot alone = Load(bytes, ReadThreads{});
    ASSERT_EQ(alone.result, 0);
    ASSERT_GT(alone.counts.fanTriangles, 0) << "the scene has fanned polygons";
    // One record per part, a few per part, and the whole section in one part.
    for (int64_t partBytes : {1, 60, 1 << 20}) {
      SCOPED_TRACE("version " + std::to_string(c.version) + ", parts of " + std::to_string(partBytes) + " bytes");
      bool sideBySide = false;
      EXPECT_EQ(Load(bytes, Threads(&HostPool(), 4, partBytes), &sideBySide), alone);
      EXPECT_TRUE(sideBySide) << "the threads read it";
    }
  }
}

// A pool whose tasks wait for a thread, or that starts none, or none at all: the
// look-aheads no task takes are walked by the calling thread, and the model is the same.
TEST_F(GeometryReaderTest, AnyPoolReadsTheModelOfOneByOne) {
  const std::vector<uint8_t> bytes = Serialise(fixtures::BulkScene(kVersion250, true));
  const Snapshot alone = Load(bytes, ReadThreads{});
  ASSERT_EQ(alone.result, 0);
  BusyPool busy;
  NoThreadPool none;
  struct Case {
    const char* name;
    ReadThreads threads;
    bool sideBySide;
  };
  for (const Case& c : {Case{"tasks that wait for a thread", Threads(&busy, 4, 1), true},
                        Case{"no task started", Threads(&none, 4, 60), true},
                        Case{"one thread", Threads(&HostPool(), 1, 60), false},
                        Case{"no pool", Threads(nullptr, 4, 60), false}}) {
    SCOPED_TRACE(c.name);
    bool sideBySide = false;
    EXPECT_EQ(Load(bytes, c.threads, &sideBySide), alone);
    EXPECT_EQ(sideBySide, c.sideBySide);
  }
  // Below the threads' minimum of bytes one thread reads.
  ReadThreads small = Threads(&HostPool(), 4, 60);
  small.minimumBytes = static_cast<int64_t>(bytes.size());
  bool sideBySide = true;
  EXPECT_EQ(Load(bytes, small, &sideBySide), alone);
  EXPECT_FALSE(sideBySide);
}

// Every word of the UVW and polygon sections (the points and normals hold no counts or
// indices) overwritten with a count or an index that does not fit, or one that fits
// otherwise: the threads give up and the file is reported in the words, at the record,
// of reading it one record at a time.
TEST_F(GeometryReaderTest, DamagedBulkSectionsAreReportedAsOneByOne) {
  Offsets offsets;
  const std::vector<uint8_t> sound = Serialise(fixtures::BulkScene(kVersion250, true), &offsets);
  const size_t begin = offsets.At("uvws"), end = offsets.At("lights");
  const size_t normals = offsets.At("normals"), polygons = offsets.At("polygons");
  int32_t refused = 0;
  for (size_t at = begin; at + 4 <= end; at += 4) {
    if (at >= normals && at < polygons) continue;
    for (int32_t value : {-1, 2, 5, 0x7fffffff}) {
      std::vector<uint8_t> bytes = sound;
      PutInt32(bytes, at, value);
      const Snapshot alone = Load(bytes, ReadThreads{});
      ASSERT_EQ(Load(bytes, Threads(&HostPool(), 3, 40)), alone) << "value " << value << " at byte " << at;
      refused += alone.result != 0;
    }
  }
  EXPECT_GT(refused, 100);
}

TEST_F(GeometryReaderTest, EscapeStopsTheThreads) {
  const std::vector<uint8_t> bytes = Serialise(fixtures::BulkScene(kVersion250, true));
  int32_t stopped = 0;
  for (int32_t poll = 1; poll < 40; ++poll) {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    HostTestPressEscapeAtPoll(poll);
    auto s = LoadBytes(bytes, 1.0, 1.0, Threads(&HostPool(), 4, 1));
    if (s->result() == 0) continue;
    EXPECT_EQ(s->result(), HOST_FILEERROR_USERBREAK) << "poll " << poll;
    ++stopped;
  }
  EXPECT_GT(stopped, 3);
}

// The percents the scene stage shows, as the reader hands them on.
class ScenePercents final : public ReadProgress {
 public:
  void BeginStage(int32_t statusTextId) override { inScene_ = statusTextId == IDS_STATUS_READ_SCENE; }
  void EndStage() override { inScene_ = false; }
  bool StopRequested() override { return false; }
  void ShowPercent(int32_t percent) override {
    if (inScene_) shown.push_back(percent);
  }
  std::vector<int32_t> shown;

 private:
  bool inScene_ = false;
};

// The walks run ahead of the parts; with a pool whose thread comes only at the end, the
// calling thread converts every part after the walks are over. Either way the percent
// only rises, and it ends where reading one record at a time ends.
TEST_F(GeometryReaderTest, ThePercentOfTheSceneStageNeverGoesBack) {
  const std::vector<uint8_t> bytes = Serialise(fixtures::BulkScene(kVersion250, true));
  auto percents = [&](const ReadThreads& threads) {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    auto s = OpenBytes(bytes);
    ScenePercents shown;
    EXPECT_EQ(s->openResult == 0 ? s->loader->LoadScene(&shown, threads) : s->openResult, 0);
    return shown.shown;
  };
  const std::vector<int32_t> alone = percents(ReadThreads{});
  ASSERT_TRUE(std::is_sorted(alone.begin(), alone.end())) << ::testing::PrintToString(alone);
  ASSERT_FALSE(alone.empty());
  BusyPool busy;
  struct Case {
    const char* name;
    ReadThreads threads;
  };
  for (const Case& c : {Case{"tasks that wait for a thread", Threads(&busy, 4, 40)},
                        Case{"the host's workers", Threads(&HostPool(), 4, 40)}}) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> shown = percents(c.threads);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown.back(), alone.back());
  }
}

// Memory the threads cannot have makes them give up; the reader then reads on its own
// and either loads the very model or reports the allocation, never anything else.
TEST_F(GeometryReaderTest, EveryFailedAllocationLoadsOrIsReported) {
  const std::vector<uint8_t> bytes = Serialise(fixtures::BulkScene(kVersion250, true));
  const Snapshot sound = Load(bytes, Threads(&HostPool(), 4, 60));
  for (int32_t n = 1;; ++n) {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    auto s = OpenBytes(bytes, 2.0, 0.5);
    ASSERT_EQ(s->openResult, 0);
    HostTestFailAllocationAt(n);
    const int32_t r = LoadOpened(*s, Threads(&HostPool(), 4, 60));
    if (HostTestAllocationFailurePending()) break;   // past the last allocation
    EXPECT_TRUE(r == HOST_FILEERROR_OUTOFMEMORY || r == 0) << "allocation " << n << " gave " << r;
    if (r == 0) {
      EXPECT_EQ(s->loader->polygonCount, sound.counts.polygons);
      EXPECT_EQ(std::memcmp(s->loader->polygons.data(), sound.tables.data() + sound.tables.size() -
                            static_cast<size_t>(s->loader->polygonCount) * sizeof(PolygonRecord),
                            static_cast<size_t>(s->loader->polygonCount) * sizeof(PolygonRecord)),
                0);
    }
  }
}

}  // namespace
