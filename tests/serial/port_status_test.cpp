/*
 * Checks the unsigned range test, the folding of reported codes onto their base codes, and the
 * byte accounting of heap blocks. The heap tests work on the shared counters HeapInUse and
 * HeapLimit, so they measure from the count they find, and the fixture lifts the limit again after
 * each test.
 */
#include <gtest/gtest.h>

#include "serial/heap_blocks.h"
#include "serial/port_status.h"

namespace {

TEST(WordInRange, IncludesBothEndsInUnsignedComparison) {
    EXPECT_TRUE(WordInRange(10, 10, 65521));
    EXPECT_TRUE(WordInRange(65521, 10, 65521));
    EXPECT_FALSE(WordInRange(9, 10, 65521));
    EXPECT_FALSE(WordInRange(65522, 10, 65521));
    // 40000 would be negative as a signed integer; it must still count as large.
    EXPECT_FALSE(WordInRange(40000, 10, 4000));
}

TEST(StatusBase, TreatsReportedAndDirectCodesAlike) {
    EXPECT_EQ(StatusBase(12923), StatusTimeout);
    EXPECT_EQ(StatusBase(StatusTimeout), StatusTimeout);
    EXPECT_EQ(StatusBase(18901), StatusOutOfRange);
}

class HeapBlocks : public ::testing::Test {
  protected:
    void SetUp() override { StartPortStatus(); }
    void TearDown() override { HeapLimit = UnlimitedHeap; }
};

TEST_F(HeapBlocks, ReleaseOfNilDoesNothing) {
    uint32_t inUse = HeapInUse;
    void* block = nullptr;
    ReleaseBlock(block, 100);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(HeapInUse, inUse);
}

TEST_F(HeapBlocks, ReleaseReturnsTheBytesAndClearsThePointer) {
    uint32_t inUse = HeapInUse;
    void* block = nullptr;
    ASSERT_TRUE(AllocateBlock(block, 5000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapInUse, inUse + 5000);
    ReleaseBlock(block, 5000);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(HeapInUse, inUse);
}

TEST_F(HeapBlocks, FullHeapYieldsNilInsteadOfEndingTheProgram) {
    HeapLimit = HeapInUse + 99;
    // The pointer starts non-null so that the null afterwards proves a refused allocation writes
    // it.
    void* block = reinterpret_cast<void*>(1);
    EXPECT_FALSE(AllocateBlock(block, 100));
    EXPECT_EQ(block, nullptr);
    // The limit itself is still usable: with 99 bytes left, 100 are refused and 99 fit.
    ASSERT_TRUE(AllocateBlock(block, 99));
    ReleaseBlock(block, 99);
}

TEST_F(HeapBlocks, LimitBelowWhatIsInUseRefusesEverything) {
    void* held = nullptr;
    ASSERT_TRUE(AllocateBlock(held, 200));
    // The limit now lies 100 bytes below the count. An unsigned limit minus count would wrap to a
    // huge number, yet even one byte must be refused.
    HeapLimit = HeapInUse - 100;
    void* block = nullptr;
    EXPECT_FALSE(AllocateBlock(block, 1));
    HeapLimit = UnlimitedHeap;
    ReleaseBlock(held, 200);
}

TEST_F(HeapBlocks, StartUpClearsTheStatus) {
    WritePortStatus(12923);
    EXPECT_EQ(ReadPortStatus(), 12923);
    StartPortStatus();
    EXPECT_EQ(ReadPortStatus(), StatusOk);
}

}  // namespace
