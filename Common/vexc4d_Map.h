// Map: chained hash map with text keys (HostString, or whatever text type the traits
// support) or int32 keys.
//
// The order of its buckets and chains is observable (the parameter database walks
// maps to build and print things), so it is fixed:
// - a new map has no buckets; the first insertion makes 4; an insertion that finds as
//   many nodes as buckets first grows to (buckets * 3) >> 1: 4, 6, 9, 13, 19, ...
// - a key lands in bucket hash % BucketCount(); new nodes go to the tail of the chain;
// - growth visits the old buckets in ascending index, chains head to tail, and appends
//   each node to the tail of its new chain; the hash is cached in the node;
// - Assign copies bucket by bucket, so the copy has the same buckets and chain order.
// Walk a map with BucketCount()/BucketHead() and Node::next, or with a range-for,
// which visits buckets in ascending index and each chain from head to tail.
//
// Text keys match exactly (letter case included); users that want case-insensitive
// lookup upper-case their keys before inserting and searching.
//
// The bucket array comes from Traits; a failed allocation is reported through
// Traits::OutOfMemory and the map keeps its old array and bucket count. Nodes come
// from new; values are value-initialised, so a value type's default member
// initialisers give its starting state.
#pragma once

#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "vexc4d_ContainerTraits.h"

template <typename K, typename V, typename Traits = HostContainerTraits>
class Map {
 public:
  struct Node {
    K key;
    V value;
    uint64_t hash = 0;
    Node* next = nullptr;
  };

  Map() = default;
  Map(const Map& other) { Assign(other); }
  Map(Map&& other) noexcept { Steal(other); }
  Map& operator=(const Map& other) {
    Assign(other);
    return *this;
  }
  Map& operator=(Map&& other) noexcept {
    if (this != &other) {
      Clear();
      Steal(other);
    }
    return *this;
  }
  ~Map() { Clear(); }

  static uint64_t HashInt(int32_t key) { return MapHashInt(key); }
  template <typename S>
  static uint64_t HashString(const S& key) {
    return Traits::HashString(key);
  }
  static uint64_t HashKey(const K& key) {
    if constexpr (std::is_integral_v<K>) {
      return HashInt(static_cast<int32_t>(key));
    } else {
      return HashString(key);
    }
  }

  int32_t Count() const { return count_; }
  int32_t BucketCount() const { return bucketCount_; }
  // Head of bucket i's chain, 0 <= i < BucketCount().
  Node* BucketHead(int32_t i) const { return buckets_[i]; }

  // The node whose key matches, or null.
  Node* Find(const K& key) const {
    if (!buckets_) return nullptr;
    return FindInChain(key, HashKey(key));
  }

  // The node whose key matches (*inserted false), or a new node with a copy of the key
  // and a value-initialised value at the tail of its chain (*inserted true). Null when
  // the map cannot grow or the node cannot be made; *inserted is then false.
  Node* FindOrInsert(const K& key, bool* inserted) {
    bool dummy = false;
    bool& isNew = inserted ? *inserted : dummy;
    isNew = false;
    const uint64_t hash = HashKey(key);
    if (buckets_) {
      if (Node* found = FindInChain(key, hash)) return found;
    }
    if (count_ == bucketCount_) {
      const int32_t grown = bucketCount_ == 0 ? 4 : static_cast<int32_t>((static_cast<uint32_t>(bucketCount_) * 3u) >> 1);
      if (grown <= bucketCount_ || !Rehash(grown)) return nullptr;
    }
    Node* node = new (std::nothrow) Node{key, V(), hash, nullptr};
    if (!node) return nullptr;
    AppendToChain(buckets_, bucketCount_, node);
    ++count_;
    isNew = true;
    return node;
  }

  // Destroys every node (value, key, node), frees the bucket array; the map is new again.
  void Clear() {
    for (int32_t i = 0; i < bucketCount_; ++i) {
      Node* node = buckets_[i];
      while (node) {
        Node* next = node->next;
        delete node;
        node = next;
      }
      buckets_[i] = nullptr;
    }
    Traits::Free(buckets_);
    buckets_ = nullptr;
    count_ = 0;
    bucketCount_ = 0;
  }

