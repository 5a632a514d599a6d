#include "VEXAL_import_c4d_GeometryReader.h"

#include <algorithm>
#include <cassert>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "VEXAL_import_c4d_EntryWalk.h"
#include "VEXAL_import_c4d_Loader.h"
#include "host/HostCore.h"

namespace {

int32_t DefaultThreads() { return static_cast<int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

// Below this many bytes of bulk sections the threads cost more than they save.
constexpr int64_t kDefaultMinimumBytes = int64_t{8} << 20;
int32_t g_threads = DefaultThreads();
int64_t g_minimumBytes = kDefaultMinimumBytes;
// About the file bytes of one part: large enough that handing it over costs nothing,
// small enough that the threads share the work evenly.
constexpr int64_t kDefaultPartBytes = int64_t{1} << 20;
int64_t g_partBytes = kDefaultPartBytes;
std::atomic<int64_t> g_sideBySideReads{0};
// Each thread's read buffer: it stays in the core's own cache while it is converted.
constexpr int64_t kBufferBytes = int64_t{256} << 10;

enum class Section { Points, Uvws, Normals, Polygons };

// A run of whole records of one section, and where its stored records go.
struct Part {
  Section section = Section::Points;
  int64_t offset = 0, end = 0;   // its bytes in the file
  int32_t first = 0, count = 0;  // its records
  int32_t stored = 0, storedCount = 0;
};

// The records stored per element and per shader, and the rest one thread saw.
struct PolygonTally {
  int64_t polygons = 0, corners = 0;
};

struct ShortEntry {
  int32_t record = -1, corners = 0;
  void Note(int32_t at, int32_t n) {
    if (record < 0 || at < record) {
      record = at;
      corners = n;
    }
  }
};

// What a thread does next: a part to convert, or a look-ahead to walk.
struct Task {
  Part part;
  Lookahead* ahead = nullptr;
};

// A look-ahead handed to a thread, and whether it is done (under the queue's lock).
struct Launched {
  Lookahead ahead;
  EntryFormat format;
  bool done = false;
};

struct Worker {
  RecordTable<uint8_t> buffer;
  RecordTable<PolygonTally> elements, shaders;
  int64_t corners = 0, fanTriangles = 0;
  ShortEntry shortUvw, shortPolygon;
};

}  // namespace

struct GeometryReader::Impl {
  const HostFile* file;
  SceneModel* model;
  ReadProgress* progress;
  GeometryLayout layout;
  int64_t partBytes = kDefaultPartBytes;

  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable lookaheadDone;
  std::deque<Task> queue;
  std::deque<Launched> launched;       // stable: the walks hold on to them
  bool closed = false;                 // no more parts come
  std::atomic<bool> abandoned{false};  // a part failed or the user stops: drop the rest
  std::atomic<int64_t> bytesDone{0};
  std::atomic<bool> walked{false};     // the walks are over: look-aheads still queued are not needed

  Impl(const HostFile* f, SceneModel* m, ReadProgress* p) : file(f), model(m), progress(p) {}

