#include "dsp/vst/VstMidiEventBytes.h"

#include <algorithm>

namespace tovrin {
namespace dsp {

MidiEvent midiBytesOf(const vst::VstEvent* event, VstEventOrigin origin) {
    if (!event || event->type != vst::kVstMidiType)
        return MidiEvent();
    // A host may put any byteSize there: below the header it leaves no bytes (and
    // must not be subtracted from, which could overflow).
    const std::int32_t length = origin == VstEventOrigin::host
                                    ? (event->byteSize > vst::kVstEventHeaderSize
                                           ? event->byteSize - vst::kVstEventHeaderSize
                                           : 0)
                                    : std::max<std::int32_t>(0, event->byteSize);
    return MidiEvent{length, event->deltaFrames, reinterpret_cast<const std::uint8_t*>(event->data)};
}

} // namespace dsp
} // namespace tovrin
