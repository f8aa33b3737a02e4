#pragma once
// Where the MIDI bytes of one VST event lie, for every reader of event blocks.
//
// Two kinds of MIDI event (type kVstMidiType) reach the framework:
// - its own convention: `byteSize` bytes right after the four header fields.
//   The framework builds its events so, and every block that does not come
//   from a host is read so.
// - a host's VstMidiEvent: byteSize is the size of the whole record (32) and
//   the message is the three bytes of midiData, after noteLength and
//   noteOffset. A record whose byteSize is below a VstMidiEvent's size does not
//   reach midiData and gives no bytes, so that nothing outside the record as
//   the host describes it is read.
// The reader cannot tell the two from the event itself (a 32-byte message of
// the framework and a host's note look alike), so whoever hands a block on
// says where it comes from.

#include "dsp/midi/MidiEvent.h"
#include "dsp/vst/VstEvents.h"

namespace tovrin {
namespace dsp {

enum class VstEventOrigin {
    host,      // a host's block (processEvents): VstMidiEvent records, message in midiData
    framework, // any other block, VstMidiEventAdapter's own among them: byteSize bytes
};

// Message bytes of a host's VstMidiEvent: midiData holds one to three, the
// fourth is reserved.
constexpr int kVstMidiEventMessageBytes = 3;

// The event's bytes and deltaFrames; the empty record for a null event or one
// of another type. Any thread.
MidiEvent midiBytesOf(const vst::VstEvent* event, VstEventOrigin origin);

} // namespace dsp
} // namespace tovrin
