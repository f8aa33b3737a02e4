// Linux: segments are files of /dev/shm; a name nobody removed stays there,
// held or not, and counts as existing.

#include "tests/wrapper/SessionEntries.h"

#include <unistd.h>

namespace wrappertest {

bool streamSegmentExists(const std::string& name) { return ::access(("/dev/shm/" + name).c_str(), F_OK) == 0; }

} // namespace wrappertest
