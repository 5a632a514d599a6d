// The framework allocator: zero-filled blocks with a small size header, so that
// the host can report what is in use, and a switch that fails the n-th allocation.
//
// Large blocks (the model's tables, the builders' work areas, the modelling commands'
// arrays) are set up as a host application sets up its own heap: mapped on 2 MiB
// boundaries and offered to the kernel for transparent huge pages, and kept when freed
// so that the next stage reuses pages that are already present instead of faulting in
// fresh 4 KiB pages one by one. A kernel that refuses huge pages gets the same blocks
// on small pages: everything works as before.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "HostInternal.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostTest.h"

#if defined(__SANITIZE_ADDRESS__)
#define VEXAL_HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXAL_HOST_ASAN 1
#endif
#endif
#ifdef VEXAL_HOST_ASAN
#include <sanitizer/asan_interface.h>
// Mapped blocks are not the sanitizer's own: their unused tail and the cached blocks
// are poisoned by hand so that an overrun is still caught.
#define HOST_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define HOST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define HOST_POISON(p, n) ((void)(p), (void)(n))
#define HOST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// The header holds the block's size and, for a mapped block, its mapping's length (0
// for a heap block); it keeps the block after it aligned like malloc's.
constexpr int64_t kHeader = alignof(std::max_align_t) > 2 * sizeof(int64_t) ? alignof(std::max_align_t)
                                                                           : 2 * sizeof(int64_t);
constexpr int64_t kHugePage = int64_t(2) << 20;
// A block whose header and bytes fill at least one huge page is mapped.
constexpr int64_t kLargeBlock = kHugePage;
constexpr int64_t kDefaultCacheLimit = int64_t(1) << 30;

struct AllocState {
  int64_t inUse = 0;
  int64_t peak = 0;
  int64_t total = 0;
  int64_t current = 0;
  int32_t failCountdown = 0;
  int32_t errors = 0;
};

AllocState& State() {
  static AllocState state;
  return state;
}

// Mapped blocks: the ones freed wait here, by mapping length, for the next stage.
// They never hold more than the gap between the most ever mapped for blocks in use and
// what is in use now, so keeping them does not raise the process's peak footprint above
// what a heap that returns everything would reach. The scene loader runs on a worker
// thread, so the cache has its own lock.
struct LargeBlocks {
  std::mutex lock;
  std::multimap<int64_t, char*> cached;
  int64_t cachedBytes = 0;
  int64_t cacheLimit = kDefaultCacheLimit;
  int64_t inUse = 0;   // mapping bytes of blocks handed out
  int64_t peak = 0;    // the most of them at once
  bool hugePages = true;
  HostTestLargeBlockStats stats;
};

LargeBlocks& Large() {
  static LargeBlocks* large = [] {
    auto* l = new LargeBlocks;   // outlives every static that may still free a block
    const char* env = std::getenv("VEXAL_HOST_HUGEPAGES");
    if (env && std::strcmp(env, "0") == 0) l->hugePages = false;
    // VEXAL_HOST_BLOCK_CACHE=BYTES bounds the blocks kept for reuse (0: none).
    if (const char* cache = std::getenv("VEXAL_HOST_BLOCK_CACHE")) {
      char* end = nullptr;
      const long long bytes = std::strtoll(cache, &end, 10);
      if (end != cache && *end == '\0' && bytes >= 0) l->cacheLimit = bytes;
    }
    return l;
  }();
  return *large;
}

int64_t RoundToHugePages(int64_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// A fresh mapping of `length` bytes (a multiple of 2 MiB) that starts on a 2 MiB
// boundary, offered for huge pages; null when the kernel has no memory.
char* MapBlock(LargeBlocks& l, int64_t length) {
  const size_t span = static_cast<size_t>(length + kHugePage);
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(raw);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) &
                                          ~static_cast<uintptr_t>(kHugePage - 1));
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  char* end = aligned + length;
  if (end < start + span) munmap(end, static_cast<size_t>(start + span - end));
  ++l.stats.mapped;
  if (l.hugePages && madvise(aligned, static_cast<size_t>(length), MADV_HUGEPAGE) == 0)
    ++l.stats.hugePageBlocks;
  return aligned;
}

void NoteTaken(LargeBlocks& l, int64_t mapped) {
  l.inUse += mapped;
  l.peak = std::max(l.peak, l.inUse);
}

