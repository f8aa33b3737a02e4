/*
 * Each field reader goes through byteAt, which checks the record's length and data pointer before
 * indexing, so a reader never indexes past the record's bytes. getMessageKind instead answers
 * kMidiNone for records too short for their kind.
 */
#include "dsp/midi/MidiMessage.h"

#include "dsp/midi/MidiDataError.h"

namespace tovrin {
namespace dsp {

namespace {

int byteAt(const MidiEvent& event, int index, int minimumLength) {
    if (event.length < minimumLength || !event.data)
        throw MidiDataError("invalid midi data", "unknown location", "unknown line number");
    return event.data[index];
}

} // namespace

int getChannel(const MidiEvent& event) { return byteAt(event, 0, 1) & 0x0F; }
int getNoteNumber(const MidiEvent& event) { return byteAt(event, 1, 2); }
int getVelocity(const MidiEvent& event) { return byteAt(event, 2, 3); }
int getControllerNumber(const MidiEvent& event) { return byteAt(event, 1, 3); }
int getControllerValue(const MidiEvent& event) { return byteAt(event, 2, 3); }
int getProgramNumber(const MidiEvent& event) { return byteAt(event, 1, 2); }
int getChannelPressure(const MidiEvent& event) { return byteAt(event, 1, 2); }
// Two 7-bit bytes, most significant last: 0xE0 0x00 0x40 gives 64 x 128 + 0 = 8192.
int getPitchBend(const MidiEvent& event) { return byteAt(event, 2, 3) * 128 + byteAt(event, 1, 3); }

int getMessageKind(const MidiEvent& event) {
    if (event.length < 2 || !event.data || event.data[0] < 0x80)
        return kMidiNone;
    static constexpr int kinds[8] = {kMidiNoteOff,       kMidiNoteOn,   kMidiPressure,  kMidiControlChange,
                                     kMidiProgramChange, kMidiPressure, kMidiPitchBend, kMidiSystem};
    const int high = event.data[0] >> 4;
    // The status byte is at least 0x80 here, so high is 8 to 15 and the index 0 to 7; 0x9n picks
    // kinds[1], kMidiNoteOn.
    const int kind = kinds[high - 8];
    if (high == 0xC || high == 0xD)
        return kind;
    return event.length >= 3 ? kind : kMidiNone;
}

} // namespace dsp
} // namespace tovrin
