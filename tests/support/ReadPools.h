// Pools of the tests' own that lend a read its threads in ways a host may, and the
// threads of a read over a pool.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "VEXAL_import_c4d_ReadThreads.h"

// A pool whose one thread is busy elsewhere until the reader waits for the tasks, and
// then runs them one after the other: a task may wait that long for a thread. Its
// thread is made when the tasks start, so that waiting allocates nothing.
class BusyPool final : public ReadTaskPool {
 public:
  ~BusyPool() override { Wait(); }
  int32_t Start(int32_t count, Task task, void* context) override {
    Wait();
    released_ = false;
    thread_ = std::thread([this, count, task, context] {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        release_.wait(lock, [this] { return released_; });
      }
      for (int32_t i = 0; i < count; ++i) task(context, i);
    });
    return count;
  }
  void Wait() noexcept override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    release_.notify_all();
    thread_.join();
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable release_;
  bool released_ = false;
};

// `threads` threads over `pool` sharing parts of about `partBytes`, with no minimum of
// bytes: even the tests' small scenes are read side by side.
inline ReadThreads Threads(ReadTaskPool* pool, int32_t threads, int64_t partBytes) {
  ReadThreads t;
  t.pool = pool;
  t.threads = threads;
  t.minimumBytes = 0;
  t.partBytes = partBytes;
  return t;
}
