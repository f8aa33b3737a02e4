/*
 * Gives tests memory that starts all zero. It is stored as 64-bit words, which provides the
 * alignment, while size reports the byte count asked for.
 */
#pragma once
// Zeroed, 8-aligned bytes to lay shared records over, as a new segment is.

#include <cstddef>
#include <cstdint>
#include <vector>

class ZeroedBlock {
public:
    // Rounds up to whole words: 13 bytes take 2.
    explicit ZeroedBlock(std::size_t bytes) : words((bytes + 7) / 8, 0), bytes(bytes) {}

    unsigned char* data() { return reinterpret_cast<unsigned char*>(words.data()); }
    std::size_t size() const { return bytes; }
    // p must point into this block.
    std::size_t offsetOf(const void* p) { return static_cast<const unsigned char*>(p) - data(); }

    bool allZero(const void* p, std::size_t n) const {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            if (b[i] != 0)
                return false;
        return true;
    }

private:
    std::vector<std::uint64_t> words;
    std::size_t bytes;
};
