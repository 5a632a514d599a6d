// HashIndex: where the keys of a sequence stand, found by their hash, so that a lookup
// in a long sequence is not a scan. The sequence is its owner's (its order is
// observable and the index never changes it); the index keeps positions into it with
// each key's hash, and asks the owner for the rest:
//   hash                     the hash of the key sought or added (the owner's, made
//                            with HashIndexSeed so that no file can choose keys that
//                            crowd one slot and make every lookup a scan again)
//   holds(position)          whether the item there holds the key sought or added
//   keys.HashAt(position)    the hash of the item's key there
//   keys.Same(a, b)          whether the items there hold one key
//
// - Up to kIndexFrom items nothing is indexed and a lookup scans, as quick there; past
//   that the index has a power of two slots, at least twice the items, probed one
//   after the other from the slot the hash picks.
// - A key's first item is the one found: a later item of the same key is not indexed.
// - Appending is two steps, RoomForOneMore before the item is added and Appended after,
//   so that nothing can fail once the sequence has changed; the index doubles from the
//   hashes it holds. Whatever moves items (a removal, an insertion before the end) is
//   followed by Rebuild, from the sequence as it then stands: it costs what moving the
//   items did, and so removal needs no marks left in the slots.
// - Growth may throw std::bad_alloc. RoomForOneMore then leaves the index as it was;
//   Rebuild leaves none, and lookups scan, right but slow, until an index can be had.
#pragma once

#include <bit>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Two numbers drawn once per process, from which owners make their hashes. Where keys
// stand in an index never shows, so nothing observable depends on them.
struct HashIndexSeed {
  uint64_t first;
  uint64_t second;

  static const HashIndexSeed& Drawn() {
    static const HashIndexSeed seed = Draw();
    return seed;
  }

 private:
  static HashIndexSeed Draw() {
    try {
      std::random_device device;
      const auto draw = [&] { return (static_cast<uint64_t>(device()) << 32) ^ device(); };
      const uint64_t first = draw();
      return HashIndexSeed{first, draw()};
    } catch (...) {
      // Without a source of entropy, the clock and where the code was loaded.
      const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      const auto place = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&HashIndexSeed::Drawn));
      return HashIndexSeed{now * 0x9E3779B97F4A7C15ull ^ place, place * 0xC2B2AE3D27D4EB4Full ^ now};
    }
  }
};

class HashIndex {
 public:
  // Items a sequence holds before its keys are indexed.
  static constexpr size_t kIndexFrom = 32;

  // Whether a lookup among `count` items, or the appending of one more, reads the key's
  // hash: an owner whose hash is dear makes it only then.
  bool NeedsHash(size_t count) const { return !slots_.empty() || count + 1 > kIndexFrom; }

  // The position of the first of the `count` items that holds the key, or `count`.
  template <typename Holds>
  size_t Find(size_t count, uint32_t hash, const Holds& holds) const {
    if (slots_.empty()) {
      for (size_t i = 0; i < count; ++i)
        if (holds(i)) return i;
      return count;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t slot = SlotOf(hash, slots_.size());; slot = (slot + 1) & mask) {
      const Slot& s = slots_[slot];
      if (s.position == 0) return count;
      if (s.hash == hash && holds(s.position - 1)) return s.position - 1;
    }
  }

  // Before an item is appended to `count` items: room in the index for it, made from
  // the items when they are first indexed, else from the slots.
  template <typename Keys>
  void RoomForOneMore(size_t count, const Keys& keys) {
    const size_t wanted = count + 1;
    if (wanted <= kIndexFrom || 2 * wanted <= slots_.size()) return;
    HashIndex grown;
    grown.slots_.assign(SlotsFor(wanted), Slot{0, 0});
    if (slots_.empty()) {
      grown.EnterAll(count, keys);
    } else {
      // The slots hold each key once, so they go over without a look at the items.
      for (const Slot& s : slots_)
        if (s.position != 0) grown.Enter(s.position - 1, s.hash, [](size_t) { return false; });
    }
    slots_.swap(grown.slots_);
  }

  // After the item at `position`, of this hash, was appended (RoomForOneMore first).
  template <typename Holds>
  void Appended(size_t position, uint32_t hash, const Holds& holds) noexcept {
    if (!slots_.empty()) Enter(position, hash, holds);
  }

  // The index anew for `count` items as they stand, after items moved; none for a few.
  template <typename Keys>
  void Rebuild(size_t count, const Keys& keys) {
    std::vector<Slot>().swap(slots_);  // first, so that should the room not be had, lookups scan
    if (count <= kIndexFrom) return;
    std::vector<Slot> slots(SlotsFor(count), Slot{0, 0});
    slots_.swap(slots);
    EnterAll(count, keys);
  }

  void Clear() noexcept { std::vector<Slot>().swap(slots_); }

 private:
  // Where an item stands (+ 1; 0 for a free slot) and its key's hash, so that a lookup
  // reads an item only where the hashes agree.
  struct Slot {
    uint32_t position;
    uint32_t hash;
  };

  // At most half full, so that a lookup looks at few slots.
  static size_t SlotsFor(size_t count) {
    size_t slots = 2 * kIndexFrom;
    while (slots < 2 * count) slots *= 2;
    return slots;
  }

  // The first slot to look at for a key of this hash, in an index of `slots` slots (a
  // power of two): the hash spread over all bits, and the top ones taken.
  static size_t SlotOf(uint32_t hash, size_t slots) {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(slots)));
  }

  // Records the item at `position` unless an item before it holds its key.
  template <typename Holds>
  void Enter(size_t position, uint32_t hash, const Holds& holds) noexcept {
    assert(position < UINT32_MAX && 2 * (position + 1) <= slots_.size());
    const size_t mask = slots_.size() - 1;
    for (size_t slot = SlotOf(hash, slots_.size());; slot = (slot + 1) & mask) {
      Slot& s = slots_[slot];
      if (s.position == 0) {
        s = Slot{static_cast<uint32_t>(position + 1), hash};
        return;
      }
      if (s.hash == hash && holds(s.position - 1)) return;
    }
  }

  template <typename Keys>
  void EnterAll(size_t count, const Keys& keys) noexcept {
    for (size_t i = 0; i < count; ++i) Enter(i, keys.HashAt(i), [&](size_t earlier) { return keys.Same(earlier, i); });
  }

  std::vector<Slot> slots_;  // empty while the sequence is small
};
