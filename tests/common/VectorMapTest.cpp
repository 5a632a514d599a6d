// Vector and Map: growth sequences, bucket and chain order, hashing, copies, and
// consistency when the framework allocator runs dry.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/HostContainerTraits.h"
#include "host/HostCore.h"
#include "host/HostString.h"
#include "host/HostTest.h"
#include "vexc4d_Map.h"
#include "vexc4d_Vector.h"

namespace {

// Pins down the growth, order, hashing and copying of Map and Vector, and what they hold after a
// failed allocation. Most map layout tests use keys that carry their own hash, insert them through
// one helper and read the chains back bucket by bucket, so that a whole layout can be compared
// with one written by hand. The failure tests arm the host to fail the n-th allocation from then
// on, try an operation, then check that the container still works. The fixture resets the host
// first and disarms it at the end.
class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
  }
  void TearDown() override { HostTestFailAllocationAt(0); }
};

HostString S(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

// Keys whose hash the test chooses, so bucket layouts can be laid out by hand. The
// traits count hashing, to show which operations hash at all.
struct CraftedKey {
  // The hash picks the bucket while the id alone decides equality, so keys can share a bucket, or
  // even a hash, and still be different.
  uint64_t hash;
  int id;
};
struct CraftedTraits : HostContainerTraits {
  // Shared by all maps with these traits and not reset by the fixture, so a test that reads it
  // must set it to 0 first.
  static inline int hashCalls = 0;
  static uint64_t HashString(const CraftedKey& key) {
    ++hashCalls;
    return key.hash;
  }
  static bool StringKeysEqual(const CraftedKey& a, const CraftedKey& b) { return a.id == b.id; }
};
using CraftedMap = Map<CraftedKey, int, CraftedTraits>;

// Key id and value both follow from the hash: hash 7 gives id 7 and value 70. A failed ASSERT
// leaves only this helper, and the calling test runs on.
void InsertCrafted(CraftedMap& map, uint64_t hash) {
  bool inserted = false;
  auto* node = map.FindOrInsert(CraftedKey{hash, static_cast<int>(hash)}, &inserted);
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(inserted);
  node->value = static_cast<int>(hash) * 10;
}

// Each bucket's chain as key ids, buckets in ascending index.
std::vector<std::vector<int>> Layout(const CraftedMap& map) {
  // A map without buckets gives an empty list, which differs from a list of empty buckets.
  std::vector<std::vector<int>> buckets(static_cast<size_t>(map.BucketCount()));
  for (int32_t i = 0; i < map.BucketCount(); ++i) {
    for (auto* node = map.BucketHead(i); node; node = node->next) buckets[static_cast<size_t>(i)].push_back(node->key.id);
  }
  return buckets;
}

// Hashes 7, 1, 0, 12 in 4 buckets, then 5 forces growth to 6 buckets:
// 0 and 12 share old bucket 0 and new bucket 0 (insertion order kept);
// 7 (old bucket 3) and 1 (old bucket 1) meet in new bucket 1 in old-bucket order.
CraftedMap GrownCraftedMap() {
  CraftedMap map;
  for (uint64_t h : {7u, 1u, 0u, 12u, 5u}) InsertCrafted(map, h);
  return map;
}
// The bucket is the hash modulo the bucket count: with 6 buckets 0 and 12 give 0, 7 and 1 give 1,
// and 5 gives 5.
const std::vector<std::vector<int>> kGrownLayout = {{0, 12}, {1, 7}, {}, {}, {}, {5}};

TEST_F(HostFixture, MapBucketsGrowFourSixNineThirteen) {
  Map<int32_t, int> map;
  std::vector<int32_t> counts;
  for (int32_t key = 0; key < 10; ++key) {
    bool inserted = false;
    ASSERT_NE(map.FindOrInsert(key * 7919, &inserted), nullptr);
    EXPECT_TRUE(inserted);
    counts.push_back(map.BucketCount());
  }
  // The map grows before an insertion that finds as many keys as buckets, by half and rounded
  // down: 4, 6, 9, 13. The fifth key therefore already sees 6 buckets, the seventh 9 and the tenth
  // 13.
  EXPECT_EQ(counts, (std::vector<int32_t>{4, 4, 4, 4, 6, 6, 9, 9, 9, 13}));
  EXPECT_EQ(map.Count(), 10);
}

TEST_F(HostFixture, MapGrowthKeepsChainOrderAndOldBucketOrder) {
  CraftedMap map;
  for (uint64_t h : {7u, 1u, 0u, 12u}) InsertCrafted(map, h);
  EXPECT_EQ(Layout(map), (std::vector<std::vector<int>>{{0, 12}, {1}, {}, {7}}));

  InsertCrafted(map, 5);
  EXPECT_EQ(Layout(map), kGrownLayout);

  // Iteration goes through the buckets in ascending index and along each chain, so it does not
  // give the insertion order, which was 7, 1, 0, 12, 5.
  std::vector<int> walked;
  for (const auto& node : std::as_const(map)) walked.push_back(node.key.id);
  EXPECT_EQ(walked, (std::vector<int>{0, 12, 1, 7, 5}));
}

// "K<i>"; built by appending, since g++ 12 warns falsely on "K" + std::string.
std::string Key(int i) {
  std::string key = "K";
  key += std::to_string(i);
  return key;
}

TEST_F(HostFixture, MapFindsAndRefusesDuplicates) {
  Map<HostString, int> map;
  for (int i = 0; i < 40; ++i) map.FindOrInsert(S(Key(i).c_str()), nullptr)->value = i;
  ASSERT_EQ(map.Count(), 40);
  for (int i = 0; i < 40; ++i) {
    auto* node = map.Find(S(Key(i).c_str()));
    ASSERT_NE(node, nullptr) << i;
    EXPECT_EQ(node->value, i);
  }
  EXPECT_EQ(map.Find(S("k1")), nullptr);   // letter case counts
  // Starts as true, so that only the call itself can make it false.
  bool inserted = true;
  auto* again = map.FindOrInsert(S("K7"), &inserted);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(again, map.Find(S("K7")));
  EXPECT_EQ(map.Count(), 40);
}

TEST_F(HostFixture, MapFindOnNewMapDoesNotHash) {
  CraftedMap map;
  CraftedTraits::hashCalls = 0;
  // A new map has no buckets, so the lookup can answer before it needs a hash.
  EXPECT_EQ(map.Find(CraftedKey{3, 3}), nullptr);
  EXPECT_EQ(CraftedTraits::hashCalls, 0);
}

TEST_F(HostFixture, MapHashes) {
  using M = Map<HostString, int>;
  // Each step multiplies by 31 and adds the next 8-bit character: "AB" gives 65 * 31 + 66 = 2081.
  // The characters count as signed, so é, byte E9, adds -23, and alone it wraps to a huge unsigned
  // value.
  const struct {
    HostString key;
    uint64_t hash;
  } cases[] = {
      {S("A"), 65},
      {S("AB"), 2081},
      {HostString(U"A\u00E9"), 65u * 31u - 23u},
      {HostString(U"\u00E9"), static_cast<uint64_t>(-23)},
      {HostString(U"\u4E2D"), '?'},   // 8-bit form of a character above 255
      {S(""), 0},
      {HostString(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(M::HashString(c.key), c.hash) << c.key.Utf8();
  EXPECT_EQ(M::HashInt(0), 0u);
  EXPECT_EQ(M::HashInt(4096), 4385u);
}

TEST_F(HostFixture, MapHashDoesNotDependOnMemoryForTheCopy) {
  // If a failed allocation changed the hash, a key already stored would be sought in the wrong
  // bucket and not be found.
  HostTestFailAllocationAt(1);
  EXPECT_EQ((Map<HostString, int>::HashString(HostString(U"A\u00E9B"))), (65u * 31u - 23u) * 31u + 66u);
}

TEST_F(HostFixture, MapAssignCopiesLayoutAndValues) {
  const CraftedMap source = GrownCraftedMap();
  CraftedMap copy;
  // This entry must be gone after the assignment, which replaces the content and does not merge
  // it.
  InsertCrafted(copy, 99);
  ASSERT_TRUE(copy.Assign(source));
  EXPECT_EQ(copy.Count(), 5);
  EXPECT_EQ(Layout(copy), kGrownLayout);
  EXPECT_EQ(copy.Find(CraftedKey{99, 99}), nullptr);
  copy.Find(CraftedKey{7, 7})->value = -1;
  EXPECT_EQ(source.Find(CraftedKey{7, 7})->value, 70);
}

TEST_F(HostFixture, MapAssignSelfAndEmpty) {
  CraftedMap map = GrownCraftedMap();
  auto* before = map.Find(CraftedKey{12, 12});
  EXPECT_TRUE(map.Assign(map));
  EXPECT_EQ(Layout(map), kGrownLayout);
  // The same node address shows that self-assignment left the nodes alone. Clearing the target
  // first would have destroyed the source.
  EXPECT_EQ(map.Find(CraftedKey{12, 12}), before);

  EXPECT_TRUE(map.Assign(CraftedMap()));
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.BucketCount(), 0);
  EXPECT_TRUE(map.begin() == map.end());
}

TEST_F(HostFixture, MapClearThenReinsertStartsAtFourBuckets) {
  Map<HostString, HostString> map;
  for (const char* k : {"a", "b", "c", "d", "e"}) map.FindOrInsert(S(k), nullptr)->value = S(k);
  ASSERT_EQ(map.BucketCount(), 6);
  map.Clear();
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.BucketCount(), 0);
  EXPECT_EQ(map.Find(S("a")), nullptr);
  bool inserted = false;
  ASSERT_NE(map.FindOrInsert(S("a"), &inserted), nullptr);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(map.BucketCount(), 4);
}

TEST_F(HostFixture, MapOfMapsCopiesDeep) {
  Map<HostString, Map<int32_t, HostString>> outer;
  outer.FindOrInsert(S("ALL"), nullptr)->value.FindOrInsert(101, nullptr)->value = S("x");
  Map<HostString, Map<int32_t, HostString>> copy(outer);
  copy.Find(S("ALL"))->value.Find(101)->value = S("y");
  // The inner map must be copied as well; if both outer maps shared it, the "y" written through
  // the copy would show here.
  EXPECT_EQ(outer.Find(S("ALL"))->value.Find(101)->value.Utf8(), "x");
}

TEST_F(HostFixture, MapKeepsOldBucketsWhenGrowthFails) {
  Map<int32_t, int> map;
  HostTestFailAllocationAt(1);
  bool inserted = true;
  EXPECT_EQ(map.FindOrInsert(1, &inserted), nullptr);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(map.BucketCount(), 0);
  EXPECT_EQ(HostTestAllocationErrors(), 1);

  for (int32_t k = 1; k <= 4; ++k) map.FindOrInsert(k, nullptr)->value = k;
  // Four keys fill four buckets, so the fifth needs growth, and that allocation fails. The key is
  // refused and the old buckets stay in use.
  HostTestFailAllocationAt(1);
  EXPECT_EQ(map.FindOrInsert(5, &inserted), nullptr);
  EXPECT_EQ(map.BucketCount(), 4);
  EXPECT_EQ(map.Count(), 4);
  for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(map.Find(k)->value, k);

  // The armed failure strikes once, so the same insertion now succeeds without disarming.
  ASSERT_NE(map.FindOrInsert(5, &inserted), nullptr);
  EXPECT_EQ(map.BucketCount(), 6);
}

TEST_F(HostFixture, MapAssignLeavesEmptyMapWhenBucketsFail) {
  const CraftedMap source = GrownCraftedMap();
  // The target starts out filled, which shows that a failed assignment keeps neither the old
  // entries nor part of the new ones.
  CraftedMap copy = GrownCraftedMap();
  HostTestFailAllocationAt(1);
  EXPECT_FALSE(copy.Assign(source));
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(copy.BucketCount(), 0);
}

TEST_F(HostFixture, VectorCapacityDoubles) {
  Vector<int32_t> v;
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 9; ++i) {
    ASSERT_NE(v.Append(i * 3), nullptr);
    capacities.push_back(v.Capacity());
  }
  // The pointer array starts at 2 slots and doubles when an append finds it full, so the ninth
  // element brings 16.
  EXPECT_EQ(capacities, (std::vector<int32_t>{2, 2, 4, 4, 8, 8, 8, 8, 16}));
  for (int32_t i = 0; i < v.Count(); ++i) EXPECT_EQ(v[i], i * 3);
  v.FreeAll();
  EXPECT_EQ(v.Count(), 0);
  EXPECT_EQ(v.Capacity(), 0);
  EXPECT_EQ(v.Data(), nullptr);
}

TEST_F(HostFixture, VectorCopiesAreDeep) {
  Vector<HostString> v;
  v.Append(S("a"));
  v.Append(S("b"));
  v.Append(S("c"));
  Vector<HostString> copy(v);
  copy[1] = S("z");
  EXPECT_EQ(v[1].Utf8(), "b");
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.Capacity(), 4);
}

