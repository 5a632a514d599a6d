// The temporary files of the running process, kept where a signal handler can
// reach them: fixed slots of plain bytes, claimed and released through atomics,
// and nothing but unlink when the process is stopped.
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>

#include "docfile/DocFile.h"

namespace docfile {

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;

// A file held "last" is removed after all others: a lock file that tells others the
// files beside it are still in use.
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2, kHeldLast = 3 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};

Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

void Unlink(const char* path) {
#if defined(_WIN32)
  ::_unlink(path);
#else
  ::unlink(path);
#endif
}

}  // namespace

int TemporaryFiles::Add(const std::string& path, bool last) {
  if (path.empty() || path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(last ? kHeldLast : kHeld);
    return i;
  }
  return -1;  // all slots taken: this one is not removed when the process is stopped
}

void TemporaryFiles::Forget(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree);
}

void TemporaryFiles::Forget(const std::string& path) {
  for (Slot& s : g_slots) {
    for (const int held : {kHeld, kHeldLast}) {
      int expected = held;
      if (!s.state.compare_exchange_strong(expected, kFilling)) continue;
      const bool same = path == s.path;
      s.state.store(same ? kFree : held);
    }
  }
}

void TemporaryFiles::RemoveAll() noexcept {
  for (const int held : {kHeld, kHeldLast})
    for (Slot& s : g_slots)
      if (s.state.load() == held) Unlink(s.path);
}

}  // namespace docfile
