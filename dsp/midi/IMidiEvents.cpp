#include "dsp/midi/IMidiEvents.h"

#include <cstring>

#include "com/Exception.h"
#include "dsp/midi/MidiDataError.h"
#include "dsp/midi/MidiIterator.h"

namespace tovrin {
namespace dsp {

namespace {

// An incomplete sysex is raised with this site's fixed number as the error's
// line and the adapter's fixed location (callers tell it apart by them; they
// are not the source's).
const int kSiteCopySysex = 137;
const char* const copySysexLocation = ".\\tovrin\\dsp\\VstMidiEventAdapter";

} // namespace

IMidiEvents::Ptr IMidiEvents::trim() { return shared_from_this(); }

void IMidiEvents::copySysex(MidiIterator& iterator, std::vector<std::uint8_t>& message) {
    std::uint8_t byte = 0;
    do {
        if (!iterator.nextByte(byte))
            throw MidiDataError("IMidiEvents::copySysex incomplete sysex", copySysexLocation,
                                com::toString(kSiteCopySysex));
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
