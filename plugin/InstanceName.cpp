/*
 * Builds the default sender name from a prefix and a broken-down local time, and gets that time
 * with localtime_s or localtime_r, which fill the caller's struct instead of a shared buffer.
 */
#include "plugin/InstanceName.h"

namespace qdr {
namespace processing {
namespace ostrell {

std::string formatInstanceName(const std::string& prefix, const std::tm& localTime) {
    char text[80];
    const std::size_t length = std::strftime(text, sizeof text, "%m-%d-%y++%H:%M:%S", &localTime);
    return prefix + "_" + std::string(text, length);
}

std::tm localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

} // namespace ostrell
} // namespace processing
} // namespace qdr
