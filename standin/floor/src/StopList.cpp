// What a stop removes, kept where a signal handler can reach it: a chain of fixed blocks
// of plain bytes, each entry claimed and released through atomics. A new block is made
// and linked on a normal thread; the handler only reads, unlinks and removes folders.
#include "floor/StopList.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>

#include "floor/System.h"

namespace vxfloor {

namespace {

constexpr int kBlockEntries = 64;
constexpr size_t kPathBytes = 4096;

// A file held "last" is removed after all others: a lock file that tells others the
// files beside it are still in use. A folder is removed after the files, where it is
// still empty and still the one made. The state's low bits say which; the bits above
// count the entry's uses, so that an entry freed and taken again since a look is never
// mistaken for the one looked at.
enum EntryState : int { kFree = 0, kFilling = 1, kHeld = 2, kHeldLast = 3, kFolder = 4 };
constexpr int kStateBits = 7;
constexpr int kUse = 8;
int StateOf(int value) { return value & kStateBits; }

struct Entry {
  std::atomic<int> state{kFree};
  HostFileIdentity identity;  // of a folder
  char path[kPathBytes];
};

struct Block {
  Entry entries[kBlockEntries];
  std::atomic<Block*> next{nullptr};
};

// Blocks linked after the first stay for the process's life: a handler may be reading one.
Block g_first;
void (*g_duringCompare)() = nullptr;  // TestDuringCompare
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the entries");
static_assert(std::atomic<Block*>::is_always_lock_free, "a signal handler follows the chain");

template <typename Each>
void ForEachEntry(Each each) {
  for (Block* block = &g_first; block; block = block->next.load(std::memory_order_acquire))
    for (Entry& e : block->entries) each(e);
}

// The entry claimed for `path` in `state`, its text and identity written before the state
// is published; -1 for a path the system could not reach by that name anyway.
int Claim(const std::string& path, int state, HostFileIdentity identity = {}) {
  if (path.empty() || path.size() >= kPathBytes) return -1;
  int number = 0;
  for (Block* block = &g_first;; block = block->next.load(std::memory_order_acquire)) {
    for (Entry& e : block->entries) {
      int expected = e.state.load();
      if (StateOf(expected) == kFree) {
        // The count wraps around (unsigned, then back: defined since C++20).
        const int use = static_cast<int>((static_cast<unsigned>(expected) & ~unsigned{kStateBits}) + unsigned{kUse});
        if (e.state.compare_exchange_strong(expected, use | kFilling)) {
          std::memcpy(e.path, path.c_str(), path.size() + 1);
          e.identity = identity;
          e.state.store(use | state, std::memory_order_release);
          return number;
        }
      }
      ++number;
    }
    if (block->next.load(std::memory_order_acquire)) continue;
    // Every entry taken: one more block, linked unless another thread linked one first.
    Block* grown = new Block;
    Block* none = nullptr;
    if (!block->next.compare_exchange_strong(none, grown, std::memory_order_acq_rel)) delete grown;
  }
}

Entry* EntryAt(int number) {
  if (number < 0) return nullptr;
  Block* block = &g_first;
  for (; block && number >= kBlockEntries; number -= kBlockEntries) block = block->next.load(std::memory_order_acquire);
  return block ? &block->entries[number] : nullptr;
}

// A folder the run made, taken back through the system the floor calls (the tests' seam).
bool RemoveFolderIfMade(const char* path, const HostFileIdentity& made) noexcept {
  System& system = Sys();
  struct stat st {};
  return system.LinkStat(path, &st) == 0 && S_ISDIR(st.st_mode) && HostFileIdentity::Of(st) == made &&
         system.RemoveFolder(path) == 0;
}

}  // namespace

int StopList::AddFile(const std::string& path) { return Claim(path, kHeld); }

int StopList::AddLock(const std::string& path) { return Claim(path, kHeldLast); }

void StopList::Forget(int entry) {
  if (Entry* e = EntryAt(entry)) e->state.store(e->state.load() & ~kStateBits);
}

// A held entry stays held while its path is compared, so that a stop meanwhile still
// removes its file; it is freed only where it is still the use that was compared.
void StopList::Forget(const std::string& path) {
  ForEachEntry([&path](Entry& e) {
    int seen = e.state.load(std::memory_order_acquire);
    const int state = StateOf(seen);
    if (state != kHeld && state != kHeldLast) return;
    if (g_duringCompare) g_duringCompare();
    if (path != e.path) return;
    e.state.compare_exchange_strong(seen, seen & ~kStateBits);
  });
}

void StopList::TestDuringCompare(void (*step)()) { g_duringCompare = step; }

void StopList::RemoveFiles() noexcept {
  System& system = Sys();
  for (const int held : {kHeld, kHeldLast})
    ForEachEntry([held, &system](Entry& e) {
      if (StateOf(e.state.load(std::memory_order_acquire)) == held) system.Unlink(e.path);
    });
}

int StopList::AddFolder(const std::string& path, const HostFileIdentity& made) { return Claim(path, kFolder, made); }

void StopList::ForgetFolders() {
  ForEachEntry([](Entry& e) {
    int seen = e.state.load();
    if (StateOf(seen) == kFolder) e.state.compare_exchange_strong(seen, seen & ~kStateBits);
  });
}

// Folders go innermost first; as an entry freed may be taken again anywhere, the list's
// order is not the making's, so the folders are walked again while a walk removes one.
void StopList::RemoveAll() noexcept {
  RemoveFiles();
  for (bool removed = true; removed;) {
    removed = false;
    ForEachEntry([&](Entry& e) {
      if (StateOf(e.state.load(std::memory_order_acquire)) != kFolder) return;
      if (RemoveFolderIfMade(e.path, e.identity)) removed = true;
    });
  }
}

}  // namespace vxfloor
