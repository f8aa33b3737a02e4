// A library as the plug-in uses the timers: it takes the worker and runs a periodic
// timer, so that a test can unload it with and without letting the worker go first.

#include <atomic>

#include <boost/make_shared.hpp>

#include "com/GenericTimer.h"
#include "com/WorkerThread.h"

namespace {

typedef tovrin::com::GenericTimer<tovrin::com::BoostTimerIIEventPolicy, tovrin::com::BoostTimermplPolicy2> Timer;

// Defined before the timer, so that at unload the timer goes before the worker.
tovrin::com::WorkerThreadRef worker;
boost::shared_ptr<int> token;
Timer::Ptr timer;
std::atomic<int> notifications{0};

} // namespace

// Takes the worker and starts a periodic timer of `interval` ms. Returns 1 on success.
extern "C" int timerModuleStart(int interval) {
    worker = tovrin::com::takeWorkerThread();
    if (!worker)
        return 0;
    token = boost::make_shared<int>(0);
    timer = Timer::create(interval);
    timer->setNumCalls(-1);
    timer->addTrackedListener([](void*, const tovrin::com::BoostTimerIIEvent&) { ++notifications; }, token);
    timer->start();
    return 1;
}

extern "C" int timerModuleNotifications() { return notifications.load(); }

// The normal road of the last plug-in instance: stop and drop the timer, end every
// timer, then let the worker go (joining its thread here).
extern "C" void timerModuleEnd() {
    timer->stop();
    timer.reset();
    token.reset();
    tovrin::com::stopAllTimers();
    worker.reset();
}
