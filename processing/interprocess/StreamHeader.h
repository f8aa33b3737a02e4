#pragma once
// The front of a stream segment as every process maps it: the header words behind
// the size word and the offsets of the records that follow, which bind the
// receiving program byte for byte (B block size, P parameter count, S the size):
//
//   offset          size  record
//   0               4     size word     i32, S, the word included (ShmCom's convention)
//   4               20    StreamHeader  attachCount, blockSize, numChannels, numParams, lastWriteTime
//   24              32    mutex         SegmentLock
//   56              4P    params        P floats
//   56 + 4P         20    buffer        AsyncBuffer header
//   76 + 4P         8B    channel 0     2B floats, half 0 then half 1
//   76 + 4P + 8B    8B    channel 1     2B floats
//   76 + 4P + 16B   6376  spare, to S; addressed by nothing

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "processing/AsyncBuffer.h"
#include "processing/interprocess/SegmentLock.h"

namespace qdr {
namespace processing {
namespace interprocess {

// Shared record, the five 32-bit words behind the size word: the first record
// carved from the segment's data area. No pointers, so every process reaches it
// at its own mapping address.
struct StreamHeader {
    std::uint32_t attachCount;   // Streams attached, in all processes; changed atomically, without the lock
    std::uint32_t blockSize;     // frames in one half of each channel
    std::uint32_t numChannels;   // as given at creation, 1 or 2; both channels are there whatever it says
    std::uint32_t numParams;     // floats in params
    std::uint32_t lastWriteTime; // seconds since 1970, low 32 bits, of the last block; 0 before the first
};

namespace streamsegment {

constexpr std::uint64_t sizeWordOffset = 0;
constexpr std::uint64_t headerOffset = sizeWordOffset + sizeof(std::int32_t);
constexpr std::uint64_t attachCountOffset = headerOffset + offsetof(StreamHeader, attachCount);
constexpr std::uint64_t blockSizeOffset = headerOffset + offsetof(StreamHeader, blockSize);
constexpr std::uint64_t numChannelsOffset = headerOffset + offsetof(StreamHeader, numChannels);
constexpr std::uint64_t numParamsOffset = headerOffset + offsetof(StreamHeader, numParams);
constexpr std::uint64_t lastWriteTimeOffset = headerOffset + offsetof(StreamHeader, lastWriteTime);
constexpr std::uint64_t lockOffset = headerOffset + sizeof(StreamHeader);
constexpr std::uint64_t paramsOffset = lockOffset + sizeof(SegmentLock);

// The buffer header lies behind the parameters; a creator puts the channels right
// behind it.
constexpr std::uint64_t bufferOffset(std::uint32_t numParams) {
    return paramsOffset + sizeof(float) * std::uint64_t(numParams);
}
constexpr std::uint64_t channelsOffset(std::uint32_t numParams) {
    return bufferOffset(numParams) + sizeof(AsyncBuffer);
}

} // namespace streamsegment

static_assert(sizeof(StreamHeader) == 20, "the five header words");
static_assert(streamsegment::headerOffset == 4, "the header follows the size word");
static_assert(streamsegment::attachCountOffset == 4, "contract offset");
static_assert(streamsegment::blockSizeOffset == 8, "contract offset");
static_assert(streamsegment::numChannelsOffset == 12, "contract offset");
static_assert(streamsegment::numParamsOffset == 16, "contract offset");
static_assert(streamsegment::lastWriteTimeOffset == 20, "contract offset");
static_assert(streamsegment::lockOffset == 24, "contract offset");
static_assert(streamsegment::paramsOffset == 56, "contract offset");
static_assert(streamsegment::channelsOffset(0) == 76, "without parameters the channels begin at offset 76");
static_assert(std::is_standard_layout<StreamHeader>::value, "shared record");
static_assert(alignof(StreamHeader) == 4 && alignof(SegmentLock) == 4, "records follow each other without padding");

} // namespace interprocess
} // namespace processing
} // namespace qdr
