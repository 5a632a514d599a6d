// The kit's memory through the application's hooks, and the failure injection and
// counters tests use.
#include <array>
#include <atomic>

#include "KitInternal.h"

namespace {

constexpr size_t kPoints = static_cast<size_t>(KitFailPoint::Count_);

// A test arms the thread that then runs the code under test, so documents built on
// other threads at the same time neither fire nor count its failures.
struct Injection {
  std::array<int64_t, kPoints> armed{};   // calls to go before the failure; 0: disarmed
  std::array<int64_t, kPoints> calls{};
  int32_t variationLimit = VARIATION_MAX_LAYERS;
};

Injection& State() {
  thread_local Injection state;
  return state;
}

// A block may be freed on another thread than the one that took it.
std::atomic<int64_t> g_liveBlocks{0};

}  // namespace

bool KitFails(KitFailPoint point) {
  Injection& s = State();
  const auto i = static_cast<size_t>(point);
  ++s.calls[i];
  if (s.armed[i] == 0) return false;
  return --s.armed[i] == 0;
}

int32_t KitVariationLayerLimit() { return State().variationLimit; }

void* KitMemAlloc(int64_t size) {
  if (size <= 0 || KitFails(KitFailPoint::Allocation)) return nullptr;
  void* block = HostMemAlloc(size);
  if (block) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void* KitMemAllocClear(int64_t size) {
  if (size <= 0 || KitFails(KitFailPoint::Allocation)) return nullptr;
  void* block = HostMemAllocClear(size);
  if (block) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void* KitMemRealloc(void* block, int64_t size) {
  if (size <= 0 || KitFails(KitFailPoint::Allocation)) return nullptr;
  void* resized = HostMemRealloc(block, size);
  if (resized && !block) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return resized;
}

void KitMemFree(void*& block) {
  if (!block) return;
  HostMemFree(block);
  block = nullptr;
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void KitTestFailAt(KitFailPoint point, int64_t nth) {
  if (point == KitFailPoint::Count_) return;
  State().armed[static_cast<size_t>(point)] = nth < 0 ? 0 : nth;
}

void KitTestReset() {
  Injection& s = State();
  s.armed.fill(0);
  s.calls.fill(0);
  s.variationLimit = VARIATION_MAX_LAYERS;
}

int64_t KitTestCalls(KitFailPoint point) {
  return point == KitFailPoint::Count_ ? 0 : State().calls[static_cast<size_t>(point)];
}

int64_t KitTestLiveBlocks() { return g_liveBlocks.load(std::memory_order_relaxed); }

void KitTestSetVariationLayerLimit(int32_t limit) {
  State().variationLimit = limit < 1 ? 1 : (limit > VARIATION_MAX_LAYERS ? VARIATION_MAX_LAYERS : limit);
}
