#include "processing/AsyncBuffer.h"

#include <cstring>

#include "com/Exception.h"

namespace qdr {
namespace processing {
namespace interprocess {

using tovrin::com::PlacementAlloc;
using tovrin::com::PointerIterator;
using tovrin::com::exceptions::IllegalStateException;

AsyncBufferChannels::AsyncBufferChannels() : blockSize(0) {
    channels[0].setNull();
    channels[1].setNull();
}

AsyncBuffer::AsyncBuffer() : blockSize(0), blockCounter(0), writePos(0) {
    channels[0].setNull();
    channels[1].setNull();
}

void AsyncBuffer::init(std::uint32_t size, OffsetPtr<float> (&fields)[2], PointerIterator& cursor) {
    // 2 * size in 64 bits: a block size past 2^31 must not wrap to a small carve.
    const std::uint64_t floats = 2 * static_cast<std::uint64_t>(size);
    float* first = PlacementAlloc<float>(cursor).allocate(floats);
    float* second = PlacementAlloc<float>(cursor).allocate(floats);
    fields[0].set(first);
    fields[1].set(second);
}

void AsyncBuffer::init(std::uint32_t size, PointerIterator& cursor) {
    init(size, channels, cursor);
    blockSize = size;
}

void AsyncBuffer::clear(const std::uint32_t& size, const OffsetPtr<float> (&fields)[2]) {
    const std::size_t bytes = 2 * static_cast<std::size_t>(size) * sizeof(float);
    for (const OffsetPtr<float>& channel : fields)
        if (float* samples = channel.get())
            std::memset(samples, 0, bytes); // 0.0f is all-zero bits
}

void AsyncBuffer::clear() { clear(blockSize, channels); }

std::uint32_t AsyncBuffer::getHalfOffset(std::uint32_t half) const {
    if (half > 1)
        return 0xFFFFFFFFu;
    return half * blockSize;
}

float* AsyncBuffer::getChannel(std::uint32_t index) const { return channels[index].get(); }

void AsyncBuffer::write(const float* const* inputs, std::uint32_t numFrames) {
    if (numFrames > blockSize)
        TOVRIN_THROW(IllegalStateException, "numsamples > blocksize");
    if (numFrames == 0)
        return; // changes nothing; also keeps an unset blockSize of 0 from the modulo below

    const std::uint32_t ringSize = 2 * blockSize;
    const std::uint32_t start = getHalfOffset(blockCounter & 1) + writePos;
    // Frames past the ring's end continue at its start (the other half).
    const std::uint32_t untilEnd = ringSize - start;
    const std::uint32_t head = numFrames < untilEnd ? numFrames : untilEnd;
    for (std::uint32_t channel = 0; channel < 2; ++channel) {
        float* ring = getChannel(channel);
        copySamples(inputs[channel], ring + start, head);
        copySamples(inputs[channel] + head, ring, numFrames - head);
    }

    writePos += numFrames;
    if (writePos >= blockSize) {
        blockCounter += 1; // wraps at 2^32 by design
        writePos %= blockSize;
    }
}

void AsyncBuffer::copySamples(const float* source, float* destination, std::uint32_t count) {
    // Word copies keep every bit pattern, signalling NaNs included.
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        std::memcpy(destination + i, source + i, 4 * sizeof(float));
    for (; i < count; ++i)
        std::memcpy(destination + i, source + i, sizeof(float));
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
