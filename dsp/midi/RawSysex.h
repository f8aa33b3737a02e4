#pragma once
// Bounded copy of one raw system-exclusive message. Any thread.

#include <cstddef>
#include <cstdint>

namespace tovrin {
namespace dsp {

// Copies from `source`, starting with its 0xF0, up to and including the first
// 0xF7, or `maximum` bytes if that comes first; answers the bytes copied.
// 0, with nothing written, when `maximum` is 0 or the first byte is not 0xF0.
// Reads and writes nothing beyond the last byte counted.
std::size_t copyRawSysex(const std::uint8_t* source, std::uint8_t* destination, std::size_t maximum);

} // namespace dsp
} // namespace tovrin
