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
// files beside it are still in use. The state's low bits say which; the bits above count
// the slot's uses, so that a slot freed and taken again since a look is never mistaken
// for the one looked at.
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2, kHeldLast = 3 };
constexpr int kStateBits = 3;
constexpr int kUse = 4;
int StateOf(int value) { return value & kStateBits; }

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};

Slot g_slots[kSlots];
void (*g_duringCompare)() = nullptr;  // TestDuringCompare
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
    int expected = g_slots[i].state.load();
    if (StateOf(expected) != kFree) continue;
    // The count wraps around (unsigned, then back: defined since C++20).
    const int use = static_cast<int>((static_cast<unsigned>(expected) & ~unsigned{kStateBits}) + unsigned{kUse});
    if (!g_slots[i].state.compare_exchange_strong(expected, use | kFilling)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(use | (last ? kHeldLast : kHeld));
    return i;
  }
  return -1;  // all slots taken: this one is not removed when the process is stopped
}

void TemporaryFiles::Forget(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  std::atomic<int>& state = g_slots[slot].state;
  state.store(state.load() & ~kStateBits);
}

// A held slot stays held while its path is compared, so that a stop meanwhile still
// removes its file; it is freed only where it is still the use that was compared.
void TemporaryFiles::Forget(const std::string& path) {
  for (Slot& s : g_slots) {
    int seen = s.state.load();
    const int state = StateOf(seen);
    if (state != kHeld && state != kHeldLast) continue;
    if (g_duringCompare) g_duringCompare();
    if (path != s.path) continue;
    s.state.compare_exchange_strong(seen, seen & ~kStateBits);
  }
}

void TemporaryFiles::TestDuringCompare(void (*step)()) { g_duringCompare = step; }

void TemporaryFiles::RemoveAll() noexcept {
  for (const int held : {kHeld, kHeldLast})
    for (Slot& s : g_slots)
      if (StateOf(s.state.load()) == held) Unlink(s.path);
}

}  // namespace docfile
