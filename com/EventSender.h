#pragma once
// A signal of listeners, each tied to a lifetime token: a listener counts as gone
// once its token's object has died.

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

namespace tovrin {
namespace com {
namespace events {

template <typename Event> class EventSender {
public:
    // A listener gets the notifying sender's address and the event.
    typedef boost::function<void(void* source, const Event& event)> Listener;
    // Default combiner, integer groups and the library's own mutex: connecting,
    // notifying and the listener test may run on different threads at once.
    typedef boost::signals2::signal<void(void*, const Event&)> Signal;

    // Connects a copy of `listener` behind every listener connected before it, tied
    // to `token`. Effects: the listener is called at every notification until the
    // token's object dies; dropping the returned connection does not disconnect it.
    // Any thread.
    boost::signals2::connection addTrackedListener(const Listener& listener, boost::weak_ptr<void> token) {
        typename Signal::slot_type slot(listener);
        slot.track(token);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// An ungrouped slot's key holds an empty optional group, which GCC's optimiser takes
// for an uninitialised read inside Boost.Signals2.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
        return signal.connect(slot, boost::signals2::at_back);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }

    // Calls every live listener once, in connection order, on the calling thread, with
    // this sender as source and a default event. No lock is held while a listener runs.
    // Throws: whatever a listener throws; the listeners behind it are skipped.
    void notifyListeners() { notifyListeners(this, Event()); }

    // As above with the given source and event.
    void notifyListeners(void* source, const Event& event) { signal(source, event); }

    // True when a listener whose token lives is connected; those whose token died
    // are disconnected for good by the check. Any thread.
    bool hasConnectedListeners() const { return !signal.empty(); }

private:
    Signal signal;
};

} // namespace events
} // namespace com
} // namespace tovrin
