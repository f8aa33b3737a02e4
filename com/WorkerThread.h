#pragma once
// The one process-wide worker thread that runs every timer expiry, and the call that
// ends every timer before the worker goes.

#include <boost/shared_ptr.hpp>

namespace tovrin {
namespace com {

// A strong reference that keeps the worker alive; the worker's event loop is
// stopped and its thread joined when the last one goes.
typedef boost::shared_ptr<void> WorkerThreadRef;

// Returns the strong reference of a worker that nobody has taken yet, making the
// worker (and starting its thread) when none lives. Returns an empty reference when
// the living worker has been taken before; it stays with its taker.
// Requires: not called on several threads at once (the host's main thread), nor
// while another thread starts a timer for the first time.
// Throws: boost::system::system_error or boost::thread_resource_error when the
// worker cannot be made; nothing is kept and the next call tries again.
// Whoever drops the last reference must call stopAllTimers first; dropping it on
// the worker thread itself (from a listener) is allowed: that thread is then left to
// end by itself instead of being joined.
WorkerThreadRef takeWorkerThread();

// Cancels every live timer: their deadline timers are released, nothing is notified
// and nothing re-armed; settings, running flags and listeners stay. A later start
// arms a timer anew on the worker that lives then. Any thread, a listener included.
void stopAllTimers();

} // namespace com
} // namespace tovrin
