#pragma once
// Helpers for text and bytes that go into shared memory, and for the segments
// themselves.

#include <cstdint>
#include <string>

namespace qdr {
namespace processing {
namespace interprocess {

// Writes exactly n bytes: the text up to its first NUL (or its first n characters),
// NUL-filled behind. No NUL ends a copy of n characters. Checks nothing.
void cpystr(char* destination, const std::string& text, std::uint64_t n);

// Copies the text up to and including its first NUL. The destination must hold
// limit + 1 bytes. Throws IllegalArgumentException, leaving the destination
// untouched, when the text (embedded NULs counted) is longer than limit.
void cpystrex(char* destination, const std::string& text, std::uint64_t limit);
void cpystrex(char* destination, const std::string& text); // limit 512

// 32-bit hash of a byte range, the same in every process: the classic range
// combination over the bytes read as signed characters.
std::uint32_t hashBytes(const void* bytes, std::int32_t count);

// The text with every non-word character (not a letter, digit or '_') removed.
std::string removeNonWordChars(const std::string& text);

} // namespace interprocess
} // namespace processing
} // namespace qdr
