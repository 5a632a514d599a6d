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

enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };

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

int TemporaryFiles::Add(const std::string& path) {
  if (path.empty() || path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kHeld);
    return i;
  }
  return -1;  // all slots taken: this one is not removed when the process is stopped
}

void TemporaryFiles::Forget(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree);
}

void TemporaryFiles::Forget(const std::string& path) {
  for (Slot& s : g_slots) {
    int expected = kHeld;
    if (!s.state.compare_exchange_strong(expected, kFilling)) continue;
    const bool same = path == s.path;
    s.state.store(same ? kFree : kHeld);
  }
}

void TemporaryFiles::RemoveAll() noexcept {
  for (Slot& s : g_slots)
    if (s.state.load() == kHeld) Unlink(s.path);
}

}  // namespace docfile
