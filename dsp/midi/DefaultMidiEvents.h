#pragma once
// A MIDI event list kept as a vector of records, whose bytes it can copy and
// keep. Records made by insertCopy and the deep copies point into byte arrays
// the list owns; records taken by copyFrom point into the source's bytes and
// depend on it. The arrays are kept until the list is destroyed, also when a
// later copy replaces the records. One thread at a time.

#include <cstdint>
#include <vector>

#include <boost/shared_array.hpp>

#include "dsp/midi/IMidiEvents.h"

namespace tovrin {
namespace dsp {

class DefaultMidiEvents final : public IMidiEvents {
public:
    // A new empty list, filled by copyFrom(source) when `source` holds one.
    static Ptr create(const Ptr& source);

    int getNumEvents() const override;
    // Throws com::exceptions::IllegalArgumentException for an index outside
    // 0 to getNumEvents() - 1.
    MidiEvent getMidiEvent(int index) const override;

    // The source's records, bytes not copied: they stay the source's.
    // Every source operation throws IllegalArgumentException for an empty
    // pointer and reads the source only through getNumEvents and getMidiEvent.
    void copyFrom(Ptr source);
    // Appends a record with a copy of the event's `length` bytes.
    void insertCopy(const MidiEvent& event);
    // The source's records with copies of their bytes.
    void deepCopyFrom(Ptr source);
    // The source's records with copies of the bytes that belong to `channel`
    // (0 to 15): its channel messages, every system-exclusive message and every
    // other byte; channel messages of other channels are dropped, and a message
    // of `channel` cut by the end of its record ends that record. One record per
    // source record, empty when nothing was kept.
    void deepCopyFromChannel(Ptr source, int channel);

private:
    DefaultMidiEvents() = default;

    static int countOf(const Ptr& source);
    void clearFor(int count);

    std::vector<MidiEvent> events;
    std::vector<boost::shared_array<std::uint8_t>> buffers;
};

} // namespace dsp
} // namespace tovrin
