/*
 * Tests GenericDCStream as a two-channel ring delay line. mix adds a block into both channels at a
 * distance past the read position. read hands the samples at the position to the outputs, clears
 * those cells and advances the position modulo the capacity, which is the sum of the two sizes
 * given to the constructor or setSizes. The tests check the delay across block lengths, summing,
 * wrap-around and what setSizes keeps or reallocates. They also check that a line left without
 * buffers, after zero sizes or a failed allocation, mixes nothing and reads silence.
 */
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "processing/GenericDCStream.h"

using DelayLine = processing::GenericDCStream<float, std::allocator>;

namespace {

// Passes blocks of the given length through a ring of sizes 4 and 4 at offset
// 4; channel 1 carries the negated samples so that the channels are told apart.
struct DelayCase {
    std::uint64_t blockLength;
    int blocks;
};

class DelayAcrossBlocks : public ::testing::TestWithParam<DelayCase> {};

// Reads n frames of both channels into fresh vectors: right is zero-filled first and returned
// through the parameter, left as the result.
std::vector<float> readAll(DelayLine& line, std::uint64_t n, std::vector<float>& right) {
    std::vector<float> left(n);
    right.assign(n, 0.0f);
    float* out[2] = {left.data(), right.data()};
    line.read(n, out);
    return left;
}

} // namespace

// Each block is mixed 4 frames ahead and then as many frames are read, so the output lags the
// input by 4 whatever the block length. The input starts at 1, so output k is k - 3 for k of 4 or
// more, and the first four are silence.
TEST_P(DelayAcrossBlocks, OutputIsInputDelayedByTheOffset) {
    const DelayCase c = GetParam();
    DelayLine line(4, 4, std::allocator<float>(), true);
    float next = 1.0f;
    std::vector<float> heardLeft, heardRight;
    for (int b = 0; b < c.blocks; ++b) {
        std::vector<float> left(c.blockLength), right(c.blockLength);
        for (std::uint64_t k = 0; k < c.blockLength; ++k) {
            left[k] = next;
            right[k] = -10.0f * next;
            next += 1.0f;
        }
        const float* in[2] = {left.data(), right.data()};
        line.mix(in, c.blockLength, 4);
        std::vector<float> outRight;
        std::vector<float> outLeft = readAll(line, c.blockLength, outRight);
        heardLeft.insert(heardLeft.end(), outLeft.begin(), outLeft.end());
        heardRight.insert(heardRight.end(), outRight.begin(), outRight.end());
    }
    for (std::size_t k = 0; k < heardLeft.size(); ++k) {
        const float expected = k < 4 ? 0.0f : static_cast<float>(k - 3);
        EXPECT_EQ(expected, heardLeft[k]) << "sample " << k;
        EXPECT_EQ(-10.0f * expected, heardRight[k]) << "sample " << k;
    }
}

// The cases use lengths 4, 3, 1 and 2 over 12, 18, 11 and 14 frames. Some lengths divide the ring
// of 8 and some do not, so blocks straddle the wrap at different points.
INSTANTIATE_TEST_SUITE_P(BlockLengths, DelayAcrossBlocks,
                         ::testing::Values(DelayCase{4, 3}, DelayCase{3, 6}, DelayCase{1, 11}, DelayCase{2, 7}));

