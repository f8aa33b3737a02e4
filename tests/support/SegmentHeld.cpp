/*
 * Answers whether the named segment opens: a successful openShm means it is held, and any
 * std::exception from openShm means it is not.
 */
#include "tests/support/SegmentHeld.h"

#include <exception>

#include "processing/interprocess/ShmCom.h"

namespace ostrelltest {

bool segmentHeld(const std::string& name) {
    try {
        qdr::processing::interprocess::openShm(name.c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace ostrelltest
