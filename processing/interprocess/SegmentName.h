#pragma once
// Which texts may name a shared segment. Names come from outside (the receiving
// program passes them to openShm), so a name must not reach outside the segment
// namespace of either platform.

#include <cstddef>
#include <string>

namespace qdr {
namespace processing {
namespace interprocess {

// The longest valid name, in characters: a path built from one fits a fixed buffer.
constexpr std::size_t maxSegmentNameLength = 250;

// True for 1 to 250 characters with no '/' or '\\', other than "." and "..". Any
// thread; allocates nothing.
bool isValidSegmentName(const std::string& name) noexcept;
// The same for the NUL-terminated text; false for null. Reads at most 251 characters.
bool isValidSegmentName(const char* name) noexcept;

// Throws IllegalArgumentException "illegal shared memory segment name." unless
// isValidSegmentName(name).
void checkSegmentName(const std::string& name);

} // namespace interprocess
} // namespace processing
} // namespace qdr
