// The framework allocator: zero-filled blocks with a small size header, so that
// the host can report what is in use, and a switch that fails the n-th allocation.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "HostInternal.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostTest.h"

namespace {

// Keeps the block after it aligned like malloc's.
constexpr int64_t kHeader = alignof(std::max_align_t) > sizeof(int64_t) ? alignof(std::max_align_t) : sizeof(int64_t);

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

void* Track(void* block, int64_t size) {
  AllocState& s = State();
  std::memcpy(block, &size, sizeof size);
  s.inUse += size;
  s.peak = std::max(s.peak, s.inUse);
  return static_cast<char*>(block) + kHeader;
}

void* Header(void* p) { return static_cast<char*>(p) - kHeader; }

int64_t SizeOf(void* p) {
  int64_t size = 0;
  std::memcpy(&size, Header(p), sizeof size);
  return size;
}

bool Fits(int64_t size) { return size >= 0 && size <= std::numeric_limits<int64_t>::max() - kHeader; }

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
  void* block = std::calloc(1, static_cast<size_t>(size + kHeader));
  if (!block) return nullptr;
  ++s.total;
  ++s.current;
  return Track(block, size);
}

void* KernelRealloc(void* p, int64_t size) {
  if (!p) return KernelAlloc(size);
  if (!Fits(size)) return nullptr;
  const int64_t old = SizeOf(p);
  void* block = std::realloc(Header(p), static_cast<size_t>(size + kHeader));
  if (!block) return nullptr;
  State().inUse -= old;
  return Track(block, size);
}

void KernelFree(void* p) {
  if (!p) return;
  AllocState& s = State();
  s.inUse -= SizeOf(p);
  --s.current;
  std::free(Header(p));
}

void NoteAllocationError(int32_t /*kind*/, const char* /*file*/, int32_t /*line*/) { ++State().errors; }

void HostTestFailAllocationAt(int32_t n) { State().failCountdown = n > 0 ? n : 0; }
int32_t HostTestAllocationErrors() { return State().errors; }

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
