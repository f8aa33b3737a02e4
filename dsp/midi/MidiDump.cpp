/*
 * Writes each data byte after its record's deltaFrames; std::dec is set again before every frame
 * count because std::hex, once set for a byte, stays on the stream.
 */
#include "dsp/midi/MidiDump.h"

#include <sstream>

namespace tovrin {
namespace dsp {

std::string dumpMidiEvents(const IMidiEvents& list) {
    std::ostringstream text;
    const int count = list.getNumEvents();
    for (int i = 0; i < count; ++i) {
        const MidiEvent event = list.getMidiEvent(i);
        for (int j = 0; j < event.length; ++j)
            text << std::dec << event.deltaFrames << ':' << std::hex << static_cast<int>(event.data[j]) << ' ';
    }
    return text.str();
}

} // namespace dsp
} // namespace tovrin
