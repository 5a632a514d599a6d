// The main thread, its job queue and the delivery of core messages and core events.
//
// Jobs and events may come from any thread; they are handled only on the main
// thread, one at a time and outside the queue's lock, so a job may post further
// jobs or events.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "HostRegistryInternal.h"
#include "host/HostDialog.h"
#include "host/HostHost.h"
#include "host/HostPlugins.h"

namespace {

std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};

struct Waiter {
  bool done = false;   // guarded by Queue::mutex
};

struct QueuedJob {
  HostJob run;
  std::shared_ptr<Waiter> waiter;   // null for a job nobody waits for
};

struct CoreEvent {
  int32_t id = 0;
  int64_t arg = 0;
};

struct Queue {
  std::mutex mutex;
  std::condition_variable wake;       // the main thread: something was queued
  std::condition_variable finished;   // waiting callers: a job has run
  std::deque<QueuedJob> jobs;
  std::deque<CoreEvent> events;
  std::vector<int32_t> eventLog;
  size_t coreMessagesSeen = 0;        // core messages already handed to the message plug-ins
};

// Never destroyed: a worker may still post while the program exits.
Queue& TheQueue() {
  static auto* queue = new Queue;
  return *queue;
}

void Release(Queue& q, const std::shared_ptr<Waiter>& waiter) {
  if (!waiter) return;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    waiter->done = true;
  }
  q.finished.notify_all();
}

bool RunOneJob(Queue& q) {
  QueuedJob job;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.jobs.empty()) return false;
    job = std::move(q.jobs.front());
    q.jobs.pop_front();
  }
  // The caller waiting for the job goes on however the job ends, even by a throw.
  struct Releaser {
    Queue& q;
    const std::shared_ptr<Waiter>& waiter;
    ~Releaser() { Release(q, waiter); }
  } releaser{q, job.waiter};
  job.run();
  return true;
}

bool DeliverOneEvent(Queue& q) {
  CoreEvent event;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.events.empty()) return false;
    event = q.events.front();
    q.events.pop_front();
  }
  int64_t arg = event.arg;
  HostSendPluginMessage(event.id, &arg);
  return true;
}

// The dialog toolkit keeps every posted core message; the ones not yet seen go to
// the message plug-ins. The arguments are the dialogs' alone.
bool DeliverOneCoreMessage(Queue& q) {
  const std::vector<int32_t>& posted = HostTestCoreMessages();
  if (q.coreMessagesSeen > posted.size()) q.coreMessagesSeen = 0;   // the toolkit was reset
  if (q.coreMessagesSeen == posted.size()) return false;
  const int32_t id = posted[q.coreMessagesSeen++];
  HostContainer msg;
  HostContainerSetInt64(&msg, HOST_COREMSG_PAR1, 0);
  HostContainerSetInt64(&msg, HOST_COREMSG_PAR2, 0);
  HostDeliverCoreMessageToPlugins(id, msg);
  return true;
}

bool HasWork(Queue& q) { return !q.jobs.empty() || !q.events.empty(); }

}  // namespace

void* HostCurrentThread() {
  thread_local char marker = 0;
  return &marker;
}

bool HostIsMainThread() { return std::this_thread::get_id() == g_mainThread.load(); }

void HostSetMainThread() { g_mainThread.store(std::this_thread::get_id()); }

bool HostExecuteOnMainThread(HostJob job, bool wait) {
  if (!job) return false;
  if (wait && HostIsMainThread()) {
    job();
    return true;
  }
  Queue& q = TheQueue();
  auto waiter = wait ? std::make_shared<Waiter>() : nullptr;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.jobs.push_back(QueuedJob{std::move(job), waiter});
  }
  q.wake.notify_all();
  if (waiter) {
    std::unique_lock<std::mutex> lock(q.mutex);
    q.finished.wait(lock, [&] { return waiter->done; });
  }
  return true;
}

int32_t HostProcessEvents() {
  if (!HostIsMainThread()) return 0;
  Queue& q = TheQueue();
  int32_t handled = 0;
  for (;;) {
    if (RunOneJob(q) || DeliverOneEvent(q) || DeliverOneCoreMessage(q)) {
      ++handled;
      continue;
    }
    return handled;
  }
}

void HostRunEventsUntil(const std::function<bool()>& done) {
  if (!HostIsMainThread() || !done) return;
  Queue& q = TheQueue();
  while (!done()) {
    if (HostProcessEvents() > 0) continue;
    std::unique_lock<std::mutex> lock(q.mutex);
    // Core messages posted by another thread ring no bell; look again now and then.
    q.wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return HasWork(q); });
  }
}

void HostPostCoreEvent(int32_t id, int64_t arg) {
  Queue& q = TheQueue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.events.push_back(CoreEvent{id, arg});
    q.eventLog.push_back(id);
  }
  q.wake.notify_all();
}

const std::vector<int32_t>& HostTestCoreEvents() { return TheQueue().eventLog; }

// Part of HostTestResetServices.
void HostJobsReset() {
  Queue& q = TheQueue();
  std::deque<QueuedJob> dropped;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    dropped.swap(q.jobs);
    q.events.clear();
    q.eventLog.clear();
    q.coreMessagesSeen = HostTestCoreMessages().size();
  }
  for (QueuedJob& job : dropped) Release(q, job.waiter);
}
