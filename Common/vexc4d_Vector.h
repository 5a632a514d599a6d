// Vector: growable array of separately allocated elements.
//
// Holds a pointer array of Capacity() slots; each of the first Count() slots points at
// a cell of its own that holds a copy of the appended value. The first append makes
// room for 2, a full array doubles (2, 4, 8, ...). The vector owns its cells and
// destroys them with T's destructor; element order is append order.
//
// Memory comes from Traits (see vexc4d_ContainerTraits.h). A failed allocation is
// reported through Traits::OutOfMemory and leaves the vector as it was: the capacity
// always equals the pointer array's length, and no slot below Count() is empty.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "vexc4d_ContainerTraits.h"

template <typename T, typename Traits = HostContainerTraits>
class Vector {
  static_assert(alignof(T) <= alignof(std::max_align_t), "cells come from a malloc-aligned allocator");

 public:
  Vector() = default;
  Vector(const Vector& other) { CopyFrom(other); }
  Vector(Vector&& other) noexcept { Steal(other); }
  Vector& operator=(const Vector& other) {
    if (this != &other) {
      FreeAll();
      CopyFrom(other);
    }
    return *this;
  }
  Vector& operator=(Vector&& other) noexcept {
    if (this != &other) {
      FreeAll();
      Steal(other);
    }
    return *this;
  }
  ~Vector() { FreeAll(); }

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  bool IsEmpty() const { return count_ == 0; }

  // Element i for 0 <= i < Count().
  T& operator[](int32_t i) {
    assert(i >= 0 && i < count_);
    return *array_[i];
  }
  const T& operator[](int32_t i) const {
    assert(i >= 0 && i < count_);
    return *array_[i];
  }
  // The pointer array itself (null before the first append).
  T* const* Data() const { return array_; }

  // Appends a copy of the value as the last element. Returns the new element, or null
  // when the array could not grow or the cell could not be allocated.
  template <typename U>
  T* Append(U&& value) {
    if (count_ == capacity_) {
      if (capacity_ > std::numeric_limits<int32_t>::max() / 2) {
        Traits::OutOfMemory(__FILE__, __LINE__);
        return nullptr;
      }
      if (!Grow(array_ ? capacity_ * 2 : 2)) return nullptr;
    }
    void* cell = Traits::Alloc(static_cast<int64_t>(sizeof(T)));
    if (!cell) {
      Traits::OutOfMemory(__FILE__, __LINE__);
      return nullptr;
    }
    assert(reinterpret_cast<std::uintptr_t>(cell) % alignof(T) == 0);
    T* element;
    try {
      element = ::new (cell) T(std::forward<U>(value));
    } catch (...) {
      Traits::Free(cell);
      throw;
    }
    array_[count_++] = element;
    return element;
  }
  T* Append(const T& value) { return Append<const T&>(value); }

  // Replaces the pointer array by one of `capacity` slots, the existing pointers moved
  // over in order. A capacity below Count() is refused; on failure the old array and
  // capacity stay.
  bool Grow(int32_t capacity) {
    if (capacity < count_) return false;
    auto** grown = static_cast<T**>(Traits::Alloc(static_cast<int64_t>(capacity) * static_cast<int64_t>(sizeof(T*))));
    if (!grown) {
      Traits::OutOfMemory(__FILE__, __LINE__);
      return false;
    }
    for (int32_t i = 0; i < capacity; ++i) grown[i] = nullptr;
    for (int32_t i = 0; i < count_; ++i) {
      grown[i] = array_[i];
      array_[i] = nullptr;
    }
    Traits::Free(array_);
    array_ = grown;
    capacity_ = capacity;
    return true;
  }

  // Destroys and frees every element from the first to the last, then the array.
  void FreeAll() {
    for (int32_t i = 0; i < count_; ++i) {
      array_[i]->~T();
      Traits::Free(array_[i]);
      array_[i] = nullptr;
    }
    Traits::Free(array_);
    array_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

 private:
  // Copies element by element with the append rule, so a copy has the capacity a
  // vector built by appending would have; stops at the first failed append.
  void CopyFrom(const Vector& other) {
    for (int32_t i = 0; i < other.count_; ++i) {
      if (!Append(*other.array_[i])) return;
    }
  }
  void Steal(Vector& other) noexcept {
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    array_ = std::exchange(other.array_, nullptr);
  }

  int32_t count_ = 0;
  int32_t capacity_ = 0;
  T** array_ = nullptr;
};
