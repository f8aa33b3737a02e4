// Linux: segments are files of /dev/shm.

#include "tests/support/SegmentHeld.h"

#include <unistd.h>

namespace ostrelltest {

bool segmentNameLeft(const std::string& name) { return ::access(("/dev/shm/" + name).c_str(), F_OK) == 0; }

} // namespace ostrelltest