  // Deep copy with the same buckets and chain order. Assigning a map to itself does
  // nothing. False when memory ran out; the map then holds the nodes copied so far.
  bool Assign(const Map& other) {
    if (&other == this) return true;
    Clear();
    if (other.bucketCount_ == 0) return true;
    Node** buckets = NewBucketArray(other.bucketCount_);
    if (!buckets) return false;
    buckets_ = buckets;
    bucketCount_ = other.bucketCount_;
    for (int32_t i = 0; i < other.bucketCount_; ++i) {
      Node* tail = nullptr;
      for (const Node* from = other.buckets_[i]; from; from = from->next) {
        Node* node = new (std::nothrow) Node{from->key, from->value, HashKey(from->key), nullptr};
        if (!node) return false;
        (tail ? tail->next : buckets_[i]) = node;
        tail = node;
        ++count_;
      }
    }
    return true;
  }

  // Range-for over the nodes: buckets in ascending index, chains head to tail.
  template <bool Const>
  class Iterator {
   public:
    using MapType = std::conditional_t<Const, const Map, Map>;
    using NodeType = std::conditional_t<Const, const Node, Node>;
    using iterator_category = std::forward_iterator_tag;
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    using pointer = NodeType*;
    using reference = NodeType&;

    Iterator() = default;
    Iterator(MapType* map, int32_t bucket) : map_(map), bucket_(bucket) { SkipEmpty(); }
    reference operator*() const { return *node_; }
    pointer operator->() const { return node_; }
    Iterator& operator++() {
      node_ = node_->next;
      if (!node_) {
        ++bucket_;
        SkipEmpty();
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }

   private:
    void SkipEmpty() {
      node_ = nullptr;
      for (; map_ && bucket_ < map_->bucketCount_; ++bucket_) {
        if ((node_ = map_->buckets_[bucket_])) return;
      }
    }
    MapType* map_ = nullptr;
    int32_t bucket_ = 0;
    NodeType* node_ = nullptr;
  };
  Iterator<false> begin() { return Iterator<false>(this, 0); }
  Iterator<false> end() { return Iterator<false>(); }
  Iterator<true> begin() const { return Iterator<true>(this, 0); }
  Iterator<true> end() const { return Iterator<true>(); }

 private:
  static bool KeysEqual(const K& searched, const K& stored) {
    if constexpr (std::is_integral_v<K>) {
      return searched == stored;
    } else {
      return Traits::StringKeysEqual(searched, stored);
    }
  }

  Node* FindInChain(const K& key, uint64_t hash) const {
    for (Node* node = buckets_[hash % static_cast<uint64_t>(bucketCount_)]; node; node = node->next) {
      if (KeysEqual(key, node->key)) return node;
    }
    return nullptr;
  }

  void Steal(Map& other) noexcept {
    count_ = std::exchange(other.count_, 0);
    bucketCount_ = std::exchange(other.bucketCount_, 0);
    buckets_ = std::exchange(other.buckets_, nullptr);
  }

  static Node** NewBucketArray(int32_t length) {
    auto** buckets = static_cast<Node**>(Traits::Alloc(static_cast<int64_t>(length) * static_cast<int64_t>(sizeof(Node*))));
    if (!buckets) {
      Traits::OutOfMemory(__FILE__, __LINE__);
      return nullptr;
    }
    for (int32_t i = 0; i < length; ++i) buckets[i] = nullptr;
    return buckets;
  }

  static void AppendToChain(Node** buckets, int32_t bucketCount, Node* node) {
    Node** link = &buckets[node->hash % static_cast<uint64_t>(bucketCount)];
    while (*link) link = &(*link)->next;
    *link = node;
  }

  bool Rehash(int32_t bucketCount) {
    Node** buckets = NewBucketArray(bucketCount);
    if (!buckets) return false;
    for (int32_t i = 0; i < bucketCount_; ++i) {
      Node* node = buckets_[i];
      while (node) {
        Node* next = node->next;
        node->next = nullptr;
        AppendToChain(buckets, bucketCount, node);
        node = next;
      }
      buckets_[i] = nullptr;
    }
    Traits::Free(buckets_);
    buckets_ = buckets;
    bucketCount_ = bucketCount;
    return true;
  }

  int32_t count_ = 0;
  int32_t bucketCount_ = 0;
  Node** buckets_ = nullptr;
};