TEST_F(HostFixture, VectorGrowRefusesToDropElements) {
  Vector<int32_t> v;
  for (int32_t i = 0; i < 3; ++i) v.Append(i);
  // Three elements do not fit in 2 slots, so the call is refused and drops nothing. A larger
  // request is met exactly, with 10 and not the next power of two.
  EXPECT_FALSE(v.Grow(2));
  ASSERT_TRUE(v.Grow(10));
  EXPECT_EQ(v.Capacity(), 10);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(v[i], i);
}

// The n-th allocation of an append fails: first the pointer array, then the cell.
TEST_F(HostFixture, VectorStaysConsistentWhenAllocationFails) {
  for (int32_t failAt : {1, 2}) {
    SCOPED_TRACE(failAt);
    HostTestReset();
    Vector<HostString> v;
    v.Append(S("a"));
    v.Append(S("b"));
    HostTestFailAllocationAt(failAt);
    EXPECT_EQ(v.Append(S("c")), nullptr);
    EXPECT_EQ(HostTestAllocationErrors(), 1);
    EXPECT_EQ(v.Count(), 2);
    // With failure 1 the pointer array never grew, so the capacity stays 2. With failure 2 it had
    // already grown to 4 when the cell failed. The count is 2 either way, so no counted slot lacks
    // its value.
    EXPECT_EQ(v.Capacity(), failAt == 1 ? 2 : 4);
    EXPECT_EQ(v[1].Utf8(), "b");
    ASSERT_NE(v.Append(S("c")), nullptr);
    EXPECT_EQ(v[2].Utf8(), "c");
  }
}

}  // namespace
