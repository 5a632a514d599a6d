// HashIndex under hashes that crowd: lookups find a key's first item past others of
// the same hash, through growth, removals and insertions before the end.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vexc4d_HashIndex.h"

namespace {

// A sequence of int keys with its index, hashed by the case's function.
class Sequence {
 public:
  explicit Sequence(uint32_t (*hash)(int)) : hash_(hash) {}

  size_t Find(int key) const {
    return index_.Find(keys_.size(), hash_(key), [&](size_t i) { return keys_[i] == key; });
  }
  void Append(int key) {
    index_.RoomForOneMore(keys_.size(), Keys{*this});
    keys_.push_back(key);
    index_.Appended(keys_.size() - 1, hash_(key), [&](size_t i) { return keys_[i] == key; });
  }
  void Erase(size_t at) {
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at));
    index_.Rebuild(keys_.size(), Keys{*this});
  }
  void Insert(size_t at, int key) {
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), key);
    index_.Rebuild(keys_.size(), Keys{*this});
  }
  const std::vector<int>& keys() const { return keys_; }

 private:
  struct Keys {
    const Sequence& s;
    uint32_t HashAt(size_t i) const { return s.hash_(s.keys_[i]); }
    bool Same(size_t a, size_t b) const { return s.keys_[a] == s.keys_[b]; }
  };

  uint32_t (*hash_)(int);
  std::vector<int> keys_;
  HashIndex index_;
};

// Where each key of 0 to `keys` first stands (keys.size() for one it lacks), in one pass:
// a scan per key sought made the test cost its keys times its items at every step.
std::vector<size_t> FirstOfEach(const std::vector<int>& keys, int range) {
  std::vector<size_t> first(static_cast<size_t>(range), keys.size());
  for (size_t i = keys.size(); i-- > 0;) first.at(static_cast<size_t>(keys[i])) = i;
  return first;
}

TEST(HashIndex, FindsEachKeysFirstItemWhateverItsHash) {
  struct Case {
    const char* name;
    uint32_t (*hash)(int);
  };
  const Case cases[] = {
      {"spread", [](int k) { return static_cast<uint32_t>(k) * 2654435761u; }},
      {"all on one hash", [](int) { return 7u; }},
      {"two hashes", [](int k) { return static_cast<uint32_t>(k & 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sequence s(c.hash);
    uint32_t seed = 99;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int step = 0; step < 3000; ++step) {
      // Keys from a small range, so that they repeat; growing, then shrinking, then both.
      const int key = static_cast<int>(next() % 300);
      const uint32_t appends = step < 1200 ? 85 : step < 2000 ? 10 : 55;
      const uint32_t op = next() % 100;
      if (op < appends || s.keys().empty())
        s.Append(key);
      else if (op < 95)
        s.Erase(next() % s.keys().size());
      else
        s.Insert(next() % s.keys().size(), key);
      const std::vector<size_t> first = FirstOfEach(s.keys(), 300);
      for (int k = -1; k <= 300; k += 7) {
        const size_t expected = k >= 0 && k < 300 ? first[static_cast<size_t>(k)] : s.keys().size();
        ASSERT_EQ(s.Find(k), expected) << "step " << step << ", key " << k;
      }
    }
  }
}

}  // namespace
