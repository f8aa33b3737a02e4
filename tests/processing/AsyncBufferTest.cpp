/*
 * Checks the shared-memory record that carries audio from a writer to a reader. StreamLayout
 * carves a stream segment in the creator's order, so the byte offsets of the AsyncBuffer header
 * and its two channels can be compared with worked numbers. The write tests then drive
 * AsyncBuffer::write across half boundaries, counter wrap-around and rejected blocks. Each channel
 * is a ring of two halves of blockSize floats; blockCounter counts finished halves and its low bit
 * names the half being filled, while writePos is the frame within that half. Errors surface as
 * IllegalStateException, whose message the tests compare.
 */
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/PlacementAlloc.h"
#include "processing/AsyncBuffer.h"
#include "processing/interprocess/SegmentLock.h"
#include "tests/processing/interprocess/ZeroedBlock.h"

using namespace qdr::processing::interprocess;
using tovrin::com::PlacementAlloc;
using tovrin::com::PointerIterator;
using tovrin::com::exceptions::IllegalStateException;

namespace {

// Each of the two channels holds 2 * blockSize floats, hence 4 * 4 * blockSize bytes, plus 4 bytes
// per parameter, plus 6452 fixed. For blockSize 512 and 512 parameters that is 4 * (2048 + 512) +
// 6452 = 16692. The fixed part is the 4-byte size word, 20 header bytes, 32 for the lock, the
// 20-byte buffer header and the 6376 bytes that WorkedExamples finds left after the channels.
std::uint32_t segmentSize(std::uint32_t blockSize, std::uint32_t numParams) {
    return 4 * (4 * blockSize + numParams) + 6452;
}

// A stream segment's records carved over zeroed bytes in the creator's order:
// the size word, five header words, the lock, the parameters, the buffer header,
// then the channels placed by init.
struct StreamLayout {
    ZeroedBlock block;
    PointerIterator cursor;
    AsyncBuffer* buffer;

    // The order of the allocations fixes every later offset, so moving or resizing any record
    // shifts all of WorkedExamples' numbers. The cursor starts past the size word, which is
    // written in place rather than allocated. The header is built with placement new before init
    // places the channels right after it and clear zeroes them.
    StreamLayout(std::uint32_t blockSize, std::uint32_t numParams)
        : block(segmentSize(blockSize, numParams)), cursor(block.data() + 4, block.size() - 4) {
        *reinterpret_cast<std::int32_t*>(block.data()) = static_cast<std::int32_t>(block.size());
        // Twenty bytes take the cursor from offset 4 to 24, where the lock begins.
        PlacementAlloc<std::uint32_t>(cursor).allocate(5); // attachCount .. lastWriteTime
        PlacementAlloc<SegmentLock>(cursor).allocate(1);
        PlacementAlloc<float>(cursor).allocate(numParams);
        buffer = new (PlacementAlloc<AsyncBuffer>(cursor).allocate(1)) AsyncBuffer();
        buffer->init(blockSize, cursor);
        buffer->clear();
    }

    // Offsets are counted from the start of the block, so they include the 4-byte size word.
    std::size_t offsetOf(const void* p) { return block.offsetOf(p); }
    // Copies every byte of the segment, so a test can prove a rejected write left all of it
    // untouched, not just the channels.
    std::vector<unsigned char> snapshot() { return {block.data(), block.data() + block.size()}; }
};

// Reads the float's bits through memcpy, so NaN payloads and the sign of zero compare exactly,
// which float equality would not do.
std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Writes numFrames frames whose values count on from next (channel 1 negated).
void writeCounting(AsyncBuffer& buffer, std::uint32_t numFrames, float& next) {
    std::vector<float> left(numFrames), right(numFrames);
    for (std::uint32_t k = 0; k < numFrames; ++k) {
        left[k] = next + k;
        right[k] = -(next + k);
    }
    // Advancing next lets consecutive calls continue the count, so the frames of a run carry the
    // starting value plus their index.
    next += numFrames;
    const float* inputs[2] = {left.data(), right.data()};
    buffer.write(inputs, numFrames);
}

// Returns the message of the IllegalStateException that a write of numFrames frames throws, or an
// empty string when the write returns normally. The samples are all 9, so any that got through
// would show in a snapshot.
std::string writeError(AsyncBuffer& buffer, std::uint32_t numFrames) {
    std::vector<float> samples(numFrames, 9.0f);
    const float* inputs[2] = {samples.data(), samples.data()};
    try {
        buffer.write(inputs, numFrames);
    } catch (const IllegalStateException& e) {
        return e.what();
    }
    return "";
}

} // namespace

