// Windows: a paging-file mapping exists while some process holds it.

#include "tests/support/SegmentHeld.h"

namespace ostrelltest {

bool segmentNameLeft(const std::string& name) { return segmentHeld(name); }

} // namespace ostrelltest