  void Push(const Part& part) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(Task{part, nullptr});
    }
    ready.notify_one();
  }
  // A look-ahead goes first: the main walk will soon wait for it.
  Lookahead* Launch(const EntryFormat& format, int64_t guess, int64_t limit) {
    Lookahead* ahead = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      Launched& l = launched.emplace_back();
      l.ahead.Prepare(guess, limit, partBytes);
      l.format = format;
      ahead = &l.ahead;
      queue.push_front(Task{Part{}, ahead});
    }
    ready.notify_one();
    return ahead;
  }
  Launched& Find(const Lookahead& ahead) {
    for (Launched& l : launched)
      if (&l.ahead == &ahead) return l;
    assert(false && "a look-ahead that was never launched");
    return launched.front();
  }
  bool Wait(const Lookahead& ahead) {
    std::unique_lock<std::mutex> lock(mutex);
    Launched& l = Find(ahead);
    lookaheadDone.wait(lock, [&] { return l.done || abandoned; });
    return l.done && !abandoned;
  }
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
    }
    ready.notify_all();
  }
  void Abandon() {
    abandoned = true;
    Close();
    std::lock_guard<std::mutex> lock(mutex);
    lookaheadDone.notify_all();
  }
  // The next task; waits for one unless `wait` is false. False when there is none to do.
  bool Pop(Task* task, bool wait) {
    std::unique_lock<std::mutex> lock(mutex);
    if (wait) ready.wait(lock, [&] { return !queue.empty() || closed; });
    if (abandoned || queue.empty()) return false;
    *task = queue.front();
    queue.pop_front();
    return true;
  }

  // The main thread's poll: false when the user wants to stop.
  bool Poll(int64_t walkedBytes) {
    if (!progress) return true;
    if (progress->StopRequested()) return false;
    const int64_t done = layout.start + std::max(walkedBytes, bytesDone.load());
    progress->ShowPercent(static_cast<int32_t>(static_cast<double>(done) / static_cast<double>(layout.length) * 100.0));
    return true;
  }

  void Work(Worker& worker) {
    Task task;
    while (Pop(&task, true)) Do(worker, task);
  }

  void Do(Worker& worker, const Task& task) {
    if (task.ahead) {
      Launched& l = [&]() -> Launched& {
        std::lock_guard<std::mutex> lock(mutex);
        return Find(*task.ahead);
      }();
      if (!walked)
        task.ahead->Run(file, worker.buffer.data(), kBufferBytes, l.format, layout.dataEnd, partBytes, abandoned);
      {
        std::lock_guard<std::mutex> lock(mutex);
        l.done = true;
      }
      lookaheadDone.notify_all();
      return;
    }
    const Part& part = task.part;
    const bool ok = layout.realSize == 8 ? Convert<double>(worker, part) : Convert<float>(worker, part);
    if (!ok) Abandon();
    bytesDone += part.end - part.offset;
  }

  template <class Real>
  bool Convert(Worker& worker, const Part& part) {
    switch (part.section) {
      case Section::Points: return ConvertVectors<Real>(worker, part, model->points, layout.scale);
      case Section::Normals: return ConvertVectors<Real>(worker, part, model->normals, 1.0);
      case Section::Uvws: return ConvertUvws<Real>(worker, part);
      case Section::Polygons: return ConvertPolygons(worker, part);
    }
    return false;
  }

  template <class Real>
  bool ConvertVectors(Worker& worker, const Part& part, RecordTable<HostVector>& table, double scale) {
    constexpr int64_t RECORD_BYTES = 3 * sizeof(Real);
    constexpr int32_t PER_READ = static_cast<int32_t>(kBufferBytes / RECORD_BYTES);
    uint8_t* bytes = worker.buffer.data();
    int64_t at = part.offset;
    for (int32_t r = part.first, end = part.first + part.count; r < end;) {
      const int32_t n = std::min(PER_READ, end - r);
      if (HostFileReadAt(file, at, bytes, n * RECORD_BYTES) != n * RECORD_BYTES) return false;
      for (int32_t i = 0; i < n; ++i) {
        Real v[3];
        std::memcpy(v, bytes + i * RECORD_BYTES, sizeof(v));
        table[r + i] = HostVector{v[0] * scale, v[1] * scale, v[2] * scale};
      }
      at += n * RECORD_BYTES;
      r += n;
    }
    return at == part.end;
  }

  template <class Real>
  bool ConvertUvws(Worker& worker, const Part& part) {
    FileCursor in(file, worker.buffer.data(), kBufferBytes);
    in.Start(part.offset, part.end);
    const double uvScale = layout.uvScale;
    auto corner = [&](UvwCorner* c) {
      Real u, v;
      if (!in.Get(&u) || !in.Get(&v)) return false;
      *c = UvwCorner{static_cast<double>(u) * uvScale, -(static_cast<double>(v) * uvScale)};
      return true;
    };
    UvwRecord* out = model->uvws.data() + part.stored;
    int32_t room = part.storedCount;
    auto store = [&](const UvwCorner* corners, int32_t n) {
      if (room-- == 0) return false;
      out->cornerCount = n;
      for (int32_t i = 0; i < n; ++i) out->corners[i] = corners[i];
      ++out;
      return true;
    };
    for (int32_t r = part.first, end = part.first + part.count; r < end; ++r) {
      int32_t m = 0;
      if (!in.Get(&m) || m < 0) return false;
      UvwCorner corners[4];
      if (m <= 4) {
        for (int32_t i = 0; i < m; ++i)
          if (!corner(&corners[i])) return false;
        if (m == 1 || m == 2) worker.shortUvw.Note(r, m);
        if (m >= 3 && !store(corners, m)) return false;
        continue;
      }
      // Fan (0, k-1, k), as the reader stores it one record at a time.
      if (!corner(&corners[0]) || !corner(&corners[1])) return false;
      for (int32_t k = 2; k < m; ++k) {
        if (!corner(&corners[2]) || !store(corners, 3)) return false;
        corners[1] = corners[2];
      }
    }
    return room == 0 && in.Position() == part.end;
  }

  bool ConvertPolygons(Worker& worker, const Part& part) {
    FileCursor in(file, worker.buffer.data(), kBufferBytes);
    in.Start(part.offset, part.end);
    const int32_t shaders = model->shaderCount, elements = model->elementCount, points = layout.points;
    auto point = [&](int32_t* v) { return in.Get(v) && *v >= 0 && *v < points; };
    PolygonRecord* out = model->polygons.data() + part.stored;
    int32_t room = part.storedCount;
    auto store = [&](int32_t s, int32_t e, const int32_t* indices, int32_t n) {
      if (room-- == 0) return false;
      out->shaderIndex = s;
      out->elementIndex = e;
      out->cornerCount = n;
      for (int32_t i = 0; i < n; ++i) out->points[i] = indices[i];
      ++out;
      PolygonTally& element = worker.elements[e];
      PolygonTally& shader = worker.shaders[s];
      ++element.polygons;
      element.corners += n;
      ++shader.polygons;
      shader.corners += n;
      worker.corners += n;
      return true;
    };
    for (int32_t r = part.first, end = part.first + part.count; r < end; ++r) {
      int32_t s = 0, e = 0, n = 0;
      if (!in.Get(&s) || !in.Get(&e) || !in.Get(&n) || s < 0 || s >= shaders || e < 0 || e >= elements || n < 0)
        return false;
      int32_t idx[4] = {};
      if (n <= 4) {
        for (int32_t i = 0; i < n; ++i)
          if (!point(&idx[i])) return false;
        if (n == 1 || n == 2) worker.shortPolygon.Note(r, n);
        if (n >= 3 && !store(s, e, idx, n)) return false;
        continue;
      }
      if (!point(&idx[0]) || !point(&idx[1])) return false;
      for (int32_t k = 2; k < n; ++k) {
        if (!point(&idx[2]) || !store(s, e, idx, 3)) return false;
        ++worker.fanTriangles;
        idx[1] = idx[2];
      }
    }
    return room == 0 && in.Position() == part.end;
  }
};

