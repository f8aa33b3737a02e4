#pragma once
// Which texts may name a shared segment. Names come from outside (the receiving
// program passes them to openShm), so a name must not reach outside the segment
// namespace of either platform.

#include <string>

namespace qdr {
namespace processing {
namespace interprocess {

// True for 1 to 250 characters with no '/' or '\\', other than "." and "..". Any thread.
bool isValidSegmentName(const std::string& name);

// Throws IllegalArgumentException "illegal shared memory segment name." unless
// isValidSegmentName(name).
void checkSegmentName(const std::string& name);

} // namespace interprocess
} // namespace processing
} // namespace qdr
