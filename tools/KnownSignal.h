#pragma once
// The test signal that the host tool feeds a plug-in and the receiver tool checks:
// every frame carries its own index, so any block read back tells whether it is
// whole, in order and where it came from.

#include <cstdint>

namespace ostrell {
namespace tools {

// Indexes repeat every 2^20 frames; each value is exact in a 32-bit float.
constexpr std::uint32_t kSignalPeriod = 1u << 20;

// Channel 0 carries index/period in [0, 1); channel 1 the negated value.
inline float knownSample(std::uint64_t frame, int channel) {
    const float v = static_cast<float>(frame % kSignalPeriod) / static_cast<float>(kSignalPeriod);
    return channel == 0 ? v : -v;
}

// The frame index (modulo the period) that a channel-0 sample carries.
inline std::uint32_t frameOfSample(float channel0) {
    return static_cast<std::uint32_t>(channel0 * static_cast<float>(kSignalPeriod)) % kSignalPeriod;
}

} // namespace tools
} // namespace ostrell
