// The document kit's memory and its smallest building blocks.
//
// Every block the kit allocates comes from the application's memory hooks
// (HostMemAlloc, HostMemAllocClear, HostMemRealloc, HostMemFree; see KitHooks.h),
// through the four Kit* entry points below, which are also where tests inject a
// failure (KitTest.h). Nothing here throws: a failed allocation gives null or
// false, and the operation that needed it fails as its contract says.
//
// KitObject is the base of every class the kit or the application's hooks
// allocate with `new` (nodes, list heads, node data, custom data): its allocation
// function goes through the hooks and is non-throwing, so `new RootMaterial` in a
// hook gives null when memory is out, and `delete` gives the block back.
//
// KitArray is the kit's growable array over the same hooks: elements are moved
// into a new block when it grows, and a failed growth leaves the array as it was.
//
// Strings (KitString) and paths (FilePath) are values of the C++ library and are
// the one exception: they allocate with the standard allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// --- the kit's allocation entry points (hooks plus injected failures) ---------------------
// An uninitialised block, or null.
void* KitMemAlloc(int64_t size);
// A zero-filled block, or null.
void* KitMemAllocClear(int64_t size);
// Resized as the C library's realloc resizes; null (block untouched) on failure.
void* KitMemRealloc(void* block, int64_t size);
// Frees a non-null block and sets the pointer to null.
void KitMemFree(void*& block);

// A three-component vector of doubles (colours, positions, directions).
struct KitVector {
  double x = 0.0, y = 0.0, z = 0.0;
  friend bool operator==(const KitVector&, const KitVector&) = default;
};

// Base of everything the kit allocates with new. Not copyable: nodes and data are
// reached by pointer.
class KitObject {
 public:
  KitObject() = default;
  KitObject(const KitObject&) = delete;
  KitObject& operator=(const KitObject&) = delete;
  virtual ~KitObject() = default;

  // Non-throwing: a new-expression gives null when the hooks have no memory.
  static void* operator new(std::size_t size) noexcept { return KitMemAllocClear(static_cast<int64_t>(size)); }
  static void operator delete(void* block) noexcept { KitMemFree(block); }
};

// Growable array over the kit's memory. Never throws; Push and Insert answer false
// (array unchanged) when no memory is left.
template <typename T>
class KitArray {
 public:
  KitArray() = default;
  KitArray(const KitArray&) = delete;
  KitArray& operator=(const KitArray&) = delete;
  KitArray(KitArray&& other) noexcept { Steal(other); }
  KitArray& operator=(KitArray&& other) noexcept {
    if (this != &other) {
      Clear();
      Release();
      Steal(other);
    }
    return *this;
  }
  ~KitArray() {
    Clear();
    Release();
  }

  int32_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + count_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + count_; }

  bool Push(T value) { return Insert(count_, std::move(value)); }
  // Inserts before position `at` (0 .. Count).
  bool Insert(int32_t at, T value) {
    if (at < 0 || at > count_) return false;
    if (count_ == capacity_ && !Grow()) return false;
    new (data_ + count_) T(std::move(value));
    for (int32_t i = count_; i > at; --i) std::swap(data_[i], data_[i - 1]);
    ++count_;
    return true;
  }
  // Room for n elements in all; false when the memory cannot be had.
  bool Reserve(int32_t n) { return n <= capacity_ || Reallocate(n); }
  void Erase(int32_t at) {
    if (at < 0 || at >= count_) return;
    for (int32_t i = at; i + 1 < count_; ++i) std::swap(data_[i], data_[i + 1]);
    data_[--count_].~T();
  }
  void Clear() {
    while (count_ > 0) data_[--count_].~T();
  }

 private:
  bool Grow() {
    if (capacity_ > (INT32_MAX - 4) / 2) return false;
    return Reallocate(capacity_ < 4 ? 4 : capacity_ * 2);
  }
  bool Reallocate(int32_t n) {
    const int64_t bytes = static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T));
    if constexpr (std::is_trivially_copyable_v<T>) {
      void* block = KitMemRealloc(data_, bytes);
      if (!block) return false;
      data_ = static_cast<T*>(block);
    } else {
      T* block = static_cast<T*>(KitMemAlloc(bytes));
      if (!block) return false;
      for (int32_t i = 0; i < count_; ++i) {
        new (block + i) T(std::move(data_[i]));
        data_[i].~T();
      }
      void* old = data_;
      KitMemFree(old);
      data_ = block;
    }
    capacity_ = n;
    return true;
  }
  void Release() {
    void* block = data_;
    KitMemFree(block);
    data_ = nullptr;
    capacity_ = 0;
  }
  void Steal(KitArray& other) {
    data_ = std::exchange(other.data_, nullptr);
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }

  T* data_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};
