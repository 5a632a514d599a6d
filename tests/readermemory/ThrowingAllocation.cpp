/*
 * Sends each operator new form defined here through one malloc-backed function, which counts
 * requests while armed and fails the chosen one; the deletes release with free to match.
 */
#include "ThrowingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Counted on every thread while armed; the allocation whose number is g_failAt throws.
std::atomic<bool> g_armed{false};
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_failAt{0};

void* Allocate(std::size_t size) {
  // The atomic pre-increment gives each request its own number from 1, so a single one throws,
  // later ones succeed, and 0 never matches.
  if (g_armed.load(std::memory_order_relaxed) && ++g_allocations == g_failAt.load()) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhaustion.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void ArmThrowingAllocation(int64_t n) {
  // Count and target are set before the flag, so no request is measured against the previous run's
  // values.
  g_allocations = 0;
  g_failAt = n;
  g_armed = true;
}

int64_t DisarmThrowingAllocation() {
  g_armed = false;
  return g_allocations;
}

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
