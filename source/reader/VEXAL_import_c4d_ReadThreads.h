// ReadThreads: the threads a read may use, handed in by whoever reads (the driver, the
// tools, the benchmarks); the reader starts none of its own.
//
// The caller lends a pool (ReadTaskPool) and says how many threads read and how large
// the parts are that they share; without a pool one thread reads. The host's worker
// threads make such a pool (HostWorkerPool), and so can any pool of a program's own.
#pragma once

#include <cstdint>

#include "host/HostHost.h"

// Runs tasks on threads other than the caller's.
class ReadTaskPool {
 public:
  using Task = void (*)(void* context, int32_t index);

  virtual ~ReadTaskPool() = default;
  // Starts task(context, i) for every i in [0, count) and returns at once; answers how
  // many it started (the first ones; 0 when it can start none). A started task may
  // wait for a free thread, but never runs on the caller's thread: the reader's
  // tasks wait for work the caller hands them. It may throw std::bad_alloc.
  virtual int32_t Start(int32_t count, Task task, void* context) = 0;
  // Returns once every task of the last Start has returned; never throws (the reader
  // waits while it unwinds).
  virtual void Wait() noexcept = 0;
};

// How one read shares its work: the options of the reader's threads.
struct ReadThreads {
  // Below this many bytes of bulk sections the threads cost more than they save.
  static constexpr int64_t kDefaultMinimumBytes = int64_t{8} << 20;
  // About the file bytes of one part: large enough that handing it over costs nothing,
  // small enough that the threads share the work evenly.
  static constexpr int64_t kDefaultPartBytes = int64_t{1} << 20;

  ReadTaskPool* pool = nullptr;   // none: one thread reads
  int32_t threads = 1;            // the calling thread and up to threads - 1 of the pool's
  int64_t minimumBytes = kDefaultMinimumBytes;
  int64_t partBytes = kDefaultPartBytes;
};

// The host's worker threads as a pool (HostHost.h).
class HostWorkerPool final : public ReadTaskPool {
 public:
  HostWorkerPool() = default;
  ~HostWorkerPool() override { Wait(); }
  HostWorkerPool(const HostWorkerPool&) = delete;
  HostWorkerPool& operator=(const HostWorkerPool&) = delete;

  int32_t Start(int32_t count, Task task, void* context) override {
    Wait();
    group_ = HostStartTasks(count, task, context);
    return group_ ? count : 0;
  }
  void Wait() noexcept override {
    HostWaitTasks(group_);
    group_ = nullptr;
  }

  // A read on this pool: the calling thread and every worker of the host; one thread
  // when the host has none.
  ReadThreads Threads() {
    ReadThreads threads;
    const int32_t workers = HostWorkerThreadCount();
    if (workers > 0) {
      threads.pool = this;
      threads.threads = workers + 1;
    }
    return threads;
  }

 private:
  HostTaskGroup* group_ = nullptr;
};
