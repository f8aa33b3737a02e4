#include "dsp/vst/VstMidiEventBytes.h"

#include <algorithm>

namespace tovrin {
namespace dsp {

MidiEvent midiBytesOf(const vst::VstEvent* event, VstEventOrigin origin) {
    if (!event || event->type != vst::kVstMidiType)
        return MidiEvent();
    const std::int32_t length = origin == VstEventOrigin::host
                                    ? std::max<std::int32_t>(0, event->byteSize - vst::kVstEventHeaderSize)
                                    : std::max<std::int32_t>(0, event->byteSize);
    return MidiEvent{length, event->deltaFrames, reinterpret_cast<const std::uint8_t*>(event->data)};
}

} // namespace dsp
} // namespace tovrin
