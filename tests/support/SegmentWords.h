#pragma once
// Test support: the words of a shared segment read and written as another process
// does, by byte offset from the segment's first byte. Header only, so that the
// fuzz targets and the benchmarks' reader use it without the test library.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ostrelltest {

// The field of type T (a 32-bit word unless said) at byte `offset`, copied out:
// a hostile segment's offsets need not be aligned.
template <typename T = std::uint32_t> T wordAt(const void* base, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
    return value;
}

// Writes the 32-bit word at byte `offset`.
inline void setWordAt(void* base, std::size_t offset, std::uint32_t word) {
    std::memcpy(static_cast<unsigned char*>(base) + offset, &word, sizeof word);
}

} // namespace ostrelltest
