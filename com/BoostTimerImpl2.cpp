// The timer engine, the registry of live timers and the process-wide worker thread
// whose event loop runs every expiry.

// ThreadSanitizer does not model fences. Asio's fences around a handler's upcall add
// nothing here: every operation reaches the one loop thread through the loop's mutex.
#if defined(__SANITIZE_THREAD__)
#define BOOST_ASIO_DISABLE_FENCED_BLOCK
#endif

#include "com/BoostTimerImpl2.h"

#include <atomic>
#include <chrono>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/bind/bind.hpp>
#include <boost/chrono/duration.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/thread.hpp>
#include <boost/unordered_set.hpp>
#include <boost/weak_ptr.hpp>

#include "com/LibraryHold.h"
#include "com/WorkerThread.h"

namespace tovrin {
namespace com {

struct BoostTimerImpl2::DeadlineTimer {
    explicit DeadlineTimer(boost::asio::io_service& io) : timer(io) {}
    // On the steady clock: a calendar clock set back (an NTP step, a resumed virtual
    // machine) must not hold a pending expiry up by as much.
    boost::asio::steady_timer timer;
};

namespace {

typedef boost::asio::executor_work_guard<boost::asio::io_service::executor_type> WorkGuard;

// Runs the loop of `io` on the worker's own thread until the loop is stopped.
struct EventLoop {
    boost::shared_ptr<boost::asio::io_service> io;

    void operator()() {
        void* const hold = holdThisLibrary();
        {
            // The thread's own reference, out of the functor, so that the loop is
            // gone by the time this thread ends (its owner may have let go first).
            boost::shared_ptr<boost::asio::io_service> loop;
            loop.swap(io);
            for (;;) {
                try {
                    loop->run();
                    break; // stopped
                } catch (...) {
                    // A listener's error ends its own timer's cycle only; the other
                    // timers keep their worker.
                }
            }
        }
        endThreadReleasingLibrary(hold);
    }
};

struct WorkerThread {
    boost::thread thread;
    // Shared with the thread, which ends with it when the worker is destroyed on
    // the worker's own thread.
    boost::shared_ptr<boost::asio::io_service> io;
    boost::shared_ptr<WorkGuard> work;

    WorkerThread()
        : io(boost::make_shared<boost::asio::io_service>()), work(boost::make_shared<WorkGuard>(io->get_executor())) {
        thread = boost::thread(EventLoop{io});
    }