// With blocks of four and a delay of four, each read returns the previous block, and the first
// read returns zeros.
TEST(GenericDCStream, WorkedBlocksOfFour) {
    DelayLine line(4, 4, std::allocator<float>(), true);
    const float blocks[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    const float expected[3][4] = {{0, 0, 0, 0}, {1, 2, 3, 4}, {5, 6, 7, 8}};
    const float silence[4] = {0, 0, 0, 0};
    for (int b = 0; b < 3; ++b) {
        // Only channel 0 carries the block: channel 1 must stay silent.
        const float* in[2] = {blocks[b], silence};
        line.mix(in, 4, 4);
        std::vector<float> right;
        std::vector<float> left = readAll(line, 4, right);
        EXPECT_EQ(std::vector<float>(expected[b], expected[b] + 4), left);
        EXPECT_EQ(std::vector<float>(4, 0.0f), right);
    }
}

// Two mixes at offset 0 into the same cells sum rather than overwrite. Channel 0 gets 1 + 10 and 2
// + 20, and channel 1 gets the same sums from the swapped inputs.
TEST(GenericDCStream, MixAddsToWhatIsThere) {
    DelayLine line(4, 4, std::allocator<float>(), true);
    const float a[2] = {1, 2}, b[2] = {10, 20};
    const float* inA[2] = {a, b};
    const float* inB[2] = {b, a};
    line.mix(inA, 2, 0);
    line.mix(inB, 2, 0);
    std::vector<float> right;
    EXPECT_EQ((std::vector<float>{11, 22}), readAll(line, 2, right));
    EXPECT_EQ((std::vector<float>{11, 22}), right);
}

// A null output array still advances the position by 3 and zeroes the cells read. The other cells
// were never written, so all 8 per channel are zero.
TEST(GenericDCStream, ReadWithoutOutputsDropsAndClears) {
    DelayLine line(4, 4, std::allocator<float>(), true);
    const float a[3] = {1, 2, 3};
    const float* in[2] = {a, a};
    line.mix(in, 3, 0);
    line.read(3, nullptr);
    EXPECT_EQ(3u, line.getPosition());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(0.0f, line.channel(c)[i]);
}

// Reading 3 first moves the position to 3, so mixing 8 at offset 0 fills cells 3..7 and then 0..2.
// Reading 8 returns them in input order and brings the position back to (3 + 8) mod 8 = 3. The
// second read shows every cell was cleared.
TEST(GenericDCStream, ReadOfTheWholeRingReturnsEveryCellOnce) {
    DelayLine line(4, 4, std::allocator<float>(), true);
    line.read(3, nullptr); // start away from 0
    const float a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float* in[2] = {a, a};
    line.mix(in, 8, 0);
    std::vector<float> right;
    EXPECT_EQ(std::vector<float>(a, a + 8), readAll(line, 8, right));
    EXPECT_EQ(3u, line.getPosition());
    EXPECT_EQ(std::vector<float>(8, 0.0f), readAll(line, 8, right));
}

// Setting the sizes the line already has keeps the same storage and position 1, but clears the
// samples that were mixed 2 ahead.
TEST(GenericDCStream, SameSizesKeepTheBuffersAndClear) {
    DelayLine line(4, 4, std::allocator<float>(), true);
    const float a[4] = {1, 2, 3, 4};
    const float* in[2] = {a, a};
    line.mix(in, 4, 2);
    line.read(1, nullptr);
    const float* before = line.channel(0);
    line.setSizes(4, 4);
    EXPECT_EQ(before, line.channel(0));
    EXPECT_EQ(1u, line.getPosition());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(0.0f, line.channel(c)[i]);
}

// The position is reduced modulo the new capacity rather than reset: had it been reset to 0, the
// read would still give 1 and 2 but leave position 2.
TEST(GenericDCStream, SmallerCapacityWrapsThePosition) {
    DelayLine line(4, 4, std::allocator<float>(), true);
    line.read(7, nullptr);
    line.setSizes(2, 1); // capacity 3: position 7 reads from 1
    const float a[3] = {1, 2, 3};
    const float* in[2] = {a, a};
    line.mix(in, 3, 0); // cells 1, 2, 0
    std::vector<float> right;
    EXPECT_EQ((std::vector<float>{1, 2}), readAll(line, 2, right));
    EXPECT_EQ(0u, line.getPosition()); // (7 + 2) mod 3
}

// Zero sizes give no buffers and size 0; a later setSizes allocates both channels of 8 and
// zero-fills them.
TEST(GenericDCStream, EmptyAtFirstThenAllocatedAndCleared) {
    DelayLine line(0, 0, std::allocator<float>(), true);
    EXPECT_FALSE(line.hasBuffers());
    EXPECT_EQ(0u, line.size());
    line.setSizes(4, 4);
    ASSERT_TRUE(line.hasBuffers());
    EXPECT_EQ(8u, line.size());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(0.0f, line.channel(c)[i]);
}

// With sizes 0 and 0 the buffers are released. mix drops the block, read writes zeros over the
// outputs' 9s, and a read with no outputs returns normally.
TEST(GenericDCStream, NoStorageMixesNothingAndReadsSilence) {
    DelayLine line(4, 4, std::allocator<float>(), true);
    line.setSizes(0, 0);
    EXPECT_FALSE(line.hasBuffers());
    const float a[4] = {1, 2, 3, 4};
    const float* in[2] = {a, a};
    line.mix(in, 4, 0);
    float left[4] = {9, 9, 9, 9}, right[4] = {9, 9, 9, 9};
    float* out[2] = {left, right};
    line.read(4, out);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(0.0f, left[k]);
        EXPECT_EQ(0.0f, right[k]);
    }
    line.read(4, nullptr);
}

