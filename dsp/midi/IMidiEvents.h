#pragma once
// A read-only list of MIDI events, always held by a shared pointer. The lists
// are made by the factories of VstMidiEventAdapter and DefaultMidiEvents, which
// hand each list to a shared pointer at once; nothing deletes a list through
// this interface. A list is used by one thread at a time; only the pointer's
// reference count may be shared between threads.

#include <cstdint>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "dsp/midi/MidiEvent.h"

namespace tovrin {
namespace dsp {

class MidiIterator;

struct IMidiEvents : public boost::enable_shared_from_this<IMidiEvents> {
    typedef boost::shared_ptr<IMidiEvents> Ptr;

    virtual int getNumEvents() const = 0;
    // The event at `index`, 0 to getNumEvents() - 1.
    virtual MidiEvent getMidiEvent(int index) const = 0;
    // The list reduced to clean MIDI messages. This body: the list itself
    // (boost::bad_weak_ptr for a list no shared pointer owns).
    virtual Ptr trim();

    // Appends one system-exclusive message to `message`: the bytes from the
    // iterator's position, which the caller has placed on a 0xF0, up to and
    // including the next 0xF7, across as many events as it spans. Throws
    // MidiDataError "IMidiEvents::copySysex incomplete sysex" when the list
    // ends first.
    static void copySysex(MidiIterator& iterator, std::vector<std::uint8_t>& message);

    // True when both lists hold the same count of records with the same
    // lengths, deltaFrames and data bytes (not addresses).
    static bool equals(const IMidiEvents& a, const IMidiEvents& b);

protected:
    ~IMidiEvents() = default;
};

} // namespace dsp
} // namespace tovrin
