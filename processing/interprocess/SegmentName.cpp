#include "processing/interprocess/SegmentName.h"

#include "com/Exception.h"

namespace qdr {
namespace processing {
namespace interprocess {

namespace {

bool isValidName(const char* text, std::size_t length) {
    // 250 leaves room below NAME_MAX (255) for the leading '/' that POSIX adds.
    if (length == 0 || length > maxSegmentNameLength)
        return false;
    if (text[0] == '.' && (length == 1 || (length == 2 && text[1] == '.')))
        return false;
    // '/' would leave /dev/shm; '\\' would reach Windows's Global\ and Session\ namespaces.
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == '/' || text[i] == '\\')
            return false;
    return true;
}

} // namespace

bool isValidSegmentName(const std::string& name) noexcept { return isValidName(name.data(), name.size()); }

bool isValidSegmentName(const char* name) noexcept {
    if (name == nullptr)
        return false;
    // Counted only as far as a valid name can reach: one character more is too long.
    std::size_t length = 0;
    while (length <= maxSegmentNameLength && name[length] != '\0')
        ++length;
    return isValidName(name, length);
}

void checkSegmentName(const std::string& name) {
    if (!isValidSegmentName(name))
        TOVRIN_THROW(tovrin::com::exceptions::IllegalArgumentException, "illegal shared memory segment name.");
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
