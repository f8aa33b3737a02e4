/*
 * Finds where the MIDI bytes of one VST event lie. A framework event gives byteSize bytes after
 * its header, with a negative byteSize read as 0. A host's record gives the three midiData bytes
 * only when its byteSize covers a whole VstMidiEvent.
 */
#include "dsp/vst/VstMidiEventBytes.h"

#include <algorithm>

namespace tovrin {
namespace dsp {

MidiEvent midiBytesOf(const vst::VstEvent* event, VstEventOrigin origin) {
    if (!event || event->type != vst::kVstMidiType)
        return MidiEvent();
    if (origin == VstEventOrigin::framework)
        return MidiEvent{std::max<std::int32_t>(0, event->byteSize), event->deltaFrames,
                         reinterpret_cast<const std::uint8_t*>(event->data)};
    // A host's byteSize is compared, never subtracted from: it may be any value.
    if (event->byteSize < static_cast<std::int32_t>(sizeof(vst::VstMidiEvent)))
        return MidiEvent{0, event->deltaFrames, reinterpret_cast<const std::uint8_t*>(event->data)};
    // Reached only when the record as the host sizes it reaches past midiData, so the cast reads
    // nothing outside it.
    const auto* record = reinterpret_cast<const vst::VstMidiEvent*>(event);
    return MidiEvent{kVstMidiEventMessageBytes, event->deltaFrames,
                     reinterpret_cast<const std::uint8_t*>(record->midiData)};
}

} // namespace dsp
} // namespace tovrin
