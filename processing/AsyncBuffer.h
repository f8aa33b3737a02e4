#pragma once
// The double buffer of a stream segment: two channels, each a ring of two halves
// of blockSize frames, and the header that tells a reader where the writer is.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "com/PlacementAlloc.h"
#include "processing/interprocess/OffsetPtr.h"

namespace qdr {
namespace processing {
namespace interprocess {

// The header's first three fields as a record of their own, 12 bytes. All-zero
// bytes are a valid state: block size 0, nothing reached through the offsets.
struct AsyncBufferChannels {
    std::uint32_t blockSize;
    OffsetPtr<float> channels[2];

    // Effects: blockSize 0, both channels null (1).
    AsyncBufferChannels();
};

static_assert(sizeof(AsyncBufferChannels) == 12, "the header's first three fields");
static_assert(std::is_standard_layout<AsyncBufferChannels>::value, "shared record");

// Shared record, the 20-byte header in a stream segment; its channels follow it
// in the segment. All-zero bytes are a valid state: a buffer of block size 0,
// through which nothing is read or written (the creator builds it in place,
// which nulls the offsets, before init).
// The half being filled is blockCounter & 1; once blockCounter is at least 1 the
// other half holds the last blockSize frames in order. blockCounter counts on
// through 2^32 to 0; writePos stays below blockSize.
// Not synchronised: the writer holds the segment's lock exclusively, readers hold
// it sharably. write runs on the audio thread: no allocation, no system call.
struct AsyncBuffer {
    std::uint32_t blockSize;
    OffsetPtr<float> channels[2];
    std::uint32_t blockCounter;
    std::uint32_t writePos;

    // Effects: blockSize 0, both channels null (1), blockCounter 0, writePos 0.
    AsyncBuffer();

    // Effects: places channel 0, then channel 1, each 2 * blockSize floats from the
    // cursor (PlacementAlloc), stores both offsets, then stores blockSize.
    // Throws IllegalStateException "PlacementAlloc out of bounds." when the cursor
    // has not the room; then nothing is stored.
    void init(std::uint32_t blockSize, tovrin::com::PointerIterator& cursor);
    // As init, but stores only the two offsets into the given fields.
    static void init(std::uint32_t blockSize, OffsetPtr<float> (&channels)[2], tovrin::com::PointerIterator& cursor);

    // Effects: all 2 * blockSize floats of both channels set to 0.0 (a null
    // channel is skipped).
    void clear();
    // As clear, given the header's blockSize word and its channel offsets.
    static void clear(const std::uint32_t& blockSize, const OffsetPtr<float> (&channels)[2]);

    // half * blockSize for half 0 or 1; 0xFFFFFFFF for any other value.
    std::uint32_t getHalfOffset(std::uint32_t half) const;

    // Requires: index is 0 or 1 (not checked). The channel's 2 * blockSize floats,
    // null when its offset is 1.
    float* getChannel(std::uint32_t index) const;

    // The header's words as one reading gives them, each word read once, with the
    // channels resolved from the offsets read. Another process mapping the segment
    // can change the header at any time: a writer checks one such copy and writes
    // with that same copy, so what it checked is what it uses.
    struct Words {
        std::uint32_t blockSize;
        float* channels[2];
        std::uint32_t blockCounter;
        std::uint32_t writePos;
    };
    Words readWords() const;

    // Requires: inputs[0] and inputs[1] hold numFrames samples each; the channels
    // are placed; writePos is below blockSize.
    // Effects: input frame k goes to index (half offset + writePos + k) modulo
    // 2 * blockSize of each channel, so frames that do not fit the half being
    // filled continue at the start of the other; writePos advances, and each time
    // it reaches blockSize, blockCounter + 1 and writePos wraps. Both channels are
    // written. A block of 0 frames changes nothing.
    // Throws IllegalStateException "numsamples > blocksize" when numFrames is
    // greater than blockSize; nothing is changed then.
    void write(const float* const* inputs, std::uint32_t numFrames);
    // As write, with the header's words taken from `words` (a readWords copy that
    // the caller has checked, the requirements above holding for it) instead of
    // read again; stores the new blockCounter and writePos.
    void write(const Words& words, const float* const* inputs, std::uint32_t numFrames);

    // Copies count 32-bit samples as words, without conversion: four at a time,
    // then the rest one by one. The ranges must not overlap.
    static void copySamples(const float* source, float* destination, std::uint32_t count);
};

static_assert(sizeof(AsyncBuffer) == 20, "the double buffer's header");
static_assert(offsetof(AsyncBuffer, blockSize) == 0, "contract offset");
static_assert(offsetof(AsyncBuffer, channels) == 4, "contract offset");
static_assert(offsetof(AsyncBuffer, blockCounter) == 12, "contract offset");
static_assert(offsetof(AsyncBuffer, writePos) == 16, "contract offset");
static_assert(std::is_standard_layout<AsyncBuffer>::value, "shared record");
static_assert(offsetof(AsyncBufferChannels, channels) == offsetof(AsyncBuffer, channels),
              "the 12-byte record is the header's beginning");

} // namespace interprocess
} // namespace processing
} // namespace qdr
