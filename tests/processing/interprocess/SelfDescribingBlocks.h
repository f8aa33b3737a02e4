#pragma once
// Blocks that describe themselves, for lock tests: block n carries the value n in
// every sample of both channels and is written as one whole half of an
// AsyncBuffer, so a reader can tell a whole state from a torn one.

#include <cstdint>
#include <vector>

#include "com/PlacementAlloc.h"
#include "processing/AsyncBuffer.h"

namespace selfdescribing {

constexpr std::uint32_t blockSize = 256;

// Bytes an AsyncBuffer header and its two channels take.
constexpr std::size_t bufferBytes =
    sizeof(qdr::processing::interprocess::AsyncBuffer) + 2 * 2 * blockSize * sizeof(float);

// Builds the header in place from the cursor and places its channels behind it.
inline qdr::processing::interprocess::AsyncBuffer* placeBuffer(tovrin::com::PointerIterator& cursor) {
    using qdr::processing::interprocess::AsyncBuffer;
    AsyncBuffer* buffer = new (tovrin::com::PlacementAlloc<AsyncBuffer>(cursor).allocate(1)) AsyncBuffer();
    buffer->init(blockSize, cursor);
    buffer->clear();
    return buffer;
}

// Requires: the writer holds the lock exclusively.
inline void writeBlock(qdr::processing::interprocess::AsyncBuffer& buffer, std::uint32_t n) {
    std::vector<float> samples(blockSize, static_cast<float>(n));
    const float* inputs[2] = {samples.data(), samples.data()};
    buffer.write(inputs, blockSize);
}

// Requires: the reader holds the lock (sharably or exclusively).
// The number of blocks written when the state is whole, or -1 when it is torn:
// the complete half holds block blockCounter, the half being filled block
// blockCounter - 1 (0 before any), in both channels, and writePos is 0.
inline long long readState(const qdr::processing::interprocess::AsyncBuffer& buffer) {
    const std::uint32_t n = buffer.blockCounter;
    if (buffer.writePos != 0)
        return -1;
    for (std::uint32_t c = 0; c < 2; ++c) {
        const float* ring = buffer.getChannel(c);
        const float* complete = ring + buffer.getHalfOffset((n + 1) & 1);
        const float* filling = ring + buffer.getHalfOffset(n & 1);
        const float older = n >= 2 ? static_cast<float>(n - 1) : 0.0f;
        for (std::uint32_t i = 0; i < blockSize; ++i)
            if (complete[i] != static_cast<float>(n) || filling[i] != older)
                return -1;
    }
    return n;
}

} // namespace selfdescribing
