// The worker threads the host lends to plug-ins: a fixed set of threads over one queue
// of tasks, started once by the program and never stopped (a worker may still be
// waiting for tasks while the program exits).
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "floor/Floor.h"
#include "host/HostHost.h"

struct HostTaskGroup {
  void (*task)(void*, int32_t) = nullptr;
  void* context = nullptr;
  int32_t unfinished = 0;   // guarded by Workers::mutex
};

namespace {

struct Queued {
  HostTaskGroup* group;
  int32_t index;
};

struct Workers {
  std::mutex mutex;
  std::condition_variable work;       // a task was queued
  std::condition_variable finished;   // a task has returned
  std::deque<Queued> queue;
  int32_t count = 0;

  void Run() {
    for (;;) {
      Queued q;
      {
        std::unique_lock<std::mutex> lock(mutex);
        work.wait(lock, [&] { return !queue.empty(); });
        q = queue.front();
        queue.pop_front();
      }
      q.group->task(q.group->context, q.index);
      {
        std::lock_guard<std::mutex> lock(mutex);
        --q.group->unfinished;
      }
      finished.notify_all();
    }
  }
};

// Never destroyed: see above.
Workers& TheWorkers() {
  static auto* workers = new Workers;
  return *workers;
}

}  // namespace

void HostStartWorkerThreads(int32_t count) {
  Workers& w = TheWorkers();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.count > 0) return;
  // The user's stop signals go to the thread that can hold them, never to a worker.
  const vxfloor::StopSignalsHeld held;
  for (int32_t i = 0; i < count; ++i) {
    try {
      std::thread([&w] { w.Run(); }).detach();
    } catch (const std::system_error&) {
      break;   // the threads started so far do the work
    }
    ++w.count;
  }
}

int32_t HostSuggestedWorkerThreads() {
  return static_cast<int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) - 1;
}

int32_t HostWorkerThreadCount() {
  Workers& w = TheWorkers();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.count;
}

HostTaskGroup* HostStartTasks(int32_t count, void (*task)(void* context, int32_t index), void* context) {
  Workers& w = TheWorkers();
  if (count <= 0 || !task) return nullptr;
  auto* group = new (std::nothrow) HostTaskGroup{task, context, count};
  if (!group) return nullptr;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.count == 0) {
      delete group;
      return nullptr;
    }
    try {
      for (int32_t i = 0; i < count; ++i) w.queue.push_back(Queued{group, i});
    } catch (const std::bad_alloc&) {
      // None of them has run: the lock is still held.
      while (!w.queue.empty() && w.queue.back().group == group) w.queue.pop_back();
      delete group;
      return nullptr;
    }
  }
  w.work.notify_all();
  return group;
}

void HostWaitTasks(HostTaskGroup* group) {
  if (!group) return;
  Workers& w = TheWorkers();
  {
    std::unique_lock<std::mutex> lock(w.mutex);
    w.finished.wait(lock, [&] { return group->unfinished == 0; });
  }
  delete group;
}
