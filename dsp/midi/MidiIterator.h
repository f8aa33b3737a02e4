#pragma once
// A cursor over the bytes of one MIDI event list, across event boundaries
// (events without bytes are passed over). It shares the list's ownership, so
// the list lives as long as the iterator. One thread at a time.

#include <cstdint>

#include "dsp/midi/IMidiEvents.h"
#include "dsp/midi/MidiEvent.h"

namespace tovrin {
namespace dsp {

class MidiIterator {
public:
    // Before the first event. Throws com::exceptions::IllegalArgumentException
    // for an empty pointer.
    explicit MidiIterator(IMidiEvents::Ptr list);

    // Places the cursor on byte `byteIndex` of event `eventIndex`; throws
    // MidiDataError "midi iterator out of bounds" when either lies outside the list.
    bool seek(int eventIndex, int byteIndex);
    // Loads the next event; false, changing nothing, when there is none.
    bool nextEvent();
    // The next byte, moving on to the following events as needed; false when
    // the list is used up.
    bool nextByte(std::uint8_t& byte);
    // Index of the event being read.
    int currentIndex() const { return nextIndex - 1; }

private:
    MidiEvent current;          // the event being read; empty at first
    std::int32_t nextIndex = 0; // one past the event being read
    std::int32_t length = 0;    // current's length
    std::int32_t position = 0;  // index in current of the next byte
    IMidiEvents::Ptr list;
};

} // namespace dsp
} // namespace tovrin
