/*
 * Writes the MIDI bytes of each MIDI event in a VST event block to a stream, one bracketed entry
 * per event.
 */
#include "dsp/vst/VstEventsDump.h"

namespace tovrin {
namespace dsp {

std::ostream& printVstEvents(std::ostream& out, const vst::VstEvents* events, VstEventOrigin origin) {
    if (!events)
        return out;
    vst::VstEvent* const* slots = events->events;
    // A count of 0 or below writes nothing.
    for (int i = 0; i < events->numEvents; ++i) {
        const vst::VstEvent* event = slots[i];
        if (!event || event->type != vst::kVstMidiType)
            continue;
        // midiBytesOf reads the record in the layout that origin names.
        const MidiEvent bytes = midiBytesOf(event, origin);
        out << "[" << bytes.deltaFrames << "]: ";
        for (int j = 0; j < bytes.length; ++j)
            out << std::hex << "0x" << static_cast<int>(bytes.data[j]) << ", " << std::dec;
    }
    return out;
}

} // namespace dsp
} // namespace tovrin
