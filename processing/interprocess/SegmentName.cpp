#include "processing/interprocess/SegmentName.h"

#include "com/Exception.h"

namespace qdr {
namespace processing {
namespace interprocess {

bool isValidSegmentName(const std::string& name) {
    // 250 leaves room below NAME_MAX (255) for the leading '/' that POSIX adds.
    if (name.empty() || name.size() > 250 || name == "." || name == "..")
        return false;
    // '/' would leave /dev/shm; '\\' would reach Windows's Global\ and Session\ namespaces.
    return name.find_first_of("/\\") == std::string::npos;
}

void checkSegmentName(const std::string& name) {
    if (!isValidSegmentName(name))
        TOVRIN_THROW(tovrin::com::exceptions::IllegalArgumentException, "illegal shared memory segment name.");
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