// The cases are a large block with parameters and the smallest block with none. Channel 1 starts 8
// * blockSize bytes after channel 0, and 6376 bytes remain after it in both cases. Each channel
// offset counts from its own field: channel 0's field sits 4 bytes into the 20-byte header and its
// data 20 bytes in, giving 16. Channel 1's field sits at 8, giving 12 + 8 * blockSize.
TEST(StreamSegmentLayout, WorkedExamples) {
    struct Case {
        std::uint32_t blockSize, numParams, size, header, channel0, channel1, spare;
    } cases[] = {
        {512, 512, 16692, 2104, 2124, 6220, 10316},
        {1, 0, 6468, 56, 76, 84, 92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize);
        StreamLayout segment(c.blockSize, c.numParams);
        EXPECT_EQ(c.size, segment.block.size());
        EXPECT_EQ(c.header, segment.offsetOf(segment.buffer));
        EXPECT_EQ(c.channel0, segment.offsetOf(segment.buffer->getChannel(0)));
        EXPECT_EQ(c.channel1, segment.offsetOf(segment.buffer->getChannel(1)));
        EXPECT_EQ(c.spare, segment.offsetOf(segment.cursor.getPtr()));
        EXPECT_EQ(6376u, segment.cursor.getRemaining());
        EXPECT_EQ(16u, segment.buffer->channels[0].offset);
        EXPECT_EQ(8 * c.blockSize + 12, segment.buffer->channels[1].offset);
        EXPECT_EQ(c.blockSize, segment.buffer->blockSize);
        EXPECT_EQ(0u, segment.buffer->blockCounter);
        EXPECT_EQ(0u, segment.buffer->writePos);
    }
}

// The bytes are set to 0xFF first, so the check shows the constructor writes each of the first
// five words itself rather than relying on zeroed memory. A stored 1 is a null offset, as the
// nullptr from getChannel shows.
TEST(AsyncBufferRecord, ConstructorNullsTheOffsetsOverOldBytes) {
    ZeroedBlock block(sizeof(AsyncBuffer) + sizeof(AsyncBufferChannels));
    std::memset(block.data(), 0xFF, block.size());
    AsyncBuffer& buffer = *new (block.data()) AsyncBuffer();
    const std::uint32_t expected[5] = {0, 1, 1, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, &buffer, 20));
    EXPECT_EQ(nullptr, buffer.getChannel(0));
    EXPECT_EQ(nullptr, buffer.getChannel(1));

    // The separate channels record starts with the same three words: a zero, then two null
    // offsets.
    new (block.data() + 20) AsyncBufferChannels();
    EXPECT_EQ(0, std::memcmp(expected, block.data() + 20, 12));
}

// init needs 2 channels * 2 halves * 4 floats = 64 bytes after the header, and only 60 are there.
// The failure must leave the header as the constructor made it, with no block size and both
// offsets null, so no half-placed channels are visible.
TEST(AsyncBufferRecord, InitFailsWhenTheChannelsDoNotFit) {
    ZeroedBlock block(sizeof(AsyncBuffer) + 2 * 8 * sizeof(float) - 4); // one float short of the second channel
    PointerIterator cursor(block.data(), block.size());
    AsyncBuffer& buffer = *new (PlacementAlloc<AsyncBuffer>(cursor).allocate(1)) AsyncBuffer();
    try {
        buffer.init(4, cursor);
        FAIL() << "no error";
    } catch (const IllegalStateException& e) {
        EXPECT_STREQ("PlacementAlloc out of bounds.", e.what());
    }
    EXPECT_EQ(0u, buffer.blockSize);
    EXPECT_TRUE(buffer.channels[0].isNull());
    EXPECT_TRUE(buffer.channels[1].isNull());
}