// resize changes only the storage, which then disagrees with capacity 8, so the mix and read of 8
// must leave it alone. setSizes(4, 4) restores cleared storage of 8 per channel. The first read is
// silent, and each block then comes out one block late with each channel keeping its own samples.
TEST(GenericDCStream, DirectResizeToAnotherCapacityIsNotUsedUntilTheSizesAreSetAgain) {
    DelayLine line(4, 4, std::allocator<float>(), true);
    line.resize(2); // the buffers no longer match C = 8
    const float a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float* in[2] = {a, a};
    line.mix(in, 8, 0);
    line.read(8, nullptr);
    // The sizes it had before: the storage is made to match them again, and
    // the line delays by one block of four.
    line.setSizes(4, 4);
    EXPECT_EQ(8u, line.size());
    EXPECT_TRUE(line.hasBuffers());
    const float first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8};
    const float negated[4] = {-1, -2, -3, -4};
    const float* block1[2] = {first, negated};
    const float* block2[2] = {second, second};
    std::vector<float> right;
    line.mix(block1, 4, 4);
    EXPECT_EQ(std::vector<float>(4, 0.0f), readAll(line, 4, right));
    EXPECT_EQ(std::vector<float>(4, 0.0f), right);
    line.mix(block2, 4, 4);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), readAll(line, 4, right));
    EXPECT_EQ((std::vector<float>{-1, -2, -3, -4}), right);
    line.mix(block1, 4, 4);
    EXPECT_EQ((std::vector<float>{5, 6, 7, 8}), readAll(line, 4, right));
    EXPECT_EQ((std::vector<float>{5, 6, 7, 8}), right);
}

// Half the 64-bit range per size cannot be allocated, so setSizes throws std::bad_alloc and drops
// the buffers yet keeps the old sizes. mix and read without buffers return normally, and the same
// sizes again allocate because the buffers are missing.
TEST(GenericDCStream, SizeBeyondTheAddressRangeThrowsAndLeavesNoBuffers) {
    DelayLine line(4, 4, std::allocator<float>(), true);
    EXPECT_THROW(line.setSizes(~std::uint64_t(0) / 2, ~std::uint64_t(0) / 2), std::bad_alloc);
    EXPECT_FALSE(line.hasBuffers());
    EXPECT_EQ(8u, line.size()); // the sizes stay as they were
    const float a[4] = {1, 2, 3, 4};
    const float* in[2] = {a, a};
    line.mix(in, 4, 4);
    line.read(4, nullptr);
    // The same sizes again allocate the missing buffers.
    line.setSizes(4, 4);
    EXPECT_TRUE(line.hasBuffers());
}

namespace {

// Refuses the n-th allocation of samples from now on, counting both buffers.
int samplesToRefuse = -1;

// Hands out memory from std::allocator unless this call is the one samplesToRefuse counts down to.
// The converting constructor lets the line rebind it for other element types, whose allocations
// share the same counter. Equality is always true, so any instance may free another's memory.
template <typename T> struct RefusingAllocator {
    using value_type = T;
    RefusingAllocator() = default;
    template <typename U> RefusingAllocator(const RefusingAllocator<U>&) {}
    T* allocate(std::size_t n) {
        // The post-decrement leaves -1 after reaching 0, so exactly one allocation is refused and
        // all later ones succeed; a negative value refuses none.
        if (samplesToRefuse >= 0 && samplesToRefuse-- == 0)
            throw std::bad_alloc();
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    bool operator==(const RefusingAllocator&) const { return true; }
    bool operator!=(const RefusingAllocator&) const { return false; }
};

} // namespace

// With 2, the third allocation fails, after the array and channel 0 are in hand. The line must
// free what it got and keep no buffers, so read writes silence. Once the counter is back at -1,
// the same sizes allocate normally.
TEST(GenericDCStream, FailedSecondBufferFreesTheFirstAndLeavesNoBuffers) {
    processing::GenericDCStream<float, RefusingAllocator> line(0, 0, RefusingAllocator<float>(), true);
    samplesToRefuse = 2; // the array, channel 0, then channel 1 fails
    EXPECT_THROW(line.setSizes(4, 4), std::bad_alloc);
    samplesToRefuse = -1;
    EXPECT_FALSE(line.hasBuffers());
    float left[2], right[2];
    float* out[2] = {left, right};
    line.read(2, out);
    EXPECT_EQ(0.0f, left[0]);
    line.setSizes(4, 4);
    EXPECT_TRUE(line.hasBuffers());
}
