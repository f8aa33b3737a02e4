#include "dsp/midi/IMidiEvents.h"

#include <cstring>

#include "com/Exception.h"
#include "dsp/midi/MidiDataError.h"
#include "dsp/midi/MidiIterator.h"

namespace tovrin {
namespace dsp {

IMidiEvents::Ptr IMidiEvents::trim() { return shared_from_this(); }

void IMidiEvents::copySysex(MidiIterator& iterator, std::vector<std::uint8_t>& message) {
    std::uint8_t byte = 0;
    do {
        if (!iterator.nextByte(byte))
            throw MidiDataError("IMidiEvents::copySysex incomplete sysex", ".\\tovrin\\dsp\\VstMidiEventAdapter",
                                com::toString(137));
        message.push_back(byte);
    } while (byte != 0xF7);
}

bool IMidiEvents::equals(const IMidiEvents& a, const IMidiEvents& b) {
    const int count = a.getNumEvents();
    if (count != b.getNumEvents())
        return false;
    for (int i = 0; i < count; ++i) {
        const MidiEvent x = a.getMidiEvent(i);
        const MidiEvent y = b.getMidiEvent(i);
        if (x.length != y.length || x.deltaFrames != y.deltaFrames)
            return false;
        if (x.length > 0 && std::memcmp(x.data, y.data, static_cast<std::size_t>(x.length)) != 0)
            return false;
    }
    return true;
}

} // namespace dsp
} // namespace tovrin
