#pragma once
// Test support: where a receiving program finds the records of a stream segment,
// as byte offsets from the segment's first byte, taken from the product's records.
// Header only, so that the fuzz targets and the benchmarks' reader use it without
// the test library.

#include <cstddef>
#include <cstdint>

#include "processing/AsyncBuffer.h"
#include "processing/interprocess/SegmentLock.h"
#include "processing/interprocess/StreamHeader.h"
#include "tests/support/SegmentWords.h"

namespace ostrelltest {
namespace streamlayout {

constexpr std::size_t sizeWordAt = qdr::processing::interprocess::streamsegment::sizeWordOffset;
constexpr std::size_t attachCountAt = qdr::processing::interprocess::streamsegment::attachCountOffset;
constexpr std::size_t blockSizeAt = qdr::processing::interprocess::streamsegment::blockSizeOffset;
constexpr std::size_t numChannelsAt = qdr::processing::interprocess::streamsegment::numChannelsOffset;
constexpr std::size_t numParamsAt = qdr::processing::interprocess::streamsegment::numParamsOffset;
constexpr std::size_t lastWriteTimeAt = qdr::processing::interprocess::streamsegment::lastWriteTimeOffset;
constexpr std::size_t lockAt = qdr::processing::interprocess::streamsegment::lockOffset;
constexpr std::size_t lockBytes = sizeof(qdr::processing::interprocess::SegmentLock);
constexpr std::size_t paramsAt = qdr::processing::interprocess::streamsegment::paramsOffset;

// The AsyncBuffer header behind `numParams` parameters.
constexpr std::size_t bufferAt(std::uint32_t numParams) {
    return qdr::processing::interprocess::streamsegment::bufferOffset(numParams);
}

// The header's fields, from the header's first byte; a creator puts channel 0
// right behind the header (bufferBytes on).
constexpr std::size_t bufferBlockSizeAt = offsetof(qdr::processing::interprocess::AsyncBuffer, blockSize);
constexpr std::size_t channel0At = offsetof(qdr::processing::interprocess::AsyncBuffer, channels);
constexpr std::size_t channel1At = channel0At + sizeof(qdr::processing::interprocess::AsyncBuffer::channels[0]);
constexpr std::size_t blockCounterAt = offsetof(qdr::processing::interprocess::AsyncBuffer, blockCounter);
constexpr std::size_t writePosAt = offsetof(qdr::processing::interprocess::AsyncBuffer, writePos);
constexpr std::size_t bufferBytes = sizeof(qdr::processing::interprocess::AsyncBuffer);

// The published numbers themselves: a record that moves fails the tests' build
// too, not only the product's.
static_assert(sizeWordAt == 0 && attachCountAt == 4 && blockSizeAt == 8 && numChannelsAt == 12 && numParamsAt == 16 &&
                  lastWriteTimeAt == 20 && lockAt == 24 && lockBytes == 32 && paramsAt == 56,
              "published stream segment offsets");
static_assert(bufferBlockSizeAt == 0 && channel0At == 4 && channel1At == 8 && blockCounterAt == 12 &&
                  writePosAt == 16 && bufferBytes == 20,
              "published buffer header offsets");

} // namespace streamlayout
} // namespace ostrelltest
