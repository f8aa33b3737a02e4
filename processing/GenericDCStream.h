#pragma once
// Two-channel ring buffer of samples: blocks are added at a chosen distance
// ahead of the read position and read out (and cleared) from it. The sender
// uses one as its one-block delay line.
//
// The capacity C is blockSize + maxDelay samples per channel; every index is
// taken modulo C. Allocation happens only in the constructor, setSizes,
// resize and allocate (main thread); mix and read allocate nothing and touch
// only the cells they address, and may be called from the realtime thread.
// One object is not meant to be used from two threads at the same time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace processing {

template <typename Sample, template <typename> class Allocator = std::allocator> class GenericDCStream {
public:
    static constexpr std::size_t numChannels = 2;

    // Stores the sizes, position 0, allocates C samples per channel (nothing
    // when C is 0) and clears them when zeroFill is set.
    // Throws std::bad_alloc when the buffers cannot be had.
    GenericDCStream(std::uint64_t firstSize, std::uint64_t secondSize,
                    const Allocator<Sample>& allocator = Allocator<Sample>(), bool zeroFill = true)
        : sampleAllocator(allocator), blockSize(firstSize), maxDelay(secondSize) {
        allocate(size());
        if (zeroFill)
            clear();
    }

    GenericDCStream(const GenericDCStream&) = delete;
    GenericDCStream& operator=(const GenericDCStream&) = delete;

    virtual ~GenericDCStream() { release(); }

    // New sizes; reallocates when the capacity differs from the storage held
    // (after a direct resize or a failed allocation too, when the sizes are
    // those of before) and clears the whole ring in every case. The position
    // is kept; its next use reduces it modulo the new capacity.
    // Throws std::bad_alloc, leaving the sizes as they were and no buffers.
    void setSizes(std::uint64_t firstSize, std::uint64_t secondSize) {
        const std::uint64_t capacity = firstSize + secondSize;
        if (capacity != allocated)
            resize(capacity);
        blockSize = firstSize;
        maxDelay = secondSize;
        clear();
    }

    // Adds count samples of each input channel into the ring, starting offset
    // samples after the read position; the ring's old content stays in the sum.
    // Does nothing while the ring has no storage. May be called from the
    // realtime thread.
    void mix(const Sample* const* inputs, std::uint64_t count, std::uint64_t offset) {
        if (!ready())
            return;
        // In contiguous runs up to the ring's end: one division per block, not per
        // sample, and loops the compiler can vectorise.
        std::uint64_t i = wrap(position + offset);
        for (std::uint64_t k = 0; k < count; i = 0) {
            const std::uint64_t run = std::min(count - k, allocated - i);
            Sample* const ring0 = channels[0] + i;
            Sample* const ring1 = channels[1] + i;
            const Sample* const in0 = inputs[0] + k;
            const Sample* const in1 = inputs[1] + k;
            for (std::uint64_t j = 0; j < run; ++j) {
                ring0[j] += in0[j];
                ring1[j] += in1[j];
            }
            k += run;
        }
    }

    // Copies count samples of each channel from the read position into the
    // outputs (when given), clears the cells read and advances the position.
    // While the ring has no storage the outputs get silence and the position
    // stays. May be called from the realtime thread.
    void read(std::uint64_t count, Sample* const* outputs) {
        if (!ready()) {
            if (outputs)
                for (std::uint64_t k = 0; k < count; ++k)
                    outputs[0][k] = outputs[1][k] = Sample(0);
            return;
        }
        std::uint64_t i = wrap(position);
        for (std::uint64_t k = 0; k < count; i = 0) {
            const std::uint64_t run = std::min(count - k, allocated - i);
            Sample* const ring0 = channels[0] + i;
            Sample* const ring1 = channels[1] + i;
            if (outputs) {
                std::copy(ring0, ring0 + run, outputs[0] + k);
                std::copy(ring1, ring1 + run, outputs[1] + k);
            }
            std::fill(ring0, ring0 + run, Sample(0));
            std::fill(ring1, ring1 + run, Sample(0));
            k += run;
        }
        advance(count);
    }

    // Frees the buffers and allocates capacity samples per channel (nothing
    // when capacity is 0); the content is undefined. mix and read use the
    // buffers only while their capacity equals C.
    // Throws std::bad_alloc, leaving no buffers.
    void resize(std::uint64_t capacity) {
        release();
        allocate(capacity);
    }

    // Allocates the two buffers of capacity samples (content undefined); with
    // capacity 0 it frees instead. Meant for a ring without buffers; any it
    // still has are freed first.
    // Throws std::bad_alloc (also when capacity samples exceed the address
    // range), leaving no buffers.
    void allocate(std::uint64_t capacity) {
        release();
        if (capacity == 0)
            return;
        if (capacity > std::allocator_traits<Allocator<Sample>>::max_size(sampleAllocator))
            throw std::bad_alloc();
        PointerAllocator pointerAllocator(sampleAllocator);
        Sample** array = PointerTraits::allocate(pointerAllocator, numChannels);
        std::size_t made = 0;
        try {
            for (; made < numChannels; ++made)
                array[made] = SampleTraits::allocate(sampleAllocator, static_cast<std::size_t>(capacity));
        } catch (...) {
            while (made > 0) {
                --made;
                SampleTraits::deallocate(sampleAllocator, array[made], static_cast<std::size_t>(capacity));
            }
            PointerTraits::deallocate(pointerAllocator, array, numChannels);
            throw;
        }
        channels = array;
        allocated = capacity;
    }

    // Frees both buffers and the array; afterwards no buffers exist.
    void release() {
        if (!channels)
            return;
        for (std::size_t c = 0; c < numChannels; ++c)
            SampleTraits::deallocate(sampleAllocator, channels[c], static_cast<std::size_t>(allocated));
        PointerAllocator pointerAllocator(sampleAllocator);
        PointerTraits::deallocate(pointerAllocator, channels, numChannels);
        channels = nullptr;
        allocated = 0;
    }

    // Sets both channels to 0 over the whole ring.
    void clear() {
        if (!hasBuffers())
            return;
        for (std::size_t c = 0; c < numChannels; ++c)
            for (std::uint64_t i = 0; i < allocated; ++i)
                channels[c][i] = Sample(0);
    }

    // The capacity C: blockSize + maxDelay.
    std::uint64_t size() const { return blockSize + maxDelay; }

    bool hasBuffers() const { return channels != nullptr; }

    // Forgets the buffers without freeing them (their owner is then the caller).
    void forgetBuffers() {
        channels = nullptr;
        allocated = 0;
    }

    // index modulo C; C must not be 0.
    std::uint64_t wrap(std::uint64_t index) const { return index % size(); }

    // The read position moves count samples on, modulo C; C must not be 0.
    void advance(std::uint64_t count) { position = wrap(position + count); }

    std::uint64_t getPosition() const { return position; }

    // Channel c's buffer (0 or 1), null without buffers.
    const Sample* channel(std::size_t c) const { return channels ? channels[c] : nullptr; }

private:
    using SampleTraits = std::allocator_traits<Allocator<Sample>>;
    using PointerAllocator = typename SampleTraits::template rebind_alloc<Sample*>;
    using PointerTraits = std::allocator_traits<PointerAllocator>;

    // Storage that matches the capacity: only then may an index modulo C
    // address the buffers (a direct resize to another capacity does not).
    bool ready() const { return channels && allocated == size() && allocated > 0; }

    Allocator<Sample> sampleAllocator;
    std::uint64_t blockSize;
    std::uint64_t maxDelay;
    std::uint64_t position = 0;
    Sample** channels = nullptr;
    // Samples per buffer as allocated: the size to free with, and the bound
    // every clear stays within, even when the sizes were set differently.
    std::uint64_t allocated = 0;
};

} // namespace processing
