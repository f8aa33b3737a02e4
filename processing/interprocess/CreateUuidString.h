#pragma once
// Random names for new sessions and stream segments.

#include <string>

namespace qdr {
namespace processing {
namespace interprocess {

// A new random version-4 UUID as 36 lower-case characters, 8-4-4-4-12
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", y one of 8, 9, a, b). Every call seeds
// a generator of its own from the system's entropy, so ids made by different
// processes at the same moment do not collide. Any thread may call; throws only
// what the system's entropy source raises (boost::uuids::entropy_error).
std::string createUuidString();

// True when `text` has exactly the form createUuidString makes (version 4, the
// variant above, lower case). Any thread; never throws.
bool isUuidString(const std::string& text) noexcept;

} // namespace interprocess
} // namespace processing
} // namespace qdr
