#include "VEXAL_import_c4d_GeometryReader.h"

#include <algorithm>
#include <cassert>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "VEXAL_import_c4d_BulkEntry.h"
#include "VEXAL_import_c4d_EntryWalk.h"
#include "VEXAL_import_c4d_ReadProgress.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostCore.h"

namespace {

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

// A look-ahead handed to the pool, and how far it is (under the queue's lock). One that
// no task has taken when the walk reaches it is given up, and the walk walks its stretch:
// a pool may keep a task waiting for a thread, and the walk must not wait for that.
struct Launched {
  enum class State { Queued, Running, Done };
  Lookahead ahead;
  EntryFormat format;
  State state = State::Queued;
};

struct Worker {
  RecordTable<uint8_t> buffer;
  RecordTable<PolygonTally> elements, shaders;
  int64_t corners = 0, fanTriangles = 0;
  ShortEntry shortUvw, shortPolygon;
};

// The entries of a section walked so far, and where the walk ended.
struct WalkedSection {
  int64_t end = 0, stored = 0;
};

}  // namespace

struct GeometryReader::Impl {
  const HostFile* file;
  SceneModel* model;
  ReadProgress* progress;
  const ReadThreads threads;
  const GeometryLayout layout;

  // The pool's tasks' by index; the calling thread's last.
  std::unique_ptr<Worker[]> workers;
  int32_t workerCount = 0;
  RecordTable<uint8_t> walkBuffer;
  int32_t started = 0;                 // tasks the pool started
  bool stopped = false;                // the user stops

  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable lookaheadDone;
  std::deque<Task> queue;
  std::deque<Launched> launched;       // stable: the walks hold on to them
  bool closed = false;                 // no more parts come
  std::atomic<bool> abandoned{false};  // a part failed or the user stops: drop the rest
  std::atomic<int64_t> bytesDone{0};
  int64_t walkedMost = 0;              // the furthest the walks came, from layout.start
  std::atomic<bool> walked{false};     // the walks are over: look-aheads still queued are not needed

  Impl(const GeometryReader& r, const GeometryLayout& l)
      : file(r.file_), model(r.model_), progress(r.progress_), threads(r.threads_), layout(l) {}

  std::span<Worker> Workers() { return {workers.get(), static_cast<size_t>(workerCount)}; }

  // --- the queue ---------------------------------------------------------------------------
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
      l.ahead.Prepare(guess, limit, threads.partBytes);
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
    if (l.state == Launched::State::Queued) l.state = Launched::State::Done;   // found nothing
    lookaheadDone.wait(lock, [&] { return l.state == Launched::State::Done || abandoned; });
    return l.state == Launched::State::Done && !abandoned;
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

  // The calling thread's poll: false when the user wants to stop. The walks and the
  // parts each pass over the bulk sections once, the walks well ahead of the parts, so
  // each counts for half of those bytes: the furthest the walks came and the bytes the
  // parts converted. Both only grow, and both end at the end of the polygons, so the
  // percent rises through the sections and meets the reader's own where they end.
  bool Poll(int64_t walkedBytes) {
    if (!progress) return true;
    if (progress->StopRequested()) return false;
    walkedMost = std::max(walkedMost, walkedBytes);
    const int64_t done = layout.start + (walkedMost + bytesDone.load()) / 2;
    progress->ShowPercent(static_cast<int32_t>(static_cast<double>(done) / static_cast<double>(layout.length) * 100.0));
    return true;
  }

  // --- the pool's tasks ----------------------------------------------------------------------
  static void RunTask(void* context, int32_t index) {
    auto* im = static_cast<Impl*>(context);
    assert(index >= 0 && index + 1 < im->workerCount);
    Worker& worker = im->workers[index];
    Task task;
    while (im->Pop(&task, true)) im->Do(worker, task);
  }

