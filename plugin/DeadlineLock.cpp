/*
 * Keeps one process-wide wait as an atomic microsecond count, read by the one-argument constructor
 * and changed by setTimeout. Each constructor first tries the mutex and, only when it is taken,
 * waits until UTC now plus the wait, throwing DeadLockException if the deadline passes. A throwing
 * constructor never finishes, so the destructor runs, and unlocks, only when the mutex was had.
 */
#include "plugin/DeadlineLock.h"

#include <atomic>
#include <cstdint>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "com/Exception.h"

namespace qdr {
namespace processing {
namespace ostrell {

namespace {

// In microseconds; a lock-free word, so that the realtime thread only reads it.
std::atomic<std::int64_t> timeoutMicroseconds{DeadlineLock::defaultTimeout().total_microseconds()};

static_assert(std::atomic<std::int64_t>::is_always_lock_free, "read on the realtime thread");

} // namespace

boost::posix_time::time_duration DeadlineLock::timeout() {
    return boost::posix_time::microseconds(timeoutMicroseconds.load(std::memory_order_relaxed));
}

void DeadlineLock::setTimeout(boost::posix_time::time_duration wait) {
    // Relaxed is enough because the word orders no other data, and a hold that already read the
    // old wait keeps it.
    timeoutMicroseconds.store(wait.total_microseconds(), std::memory_order_relaxed);
}

DeadlineLock::DeadlineLock(boost::timed_mutex& m) : mutex(m) {
    if (!mutex.try_lock())
        lockUntilDeadline(timeout());
}

DeadlineLock::DeadlineLock(boost::timed_mutex& m, boost::posix_time::time_duration wait) : mutex(m) {
    if (!mutex.try_lock())
        lockUntilDeadline(wait);
}

DeadlineLock::~DeadlineLock() { mutex.unlock(); }

void DeadlineLock::lockUntilDeadline(boost::posix_time::time_duration wait) {
    if (!mutex.timed_lock(boost::posix_time::microsec_clock::universal_time() + wait))
        TOVRIN_THROW(tovrin::com::DeadLockException, "deadlock exception");
}

} // namespace ostrell
} // namespace processing
} // namespace qdr
