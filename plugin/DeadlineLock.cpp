#include "plugin/DeadlineLock.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include "com/Exception.h"

namespace qdr {
namespace processing {
namespace ostrell {

DeadlineLock::DeadlineLock(boost::timed_mutex& m, boost::posix_time::time_duration timeout) : mutex(m) {
    if (mutex.try_lock())
        return;
    if (!mutex.timed_lock(boost::posix_time::microsec_clock::universal_time() + timeout))
        TOVRIN_THROW(tovrin::com::DeadLockException, "deadlock exception");
}

DeadlineLock::~DeadlineLock() { mutex.unlock(); }

} // namespace ostrell
} // namespace processing
} // namespace qdr