GeometryReader::GeometryReader(const HostFile* file, SceneModel* model, ReadProgress* progress)
    : impl_(std::make_unique<Impl>(file, model, progress)) {}

GeometryReader::~GeometryReader() = default;

void GeometryReader::Configure(int32_t threads, int64_t minimumBytes, int64_t partBytes) {
  g_threads = threads;
  g_minimumBytes = minimumBytes;
  g_partBytes = std::max<int64_t>(partBytes, 1);
}

int64_t GeometryReader::SideBySideReads() { return g_sideBySideReads; }

void GeometryReader::ConfigureDefault() { Configure(DefaultThreads(), kDefaultMinimumBytes, kDefaultPartBytes); }

GeometryReader::Outcome GeometryReader::Read(const GeometryLayout& layout) {
  Impl& im = *impl_;
  SceneModel& model = *im.model;
  im.layout = layout;
  const int32_t threads = g_threads;
  const int64_t partBytes = g_partBytes;
  im.partBytes = partBytes;
  const int64_t r = layout.realSize;
  if (threads < 2 || layout.dataEnd - layout.start < g_minimumBytes || layout.length <= 0) return Outcome::Declined;
  // The counters of one thread per element and shader: only for files whose tables are
  // small beside their geometry, so that they take less memory than the polygons.
  const int64_t tallies = static_cast<int64_t>(model.elementCount) + model.shaderCount;
  if (tallies * threads > std::max<int64_t>(layout.polygons, int64_t{1} << 16)) return Outcome::Declined;

  std::vector<Worker> workers(static_cast<size_t>(threads));
  for (Worker& w : workers)
    if (!w.buffer.Allocate(static_cast<int32_t>(kBufferBytes)) || !w.elements.Allocate(model.elementCount) ||
        !w.shaders.Allocate(model.shaderCount))
      return Outcome::Declined;
  RecordTable<uint8_t> walkBuffer;
  if (!walkBuffer.Allocate(static_cast<int32_t>(kBufferBytes))) return Outcome::Declined;

  // The workers; the main thread is the last of `workers`. A thread that cannot be
  // started leaves its share to the others.
  std::vector<std::thread> running;
  struct Joiner {
    Impl& im;
    std::vector<std::thread>& running;
    ~Joiner() {
      im.Abandon();
      for (std::thread& t : running) t.join();
    }
  } joiner{im, running};
  for (int32_t i = 0; i + 1 < threads; ++i) {
    try {
      running.emplace_back([&im, &w = workers[static_cast<size_t>(i)]] { im.Work(w); });
    } catch (const std::system_error&) {
      break;
    }
  }

  // Fixed records: cut into parts of about partBytes.
  auto pushFixed = [&](Section section, int64_t offset, int32_t count, int64_t recordBytes) {
    const auto perPart = static_cast<int32_t>(std::max<int64_t>(1, partBytes / recordBytes));
    for (int32_t first = 0; first < count; first += perPart) {
      Part p;
      p.section = section;
      p.first = first;
      p.count = std::min(perPart, count - first);
      p.offset = offset + first * recordBytes;
      p.end = p.offset + p.count * recordBytes;
      im.Push(p);
    }
  };
  // Entries of a head and a corner count: walked (with look-aheads on the other
  // threads), cut into parts at the bounds the walk found.
  bool stopped = false;
  SectionWalk::Hooks hooks;
  hooks.wait = [&im](const Lookahead& ahead) { return im.Wait(ahead); };
  hooks.poll = [&](int64_t position) {
    if (im.abandoned) return false;
    stopped = !im.Poll(position - layout.start);
    return !stopped;
  };
  const int32_t lookaheads = static_cast<int32_t>(running.size());
  auto walkEntries = [&](Section section, const EntryFormat& format, int64_t offset, int32_t count,
                         std::vector<Part>* parts, int64_t* end, int64_t* stored) {
    hooks.launch = [&im, format](int64_t guess, int64_t limit) { return im.Launch(format, guess, limit); };
    SectionWalk walk(im.file, walkBuffer.data(), kBufferBytes, format, layout.dataEnd, partBytes, lookaheads, hooks);
    std::vector<EntryMark> bounds;
    if (walk.Walk(offset, count, &bounds) != SectionWalk::End::Done) return false;
    if (bounds.back().stored > std::numeric_limits<int32_t>::max()) return false;
    for (size_t i = 1; i < bounds.size(); ++i) {
      Part p;
      p.section = section;
      p.offset = bounds[i - 1].position;
      p.end = bounds[i].position;
      p.first = static_cast<int32_t>(bounds[i - 1].record);
      p.count = static_cast<int32_t>(bounds[i].record - bounds[i - 1].record);
      p.stored = static_cast<int32_t>(bounds[i - 1].stored);
      p.storedCount = static_cast<int32_t>(bounds[i].stored - bounds[i - 1].stored);
      parts->push_back(p);
    }
    *end = bounds.back().position;
    *stored = bounds.back().stored;
    return true;
  };

  const int64_t pointsEnd = layout.start + layout.points * 3 * r;
  if (pointsEnd > layout.dataEnd || !model.points.Allocate(layout.points)) return Outcome::Declined;
  pushFixed(Section::Points, layout.start, layout.points, 3 * r);

  EntryFormat uvwFormat;
  uvwFormat.headBytes = 4;
  uvwFormat.cornerBytes = 2 * r;
  uvwFormat.realSize = static_cast<int32_t>(r);
  EntryFormat polygonFormat;
  polygonFormat.headBytes = 12;
  polygonFormat.cornerBytes = 4;
  polygonFormat.polygons = true;
  polygonFormat.shaders = model.shaderCount;
  polygonFormat.elements = model.elementCount;
  polygonFormat.points = layout.points;

  std::vector<Part> uvwParts, polygonParts;
  int64_t uvwsEnd = 0, uvwsStored = 0, polygonsEnd = 0, polygonsStored = 0;
  if (!walkEntries(Section::Uvws, uvwFormat, pointsEnd, layout.uvws, &uvwParts, &uvwsEnd, &uvwsStored) ||
      !model.uvws.Allocate(static_cast<int32_t>(uvwsStored)))
    return stopped ? Outcome::Stopped : Outcome::Declined;
  for (const Part& p : uvwParts) im.Push(p);
  const int64_t normalsEnd = uvwsEnd + layout.normals * 3 * r;
  if (normalsEnd > layout.dataEnd || !model.normals.Allocate(layout.normals)) return Outcome::Declined;
  pushFixed(Section::Normals, uvwsEnd, layout.normals, 3 * r);
  if (!walkEntries(Section::Polygons, polygonFormat, normalsEnd, layout.polygons, &polygonParts, &polygonsEnd,
                   &polygonsStored) ||
      !model.polygons.Allocate(static_cast<int32_t>(polygonsStored)))
    return stopped ? Outcome::Stopped : Outcome::Declined;
  for (const Part& p : polygonParts) im.Push(p);
  im.walked = true;
  im.Close();

  // The main thread takes its share, asking between parts whether to stop.
  Worker& mine = workers.back();
  for (Task task; im.Pop(&task, false);) {
    im.Do(mine, task);
    if (!im.Poll(0)) {
      stopped = true;
      im.Abandon();
    }
  }
  for (std::thread& t : running) t.join();
  running.clear();
  if (stopped) return Outcome::Stopped;
  if (im.abandoned) return Outcome::Declined;

  // Every part is in: the counts of all threads together.
  Summary s;
  int64_t corners = 0, fans = 0;
  ShortEntry shortUvw, shortPolygon;
  for (const Worker& w : workers) {
    corners += w.corners;
    fans += w.fanTriangles;
    if (w.shortUvw.record >= 0) shortUvw.Note(w.shortUvw.record, w.shortUvw.corners);
    if (w.shortPolygon.record >= 0) shortPolygon.Note(w.shortPolygon.record, w.shortPolygon.corners);
  }
  // More corners than a count holds: the reader's own walk says where.
  if (corners > std::numeric_limits<int32_t>::max()) return Outcome::Declined;
  for (int32_t e = 0; e < model.elementCount; ++e) {
    PolygonTally sum;
    for (const Worker& w : workers) {
      sum.polygons += w.elements[e].polygons;
      sum.corners += w.elements[e].corners;
    }
    if (sum.polygons == 0) continue;
    ElementRecord& element = model.elements[e];
    const auto polygons = static_cast<int32_t>(sum.polygons), elementCorners = static_cast<int32_t>(sum.corners);
    for (int32_t* counter : {&element.polygonCounter, &model.classes[element.classIndex].polygonCounter,
                             &model.stories[element.storyIndex].polygonCounter,
                             &model.layers[element.layerIndex].polygonCounter})
      *counter += polygons;
    for (int32_t* counter : {&element.cornerCounter, &model.classes[element.classIndex].cornerCounter,
                             &model.stories[element.storyIndex].cornerCounter,
                             &model.layers[element.layerIndex].cornerCounter})
      *counter += elementCorners;
  }
  for (int32_t i = 0; i < model.shaderCount; ++i) {
    for (const Worker& w : workers) {
      model.shaders[i].polygonCounter += static_cast<int32_t>(w.shaders[i].polygons);
      model.shaders[i].cornerCounter += static_cast<int32_t>(w.shaders[i].corners);
    }
  }
  model.pointCount = layout.points;
  model.normalCount = layout.normals;
  model.uvwCount = static_cast<int32_t>(uvwsStored);
  model.polygonCount = static_cast<int32_t>(polygonsStored);
  model.cornerTotal = static_cast<int32_t>(corners);
  model.fanTriangleCount = static_cast<int32_t>(fans);
  s.end = polygonsEnd;
  if (shortUvw.record >= 0) {
    s.shortEntryInUvws = true;
    s.shortEntryRecord = shortUvw.record;
    s.shortEntryCorners = shortUvw.corners;
  } else if (shortPolygon.record >= 0) {
    s.shortEntryRecord = shortPolygon.record;
    s.shortEntryCorners = shortPolygon.corners;
  }
  summary_ = s;
  ++g_sideBySideReads;
  return Outcome::Read;
}
