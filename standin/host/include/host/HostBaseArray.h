// The framework's BaseArray: a small growable array of values whose append can fail.
//
// Append reports failure instead of throwing (out of memory, or refused by the test
// hook below); the array is unchanged then. Reset empties it, destroying the elements
// from the last to the first, as the framework does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace host_detail {
// Appends to refuse: the n-th append from now fails (1 = the next); 0 = none.
inline int32_t g_baseArrayRefuseAt = 0;

inline bool BaseArrayRefusesAppend() {
  if (g_baseArrayRefuseAt <= 0) return false;
  return --g_baseArrayRefuseAt == 0;
}
}  // namespace host_detail

// Test control: the n-th BaseArray append from now, in any array, fails; 0 = none.
inline void HostTestBaseArrayRefuseAppendAt(int32_t n) { host_detail::g_baseArrayRefuseAt = n > 0 ? n : 0; }

template <typename T>
class BaseArray {
 public:
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  T& operator[](int32_t i) { return items_[static_cast<size_t>(i)]; }
  const T& operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + items_.size(); }

  // The new last element, or null when the array cannot take it.
  template <typename U>
  T* Append(U&& value) {
    if (host_detail::BaseArrayRefusesAppend()) return nullptr;
    try {
      items_.push_back(std::forward<U>(value));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return &items_.back();
  }
  T* Append(const T& value) { return Append<const T&>(value); }

  // Shrinks to `count` elements (the last first); growing is not supported here.
  bool SetCount(int32_t count) {
    if (count < 0 || count > GetCount()) return false;
    while (GetCount() > count) items_.pop_back();
    return true;
  }
  // Empties the array, destroying the elements from the last to the first.
  void Reset() { SetCount(0); }

 private:
  std::vector<T> items_;
};
