// The framework allocator's large blocks: mapped on huge-page boundaries, offered for
// huge pages only when allowed, kept and reused when freed, and moved or grown in
// place by KernelRealloc with their bytes intact.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostTest.h"

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;
constexpr int64_t kHugePage = 2 * kMiB;

class HostAllocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetLargeBlockCache(0);   // nothing cached from earlier tests
    HostTestSetLargeBlockCache(-1);
    HostTestSetHugePages(true);
  }
  void TearDown() override {
    HostTestSetHugePages(true);
    HostTestSetLargeBlockCache(-1);
    HostTestReset();
  }
};

int64_t InUse() {
  HostContainer stats;
  EXPECT_TRUE(HostGetMemoryStatistics(&stats));
  return HostContainerGetInt64(&stats, 1, -1);
}

bool AllZero(const uint8_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Whether the block lies in a mapping of its own: its header starts a huge page.
bool StartsAMapping(const void* p) {
  // The header is as large as malloc's alignment and never smaller than two int64.
  const uintptr_t header = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;
  return (reinterpret_cast<uintptr_t>(p) - header) % uintptr_t(kHugePage) == 0;
}

TEST_F(HostAllocTest, LargeBlocksAreMappedOnHugePageBoundariesAndZeroed) {
  struct Case {
    int64_t size;
    bool offered;
    bool mapped;
  };
  const Case cases[] = {
      {100, true, false},        {kHugePage - 64, true, false}, {kHugePage, true, true},
      {3 * kMiB + 5, true, true}, {3 * kMiB + 5, false, true},  {9 * kMiB, false, true},
  };
  HostTestSetLargeBlockCache(0);   // every case maps its own block
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << (c.offered ? ", huge pages offered" : ", refused"));
    HostTestSetHugePages(c.offered);
    const HostTestLargeBlockStats before = HostTestLargeBlocks();
    const int64_t used = InUse();
    auto* p = static_cast<uint8_t*>(KernelAlloc(c.size));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, c.size));
    std::memset(p, 0xAB, static_cast<size_t>(c.size));   // every byte is ours
    EXPECT_EQ(InUse(), used + c.size);
    const HostTestLargeBlockStats after = HostTestLargeBlocks();
    EXPECT_EQ(after.mapped - before.mapped, c.mapped ? 1 : 0);
    EXPECT_EQ(StartsAMapping(p), c.mapped);
    if (!c.offered) {
      EXPECT_EQ(after.hugePageBlocks, before.hugePageBlocks);
    }
    EXPECT_LE(after.hugePageBlocks - before.hugePageBlocks, after.mapped - before.mapped);
    KernelFree(p);
    EXPECT_EQ(InUse(), used);
  }
}

