#pragma once
// Readers of the fields of one MIDI message record, and its kind. Each reader
// requires a minimum length and throws MidiDataError "invalid midi data" for
// a shorter record; none looks at the status byte. Bytes are read unsigned.
// Any thread.

#include "dsp/midi/MidiEvent.h"

namespace tovrin {
namespace dsp {

// Kinds of message, from the high four bits of the status byte.
enum MidiMessageKind : int {
    kMidiNone = 0,
    kMidiNoteOn = 1,        // 0x9n
    kMidiNoteOff = 2,       // 0x8n
    kMidiSystem = 3,        // 0xFn
    kMidiPressure = 4,      // 0xAn polyphonic key pressure, 0xDn channel pressure
    kMidiControlChange = 5, // 0xBn
    kMidiProgramChange = 6, // 0xCn
    kMidiPitchBend = 7,     // 0xEn
};

int getChannel(const MidiEvent& event);          // length 1: low four bits of the first byte
int getNoteNumber(const MidiEvent& event);       // length 2: second byte
int getVelocity(const MidiEvent& event);         // length 3: third byte
int getControllerNumber(const MidiEvent& event); // length 3: second byte
int getControllerValue(const MidiEvent& event);  // length 3: third byte
int getProgramNumber(const MidiEvent& event);    // length 2: second byte
int getChannelPressure(const MidiEvent& event);  // length 2: second byte
int getPitchBend(const MidiEvent& event);        // length 3: third byte x 128 + second byte

// kMidiNone for fewer than 2 bytes or a first byte below 0x80; a program
// change or channel pressure needs 2 bytes, every other kind 3.
int getMessageKind(const MidiEvent& event);

} // namespace dsp
} // namespace tovrin
