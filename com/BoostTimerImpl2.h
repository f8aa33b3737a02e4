#pragma once
// The engine part of a timer: one deadline timer on the worker thread's event loop,
// armed by startTimer, cancelled by stopTimer, and the expiry handler that notifies,
// counts and re-arms. Every engine is listed in the process's timer registry from
// its construction to its destruction, so that stopAllTimers can reach it.

#include <cstdint>

#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/mutex.hpp>

#include "com/ITimer.h"

namespace tovrin {
namespace com {

class BoostTimerImpl2 {
public:
    // Boost.Asio's timer on the steady clock, made on the worker's event loop (kept
    // out of this header so that its users need not see Boost.Asio).
    struct DeadlineTimer;

    // Effects: no deadline timer yet; the engine enters the timer registry.
    // Throws: std::bad_alloc. Any thread.
    BoostTimerImpl2();

    // Effects: cancels a pending wait, releases the deadline timer and leaves the
    // registry. Notifies nobody. Runs wherever the timer's last owner lets go,
    // the worker thread included.
    virtual ~BoostTimerImpl2();

    BoostTimerImpl2(const BoostTimerImpl2&) = delete;
    BoostTimerImpl2& operator=(const BoostTimerImpl2&) = delete;

    // Arms the first expiry of `timer` (the object this engine belongs to) its first
    // delay from now, with a fresh count. An expiry still pending does nothing.
    // Makes the deadline timer, and the worker when none lives, on first use.
    // Requires: `timer` is this engine's own timer; an empty one is ignored.
    // Throws: boost::system::system_error ("expires_from_now"), or what making the
    // worker raises. Any thread (making the worker: see takeWorkerThread).
    void startTimer(boost::shared_ptr<ITimer> timer);

    // Cancels the pending expiry, if any; its handler then does nothing, also when it
    // was already due. The deadline timer stays. Throws: boost::system::system_error
    // ("cancel"). Any thread.
    void stopTimer(boost::shared_ptr<ITimer> timer);

    // The expiry handler, on the worker thread. `deadlineTimer` and `arming` name the
    // wait it was bound to: once the timer has been re-armed by a start, or its
    // deadline timer released by stopAllTimers, the handler does nothing. The bound
    // shared pointers keep the timer and the deadline timer alive until it has run.
    // Throws: whatever a listener throws, or boost::system::system_error
    // ("expires_from_now") when re-arming fails.
    static void onTimer(const boost::system::error_code& error, boost::shared_ptr<ITimer> timer,
                        BoostTimerImpl2* engine, boost::shared_ptr<DeadlineTimer> deadlineTimer, std::uint64_t arming);

protected:
    // As startTimer and stopTimer, for a caller that already holds timerMutex: the
    // timer's own start and stop change its running flag under the same hold, so an
    // expiry already due never sees the flag of the new start with the arming of the
    // old one (it would notify once too many).
    void startTimerLocked(const boost::shared_ptr<ITimer>& timer);
    void stopTimerLocked();

    // Guards this timer's settings, its counter and its deadline timer against the
    // owner's thread, stopAllTimers and the worker. Never held while listeners run.
    boost::mutex timerMutex;

private:
    friend void stopAllTimers();

    // Requires: timerMutex held, deadlineTimer set. Effects: arms the deadline timer
    // `delay` ms from now for `timer`, under the current arming.
    // Throws: boost::system::system_error ("expires_from_now").
    void armLocked(const boost::shared_ptr<ITimer>& timer, int delay);
    // Requires: timerMutex held. True when a handler bound to `bound` and `boundArming`
    // belongs to the wait that is pending now.
    bool isCurrentLocked(const boost::shared_ptr<DeadlineTimer>& bound, std::uint64_t boundArming) const;
    // Requires: timerMutex held. Effects: cancels the pending wait, if any, and
    // releases the deadline timer. Never throws.
    void releaseLocked();

    // Made on the worker's loop at the first start; empty before and again after
    // stopAllTimers. Guarded by timerMutex.
    boost::shared_ptr<DeadlineTimer> deadlineTimer;
    // Counts the starts and stops, so that a handler bound to an earlier one does nothing.
    // Guarded by timerMutex.
    std::uint64_t arming = 0;
};

} // namespace com
} // namespace tovrin
