#pragma once
// The default readable name of a sender instance: the product name, "_" and
// the local date and time of its making.

#include <ctime>
#include <string>

namespace qdr {
namespace processing {
namespace ostrell {

// prefix + "_" + the time formatted with "%m-%d-%y++%H:%M:%S" (into 80
// characters), e.g. OstrellSender_03-14-24++09:26:53. Any thread.
std::string formatInstanceName(const std::string& prefix, const std::tm& localTime);

// The current calendar time as local time. Any thread (no shared buffer).
std::tm localTimeNow();

} // namespace ostrell
} // namespace processing
} // namespace qdr
