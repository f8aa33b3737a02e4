#include "processing/AsyncBuffer.h"

#include <cstring>

#include <boost/atomic/atomic_ref.hpp>

#include "com/Exception.h"

namespace qdr {
namespace processing {
namespace interprocess {

using tovrin::com::PlacementAlloc;
using tovrin::com::PointerIterator;
using tovrin::com::exceptions::IllegalStateException;

namespace {

// One read of a header word, which another process may change at any time: the
// compiler neither reads it twice nor tears it.
std::uint32_t readOnce(const std::uint32_t& word) {
    return boost::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(word)).load(boost::memory_order_relaxed);
}

} // namespace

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

AsyncBuffer::Words AsyncBuffer::readWords() const {
    Words words;
    words.blockSize = readOnce(blockSize);
    for (std::uint32_t channel = 0; channel < 2; ++channel)
        words.channels[channel] = channels[channel].resolve(readOnce(channels[channel].offset));
    words.blockCounter = readOnce(blockCounter);
    words.writePos = readOnce(writePos);
    return words;
}

void AsyncBuffer::write(const float* const* inputs, std::uint32_t numFrames) { write(readWords(), inputs, numFrames); }

void AsyncBuffer::write(const Words& words, const float* const* inputs, std::uint32_t numFrames) {
    const std::uint32_t size = words.blockSize;
    if (numFrames > size)
        TOVRIN_THROW(IllegalStateException, "numsamples > blocksize");
    if (numFrames == 0)
        return; // changes nothing; also keeps an unset blockSize of 0 from the modulo below

    const std::uint32_t ringSize = 2 * size;
    const std::uint32_t start = (words.blockCounter & 1) * size + words.writePos;
    // Frames past the ring's end continue at its start (the other half).
    const std::uint32_t untilEnd = ringSize - start;
    const std::uint32_t head = numFrames < untilEnd ? numFrames : untilEnd;
    for (std::uint32_t channel = 0; channel < 2; ++channel) {
        float* ring = words.channels[channel];
        copySamples(inputs[channel], ring + start, head);
        copySamples(inputs[channel] + head, ring, numFrames - head);
    }

    std::uint32_t position = words.writePos + numFrames;
    std::uint32_t counter = words.blockCounter;
    if (position >= size) {
        counter += 1; // wraps at 2^32 by design
        position %= size;
    }
    blockCounter = counter;
    writePos = position;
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
