#pragma once
// Where the MIDI bytes of one VST event lie, for every reader of event blocks.
//
// The bytes of a MIDI event (type kVstMidiType) are `byteSize` bytes right
// after the four header fields; the framework builds its own events so. A
// host's byteSize is instead the size of its whole record (32 for a
// VstMidiEvent, message in midiData), so for a host's event only byteSize less
// the header lies inside the record: the bytes are bounded to that.

#include "dsp/MidiEvent.h"
#include "dsp/vst/VstEvents.h"

namespace tovrin {
namespace dsp {

enum class VstEventOrigin {
    host,      // a host's records: bounded to the record
    framework, // built by VstMidiEventAdapter: byteSize bytes
};

// The event's bytes and deltaFrames; the empty record for a null event or one
// of another type. Any thread.
MidiEvent midiBytesOf(const vst::VstEvent* event, VstEventOrigin origin);

} // namespace dsp
} // namespace tovrin
