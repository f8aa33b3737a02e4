/*
 * Reads a list's bytes through one loaded event at a time. nextEvent loads the event at nextIndex
 * and resets position, nextByte reads from it and calls nextEvent when it runs out, and seek jumps
 * straight to a given byte.
 */
#include "dsp/midi/MidiIterator.h"

#include "com/Exception.h"
#include "dsp/midi/MidiDataError.h"

namespace tovrin {
namespace dsp {

MidiIterator::MidiIterator(IMidiEvents::Ptr list) : list(list) {
    if (!this->list)
        TOVRIN_THROW(com::exceptions::IllegalArgumentException, "MidiIterator: no list");
}

bool MidiIterator::seek(int eventIndex, int byteIndex) {
    if (eventIndex < 0 || eventIndex >= list->getNumEvents())
        throw MidiDataError("midi iterator out of bounds", "unknown location", "unknown line number");
    const MidiEvent event = list->getMidiEvent(eventIndex);
    if (byteIndex < 0 || byteIndex >= event.length)
        throw MidiDataError("midi iterator out of bounds", "unknown location", "unknown line number");
    current = event;
    length = event.length;
    // nextIndex lands one past the sought event, so currentIndex answers eventIndex and the next
    // nextEvent continues after it.
    nextIndex = eventIndex + 1;
    position = byteIndex;
    return true;
}

bool MidiIterator::nextEvent() {
    if (nextIndex >= list->getNumEvents())
        return false;
    current = list->getMidiEvent(nextIndex);
    length = current.length;
    position = 0;
    ++nextIndex;
    return true;
}

bool MidiIterator::nextByte(std::uint8_t& byte) {
    // A loop, not an if: an event without bytes loads with position 0 equal to length, so loading
    // goes on until an event has bytes or the list ends.
    while (position >= length)
        if (!nextEvent())
            return false;
    byte = current.data[position++];
    return true;
}

} // namespace dsp
} // namespace tovrin
