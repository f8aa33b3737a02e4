#pragma once
// Reads a fuzzer's input as a sequence of small values, so that one byte string
// describes a whole scenario. Reading past the end gives zeros and empty ranges:
// every input is a valid scenario.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ostrellfuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : at(data), left(size) {}

    std::uint8_t byte() {
        if (left == 0)
            return 0;
        --left;
        return *at++;
    }

    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }

    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return value;
    }

    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

    // Up to `count` bytes, fewer when the input ends first.
    std::vector<std::uint8_t> bytes(std::size_t count) {
        const std::size_t n = count < left ? count : left;
        std::vector<std::uint8_t> out(at, at + n);
        at += n;
        left -= n;
        return out;
    }

    std::vector<std::uint8_t> rest() { return bytes(left); }
    std::size_t remaining() const { return left; }

private:
    const std::uint8_t* at;
    std::size_t left;
};

// Stops the fuzzer with a message when an expectation about the code under test
// fails: libFuzzer keeps the input that did it.
[[noreturn]] void fail(const char* what);

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::ostrellfuzz::fail(__FILE__ ": " #cond);                                                                  \
    } while (0)

} // namespace ostrellfuzz