    ~WorkerThread() {
        work.reset();
        io->stop();
        if (thread.get_id() == boost::this_thread::get_id()) {
            // Dropped by a listener: the loop is on this very stack. The thread
            // returns from it after this handler and then lets the loop go itself.
            thread.detach();
            return;
        }
        if (!thread.try_join_for(boost::chrono::milliseconds(1000)))
            thread.join();
    }

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
};

// Set for good once the registry has been destroyed at exit: a timer destroyed later
// neither locks the registry's mutex (which goes soon after) nor removes itself.
// Trivially destructible, so it outlives every other file-scope object.
std::atomic<bool> timerRegistryGone{false};

struct TimerRegistry {
    TimerRegistry() : entries(16) {}
    ~TimerRegistry();
    boost::unordered_set<BoostTimerImpl2*> entries;
};

boost::mutex timerRegistryMutex;
boost::weak_ptr<WorkerThread> workerThreadWeakRef;
boost::shared_ptr<WorkerThread> workerThreadInstance;
TimerRegistry timerRegistry;

TimerRegistry::~TimerRegistry() {
    boost::lock_guard<boost::mutex> lock(timerRegistryMutex);
    entries.clear();
    // release: a timer that sees the flag also sees the registry emptied.
    timerRegistryGone.store(true, std::memory_order_release);
}

std::chrono::milliseconds toDuration(int milliseconds) { return std::chrono::milliseconds(milliseconds); }

} // namespace

// Returns the living worker, making it when none lives.
// Requires: the host's main thread (the worker references are not locked).
// Throws: what making the worker raises; nothing is kept then.
WorkerThread* getWorkerThread() {
    boost::shared_ptr<WorkerThread> worker = workerThreadWeakRef.lock();
    if (!worker) {
        worker = boost::make_shared<WorkerThread>();
        workerThreadInstance = worker;
        workerThreadWeakRef = worker;
    }
    // Alive through workerThreadInstance or its taker's reference.
    return worker.get();
}

WorkerThreadRef takeWorkerThread() {
    getWorkerThread();
    return WorkerThreadRef(std::move(workerThreadInstance));
}

void stopAllTimers() {
    boost::lock_guard<boost::mutex> registryLock(timerRegistryMutex);
    if (timerRegistryGone.load(std::memory_order_relaxed)) // relaxed: written under this same lock
        return;
    for (BoostTimerImpl2* entry : timerRegistry.entries) {
        boost::lock_guard<boost::mutex> lock(entry->timerMutex);
        entry->releaseLocked();
    }
}

BoostTimerImpl2::BoostTimerImpl2() {
    boost::lock_guard<boost::mutex> registryLock(timerRegistryMutex);
    if (!timerRegistryGone.load(std::memory_order_relaxed)) // relaxed: written under this same lock
        timerRegistry.entries.insert(this);
}

BoostTimerImpl2::~BoostTimerImpl2() {
    // acquire: pairs with the registry's destructor; once it has run, its mutex may be gone too.
    if (timerRegistryGone.load(std::memory_order_acquire)) {
        boost::lock_guard<boost::mutex> lock(timerMutex);
        releaseLocked();
        return;
    }
    boost::lock_guard<boost::mutex> registryLock(timerRegistryMutex);
    {
        boost::lock_guard<boost::mutex> lock(timerMutex);
        releaseLocked();
    }
    if (!timerRegistryGone.load(std::memory_order_relaxed)) // relaxed: written under this same lock
        timerRegistry.entries.erase(this);
}

void BoostTimerImpl2::startTimer(boost::shared_ptr<ITimer> timer) {
    if (!timer)
        return;
    boost::lock_guard<boost::mutex> lock(timerMutex);
    startTimerLocked(timer);
}

void BoostTimerImpl2::startTimerLocked(const boost::shared_ptr<ITimer>& timer) {
    if (!timer)
        return;
    if (!deadlineTimer)
        deadlineTimer = boost::make_shared<DeadlineTimer>(*getWorkerThread()->io);
    const int delay = timer->getFirstDelay();
    timer->callCounterRef() = 0;
    ++arming;
    armLocked(timer, delay);
}

void BoostTimerImpl2::stopTimer(boost::shared_ptr<ITimer>) {
    boost::lock_guard<boost::mutex> lock(timerMutex);
    stopTimerLocked();
}

void BoostTimerImpl2::stopTimerLocked() {
    // A handler already due cannot be cancelled any more: it is told apart by the arming.
    ++arming;
    if (!deadlineTimer)
        return;
    boost::system::error_code error;
    deadlineTimer->timer.cancel(error);
    if (error)
        throw boost::system::system_error(error, "cancel");
}

void BoostTimerImpl2::onTimer(const boost::system::error_code& error, boost::shared_ptr<ITimer> timer,
                              BoostTimerImpl2* engine, boost::shared_ptr<DeadlineTimer> bound,
                              std::uint64_t boundArming) {
    if (error == boost::asio::error::operation_aborted)
        return;
    if (!timer || !engine)
        return;
    {
        boost::lock_guard<boost::mutex> lock(engine->timerMutex);
        // Already due when the timer was restarted, stopped or released.
        if (!engine->isCurrentLocked(bound, boundArming) || !timer->isRunning())
            return;
    }
    timer->fire();
    boost::lock_guard<boost::mutex> lock(engine->timerMutex);
    // A listener, or the owner meanwhile, restarted the timer or stopAllTimers released
    // it: that start owns the count and the wait now.
    if (!engine->isCurrentLocked(bound, boundArming))
        return;
    const int calls = ++timer->callCounterRef();
    const int limit = timer->getNumCalls();
    if (limit >= 0 && calls >= limit)
        return;
    if (timer->hasNoListeners() && calls > 0)
        return;
    // Read anew, and counted from now: missed periods are not caught up.
    engine->armLocked(timer, timer->getInterval());
}

void BoostTimerImpl2::armLocked(const boost::shared_ptr<ITimer>& timer, int delay) {
    try {
        deadlineTimer->timer.expires_after(toDuration(delay));
    } catch (const boost::system::system_error& error) {
        throw boost::system::system_error(error.code(), "expires_from_now");
    }
    deadlineTimer->timer.async_wait(
        boost::bind(&BoostTimerImpl2::onTimer, boost::asio::placeholders::error, timer, this, deadlineTimer, arming));
}

bool BoostTimerImpl2::isCurrentLocked(const boost::shared_ptr<DeadlineTimer>& bound, std::uint64_t boundArming) const {
    return bound && bound == deadlineTimer && boundArming == arming;
}

void BoostTimerImpl2::releaseLocked() {
    if (!deadlineTimer)
        return;
    boost::system::error_code ignored; // nothing to report to: the timer is going or being ended
    deadlineTimer->timer.cancel(ignored);
    deadlineTimer.reset();
}

} // namespace com
} // namespace tovrin