  void Do(Worker& worker, const Task& task) {
    if (task.ahead) {
      Launched* l = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        l = &Find(*task.ahead);
        if (l->state != Launched::State::Queued) return;   // the walk passed it by
        l->state = Launched::State::Running;
      }
      if (!walked)
        task.ahead->Run(file, worker.buffer.data(), kBufferBytes, l->format, layout.dataEnd, threads.partBytes,
                        abandoned);
      {
        std::lock_guard<std::mutex> lock(mutex);
        l->state = Launched::State::Done;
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
    constexpr int64_t kRecordBytes = 3 * sizeof(Real);
    constexpr int32_t kRecordsPerRead = static_cast<int32_t>(kBufferBytes / kRecordBytes);
    uint8_t* bytes = worker.buffer.data();
    int64_t at = part.offset;
    for (int32_t r = part.first, end = part.first + part.count; r < end;) {
      const int32_t n = std::min(kRecordsPerRead, end - r);
      if (HostFileReadAt(file, at, bytes, n * kRecordBytes) != n * kRecordBytes) return false;
      for (int32_t i = 0; i < n; ++i) {
        Real v[3];
        std::memcpy(v, bytes + i * kRecordBytes, sizeof(v));
        table[r + i] = HostVector{v[0] * scale, v[1] * scale, v[2] * scale};
      }
      at += n * kRecordBytes;
      r += n;
    }
    return at == part.end;
  }

  template <class Real>
  bool ConvertUvws(Worker& worker, const Part& part) {
    FileCursor in(file, worker.buffer.data(), kBufferBytes);
    in.Start(part.offset, part.end);
    const double uvScale = layout.uvScale;
    auto read = [&](UvwCorner* c) {
      Real u, v;
      if (!in.Get(&u) || !in.Get(&v)) return false;
      *c = UvwCorner{static_cast<double>(u) * uvScale, -(static_cast<double>(v) * uvScale)};
      return true;
    };
    UvwRecord* out = model->uvws.data() + part.stored;
    int32_t room = part.storedCount;
    auto store = [&](const UvwCorner* corners, int32_t n, bool) {
      if (room-- == 0) return false;
      out->cornerCount = n;
      for (int32_t i = 0; i < n; ++i) out->corners[i] = corners[i];
      ++out;
      return true;
    };
    for (int32_t r = part.first, end = part.first + part.count; r < end; ++r) {
      int32_t m = 0;
      if (!in.Get(&m) || m < 0 || !DecodeEntry<UvwCorner>(m, read, store)) return false;
      if (IsShortEntry(m)) worker.shortUvw.Note(r, m);
    }
    return room == 0 && in.Position() == part.end;
  }

  bool ConvertPolygons(Worker& worker, const Part& part) {
    FileCursor in(file, worker.buffer.data(), kBufferBytes);
    in.Start(part.offset, part.end);
    const int32_t shaders = model->shaderCount, elements = model->elementCount, points = layout.points;
    auto read = [&](int32_t* v) { return in.Get(v) && *v >= 0 && *v < points; };
    PolygonRecord* out = model->polygons.data() + part.stored;
    int32_t room = part.storedCount;
    for (int32_t r = part.first, end = part.first + part.count; r < end; ++r) {
      int32_t s = 0, e = 0, n = 0;
      if (!in.Get(&s) || !in.Get(&e) || !in.Get(&n) || s < 0 || s >= shaders || e < 0 || e >= elements || n < 0)
        return false;
      PolygonTally& element = worker.elements[e];
      PolygonTally& shader = worker.shaders[s];
      auto store = [&](const int32_t* indices, int32_t count, bool fanned) {
        if (room-- == 0) return false;
        out->shaderIndex = s;
        out->elementIndex = e;
        out->cornerCount = count;
        for (int32_t i = 0; i < count; ++i) out->points[i] = indices[i];
        ++out;
        ++element.polygons;
        element.corners += count;
        ++shader.polygons;
        shader.corners += count;
        worker.corners += count;
        worker.fanTriangles += fanned;
        return true;
      };
      if (!DecodeEntry<int32_t>(n, read, store)) return false;
      if (IsShortEntry(n)) worker.shortPolygon.Note(r, n);
    }
    return room == 0 && in.Position() == part.end;
  }

  // --- the phases of a read, on the calling thread --------------------------------------------
  // Whether the threads pay for this file, and their buffers and counters.
  bool Prepare() {
    if (!threads.pool || threads.threads < 2 || layout.dataEnd - layout.start < threads.minimumBytes ||
        layout.length <= 0 || threads.partBytes < 1)
      return false;
    // The counters of one thread per element and shader: only for files whose tables are
    // small beside their geometry, so that they take less memory than the polygons.
    const int64_t tallies = static_cast<int64_t>(model->elementCount) + model->shaderCount;
    if (tallies * threads.threads > std::max<int64_t>(layout.polygons, int64_t{1} << 16)) return false;
    workers = std::make_unique<Worker[]>(static_cast<size_t>(threads.threads));
    workerCount = threads.threads;
    for (Worker& w : Workers())
      if (!w.buffer.Allocate(static_cast<int32_t>(kBufferBytes)) || !w.elements.Allocate(model->elementCount) ||
          !w.shaders.Allocate(model->shaderCount))
        return false;
    return walkBuffer.Allocate(static_cast<int32_t>(kBufferBytes));
  }

  // Records of a fixed size: cut into parts of about partBytes.
  void PushFixed(Section section, int64_t offset, int32_t count, int64_t recordBytes) {
    const auto perPart = static_cast<int32_t>(std::max<int64_t>(1, threads.partBytes / recordBytes));
    for (int32_t first = 0; first < count; first += perPart) {
      Part p;
      p.section = section;
      p.first = first;
      p.count = std::min(perPart, count - first);
      p.offset = offset + first * recordBytes;
      p.end = p.offset + p.count * recordBytes;
      Push(p);
    }
  }

  // Entries of a head and a corner count: walked (with look-aheads on the pool's
  // tasks), cut into parts at the bounds the walk found, and queued once the table
  // that takes them is sized.
  template <class T>
  bool WalkAndPush(Section section, const EntryFormat& format, int64_t offset, int32_t count, RecordTable<T>& table,
                   WalkedSection* out) {
    SectionWalk::Hooks hooks;
    hooks.wait = [this](const Lookahead& ahead) { return Wait(ahead); };
    hooks.poll = [this](int64_t position) {
      if (abandoned) return false;
      stopped = !Poll(position - layout.start);
      return !stopped;
    };
    hooks.launch = [this, format](int64_t guess, int64_t limit) { return Launch(format, guess, limit); };
    SectionWalk walk(file, walkBuffer.data(), kBufferBytes, format, layout.dataEnd, threads.partBytes, started,
                     std::move(hooks));
    std::vector<EntryMark> bounds;
    if (walk.Walk(offset, count, &bounds) != SectionWalk::End::Done) return false;
    if (bounds.back().stored > std::numeric_limits<int32_t>::max()) return false;
    if (!table.Allocate(static_cast<int32_t>(bounds.back().stored))) return false;
    for (size_t i = 1; i < bounds.size(); ++i) {
      Part p;
      p.section = section;
      p.offset = bounds[i - 1].position;
      p.end = bounds[i].position;
      p.first = static_cast<int32_t>(bounds[i - 1].record);
      p.count = static_cast<int32_t>(bounds[i].record - bounds[i - 1].record);
      p.stored = static_cast<int32_t>(bounds[i - 1].stored);
      p.storedCount = static_cast<int32_t>(bounds[i].stored - bounds[i - 1].stored);
      Push(p);
    }
    out->end = bounds.back().position;
    out->stored = bounds.back().stored;
    return true;
  }

  // Sizes the tables and hands out every part, section by section; false when a section
  // does not fit the file or the walk was given up.
  bool HandOut(WalkedSection* uvws, WalkedSection* polygons) {
    const int64_t r = layout.realSize;
    const int64_t pointsEnd = layout.start + layout.points * 3 * r;
    if (pointsEnd > layout.dataEnd || !model->points.Allocate(layout.points)) return false;
    PushFixed(Section::Points, layout.start, layout.points, 3 * r);

    EntryFormat uvwFormat;
    uvwFormat.headBytes = 4;
    uvwFormat.cornerBytes = 2 * r;
    uvwFormat.realSize = static_cast<int32_t>(r);
    if (!WalkAndPush(Section::Uvws, uvwFormat, pointsEnd, layout.uvws, model->uvws, uvws)) return false;

    const int64_t normalsEnd = uvws->end + layout.normals * 3 * r;
    if (normalsEnd > layout.dataEnd || !model->normals.Allocate(layout.normals)) return false;
    PushFixed(Section::Normals, uvws->end, layout.normals, 3 * r);

    EntryFormat polygonFormat;
    polygonFormat.headBytes = 12;
    polygonFormat.cornerBytes = 4;
    polygonFormat.polygons = true;
    polygonFormat.shaders = model->shaderCount;
    polygonFormat.elements = model->elementCount;
    polygonFormat.points = layout.points;
    return WalkAndPush(Section::Polygons, polygonFormat, normalsEnd, layout.polygons, model->polygons, polygons);
  }

  // The calling thread takes its share, asking between parts whether to stop.
  void TakeShare() {
    walked = true;
    Close();
    Worker& mine = workers[workerCount - 1];
    for (Task task; Pop(&task, false);) {
      Do(mine, task);
      if (!Poll(0)) {
        stopped = true;
        Abandon();
      }
    }
  }

  // Every part is in: the counts of all threads together into the model. False, the
  // model untouched, when the corners overflow a count.
  bool Sum(const WalkedSection& uvws, const WalkedSection& polygons, Summary* summary) {
    int64_t corners = 0, fans = 0;
    ShortEntry shortUvw, shortPolygon;
    for (const Worker& w : Workers()) {
      corners += w.corners;
      fans += w.fanTriangles;
      if (w.shortUvw.record >= 0) shortUvw.Note(w.shortUvw.record, w.shortUvw.corners);
      if (w.shortPolygon.record >= 0) shortPolygon.Note(w.shortPolygon.record, w.shortPolygon.corners);
    }
    // More corners than a count holds: the reader's own walk says where.
    if (corners > std::numeric_limits<int32_t>::max()) return false;
    for (int32_t e = 0; e < model->elementCount; ++e) {
      PolygonTally sum;
      for (const Worker& w : Workers()) {
        sum.polygons += w.elements[e].polygons;
        sum.corners += w.elements[e].corners;
      }
      if (sum.polygons == 0) continue;
      ForEachElementCounter(*model, e, [&](int32_t& polygonCounter, int32_t& cornerCounter) {
        polygonCounter += static_cast<int32_t>(sum.polygons);
        cornerCounter += static_cast<int32_t>(sum.corners);
      });
    }
    for (int32_t i = 0; i < model->shaderCount; ++i) {
      for (const Worker& w : Workers()) {
        model->shaders[i].polygonCounter += static_cast<int32_t>(w.shaders[i].polygons);
        model->shaders[i].cornerCounter += static_cast<int32_t>(w.shaders[i].corners);
      }
    }
    model->pointCount = layout.points;
    model->normalCount = layout.normals;
    model->uvwCount = static_cast<int32_t>(uvws.stored);
    model->polygonCount = static_cast<int32_t>(polygons.stored);
    model->cornerTotal = static_cast<int32_t>(corners);
    model->fanTriangleCount = static_cast<int32_t>(fans);
    Summary s;
    s.end = polygons.end;
    if (shortUvw.record >= 0) {
      s.shortEntryInUvws = true;
      s.shortEntryRecord = shortUvw.record;
      s.shortEntryCorners = shortUvw.corners;
    } else if (shortPolygon.record >= 0) {
      s.shortEntryRecord = shortPolygon.record;
      s.shortEntryCorners = shortPolygon.corners;
    }
    *summary = s;
    return true;
  }

  Outcome Read(Summary* summary) {
    if (!Prepare()) return Outcome::Declined;
    // However the read ends (a return, a throw), the tasks are told to stop and waited for
    // before the parts, the workers and the queue go.
    struct Joiner {
      Impl& im;
      ~Joiner() {
        im.Abandon();
        im.threads.pool->Wait();
      }
    } joiner{*this};
    started = std::clamp(threads.pool->Start(threads.threads - 1, &RunTask, this), 0, threads.threads - 1);
    WalkedSection uvws, polygons;
    if (!HandOut(&uvws, &polygons)) return stopped ? Outcome::Stopped : Outcome::Declined;
    TakeShare();
    threads.pool->Wait();   // the queue is closed: the tasks end with their last part
    if (stopped) return Outcome::Stopped;
    if (abandoned || !Sum(uvws, polygons, summary)) return Outcome::Declined;
    return Outcome::Read;
  }
};

GeometryReader::GeometryReader(const HostFile* file, SceneModel* model, ReadProgress* progress,
                               const ReadThreads& threads)
    : file_(file), model_(model), progress_(progress), threads_(threads) {}

GeometryReader::~GeometryReader() = default;

GeometryReader::Outcome GeometryReader::Read(const GeometryLayout& layout) {
  // The read's own containers and hooks may throw where the memory runs out; the reader
  // then reads one record at a time, with the memory the threads no longer hold.
  try {
    Impl im(*this, layout);
    return im.Read(&summary_);
  } catch (const std::bad_alloc&) {
    return Outcome::Declined;
  }
}