TEST(AsyncBufferRecord, OffsetsOnlyInitAndFieldwiseClear) {
    ZeroedBlock block(sizeof(AsyncBuffer) + 2 * 2 * 8 * sizeof(float));
    PointerIterator cursor(block.data(), block.size());
    AsyncBuffer& buffer = *new (PlacementAlloc<AsyncBuffer>(cursor).allocate(1)) AsyncBuffer();
    // The static form fills only the offsets array it is given. With block size 8 it consumes
    // exactly the 128 bytes reserved, leaving the cursor empty.
    AsyncBuffer::init(8, buffer.channels, cursor);
    EXPECT_EQ(0u, buffer.blockSize); // this form stores no block size
    EXPECT_EQ(16u, buffer.channels[0].offset);
    EXPECT_EQ(8u * 8 + 12, buffer.channels[1].offset);
    EXPECT_EQ(0u, cursor.getRemaining());

    buffer.blockSize = 8;
    for (std::uint32_t c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            buffer.getChannel(c)[i] = 7.0f;
    // Both clear forms zero 2 * 2 * 8 floats from channel 0 onward. One check covers both channels
    // because channel 1 lies right after channel 0.
    AsyncBuffer::clear(buffer.blockSize, buffer.channels);
    EXPECT_TRUE(block.allZero(buffer.getChannel(0), 2 * 16 * sizeof(float)));
    for (std::uint32_t c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            buffer.getChannel(c)[i] = 7.0f;
    buffer.clear();
    EXPECT_TRUE(block.allZero(buffer.getChannel(0), 2 * 16 * sizeof(float)));
}

// Half 0 starts at frame 0 and half 1 at frame blockSize. Any other index, the largest included,
// gives 0xFFFFFFFF.
TEST(AsyncBufferRecord, HalfOffsets) {
    StreamLayout segment(512, 0);
    EXPECT_EQ(0u, segment.buffer->getHalfOffset(0));
    EXPECT_EQ(512u, segment.buffer->getHalfOffset(1));
    EXPECT_EQ(0xFFFFFFFFu, segment.buffer->getHalfOffset(2));
    EXPECT_EQ(0xFFFFFFFFu, segment.buffer->getHalfOffset(0xFFFFFFFFu));
}

// Exactly blockSize frames finish half 0: the counter moves to 1, writePos returns to 0 and half 1
// stays zero.
TEST(AsyncBufferWrite, WholeBlockFillsOneHalf) {
    StreamLayout segment(4, 0);
    AsyncBuffer& b = *segment.buffer;
    float next = 1;
    writeCounting(b, 4, next);
    EXPECT_EQ(1u, b.blockCounter);
    EXPECT_EQ(0u, b.writePos);
    const float left[8] = {1, 2, 3, 4, 0, 0, 0, 0}, right[8] = {-1, -2, -3, -4, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(left, b.getChannel(0), sizeof left));
    EXPECT_EQ(0, std::memcmp(right, b.getChannel(1), sizeof right));
}

// Four writes of 300 frames go into halves of 512. After 600 frames the write has crossed into
// half 1 with 88 frames there. After 1200 it has wrapped the 1024-frame ring, landing 1200 - 1024
// = 176 frames into half 0 with two halves counted.
TEST(AsyncBufferWrite, BlocksAcrossHalfBoundaries) {
    StreamLayout segment(512, 512);
    AsyncBuffer& b = *segment.buffer;
    float next = 0; // frame g carries g: ring index g mod 1024
    const std::uint32_t expectedCounter[4] = {0, 1, 1, 2}, expectedPos[4] = {300, 88, 388, 176};
    for (int k = 0; k < 4; ++k) {
        writeCounting(b, 300, next);
        EXPECT_EQ(expectedCounter[k], b.blockCounter) << "block " << k;
        EXPECT_EQ(expectedPos[k], b.writePos) << "block " << k;
    }
    // The fourth block's first 124 frames end half 1; its last 176 begin half 0.
    for (std::uint32_t i = 0; i < 1024; ++i) {
        // Indices below 176 were overwritten by the fourth block's tail and hold 1024 + i; the
        // rest still hold their first pass.
        const float g = i < 176 ? 1024.0f + i : float(i);
        ASSERT_EQ(g, b.getChannel(0)[i]) << i;
        ASSERT_EQ(-g, b.getChannel(1)[i]) << i;
    }
    // The complete half, (blockCounter + 1) & 1, holds the 512 frames before index 0 of the filling half.
    EXPECT_EQ(512u, b.getHalfOffset((b.blockCounter + 1) & 1));
}

// The counter starts at 0xFFFFFFFF, whose low bit is 1, so the first write fills frames 4..7 of
// half 1 and the counter wraps to 0. The halves keep alternating after the wrap because only the
// low bit picks the half.
TEST(AsyncBufferWrite, CounterWrapsAt2To32AndHalvesKeepAlternating) {
    StreamLayout segment(4, 0);
    AsyncBuffer& b = *segment.buffer;
    b.blockCounter = 0xFFFFFFFFu; // filling half 1
    float next = 1;
    writeCounting(b, 4, next);
    EXPECT_EQ(0u, b.blockCounter);
    EXPECT_EQ(1.0f, b.getChannel(0)[4]);
    writeCounting(b, 4, next);
    EXPECT_EQ(1u, b.blockCounter);
    EXPECT_EQ(5.0f, b.getChannel(0)[0]);
    writeCounting(b, 4, next);
    EXPECT_EQ(2u, b.blockCounter);
    EXPECT_EQ(9.0f, b.getChannel(0)[4]);
}

// 513 frames exceed the 512-frame block. The throw must come before any byte changes, so the whole
// segment is compared with the snapshot.
TEST(AsyncBufferWrite, BlockLongerThanTheBlockSizeChangesNothing) {
    StreamLayout segment(512, 512);
    float next = 0;
    writeCounting(*segment.buffer, 300, next);
    const auto before = segment.snapshot();
    EXPECT_EQ("numsamples > blocksize", writeError(*segment.buffer, 513));
    EXPECT_EQ(before, segment.snapshot());
}

// A zero-frame write neither throws nor changes anything. A default-constructed header has block
// size 0, so it accepts zero frames yet refuses one with the same message.
TEST(AsyncBufferWrite, EmptyBlockChangesNothing) {
    StreamLayout segment(8, 0);
    float next = 0;
    writeCounting(*segment.buffer, 3, next);
    const auto before = segment.snapshot();
    EXPECT_EQ("", writeError(*segment.buffer, 0));
    EXPECT_EQ(before, segment.snapshot());

    // Also on a header never given its channels (block size 0).
    AsyncBuffer bare;
    EXPECT_EQ("", writeError(bare, 0));
    EXPECT_EQ(0u, bare.blockCounter);
    EXPECT_EQ("numsamples > blocksize", writeError(bare, 1));
}

// Each count from 0 to 9 must copy exactly that many words bit for bit, special patterns included,
// and leave the 0xAA filler in every word after them.
TEST(AsyncBufferCopy, CopiesWordsExactlyAndNoMore) {
    const std::uint32_t patterns[] = {0x7FA00001u /* signalling NaN */,
                                      0x80000000u /* -0 */,
                                      0x00000001u,
                                      0x3F800000u,
                                      0xFFFFFFFFu,
                                      0x7F800000u,
                                      0x12345678u,
                                      0xDEADBEEFu,
                                      0x1u};
    float source[9];
    std::memcpy(source, patterns, sizeof source);
    for (std::uint32_t count = 0; count <= 9; ++count) {
        SCOPED_TRACE(count);
        float destination[10];
        std::memset(destination, 0xAA, sizeof destination);
        AsyncBuffer::copySamples(source, destination, count);
        for (std::uint32_t i = 0; i < 10; ++i)
            EXPECT_EQ(i < count ? patterns[i] : 0xAAAAAAAAu, bitsOf(destination[i])) << i;
    }
}