TEST_F(HostAllocTest, FreedLargeBlocksAreReusedZeroedUpToTheCacheLimit) {
  auto* first = static_cast<uint8_t*>(KernelAlloc(9 * kMiB));
  ASSERT_NE(first, nullptr);
  std::memset(first, 0xCD, 9 * kMiB);
  KernelFree(first);
  const HostTestLargeBlockStats kept = HostTestLargeBlocks();
  EXPECT_EQ(kept.cachedBytes, 10 * kMiB);

  // The next stage asks for a little less: the same pages, cleared, no new mapping.
  auto* second = static_cast<uint8_t*>(KernelAlloc(8 * kMiB + 1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(AllZero(second, 8 * kMiB + 1));
  HostTestLargeBlockStats now = HostTestLargeBlocks();
  EXPECT_EQ(now.mapped, kept.mapped);
  EXPECT_EQ(now.reused, kept.reused + 1);
  EXPECT_EQ(now.cachedBytes, 0);

  // A request of less than half the cached block maps its own rather than waste it.
  KernelFree(second);
  void* small = KernelAlloc(3 * kMiB);
  EXPECT_NE(small, first);
  EXPECT_EQ(HostTestLargeBlocks().mapped, kept.mapped + 1);
  KernelFree(small);

  // With no room for reuse, freed blocks go back to the kernel at once.
  HostTestSetLargeBlockCache(0);
  EXPECT_EQ(HostTestLargeBlocks().cachedBytes, 0);
  void* third = KernelAlloc(3 * kMiB);
  ASSERT_NE(third, nullptr);
  KernelFree(third);
  EXPECT_EQ(HostTestLargeBlocks().cachedBytes, 0);
}

// A table that doubles, copied and freed at each step as the reader grows its tables:
// what is kept for reuse never lifts the footprint above the most ever in use.
TEST_F(HostAllocTest, KeptBlocksStayWithinThePeakInUse) {
  void* table = KernelAlloc(3 * kMiB);
  ASSERT_NE(table, nullptr);
  for (int64_t size = 6 * kMiB; size <= 48 * kMiB; size *= 2) {
    void* grown = KernelAlloc(size);
    ASSERT_NE(grown, nullptr);
    KernelFree(table);
    table = grown;
    const HostTestLargeBlockStats s = HostTestLargeBlocks();
    EXPECT_LE(s.inUseBytes + s.cachedBytes, s.peakBytes) << "after growing to " << size;
    EXPECT_GT(s.cachedBytes, 0);
  }
  KernelFree(table);
  const HostTestLargeBlockStats s = HostTestLargeBlocks();
  EXPECT_LE(s.inUseBytes + s.cachedBytes, s.peakBytes);
}

TEST_F(HostAllocTest, ReallocKeepsTheBytesAcrossHeapAndMappings) {
  struct Step {
    int64_t size;
    bool samePlace;   // expected to stay where it was
  };
  // From the heap into a mapping, within the mapping, past its end, and back down.
  const Step steps[] = {{1000, false}, {3 * kMiB, false}, {4 * kMiB - 64, true}, {7 * kMiB, false}, {100, true}};
  for (bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "huge pages offered" : "huge pages refused");
    HostTestSetHugePages(offered);
    const int64_t used = InUse();
    auto* p = static_cast<uint8_t*>(KernelAlloc(10));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; ++i) p[i] = uint8_t(i + 1);
    int64_t size = 10;
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << "to " << s.size);
      auto* q = static_cast<uint8_t*>(KernelRealloc(p, s.size));
      ASSERT_NE(q, nullptr);
      if (s.samePlace) {
        EXPECT_EQ(q, p);
      }
      for (int i = 0; i < 10; ++i) ASSERT_EQ(q[i], uint8_t(i + 1));
      std::memset(q + 10, 0x5A, static_cast<size_t>(s.size - 10));
      EXPECT_EQ(InUse(), used + s.size);
      p = q;
      size = s.size;
    }
    EXPECT_EQ(p[size - 1], 0x5A);
    KernelFree(p);
    EXPECT_EQ(InUse(), used);
  }
}

TEST_F(HostAllocTest, InjectedFailuresAndImpossibleSizesReachLargeBlocksToo) {
  HostTestFailAllocationAt(1);
  EXPECT_EQ(KernelAlloc(8 * kMiB), nullptr);
  void* p = KernelAlloc(8 * kMiB);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(KernelRealloc(p, INT64_MAX), nullptr);   // the old block stays valid
  static_cast<uint8_t*>(p)[8 * kMiB - 1] = 1;
  KernelFree(p);
  EXPECT_EQ(KernelAlloc(INT64_MAX - 8), nullptr);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Mapped blocks are not the sanitizer's own: their tails and kept blocks are poisoned
// by hand, so an overrun or a use after free is still caught there.
TEST(HostAllocDeathTest, SanitizerSeesOverrunsAndUseAfterFreeOfLargeBlocks) {
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile char*>(KernelAlloc(3 * kMiB));
        p[3 * kMiB] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile char*>(KernelAlloc(3 * kMiB));
        KernelFree(const_cast<char*>(p));
        p[0] = 1;
      },
      "use-after-poison");
}
#endif
