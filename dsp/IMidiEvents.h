#pragma once
// A read-only list of MIDI events, always held by a shared pointer. The lists
// are made by the factories of VstMidiEventAdapter and DefaultMidiEvents, which
// hand each list to a shared pointer at once; nothing deletes a list through
// this interface. A list is used by one thread at a time; only the pointer's
// reference count may be shared between threads.

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "dsp/MidiEvent.h"

namespace tovrin {
namespace dsp {

struct IMidiEvents : public boost::enable_shared_from_this<IMidiEvents> {
    typedef boost::shared_ptr<IMidiEvents> Ptr;

    virtual int getNumEvents() const = 0;
    // The event at `index`, 0 to getNumEvents() - 1.
    virtual MidiEvent getMidiEvent(int index) const = 0;
    // The list reduced to clean MIDI messages. This body: the list itself.
    virtual Ptr trim();

protected:
    ~IMidiEvents() = default;
};

} // namespace dsp
} // namespace tovrin
