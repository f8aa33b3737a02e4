// Windows: a paging-file mapping exists while some process holds it.

#include "tests/wrapper/SessionEntries.h"

#include <boost/interprocess/exceptions.hpp>

#include "processing/interprocess/ShmCom.h"

namespace wrappertest {

bool streamSegmentExists(const std::string& name) {
    try {
        qdr::processing::interprocess::openShm(name.c_str());
        return true;
    } catch (const boost::interprocess::interprocess_exception&) {
        return false;
    }
}

} // namespace wrappertest