void UnmapCachedUntil(LargeBlocks& l, int64_t limit) {
  // The largest go first: they are the least likely to fit the next request.
  while (l.cachedBytes > limit && !l.cached.empty()) {
    auto last = std::prev(l.cached.end());
    HOST_UNPOISON(last->second, static_cast<size_t>(last->first));
    munmap(last->second, static_cast<size_t>(last->first));
    l.cachedBytes -= last->first;
    l.cached.erase(last);
  }
}

// Clears the first `length` bytes of a freed mapped block for its next user. Only the
// pages that are present are written: the rest are dropped, which makes them read as
// zero again, so reuse never makes a page resident that the last user left untouched.
void ClearForReuse(char* block, int64_t length) {
  const int64_t page = sysconf(_SC_PAGESIZE);
  const int64_t pages = (length + page - 1) / page;
  std::vector<unsigned char> present(static_cast<size_t>(pages));
  if (mincore(block, static_cast<size_t>(length), present.data()) != 0) {
    std::memset(block, 0, static_cast<size_t>(length));
    return;
  }
  for (int64_t first = 0; first < pages;) {
    const bool resident = present[static_cast<size_t>(first)] & 1;
    int64_t last = first + 1;
    while (last < pages && bool(present[static_cast<size_t>(last)] & 1) == resident) ++last;
    char* from = block + first * page;
    const int64_t bytes = std::min(last * page, length) - first * page;
    if (resident || madvise(from, static_cast<size_t>((last - first) * page), MADV_DONTNEED) != 0)
      std::memset(from, 0, static_cast<size_t>(bytes));
    first = last;
  }
}

// A zero-filled mapped block of at least `length` bytes; its mapping length in *mapped.
char* TakeLargeBlock(int64_t length, int64_t* mapped) {
  LargeBlocks& l = Large();
  const int64_t want = RoundToHugePages(length);
  {
    std::lock_guard<std::mutex> guard(l.lock);
    // A cached block is taken when it wastes no more than the request itself.
    auto it = l.cached.lower_bound(want);
    if (it != l.cached.end() && it->first <= 2 * want) {
      char* block = it->second;
      *mapped = it->first;
      l.cachedBytes -= it->first;
      l.cached.erase(it);
      ++l.stats.reused;
      NoteTaken(l, *mapped);
      HOST_UNPOISON(block, static_cast<size_t>(length));
      ClearForReuse(block, length);
      HOST_POISON(block + length, static_cast<size_t>(*mapped - length));
      return block;
    }
  }
  std::lock_guard<std::mutex> guard(l.lock);
  char* block = MapBlock(l, want);
  if (!block) {
    // Memory held for reuse is given back before the request is refused.
    UnmapCachedUntil(l, 0);
    block = MapBlock(l, want);
    if (!block) return nullptr;
  }
  *mapped = want;
  NoteTaken(l, want);
  HOST_POISON(block + length, static_cast<size_t>(want - length));
  return block;
}

void GiveBackLargeBlock(char* block, int64_t mapped) {
  LargeBlocks& l = Large();
  std::lock_guard<std::mutex> guard(l.lock);
  HOST_POISON(block, static_cast<size_t>(mapped));
  l.inUse -= mapped;
  l.cached.emplace(mapped, block);
  l.cachedBytes += mapped;
  UnmapCachedUntil(l, std::min(l.cacheLimit, l.peak - l.inUse));
}

struct Header {
  int64_t size;
  int64_t mapped;   // mapping length of a mapped block, 0 for a heap block
};

Header ReadHeader(void* p) {
  Header h{};
  std::memcpy(&h, static_cast<char*>(p) - kHeader, sizeof h);
  return h;
}

void* Track(void* block, int64_t size, int64_t mapped) {
  AllocState& s = State();
  const Header h{size, mapped};
  std::memcpy(block, &h, sizeof h);
  s.inUse += size;
  s.peak = std::max(s.peak, s.inUse);
  return static_cast<char*>(block) + kHeader;
}

void* Base(void* p) { return static_cast<char*>(p) - kHeader; }

bool Fits(int64_t size) { return size >= 0 && size <= std::numeric_limits<int64_t>::max() - kHugePage - kHeader; }

