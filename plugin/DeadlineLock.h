#pragma once
// Scoped hold of a plug-in's timed mutex: a try-lock first, so that the
// uncontended case never reads the clock, then a wait up to a deadline.

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/mutex.hpp>

namespace qdr {
namespace processing {
namespace ostrell {

class DeadlineLock {
public:
    // How long a caller waits for the mutex before giving up: 30 s.
    static boost::posix_time::time_duration defaultTimeout() { return boost::posix_time::seconds(30); }

    // The wait of the one-argument constructor: defaultTimeout() unless a test
    // changed it. Any thread.
    static boost::posix_time::time_duration timeout();
    // For tests only, which cannot wait 30 s for each failure: the wait of every
    // later one-argument hold in the process. Any thread.
    static void setTimeout(boost::posix_time::time_duration wait);

    // Takes `mutex`: try_lock, else timed_lock until the current UTC time (of
    // microsecond resolution) plus timeout(), which is read only then. Throws
    // DeadLockException "deadlock exception" when it is not had by then; nothing
    // is held then. May be called from the realtime thread (allocates only when
    // it throws).
    explicit DeadlineLock(boost::timed_mutex& mutex);
    // As above with the wait given.
    DeadlineLock(boost::timed_mutex& mutex, boost::posix_time::time_duration wait);
    ~DeadlineLock();

    DeadlineLock(const DeadlineLock&) = delete;
    DeadlineLock& operator=(const DeadlineLock&) = delete;

private:
    void lockUntilDeadline(boost::posix_time::time_duration wait);

    boost::timed_mutex& mutex;
};

} // namespace ostrell
} // namespace processing
} // namespace qdr