// A zero-filled block of `size` bytes with its header written; null when out of memory.
void* NewBlock(int64_t size) {
  const int64_t length = size + kHeader;
  if (length >= kLargeBlock) {
    int64_t mapped = 0;
    char* block = TakeLargeBlock(length, &mapped);
    return block ? Track(block, size, mapped) : nullptr;
  }
  void* block = std::calloc(1, static_cast<size_t>(length));
  return block ? Track(block, size, 0) : nullptr;
}

void ReleaseBlock(void* p, const Header& h) {
  if (h.mapped > 0)
    GiveBackLargeBlock(static_cast<char*>(Base(p)), h.mapped);
  else
    std::free(Base(p));
}

}  // namespace

void HostAllocReset() {
  // Blocks still out keep their bytes counted: they will come back through KernelFree.
  AllocState& s = State();
  s.peak = s.inUse;
  s.total = 0;
  s.failCountdown = 0;
  s.errors = 0;
}

void* KernelAlloc(int64_t size) {
  AllocState& s = State();
  if (s.failCountdown > 0 && --s.failCountdown == 0) return nullptr;
  if (!Fits(size)) return nullptr;
  void* p = NewBlock(size);
  if (!p) return nullptr;
  ++s.total;
  ++s.current;
  return p;
}

void* KernelRealloc(void* p, int64_t size) {
  if (!p) return KernelAlloc(size);
  if (!Fits(size)) return nullptr;
  const Header h = ReadHeader(p);
  AllocState& s = State();
  if (h.mapped > 0 && size + kHeader <= h.mapped) {
    // The mapping has room: the block grows or shrinks in place.
    char* base = static_cast<char*>(Base(p));
    HOST_UNPOISON(base, static_cast<size_t>(size + kHeader));
    HOST_POISON(base + size + kHeader, static_cast<size_t>(h.mapped - size - kHeader));
    s.inUse -= h.size;
    return Track(base, size, h.mapped);
  }
  if (h.mapped == 0 && size + kHeader < kLargeBlock) {
    void* block = std::realloc(Base(p), static_cast<size_t>(size + kHeader));
    if (!block) return nullptr;
    s.inUse -= h.size;
    return Track(block, size, 0);
  }
  // Between heap and mapping, or past the mapping's end: a new block and one copy.
  void* fresh = NewBlock(size);
  if (!fresh) return nullptr;
  std::memcpy(fresh, p, static_cast<size_t>(std::min(size, h.size)));
  s.inUse -= h.size;
  ReleaseBlock(p, h);
  return fresh;
}

void KernelFree(void* p) {
  if (!p) return;
  AllocState& s = State();
  const Header h = ReadHeader(p);
  s.inUse -= h.size;
  --s.current;
  ReleaseBlock(p, h);
}

void NoteAllocationError(int32_t /*kind*/, const char* /*file*/, int32_t /*line*/) { ++State().errors; }

void HostTestFailAllocationAt(int32_t n) { State().failCountdown = n > 0 ? n : 0; }

bool HostTestAllocationFailurePending() { return State().failCountdown > 0; }
int32_t HostTestAllocationErrors() { return State().errors; }

void HostTestSetHugePages(bool offered) {
  LargeBlocks& l = Large();
  std::lock_guard<std::mutex> guard(l.lock);
  l.hugePages = offered;
}

void HostTestSetLargeBlockCache(int64_t bytes) {
  LargeBlocks& l = Large();
  std::lock_guard<std::mutex> guard(l.lock);
  l.cacheLimit = bytes < 0 ? kDefaultCacheLimit : bytes;
  UnmapCachedUntil(l, l.cacheLimit);
}

HostTestLargeBlockStats HostTestLargeBlocks() {
  LargeBlocks& l = Large();
  std::lock_guard<std::mutex> guard(l.lock);
  HostTestLargeBlockStats out = l.stats;
  out.cachedBytes = l.cachedBytes;
  out.inUseBytes = l.inUse;
  out.peakBytes = l.peak;
  return out;
}

bool HostGetMemoryStatistics(HostContainer* out) {
  if (!out) return false;
  const AllocState& s = State();
  HostContainerSetInt64(out, 1, s.inUse);
  HostContainerSetInt64(out, 2, s.peak);
  HostContainerSetInt64(out, 3, s.total);
  HostContainerSetInt64(out, 4, s.current);
  HostContainerSetInt64(out, 5, 0);   // the headless host has no graphics memory
  HostContainerSetInt64(out, 6, 0);
  return true;
}
